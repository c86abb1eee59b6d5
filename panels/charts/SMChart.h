#pragma once

#include "engine/analysis/MeasurementChartView.h"
#include "panels/charts/ChartPlot.h"
#include "panels/charts/ChartZoom.h"
#include "panels/charts/SpectrogramRenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <map>
#include <vector>

// One chart of the sound meter's bench: a view chosen in its top-right combo (Impulse,
// Magnitude, Phase, Coherence, Group Delay, Spectrum, Spectrogram), one live trace, named
// stored traces and a scrolling spectrogram of the averaged microphone spectrum. Zoom by
// the shared buttons, wheel and drag; double click resets. Message thread only.
class SMChart : public juce::Component,
                public ChartPlot
{
public:
    struct Trace
    {
        std::vector<float> values;
        double sampleRate = 48000.0;
        float delayMs = 0.0f;
        int peakIndex = 0;
        juce::uint32 colour = 0;
        juce::String name;
        bool visible = true;
        bool isTime = false;
    };

    explicit SMChart (MeasurementView view);

    MeasurementView getType() const noexcept { return range.view; }
    void setView (MeasurementView view);
    const MeasurementChartRange& getRange() const noexcept { return range; }
    void resetView();

    void setLiveTrace (Trace t);
    const Trace* getLiveTrace() const noexcept { return hasLive ? &liveTrace : nullptr; }
    void setTrace (const juce::String& name, Trace t);
    void setTraceColour (const juce::String& name, juce::uint32 colour);
    void setTraceVisible (const juce::String& name, bool visible);
    void removeTrace (const juce::String& name);
    void renameTrace (const juce::String& oldName, const juce::String& newName);
    bool hasTrace (const juce::String& name) const { return traces.count (name) > 0; }
    const Trace* findTrace (const juce::String& name) const;
    void setShowLive (bool show);
    void setReferenceMs (float ms);

    // A dB spectrum at sampleRate, turned into a spectrogram frame (at most 512 kept).
    void pushFrame (const std::vector<float>& spectrumDb, double sampleRate);
    size_t getFrameCount() const noexcept { return frames.size(); }

    juce::ComboBox viewBox;
    ChartZoom zoom;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Rectangle<int> plotBounds() const override { return plotArea(); }

private:
    juce::Rectangle<int> plotArea() const;
    float xOf (float v, juce::Rectangle<int> p) const;
    float yOf (float v, juce::Rectangle<int> p) const;
    void drawTrace (juce::Graphics&, const Trace&, juce::Colour, float thickness, juce::Rectangle<int> p);
    void paintSpectrogram (juce::Graphics&, juce::Rectangle<int> p);

    MeasurementChartRange range;
    float referenceMs = -1.0f;
    Trace liveTrace;
    bool hasLive = false, showLive = true;
    std::map<juce::String, Trace> traces;
    bool dragging = false;
    juce::Point<float> dragStart;
    MeasurementChartRange dragRange;
    std::deque<std::vector<float>> frames;
    SpectrogramRenderer renderer { SpectrogramRenderer::rainbow };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SMChart)
};
