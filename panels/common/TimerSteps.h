#pragma once

#include <juce_events/juce_events.h>

#include <deque>
#include <functional>

// Runs a list of steps on the message thread, one per timer tick, then its done: a long
// piece of work split so that the window reads its input and paints between the steps.
// (JUCE's Linux message loop runs every queued message, those posted meanwhile included,
// before it reads input, so a chain of posted messages would hold the window as long as
// the whole work; a timer tick comes back through the loop.) Destroying the object, or
// cancel, drops the steps not run yet and the done.
//
// Message thread only.
class TimerSteps : private juce::Timer
{
public:
    TimerSteps() = default;
    ~TimerSteps() override;

    // Starts the steps (the first on the next tick); refused (false) while others run.
    bool start (std::deque<std::function<void()>> steps, std::function<void()> done);
    void cancel();
    bool isRunning() const noexcept { return running; }

private:
    void timerCallback() override;

    std::deque<std::function<void()>> pending;
    std::function<void()> onDone;
    bool running = false;

    JUCE_DECLARE_NON_COPYABLE (TimerSteps)
};
