#pragma once

#include "platform/XWindowNotices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <set>

// Ends every dialog of the program whose X window someone else destroys (`xdotool
// windowclose`, a window manager that fails, an X error) as its cancel would. JUCE ignores
// the X server's DestroyNotify: the dialog then lives on without a window, and while it is
// modal every other window of the program ignores the mouse and the keyboard for good.
//
// One watch serves all the program's windows: on an X connection of its own it asks the
// server about windows made on the screen (the root window's substructure), takes each new
// window of the program into its watch, and is told of each one's destruction; it is read
// from the message loop when the server writes to it (no timer, no thread). A window that
// the framework itself removes or replaces is not reported: only the destruction of the
// window a component is on at the moment.
//
// What a destroyed window's component is then asked to do, as its cancel:
//   - a document window (dialog windows included): its close button;
//   - the framework's file chooser box: its close button ("Cancel");
//   - a message box: the button that Escape presses, else the box's Escape (result 0);
//   - any other modal component (menus, call-out boxes): its modal state ends with 0.
// A component that is still on the windowless peer after that leaves the desktop (which
// also ends what is left of its modal state with 0, as the framework ends a hidden modal
// component). Components with a watch of their own (DestroyedWindowWatch: the main, splash
// and mode windows) are left to it.
//
// Message thread only; one per program (the application makes it before its first window).
class DestroyedDialogWatch
{
public:
    DestroyedDialogWatch();
    ~DestroyedDialogWatch();

    DestroyedDialogWatch (const DestroyedDialogWatch&) = delete;
    DestroyedDialogWatch& operator= (const DestroyedDialogWatch&) = delete;

    // Ends the component as its cancel would (the rules above), whatever its window.
    static void cancel (juce::Component& component);

private:
    void noticesRead (const std::vector<XWindowNotices::Notice>& list);
    void watchNewWindows();
    void windowDestroyed (unsigned long window);

    std::unique_ptr<XWindowNotices> notices;
    std::set<unsigned long> watched;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
