// This file reaches into JUCE's X11 layer, which JUCE exposes only on request, so it is
// built without the precompiled header.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/DestroyedWindowWatch.h"
#include "platform/XEventQueueWake.h"

#include <set>

namespace
{
    // The components that have a watch of their own (message thread).
    std::multiset<const juce::Component*>& componentsWithWatch()
    {
        static std::multiset<const juce::Component*> components;
        return components;
    }
}

bool DestroyedWindowWatch::hasWatch (const juce::Component& component)
{
    return componentsWithWatch().count (&component) > 0;
}

DestroyedWindowWatch::DestroyedWindowWatch (juce::Component& desktopComponent, std::function<void()> callback)
    : juce::ComponentMovementWatcher (&desktopComponent),
      component (desktopComponent),
      onDestroyed (std::move (callback))
{
    componentsWithWatch().insert (&component);
    if (juce::XWindowSystem::getInstanceWithoutCreating() == nullptr)
        return;
    auto* x = juce::X11Symbols::getInstance();
    display = x->xOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    fd = x->xConnectionNumber (display);
    juce::LinuxEventLoop::registerFdCallback (fd, [this] (int) { readEvents(); });
    watchCurrentWindow();
}

DestroyedWindowWatch::~DestroyedWindowWatch()
{
    *alive = false;
    componentsWithWatch().erase (componentsWithWatch().find (&component));
    if (display == nullptr)
        return;
    juce::LinuxEventLoop::unregisterFdCallback (fd);
    juce::X11Symbols::getInstance()->xCloseDisplay (display);
}

unsigned long DestroyedWindowWatch::currentWindow() const
{
    auto* peer = component.getPeer();
    return peer != nullptr ? (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
}

void DestroyedWindowWatch::componentPeerChanged()
{
    watchCurrentWindow();
}

void DestroyedWindowWatch::watchCurrentWindow()
{
    const auto window = currentWindow();
    if (display == nullptr || window == watched)
        return;
    watched = window;
    if (window == 0)
        return;
    // The framework's connection made the window: the server must have it before another
    // connection can ask about it. The sync may read events into Xlib's queue, where the
    // framework would not see them: they are woken.
    auto* x = juce::X11Symbols::getInstance();
    if (auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating())
    {
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            x->xSync (windowSystem->getDisplay(), False);
        }
        XEventQueueWake::wakeIfEventsQueued();
    }
    // A window already gone gives an X error, which the framework's handler notes and
    // passes by; the next peer is watched again.
    x->xSelectInput (display, (::Window) window, StructureNotifyMask);
    x->xFlush (display);
}

void DestroyedWindowWatch::readEvents()
{
    auto* x = juce::X11Symbols::getInstance();
    bool destroyed = false;
    while (x->xPending (display) > 0)
    {
        XEvent event {};
        x->xNextEvent (display, &event);
        // Only the window the component is on now: one that JUCE replaced has gone its way.
        if (event.type == DestroyNotify && event.xdestroywindow.window == (::Window) watched
            && watched == currentWindow())
            destroyed = true;
    }
    if (! destroyed)
        return;

    juce::MessageManager::callAsync ([weak = std::weak_ptr<bool> (alive), this]
    {
        if (auto stillAlive = weak.lock(); stillAlive != nullptr && *stillAlive && onDestroyed)
            onDestroyed();
    });
}
