#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The tooltips of a window, shown by a juce::TooltipWindow that exists only while the mouse
// is in use over the window.
//
// JUCE's TooltipWindow polls the mouse eight times a second and registers a global mouse
// listener, which makes the desktop poll the pointer ten times a second more, for as long as
// it exists, mouse or no mouse. Here it is made on the first mouse event over the watched
// component or any component inside it, and dropped once the mouse has not moved for
// `restMs` (at least twice the tip delay, so that a tip can come up first) while no tip is
// on show. The tips themselves are JUCE's: the same delay, look
// and dismissal.
//
// Message thread only.
class HoverTooltip : private juce::MouseListener,
                     private juce::Timer
{
public:
    HoverTooltip (juce::Component& watched, int tipDelayMs, int restMs = 3000);
    ~HoverTooltip() override;

    // The tooltip window while the mouse is in use, else null.
    juce::TooltipWindow* getWindow() const noexcept { return window.get(); }

    HoverTooltip (const HoverTooltip&) = delete;
    HoverTooltip& operator= (const HoverTooltip&) = delete;

private:
    void mouseEnter (const juce::MouseEvent&) override { wake(); }
    void mouseMove (const juce::MouseEvent&) override { wake(); }
    void mouseDrag (const juce::MouseEvent&) override { wake(); }
    void mouseDown (const juce::MouseEvent&) override { wake(); }
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { wake(); }
    void timerCallback() override;
    void wake();

    juce::Component& watched;
    const int tipDelayMs;
    const int restMs;
    std::unique_ptr<juce::TooltipWindow> window;
};
