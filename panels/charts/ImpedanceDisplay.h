#pragma once

#include "panels/charts/ChartPlot.h"
#include "panels/charts/ChartZoom.h"
#include "panels/charts/FrequencyView.h"
#include "panels/charts/LinearView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The impedance screen's chart: |Z| in ohms (linear axis, reference lines at 4, 8 and
// 16 ohm) and the phase (+-90 degrees over +-45 % of the plot height around its middle)
// over a log frequency axis. Zooms with its buttons and the wheel (Ctrl: ohms), pans by
// dragging, resets on a double-click to 20 Hz .. 20 kHz and 0 .. autoTop.
//
// The view stays within 10 .. 24000 Hz (the top at least 5 % above the bottom) and
// 0 .. 4000 ohm (at least 1 ohm high). Message thread only.
class ImpedanceDisplay : public juce::Component,
                         public ChartPlot
{
public:
    ImpedanceDisplay();

    // Takes a new curve, sets autoTop = max(32, 1.1 * the largest |Z|) and resets the view.
    void setCurve (const std::vector<float>& freqs, const std::vector<float>& ohms, const std::vector<float>& phaseDeg);

    void resetView();
    void zoomFrequency (float factor);   // about the geometric centre of the view
    void zoomOhms (float factor);        // about the middle of the view

    // (50, 10, width - 100, height - 44), never negative.
    juce::Rectangle<float> getPlotArea() const;
    juce::Rectangle<int> plotBounds() const override { return getPlotArea().toNearestInt(); }

    // The horizontal grid step for the current ohms range and the label of a value.
    float gridStep() const;
    juce::String ohmsLabel (float value) const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    std::vector<float> freqs, impedance, phaseDeg;
    float autoTop = 32.0f;
    FrequencyView frequencies { { 10.0f, 19000.0f, 24000.0f, 1.05f }, 20.0f, 20000.0f };
    LinearView ohms { 0.0f, 32.0f };
    ChartZoom zoom;

private:
    float ohmsToY (float z) const;

    juce::Point<float> dragStart;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImpedanceDisplay)
};
