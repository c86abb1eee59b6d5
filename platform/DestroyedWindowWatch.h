#pragma once

#include "platform/XWindowNotices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// Tells when the X window of a desktop component is destroyed by someone else: a client
// that destroys it (`xdotool windowclose`), a window manager that fails, an X error. JUCE
// ignores the X server's DestroyNotify: its peer then goes on without a window, and a
// program whose main window that was went on running with nothing on the screen.
//
// It watches the window on an X connection of its own (the X server tells every client
// that asks about a window's destruction), read from the message loop when the server
// writes to it (no timer, no thread). A window that JUCE itself replaces or removes (a new
// peer, the component deleted) is not reported: only the destruction of the window the
// component is on at the moment.
//
// Message thread only.
class DestroyedWindowWatch : private juce::ComponentMovementWatcher
{
public:
    // onDestroyed runs on the message thread, from a message of its own (it may delete the
    // component and this watch).
    DestroyedWindowWatch (juce::Component& desktopComponent, std::function<void()> onDestroyed);
    ~DestroyedWindowWatch() override;

    DestroyedWindowWatch (const DestroyedWindowWatch&) = delete;
    DestroyedWindowWatch& operator= (const DestroyedWindowWatch&) = delete;

    // A watch of this kind looks after the component (the program's watch of dialogs
    // leaves it alone).
    static bool hasWatch (const juce::Component& component);

private:
    void componentPeerChanged() override;
    void componentMovedOrResized (bool, bool) override {}
    void componentVisibilityChanged() override {}
    using juce::ComponentMovementWatcher::componentMovedOrResized;

    void watchCurrentWindow();
    void noticesRead (const std::vector<XWindowNotices::Notice>& list);
    unsigned long currentWindow() const;

    juce::Component& component;
    std::function<void()> onDestroyed;
    std::unique_ptr<XWindowNotices> notices;
    unsigned long watched = 0;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
