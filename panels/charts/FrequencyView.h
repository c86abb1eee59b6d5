#pragma once

#include "panels/charts/LogFrequencyAxis.h"

// The frequency range a chart on a logarithmic frequency axis shows, and the gestures on
// it that such charts share: a press remembers the range, a drag pans it from there so
// that the frequency under the mouse follows it, the wheel and the zoom buttons scale it
// geometrically about a frequency. Every gesture is held to the chart's limits. A plain
// member of its chart (which keeps its own value axis); message thread only.
class FrequencyView
{
public:
    FrequencyView (LogFrequencyAxis::ViewLimits limits, float minHz, float maxHz) noexcept;

    // Shows this range as it is (a reset to the chart's whole data or default view).
    void set (float minHz, float maxHz) noexcept;

    // The axis of the range over a plot that starts at left and is width pixels wide.
    LogFrequencyAxis axis (float left, float width) const noexcept { return { minHz, maxHz, left, width }; }

    // Scales the range about anchorHz (0.8 in, 1.25 out), or about its geometric middle.
    void zoomAbout (float anchorHz, float factor) noexcept;
    void zoomAboutMiddle (float factor) noexcept;

    // A press remembers the range; a drag then shows it moved by dx pixels of a plot
    // width pixels wide.
    void press() noexcept;
    void dragBy (float dx, float width) noexcept;

    float getMinHz() const noexcept { return minHz; }
    float getMaxHz() const noexcept { return maxHz; }

private:
    LogFrequencyAxis::ViewLimits limits;
    float minHz, maxHz;
    float pressedMinHz, pressedMaxHz;
};
