#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Reaps the program's child processes as they end, instead of at quit.
//
// A child that has ended stays a zombie until its parent waits for it: juce::ChildProcess
// waits only when asked (isRunning), and JUCE's own gsettings query, left running after
// its 200 ms, is never waited for at all. While started, the reaper notes SIGCHLD in a
// pipe that the message loop reads (the handler writes one byte, nothing else); on the
// message thread it then runs the waits its owners registered (each asks its own
// juce::ChildProcess whether it runs, which reaps it), and reaps the ended children that
// nobody waits for (JUCE's abandoned gsettings, by name: children the program owns are
// left to their owners, who read their exit codes).
//
// Message thread: start, stop, addWait. One reaper per process at a time.
namespace ChildReaper
{
    // Installs the SIGCHLD handler and the pipe's reader. False where that is not possible.
    bool start();
    // Restores the previous handler; the registered waits are dropped.
    void stop();

    // Runs wait (on the message thread) whenever a child has ended, until stop.
    void addWait (std::function<void()> wait);

    // Runs the waits now and reaps the abandoned children (what a SIGCHLD leads to).
    void reapNow();

    // The names of children that nobody waits for, reaped when they end.
    juce::StringArray abandonedChildNames();
}
