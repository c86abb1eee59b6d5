#pragma once

#include <juce_events/juce_events.h>

// Keeps X events from waiting unseen in Xlib's own queue.
//
// JUCE reads X events only when the X connection's socket becomes readable. Any Xlib call
// that waits for a reply (a sync while painting, a query of window attributes) also reads
// whatever events arrived meanwhile into Xlib's queue, and the socket is then empty: those
// events stay unhandled until some later event makes the socket readable again. On a quiet
// screen that can be never, so a close request sent while the window was painting was lost
// when its window went away first (the splash, which ends by itself).
//
// Every few tens of milliseconds this looks at Xlib's queue on the message thread. If
// events wait there, it sends one of the program's windows a client message of its own;
// its arrival wakes JUCE's reader, which then handles everything queued. The message
// itself means nothing to JUCE and is ignored.
class XEventQueueWake : private juce::Timer
{
public:
    explicit XEventQueueWake (int intervalMilliseconds = 40);
    ~XEventQueueWake() override;

    // Looks at the queue now; returns true when it found events waiting and sent the wake.
    bool checkNow();

    XEventQueueWake (const XEventQueueWake&) = delete;
    XEventQueueWake& operator= (const XEventQueueWake&) = delete;

private:
    void timerCallback() override;

    unsigned long wakeAtom = 0;  // the X atom naming the wake message, looked up once
};
