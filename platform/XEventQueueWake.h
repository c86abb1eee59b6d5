#pragma once

#include "platform/RefreshSubscription.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Keeps X events from waiting unseen in Xlib's own queue.
//
// JUCE reads X events only when the X connection's socket becomes readable. Any Xlib call
// that waits for a reply (a sync while painting, a query of window attributes) also reads
// whatever events arrived meanwhile into Xlib's queue, and the socket is then empty: those
// events stay unhandled until some later event makes the socket readable again. On a quiet
// screen that can be never, so a close request sent while the window was painting was lost
// when its window went away first (the splash, which ends by itself).
//
// On every display refresh of the first window (the framework's own frame tick, on the
// message thread: no wake-up of its own) this looks at Xlib's queue. If events wait there,
// it sends one of the program's windows a client message of its own; its arrival wakes
// JUCE's reader, which then handles everything queued. The message itself means nothing
// to JUCE and is ignored. It follows the first window as windows come and go (the splash,
// the mode choice, the main window): JUCE calls the desktop's focus listeners after every
// window that goes away, and then it takes the first window left. Only while there is no
// window at all does a slow timer look at the queue and for a new window; while it follows
// one it has no timer of its own.
//
// Message thread only.
class XEventQueueWake : private juce::Timer,
                        private juce::ComponentPeer::VBlankListener,
                        private juce::FocusChangeListener
{
public:
    explicit XEventQueueWake (int fallbackIntervalMilliseconds = 200);
    ~XEventQueueWake() override;

    // Looks at the queue now; returns true when it found events waiting and sent the wake.
    bool checkNow();

    // The same without an object, for code that has just made Xlib read (a sync, a paint).
    static bool wakeIfEventsQueued();

    XEventQueueWake (const XEventQueueWake&) = delete;
    XEventQueueWake& operator= (const XEventQueueWake&) = delete;

    // Whether the slow timer runs (no window to follow); for tests.
    bool isPolling() const { return isTimerRunning(); }

private:
    void timerCallback() override;
    void onVBlank() override;
    void globalFocusChanged (juce::Component*) override;
    // Listens to the refreshes of the first window, or of none when there is none; the
    // timer runs only in the latter case.
    void followFirstWindow();

    const int fallbackInterval;
    RefreshSubscription frames { *this };
};
