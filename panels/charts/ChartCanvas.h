#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <functional>

// A chart's paint in two layers, in the device's pixels (the context's physical pixel
// scale, so that lines stay sharp on a scaled display):
//  - a kept picture of what changes only with the chart's size, the scale or its view
//    (background, grid, axes, labels), drawn again only when one of them changes;
//  - a canvas that each paint starts as a copy of the kept picture, on which the chart
//    writes its lines (SpanStack) and draws what else changes with its data, and which is
//    then put on the screen at once.
// Copying a picture costs a fraction of drawing the grid and its texts again.
//
// Message thread only (the scratch space of one chart's paints).
class ChartCanvas
{
public:
    // What the kept picture depends on besides the size and scale: the chart's view,
    // its kind, ... (unused entries stay 0).
    using Key = std::array<float, 6>;

    // Starts a paint into g of a component of this size (in its own units): draws the
    // kept picture again through paintKept (a Graphics in the component's units) when
    // the size, the scale or the key changed, and copies it into the canvas. False, with
    // nothing to draw, when the component covers no pixel.
    bool begin (juce::Graphics& g, int width, int height, const Key& key,
                const std::function<void (juce::Graphics&)>& paintKept);

    // The canvas of the paint begun, and its device pixels per unit of the component.
    juce::Image& getCanvas() noexcept { return canvas; }
    float getScale() const noexcept   { return scale; }

    // Puts the canvas on the screen.
    void finish (juce::Graphics& g) const;

    // Forgets the kept picture (something it shows changed beyond the key).
    void invalidate() noexcept { kept = {}; }

private:
    struct KeptFor
    {
        int width = 0, height = 0;
        float scale = 0.0f;
        Key key {};

        bool operator== (const KeptFor& o) const noexcept
        {
            return width == o.width && height == o.height && scale == o.scale && key == o.key;
        }
    };

    KeptFor keptFor;
    juce::Image kept, canvas;
    float scale = 1.0f;
};
