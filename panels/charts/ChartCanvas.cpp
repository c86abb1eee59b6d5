/*
 * Paints a chart over a cached background: begin refreshes the cache if needed and copies it to
 * the canvas, the chart draws there, and finish shows the result.
 */
#include "panels/charts/ChartCanvas.h"

#include <cstring>

bool ChartCanvas::begin (juce::Graphics& g, int width, int height, const Key& key,
                         const std::function<void (juce::Graphics&)>& paintKept)
{
    scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int w = juce::roundToInt ((float) width * scale), h = juce::roundToInt ((float) height * scale);
    if (w <= 0 || h <= 0)
        return false;

    const KeptFor now { w, h, scale, key };
    if (! kept.isValid() || ! (now == keptFor))
    {
        kept = juce::Image (juce::Image::RGB, w, h, false);
        juce::Graphics kg (kept);
        // Lets paintKept draw in component units on an image sized in device pixels.
        kg.addTransform (juce::AffineTransform::scale (scale));
        paintKept (kg);
        keptFor = now;
    }

    if (canvas.getWidth() != w || canvas.getHeight() != h)
        canvas = juce::Image (juce::Image::RGB, w, h, false);

    const juce::Image::BitmapData from (kept, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (canvas, juce::Image::BitmapData::writeOnly);
    // Copied row by row through each image's own line pointers; both are RGB and equally large.
    for (int y = 0; y < h; ++y)
        std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) (w * from.pixelStride));
    return true;
}

void ChartCanvas::finish (juce::Graphics& g) const
{
    // Undoes the scale: at 1.5, 300 pixels cover 200 units.
    g.drawImageTransformed (canvas, juce::AffineTransform::scale (1.0f / scale), false);
}
