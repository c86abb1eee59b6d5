/*
 * Draws traces kept by id over a linear time axis or a logarithmic frequency axis, with zoom, pan
 * and reset by mouse. Work is split by how often it changes: makeDrawData derives axis positions,
 * block summaries and phase wraps from the data, reduce thins a trace for one view, plot and
 * scale, and paint reuses both results while they hold. Zooms, drags and setView pass through
 * clampView, whose smallest spans keep the pixel mappings from dividing by zero. Paint copies a
 * kept background into a canvas of device pixels, adds lines and labels, and puts it on the screen
 * in one call.
 */
#include "panels/charts/SweepChart.h"

#include "panels/charts/ColumnStroke.h"
#include "panels/common/Palette.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    // Bounds of the value axis: the lower edge stays within bottomLo to bottomHi, the upper edge
    // at or below top, and step is the distance between grid lines. For each kind bottomHi +
    // minSpan is at most top (35 + 5 = 40 for Frequency), so a view widened at its highest bottom
    // still fits.
    struct Limits
    {
        float bottomLo, bottomHi, top, minSpan, step;
    };

    Limits verticalLimits (int kind)
    {
        switch (kind)
        {
            case SweepChart::Frequency: return { -100.0f, 35.0f, 40.0f, 5.0f, 10.0f };
            case SweepChart::Phase:     return { -220.0f, 180.0f, 220.0f, 20.0f, 45.0f };
            default:                    return { -2.0f, 1.8f, 2.0f, 0.2f, 0.5f };
        }
    }

    // On the logarithmic axis a smallest ratio takes the place of a smallest span, because equal
    // ratios cover equal widths there.
    constexpr float minHz = 10.0f, maxHz = 25000.0f, maxBottomHz = 24000.0f, minRatio = 1.05f;
    constexpr float minMs = -2000.0f, maxBottomMs = 9000.0f, maxMs = 10000.0f, minSpanMs = 2.0f;

    const juce::Colour background = Palette::TimeAlignment::background;
    const juce::Colour plotFill = Palette::TimeAlignment::plotFill;
    const juce::Colour gridLine = Palette::white.withAlpha ((juce::uint8) 0x14);
    const juce::Colour gridEmphasis = Palette::white.withAlpha ((juce::uint8) 0x38);
    const juce::Colour axisText = Palette::TimeAlignment::dimBlue;
    const juce::Colour border = Palette::TimeAlignment::border;

    constexpr float frequencyLines[] = { 20.0f, 31.5f, 63.0f, 125.0f, 250.0f, 500.0f, 1000.0f,
                                         2000.0f, 4000.0f, 8000.0f, 16000.0f, 20000.0f };

    // Points closer than this are joined straight: a cubic with level tangents over a
    // pixel or two looks the same as the line.
    constexpr ColumnStroke::Style lineStyle { 1.8f, 2.0f };

    // A line of text left-aligned and centred vertically in a width x height box, drawn in
    // device pixels (scale per pixel) on a transparent image.
    juce::Image textImage (const juce::String& text, int width, int height, juce::Colour colour, float fontHeight, float scale)
    {
        // At least one pixel each way, so that a very small scale still gives a valid image.
        juce::Image image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) width * scale)),
                           juce::jmax (1, juce::roundToInt ((float) height * scale)), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.setColour (colour);
        g.setFont (juce::Font (fontHeight));
        g.drawText (text, juce::Rectangle<int> (0, 0, width, height), juce::Justification::centredLeft, false);
        return image;
    }

    // Such an image with its top left at topLeft (component pixels) of a context that
    // scales by scale: one image pixel per device pixel.
    void drawTextImage (juce::Graphics& g, const juce::Image& image, juce::Point<int> topLeft, float scale)
    {
        g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale).translated ((float) topLeft.x, (float) topLeft.y),
                                false);
    }
}

SweepChart::SweepChart()
{
    zoom.attachTo (*this, ChartZoom::XY);
    // The zoom control hands over a factor on the span: below 1 narrows the view, above 1 widens
    // it.
    zoom.onZoomX = [this] (float f) { zoomX (f); };
    zoom.onZoomY = [this] (float f) { zoomY (f); };
}

SweepChart::~SweepChart() = default;

//==============================================================================
SweepChart::View SweepChart::defaultView (int k)
{
    // These views already lie within clampView's limits and contain 0, which is why resetView can
    // take them unclamped.
    switch (k)
    {
        case Frequency: return { 20.0f, 20000.0f, -40.0f, 20.0f };
        case Phase:     return { 20.0f, 20000.0f, -180.0f, 180.0f };
        default:        return { -5.0f, 80.0f, -1.2f, 1.2f };
    }
}

// Brings a wished view within the limits: a too narrow span is widened, the lower edge limited,
// then the upper edge fitted to it. Edges are limited one by one, so a view pushed past a limit
// gets narrower instead of sliding back. A Frequency range of -120 to -60 becomes -100 to -60, and
// is then moved up to -40 to 0 so that 0 shows.
SweepChart::View SweepChart::clampView (int k, View v)
{
    if (k == Impulse)
    {
        if (v.xMax - v.xMin < minSpanMs)
            v.xMax = v.xMin + minSpanMs;
        v.xMin = juce::jlimit (minMs, maxBottomMs, v.xMin);
        // The lower edge may just have moved up past the old upper edge, so the smallest span is
        // checked again.
        v.xMax = v.xMax < v.xMin + minSpanMs ? v.xMin + minSpanMs : juce::jmin (v.xMax, maxMs);
    }
    else
    {
        // Taken from the lower edge before it is limited. A view of 5 to 5.1 Hz gives 5.25 here;
        // the lower edge then becomes 10, and the next lines raise the upper edge to 10.5.
        const float wanted = juce::jmax (v.xMax, minRatio * v.xMin);
        v.xMin = juce::jlimit (minHz, maxBottomHz, v.xMin);
        v.xMax = wanted < minRatio * v.xMin ? minRatio * v.xMin : juce::jmin (wanted, maxHz);
    }

    const auto lim = verticalLimits (k);
    if (v.yMax - v.yMin < lim.minSpan)
        v.yMax = v.yMin + lim.minSpan;
    v.yMin = juce::jlimit (lim.bottomLo, lim.bottomHi, v.yMin);
    v.yMax = v.yMax < v.yMin + lim.minSpan ? v.yMin + lim.minSpan : juce::jmin (v.yMax, lim.top);

    // The vertical range always shows 0.
    if (v.yMin > 0.0f)
    {
        // Moves the range without changing its span: 5 to 30 becomes 0 to 25.
        v.yMax -= v.yMin;
        v.yMin = 0.0f;
    }
    else if (v.yMax < 0.0f)
    {
        v.yMin -= v.yMax;
        v.yMax = 0.0f;
    }
    return v;
}

juce::String SweepChart::titleFor (int k)
{
    return k == Frequency ? "Frequency" : k == Phase ? "Phase" : "Impulse";
}

juce::String SweepChart::frequencyLabel (float hz)
{
    // Fractions are cut off, not rounded: 31.5 gives "31" and 16000 gives "16K".
    if (hz >= 1000.0f)
        return juce::String ((int) (hz / 1000.0f)) + "K";
    return juce::String ((int) hz);
}

std::vector<float> SweepChart::horizontalGridValues (int k, View v)
{
    std::vector<float> values;
    const float step = verticalLimits (k).step;
    // Lines are counted from the view's lower edge, not from multiples of step, so in a pan that
    // keeps the span they hold their places and their values change. The 0.001 keeps the top line
    // when repeated addition lands slightly above yMax: -40 to 20 in steps of 10 gives seven
    // values.
    for (float value = v.yMin; value <= v.yMax + 0.001f && values.size() < 1000; value += step)
        values.push_back (value);
    return values;
}

// Splits the data into half-open index ranges that cover it without gaps, cutting where neighbours
// differ by more than 160. The values 170, 178, -179, -170 jump by 357 in the middle and give {0,
// 2} and {2, 4}. A NaN compares false and so makes no cut.
std::vector<std::pair<size_t, size_t>> SweepChart::phaseSegments (const std::vector<float>& y, size_t count)
{
    std::vector<std::pair<size_t, size_t>> segments;
    count = std::min (count, y.size());
    if (count == 0)
        return segments;

    size_t start = 0;
    for (size_t i = 1; i < count; ++i)
    {
        if (std::abs (y[i] - y[i - 1]) > 160.0f)
        {
            segments.push_back ({ start, i });
            start = i;
        }
    }
    segments.push_back ({ start, count });
    return segments;
}

//==============================================================================
void SweepChart::setKind (int k)
{
    kind = juce::jlimit ((int) Impulse, (int) Phase, k);
    resetView();
    // The axis may change between linear and logarithmic, and wraps are kept for Phase alone, so
    // the draw data is made again. Traces go one after another: the first to get its new axis can
    // lend it to later ones over the same x.
    for (auto& entry : traces)
        prepare (entry.second);
    repaint();
}

// Derives from p.trace what drawing needs, for the kind passed in rather than the chart's own. The
// axis is the part worth saving: it is kept, borrowed from sameX or computed, in that order of
// preference, while the block summaries and wraps depend on y and are made on every call.
void SweepChart::makeDrawData (int kind, Prepared& p, bool axisCurrent, const Prepared* sameX)
{
    const auto& t = p.trace;
    const bool log = kind != Impulse;
    const size_t count = std::min (t.x.size(), t.y.size());
    // axisCurrent is the caller's word that x has not changed; the axis type and length are still
    // checked here. Count and axis are replaced together, so a kept axis goes with a count that
    // still fits.
    if (! (axisCurrent && p.axisLog == log && p.axis().size() == count))
    {
        p.count = count;
        if (sameX != nullptr && sameX != &p && sameX->axisData != nullptr && sameX->axisLog == log
            && sameX->axis().size() == count && sameX->trace.x.size() == t.x.size() && sameX->trace.x == t.x)
        {
            // The axis object itself is shared, not copied. Besides saving memory, this lets
            // columnRunsFor recognise by pointer that two traces have the same columns.
            p.axisData = sameX->axisData;
            p.ascending = sameX->ascending;
        }
        else
        {
            auto axis = std::make_shared<std::vector<float>> (count);
            p.ascending = true;
            for (size_t i = 0; i < count; ++i)
            {
                // A value of 0 or below has no logarithm and becomes minus infinity, which sorts
                // before the rest: x of 0, 10, 100 gives -inf, 1, 2 and still counts as ascending.
                const float x = t.x[i];
                (*axis)[i] = log ? (x > 0.0f ? std::log10 (x) : -std::numeric_limits<float>::infinity()) : x;
                // Written as a negated >= so that a NaN also clears the flag; reduce runs binary
                // searches on axes marked ascending, and those need a true order.
                if (i > 0 && ! ((*axis)[i] >= (*axis)[i - 1]))
                    p.ascending = false;
            }
            p.axisData = std::move (axis);
        }
        p.axisLog = log;
    }
    PolylineReducer::summariseBlocks (t.y, p.count, p.blocks);

    // Frequency and Phase share the logarithmic axis, so axisLog can't tell them apart;
    // setPreparedTrace needs this flag to see that data was made for the other one.
    p.phaseWraps = kind == Phase;
    p.wraps.clear();
    // The range starting at 0 is no wrap. What is kept is the first index of each later line, in
    // rising order, which reduce relies on for its search: the ranges {0, 2} and {2, 4} leave the
    // single wrap 2.
    if (p.phaseWraps)
        for (const auto& segment : phaseSegments (t.y, p.count))
            if (segment.first > 0)
                p.wraps.push_back (segment.first);
}

// Does the work that grows with the data before the result reaches a chart; setPreparedTrace then
// mostly moves it into place. Passing an earlier result as sameX spares computing the axis again
// when x is equal.
SweepChart::Prepared SweepChart::prepareTrace (int kind, Trace trace, const Prepared* sameX)
{
    Prepared p;
    p.trace = std::move (trace);
    makeDrawData (juce::jlimit ((int) Impulse, (int) Phase, kind), p, false, sameX);
    return p;
}

void SweepChart::prepare (Stored& s, bool axisCurrent) const
{
    // Another trace over the same x, with its axis made for this kind, lends its axis.
    const Stored* same = nullptr;
    // Looking for a lender compares whole x vectors, so it is skipped when makeDrawData will keep
    // the present axis; the condition mirrors the one tested there.
    if (! (axisCurrent && s.axisLog == isLogKind() && s.axis().size() == std::min (s.trace.x.size(), s.trace.y.size())))
    {
        for (const auto& entry : traces)
        {
            const auto& other = entry.second;
            if (&other != &s && other.axisData != nullptr && other.axisLog == isLogKind()
                && other.trace.x.size() == s.trace.x.size() && other.trace.x == s.trace.x)
            {
                same = &other;
                break;
            }
        }
    }
    makeDrawData (kind, s, axisCurrent, same);
    s.labelImage = {}; // the label or its colour may have changed
    // The key of the reduced points holds the view, plot and scale but not the data, so new data
    // must clear these flags or the old curve would go on being drawn.
    s.reducedValid = false;
    s.spansValid = false;
}

// Exchanges the stored data for prepared and returns what was there, so that the caller decides
// when the old vectors are freed. Data made for another kind, or whose count no longer matches its
// vectors, is first made again for this chart.
SweepChart::Prepared SweepChart::setPreparedTrace (const juce::String& id, Prepared prepared)
{
    // Made for another kind (the chart's kind changed meanwhile): made again for this one.
    if (prepared.axisLog != isLogKind() || prepared.phaseWraps != (kind == Phase)
        || prepared.count != std::min (prepared.trace.x.size(), prepared.trace.y.size()))
        makeDrawData (kind, prepared, false, nullptr);

    auto& s = traces[id];
    Prepared replaced = std::move (static_cast<Prepared&> (s));
    // Only the Prepared part is moved in. The caches beside it still describe the replaced trace,
    // so they are marked stale below.
    static_cast<Prepared&> (s) = std::move (prepared);
    s.labelImage = {};
    s.reducedValid = false;
    s.spansValid = false;
    repaint();
    return replaced;
}

void SweepChart::setTrace (const juce::String& id, const Trace& trace)
{
    // An unknown id gets a new entry here. Entries without points skip the shortcuts below and are
    // made in full.
    auto& s = traces[id];

    // The same points again (a screen sets all its traces when one changes): only the
    // colour, label and visibility are taken, and what was made from the points stays.
    if (s.count > 0 && s.trace.x == trace.x && s.trace.y == trace.y)
    {
        if (s.trace.colour != trace.colour || s.trace.label != trace.label)
            s.labelImage = {};
        s.trace.colour = trace.colour;
        s.trace.label = trace.label;
        s.trace.visible = trace.visible;
        repaint();
        return;
    }

    // New values over the same x (a channel measured again, other smoothing): the axis
    // made from x stays.
    const bool sameX = s.count > 0 && s.trace.x == trace.x;
    // The old x must be compared before this line overwrites it. If y has another length than
    // before, makeDrawData notices the different count and makes the axis again even though x is
    // equal.
    s.trace = trace;
    prepare (s, sameX);
    repaint();
}

void SweepChart::setTraceVisible (const juce::String& id, bool visible)
{
    auto it = traces.find (id);
    if (it == traces.end())
        return;
    it->second.trace.visible = visible;
    repaint();
}

// Changes the look alone, and an unknown id is ignored. The reduced points and spans stay because
// they hold no colour; whether spans were joined for an opaque colour is checked by addSpans at
// the next paint.
void SweepChart::setTraceStyle (const juce::String& id, std::uint32_t colour, const juce::String& label, bool visible)
{
    auto it = traces.find (id);
    if (it == traces.end())
        return;
    auto& t = it->second.trace;
    if (t.colour == colour && t.label == label && t.visible == visible)
        return;
    if (t.colour != colour || t.label != label)
        it->second.labelImage = {};
    t.colour = colour;
    t.label = label;
    t.visible = visible;
    repaint();
}

void SweepChart::removeTrace (const juce::String& id)
{
    if (traces.erase (id) > 0)
        repaint();
}

void SweepChart::clearTraces()
{
    traces.clear();
    repaint();
}

// Returns null for an unknown id. The pointer leads into the stored entry, so it must not be used
// after that trace is removed.
const SweepChart::Trace* SweepChart::findTrace (const juce::String& id) const
{
    auto it = traces.find (id);
    return it != traces.end() ? &it->second.trace : nullptr;
}

void SweepChart::fitTimeRange (float lo, float hi)
{
    if (kind != Impulse || (lo >= view.xMin && hi <= view.xMax))
        return;

    // Centres the view on the range with 42.5 ms to spare on each side, half the default view's 85
    // ms. A range of 100 to 120 gives centre 110 and half span 52.5, so 57.5 to 162.5 before the
    // limits apply.
    const float c = (lo + hi) / 2.0f;
    const float h = juce::jmax (42.5f, (hi - lo) / 2.0f + 42.5f);
    view.xMin = c - h;
    view.xMax = c + h;
    view = clampView (kind, view);
    repaint();
}

void SweepChart::resetView()
{
    // Does not repaint; the callers do that.
    view = defaultView (kind);
}

void SweepChart::setView (View v)
{
    view = clampView (kind, v);
    repaint();
}

void SweepChart::zoomX (float f)
{
    if (kind == Impulse)
    {
        const float mid = (view.xMin + view.xMax) / 2.0f, half = (view.xMax - view.xMin) / 2.0f * f;
        view.xMin = mid - half;
        view.xMax = mid + half;
    }
    else
    {
        // Zooms about the geometric mean, the middle of the plot on a logarithmic axis, by raising
        // each edge's ratio to the centre to the power f. For 20 to 20000 Hz and f = 0.5 the
        // centre is about 632 and the ratio of 31.6 becomes 5.62, giving about 112 to 3557 Hz.
        const float c = std::sqrt (view.xMin * view.xMax);
        const float lo = juce::jmax (minHz, c / std::pow (c / view.xMin, f));
        const float hi = juce::jmin (maxHz, c * std::pow (view.xMax / c, f));
        view.xMin = lo;
        view.xMax = hi;
    }
    view = clampView (kind, view);
    repaint();
}

void SweepChart::zoomY (float f)
{
    // The range need not stay centred: -40 to 20 with f = 0.2 gives -16 to -4, which clampView
    // moves to -12 to 0 to keep 0 in sight.
    const float mid = (view.yMin + view.yMax) / 2.0f, half = (view.yMax - view.yMin) / 2.0f * f;
    view.yMin = mid - half;
    view.yMax = mid + half;
    view = clampView (kind, view);
    repaint();
}

//==============================================================================
juce::Rectangle<int> SweepChart::getPlotArea() const
{
    return { leftMargin, topMargin, juce::jmax (0, getWidth() - leftMargin - rightMargin),
             juce::jmax (0, getHeight() - topMargin - bottomMargin) };
}

float SweepChart::xToPixel (float value, juce::Rectangle<float> plot) const
{
    // The value must be above 0 here. Values outside the view map to pixels outside the plot;
    // nothing is clipped.
    if (isLogKind())
        return plot.getX() + plot.getWidth() * std::log10 (value / view.xMin) / std::log10 (view.xMax / view.xMin);
    return plot.getX() + plot.getWidth() * (value - view.xMin) / (view.xMax - view.xMin);
}

float SweepChart::yToPixel (float value, juce::Rectangle<float> plot) const
{
    // Pixels run downwards, so yMin lies on the plot's bottom edge and yMax on its top edge.
    return plot.getY() + plot.getHeight() - (value - view.yMin) / (view.yMax - view.yMin) * plot.getHeight();
}

void SweepChart::resized()
{
    zoom.layout (getPlotArea());
}

//==============================================================================
void SweepChart::mouseDown (const juce::MouseEvent& e)
{
    dragging = true;
    dragStart = e.position;
    // The drag works from this copy, not from the view of the previous mouse move, so rounding and
    // limits do not build up and moving the pointer back brings the view back.
    dragView = view;
}

void SweepChart::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}

void SweepChart::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    const auto plot = getPlotArea();
    // Floored at 1 because both are divisors below and the plot can have no size.
    const float pw = (float) juce::jmax (1, plot.getWidth()), ph = (float) juce::jmax (1, plot.getHeight());
    const float dx = e.position.x - dragStart.x, dy = e.position.y - dragStart.y;
    const View s = dragView;

    if (kind == Impulse)
    {
        const float shift = (s.xMax - s.xMin) / pw * dx;
        view.xMin = s.xMin - shift;
        view.xMax = s.xMax - shift;
    }
    else
    {
        // On the logarithmic axis a shift is a common factor on both edges. A drag to the right by
        // the full width over 20 to 20000 Hz gives r = 0.001, so 0.02 to 20 Hz, which the limits
        // turn into 10 to 20: at a limit the span shrinks.
        const float r = std::pow (s.xMax / s.xMin, -dx / pw);
        view.xMax = juce::jmin (s.xMax * r, maxHz);
        view.xMin = juce::jmax (s.xMin * r, minHz);
    }

    // Pointer movement downwards is positive and raises both edges, so the curve follows the
    // pointer.
    const float d = (s.yMax - s.yMin) / ph * dy;
    view.yMin = s.yMin + d;
    view.yMax = s.yMax + d;
    view = clampView (kind, view);
    repaint();
}

void SweepChart::mouseDoubleClick (const juce::MouseEvent&)
{
    resetView();
    repaint();
}

void SweepChart::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The wheel's direction decides, not its amount. The two factors nearly cancel (0.82 * 1.22 =
    // 1.0004), so one step in and one out returns almost to the same view.
    const float f = wheel.deltaY > 0.0f ? 0.82f : 1.22f;
    const float pw = (float) juce::jmax (1, getPlotArea().getWidth());
    // The pointer's place as a fraction of the plot's width; over the margins it falls outside 0
    // to 1.
    const float u = (e.position.x - (float) leftMargin) / pw;

    if (kind == Impulse)
    {
        const float span = view.xMax - view.xMin;
        // The value under the pointer keeps its place. For -5 to 80 with u = 0.2 the anchor is 12;
        // narrowing by 0.82 makes the span 69.7 and the view -1.94 to 67.76, where 12 again lies a
        // fifth of the way in.
        const float anchor = view.xMin + span * u;
        const float newSpan = span * f;
        view.xMin = anchor - newSpan * u;
        view.xMax = view.xMin + newSpan;
    }
    else
    {
        // The same on the logarithmic axis: scaling both edges' log distances from a by f leaves a
        // at the fraction u, unless an edge meets its limit.
        const float a = view.xMin * std::pow (view.xMax / view.xMin, u);
        const float lo = juce::jmax (minHz, a / std::pow (a / view.xMin, f));
        const float hi = juce::jmin (maxHz, a * std::pow (view.xMax / a, f));
        view.xMin = lo;
        view.xMax = hi;
    }
    view = clampView (kind, view);
    repaint();
}

//==============================================================================
void SweepChart::paint (juce::Graphics& g)
{
    // Drawn into an image of the device's pixels: the fixed picture (background, grid, axes,
    // title), kept until the size, the scale, the kind or the view changes, then the lines
    // written straight into its pixels, and the whole put on the screen at once.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int w = juce::roundToInt ((float) getWidth() * scale), h = juce::roundToInt ((float) getHeight() * scale);
    if (w <= 0 || h <= 0)
        return;

    const FixedPicture key { w, h, scale, kind, view };
    if (! fixedPicture.isValid() || ! (key == fixedKey))
    {
        // The image is created uncleared and reused when only the view changes, so the painting
        // that follows has to cover its whole area: either fillBackground does, or paintFixed with
        // its own fills.
        if (fixedPicture.getWidth() != w || fixedPicture.getHeight() != h)
            fixedPicture = juce::Image (juce::Image::RGB, w, h, false);
        // At a whole scale the margins and the plot fill whole device pixels: written as
        // rows of pixels, which costs a fraction of the renderer's fill (dragging draws
        // this picture again every frame).
        const bool filled = scale >= 1.0f && scale == std::floor (scale) && background.isOpaque() && plotFill.isOpaque();
        if (filled)
            fillBackground (fixedPicture, getPlotArea() * (int) scale);
        juce::Graphics fg (fixedPicture);
        fg.addTransform (juce::AffineTransform::scale (scale));
        paintFixed (fg, ! filled);
        fixedKey = key;
    }

    if (canvas.getWidth() != w || canvas.getHeight() != h)
        canvas = juce::Image (juce::Image::RGB, w, h, false);
    {
        // The lines go into a copy so that the kept picture stays free of them. Copying whole rows
        // works because both images are RGB of the same size and so share a pixel layout.
        const juce::Image::BitmapData from (fixedPicture, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData to (canvas, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < h; ++y)
            std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) (w * from.pixelStride));
    }

    const auto plotInt = getPlotArea();
    const auto plot = plotInt.toFloat();
    {
        juce::Graphics cg (canvas);
        cg.addTransform (juce::AffineTransform::scale (scale));
        cg.reduceClipRegion (plotInt);

        if (plotInt.getWidth() > 0 && plotInt.getHeight() > 0)
        {
            // All lines first, so that pixels a later line covers are not written twice; each
            // trace's label still goes between its line and the next.
            stack.clear();
            // Holds this paint's traces in the order of their beginLine calls, so that the line
            // number given to the callback finds the trace whose label is due. Pushing to one
            // without the other would mix up labels.
            drawn.clear();
            for (auto& entry : traces)
            {
                if (entry.second.trace.visible && entry.second.count >= 2)
                {
                    stack.beginLine (juce::Colour (entry.second.trace.colour));
                    addSpans (entry.second, plot, scale);
                    drawn.push_back (&entry.second);
                }
            }
            const juce::Image::BitmapData pixels (canvas, juce::Image::BitmapData::readWrite);
            stack.draw (pixels, (plot * scale).getSmallestIntegerContainer().getIntersection ({ w, h }),
                        [&] (int line) { paintLabel (cg, *drawn[(size_t) line], plot, scale); });
        }

        const juce::Rectangle<int> hintArea (92, 7, 240, 11);
        if (! hintImage.isValid() || hintScale != scale)
        {
            hintImage = textImage ("Wheel:zoom  Drag:pan  DblClick:reset", hintArea.getWidth(), hintArea.getHeight(),
                                   Palette::TimeAlignment::dimBlue.withAlpha ((juce::uint8) 0x4c), 7.5f, scale);
            hintScale = scale;
        }
        drawTextImage (cg, hintImage, hintArea.getPosition(), scale);
    }

    // The inverse scale cancels the context's own, so one canvas pixel lands on one device pixel.
    g.drawImageTransformed (canvas, juce::AffineTransform::scale (1.0f / scale), false);
}

// Writes the first margin row and the first plot row pixel by pixel and copies later rows from
// whichever of the two fits. The image must be RGB, since its pixels are written as PixelRGB.
void SweepChart::fillBackground (juce::Image& image, juce::Rectangle<int> plotPixels)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    const int w = pixels.width, h = pixels.height;
    plotPixels = plotPixels.getIntersection ({ w, h });
    const auto margin = background.getPixelARGB(), plot = plotFill.getPixelARGB();
    const size_t rowBytes = (size_t) (w * pixels.pixelStride);

    auto fillRow = [&] (int y, int plotFrom, int plotTo)
    {
        for (int x = 0; x < w; ++x)
            reinterpret_cast<juce::PixelRGB*> (pixels.getPixelPointer (x, y))->set (x >= plotFrom && x < plotTo ? plot : margin);
    };
    // The row each kind is copied from; -1 until one has been written.
    int marginRow = -1, plotRow = -1;
    for (int y = 0; y < h; ++y)
    {
        // A plot without area has no rows of its own, so the image becomes plain margin.
        const bool inPlot = y >= plotPixels.getY() && y < plotPixels.getBottom() && ! plotPixels.isEmpty();
        int& model = inPlot ? plotRow : marginRow;
        if (model < 0)
        {
            fillRow (y, inPlot ? plotPixels.getX() : 0, inPlot ? plotPixels.getRight() : 0);
            model = y;
        }
        else
        {
            std::memcpy (pixels.getLinePointer (y), pixels.getLinePointer (model), rowBytes);
        }
    }
}

void SweepChart::paintFixed (juce::Graphics& g, bool withBackground) const
{
    const auto plotInt = getPlotArea();
    const auto plot = plotInt.toFloat();
    const int pw = plotInt.getWidth(), ph = plotInt.getHeight();
    const float bottom = (float) (ph + topMargin);

    if (withBackground)
    {
        // Each pixel filled once: the margins, then the plot.
        g.setColour (background);
        g.fillRect (0, 0, getWidth(), topMargin);
        g.fillRect (0, plotInt.getBottom(), getWidth(), getHeight() - plotInt.getBottom());
        g.fillRect (0, topMargin, leftMargin, ph);
        g.fillRect (plotInt.getRight(), topMargin, getWidth() - plotInt.getRight(), ph);
        g.setColour (plotFill);
        g.fillRect (plotInt);
    }

    g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 8.0f, juce::Font::plain));

    // Vertical grid and time or frequency labels.
    auto verticalLine = [&] (float value, bool emphasised, const juce::String& label)
    {
        // Cut to a whole pixel, so that the grid line does not spread over two component pixels.
        const int x = (int) xToPixel (value, plot);
        g.setColour (emphasised ? gridEmphasis : gridLine);
        g.fillRect (x, topMargin, 1, ph);
        g.setColour (axisText);
        g.drawText (label, juce::Rectangle<int> (x - 14, ph + 6, 28, 14), juce::Justification::centred, false);
    };

    if (kind == Impulse)
    {
        const float span = view.xMax - view.xMin;
        // Wider views get wider steps: the default 85 ms takes 20 ms, with lines at 0, 20, 40, 60
        // and 80. Starting from the next multiple of step keeps the lines on fixed times during a
        // pan, unlike the horizontal grid.
        const float step = span > 60.0f ? 20.0f : span > 30.0f ? 10.0f : 5.0f;
        int lines = 0;
        for (float t = std::ceil (view.xMin / step) * step; t <= view.xMax && lines < 2000; t += step, ++lines)
            verticalLine (t, std::abs (t) < 0.01f, juce::String ((int) t));
    }
    else
    {
        for (float hz : frequencyLines)
            if (hz >= view.xMin && hz <= view.xMax)
                verticalLine (hz, hz == 1000.0f, frequencyLabel (hz));
    }

    // Horizontal grid and value labels.
    if (pw > 0)
    {
        for (float v : horizontalGridValues (kind, view))
        {
            const float y = bottom - (v - view.yMin) / (view.yMax - view.yMin) * (float) ph;
            if (y < 3.0f || y > (float) ph + 5.0f)
                continue;
            g.setColour (std::abs (v) < 0.001f ? gridEmphasis : gridLine);
            g.fillRect (leftMargin, (int) y, pw, 1);
            g.setColour (axisText);
            const auto text = kind == Frequency ? juce::String ((int) v) : juce::String (v, 1);
            g.drawText (text, juce::Rectangle<float> (0.0f, y - 7.0f, 42.0f, 14.0f), juce::Justification::centredRight, false);
        }
    }

    // Drawn after the grid, so the frame covers the ends of the grid lines.
    g.setColour (border);
    g.drawRect (plotInt, 1);

    g.setColour (Palette::TimeAlignment::rowText.withAlpha ((juce::uint8) 0xb2));
    g.setFont (juce::Font (10.0f));
    g.drawText (titleFor (kind), juce::Rectangle<int> (pw - 36, 7, 78, 12), juce::Justification::centredRight, false);
}

void SweepChart::addSpans (Stored& s, juce::Rectangle<float> plot, float scale)
{
    const Stored::ReducedKey key { view, plot, scale };
    if (! (s.reducedValid && s.reducedFor == key))
    {
        // A new view: its spans go straight to the stack. Keeping and joining them costs
        // about what it saves in one paint, so a view that changes every frame (dragging)
        // does neither.
        reduce (s, key);
        ColumnStroke::addTo (stack, s.reducedPoints, s.reducedLineStarts, lineStyle, scale, plot);
        return;
    }

    // The same view again: the spans are made once more and kept, in an opaque colour
    // joined per column, and from then on only written.
    const bool opaque = juce::Colour (s.trace.colour).isOpaque();
    // A change of style can alter the opacity without touching the points, so spans joined for an
    // opaque colour are made again for a translucent one, and the other way round.
    if (! s.spansValid || s.spansJoined != opaque)
    {
        s.spans.clear();
        ColumnStroke::appendTo (s.spans, s.reducedPoints, s.reducedLineStarts, lineStyle, scale, plot);
        if (opaque)
            spanMerge.merge (s.spans);
        s.spansValid = true;
        s.spansJoined = opaque;
    }
    for (const auto& span : s.spans)
        stack.add (span);
}

void SweepChart::reduce (Stored& s, const Stored::ReducedKey& key)
{
    const auto plot = key.plot;
    const float scale = key.scale;

    const auto& t = s.trace;
    const float pw = plot.getWidth(), ph = plot.getHeight();
    const float bottom = plot.getBottom();
    const float ySpan = view.yMax - view.yMin;

    const float axisMin = isLogKind() ? std::log10 (view.xMin) : view.xMin;
    const float axisMax = isLogKind() ? std::log10 (view.xMax) : view.xMax;
    const float xScale = pw / (axisMax - axisMin);

    // The visible part, with one point beyond each edge so the line runs out of the plot.
    size_t first = 0, end = s.count;
    // An ascending axis allows a binary search for the visible part; otherwise the whole trace is
    // taken. With axis values 1, 2, 3, 4 and a view of 2.5 to 3.5 the searches give 2 and 3, and
    // widening by one on each side keeps indices 1 to 3.
    if (s.ascending)
    {
        const auto& axis = s.axis();
        const auto begin = axis.begin(), stop = axis.begin() + (std::ptrdiff_t) s.count;
        first = (size_t) (std::lower_bound (begin, stop, axisMin) - begin);
        end = (size_t) (std::upper_bound (begin, stop, axisMax) - begin);
        first = first > 0 ? first - 1 : 0;
        end = std::min (end + 1, s.count);
    }

    auto toPoint = [&] (size_t i)
    {
        const float x = plot.getX() + (s.axis()[i] - axisMin) * xScale;
        // Values off the scale are held near the plot's edges, so an extreme value can't produce a
        // huge coordinate.
        const float y = juce::jlimit (2.0f, ph + 6.0f, bottom - (t.y[i] - view.yMin) / ySpan * ph);
        return juce::Point<float> (x, y);
    };

    // Reduced to the device pixel columns the screen has: sorted data on the data itself
    // (the highest and the lowest point of each column, so that no point is mapped that
    // would be dropped), other data on its points.
    const size_t columns = (size_t) juce::jmax (1.0f, pw * scale);
    points.clear();
    kept.clear();
    lineStarts.clear();

    // A line of one point has no length and is not drawn (a lone point between two wraps).
    auto addLine = [&] (size_t a, size_t b)
    {
        if (b - a < 2)
            return;

        if (s.ascending)
        {
            // A position in kept. The points are later made from kept one for one, so the same
            // position is valid in them too.
            lineStarts.push_back (kept.size());
            // The factor is the number of device pixels per unit of value. Lines of one trace, and
            // traces sharing an axis, get the same column runs from columnRunsFor.
            PolylineReducer::keepRunExtremes (t.y, &s.blocks, columnRunsFor (s, key, first, end), a, b, ph * scale / ySpan, kept);
            return;
        }

        lineStarts.push_back (points.size());
        rangePoints.clear();
        // Non-finite points are left out here, and their neighbours are joined directly.
        for (size_t i = a; i < b; ++i)
            if (std::isfinite (s.axis()[i]) && std::isfinite (t.y[i]))
                rangePoints.push_back (toPoint (i));
        // With no more than two points per column there is little to gain from reducing.
        if (rangePoints.size() > 2 * columns)
            PolylineReducer::reduceColumns (rangePoints);
        points.insert (points.end(), rangePoints.begin(), rangePoints.end());
    };

    // A phase wrap ends one line and starts the next.
    size_t start = first;
    // Searches for wraps after first, since a wrap at first itself needs no cut. With wraps 2 and
    // 5 and a range of 1 to 8 the lines are 1 to 2 (one point, dropped), 2 to 5 and 5 to 8.
    for (auto w = std::upper_bound (s.wraps.begin(), s.wraps.end(), first); w != s.wraps.end() && *w < end; ++w)
    {
        addLine (start, *w);
        start = *w;
    }
    addLine (start, end);

    if (s.ascending)
        for (auto k : kept)
            points.push_back (toPoint (k));

    s.reducedPoints.assign (points.begin(), points.end());
    s.reducedLineStarts.assign (lineStarts.begin(), lineStarts.end());
    s.reducedFor = key;
    s.reducedValid = true;
    // Spans kept from earlier were made from the previous points; addSpans makes them again if
    // this view is painted a second time.
    s.spansValid = false;
}

// Finds which points fall into which device pixel column, once per axis and view, for the traces
// that share the axis. The returned reference points into axisColumns, which the next call may
// change, so it must be used before then.
const std::vector<PolylineReducer::ColumnRun>& SweepChart::columnRunsFor (const Stored& s, const Stored::ReducedKey& key,
                                                                          size_t first, size_t end)
{
    for (const auto& c : axisColumns)
        if (c.axis == s.axisData && c.key == key && c.first == first && c.end == end)
            return c.runs;

    // Another view: what was found for the last one is of no more use.
    axisColumns.erase (std::remove_if (axisColumns.begin(), axisColumns.end(), [&] (const AxisColumns& c) { return ! (c.key == key); }),
                       axisColumns.end());

    const float axisMin = isLogKind() ? std::log10 (view.xMin) : view.xMin;
    const float axisMax = isLogKind() ? std::log10 (view.xMax) : view.xMax;
    const float xScale = key.plot.getWidth() / (axisMax - axisMin);

    AxisColumns c;
    // Shares ownership of the axis, so while this entry exists no new axis can take the same
    // address and be mistaken for it. The entry is dropped on the first lookup that misses with
    // another key.
    c.axis = s.axisData;
    c.key = key;
    c.first = first;
    c.end = end;
    PolylineReducer::findColumnRuns (s.axis(), first, end, key.plot.getX() * key.scale, axisMin, xScale * key.scale, c.runs);
    axisColumns.push_back (std::move (c));
    return axisColumns.back().runs;
}

void SweepChart::paintLabel (juce::Graphics& g, Stored& s, juce::Rectangle<float> plot, float scale) const
{
    const auto& t = s.trace;
    const float pw = plot.getWidth(), ph = plot.getHeight();
    const float bottom = plot.getBottom();
    const float ySpan = view.yMax - view.yMin;

    if (t.label.isNotEmpty())
    {
        // The label sits at the height of the middle point by index, whatever part of the trace is
        // in view. This needs a trace with points, which paint ensures by drawing those with at
        // least two.
        const float ym = bottom - (t.y[s.count / 2] - view.yMin) / ySpan * ph;
        // Checked before the conversion to int below, which is undefined for NaN and for values
        // beyond int's range.
        if (std::isfinite (ym) && std::abs (ym) < 1.0e6f)
        {
            // Made again for a new scale; a change of text or colour has already cleared the image
            // where it was set.
            if (! s.labelImage.isValid() || s.labelScale != scale)
            {
                s.labelImage = textImage (t.label, 80, 12, juce::Colour (t.colour).withAlpha ((juce::uint8) 0xe6), 9.0f, scale);
                s.labelScale = scale;
            }
            drawTextImage (g, s.labelImage, { (int) pw - 38, (int) ym - 6 }, scale);
        }
    }
}
