#include "panels/charts/OpaqueSpanMerge.h"

#include "panels/charts/PolylineReducer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    int floorOf (float v) { return PolylineReducer::pixelColumnOf (v); }
    int ceilOf (float v)  { return -PolylineReducer::pixelColumnOf (-v); }

    // Whether row r (a partial end of one span) lies on a row [lo, hi] covers completely.
    bool coversRow (float lo, float hi, int r) { return ceilOf (lo) <= r && r + 1 <= floorOf (hi); }

    bool isIntegral (float v) { return (float) floorOf (v) == v; }
}

void OpaqueSpanMerge::merge (std::vector<juce::Rectangle<float>>& spans)
{
    if (spans.size() < 2)
        return;

    // Whole-column spans split per column; the rest kept aside with their column.
    sorted.clear();
    others.clear();
    int first = std::numeric_limits<int>::max(), last = std::numeric_limits<int>::min();
    for (const auto& r : spans)
    {
        const float x0 = r.getX(), x1 = r.getRight();
        if (! (r.getHeight() > 0.0f) || ! (x1 > x0))
            continue; // draws nothing
        const int c0 = floorOf (x0);
        if (isIntegral (x0) && isIntegral (x1) && x1 > x0 && x1 - x0 <= 64.0f)
        {
            for (int c = c0; c < floorOf (x1); ++c)
                sorted.push_back ({ (float) c, r.getY(), 1.0f, r.getHeight() });
            first = std::min (first, c0);
            last = std::max (last, floorOf (x1) - 1);
        }
        else
        {
            others.push_back (r);
        }
    }
    if (sorted.empty() || (long) last - (long) first >= (1L << 20))
    {
        // Nothing to join, or columns too far apart to group (never from a plot's spans).
        if (! sorted.empty())
            others.insert (others.end(), sorted.begin(), sorted.end());
        spans.swap (others);
        return;
    }

    // Grouped by column (a counting sort: the spans come nearly in column order anyway).
    const int numColumns = last - first + 1;
    counts.assign ((size_t) numColumns + 1, 0);
    for (const auto& r : sorted)
        ++counts[(size_t) ((int) r.getX() - first) + 1];
    for (size_t c = 1; c < counts.size(); ++c)
        counts[c] += counts[c - 1];
    spans.resize (sorted.size());
    {
        columnOf.assign (counts.begin(), counts.end() - 1); // each column's next free place
        for (const auto& r : sorted)
            spans[(size_t) columnOf[(size_t) ((int) r.getX() - first)]++] = r;
    }
    sorted.swap (spans);
    spans.clear();

    // Per column: sorted by top, each joined to the one being built where that is exact.
    for (int c = 0; c < numColumns; ++c)
    {
        const auto begin = sorted.begin() + counts[(size_t) c], end = sorted.begin() + counts[(size_t) c + 1];
        if (begin == end)
            continue;
        column.clear();
        for (auto it = begin; it != end; ++it)
            column.push_back ({ it->getY(), it->getBottom() });
        std::sort (column.begin(), column.end(), [] (const Whole& a, const Whole& b) { return a.lo < b.lo; });

        const float x = (float) (c + first);
        size_t out = 0;
        Whole m = column[0];
        for (size_t i = 1; i < column.size(); ++i)
        {
            const Whole b = column[i];
            bool join = b.lo <= m.hi;
            if (join && ! isIntegral (b.lo))
                join = coversRow (m.lo, m.hi, floorOf (b.lo));
            if (join && b.hi <= m.hi)
            {
                if (! isIntegral (b.hi))
                    join = coversRow (m.lo, m.hi, floorOf (b.hi));
            }
            else if (join && ! isIntegral (m.hi))
            {
                join = coversRow (b.lo, b.hi, floorOf (m.hi));
            }

            if (join)
            {
                m.hi = std::max (m.hi, b.hi);
            }
            else
            {
                column[out++] = m;
                m = b;
            }
        }
        column[out++] = m;
        column.resize (out);

        for (const auto& w : column)
            spans.push_back ({ x, w.lo, 1.0f, w.hi - w.lo });
    }

    // What covers less than a column is left out where a whole span's full rows hold it.
    const size_t joined = spans.size();
    for (const auto& r : others)
    {
        const int c = floorOf (r.getX());
        bool hidden = false;
        if (r.getRight() <= (float) c + 1.0f && c >= first && c <= last)
        {
            const auto lower = std::lower_bound (spans.begin(), spans.begin() + (std::ptrdiff_t) joined, (float) c,
                                                 [] (const juce::Rectangle<float>& s, float v) { return s.getX() < v; });
            for (auto it = lower; it != spans.begin() + (std::ptrdiff_t) joined && it->getX() == (float) c && ! hidden; ++it)
                hidden = ceilOf (it->getY()) <= floorOf (r.getY()) && ceilOf (r.getBottom()) <= floorOf (it->getBottom());
        }
        if (! hidden)
            spans.push_back (r);
    }
}
