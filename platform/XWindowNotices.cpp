// This file reaches into JUCE's X11 layer, which JUCE exposes only on request, so it is
// built without the precompiled header.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/XWindowNotices.h"
#include "platform/XEventQueueWake.h"

XWindowNotices::XWindowNotices (std::function<void (const std::vector<Notice>&)> callback)
    : onNotices (std::move (callback))
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return;
    auto* x = juce::X11Symbols::getInstance();
    // A null name opens the display that DISPLAY names. If that fails, display stays null, and the
    // watch calls and the destructor return early.
    display = x->xOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    fd = x->xConnectionNumber (display);
    juce::LinuxEventLoop::registerFdCallback (fd, [this] (int) { readNotices(); });
}

XWindowNotices::~XWindowNotices()
{
    if (display == nullptr)
        return;
    // Unregistered first: the callback uses this object and its connection, so it must not run
    // once that is closed.
    juce::LinuxEventLoop::unregisterFdCallback (fd);
    juce::X11Symbols::getInstance()->xCloseDisplay (display);
}

void XWindowNotices::watchRootChildren()
{
    if (display == nullptr)
        return;
    auto* x = juce::X11Symbols::getInstance();
    x->xSelectInput (display, x->xRootWindow (display, x->xDefaultScreen (display)), SubstructureNotifyMask);
    // Sent now, since the request could otherwise wait in Xlib's buffer until some later call
    // flushed it.
    x->xFlush (display);
}

void XWindowNotices::watchWindow (unsigned long window)
{
    if (display == nullptr || window == 0)
        return;
    auto* x = juce::X11Symbols::getInstance();
    // The mask replaces any this connection had set on the same window, so passing the root here
    // would end the watch on its children.
    x->xSelectInput (display, (::Window) window, StructureNotifyMask);
    x->xFlush (display);
}

void XWindowNotices::syncFrameworkConnection()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        juce::X11Symbols::getInstance()->xSync (windowSystem->getDisplay(), False);
    }
    XEventQueueWake::wakeIfEventsQueued();
}

void XWindowNotices::readNotices()
{
    auto* x = juce::X11Symbols::getInstance();
    std::vector<Notice> notices;
    // Drains everything: events left in Xlib's queue would not make the socket readable again, so
    // the loop would not call back for them.
    while (x->xPending (display) > 0)
    {
        XEvent event {};
        x->xNextEvent (display, &event);
        // One window can give several notices: created and then mapped, it is made twice, and a
        // watched window still under the root is destroyed twice, once for each mask. Other event
        // types are dropped.
        if (event.type == CreateNotify)
            notices.push_back ({ Notice::Kind::made, (unsigned long) event.xcreatewindow.window });
        else if (event.type == MapNotify)
            notices.push_back ({ Notice::Kind::made, (unsigned long) event.xmap.window });
        else if (event.type == ReparentNotify)
            notices.push_back ({ Notice::Kind::made, (unsigned long) event.xreparent.window });
        else if (event.type == DestroyNotify)
            notices.push_back ({ Notice::Kind::destroyed, (unsigned long) event.xdestroywindow.window });
    }
    if (! notices.empty() && onNotices)
        onNotices (notices);
}
