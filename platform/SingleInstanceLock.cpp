#include "platform/SingleInstanceLock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

SingleInstanceLock::SingleInstanceLock (juce::File lockFile)
    : file (std::move (lockFile))
{
}

SingleInstanceLock::~SingleInstanceLock()
{
    if (fd >= 0)
        ::close (fd); // drops the lock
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
