/*
 * Converts between frequencies and pixel columns on a log scale. The constructor settles once
 * whether the range can be mapped, and toX and toFrequency fall back to an edge value when it
 * cannot. The static range functions need no axis and apply no limits; ViewLimits::hold does that
 * separately.
 */
#include "panels/charts/LogFrequencyAxis.h"

#include <algorithm>
#include <cmath>

LogFrequencyAxis::LogFrequencyAxis (float minHzIn, float maxHzIn, float leftIn, float widthIn) noexcept
    : minHz (minHzIn), maxHz (maxHzIn), left (leftIn), width (widthIn)
{
    usable = std::isfinite (minHz) && std::isfinite (maxHz) && std::isfinite (left) && std::isfinite (width)
          && minHz > 0.0f && maxHz > minHz && width > 0.0f;

    if (usable)
    {
        logMin = std::log10 (minHz);
        const float decades = std::log10 (maxHz) - logMin;
        // Two different floats can have equal logarithms after rounding, so the range is tested
        // again before the division.
        usable = decades > 0.0f;
        pixelsPerDecade = usable ? width / decades : 0.0f;
    }
}

float LogFrequencyAxis::toX (float hz) const noexcept
{
    if (! usable || ! (hz > 0.0f))
        return left;

    return left + (std::log10 (hz) - logMin) * pixelsPerDecade;
}

float LogFrequencyAxis::toXClamped (float hz) const noexcept
{
    // A negative width counts as 0 here, since jlimit needs an upper bound not below its lower
    // one.
    return juce::jlimit (left, left + juce::jmax (0.0f, width), toX (hz));
}

float LogFrequencyAxis::toFrequency (float x) const noexcept
{
    if (! usable)
        return minHz;

    return minHz * std::pow (maxHz / minHz, (x - left) / width);
}

juce::String LogFrequencyAxis::gridLabel (float hz)
{
    if (hz < 1000.0f)
        return juce::String ((int) hz);

    // Shortest form: up to three decimals, trailing zeros and a bare point removed.
    auto text = juce::String (hz / 1000.0f, 3);
    // Without a point, the zeros of a whole number would be trimmed away.
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

    return text + "k";
}

std::pair<float, float> LogFrequencyAxis::ViewLimits::hold (float minHz, float maxHz) const noexcept
{
    const float lo = juce::jlimit (lowestMinHz, highestMinHz, minHz);
    return { lo, std::max (std::min (maxHz, highestMaxHz), minRatio * lo) };
}

std::pair<float, float> LogFrequencyAxis::pannedBy (float minHz, float maxHz, float dx, float width) noexcept
{
    // Dragging 20 .. 20000 right by a third of the width gives r = 0.1, so 2 .. 2000.
    const float r = std::pow (10.0f, -std::log10 (maxHz / minHz) * dx / width);
    return { minHz * r, maxHz * r };
}

std::pair<float, float> LogFrequencyAxis::zoomedAbout (float minHz, float maxHz, float anchorHz, float factor) noexcept
{
    return { anchorHz / std::pow (anchorHz / minHz, factor),
             anchorHz * std::pow (maxHz / anchorHz, factor) };
}
