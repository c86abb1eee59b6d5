/*
 * Keeps a logarithmic range, passing zooms and drags through the limits while set stores its
 * values unchecked.
 */
#include "panels/charts/FrequencyView.h"

#include <cmath>
#include <tuple>

FrequencyView::FrequencyView (LogFrequencyAxis::ViewLimits viewLimits, float lo, float hi) noexcept
    : limits (viewLimits), minHz (lo), maxHz (hi), pressedMinHz (lo), pressedMaxHz (hi)
{
}

void FrequencyView::set (float lo, float hi) noexcept
{
    minHz = lo;
    maxHz = hi;
}

void FrequencyView::zoomAbout (float anchorHz, float factor) noexcept
{
    std::tie (minHz, maxHz) = limits.hold (LogFrequencyAxis::zoomedAbout (minHz, maxHz, anchorHz, factor));
}

void FrequencyView::zoomAboutMiddle (float factor) noexcept
{
    // The geometric mean is the middle on a logarithmic axis: 20 and 5000 give about 316.
    zoomAbout (std::sqrt (minHz * maxHz), factor);
}

void FrequencyView::press() noexcept
{
    pressedMinHz = minHz;
    pressedMaxHz = maxHz;
}

void FrequencyView::dragBy (float dx, float width) noexcept
{
    // Pans the pressed range, so dx is the whole distance since press().
    std::tie (minHz, maxHz) = limits.hold (LogFrequencyAxis::pannedBy (pressedMinHz, pressedMaxHz, dx, width));
}
