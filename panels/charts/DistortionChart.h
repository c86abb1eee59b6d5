#pragma once

#include "engine/signals/LogSweep.h"
#include "panels/charts/ChartPlot.h"
#include "panels/charts/ChartZoom.h"
#include "panels/charts/FrequencyView.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The distortion sweep's chart: THD, the harmonics 2 to 5 and rub & buzz in percent over
// frequency on log-log axes, the measurement noise floor as a dashed line, and a legend.
// Zooms with its "X+"/"X-"/"Y+"/"Y-" buttons and the mouse wheel (Ctrl: percent axis),
// pans by dragging and returns to 20 .. 5000 Hz, 0.01 .. 100 % on a double-click.
//
// Message thread only. The view maths (zoomFrequency, zoomPercent, the wheel and the
// drag) keep the frequency range within 5 .. 24000 Hz (at least 5 % wide) and the
// percent range within 0.0001 .. 200 % (at least a factor 1.2 wide).
class DistortionChart : public juce::Component,
                        public ChartPlot
{
public:
    DistortionChart();

    // Copies the record and repaints; clear() shows the prompt again.
    void setResult (const SweepDistortion& newResult);
    void clear();

    void zoomFrequency (float factor);
    void zoomPercent (float factor);
    void resetView();

    // The plot rectangle: x 46, y 14, width - 92 wide, height - 48 high (never negative).
    juce::Rectangle<float> getPlotArea() const;
    juce::Rectangle<int> plotBounds() const override { return getPlotArea().toNearestInt(); }

    // Pixel row of a percentage in the current view, and the grid labels.
    float percentToY (float pct) const;
    static juce::String percentLabel (float pct);
    static juce::String frequencyLabel (float hz);

    // The grid values within a range: 1, 2, 3 and 5 times the decades from..to.
    static std::vector<float> gridValues (float lo, float hi, float firstDecade, float lastDecade);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    static constexpr float defaultMinHz = 20.0f, defaultMaxHz = 5000.0f;
    static constexpr float defaultMinPct = 0.01f, defaultMaxPct = 100.0f;

    SweepDistortion result;
    ChartZoom zoom;
    // Both axes are logarithmic, so the percent view is held, zoomed and panned with the
    // same arithmetic as the frequency view, in percent instead of hertz.
    FrequencyView frequencies { { 5.0f, 19000.0f, 24000.0f, 1.05f }, defaultMinHz, defaultMaxHz };
    FrequencyView percents { { 0.0001f, 50.0f, 200.0f, 1.2f }, defaultMinPct, defaultMaxPct };

private:
    juce::Point<float> dragStart;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DistortionChart)
};
