/*
 * Drives one callback from window refreshes or a fallback timer, never both: follow() picks the
 * source from the owner's current peer. Both sources stamp lastRun, so the first refresh after a
 * move from the timer counts from the timer's last run.
 */
#include "platform/FrameTick.h"

FrameTick::FrameTick (juce::Component& o, std::function<void()> cb)
    : juce::ComponentMovementWatcher (&o), owner (o), callback (std::move (cb))
{
}

FrameTick::~FrameTick()
{
    stopTimer();
    frames.reset();
}

int FrameTick::frameIntervalMs (juce::ComponentPeer& peer)
{
    int hz = 0;
    if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (peer.getBounds()))
        hz = juce::roundToInt (display->verticalFrequencyHz.value_or (0.0));
    if (hz <= 0)
        hz = 100;
    // Whole-number division: 60 Hz gives 16 ms, and a rate above 1000 Hz would give 0 without the
    // jmax.
    return juce::jmax (1, 1000 / hz);
}

void FrameTick::start (int periodMs)
{
    period = juce::jmax (1, periodMs);
    lastRun = juce::Time::getMillisecondCounter();
    stopTimer();
    frames.reset();
    follow();
}

void FrameTick::stop()
{
    period = 0;
    stopTimer();
    frames.reset();
}

void FrameTick::follow()
{
    if (period <= 0)
        return;

    auto* peer = owner.getPeer();
    if (frames.isFollowing (peer))
        return;

    frames.reset();
    if (peer == nullptr)
    {
        // Restarting a timer that already runs would put off its next run.
        if (! isTimerRunning())
            startTimer (period);
        return;
    }

    stopTimer();
    frameMs = frameIntervalMs (*peer);
    frames.follow (peer);
}

void FrameTick::onVBlank()
{
    const auto now = juce::Time::getMillisecondCounter();
    // The unsigned subtraction stays right when the millisecond counter wraps to 0.
    if (! isDue ((int) (now - lastRun), period, frameMs))
        return;
    lastRun = now;
    if (callback)
        callback();
}

void FrameTick::timerCallback()
{
    lastRun = juce::Time::getMillisecondCounter();
    if (callback)
        callback();
}
