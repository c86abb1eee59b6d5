// This file reaches into JUCE's X11 layer, which JUCE exposes only on request, so it is
// built without the precompiled header.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/XEventQueueWake.h"

XEventQueueWake::XEventQueueWake (int fallbackIntervalMilliseconds)
    : fallbackInterval (juce::jmax (1, fallbackIntervalMilliseconds))
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
    followFirstWindow();
}

XEventQueueWake::~XEventQueueWake()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    stopTimer();
    frames.reset();
}

void XEventQueueWake::timerCallback()
{
    // Runs before the check so that a window found on this tick is followed, and the timer
    // stopped, at once.
    followFirstWindow();
    checkNow();
}

void XEventQueueWake::onVBlank()
{
    checkNow();
}

void XEventQueueWake::globalFocusChanged (juce::Component*)
{
    // Called (asynchronously) after a window has gone, and whenever the focus moves.
    followFirstWindow();
}

void XEventQueueWake::followFirstWindow()
{
    auto* first = juce::ComponentPeer::getNumPeers() > 0 ? juce::ComponentPeer::getPeer (0) : nullptr;
    frames.follow (first);

    // A timer already running is left alone: starting it again would restart its countdown, and
    // frequent focus changes could keep putting off the tick.
    if (frames.isListening())
        stopTimer();
    else if (! isTimerRunning())
        startTimer (fallbackInterval);
}

bool XEventQueueWake::checkNow()
{
    return wakeIfEventsQueued();
}

bool XEventQueueWake::wakeIfEventsQueued()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windowSystem == nullptr)
        return false;

    auto* display = windowSystem->getDisplay();
    if (display == nullptr || juce::ComponentPeer::getNumPeers() == 0)
        return false;

    auto* x = juce::X11Symbols::getInstance();
    const auto window = (::Window) (juce::pointer_sized_uint) juce::ComponentPeer::getPeer (0)->getNativeHandle();
    if (window == 0)
        return false;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    // QueuedAlready counts only what Xlib has already read and does not touch the socket, so the
    // check costs little on each refresh.
    if (x->xEventsQueued (display, QueuedAlready) <= 0)
        return false;

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = window;
    // Interned on the first wake only, as it costs a round trip to the server.
    static const auto wakeAtom = x->xInternAtom (display, "TOLM_X_QUEUE_WAKE", False);
    event.xclient.message_type = wakeAtom;
    event.xclient.format = 32;
    // With an empty event mask the server delivers to the client that created the window, here
    // JUCE's own connection, so its socket becomes readable. The flush is needed because the
    // request could otherwise sit in Xlib's output buffer.
    x->xSendEvent (display, window, False, NoEventMask, &event);
    x->xFlush (display);
    return true;
}
