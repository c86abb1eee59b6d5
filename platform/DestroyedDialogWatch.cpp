// This file reaches into JUCE's X11 layer (the framework's window system), which JUCE
// exposes only on request, so it is built without the precompiled header.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/DestroyedDialogWatch.h"
#include "platform/DestroyedWindowWatch.h"

#include <algorithm>
#include <vector>

namespace
{
    unsigned long windowOf (juce::ComponentPeer& peer)
    {
        return (unsigned long) (juce::pointer_sized_uint) peer.getNativeHandle();
    }

    juce::ComponentPeer* peerOnWindow (unsigned long window)
    {
        for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
            if (auto* peer = juce::ComponentPeer::getPeer (i); peer != nullptr && windowOf (*peer) == window)
                return peer;
        return nullptr;
    }
}

DestroyedDialogWatch::DestroyedDialogWatch()
{
    // The framework's window system first: it sets Xlib up for threads, which must come
    // before any other Xlib call.
    juce::XWindowSystem::getInstance();
    notices = std::make_unique<XWindowNotices> ([this] (const std::vector<XWindowNotices::Notice>& list) { noticesRead (list); });
    if (! notices->isOpen())
        return;
    notices->watchRootChildren();

    // Windows made before: the server must have them before this connection asks about
    // them.
    XWindowNotices::syncFrameworkConnection();
    watchNewWindows();
}

DestroyedDialogWatch::~DestroyedDialogWatch()
{
    *alive = false;
    notices = nullptr;
}

void DestroyedDialogWatch::watchNewWindows()
{
    std::set<unsigned long> now;
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
    {
        auto* peer = juce::ComponentPeer::getPeer (i);
        const auto window = peer != nullptr ? windowOf (*peer) : 0;
        if (window == 0)
            continue;
        now.insert (window);
        // Each window is told of its own destruction also once a window manager has
        // adopted it.
        if (watched.count (window) == 0)
            notices->watchWindow (window);
    }
    watched = std::move (now);
}

void DestroyedDialogWatch::noticesRead (const std::vector<XWindowNotices::Notice>& list)
{
    bool newWindows = false;
    std::vector<unsigned long> destroyed;
    for (const auto& notice : list)
    {
        if (notice.kind == XWindowNotices::Notice::Kind::made)
            newWindows = true;
        // Told twice without a window manager (the window's own and the root's): once is
        // acted on.
        else if (std::find (destroyed.begin(), destroyed.end(), notice.window) == destroyed.end())
            destroyed.push_back (notice.window);
    }
    if (newWindows)
        watchNewWindows();

    for (const auto window : destroyed)
    {
        // Acted on from a message of its own: the cancel may delete components and this watch.
        juce::MessageManager::callAsync ([weak = std::weak_ptr<bool> (alive), this, window]
        {
            if (auto stillAlive = weak.lock(); stillAlive != nullptr && *stillAlive)
                windowDestroyed (window);
        });
    }
}

void DestroyedDialogWatch::windowDestroyed (unsigned long window)
{
    watched.erase (window);
    // Only a window a component is on now: one that the framework removed has no peer.
    auto* peer = peerOnWindow (window);
    if (peer == nullptr)
        return;
    auto& component = peer->getComponent();
    if (DestroyedWindowWatch::hasWatch (component))
        return;
    cancel (component);
}

void DestroyedDialogWatch::cancel (juce::Component& component)
{
    juce::Component::SafePointer<juce::Component> safe (&component);
    auto* peer = component.getPeer();

    if (auto* window = dynamic_cast<juce::DocumentWindow*> (&component))
    {
        window->closeButtonPressed();
    }
    else if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (&component))
    {
        box->setVisible (false);   // what its "Cancel" and close button do
    }
    else if (auto* alert = dynamic_cast<juce::AlertWindow*> (&component))
    {
        const juce::KeyPress escape (juce::KeyPress::escapeKey);
        juce::Button* escapeButton = nullptr;
        for (auto* child : alert->getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->isRegisteredForShortcut (escape))
                escapeButton = button;
        // The button's own click comes from a message later; its answer is given now.
        if (escapeButton != nullptr)
            alert->exitModalState (escapeButton->getCommandID());
        else if (! static_cast<juce::Component*> (alert)->keyPressed (escape))
            alert->exitModalState (0);
    }
    else if (component.isCurrentlyModal (false))
    {
        component.exitModalState (0);
    }

    // Nothing stays on a window that is gone.
    if (safe != nullptr && peer != nullptr && safe->getPeer() == peer)
        safe->removeFromDesktop();
}
