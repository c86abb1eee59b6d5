/*
 * Range arithmetic for a linear axis. Zooms and drags compute new ends and store them through
 * Limits::hold, while set stores its ends as given. A drag starts from the range that press saved,
 * so press must come before dragBy.
 */
#include "panels/charts/LinearView.h"

#include <algorithm>
#include <tuple>

std::pair<float, float> LinearView::Limits::hold (float lo, float hi) const noexcept
{
    lo = std::clamp (lo, lowestMin, highestMin);
    hi = std::clamp (hi, lowestMax, highestMax);
    return { lo, std::max (hi, lo + minSpan) };
}

LinearView::LinearView (float lo, float hi) noexcept : min (lo), max (hi), pressedMin (lo), pressedMax (hi)
{
}

void LinearView::set (float lo, float hi) noexcept
{
    min = lo;
    max = hi;
}

void LinearView::zoomAbout (float anchor, float factor, const Limits& limits) noexcept
{
    // Showing 0 .. 32, anchor 8 and factor 0.8 give 1.6 .. 27.2, with 8 still a quarter of the way
    // up.
    std::tie (min, max) = limits.hold (anchor - (anchor - min) * factor, anchor + (max - anchor) * factor);
}

void LinearView::zoomAboutMiddle (float factor, const Limits& limits) noexcept
{
    zoomAbout (0.5f * (min + max), factor, limits);
}

void LinearView::press() noexcept
{
    pressedMin = min;
    pressedMax = max;
}

void LinearView::dragBy (float pixels, float length, const Limits& limits) noexcept
{
    if (length < 2.0f)
        return;
    const float shift = (pressedMax - pressedMin) / length * pixels;
    std::tie (min, max) = limits.hold (pressedMin - shift, pressedMax - shift);
}

void LinearView::dragBy (float pixels, float length) noexcept
{
    dragBy (pixels, length, Limits());
}
