#include "platform/SingleInstanceLock.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{
    // The locks this process holds (message thread).
    std::vector<const SingleInstanceLock*>& heldLocks()
    {
        static std::vector<const SingleInstanceLock*> locks;
        return locks;
    }

    // One byte at the start of the file: what the holder is doing.
    constexpr char runningMark = 'r';
    constexpr char finishingMark = 'f';
}

SingleInstanceLock::SingleInstanceLock (juce::File lockFile)
    : file (std::move (lockFile))
{
}

SingleInstanceLock::~SingleInstanceLock()
{
    if (fd < 0)
        return;
    auto& locks = heldLocks();
    locks.erase (std::remove (locks.begin(), locks.end(), this), locks.end());
    ::close (fd); // drops the lock
}

void SingleInstanceLock::writeState (bool finishing) const
{
    if (fd < 0)
        return;
    const char mark = finishing ? finishingMark : runningMark;
    // One byte in place: a reader sees the old mark or the new one, never a part.
    (void) ::pwrite (fd, &mark, 1, 0);
}

void SingleInstanceLock::setProcessFinishing (bool finishing)
{
    for (auto* lock : heldLocks())
        lock->writeState (finishing);
}

bool SingleInstanceLock::holderIsFinishing() const
{
    const int opened = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (opened < 0)
        return false;
    char mark = 0;
    const auto got = ::pread (opened, &mark, 1, 0);
    // Held by someone at all: a file left by a holder that ended says nothing.
    const bool held = ::flock (opened, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close (opened);
    return got == 1 && mark == finishingMark && held;
}

SingleInstanceLock::Outcome SingleInstanceLock::acquire()
{
    if (fd >= 0)
        return Outcome::acquired;

    if (! file.getParentDirectory().createDirectory())
        return Outcome::unavailable;

    const int opened = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (opened < 0)
        return Outcome::unavailable;

    // flock locks belong to the open file, so a second object in this process is refused
    // just as another process is.
    int r;
    do
        r = ::flock (opened, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);

    if (r != 0)
    {
        const bool busy = errno == EWOULDBLOCK;
        ::close (opened);
        return busy ? Outcome::heldElsewhere : Outcome::unavailable;
    }

    fd = opened;
    heldLocks().push_back (this);
    writeState (false);
    return Outcome::acquired;
}

juce::File SingleInstanceLock::defaultLockFile()
{
    const auto runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
    juce::File base;
    if (juce::File::isAbsolutePath (runtime) && juce::File (runtime).isDirectory())
        base = juce::File (runtime);
    else
        base = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache");

    return base.getChildFile ("Tolm").getChildFile ("instance.lock");
}
