#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

// What the X server itself shows and does, for window tests under Xvfb (the X headers stay
// in XServerSupport.cpp).
struct _XDisplay;

namespace xserver
{
    // The pixels of a screen rectangle as the X server has them now (after a sync); empty
    // without a display.
    std::vector<juce::uint32> screenPixels (juce::Rectangle<int> screenArea);

    // Where the X server has the top-left corner of a desktop component's window, once the
    // server shows it (the window and its parents mapped); nothing before that or without
    // a display. The server's own answer, after every request sent before it.
    std::optional<juce::Point<int>> windowPosition (juce::Component& desktopComponent);

    // The X server shows the component on the screen as it draws itself now (its window
    // shown and painted, nothing over it): all but a hundredth of its pixels are the same
    // (what moves, a pulsing button, may differ). Where the component is not opaque its
    // window's background is taken as black.
    bool screenShows (juce::Component& component);

    // The loaded XTest functions (libXtst, xdotool's).
    struct XTestLibrary;

    // The mouse pointer driven through XTest on a connection of its own, as xdotool
    // drives it: each step has been taken by the X server when the call returns, and the
    // window that gets it sees its events in that order.
    class Pointer
    {
    public:
        Pointer();
        ~Pointer();

        bool available() const;

        void moveTo (juce::Point<int> screen);
        void press();    // button 1
        void release();

    private:
        std::unique_ptr<XTestLibrary> library;
        ::_XDisplay* display = nullptr;
    };

    // Clicks (button 1) at a point of the screen through XTest, as xdotool does, on a
    // connection of its own and from a thread of its own. sentAt (Time's high-resolution
    // millisecond counter) is set once the server has taken the release, to the time just
    // before the release was sent (so no window can have seen the click before it).
    class Clicker
    {
    public:
        Clicker();
        ~Clicker();

        // libXtst (xdotool's) could be loaded.
        bool available() const;

        void clickAt (juce::Point<int> screen);

        std::atomic<double> sentAt { 0.0 };

    private:
        std::unique_ptr<XTestLibrary> library;
        std::thread thread;
    };

    // Keys pressed and released through XTest, as xdotool's key command does: the X
    // server gives them to the window that has the input focus (or, without one, to the
    // window under the pointer).
    class Keyboard
    {
    public:
        enum class Key { returnKey, space, escape, tab, shiftTab };

        Keyboard();
        ~Keyboard();

        bool available() const;

        // Down and up; both taken by the server when the call returns.
        void tap (Key key);

    private:
        std::unique_ptr<XTestLibrary> library;
        ::_XDisplay* display = nullptr;
    };

    // Destroys the component's X window from another connection, as `xdotool windowclose`
    // does (or a window manager that fails): the framework's peer stays, its window gone.
    bool destroyWindow (juce::Component& desktopComponent);

    // The X server has the input focus on the component's window.
    bool hasInputFocus (juce::Component& desktopComponent);
}
