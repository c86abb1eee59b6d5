/*
 * Starts xdg-open as a child process and keeps its handle in a process-wide list, guarded by one
 * mutex, until a later launch or reapEnded finds that it has ended and drops it.
 */
#include "platform/XdgOpen.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace
{
    struct Started
    {
        std::mutex lock;
        std::vector<std::unique_ptr<juce::ChildProcess>> processes;
    };

    Started& started()
    {
        static Started s;
        return s;
    }
}

namespace XdgOpen
{
    void reapEnded()
    {
        auto& s = started();
        const std::lock_guard<std::mutex> guard (s.lock);
        // isRunning waits for an ended child without blocking, which frees its entry.
        s.processes.erase (std::remove_if (s.processes.begin(), s.processes.end(),
                                           [] (const auto& p) { return ! p->isRunning(); }),
                           s.processes.end());
    }

    bool launch (const juce::String& target)
    {
        if (target.isEmpty() || target.startsWithChar ('-'))
            return false;

        // Must come before the lock below: reapEnded takes the same mutex, which is not recursive,
        // so calling it under the guard would deadlock.
        reapEnded();
        auto& s = started();
        const std::lock_guard<std::mutex> guard (s.lock);

        auto process = std::make_unique<juce::ChildProcess>();
        if (! process->start (juce::StringArray { "xdg-open", target }, 0))
            return false;
        s.processes.push_back (std::move (process));
        return true;
    }
}
