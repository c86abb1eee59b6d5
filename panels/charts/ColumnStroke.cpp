#include "panels/charts/ColumnStroke.h"

#include "panels/charts/PolylineReducer.h"
#include "panels/charts/SpanStack.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    using Point = juce::Point<float>;

    // Collects the pieces of the line that fall on one column at a time and hands each
    // finished column's span to the sink. Device pixels throughout.
    template <typename Sink>
    class ColumnSpans
    {
    public:
        ColumnSpans (float strokeWidth, int firstColumn, int lastColumn, Sink& spanSink)
            : width (strokeWidth), radius (strokeWidth / 2.0f), lowest (firstColumn), highest (lastColumn), sink (spanSink)
        {
        }

        // The straight segment from a to b.
        void addSegment (Point a, Point b)
        {
            if (b.x < a.x)
                std::swap (a, b);

            const float segmentTop = std::min (a.y, b.y) - radius, segmentBottom = std::max (a.y, b.y) + radius;
            const float dx = b.x - a.x;

            if (! (dx > 1.0e-4f))
            {
                // Upright: no width of its own, only its extent.
                const int c = column (a.x);
                if (c >= lowest && c <= highest)
                    addPiece (c, a.x, a.y, a.x, b.y, true, true, 0.0f, segmentTop, segmentBottom);
                return;
            }

            const float slope = (b.y - a.y) / dx;
            const float halfHeight = radius * std::sqrt (1.0f + slope * slope);

            int c0 = column (a.x), c1 = column (b.x);
            if (c1 > c0 && (float) c1 == b.x)
                --c1; // ends on the column's left edge: nothing of it lies on that column
            c0 = std::max (c0, lowest);
            c1 = std::min (c1, highest);

            for (int c = c0; c <= c1; ++c)
            {
                const float x0 = std::max (a.x, (float) c), x1 = std::min (b.x, (float) c + 1.0f);
                addPiece (c, x0, a.y + (x0 - a.x) * slope, x1, a.y + (x1 - a.x) * slope,
                          x0 == a.x, x1 == b.x, halfHeight, segmentTop, segmentBottom);
            }
        }

        // The level-tangent cubic from a to b, as short straight segments.
        void addCurve (Point a, Point b)
        {
            const float dx = b.x - a.x, dy = b.y - a.y;
            if (std::max (a.x, b.x) < (float) lowest || std::min (a.x, b.x) >= (float) highest + 1.0f)
                return addSegment (a, b); // off the clip: its columns are skipped anyway

            const int steps = juce::jlimit (2, 512, (int) std::ceil (std::max (std::abs (dx), std::abs (dy) / 4.0f)));
            Point previous = a;
            for (int i = 1; i <= steps; ++i)
            {
                const float t = (float) i / (float) steps, u = 1.0f - t;
                // x: control points both halfway across; y: smoothstep between the heights.
                const Point p (a.x + dx * (1.5f * t * u + t * t * t), a.y + dy * t * t * (3.0f - 2.0f * t));
                addSegment (previous, i == steps ? b : p);
                previous = p;
            }
        }

        void finish()
        {
            flush();
            current = none;
            if (held)
                release (pending, havePrevious ? &previous : nullptr, nullptr);
            held = havePrevious = false;
        }

    private:
        static constexpr int none = std::numeric_limits<int>::min();

        static int column (float x)
        {
            return PolylineReducer::pixelColumnOf (x);
        }

        void addPiece (int c, float x0, float y0, float x1, float y1, bool vertex0, bool vertex1,
                       float halfHeight, float segmentTop, float segmentBottom)
        {
            if (c != current)
            {
                flush();
                current = c;
                covered = lowSum = highSum = 0.0f;
                left = std::numeric_limits<float>::max();
                right = -left;
                top = left;
                bottom = right;
                topAtVertex = bottomAtVertex = false;
            }

            // The stroke over this piece: the line's height plus and minus the stroke's half
            // height, never beyond the segment's own extent plus the radius (a short steep
            // segment is no taller than its ends and their round joins).
            const float length = x1 - x0, middle = (y0 + y1) / 2.0f;
            covered += length;
            lowSum += length * std::max (middle - halfHeight, segmentTop);
            highSum += length * std::min (middle + halfHeight, segmentBottom);
            left = std::min (left, x0);
            right = std::max (right, x1);

            auto extend = [this] (float y, bool vertex)
            {
                if (y < top)            { top = y; topAtVertex = vertex; }
                else if (y == top)      { topAtVertex = topAtVertex || vertex; }
                if (y > bottom)         { bottom = y; bottomAtVertex = vertex; }
                else if (y == bottom)   { bottomAtVertex = bottomAtVertex || vertex; }
            };
            extend (y0, vertex0);
            extend (y1, vertex1);
        }

        void flush()
        {
            if (current == none)
                return;

            const float travel = bottom - top;
            if (covered > 1.0e-3f && travel <= ColumnStroke::steepFrom * covered)
            {
                // Flat enough: the stroke's mean extent over the part of the column the line covers.
                queue ({ current, left, right, lowSum / covered, highSum / covered, 0.0f, 0.0f });
                return;
            }

            // Steep or several points: the line's extent, carried beyond a turning point by the
            // radius and elsewhere by as much as keeps the stroke's height there
            // (width x sqrt (covered^2 + travel^2) / width).
            const float ends = (std::sqrt (covered * covered + travel * travel) - travel) / 2.0f;
            const float lo = top - (topAtVertex ? radius : ends);
            const float hi = bottom + (bottomAtVertex ? radius : ends);

            if (width > 1.0f)
            {
                // A stroke this wide covers the whole column wherever a steep line crosses it:
                // the column itself, and as many whole columns more as make up the width
                // (rounded), the odd one on the right.
                const int extra = std::max (0, juce::roundToInt (width) - 1);
                queue ({ current, (float) current, (float) current + 1.0f, lo, hi, (float) (extra / 2), (float) (extra - extra / 2) });
                return;
            }

            const float middle = (left + right) / 2.0f;
            queue ({ current, middle - width / 2.0f, middle + width / 2.0f, lo, hi, 0.0f, 0.0f });
        }

        // One column's span: [x0, x1] x [lo, hi], widened by whole columns on each side
        // where the neighbouring column's own span does not cover them already (in a dense
        // stretch the neighbours cover nearly all of it, and writing it anyway would double
        // the pixels written).
        struct Span
        {
            int column;
            float x0, x1, lo, hi, wideLeft, wideRight;
        };

        void queue (Span next)
        {
            if (held)
                release (pending, havePrevious ? &previous : nullptr, &next);
            havePrevious = held;
            previous = pending;
            pending = next;
            held = true;
        }

        void release (const Span& s, const Span* before, const Span* after)
        {
            sink (juce::Rectangle<float> (s.x0, s.lo, s.x1 - s.x0, s.hi - s.lo));

            auto side = [&] (float x0, float x1, const Span* neighbour)
            {
                float lo = s.lo, hi = s.hi;
                if (neighbour == nullptr || neighbour->hi <= lo || neighbour->lo >= hi)
                    return sink (juce::Rectangle<float> (x0, lo, x1 - x0, hi - lo));
                if (neighbour->lo > lo)
                    sink (juce::Rectangle<float> (x0, lo, x1 - x0, neighbour->lo - lo));
                if (neighbour->hi < hi)
                    sink (juce::Rectangle<float> (x0, neighbour->hi, x1 - x0, hi - neighbour->hi));
            };
            if (s.wideLeft > 0.0f)
                side (s.x0 - s.wideLeft, s.x0, before != nullptr && before->column == s.column - 1 ? before : nullptr);
            if (s.wideRight > 0.0f)
                side (s.x1, s.x1 + s.wideRight, after != nullptr && after->column == s.column + 1 ? after : nullptr);
        }

        const float width, radius;
        const int lowest, highest;
        Sink& sink;

        int current = none;
        float covered = 0.0f, lowSum = 0.0f, highSum = 0.0f;
        float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
        bool topAtVertex = false, bottomAtVertex = false;

        Span pending {}, previous {};
        bool held = false, havePrevious = false;
    };

    template <typename Sink>
    void forEachSpan (const std::vector<Point>& points, const std::vector<size_t>& lineStarts,
                      const ColumnStroke::Style& style, float scale, juce::Rectangle<float> clip, Sink& sink)
    {
        if (! (scale > 0.0f) || ! (style.width > 0.0f))
            return;

        // Columns that can reach the clip, in device pixels.
        const float reach = style.width * scale;
        ColumnSpans<Sink> columns (style.width * scale, PolylineReducer::pixelColumnOf (clip.getX() * scale - reach),
                                   PolylineReducer::pixelColumnOf (clip.getRight() * scale + reach), sink);
        const float curvedFrom = style.curvedFrom * scale;

        auto line = [&] (size_t first, size_t end)
        {
            end = std::min (end, points.size());
            if (first >= end)
                return;

            Point previous = points[first] * scale;
            if (end - first == 1)
                columns.addSegment (previous, previous);

            for (size_t i = first + 1; i < end; ++i)
            {
                const Point p = points[i] * scale;
                if (std::abs (p.x - previous.x) >= curvedFrom)
                    columns.addCurve (previous, p);
                else
                    columns.addSegment (previous, p);
                previous = p;
            }
            columns.finish();
        };

        for (size_t k = 0; k < lineStarts.size(); ++k)
            line (lineStarts[k], k + 1 < lineStarts.size() ? lineStarts[k + 1] : points.size());
    }
}

void ColumnStroke::spans (const std::vector<juce::Point<float>>& points, const std::vector<size_t>& lineStarts,
                          const Style& style, float scale, juce::Rectangle<float> clip,
                          const std::function<void (juce::Rectangle<float>)>& sink)
{
    forEachSpan (points, lineStarts, style, scale, clip, sink);
}

void ColumnStroke::appendTo (std::vector<juce::Rectangle<float>>& out, const std::vector<juce::Point<float>>& points,
                             const std::vector<size_t>& lineStarts, const Style& style, float scale, juce::Rectangle<float> clip)
{
    auto add = [&out] (juce::Rectangle<float> span) { out.push_back (span); };
    forEachSpan (points, lineStarts, style, scale, clip, add);
}

void ColumnStroke::addTo (SpanStack& stack, const std::vector<juce::Point<float>>& points, const std::vector<size_t>& lineStarts,
                          const Style& style, float scale, juce::Rectangle<float> clip)
{
    auto add = [&stack] (juce::Rectangle<float> span) { stack.add (span); };
    forEachSpan (points, lineStarts, style, scale, clip, add);
}
