#pragma once

#include "panels/charts/ChartPlot.h"
#include "panels/charts/ChartZoom.h"
#include "panels/common/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <functional>
#include <vector>

// One frozen pair of oscilloscope traces and the colour it is drawn in.
struct ScopeSnapshot
{
    std::vector<float> ch1;
    std::vector<float> ch2; // kept with the snapshot; only ch1 is drawn
    juce::uint32 colour = 0;
};

// The oscilloscope's trace area: a ten-by-eight division graticule, the last frames of
// CH1, CH2 and the math trace (with persistence, the older ones fading), frozen snapshots,
// the trigger level, the zero markers of both channels, two time cursors and CH1's volt
// labels. The owner pushes a frame pair on every capture tick and writes the settings
// below directly, then repaints.
//
// Threads: message thread only.
class ScopeDisplay : public juce::Component,
                     public ChartPlot
{
public:
    ScopeDisplay();

    // Appends the frames (either may be empty) to the histories, at most historyLength
    // each, builds the math frame when the math trace is shown, and repaints.
    void pushFrame (std::vector<float> ch1, std::vector<float> ch2);
    void clearHistory();
    void setSnapshots (const std::vector<ScopeSnapshot>& list);

    // The plot: x 40, y 8, width - 80, height - 36 (never negative).
    juce::Rectangle<int> getPlotArea() const;
    juce::Rectangle<int> plotBounds() const override { return getPlotArea(); }

    // The y of a level: eight divisions of voltsPerDiv span the plot height, level 0 with
    // offset 0 on the centre line.
    static float levelToY (float level, float voltsPerDiv, float offset, juce::Rectangle<int> plot);

    // The polyline of a frame spread over the whole plot width: every step'th sample with
    // step = n / 1200 when that is 2 or more; y held within 2 pixels beyond the plot.
    static juce::Path makeTracePath (const std::vector<float>& frame, juce::Rectangle<int> plot, float voltsPerDiv,
                                     float offset);

    // Alpha (0..255) of frame i (0 = oldest) of n held: the newest 255; with persistence
    // the older ones fade, 255 (i + 1) / n / 2; without persistence older frames are not
    // drawn (0).
    static int frameAlpha (int i, int n, bool persistence);

    // The cursor a press at x picks (0 A, 1 B) for a component of the given width: the
    // nearer one; B on a tie.
    static int pickCursor (int x, int componentWidth, float cursorA, float cursorB);

    // Called with 0.8 (in) or 1.25 (out) by the zoom buttons.
    std::function<void (float)> onZoomTime;
    std::function<void (float)> onZoomVolts;
    // Called with the wheel's vertical delta over the display; the owner moves its trigger
    // level by it. Without a handler the wheel moves only the drawn trigger marker.
    std::function<void (float)> onWheel;

    static constexpr int historyLength = 4;
    static inline const juce::Colour ch1Colour = Palette::cyan;
    static inline const juce::Colour ch2Colour = Palette::yellow;
    static inline const juce::Colour mathColour = Palette::violet;

    std::deque<std::vector<float>> historyCh1, historyCh2, historyMath;
    bool showCh1 = true;
    bool showCh2 = true;
    bool showMath = false;
    int mathMode = 0; // 0 CH1 - CH2, 1 CH1 + CH2, other CH1 x CH2
    float voltsPerDivCh1 = 0.5f;
    float voltsPerDivCh2 = 0.5f;
    float voltsPerDivMath = 0.5f;
    float offsetCh1 = 0.0f;
    float offsetCh2 = 0.0f;
    float triggerMarker = 0.0f;
    bool persistence = false;
    bool cursorsOn = false;
    float cursorA = 0.25f;
    float cursorB = 0.75f;
    float levelCursorA = 0.0f;
    float levelCursorB = 0.0f;
    int dragCursor = -1;
    std::vector<ScopeSnapshot> snapshots;
    ChartZoom zoom;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void drawHistory (juce::Graphics&, const std::deque<std::vector<float>>&, juce::Colour colour, float voltsPerDiv,
                      float offset, juce::Rectangle<int> plot) const;
    void drawChannelMarker (juce::Graphics&, float voltsPerDiv, float offset, juce::Colour colour,
                            juce::Rectangle<int> plot) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScopeDisplay)
};
