#pragma once

#include "panels/charts/ChartPlot.h"
#include "panels/charts/ChartZoom.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

// The backward-integrated decay curve of a room response in dB over milliseconds after
// the direct sound, with up to three dashed fit lines (EDT, T20, T30). Dragging pans both
// axes, the wheel zooms time about the cursor (with Ctrl the level), a double-click
// restores the view; every new curve restores it too. Message thread only.
class DecayChart : public juce::Component,
                   public ChartPlot
{
public:
    struct FitLine
    {
        bool valid = false;
        float x0Ms = 0.0f, y0Db = 0.0f;
        float x1Ms = 0.0f, y1Db = 0.0f;
        juce::uint32 colour = 0;
        juce::String label;
    };

    static constexpr int numFitLines = 3; // 0 EDT, 1 T20, 2 T30

    DecayChart();

    // Takes the curve (one dB value per sample from the direct sound) and its rate (48000
    // when not above 0); a non-empty curve sets the length (at least 50 ms). Resets the view.
    void setDecay (const std::vector<float>& curve, double rate);
    // Replaces fit line 0..2; other indices are ignored.
    void setFitLine (int index, const FitLine& line);

    juce::Rectangle<int> plotArea() const;
    juce::Rectangle<int> plotBounds() const override { return plotArea(); }
    float msToX (float ms, juce::Rectangle<int> area) const;
    float dbToY (float db, juce::Rectangle<int> area) const;
    void zoomTime (float factor);
    void zoomDb (float factor);
    void resetView();
    void clampView();

    // The grid spacing for a range divided into about k steps: 1, 2, 5 or 10 times a power
    // of ten; 1 for a range that is not above 0.
    static float gridStep (float range, int k);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    std::vector<float> decayDb;
    double sampleRate = 48000.0;
    float lengthMs = 1000.0f;
    float viewStartMs = 0.0f, viewEndMs = 1000.0f;
    float viewMinDb = -80.0f, viewMaxDb = 5.0f;
    ChartZoom zoom;
    juce::Point<float> dragStart;
    std::array<float, 4> dragView {};
    std::array<FitLine, numFitLines> fitLines {};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DecayChart)
};
