#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The window system as long work on the message thread sees it.
//
// JUCE's Linux message loop reads X events only when it finds the X connection readable
// between two messages, and a step of work that takes a timer message hides the window
// for as long as it runs. Work split into steps asks here, before each step, whether a
// click or a key waits, and gives way to it; and it paints a text it shows before work
// that holds the message thread.
//
// Message thread only.
namespace WindowEvents
{
    // True when events (a click, a key, a repaint's answer) wait unread on the connection
    // to the X server. False without a display.
    bool inputWaiting();

    // Paints at once what the component's window has to repaint and hands it to the X
    // server, so that a text set just before work that holds the message thread shows
    // during that work. Nothing happens for a component on no window.
    void paintNow (juce::Component& component);
}
