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
// to JUCE and is ignored. A slow timer follows the first window as windows come and go
// (the splash, the mode choice, the main window) and looks at the queue too.
//
// Message thread only.
class XEventQueueWake : private juce::Timer,
                        private juce::ComponentPeer::VBlankListener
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

private:
    void timerCallback() override;
    void onVBlank() override;
    // Listens to the refreshes of the first window, or of none when there is none.
    void followFirstWindow();

    RefreshSubscription frames { *this };
};
