#pragma once

#include <juce_graphics/juce_graphics.h>

// A chart that draws its data in a plot inside its component, with the axes' labels and
// margins around it. Layouts and their tests hold the plot, not the component, to a size
// that stays readable: the margins take a fixed part of the height, so a component that
// looks tall enough can leave its plot too low for its labels.
class ChartPlot
{
public:
    virtual ~ChartPlot() = default;

    // Where the data is drawn, in the chart's own coordinates (empty when there is no room).
    virtual juce::Rectangle<int> plotBounds() const = 0;
};
