#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The window system as work that must hold the message thread sees it.
//
// JUCE paints a window only when its loop comes round to it: work that holds the message
// thread (painting screens into pictures) paints here a text it shows first, so that the
// window says what it is doing while it cannot answer.
//
// Message thread only.
namespace WindowEvents
{
    // Paints at once what the component's window has to repaint and hands it to the X
    // server, so that a text set just before work that holds the message thread shows
    // during that work. Nothing happens for a component on no window.
    void paintNow (juce::Component& component);
}
