/*
 * Turns SIGCHLD into work on the message thread: the handler writes a byte, the message loop finds
 * the pipe's read end readable, empties it and calls reapNow. That runs the registered waits, then
 * looks through /proc for zombies with an abandoned name. The pipe, the previous action and the
 * waits are shared by the whole process, and a pipeEnds[0] of -1 means stopped.
 */
#include "platform/ChildReaper.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    int pipeEnds[2] = { -1, -1 };
    struct sigaction previousAction {};
    std::vector<std::function<void()>> waits;

    extern "C" void noteChildEnded (int)
    {
        // The handler may interrupt code that is about to look at errno, and write can change it.
        const int savedErrno = errno;
        const char byte = 1;
        // A full pipe already holds a note: nothing is lost.
        (void) ::write (pipeEnds[1], &byte, 1);
        errno = savedErrno;
    }

    // The process's children as /proc lists them, with their state and name.
    struct Child
    {
        pid_t pid;
        char state;
        juce::String name;
    };

    // Linux lists children per thread, so the lists of all the threads are put together.
    std::vector<Child> children()
    {
        std::vector<Child> list;
        const auto self = juce::String ((int) ::getpid());
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        {
            for (const auto& token : juce::StringArray::fromTokens (task.getChildFile ("children").loadFileAsString(), true))
            {
                const auto pid = (pid_t) token.getIntValue();
                if (pid <= 0)
                    continue;
                // "pid (comm) S ...": the name may hold spaces and parentheses.
                const auto stat = juce::File ("/proc/" + token + "/stat").loadFileAsString();
                // With "12 (a b) Z 1", open is 3 and close is 7: the name is "a b" and the state,
                // at 9, is Z. A child gone since it was listed gives empty text and is skipped.
                const int open = stat.indexOfChar ('('), close = stat.lastIndexOfChar (')');
                if (open < 0 || close < open || close + 2 >= stat.length())
                    continue;
                list.push_back ({ pid, (char) stat[close + 2], stat.substring (open + 1, close) });
            }
        }
        return list;
    }
}

namespace ChildReaper
{
    juce::StringArray abandonedChildNames()
    {
        return { "gsettings" };
    }

    void reapNow()
    {
        // Copies: a wait may register another.
        const auto now = waits;
        for (const auto& wait : now)
            if (wait)
                wait();

        const auto abandoned = abandonedChildNames();
        for (const auto& child : children())
            if (child.state == 'Z' && abandoned.contains (child.name))
            {
                // WNOHANG keeps the message thread from blocking here.
                int status = 0;
                (void) ::waitpid (child.pid, &status, WNOHANG);
            }
    }

    bool start()
    {
        if (pipeEnds[0] >= 0)
            return true;
        // Non-blocking at both ends: a full pipe can't hang the handler, and the draining loop
        // ends once the pipe is empty.
        if (::pipe2 (pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
            return false;

        struct sigaction action {};
        action.sa_handler = noteChildEnded;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
        if (::sigaction (SIGCHLD, &action, &previousAction) != 0)
        {
            ::close (pipeEnds[0]);
            ::close (pipeEnds[1]);
            pipeEnds[0] = pipeEnds[1] = -1;
            return false;
        }

        juce::LinuxEventLoop::registerFdCallback (pipeEnds[0], [] (int fd)
        {
            // Drained before reaping, so a child that ends during reapNow leaves a new byte and
            // brings another pass.
            char drained[64];
            while (::read (fd, drained, sizeof (drained)) > 0)
            {
            }
            reapNow();
        });
        // Children that ended before the handler was there.
        reapNow();
        return true;
    }

    void stop()
    {
        if (pipeEnds[0] < 0)
            return;
        (void) ::sigaction (SIGCHLD, &previousAction, nullptr);
        // The handler is already replaced, so no signal writes to a closed pipe.
        juce::LinuxEventLoop::unregisterFdCallback (pipeEnds[0]);
        ::close (pipeEnds[0]);
        ::close (pipeEnds[1]);
        pipeEnds[0] = pipeEnds[1] = -1;
        waits.clear();
    }

    void addWait (std::function<void()> wait)
    {
        waits.push_back (std::move (wait));
    }
}
