#pragma once

#include <juce_core/juce_core.h>

// Keeps the program to one running instance per user: a file locked with flock(2) in the
// user's own runtime folder ($XDG_RUNTIME_DIR), or in ~/.cache/Tolm where there is none.
// Another user has other folders, so another user's instance is never in the way (the
// framework's own check locks one file under /var/tmp for every user of the machine).
// The kernel drops the lock when the process ends in any way, so a crash leaves nothing
// stale behind.
//
// The holder also says, in the lock file, whether it is still running or finishing (a quit
// that waits for files being written, the shutdown): a second launch that finds the lock
// held can then tell the user that the first one is ending rather than vanish.
//
// Threads: message thread. The lock is held from a successful acquire until destruction;
// it is not passed on to child processes.
class SingleInstanceLock
{
public:
    enum class Outcome
    {
        acquired,     // this object holds the lock (also when it already did)
        heldElsewhere,// another process (or another lock object) holds it
        unavailable   // the file could not be made or locked (no instance check possible)
    };

    explicit SingleInstanceLock (juce::File lockFile);
    ~SingleInstanceLock();

    // Takes the lock if no one holds it; never waits.
    Outcome acquire();
    bool isHeld() const noexcept { return fd >= 0; }

    const juce::File& getFile() const noexcept { return file; }

    // Marks every lock this process holds as finishing (true) or running (false), in
    // its file; a lock acquired later starts as running.
    static void setProcessFinishing (bool finishing);

    // Whether the process that holds this lock file has marked it finishing (false when
    // nobody holds it or it could not be read).
    bool holderIsFinishing() const;

    // <runtime folder>/Tolm/instance.lock: $XDG_RUNTIME_DIR when it names a folder, else
    // ~/.cache.
    static juce::File defaultLockFile();

private:
    void writeState (bool finishing) const;

    juce::File file;
    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (SingleInstanceLock)
};
