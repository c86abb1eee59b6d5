#pragma once

#include "platform/RefreshSubscription.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Runs a callback about every periodMs, on the display refresh ticks of the window that
// shows a component, so that it costs no wake-up of its own.
//
// JUCE 7 on Linux runs a refresh timer for every window all the time (100 ticks a second
// where the display reports no rate, as under Xvfb), and each juce::Timer that is not due
// on the same pass of JUCE's timer thread wakes the timer thread and the message thread
// once more per tick. A FrameTick listens to its component's window refresh instead and
// runs the callback on the first refresh tick at which the period (less half a refresh
// interval) has passed since the last run: every 100 ms on 10 ms ticks, every 96 to 112 ms
// on 16 ms ticks. While the component is on no window (before the window exists, in tests
// without one) a timer of its own runs the callback every periodMs; the tick moves over
// when the component's window comes or goes.
//
// Message thread only.
class FrameTick : private juce::ComponentMovementWatcher,
                  private juce::ComponentPeer::VBlankListener,
                  private juce::Timer
{
public:
    FrameTick (juce::Component& owner, std::function<void()> callback);
    ~FrameTick() override;

    // Runs the callback every periodMs from now on (restarts a running tick).
    void start (int periodMs);
    void stop();

    bool isRunning() const noexcept { return period > 0; }
    int getPeriod() const noexcept { return period; }
    // True while the tick follows a window's refresh rather than a timer of its own.
    bool isOnFrames() const noexcept { return frames.isListening(); }

    // The refresh interval JUCE's window timer uses on the display that shows this peer, in
    // milliseconds: 1000 / the display's rate rounded to whole hertz, 100 Hz when it
    // reports none.
    static int frameIntervalMs (juce::ComponentPeer& peer);

    // Whether a refresh tick `sinceLastMs` after the last run is the one to run on.
    static bool isDue (int sinceLastMs, int periodMs, int frameMs) noexcept
    {
        return sinceLastMs + frameMs / 2 >= periodMs;
    }

    FrameTick (const FrameTick&) = delete;
    FrameTick& operator= (const FrameTick&) = delete;

private:
    void componentMovedOrResized (bool, bool) override {}
    void componentPeerChanged() override { follow(); }
    void componentVisibilityChanged() override {}
    void onVBlank() override;
    void timerCallback() override;

    // Listens to the owner's window now, or runs the fallback timer without one.
    void follow();

    juce::Component& owner;
    std::function<void()> callback;
    int period = 0;
    int frameMs = 10;
    juce::uint32 lastRun = 0;
    RefreshSubscription frames { *this };
};
