#pragma once

#include <juce_events/juce_events.h>

// JUCE's Linux message pump, defined in juce_events. The build keeps modal loops off, so
// MessageManager::runDispatchLoopUntil does not exist; tests pump the queue through this.
namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace testsupport
{
    // Dispatches messages, timers and window events on this (the message) thread for
    // about the given time.
    inline void runMessageLoopFor (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        while (juce::Time::getMillisecondCounter() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
    }

    // Runs the messages already posted, then those they post in turn, for the given
    // number of rounds (a chain of posted steps advances one step per round).
    inline void runPostedMessages (int rounds = 20)
    {
        for (int i = 0; i < rounds; ++i)
        {
            bool reached = false;
            juce::MessageManager::callAsync ([&reached] { reached = true; });
            while (! reached)
                if (! juce::dispatchNextMessageOnSystemQueue (true))
                    juce::Thread::sleep (1);
        }
    }

    // Pumps until the condition holds or the time runs out; returns the condition.
    template <typename Condition>
    bool runMessageLoopUntil (Condition&& condition, int timeoutMilliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;
        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() >= end)
                return false;
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        }
        return true;
    }
}
