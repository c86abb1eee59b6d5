#pragma once

#include "panels/charts/ChartPlot.h"
#include "panels/charts/ChartZoom.h"
#include "panels/common/Palette.h"
#include "panels/charts/FrequencyView.h"
#include "panels/charts/LinearView.h"
#include "panels/charts/LogFrequencyAxis.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The crossover-alignment chart: dB curves on a log-frequency axis (20 Hz .. 20 kHz,
// +10 .. -50 dB by default) with a legend, and the overlap band of the two partners as a
// blue strip. Without traces it shows a hint.
//
// Dragging pans both axes, the wheel zooms the frequency axis about the mouse (with Ctrl
// the dB axis), a double click restores the default view; the ChartZoom buttons zoom
// about the middle of the view. Zooming holds the frequency axis within 10 .. 25000 Hz
// (at least 5 % wide) and the dB axis's top within -40 .. +40, its bottom within
// -140 .. 0 and its span at least 6 dB; dragging the dB axis is not held. Message thread
// only.
class XoverAlignChart : public juce::Component,
                        public ChartPlot
{
public:
    struct Trace
    {
        std::vector<float> x;  // Hz
        std::vector<float> y;  // dB
        juce::uint32 colour = Palette::white.getARGB();
        juce::String name;
        float width = 1.5f;
    };

    XoverAlignChart();
    ~XoverAlignChart() override;

    void setTraces (std::vector<Trace>&& traces);
    void setBand (float lo, float hi);
    void resetView();
    void zoomX (float factor);
    void zoomY (float factor);

    // (44, 14, width - 88, height - 48), sizes floored at 0.
    juce::Rectangle<int> getPlotArea() const;
    juce::Rectangle<int> plotBounds() const override { return getPlotArea(); }

    float xForFrequency (float hz) const;
    float yForDb (float db) const;

    const std::vector<Trace>& getTraces() const noexcept { return traces; }
    float getBandLo() const noexcept { return bandLo; }
    float getBandHi() const noexcept { return bandHi; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    FrequencyView frequencies { { 10.0f, 19000.0f, 25000.0f, 1.05f }, 20.0f, 20000.0f };
    LinearView levels { -50.0f, 10.0f };  // dB, bottom to top

    ChartZoom zoom;

private:
    LogFrequencyAxis frequencyAxis() const;

    std::vector<Trace> traces;
    float bandLo = 0.0f, bandHi = 0.0f;
    juce::Point<float> pressPos;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XoverAlignChart)
};
