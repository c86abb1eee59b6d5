#include "panels/common/TimerSteps.h"

TimerSteps::~TimerSteps()
{
    stopTimer();
}

bool TimerSteps::start (std::deque<std::function<void()>> steps, std::function<void()> done)
{
    if (running)
        return false;
    pending = std::move (steps);
    onDone = std::move (done);
    running = true;
    startTimer (1);
    return true;
}

void TimerSteps::cancel()
{
    stopTimer();
    pending.clear();
    onDone = nullptr;
    running = false;
}

void TimerSteps::timerCallback()
{
    if (! pending.empty())
    {
        auto step = std::move (pending.front());
        pending.pop_front();
        step();
        return;
    }
    // The done runs on a tick of its own after the last step, and may start new steps.
    if (running)
    {
        stopTimer();
        running = false;
        if (auto done = std::exchange (onDone, nullptr))
            done();
    }
}
