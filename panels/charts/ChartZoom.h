#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The zoom buttons a zoomable chart carries: "X+" and "X-" at the bottom right of its
// plot and, on two-axis charts, "Y+" and "Y-" at its top left. A click only calls the
// chart's handler with a factor (0.8 zooms in, 1.25 out); the chart changes its own view.
// A plain member of its chart, attached once from the chart's constructor:
//
//     zoom.attachTo (*this, ChartZoom::XY);
//     zoom.onZoomX = [this] (float f) { zoomFrequency (f); };
//     ...
//     void resized() override { zoom.layout (getPlotArea()); }
class ChartZoom
{
public:
    enum Axes : juce::int32
    {
        XY = 0,    // all four buttons
        XOnly = 1  // the X pair only
    };

    ChartZoom();
    ~ChartZoom();

    // Adds the buttons of these axes to the chart (on top of its other children), styles
    // them and installs their click actions. Called once.
    void attachTo (juce::Component& chart, Axes axes);

    // Places the buttons (20 x 16 each) in the corners of the chart's plot rectangle.
    void layout (juce::Rectangle<int> plotArea);

    static constexpr float zoomInFactor = 0.8f;
    static constexpr float zoomOutFactor = 1.25f;

    std::function<void (float factor)> onZoomX;
    std::function<void (float factor)> onZoomY;
    Axes axes = XY;

    juce::TextButton xInButton { "X+" };
    juce::TextButton xOutButton { "X-" };
    juce::TextButton yInButton { "Y+" };
    juce::TextButton yOutButton { "Y-" };

private:
    JUCE_DECLARE_NON_COPYABLE (ChartZoom)
};
