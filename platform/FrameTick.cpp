#include "platform/FrameTick.h"

FrameTick::FrameTick (juce::Component& o, std::function<void()> cb)
    : juce::ComponentMovementWatcher (&o), owner (o), callback (std::move (cb))
{
}

FrameTick::~FrameTick()
{
    stopTimer();
    stopListening();
}

int FrameTick::frameIntervalMs (juce::ComponentPeer& peer)
{
    int hz = 0;
    if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (peer.getBounds()))
        hz = juce::roundToInt (display->verticalFrequencyHz.value_or (0.0));
    if (hz <= 0)
        hz = 100;
    return juce::jmax (1, 1000 / hz);
}

void FrameTick::start (int periodMs)
{
    period = juce::jmax (1, periodMs);
    lastRun = juce::Time::getMillisecondCounter();
    stopTimer();
    stopListening();
    follow();
}

void FrameTick::stop()
{
    period = 0;
    stopTimer();
    stopListening();
}

void FrameTick::follow()
{
    if (period <= 0)
        return;

    auto* peer = owner.getPeer();
    if (peer != nullptr && peer == listened && peer->getNativeHandle() == listenedHandle)
        return;

    stopListening();
    if (peer == nullptr)
    {
        if (! isTimerRunning())
            startTimer (period);
        return;
    }

    stopTimer();
    listened = peer;
    listenedHandle = peer->getNativeHandle();
    frameMs = frameIntervalMs (*peer);
    peer->addVBlankListener (this);
}

void FrameTick::stopListening()
{
    // A window that went away took its listener list with it.
    if (listened != nullptr && juce::ComponentPeer::isValidPeer (listened) && listened->getNativeHandle() == listenedHandle)
        listened->removeVBlankListener (this);
    listened = nullptr;
    listenedHandle = nullptr;
}

void FrameTick::onVBlank()
{
    const auto now = juce::Time::getMillisecondCounter();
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
