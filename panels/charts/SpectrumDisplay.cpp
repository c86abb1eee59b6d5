#include "panels/charts/SpectrumDisplay.h"

#include "panels/common/Palette.h"

#include "panels/charts/ColumnStroke.h"
#include "panels/charts/PolylineReducer.h"
#include "platform/Fonts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

namespace
{
    constexpr int plotLeft = 52, plotTop = 10, plotRightMargin = 52, plotBottomMargin = 38;

    constexpr int maxHoldPoints = 400, binBars = 60;
    constexpr float lowestDrawnHz = 20.0f, highestDrawnHz = 24000.0f;

    // Segments narrower than this are drawn straight: there the S-curve of the cubic join
    // differs from the straight line by well under half a pixel, and straight segments
    // cost a fraction of the rendering.
    constexpr float straightBelowPixels = 3.0f;

    // Trace lines are stroked with bevelled joints and round ends. With a half-width of a
    // pixel or less a round joint differs from a bevel by at most that half-width at the
    // tip of a reversing spike and by under a third of a pixel anywhere else (the cubic
    // joins meet smoothly), while the software renderer builds round joints from many
    // small arcs, which made up most of the cost of drawing a dense trace.
    juce::PathStrokeType lineStroke (float width)
    {
        return { width, juce::PathStrokeType::beveled, juce::PathStrokeType::rounded };
    }

    // A zoom-in never makes the view narrower than this, so the mappings keep a span.
    constexpr float minimumHzRatio = 1.001f, minimumDbSpan = 0.01f;

    const float majorLines[] = { 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 };
    const float minorLines[] = { 30, 40, 60, 70, 80, 150, 300, 400, 700, 800, 1500, 3000, 4000, 7000, 8000, 15000 };

    juce::Font chartFont() { return Fonts::named ("Consolas", 9.5f); }

    bool usableHzRange (float lo, float hi) { return std::isfinite (lo) && std::isfinite (hi) && lo > 0.0f && hi > lo; }
    bool usableDbRange (float lo, float hi) { return std::isfinite (lo) && std::isfinite (hi) && hi > lo; }
    bool usableFactor (float f)             { return std::isfinite (f) && f > 0.0f; }

    // Moves [lo, hi] by one offset so that it lies inside [lowest, highest] where it
    // fits; a range wider than the limits ends up at both limits.
    void keepInsideLinear (float& lo, float& hi, float lowest, float highest)
    {
        if (lo < lowest) { hi += lowest - lo; lo = lowest; }
        if (hi > highest) { lo -= hi - highest; hi = highest; }
        lo = juce::jmax (lowest, lo);
    }

    // The same for a log axis: both ends move by one factor.
    void keepInsideGeometric (float& lo, float& hi, float lowest, float highest)
    {
        if (lo < lowest) { hi *= lowest / lo; lo = lowest; }
        if (hi > highest) { lo *= highest / hi; hi = highest; }
        lo = juce::jmax (lowest, lo);
    }

    // A one-pixel outline drawn as its four sides. The same pixels as Graphics::drawRect,
    // which fills them as one rectangle list over the whole bar and costs many times more.
    void outline (juce::Graphics& g, juce::Rectangle<float> r)
    {
        const float t = juce::jmin (1.0f, r.getWidth() / 2.0f, r.getHeight() / 2.0f);
        g.fillRect (r.withHeight (t));
        g.fillRect (r.withTop (r.getBottom() - t));
        g.fillRect (r.withTrimmedTop (t).withTrimmedBottom (t).withWidth (t));
        g.fillRect (r.withTrimmedTop (t).withTrimmedBottom (t).withLeft (r.getRight() - t));
    }

    float xOf (juce::Point<float> p) { return p.x; }
    template <typename Vertex>
    float xOf (const Vertex& v) { return v.p.x; }

    // The indexes [first, last) of the stretch of a curve drawn through `vertices` (x never
    // decreasing when `ordered`) whose drawing can reach the columns from fromX to toX: the
    // vertices within them and the one beyond on each side, when that one lies further
    // than a stroke's half-width and the antialiasing's pixel away. Everything otherwise.
    template <typename Vertex>
    std::pair<size_t, size_t> stretchReaching (const std::vector<Vertex>& vertices, bool ordered,
                                               float fromX, float toX, float halfWidth)
    {
        if (! ordered || vertices.empty())
            return { 0, vertices.size() };

        const float margin = halfWidth + 2.0f;
        const auto before = std::partition_point (vertices.begin(), vertices.end(),
                                                  [&] (const Vertex& v) { return xOf (v) < fromX - margin; });
        const auto beyond = std::partition_point (before, vertices.end(),
                                                  [&] (const Vertex& v) { return xOf (v) <= toX + margin; });
        const size_t first = (size_t) (before - vertices.begin());
        const size_t last = (size_t) (beyond - vertices.begin());
        return { first > 0 ? first - 1 : 0, last < vertices.size() ? last + 1 : last };
    }

    // Point in [lo, hi]; NaN goes to lo.
    float clampNaN (float v, float lo, float hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }
}

// The plot rectangle and the view's mappings, computed once per paint.
struct SpectrumDisplay::Geometry
{
    Geometry (const SpectrumDisplay& d)
        : plot (d.getPlotArea().toFloat()),
          left (plot.getX()), top (plot.getY()), right (plot.getRight()), bottom (plot.getBottom()),
          axis (d.viewMinHz, d.viewMaxHz, plot.getX(), plot.getWidth()),
          minDb (d.viewMinDb), maxDb (d.viewMaxDb), ceiling (d.dbCeiling)
    {
        dbUsable = usableDbRange (minDb, maxDb);
        pixelsPerDb = dbUsable ? plot.getHeight() / (maxDb - minDb) : 0.0f;
    }

    float dbToY (float db) const { return bottom - (db - minDb) * pixelsPerDb; }

    // Line points may sit 2 pixels beyond the plot; bars end at its edges.
    float lineY (float db) const { return clampNaN (dbToY (db), top - 2.0f, bottom + 2.0f); }
    float clampX (float x) const { return clampNaN (x, left, right); }

    juce::Rectangle<float> plot;
    float left, top, right, bottom;
    LogFrequencyAxis axis;
    float minDb, maxDb, ceiling;
    bool dbUsable = false;
    float pixelsPerDb = 0.0f;
};

SpectrumDisplay::SpectrumDisplay()
{
    setOpaque (true);
    setMouseCursor (juce::MouseCursor::CrosshairCursor);

    zoom.attachTo (*this, ChartZoom::XY);
    zoom.onZoomX = [this] (float factor) { zoomFrequency (factor); };
    zoom.onZoomY = [this] (float factor) { zoomDb (factor); };

    points.reserve (2048);
}

SpectrumDisplay::~SpectrumDisplay() = default;

//==============================================================================
void SpectrumDisplay::setTrace (int index, const std::vector<float>& values, juce::Colour colour, const std::string& name,
                                bool filled, bool keepInBarMode)
{
    if (index < 0 || index >= numTraces)
        return;

    auto& t = traces[(size_t) index];
    t.values = values;
    t.freqs.clear();
    t.colour = colour;
    t.name = name;
    t.filled = filled;
    t.keepInBarMode = keepInBarMode;
    t.active = true;

    if (maxHoldEnabled && index == 0)
    {
        if (maxHold.size() != values.size())
            maxHold.assign (values.size(), lowestDb);

        for (size_t i = 0; i < values.size(); ++i)
            if (values[i] > maxHold[i]) // a NaN leaves the element as it is
                maxHold[i] = values[i];
    }

    repaintChangedCurves ({ index, maxHoldLayer });
}

void SpectrumDisplay::setTracePoints (int index, const std::vector<float>& freqs, const std::vector<float>& values,
                                      juce::Colour colour, const std::string& name, bool filled, bool keepInBarMode)
{
    if (index < 0 || index >= numTraces)
        return;

    auto& t = traces[(size_t) index];
    t.freqs = freqs;
    t.values = values;
    t.colour = colour;
    t.name = name;
    t.filled = filled;
    t.keepInBarMode = keepInBarMode;
    t.active = true;
    repaintChangedCurves ({ index });
}

void SpectrumDisplay::clearTrace (int index)
{
    if (index < 0 || index >= numTraces)
        return;

    auto& t = traces[(size_t) index];
    t.values.clear();
    t.freqs.clear();
    t.active = false;
    repaintChangedCurves ({ index });
}

void SpectrumDisplay::clearTraces()
{
    for (int i = 0; i < numTraces; ++i)
        clearTrace (i);
}

void SpectrumDisplay::setTargetCurve (const std::vector<float>& freqs, const std::vector<float>& dB)
{
    targetFreqs = freqs;
    targetDb = dB;
    hasTarget = true;
    repaint();
}

void SpectrumDisplay::clearTargetCurve()
{
    targetFreqs.clear();
    targetDb.clear();
    hasTarget = false;
    repaint();
}

void SpectrumDisplay::resetMaxHold()
{
    std::fill (maxHold.begin(), maxHold.end(), lowestDb);
    drawnKnown = false; // the curves are described again at their next change
    repaint();
}

void SpectrumDisplay::setDbRange (float minDb, float maxDb)
{
    defaultMinDb = viewMinDb = minDb;
    defaultMaxDb = viewMaxDb = maxDb;
    dbCeiling = juce::jmax (maxDb, 30.0f);
    repaint();
}

//==============================================================================
void SpectrumDisplay::zoomFrequency (float factor)
{
    if (! usableFactor (factor) || ! usableHzRange (viewMinHz, viewMaxHz))
        return;

    if (zoomFrequencyAbout (std::sqrt (viewMinHz * viewMaxHz), factor))
        repaint();
}

bool SpectrumDisplay::zoomFrequencyAbout (float centreHz, float factor)
{
    auto [lo, hi] = LogFrequencyAxis::zoomedAbout (viewMinHz, viewMaxHz, centreHz, factor);
    lo = juce::jmax (lowestHz, lo);
    hi = juce::jmin (highestHz, hi);

    if (! (hi >= lo * minimumHzRatio))
        return false;

    viewMinHz = lo;
    viewMaxHz = hi;
    return true;
}

void SpectrumDisplay::zoomDb (float factor)
{
    if (! usableFactor (factor) || ! usableDbRange (viewMinDb, viewMaxDb))
        return;

    const float middle = (viewMaxDb + viewMinDb) / 2.0f;
    const float half = (viewMaxDb - viewMinDb) / 2.0f * factor;
    const float lo = juce::jmax (lowestDb, middle - half);
    const float hi = juce::jmin (dbCeiling, middle + half);

    if (! (hi - lo >= minimumDbSpan))
        return;

    viewMinDb = lo;
    viewMaxDb = hi;
    repaint();
}

//==============================================================================
float SpectrumDisplay::dbLabelStep (float pixelsPerDb) noexcept
{
    for (float step : { 10.0f, 20.0f, 50.0f })
        if (step * pixelsPerDb >= 16.0f)
            return step;
    return 100.0f;
}

juce::Rectangle<int> SpectrumDisplay::getPlotArea() const
{
    return { plotLeft, plotTop,
             juce::jmax (0, getWidth() - plotLeft - plotRightMargin),
             juce::jmax (0, getHeight() - plotTop - plotBottomMargin) };
}

LogFrequencyAxis SpectrumDisplay::frequencyAxis() const
{
    const auto plot = getPlotArea();
    return { viewMinHz, viewMaxHz, (float) plot.getX(), (float) plot.getWidth() };
}

float SpectrumDisplay::frequencyToX (float hz) const  { return frequencyAxis().toX (hz); }
float SpectrumDisplay::xToFrequency (float x) const   { return frequencyAxis().toFrequency (x); }
float SpectrumDisplay::dbToY (float db) const         { return Geometry (*this).dbToY (db); }

float SpectrumDisplay::yToDb (float y) const
{
    const auto plot = getPlotArea().toFloat();
    if (plot.getHeight() <= 0.0f || ! usableDbRange (viewMinDb, viewMaxDb))
        return viewMinDb;

    return (plot.getBottom() - y) / plot.getHeight() * (viewMaxDb - viewMinDb) + viewMinDb;
}

//==============================================================================
void SpectrumDisplay::resized()
{
    zoom.layout (getPlotArea());
}

void SpectrumDisplay::mouseDown (const juce::MouseEvent& e)
{
    dragStart = { e.position, viewMinHz, viewMinDb, viewMaxHz, viewMaxDb };
}

void SpectrumDisplay::mouseDrag (const juce::MouseEvent& e)
{
    const auto plot = getPlotArea().toFloat();
    if (plot.isEmpty())
        return;

    if (usableHzRange (dragStart.minHz, dragStart.maxHz))
    {
        const float g = std::pow (dragStart.maxHz / dragStart.minHz, -(e.position.x - dragStart.position.x) / plot.getWidth());
        float lo = dragStart.minHz * g, hi = dragStart.maxHz * g;
        keepInsideGeometric (lo, hi, lowestHz, highestHz);
        viewMinHz = lo;
        viewMaxHz = hi;
    }

    if (usableDbRange (dragStart.minDb, dragStart.maxDb))
    {
        const float r = (dragStart.maxDb - dragStart.minDb) / plot.getHeight() * (e.position.y - dragStart.position.y);
        float lo = dragStart.minDb + r, hi = dragStart.maxDb + r;
        keepInsideLinear (lo, hi, lowestDb, dbCeiling);
        viewMinDb = lo;
        viewMaxDb = hi;
    }

    repaint();
}

void SpectrumDisplay::mouseDoubleClick (const juce::MouseEvent&)
{
    viewMinHz = defaultMinHz;
    viewMaxHz = defaultMaxHz;
    viewMinDb = defaultMinDb;
    viewMaxDb = defaultMaxDb;
    repaint();
}

void SpectrumDisplay::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto plot = getPlotArea();
    const int x = (int) e.position.x, y = (int) e.position.y;
    if (x < plot.getX() || y < plot.getY() || x >= plot.getRight() || y >= plot.getBottom())
        return;

    if (e.mods.isCtrlDown())
    {
        if (! usableDbRange (viewMinDb, viewMaxDb))
            return;

        const float d = yToDb (e.position.y);
        const float f = wheel.deltaY > 0.0f ? 0.85f : 1.18f;
        const float hi = juce::jmin (dbCeiling, d + (viewMaxDb - d) * f);
        const float lo = juce::jmax (lowestDb, d - (d - viewMinDb) * f);
        if (! (hi - lo >= minimumDbSpan))
            return;

        viewMinDb = lo;
        viewMaxDb = hi;
    }
    else
    {
        if (! usableHzRange (viewMinHz, viewMaxHz))
            return;

        if (! zoomFrequencyAbout (xToFrequency (e.position.x), wheel.deltaY > 0.0f ? 0.8f : 1.25f))
            return;
    }

    repaint();
}

//==============================================================================
void SpectrumDisplay::paint (juce::Graphics& g)
{
    juce::RectangleList<int> areas;
    areas.swapWith (curveAreas);

    const Geometry geo (*this);
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int w = juce::roundToInt ((float) getWidth() * scale), h = juce::roundToInt ((float) getHeight() * scale);
    if (geo.plot.isEmpty() || w <= 0 || h <= 0)
    {
        g.fillAll (Palette::black);
        return; // no room for a plot
    }

    const FixedKey key { w, h, scale, viewMinHz, viewMaxHz, viewMinDb, viewMaxDb };
    if (! fixedPicture.isValid() || ! (key == fixedKey))
    {
        if (fixedPicture.getWidth() != w || fixedPicture.getHeight() != h)
            fixedPicture = juce::Image (juce::Image::RGB, w, h, false);
        juce::Graphics fg (fixedPicture);
        fg.addTransform (juce::AffineTransform::scale (scale));
        paintFixed (fg, geo);
        fixedKey = key;
    }
    if (canvas.getWidth() != w || canvas.getHeight() != h)
        canvas = juce::Image (juce::Image::RGB, w, h, false);

    // The areas to draw: each area asked for a curve's change on its own (the renderer's
    // and the writing's work is then that area's, not that of the box around all of them),
    // and whatever else is being repainted.
    juce::RectangleList<int> toDraw;
    const auto clip = g.getClipBounds();
    if (areas.isEmpty() || areas.getNumRectangles() > 160)
    {
        toDraw.add (clip);
    }
    else
    {
        for (auto r : areas)
            toDraw.add (r.getIntersection (clip));
        juce::Graphics::ScopedSaveState state (g);
        for (auto r : areas)
            g.excludeClipRegion (r);
        if (! g.isClipEmpty())
            toDraw.add (g.getClipBounds());
    }
    if (toDraw.isEmpty())
        return;

    const bool curvesDrawn = geo.axis.isUsable() && geo.dbUsable;
    if (curvesDrawn)
    {
        columnEdges (geo);
        targetPaths (geo);
    }

    const bool anyTarget = curvesDrawn && hasTarget && ! targetFreqs.empty();
    const juce::Rectangle<int> canvasBounds (w, h);

    for (auto r : toDraw)
    {
        const auto pixels = (r.toFloat() * scale).getSmallestIntegerContainer().getIntersection (canvasBounds);
        if (pixels.isEmpty())
            continue;

        {
            const juce::Image::BitmapData from (fixedPicture, pixels.getX(), pixels.getY(), pixels.getWidth(), pixels.getHeight(),
                                                juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData to (canvas, pixels.getX(), pixels.getY(), pixels.getWidth(), pixels.getHeight(),
                                              juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < pixels.getHeight(); ++y)
                std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) (pixels.getWidth() * from.pixelStride));
        }

        // With a pixel of the right margin (where no curve goes), as repaintChangedCurves
        // asks: the renderer then builds each path's coverage past every curve's end,
        // whatever the area, and shades every pixel of a curve the same in any area.
        std::optional<juce::Graphics> rendered; // made when something goes through the renderer
        const auto renderer = [&]() -> juce::Graphics&
        {
            if (! rendered)
            {
                rendered.emplace (canvas);
                juce::RectangleList<int> drawnArea (pixels);
                drawnArea.add ({ w - 1, pixels.getY(), 1, 1 });
                rendered->reduceClipRegion (drawnArea);
                rendered->addTransform (juce::AffineTransform::scale (scale));
            }
            return *rendered;
        };
        if (anyTarget)
            paintTarget (renderer());

        // The area in the component's units, for the stretches of the curves that reach it.
        const float fromX = (float) pixels.getX() / scale, toX = (float) pixels.getRight() / scale;
        stackCurves (geo, scale, (pixels.toFloat() / scale).expanded (1.0f));
        const juce::Image::BitmapData bitmap (canvas, juce::Image::BitmapData::readWrite);
        stack.draw (bitmap, pixels, [&] (int line)
        {
            const int action = line < (int) lineActions.size() ? lineActions[(size_t) line] : -1;
            if (action < 0)
                return;
            if (action < numTraces)
                paintTraceLine (renderer(), geo, action, fromX, toX);
            else if (action < 2 * numTraces)
                paintTraceBars (renderer(), geo, traces[(size_t) (action - numTraces)]);
            else
                paintMaxHold (renderer(), geo, fromX, toX);
        });
    }

    // Each area put on the screen on its own: the renderer clips an image to a list of
    // areas row by row over the image's whole height.
    for (auto r : toDraw)
    {
        const auto pixels = (r.toFloat() * scale).getSmallestIntegerContainer().getIntersection (canvasBounds);
        if (pixels.isEmpty())
            continue;

        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (r);
        if (scale == 1.0f)
            g.drawImageAt (canvas.getClippedImage (pixels), pixels.getX(), pixels.getY());
        else
            g.drawImageTransformed (canvas.getClippedImage (pixels),
                                    juce::AffineTransform::translation ((float) pixels.getX(), (float) pixels.getY())
                                        .scaled (1.0f / scale), false);
    }
}

void SpectrumDisplay::paintFixed (juce::Graphics& g, const Geometry& geo) const
{
    // Black around the plot, the plot's own background inside: every pixel once.
    const auto plot = getPlotArea();
    juce::RectangleList<int> margins (getLocalBounds());
    margins.subtract (plot);
    g.setColour (Palette::black);
    g.fillRectList (margins);
    g.setColour (Palette::plotBackground);
    g.fillRect (plot);
    g.setFont (chartFont());

    paintGrid (g, geo);

    g.setColour (Palette::dimText);
    g.drawText ("dB", juce::Rectangle<float> (0.0f, 10.0f, 48.0f, 14.0f), juce::Justification::centredRight, false);
    // In the right margin, past the half-width of a label at the plot's right edge ("20k").
    g.drawText ("Hz", juce::Rectangle<float> (geo.right + 20.0f, geo.bottom + 4.0f, 28.0f, 16.0f), juce::Justification::centredLeft, false);
}

void SpectrumDisplay::stackCurves (const Geometry& geo, float scale, juce::Rectangle<float> clip)
{
    // Bottom to top: the max-hold curve, the traces from 5 down to 0 (each shade under its
    // line), then the plot's frame. The shades and the frame are spans of the stack; the
    // lines and bars are drawn by the renderer between them.
    stack.clear();
    lineActions.clear();
    const auto beginLine = [this] (juce::Colour c, int action)
    {
        stack.beginLine (c);
        lineActions.push_back (action);
    };

    if (geo.axis.isUsable() && geo.dbUsable)
    {
        if (maxHoldEnabled && ! maxHold.empty())
            beginLine (juce::Colours::transparentBlack, 2 * numTraces);

        for (int i = numTraces; --i >= 0;)
        {
            const auto& t = traces[(size_t) i];
            if (! t.active || t.values.empty())
                continue;

            if (barMode && ! t.keepInBarMode)
            {
                beginLine (juce::Colours::transparentBlack, i + numTraces);
                continue;
            }

            const auto& o = outlineOf (geo, i);
            if (o.points.empty())
                continue;

            // A line of points closer than the cubic join's reach is straight segments: its
            // spans (ColumnStroke) are the stroke's, at a fraction of the renderer's cost.
            // A sparse one, joined by curves, goes through the renderer.
            const bool dense = o.ordered && o.dense;
            beginLine (t.colour.withAlpha ((juce::uint8) 0x2e), dense ? -1 : i);
            if (t.filled)
                stackShade (o, geo.bottom, scale, clip);
            if (dense)
            {
                // Only the stretch of points that reaches the area.
                const auto [first, last] = stretchReaching (o.points, true, clip.getX(), clip.getRight(), t.lineWidth);
                if (first < last)
                {
                    stretch.assign (o.points.begin() + (std::ptrdiff_t) first, o.points.begin() + (std::ptrdiff_t) last);
                    beginLine (t.colour, -1);
                    ColumnStroke::addTo (stack, stretch, { 0 }, { t.lineWidth, straightBelowPixels }, scale, clip);
                }
            }
        }
    }

    // The frame: a pixel wide, over everything, as Graphics::drawRect draws it.
    beginLine (Palette::lineGrey.withAlpha ((juce::uint8) 0x99), -1);
    const auto frame = geo.plot * scale;
    const float t = juce::jmin (scale, frame.getWidth() / 2.0f, frame.getHeight() / 2.0f);
    stack.add (frame.withHeight (t));
    stack.add (frame.withTop (frame.getBottom() - t));
    stack.add (frame.withTrimmedTop (t).withTrimmedBottom (t).withWidth (t));
    stack.add (frame.withTrimmedTop (t).withTrimmedBottom (t).withLeft (frame.getRight() - t));
}

void SpectrumDisplay::stackShade (const Outline& o, float bottom, float scale, juce::Rectangle<float> clip)
{
    // The area under the line down to the plot's bottom, from its first point to its last,
    // as one span per device pixel column, its top where the straight joins of the points
    // cross the column's middle: the polygon the renderer would fill, to within its
    // anti-aliasing of a slanted top edge.
    const auto* p = &o.points;
    if (! o.ordered)
    {
        sortedPoints = o.points;
        std::stable_sort (sortedPoints.begin(), sortedPoints.end(), [] (auto a, auto b) { return a.x < b.x; });
        p = &sortedPoints;
    }
    const auto& pts = *p;
    const float x0 = pts.front().x * scale, x1 = pts.back().x * scale, base = bottom * scale;
    const float from = juce::jmax (x0, clip.getX() * scale), to = juce::jmin (x1, clip.getRight() * scale);
    if (! (to > from))
        return;

    const float firstMiddle = std::floor (from) / scale;
    size_t k = (size_t) (std::partition_point (pts.begin(), pts.end(), [&] (auto q) { return q.x < firstMiddle; }) - pts.begin());
    k = k > 0 ? k - 1 : 0;
    for (int c = (int) std::floor (from); (float) c < to; ++c)
    {
        const float left = juce::jmax ((float) c, x0), right = juce::jmin ((float) c + 1.0f, x1);
        if (! (right > left))
            continue;

        const float middle = (left + right) / 2.0f / scale;
        while (k + 1 < pts.size() && pts[k + 1].x < middle)
            ++k;
        float y = pts[k].y;
        if (k + 1 < pts.size() && pts[k + 1].x > pts[k].x && middle > pts[k].x)
        {
            const float u = (middle - pts[k].x) / (pts[k + 1].x - pts[k].x);
            y = pts[k].y + u * (pts[k + 1].y - pts[k].y);
        }
        const float top = y * scale;
        if (top < base)
            stack.add ({ left, top, right - left, base - top });
    }
}

void SpectrumDisplay::paintGrid (juce::Graphics& g, const Geometry& geo) const
{
    const int left = (int) geo.left, right = (int) geo.right;

    if (geo.dbUsable)
    {
        const float first = std::ceil (viewMinDb / 10.0f) * 10.0f;
        const int count = (int) std::floor ((viewMaxDb - first) / 10.0f) + 1;
        const float labelStep = dbLabelStep (geo.pixelsPerDb);

        for (int i = 0; i < juce::jmin (count, 1000); ++i)
        {
            const float db = first + 10.0f * (float) i;
            const int y = (int) geo.dbToY (db);

            g.setColour (Palette::white.withAlpha ((juce::uint8) (db == 0.0f ? 0x30 : 0x18)));
            g.fillRect (left, y, right - left, 1);

            if (std::fmod (db, labelStep) != 0.0f)
                continue;
            g.setColour (Palette::dimText);
            g.drawText (juce::String ((int) db) + " dB", juce::Rectangle<float> (0.0f, (float) y - 7.0f, (float) (plotLeft - 4), 14.0f),
                        juce::Justification::centredRight, false);
        }
    }

    if (! geo.axis.isUsable())
        return;

    const int top = (int) geo.top, height = (int) geo.plot.getHeight();

    for (float hz : majorLines)
    {
        if (! geo.axis.contains (hz))
            continue;

        const int x = (int) geo.axis.toX (hz);
        g.setColour (Palette::white.withAlpha ((juce::uint8) 0x20));
        g.fillRect (x, top, 1, height);

        g.setColour (Palette::dimText);
        g.drawText (LogFrequencyAxis::gridLabel (hz), juce::Rectangle<float> ((float) x - 18.0f, geo.bottom + 4.0f, 36.0f, 16.0f),
                    juce::Justification::centred, false);
    }

    g.setColour (Palette::white.withAlpha ((juce::uint8) 0x0d));
    for (float hz : minorLines)
        if (geo.axis.contains (hz))
            g.fillRect ((int) geo.axis.toX (hz), top, 1, height);
}

void SpectrumDisplay::targetPaths (const Geometry& geo)
{
    targetBand.clear();
    targetDashes.clear();
    if (! hasTarget || targetFreqs.empty())
        return;

    const size_t n = juce::jmin (targetFreqs.size(), targetDb.size());

    if (targetToleranceDb > 0.0f)
    {
        std::vector<juce::Point<float>> lower;
        int upperCount = 0;

        for (size_t i = 0; i < n; ++i)
        {
            const float f = targetFreqs[i];
            if (! geo.axis.contains (f))
                continue;

            const float x = geo.axis.toX (f);
            const juce::Point<float> up (x, geo.lineY (targetDb[i] + targetToleranceDb));
            if (upperCount++ == 0)
                targetBand.startNewSubPath (up);
            else
                targetBand.lineTo (up);

            lower.emplace_back (x, geo.lineY (targetDb[i] - targetToleranceDb));
        }

        if (upperCount >= 2)
        {
            for (auto it = lower.rbegin(); it != lower.rend(); ++it)
                targetBand.lineTo (*it);
            targetBand.closeSubPath();
        }
        else
        {
            targetBand.clear();
        }
    }

    juce::Path curve;
    bool started = false;
    for (size_t i = 0; i < n; ++i)
    {
        const float f = targetFreqs[i];
        if (! geo.axis.contains (f))
            continue;

        const juce::Point<float> p (geo.axis.toX (f), geo.lineY (targetDb[i]));
        if (! started)
            curve.startNewSubPath (p);
        else
            curve.lineTo (p);
        started = true;
    }

    const float dashes[] = { 6.0f, 4.0f };
    juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createDashedStroke (targetDashes, curve, dashes, 2);
}

void SpectrumDisplay::paintTarget (juce::Graphics& g) const
{
    if (! targetBand.isEmpty())
    {
        g.setColour (Palette::orange.withAlpha (0.1f));
        g.fillPath (targetBand);
    }

    g.setColour (Palette::orange.withAlpha (0.9f));
    g.fillPath (targetDashes);
}

void SpectrumDisplay::columnEdges (const Geometry& geo)
{
    // The edges of the plot's pixel columns, the same for every bin-mode trace: each
    // column draws the power mean of the bins it covers, or a bin that stands out as a
    // tone, so that noise is drawn at its level and no narrow peak is drawn low.
    const int columns = juce::jmax (1, (int) std::ceil (geo.plot.getWidth()));
    gridHz.resize ((size_t) columns + 1);
    gridX.resize ((size_t) columns);
    for (int c = 0; c <= columns; ++c)
        gridHz[(size_t) c] = geo.axis.toFrequency (geo.plot.getX() + (float) c);
    for (int c = 0; c < columns; ++c)
        gridX[(size_t) c] = geo.plot.getX() + (float) c + 0.5f;
}

void SpectrumDisplay::maxHoldOutline (const Geometry& geo, Outline& out)
{
    out.line.clear();
    out.fill.clear();
    out.points.clear();
    out.ordered = true;

    const int n = (int) maxHold.size();
    const double binHz = sampleRate / (2.0 * n);
    if (n == 0 || ! (binHz > 0.0) || ! std::isfinite (binHz))
        return;

    const int lastIndex = juce::jmax (0, n - 2);
    const float ratio = viewMaxHz / viewMinHz;
    auto& curve = points;
    curve.clear();

    for (int i = 0; i < maxHoldPoints; ++i)
    {
        const float f = viewMinHz * std::pow (ratio, (float) i / (float) (maxHoldPoints - 1));
        if (f < lowestDrawnHz || f > highestDrawnHz)
            continue;

        const double position = (double) f / binHz;
        const int index = position >= (double) lastIndex ? lastIndex : (int) position;
        curve.emplace_back (geo.axis.toX (f), geo.lineY (maxHold[(size_t) index]));
    }

    if (curve.empty())
        return;

    out.points.assign (curve.begin(), curve.end());
    PolylineReducer::dropStraightRuns (curve);
    for (auto p : curve)
        out.line.push_back ({ p, false });
    out.ordered = isOrdered (out);
}

bool SpectrumDisplay::isOrdered (const Outline& o)
{
    const auto byX = [] (auto a, auto b) { return a.x < b.x; };
    return std::is_sorted (o.fill.begin(), o.fill.end(), byX)
        && std::is_sorted (o.line.begin(), o.line.end(), [] (const LineVertex& a, const LineVertex& b) { return a.p.x < b.p.x; });
}

const SpectrumDisplay::Outline& SpectrumDisplay::outlineOf (const Geometry& geo, int layer)
{
    // The outline worked out at the curve's last change, while the view is the same.
    if (drawnKnown && outlineKnown[(size_t) layer] && ! pendingLayers[(size_t) layer] && viewKey() == drawnView)
        return outlines[(size_t) layer];

    if (layer == maxHoldLayer)
        maxHoldOutline (geo, drawnOutline);
    else
        traceOutline (geo, traces[(size_t) layer], drawnOutline);
    return drawnOutline;
}

void SpectrumDisplay::paintMaxHold (juce::Graphics& g, const Geometry& geo, float fromX, float toX)
{
    const auto& drawnOutline = outlineOf (geo, maxHoldLayer);
    const auto [first, last] = stretchReaching (drawnOutline.line, drawnOutline.ordered, fromX, toX, 0.6f);
    if (first >= last)
        return;

    linePath.clear();
    linePath.preallocateSpace ((int) (last - first) * 3 + 3);
    linePath.startNewSubPath (drawnOutline.line[first].p);
    for (size_t i = first + 1; i < last; ++i)
        linePath.lineTo (drawnOutline.line[i].p);

    strokePath.clear();
    lineStroke (1.2f).createStrokedPath (strokePath, linePath, {}, g.getInternalContext().getPhysicalPixelScaleFactor());
    g.setColour (Palette::red.withAlpha (0.8f));
    g.fillPath (strokePath);
}

void SpectrumDisplay::traceOutline (const Geometry& geo, const Trace& t, Outline& out)
{
    out.line.clear();
    out.fill.clear();
    out.points.clear();
    out.dense = false;
    out.ordered = true;
    points.clear();
    const auto& v = t.values;

    if (t.freqs.empty())
    {
        const int n = (int) v.size();
        const double binHz = sampleRate / (2.0 * n);
        if (n == 0 || ! (binHz > 0.0) || ! std::isfinite (binHz))
            return;

        const int lastIndex = juce::jmax (0, n - 2);

        // The value between bins at f (where a column is narrower than a bin).
        const auto interpolated = [&] (double f)
        {
            const double position = f / binHz;
            const double whole = std::floor (position);
            const int index = whole >= (double) lastIndex ? lastIndex : (int) juce::jmax (0.0, whole);
            const float frac = (float) juce::jlimit (0.0, 1.0, position - (double) index);
            return n < 2 ? v[0] : (1.0f - frac) * v[(size_t) index] + frac * v[(size_t) index + 1];
        };

        // Each bin's power, and running sums of it (NaN bins count as none), for the
        // columns' power means and the neighbourhoods of peaks.
        binPower.resize ((size_t) n);
        powerSums.resize ((size_t) n + 1);
        binCounts.resize ((size_t) n + 1);
        powerSums[0] = 0.0;
        binCounts[0] = 0;
        for (int k = 0; k < n; ++k)
        {
            const float x = v[(size_t) k];
            const bool usable = ! std::isnan (x);
            binPower[(size_t) k] = usable ? std::exp ((double) juce::jmin (x, 1000.0f) * (std::log (10.0) / 10.0)) : 0.0;
            powerSums[(size_t) k + 1] = powerSums[(size_t) k] + binPower[(size_t) k];
            binCounts[(size_t) k + 1] = binCounts[(size_t) k] + (usable ? 1 : 0);
        }
        const auto meanPower = [&] (int lo, int hi) // bins lo..hi, clamped; 0 when none
        {
            lo = juce::jmax (0, lo);
            hi = juce::jmin (n - 1, hi);
            const int count = hi >= lo ? binCounts[(size_t) hi + 1] - binCounts[(size_t) lo] : 0;
            return count > 0 ? (powerSums[(size_t) hi + 1] - powerSums[(size_t) lo]) / count : 0.0;
        };
        // A peak that stands out of its surroundings as a tone does: a local maximum at
        // least 10 dB above the mean power of the bins beyond its window's main lobe
        // (3 to 8 bins away on either side). Noise reaches that in about one bin in 20000.
        const auto standsOut = [&] (int k)
        {
            const float x = v[(size_t) k];
            if (std::isnan (x) || (k > 0 && ! (x >= v[(size_t) k - 1])) || (k + 1 < n && ! (x >= v[(size_t) k + 1])))
                return false;
            const int leftCount = juce::jmax (0, juce::jmin (k - 3, n - 1) - juce::jmax (0, k - 8) + 1);
            const int rightCount = juce::jmax (0, juce::jmin (k + 8, n - 1) - juce::jmax (0, k + 3) + 1);
            const double around = (meanPower (k - 8, k - 3) * leftCount + meanPower (k + 3, k + 8) * rightCount)
                                  / juce::jmax (1, leftCount + rightCount);
            return leftCount + rightCount > 0 && binPower[(size_t) k] >= 10.0 * around;
        };

        for (size_t c = 0; c < gridX.size(); ++c)
        {
            const double fa = gridHz[c], fb = gridHz[c + 1];
            const double centre = std::sqrt (fa * fb);
            if (centre < lowestDrawnHz || centre > highestDrawnHz)
                continue;

            // The power mean of the bins inside the column, so that the scatter of a noise
            // spectrum is drawn at its level, not at its highest bin; a peak that stands
            // out as a tone keeps its height. Where the column is narrower than a bin, the
            // curve at its centre.
            const int ka = juce::jmax (0, (int) std::ceil (fa / binHz));
            const int kb = juce::jmin (n - 1, (int) std::floor (fb / binHz));
            float value = std::numeric_limits<float>::quiet_NaN();
            if (ka <= kb && binCounts[(size_t) kb + 1] > binCounts[(size_t) ka])
            {
                value = (float) (10.0 * std::log10 (meanPower (ka, kb) + 1.0e-30));
                if (kb > ka)
                    for (int k = ka; k <= kb; ++k)
                        if (v[(size_t) k] > value && standsOut (k))
                            value = v[(size_t) k];
            }
            if (ka > kb)
                value = interpolated (centre);
            if (std::isnan (value))
                continue;

            points.emplace_back (gridX[c], geo.lineY (juce::jlimit (lowestDb, dbCeiling, value)));
        }
    }
    else
    {
        const size_t n = juce::jmin (v.size(), t.freqs.size());
        for (size_t i = 0; i < n; ++i)
        {
            const float f = t.freqs[i];
            if (! geo.axis.contains (f) || std::isnan (v[i]))
                continue;

            points.emplace_back (geo.axis.toX (f), geo.lineY (juce::jlimit (lowestDb, dbCeiling, v[i])));
        }

        if (points.size() > 2 * (size_t) juce::jmax (1.0f, geo.plot.getWidth()))
            PolylineReducer::reduceColumns (points);
    }

    if (points.empty())
        return;

    out.points.assign (points.begin(), points.end());
    out.dense = true;
    for (size_t i = 1; i < points.size() && out.dense; ++i)
        out.dense = points[i].x - points[i - 1].x < straightBelowPixels;

    // The line: cubic joins where the points are far enough apart for the curve to show,
    // straight segments elsewhere, and of those only the points that bend the line.
    out.line.push_back ({ points.front(), false });
    size_t last = 0; // the last point in the line
    for (size_t i = 1; i < points.size(); ++i)
    {
        const auto prev = points[i - 1], p = points[i];
        if (p.x - prev.x >= straightBelowPixels)
        {
            if (last != i - 1)
                out.line.push_back ({ prev, false });

            out.line.push_back ({ p, true });
            last = i;
        }
        else if (i - last >= 2 && (i - last > PolylineReducer::longestRun || ! PolylineReducer::isStraightRun (points, last, i)))
        {
            out.line.push_back ({ prev, false });
            last = i - 1;
        }
    }
    if (last != points.size() - 1)
        out.line.push_back ({ points.back(), false });

    if (t.filled)
    {
        // Straight to each point (within a fifth of a pixel).
        PolylineReducer::dropStraightRuns (points);
        out.fill.assign (points.begin(), points.end());
    }
    out.ordered = isOrdered (out);
}

void SpectrumDisplay::paintTraceLine (juce::Graphics& g, const Geometry& geo, int layer, float fromX, float toX)
{
    const auto& t = traces[(size_t) layer];
    const auto& drawnOutline = outlineOf (geo, layer);
    const auto [first, last] = stretchReaching (drawnOutline.line, drawnOutline.ordered, fromX, toX, t.lineWidth / 2.0f);
    if (first >= last)
        return;

    const auto& line = drawnOutline.line;
    linePath.clear();
    linePath.preallocateSpace ((int) (last - first) * 7 + 3);
    linePath.startNewSubPath (line[first].p);
    for (size_t i = first + 1; i < last; ++i)
    {
        const auto prev = line[i - 1].p, p = line[i].p;
        if (line[i].cubic)
        {
            const float m = (prev.x + p.x) / 2.0f;
            linePath.cubicTo (m, prev.y, m, p.y, p.x, p.y);
        }
        else
        {
            linePath.lineTo (p);
        }
    }

    strokePath.clear();
    lineStroke (t.lineWidth).createStrokedPath (strokePath, linePath);
    g.setColour (t.colour);
    g.fillPath (strokePath);
}

//==============================================================================
SpectrumDisplay::ViewKey SpectrumDisplay::viewKey() const
{
    return { (double) getWidth(), (double) getHeight(), viewMinHz, viewMaxHz, viewMinDb, viewMaxDb,
             dbCeiling, sampleRate, barMode ? 1.0 : 0.0, 0.0 };
}

void SpectrumDisplay::describe (const Geometry& geo, int layer, Drawn& d)
{
    d.segments.clear();
    d.kind = Drawn::Kind::other;
    outlineKnown[(size_t) layer] = false;
    auto& drawnOutline = outlines[(size_t) layer];

    const bool curvesDrawn = ! geo.plot.isEmpty() && geo.axis.isUsable() && geo.dbUsable;

    if (layer == maxHoldLayer)
    {
        if (! maxHoldEnabled || maxHold.empty())
        {
            d.kind = Drawn::Kind::nothing;
            return;
        }
        if (! curvesDrawn)
            return;

        d.colour = Palette::red.withAlpha (0.8f);
        d.halfWidth = 0.6f;
        maxHoldOutline (geo, drawnOutline);
    }
    else
    {
        const auto& t = traces[(size_t) layer];
        if (! t.active || t.values.empty())
        {
            d.kind = Drawn::Kind::nothing;
            return;
        }
        if (! curvesDrawn || (barMode && ! t.keepInBarMode))
            return;

        d.colour = t.colour;
        d.halfWidth = t.lineWidth / 2.0f;
        traceOutline (geo, t, drawnOutline);
    }

    d.kind = Drawn::Kind::line;
    outlineKnown[(size_t) layer] = true;

    const auto& line = drawnOutline.line;
    if (line.size() == 1)
        d.segments.push_back ({ line[0].p.x, line[0].p.y, line[0].p.x, line[0].p.y, 0 });
    for (size_t i = 1; i < line.size(); ++i)
        d.segments.push_back ({ line[i - 1].p.x, line[i - 1].p.y, line[i].p.x, line[i].p.y, line[i].cubic ? 1 : 0 });

    // The shade's outline, its sides and its base included.
    const auto& fill = drawnOutline.fill;
    if (! fill.empty())
    {
        const float bottom = geo.bottom;
        if (fill.size() > 1)
            d.segments.push_back ({ fill[0].x, fill[0].y, fill[1].x, fill[1].y, 2 });
        d.segments.push_back ({ fill.front().x, bottom, fill.front().x, fill.front().y, 2 });
        for (size_t i = 2; i < fill.size(); ++i)
            d.segments.push_back ({ fill[i - 1].x, fill[i - 1].y, fill[i].x, fill[i].y, 2 });
        d.segments.push_back ({ fill.back().x, fill.back().y, fill.back().x, bottom, 2 });
        d.segments.push_back ({ fill.back().x, bottom, fill.front().x, bottom, 2 });
    }

    if (! std::is_sorted (d.segments.begin(), d.segments.end()))
        std::sort (d.segments.begin(), d.segments.end());
}

void SpectrumDisplay::setMinimumFrameInterval (int milliseconds)
{
    minimumFrameMs = juce::jmax (0, milliseconds);
}

void SpectrumDisplay::repaintAll()
{
    curveAreas.clear();
    pendingLayers.fill (false);
    stopTimer();
    repaint();
}

void SpectrumDisplay::timerCallback()
{
    stopTimer();
    const auto layers = pendingLayers;
    pendingLayers.fill (false);
    lastCurveFrame = juce::Time::getMillisecondCounter();
    repaintChangedLayers (layers);
}

void SpectrumDisplay::repaintChangedCurves (std::initializer_list<int> layers)
{
    for (int layer : layers)
        pendingLayers[(size_t) layer] = true;

    // Within the shortest time between frames: the changes wait, together, for its end.
    const auto now = juce::Time::getMillisecondCounter();
    if (minimumFrameMs > 0 && now - lastCurveFrame < (juce::uint32) minimumFrameMs)
    {
        if (! isTimerRunning())
            startTimer (juce::jmax (1, minimumFrameMs - (int) (now - lastCurveFrame)));
        return;
    }

    stopTimer();
    const auto changed = pendingLayers;
    pendingLayers.fill (false);
    lastCurveFrame = now;
    repaintChangedLayers (changed);
}

void SpectrumDisplay::repaintChangedLayers (const std::array<bool, 7>& changedLayers)
{
    const Geometry geo (*this);
    if (geo.axis.isUsable())
        columnEdges (geo);

    const auto view = viewKey();
    if (! drawnKnown || view != drawnView)
    {
        for (int layer = 0; layer <= maxHoldLayer; ++layer)
            describe (geo, layer, drawn[(size_t) layer]);
        drawnView = view;
        drawnKnown = true;
        repaintAll();
        return;
    }

    // Each column's rows that a segment drawn before or after the change may touch, where
    // that segment is not drawn in the other: a stroke reaches its half-width beyond its
    // segment, antialiasing a pixel more, and a line's thinning moves it up to 0.2 pixel.
    const int width = getWidth(), height = getHeight();
    dirtyTop.assign ((size_t) width, std::numeric_limits<float>::max());
    dirtyBottom.assign ((size_t) width, std::numeric_limits<float>::lowest());
    bool everything = false, anything = false;

    const auto mark = [&] (const Segment& s, float margin)
    {
        if (! (std::isfinite (s.x0) && std::isfinite (s.x1) && std::isfinite (s.y0) && std::isfinite (s.y1)))
        {
            everything = true;
            return;
        }

        const int c0 = juce::jmax (0, PolylineReducer::pixelColumnOf (juce::jmin (s.x0, s.x1) - margin));
        const int c1 = juce::jmin (width - 1, PolylineReducer::pixelColumnOf (juce::jmax (s.x0, s.x1) + margin));
        const float top = juce::jmin (s.y0, s.y1) - margin, bottom = juce::jmax (s.y0, s.y1) + margin;
        for (int c = c0; c <= c1; ++c)
        {
            dirtyTop[(size_t) c] = juce::jmin (dirtyTop[(size_t) c], top);
            dirtyBottom[(size_t) c] = juce::jmax (dirtyBottom[(size_t) c], bottom);
        }
        anything = anything || c0 <= c1;
    };

    for (int layer = 0; layer <= maxHoldLayer; ++layer)
    {
        if (! changedLayers[(size_t) layer])
            continue;
        auto& before = drawn[(size_t) layer];
        describe (geo, layer, fresh);

        if (before.kind == Drawn::Kind::nothing && fresh.kind == Drawn::Kind::nothing)
        {
        }
        else if (before.kind != Drawn::Kind::line || fresh.kind != Drawn::Kind::line
                 || before.colour != fresh.colour || before.halfWidth != fresh.halfWidth)
        {
            everything = true;
        }
        else
        {
            // Both lists are sorted: what is in only one of them changed.
            const float margin = fresh.halfWidth + 2.0f;
            size_t i = 0, j = 0;
            const auto& a = before.segments;
            const auto& b = fresh.segments;
            while (i < a.size() || j < b.size())
            {
                if (j == b.size() || (i < a.size() && a[i] < b[j]))
                    mark (a[i++], margin);
                else if (i == a.size() || b[j] < a[i])
                    mark (b[j++], margin);
                else
                    ++i, ++j;
            }
        }

        std::swap (before, fresh);
    }

    if (everything)
    {
        repaintAll();
        return;
    }
    if (! anything)
        return;

    // Strips of 16 columns, each as high as its changed rows, merged with the one before
    // where that adds few pixels that did not change (each area repainted has a cost of its
    // own, about that of a couple of thousand pixels).
    constexpr int strip = 8;
    std::array<juce::Rectangle<int>, 160> rects;
    size_t count = 0;
    juce::int64 changedArea = 0;
    for (int x = 0; x < width; x += strip)
    {
        float top = std::numeric_limits<float>::max(), bottom = std::numeric_limits<float>::lowest();
        int first = -1, last = -1;
        for (int c = x; c < juce::jmin (width, x + strip); ++c)
        {
            if (dirtyBottom[(size_t) c] < dirtyTop[(size_t) c])
                continue;
            top = juce::jmin (top, dirtyTop[(size_t) c]);
            bottom = juce::jmax (bottom, dirtyBottom[(size_t) c]);
            first = first < 0 ? c : first;
            last = c;
        }
        if (first < 0)
            continue;

        const int y0 = juce::jlimit (0, height, (int) std::floor (top));
        const int y1 = juce::jlimit (0, height, (int) std::ceil (bottom) + 1);
        const juce::Rectangle<int> r (first, y0, last + 1 - first, y1 - y0);
        if (r.isEmpty())
            continue;

        if (count > 0)
        {
            auto& previous = rects[count - 1];
            const auto merged = previous.getUnion (r);
            const auto areaOf = [] (juce::Rectangle<int> q) { return (juce::int64) q.getWidth() * q.getHeight(); };
            if (previous.getRight() == r.getX() && areaOf (merged) - areaOf (previous) - areaOf (r) <= 512)
            {
                changedArea += areaOf (merged) - areaOf (previous);
                previous = merged;
                continue;
            }
        }
        if (count == rects.size())
        {
            repaintAll();
            return;
        }
        rects[count++] = r;
        changedArea += (juce::int64) r.getWidth() * r.getHeight();
    }

    if (count == 0)
        return;
    if (changedArea * 5 >= (juce::int64) width * height * 3)
    {
        repaintAll();
        return;
    }

    int top = height, bottom = 0;
    for (size_t i = 0; i < count; ++i)
    {
        curveAreas.add (rects[i]);
        repaint (rects[i]);
        top = juce::jmin (top, rects[i].getY());
        bottom = juce::jmax (bottom, rects[i].getBottom());
    }

    // The renderer builds a path's coverage within the bounds of the area it paints and moves
    // edges beyond their right side onto it, which shades that last column a trifle
    // differently. Each area is painted together with a pixel of the right margin, where no
    // curve is drawn, which takes those bounds past every curve.
    repaint (width - 1, top, 1, bottom - top);
}

void SpectrumDisplay::paintTraceBars (juce::Graphics& g, const Geometry& geo, const Trace& t) const
{
    const auto fill = t.colour.withAlpha ((juce::uint8) 0x8c);
    const auto& v = t.values;

    auto drawBar = [&] (float x0, float x1, float value)
    {
        if (std::isnan (value))
            return;

        const float y = clampNaN (geo.dbToY (juce::jlimit (lowestDb, dbCeiling, value)), geo.top, geo.bottom);
        if (geo.bottom - y <= 0.0f)
            return;

        const juce::Rectangle<float> bar (x0, y, juce::jmax (1.0f, x1 - x0 - 1.0f), geo.bottom - y);
        g.setColour (fill);
        g.fillRect (bar);
        g.setColour (t.colour);
        outline (g, bar);
    };

    if (t.freqs.empty())
    {
        const int n = (int) v.size();
        const double binHz = sampleRate / (2.0 * n);
        if (! (binHz > 0.0) || ! std::isfinite (binHz))
            return;

        const float ratio = viewMaxHz / viewMinHz;
        for (int i = 0; i < binBars; ++i)
        {
            const float lo = viewMinHz * std::pow (ratio, (float) i / (float) binBars);
            const float hi = viewMinHz * std::pow (ratio, (float) (i + 1) / (float) binBars);
            const float centre = std::sqrt (lo * hi);
            if (centre < lowestDrawnHz || centre > highestDrawnHz)
                continue;

            const double position = (double) centre / binHz;
            const int index = position >= (double) (n - 1) ? n - 1 : (int) position;
            drawBar (geo.axis.toX (lo), geo.axis.toX (hi), v[(size_t) index]);
        }
        return;
    }

    const size_t n = juce::jmin (v.size(), t.freqs.size());
    const auto& f = t.freqs;
    const double oneSixthOctave = std::log (2.0) / 6.0;

    for (size_t i = 0; i < n; ++i)
    {
        if (! geo.axis.contains (f[i]))
            continue;

        const double here = std::log ((double) f[i]);
        double lowEdge, highEdge;
        if (n < 2)
        {
            lowEdge = here - oneSixthOctave;
            highEdge = here + oneSixthOctave;
        }
        else
        {
            lowEdge = i == 0 ? 2.0 * here - std::log ((double) f[1]) : (std::log ((double) f[i - 1]) + here) / 2.0;
            highEdge = i == n - 1 ? 2.0 * here - std::log ((double) f[n - 2]) : (here + std::log ((double) f[i + 1])) / 2.0;
        }

        const float x0 = geo.clampX (geo.axis.toX ((float) std::exp (lowEdge)));
        const float x1 = geo.clampX (geo.axis.toX ((float) std::exp (highEdge)));
        drawBar (x0, x1, v[i]);
    }
}
