#pragma once

#include "panels/charts/ChartPlot.h"
#include "panels/charts/ChartZoom.h"
#include "panels/common/Palette.h"
#include "panels/charts/OpaqueSpanMerge.h"
#include "panels/charts/PolylineReducer.h"
#include "panels/charts/SpanStack.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// The charts of the time-alignment screen: impulse responses over time (linear ms), or
// magnitude (dB) or phase (degrees) over a logarithmic frequency axis. Holds one trace
// per channel id, each with its colour, label and visibility; the owner converts its
// results into x/y point lists, the chart maps, clips and draws them.
//
// Dragging pans both axes, the wheel zooms the horizontal axis about the mouse, a
// double-click restores the kind's default view, and the ChartZoom buttons zoom about
// the middle. Every view change is clamped to the kind's limits (clampView).
//
// A trace of tens of thousands of points is drawn as what the pixels can show: per pixel
// column only its highest and lowest point (PolylineReducer, searched in a pyramid of
// block extremes made once per trace, so a new view costs per column, not per point), which
// looks the same, and the line through them as one span per pixel column (ColumnStroke).
// A repaint of the same view keeps the spans until the trace or the view changes, in an
// opaque colour with each column's spans joined into a few (OpaqueSpanMerge: a phase that
// wraps many times within a column makes dozens).
//
// Message thread only. Repaints when its traces or its view change, never on a timer.
class SweepChart : public juce::Component,
                   public ChartPlot
{
public:
    enum Kind : int
    {
        Impulse = 0,
        Frequency = 1,
        Phase = 2
    };

    struct Trace
    {
        std::vector<float> x;          // ms (Impulse) or Hz
        std::vector<float> y;          // amplitude, dB or degrees
        std::uint32_t colour = Palette::white.getARGB();
        juce::String label;            // drawn at the right end; empty draws nothing
        bool visible = true;
    };

    struct View
    {
        float xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    };

    // The plot's margins inside the component.
    static constexpr int leftMargin = 44, topMargin = 4, rightMargin = 4, bottomMargin = 18;

    SweepChart();
    ~SweepChart() override;

    // Sets the kind, restores its default view and repaints.
    void setKind (int kind);
    int getKind() const noexcept { return kind; }

    // Inserts or replaces the trace under this id (a copy) and repaints. The same points
    // as before keep what was made from them (only colour, label and visibility change).
    void setTrace (const juce::String& id, const Trace& trace);
    // Shows or hides a stored trace; an unknown id changes nothing.
    void setTraceVisible (const juce::String& id, bool visible);
    // Sets a stored trace's colour, label and visibility, keeping its points and what was
    // made from them; an unknown id changes nothing.
    void setTraceStyle (const juce::String& id, std::uint32_t colour, const juce::String& label, bool visible);
    void removeTrace (const juce::String& id);
    void clearTraces();
    // A trace with what is drawn from its points already made (the axis, the blocks of
    // extremes, the phase wraps): made on any thread by prepareTrace, handed over by
    // setPreparedTrace in constant time. A curve of millions of points takes tens of
    // milliseconds to prepare; a screen makes them off the message thread.
    struct Prepared
    {
        Trace trace;
        // log10 of x for the frequency kinds, x for the impulse: shared by the traces over
        // the same x (every channel of a measurement), which then also share the memory
        // that each view's column search reads.
        std::shared_ptr<const std::vector<float>> axisData;
        bool axisLog = false;     // made for a frequency kind
        bool phaseWraps = false;  // made for the phase kind (wraps found)
        size_t count = 0;         // usable points: min (|x|, |y|)
        bool ascending = false;   // x never decreases (the visible part can be searched)
        PolylineReducer::BlockExtremes blocks; // of y, for the per-column reduction
        std::vector<size_t> wraps; // Phase kind: the points that start a new line (phaseSegments)

        const std::vector<float>& axis() const
        {
            static const std::vector<float> none;
            return axisData != nullptr ? *axisData : none;
        }
    };
    // Any thread, pure. `sameX`: a trace prepared for this kind over the same x, whose
    // axis is then shared rather than made again (checked: other x makes its own).
    static Prepared prepareTrace (int kind, Trace trace, const Prepared* sameX = nullptr);
    // Inserts or replaces the trace under this id and repaints. What was made for another
    // kind is made again here. Returns the data replaced, for the caller to free where it
    // likes (giving back tens of megabytes takes milliseconds).
    Prepared setPreparedTrace (const juce::String& id, Prepared prepared);

    // The trace under this id, or null.
    const Trace* findTrace (const juce::String& id) const;
    int getNumTraces() const noexcept { return (int) traces.size(); }

    // Impulse kind only: when [lo, hi] is not inside the horizontal view, centres the
    // view on it with at least 42.5 ms on each side of the middle.
    void fitTimeRange (float lo, float hi);

    // The kind's default view; no repaint by itself.
    void resetView();
    // The zoom buttons: about the middle (geometric middle on the log axis), half-span
    // times factor.
    void zoomX (float factor);
    void zoomY (float factor);

    View getView() const noexcept { return view; }
    // Sets the view, clamped, and repaints.
    void setView (View v);

    // The plot rectangle: (44, 4, width - 48, height - 22), sizes floored at 0.
    juce::Rectangle<int> getPlotArea() const;
    juce::Rectangle<int> plotBounds() const override { return getPlotArea(); }
    float xToPixel (float value, juce::Rectangle<float> plot) const;
    float yToPixel (float value, juce::Rectangle<float> plot) const;

    // The kind's default view and its clamping rules (pure).
    static View defaultView (int kind);
    static View clampView (int kind, View v);
    // The title drawn at the top right.
    static juce::String titleFor (int kind);
    // The label of a frequency grid line: "20", "31", ..., "500", "1K", ..., "20K".
    static juce::String frequencyLabel (float hz);
    // The values at which horizontal grid lines are drawn for a view: from yMin itself
    // (not rounded to the step) up by the kind's step.
    static std::vector<float> horizontalGridValues (int kind, View v);
    // Index ranges [first, end) of a phase curve between which no wrap of more than 160
    // degrees lies: each range is stroked separately.
    static std::vector<std::pair<size_t, size_t>> phaseSegments (const std::vector<float>& y, size_t count);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    ChartZoom zoom;

private:
    struct Stored : Prepared
    {
        // The label as drawn, in device pixels at labelScale: laying out and rasterising
        // text costs more than all the lines, so each label is drawn once and then copied.
        juce::Image labelImage;
        float labelScale = 0.0f;
        // The line's points reduced to the pixel columns (and where each stroke starts) for
        // the view, plot and scale of `reducedFor`, kept until the data or those change:
        // a repaint with the same view strokes them again without searching the data.
        std::vector<juce::Point<float>> reducedPoints;
        std::vector<size_t> reducedLineStarts;
        struct ReducedKey
        {
            View view;
            juce::Rectangle<float> plot;
            float scale = 0.0f;
            bool operator== (const ReducedKey& o) const noexcept
            {
                return view.xMin == o.view.xMin && view.xMax == o.view.xMax && view.yMin == o.view.yMin
                    && view.yMax == o.view.yMax && plot == o.plot && scale == o.scale;
            }
        };
        ReducedKey reducedFor;
        bool reducedValid = false;
        // The reduced line's column spans (device pixels), made and kept when the same view
        // is painted again (from then on only written), joined per column in an opaque
        // colour (spansJoined).
        std::vector<juce::Rectangle<float>> spans;
        bool spansValid = false, spansJoined = false;
    };

    // Makes what is drawn from the trace's points; `axisCurrent`: the x values are those
    // the axis was made from.
    void prepare (Stored& s, bool axisCurrent = false) const;
    // What prepare and prepareTrace make, for a kind (`sameX`: see prepareTrace).
    static void makeDrawData (int kind, Prepared& p, bool axisCurrent, const Prepared* sameX);
    // Background (unless already filled), grid, axis labels, border and title.
    void paintFixed (juce::Graphics&, bool withBackground) const;
    // The margins' and the plot's colours written straight into an RGB image's pixels
    // (plotPixels: the plot in the image's pixels).
    static void fillBackground (juce::Image&, juce::Rectangle<int> plotPixels);
    // The trace's line as column spans in the stack, at `scale` device pixels per pixel.
    void addSpans (Stored&, juce::Rectangle<float> plot, float scale);
    // The line's points reduced to the pixel columns of the key's view, plot and scale.
    void reduce (Stored&, const Stored::ReducedKey&);
    void paintLabel (juce::Graphics&, Stored&, juce::Rectangle<float> plot, float scale) const;
    bool isLogKind() const noexcept { return kind != Impulse; }

    int kind = Impulse;
    std::map<juce::String, Stored> traces;
    View view = defaultView (Impulse);

    bool dragging = false;
    juce::Point<float> dragStart;
    View dragView;

    // The pixel columns of the visible part of an axis for one view, plot and scale: found
    // once and read by every trace over that axis. Kept until a trace is reduced for
    // another view; holding the axis keeps its address from naming other positions.
    struct AxisColumns
    {
        std::shared_ptr<const std::vector<float>> axis;
        Stored::ReducedKey key;
        size_t first = 0, end = 0;
        std::vector<PolylineReducer::ColumnRun> runs;
    };
    std::vector<AxisColumns> axisColumns;
    const std::vector<PolylineReducer::ColumnRun>& columnRunsFor (const Stored&, const Stored::ReducedKey&, size_t first, size_t end);

    // Scratch space reused by every paint.
    std::vector<juce::Point<float>> points, rangePoints;
    std::vector<size_t> kept, lineStarts;
    SpanStack stack;
    OpaqueSpanMerge spanMerge;
    std::vector<Stored*> drawn;
    juce::Image hintImage; // the gesture hint, drawn once at hintScale
    float hintScale = 0.0f;

    // What the fixed picture was drawn for, the picture, and the image each paint
    // composes, all in device pixels.
    struct FixedPicture
    {
        int width, height;
        float scale;
        int kind;
        View view;

        bool operator== (const FixedPicture& o) const noexcept
        {
            return width == o.width && height == o.height && scale == o.scale && kind == o.kind
                && view.xMin == o.view.xMin && view.xMax == o.view.xMax && view.yMin == o.view.yMin && view.yMax == o.view.yMax;
        }
    };
    FixedPicture fixedKey {};
    juce::Image fixedPicture, canvas;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SweepChart)
};
