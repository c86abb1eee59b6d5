#pragma once

#include <juce_graphics/juce_graphics.h>

#include <utility>

// The logarithmic frequency axis that every chart with a frequency scale draws on: maps
// frequencies to pixel columns of a plot and back, names grid frequencies, and does the
// geometric zoom arithmetic. Charts build one for their current view whenever they map,
// so the frequency-to-pixel mapping exists only here.
//
// An axis without a usable range (limits not positive and finite, maximum not above the
// minimum) or without width maps every frequency to its left edge and every x to its
// minimum, so no caller ever divides by zero.
class LogFrequencyAxis
{
public:
    // The limits a chart holds its frequency view to: the lower end within
    // [lowestMinHz, highestMinHz], the upper end at most highestMaxHz and at least minRatio
    // times the lower end.
    struct ViewLimits
    {
        float lowestMinHz = 10.0f, highestMinHz = 19000.0f, highestMaxHz = 24000.0f, minRatio = 1.05f;

        // The view [minHz, maxHz] held to these limits, the lower end first.
        std::pair<float, float> hold (float minHz, float maxHz) const noexcept;
        std::pair<float, float> hold (std::pair<float, float> range) const noexcept { return hold (range.first, range.second); }
    };

    LogFrequencyAxis (float minHz, float maxHz, float left, float width) noexcept;

    // True when the range and the width allow a real mapping.
    bool isUsable() const noexcept { return usable; }

    // x of a frequency: left + (log f - log min) / (log max - log min) * width. Not held
    // inside the plot; left for f <= 0 (or NaN).
    float toX (float hz) const noexcept;

    // The same, held inside [left, left + width].
    float toXClamped (float hz) const noexcept;

    // The frequency at x: min * (max / min)^((x - left) / width).
    float toFrequency (float x) const noexcept;

    // True when minHz <= hz <= maxHz.
    bool contains (float hz) const noexcept { return hz >= minHz && hz <= maxHz; }

    float getMinHz() const noexcept  { return minHz; }
    float getMaxHz() const noexcept  { return maxHz; }
    float getLeft() const noexcept   { return left; }
    float getWidth() const noexcept  { return width; }

    // Grid label of a frequency: below 1000 the whole number ("20", "500"), from 1000 the
    // number of kHz in its shortest form followed by "k" ("1k", "1.5k", "20k").
    static juce::String gridLabel (float hz);

    // A range scaled geometrically about an anchor frequency:
    // { a / (a / min)^factor, a * (max / a)^factor }. The anchor keeps its place on the
    // axis; 0.8 narrows the range to 0.8 of its span in octaves, 1.25 widens it.
    static std::pair<float, float> zoomedAbout (float minHz, float maxHz, float anchorHz, float factor) noexcept;

    // A range dragged dx pixels across a plot width pixels wide: both ends times
    // 10^(-log10 (max / min) * dx / width), so that the frequency under the mouse follows
    // it (a drag to the right shows lower frequencies).
    static std::pair<float, float> pannedBy (float minHz, float maxHz, float dx, float width) noexcept;

private:
    float minHz, maxHz, left, width;
    float logMin = 0.0f, pixelsPerDecade = 0.0f;
    bool usable = false;
};
