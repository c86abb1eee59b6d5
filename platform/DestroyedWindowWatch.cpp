#include "platform/DestroyedWindowWatch.h"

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
    notices = std::make_unique<XWindowNotices> ([this] (const std::vector<XWindowNotices::Notice>& list) { noticesRead (list); });
    watchCurrentWindow();
}

DestroyedWindowWatch::~DestroyedWindowWatch()
{
    *alive = false;
    componentsWithWatch().erase (componentsWithWatch().find (&component));
    notices = nullptr;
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
    if (notices == nullptr || ! notices->isOpen() || window == watched)
        return;
    watched = window;
    if (window == 0)
        return;
    // The framework's connection made the window: the server must have it before another
    // connection can ask about it. The next peer is watched again.
    XWindowNotices::syncFrameworkConnection();
    notices->watchWindow (window);
}

void DestroyedWindowWatch::noticesRead (const std::vector<XWindowNotices::Notice>& list)
{
    bool destroyed = false;
    // Only the window the component is on now: one that JUCE replaced has gone its way.
    for (const auto& notice : list)
        if (notice.kind == XWindowNotices::Notice::Kind::destroyed && notice.window == watched
            && watched == currentWindow())
            destroyed = true;
    if (! destroyed)
        return;

    juce::MessageManager::callAsync ([weak = std::weak_ptr<bool> (alive), this]
    {
        if (auto stillAlive = weak.lock(); stillAlive != nullptr && *stillAlive && onDestroyed)
            onDestroyed();
    });
}
