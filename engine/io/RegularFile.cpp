/*
 * Opens a path for reading and keeps one descriptor, from which every later byte comes. The
 * constructor tests the path by name, opens it without blocking, then applies the same test to the
 * open descriptor, so a file swapped in between is judged by what was really opened. A failed open
 * leaves a status other than ok and no descriptor; a successful one leaves the size and a blocking
 * descriptor for the read methods. A stage hook shared by all objects sits behind a mutex.
 */
#include "engine/io/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    RegularFile::Status statusOfError (int error)
    {
        // ENOTDIR means that a parent in the path is not a folder, so nothing can exist there.
        return error == ENOENT || error == ENOTDIR ? RegularFile::Status::missing : RegularFile::Status::unreadable;
    }

    // What the file's type and size allow, from its status.
    RegularFile::Status statusOf (const struct stat& info, juce::int64 maxBytes)
    {
        // A folder has to be sorted out before the next test, which would call it notRegular.
        if (S_ISDIR (info.st_mode))
            return RegularFile::Status::missing;
        if (! S_ISREG (info.st_mode))
            return RegularFile::Status::notRegular;
        // A file of exactly maxBytes still passes.
        if ((juce::int64) info.st_size > maxBytes)
            return RegularFile::Status::tooLarge;
        return RegularFile::Status::ok;
    }

    std::mutex& stageHookLock()
    {
        static std::mutex lock;
        return lock;
    }

    std::function<void (RegularFile::Stage, const juce::File&)>& stageHook()
    {
        static std::function<void (RegularFile::Stage, const juce::File&)> hook;
        return hook;
    }

    void reachStage (RegularFile::Stage stage, const juce::File& file)
    {
        std::function<void (RegularFile::Stage, const juce::File&)> hook;
        {
            const std::lock_guard<std::mutex> lock (stageHookLock());
            // The hook is copied under the lock and called after its release, so a hook may itself
            // call setStageHook without deadlock.
            hook = stageHook();
        }
        if (hook)
            hook (stage, file);
    }
}

void RegularFile::setStageHook (std::function<void (Stage, const juce::File&)> hook)
{
    const std::lock_guard<std::mutex> lock (stageHookLock());
    stageHook() = std::move (hook);
}

RegularFile::RegularFile (const juce::File& file, juce::int64 maxBytes)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return;

    // The path is looked at first, so that a device or a pipe is not even opened.
    struct stat info {};
    if (::stat (path.toRawUTF8(), &info) != 0)
    {
        status = statusOfError (errno);
        return;
    }
    if (status = statusOf (info, maxBytes); status != Status::ok)
        return;

    reachStage (Stage::pathChecked, file);

    // Opened without waiting: a pipe put in the file's place since is opened at once, and
    // then refused by the status of what was opened.
    int fd = -1;
    do
        fd = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);

    if (fd < 0)
    {
        status = statusOfError (errno);
        return;
    }
    descriptor = fd;

    if (::fstat (descriptor, &info) != 0)
    {
        status = Status::unreadable;
        close();
        return;
    }
    // The size is tested again too, since the file may have grown or been replaced after the first
    // look.
    if (status = statusOf (info, maxBytes); status != Status::ok)
    {
        close();
        return;
    }
    size = (juce::int64) info.st_size;

    // Reads from a regular file wait for the disk as any read does.
    const int flags = ::fcntl (descriptor, F_GETFL);
    if (flags < 0 || ::fcntl (descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0)
    {
        status = Status::unreadable;
        close();
        return;
    }

    reachStage (Stage::opened, file);
}

RegularFile::~RegularFile()
{
    close();
}

RegularFile::RegularFile (RegularFile&& other) noexcept
    : descriptor (other.descriptor), status (other.status), size (other.size)
{
    // Without this both destructors would close the same descriptor number, which might by then
    // belong to another file.
    other.descriptor = -1;
    other.status = Status::missing;
}

RegularFile& RegularFile::operator= (RegularFile&& other) noexcept
{
    if (this != &other)
    {
        close();
        descriptor = other.descriptor;
        status = other.status;
        size = other.size;
        other.descriptor = -1;
        other.status = Status::missing;
    }
    return *this;
}

void RegularFile::close() noexcept
{
    if (descriptor >= 0)
        ::close (descriptor);
    descriptor = -1;
}

juce::int64 RegularFile::read (void* buffer, size_t bytes)
{
    if (descriptor < 0)
        return -1;
    for (;;)
    {
        const auto n = ::read (descriptor, buffer, bytes);
        if (n >= 0)
            return (juce::int64) n;
        // Only an interrupted call is repeated. A short count goes back to the caller as it is, so
        // reading a whole file takes a loop.
        if (errno != EINTR)
            return -1;
    }
}

bool RegularFile::readInto (juce::MemoryBlock& data, juce::int64 limit)
{
    data.reset();
    if (descriptor < 0 || limit < 0)
        return false;

    char chunk[65536];
    juce::int64 total = 0;
    while (total < limit)
    {
        // With a limit of 100000, the first request is for 65536 bytes and, if that is filled, the
        // second for 34464. Stopping at the limit also returns true, so the result does not tell
        // whether more bytes follow.
        const auto wanted = (size_t) std::min<juce::int64> ((juce::int64) sizeof (chunk), limit - total);
        const auto n = read (chunk, wanted);
        // After an error, data keeps the chunks that were read before it.
        if (n < 0)
            return false;
        if (n == 0)
            break;
        data.append (chunk, (size_t) n);
        total += n;
    }
    return true;
}
