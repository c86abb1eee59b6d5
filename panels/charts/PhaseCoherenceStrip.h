#pragma once

#include "panels/charts/ChartPlot.h"
#include "panels/charts/ChartZoom.h"
#include "panels/charts/FrequencyView.h"
#include "panels/charts/LogFrequencyAxis.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The narrow chart under a transfer-function view: phase in degrees (-180..180) on a
// log frequency axis and, below it, the coherence (0..1) as a filled area with a dashed
// line at 0.7. The frequency view zooms with "X+"/"X-" and the wheel (about the mouse),
// pans by dragging and resets to 20..20000 Hz on a double click. The view always keeps
// 10 <= min <= 19000 and 1.05 * min <= max <= 24000 (the 1.05 floor wins).
//
// Curves of thousands of bins are drawn from the extremes of each pixel column.
//
// A strip without room for its phase plot draws nothing; one too low for its coherence
// plot draws the phase alone. A plot narrower than 2 pixels ignores the wheel and drags.
class PhaseCoherenceStrip : public juce::Component,
                           public ChartPlot
{
public:
    PhaseCoherenceStrip();
    ~PhaseCoherenceStrip() override;

    // One value per linear FFT bin from 0 Hz to sampleRate / 2; either may be empty.
    // A sample rate <= 0 is taken as 48000. The view is not changed.
    void setData (const std::vector<float>& phaseDeg, const std::vector<float>& coherence, double sampleRate);
    void clear();

    // Geometric zoom about the view's centre (0.8 in, 1.25 out).
    void zoomFrequency (float factor);

    juce::Rectangle<int> phaseArea() const;
    juce::Rectangle<int> coherenceArea() const;
    // The phase plot.
    juce::Rectangle<int> plotBounds() const override { return phaseArea(); }

    // x of a frequency on a plot rectangle, held inside the plot; plot.x for f <= 0.
    float xForFrequency (float hz, juce::Rectangle<int> plot) const;

    float getViewMinHz() const noexcept { return view.getMinHz(); }
    float getViewMaxHz() const noexcept { return view.getMaxHz(); }
    double getSampleRate() const noexcept { return sampleRate; }
    const std::vector<float>& getPhase() const noexcept { return phase; }
    const std::vector<float>& getCoherence() const noexcept { return coherence; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    // The waterfall screen switches the coherence plot off right after construction
    // (then lays the strip out again).
    bool showCoherence = true;

    // "X+"/"X-" at the bottom right of the phase plot.
    ChartZoom zoom;

private:
    LogFrequencyAxis axisFor (juce::Rectangle<int> plot) const;
    float binHz (size_t size) const;
    int plotWidth() const;
    void drawFrequencyGrid (juce::Graphics&, juce::Rectangle<int> plot, bool withLabels) const;

    std::vector<float> phase;
    std::vector<float> coherence;
    double sampleRate = 48000.0;
    FrequencyView view { { 10.0f, 19000.0f, 24000.0f, 1.05f }, 20.0f, 20000.0f };
    juce::Point<float> dragStart;

    std::vector<juce::Point<float>> points; // scratch for painting

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PhaseCoherenceStrip)
};
