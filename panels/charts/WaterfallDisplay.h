#pragma once

#include "panels/charts/ChartPlot.h"
#include "panels/charts/ChartZoom.h"
#include "panels/charts/FrequencyView.h"
#include "panels/charts/LinearView.h"
#include "panels/charts/LogFrequencyAxis.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The cumulative-spectral-decay heat map: one row per time slice (time grows downwards),
// one cell per pair of neighbouring grid frequencies on a log axis, coloured by level
// (0 dB the loudest cell, -60 dB and below the darkest). Without rows it shows a hint.
//
// Dragging pans both axes, the wheel zooms the frequency axis about the mouse (with Ctrl
// the time axis), a double click restores the whole map; the ChartZoom buttons zoom about
// the middle of the view. The frequency axis stays within 10 .. 24000 Hz (at least 5 %
// wide), the time axis at least 1 ms wide, and the "Y" buttons hold it within
// -0.25 .. 1.5 x totalMs. Message thread only.
class WaterfallDisplay : public juce::Component,
                         public ChartPlot
{
public:
    WaterfallDisplay();
    ~WaterfallDisplay() override;

    // Replaces the map and shows all of it. Rows of dB values on the rising grid freqs,
    // stepMs apart. Empty rows give the hint.
    void setData (const std::vector<std::vector<float>>& rows, const std::vector<float>& freqs, float stepMs);

    // The whole map: dataFMin .. dataFMax, 0 .. totalMs.
    void resetView();

    // Geometric frequency zoom about the view's middle; time zoom about the middle of the
    // time view, held within -0.25 .. 1.5 x totalMs (0.8 in, 1.25 out).
    void zoomX (float factor);
    void zoomY (float factor);

    // (50, 8, width - 100, height - 36), sizes floored at 0.
    juce::Rectangle<int> getPlotArea() const;
    juce::Rectangle<int> plotBounds() const override { return getPlotArea(); }

    float freqToX (float hz) const;
    float timeToY (float ms) const;

    const std::vector<std::vector<float>>& getRows() const noexcept { return rows; }
    const std::vector<float>& getFreqs() const noexcept { return freqs; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    float stepMs = 10.0f;
    float dataFMin = 20.0f, dataFMax = 20000.0f;
    float totalMs = 200.0f;
    FrequencyView frequencies { { 10.0f, 19000.0f, 24000.0f, 1.05f }, 20.0f, 20000.0f };
    LinearView times { 0.0f, 200.0f };  // ms, growing downwards

    ChartZoom zoom;

private:
    LogFrequencyAxis frequencyAxis() const;

    std::vector<std::vector<float>> rows;
    std::vector<float> freqs;
    LinearView::Limits timeButtonLimits() const noexcept;

    juce::Point<float> pressPos;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaterfallDisplay)
};
