#pragma once

#include "panels/charts/ChartPlot.h"
#include "panels/charts/ChartZoom.h"
#include "panels/charts/LogFrequencyAxis.h"
#include "panels/charts/SpanStack.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <initializer_list>
#include <tuple>
#include <string>
#include <vector>

// The shared log-frequency dB chart: a dark plot with a 10 dB grid on which up to six
// traces are drawn as lines or bars, with an optional max-hold curve of trace 0 and a
// target curve with a tolerance band. The wheel zooms (Ctrl: the dB axis), a drag pans,
// a double click restores the default view, and the "X+"/"X-"/"Y+"/"Y-" buttons zoom.
// It repaints when its data or its view changes (every setter and every zoom or pan;
// owners that change a public field directly call repaint), never on a timer, so a chart
// whose data stands still, or that is hidden, does no paint work. Owners hand it copies
// of their data from their own timers (message thread only).
//
// A line trace (or the max-hold curve) that is given new values while nothing else
// changed repaints only the pixel columns and rows that its drawn segments, old or new,
// can touch: the segments it draws are kept from one change to the next and compared, so
// an analyser's curve moving by a few dB repaints a band around it instead of the whole
// chart. The paint draws the curves into each such area on its own, from the stretch of
// each curve that reaches it; the picture is the same pixels as a full repaint's (within
// one level where the renderer rounds an antialiased edge differently). Any other change
// repaints the whole chart.
//
// The grid, labels and backgrounds are kept in a picture of the device's pixels while the
// view and the size stay; each area painted is copied from it, and the curves are drawn
// over it: a shade as one span per pixel column down to the plot's bottom (the polygon
// under the line, to within the anti-aliasing of its slanted top), a line whose points lie
// closer than the cubic join's reach as ColumnStroke spans (a stroke of its width), both
// written straight into the pixels; sparse curved lines, bars, the max-hold and target
// curves through the renderer.
//
// Traces are drawn from at most as many points as the plot can show: a bin-mode line
// from 600 points, the max-hold curve from 400, bars from 60, and a point-mode trace from
// its points reduced to the extremes of each pixel column. Points closer than 3 pixels
// are joined straight (elsewhere by the cubic join) and points on straight stretches are
// dropped; each of these changes the drawing by well under a pixel. A bin-mode line draws
// each pixel column at the power mean of the bins it covers (the scatter of a noise
// spectrum at its level, as an average of many frames draws it), or at a bin there that
// stands out of its surroundings as a tone does.
//
// A chart with no room for its plot draws black and ignores drags; the view can never
// collapse or invert (pans keep the span at the limits, zooms stop short of a zero span).
class SpectrumDisplay : public juce::Component,
                        public ChartPlot,
                        private juce::Timer
{
public:
    struct Trace
    {
        std::string name;                 // stored, not drawn
        juce::Colour colour;              // transparent black
        std::vector<float> values;        // dB
        std::vector<float> freqs;         // Hz per value; empty: bin mode
        bool active = true;
        float lineWidth = 2.0f;
        bool filled = false;
        bool keepInBarMode = false;
    };

    // The mouse position and the view at the last press.
    struct DragStart
    {
        juce::Point<float> position;
        float minHz = 0.0f, minDb = 0.0f, maxHz = 0.0f, maxDb = 0.0f;
    };

    static constexpr int numTraces = 6;

    SpectrumDisplay();
    ~SpectrumDisplay() override;

    // Bin mode: value k lies at k * sampleRate / (2 * number of values). Set sampleRate
    // first. Index 0 also feeds the max-hold curve while maxHoldEnabled is set.
    void setTrace (int index, const std::vector<float>& values, juce::Colour colour, const std::string& name,
                   bool filled = false, bool keepInBarMode = false);

    // Point mode: one value per given frequency.
    void setTracePoints (int index, const std::vector<float>& freqs, const std::vector<float>& values,
                         juce::Colour colour, const std::string& name, bool filled = false, bool keepInBarMode = false);

    // The shortest time between two repaints for curves' new values (0, the default: none).
    // A screen that hands the chart a new spectrum on every tick of its analysis sets it to
    // what the eye needs: values given meanwhile are kept at once (and drawn by any paint),
    // and what they change is worked out and repainted together when the time has come.
    // A change of the view or of anything else repaints at once.
    void setMinimumFrameInterval (int milliseconds);

    // The live screens' (live equaliser, SPL, pink noise; the analyser screen's own tick
    // keeps to it): about 16 frames a second. Their analyser's 16384-point window (a third of a second at 48 kHz) gives a
    // new spectrum of its own about every 170 ms; a faster frame only redraws its overlap.
    static constexpr int liveFrameMs = 60;

    void clearTrace (int index);
    void clearTraces();

    void setTargetCurve (const std::vector<float>& freqs, const std::vector<float>& dB);
    void clearTargetCurve();
    void resetMaxHold();

    // Current and default dB range; the ceiling becomes max(maxDb, 30).
    void setDbRange (float minDb, float maxDb);

    // Geometric zoom of the frequency view about its centre, and linear zoom of the dB
    // view about its middle (0.8 in, 1.25 out).
    void zoomFrequency (float factor);
    void zoomDb (float factor);

    // The plot rectangle: (52, 10, width - 104, height - 48), sizes floored at 0.
    juce::Rectangle<int> getPlotArea() const;
    juce::Rectangle<int> plotBounds() const override { return getPlotArea(); }

    // The dB step between the level axis's labels at a scale: 10, 20, 50 or 100 dB, the
    // first that leaves 16 px between labels (14 px high), so that they never overlap in
    // a low chart. Grid lines stay every 10 dB.
    static float dbLabelStep (float pixelsPerDb) noexcept;

    // Mappings between the view and the pixels of the plot rectangle.
    float frequencyToX (float hz) const;
    float xToFrequency (float x) const;
    float dbToY (float db) const;
    float yToDb (float y) const;
    LogFrequencyAxis frequencyAxis() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    // View limits.
    static constexpr float lowestHz = 15.0f, highestHz = 25000.0f, lowestDb = -200.0f;

    std::array<Trace, numTraces> traces;
    double sampleRate = 48000.0;
    float defaultMinDb = -90.0f, defaultMaxDb = 15.0f;
    float defaultMinHz = 20.0f, defaultMaxHz = 20000.0f;
    float viewMinHz = 20.0f, viewMaxHz = 20000.0f;
    float viewMinDb = -90.0f, viewMaxDb = 15.0f;
    float dbCeiling = 30.0f;
    DragStart dragStart;
    bool maxHoldEnabled = false;
    std::vector<float> maxHold;
    bool barMode = false;
    std::vector<float> targetFreqs, targetDb;
    bool hasTarget = false;
    float targetToleranceDb = 0.0f;
    ChartZoom zoom;

private:
    // Zooms the frequency view by factor about centreHz within the chart's limits; false,
    // with the view unchanged, when the span would become too narrow.
    bool zoomFrequencyAbout (float centreHz, float factor);

    struct Geometry;

    // The vertices a line is drawn through (cubic: joined to the one before by the cubic
    // join, else straight) and, for a shaded trace, the outline of its shade's top.
    struct LineVertex
    {
        juce::Point<float> p;
        bool cubic = false;
    };
    struct Outline
    {
        std::vector<LineVertex> line;
        std::vector<juce::Point<float>> fill; // empty: no shade
        std::vector<juce::Point<float>> points; // every point the line is drawn through
        bool ordered = true; // x never decreases along the line (and the shade)
        bool dense = false;  // every point closer to the next than the cubic join's reach
    };

    // One drawn segment (of a line, or of a shade's outline), as compared between changes.
    struct Segment
    {
        float x0, y0, x1, y1;
        int kind; // 0 straight line, 1 cubic line, 2 shade outline

        // Shade outlines after lines, then along x: the order in which a curve's
        // segments are made, so that a list mostly needs no sorting.
        auto key() const { return std::make_tuple (kind == 2, x0, y0, x1, y1, kind); }
        bool operator< (const Segment& o) const { return key() < o.key(); }
        bool operator== (const Segment& o) const { return key() == o.key(); }
    };

    // What one curve (a trace or the max-hold curve) put on the chart at its last change.
    struct Drawn
    {
        enum class Kind { nothing, line, other } kind = Kind::other; // other: repaint all on a change
        juce::Colour colour;
        float halfWidth = 0.0f;
        std::vector<Segment> segments; // sorted
    };

    // Everything besides the curves' values that decides where they are drawn.
    using ViewKey = std::array<double, 10>;
    ViewKey viewKey() const;

    void columnEdges (const Geometry&);
    void traceOutline (const Geometry&, const Trace&, Outline&);
    void maxHoldOutline (const Geometry&, Outline&);
    void describe (const Geometry&, int layer, Drawn&);
    const Outline& outlineOf (const Geometry&, int layer);
    static bool isOrdered (const Outline&);
    void repaintChangedCurves (std::initializer_list<int> layers);
    void repaintChangedLayers (const std::array<bool, 7>& layers);
    void repaintAll();
    void timerCallback() override;

    int minimumFrameMs = 0;
    juce::uint32 lastCurveFrame = 0;
    std::array<bool, 7> pendingLayers {}; // layers changed since the last curve repaint

    void paintGrid (juce::Graphics&, const Geometry&) const;
    void paintFixed (juce::Graphics&, const Geometry&) const;
    void targetPaths (const Geometry&);
    void paintTarget (juce::Graphics&) const;
    void stackCurves (const Geometry&, float scale, juce::Rectangle<float> clip);
    void stackShade (const Outline&, float bottom, float scale, juce::Rectangle<float> clip);
    void paintMaxHold (juce::Graphics&, const Geometry&, float fromX, float toX);
    void paintTraceLine (juce::Graphics&, const Geometry&, int layer, float fromX, float toX);
    void paintTraceBars (juce::Graphics&, const Geometry&, const Trace&) const;

    // Scratch space reused by every paint, so painting allocates nothing once warm.
    std::vector<juce::Point<float>> points, sortedPoints, stretch;
    std::vector<float> gridHz, gridX;
    std::vector<double> binPower, powerSums; // a bin-mode trace's powers and their running sums
    std::vector<int> binCounts;              // running count of its bins that are numbers
    juce::Path linePath, strokePath;
    juce::Path targetBand, targetDashes; // the target's shapes, made once per paint
    Outline drawnOutline;

    // The picture in the device's pixels: what stays while the view and the size stay (the
    // backgrounds, the grid, the labels), kept; the canvas it is copied into for each area
    // painted, the curves drawn over it (a shade written straight into the pixels as one
    // span per pixel column, lines and bars through the renderer), then put on the screen.
    struct FixedKey
    {
        int width = 0, height = 0;
        float scale = 0.0f, minHz = 0.0f, maxHz = 0.0f, minDb = 0.0f, maxDb = 0.0f;
        bool operator== (const FixedKey& o) const
        {
            return width == o.width && height == o.height && scale == o.scale && minHz == o.minHz && maxHz == o.maxHz
                && minDb == o.minDb && maxDb == o.maxDb;
        }
    };
    juce::Image fixedPicture, canvas;
    FixedKey fixedKey;
    SpanStack stack;
    // Per line of the stack, what the renderer draws after it: nothing (-1), a trace's line
    // (its index), its bars (its index + numTraces) or the max-hold curve (2 * numTraces).
    std::vector<int> lineActions;

    // The curves as last drawn (the six traces, then the max-hold curve), the view they
    // were drawn in, and the scratch of a change.
    static constexpr int maxHoldLayer = numTraces;
    std::array<Drawn, numTraces + 1> drawn;
    std::array<Outline, numTraces + 1> outlines; // what describe worked out, reused by the paint
    std::array<bool, numTraces + 1> outlineKnown {};
    ViewKey drawnView {};
    bool drawnKnown = false;
    Drawn fresh;
    std::vector<float> dirtyTop, dirtyBottom;

    // The areas asked to be repainted for a curve's change since the last paint (disjoint).
    // The paint draws the curves into each of them on its own, from only the stretch of each
    // curve that reaches it, so that the renderer's work is that area's and not that of the
    // box around all of them.
    juce::RectangleList<int> curveAreas;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumDisplay)
};
