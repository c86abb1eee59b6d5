#include "panels/charts/OpaqueSpanMerge.h"

#include "panels/charts/PolylineReducer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    int floorOf (float v) { return PolylineReducer::pixelColumnOf (v); }
    int ceilOf (float v)  { return -PolylineReducer::pixelColumnOf (-v); }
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
    joined.clear();

    // Per column: the rows some span covers completely, as runs, and the coverage of every
    // other row it touches, all spans' coverages of a row added up as blending them would.
    for (int c = 0; c < numColumns; ++c)
    {
        const auto begin = sorted.begin() + counts[(size_t) c], end = sorted.begin() + counts[(size_t) c + 1];
        if (begin == end)
            continue;

        runs.clear();
        edges.clear();
        for (auto it = begin; it != end; ++it)
        {
            const float lo = it->getY(), hi = it->getBottom();
            const int a = ceilOf (lo), b = floorOf (hi);
            if (a < b)
                runs.push_back ({ a, b });
            if (a > b) // within one row
            {
                edges.push_back ({ b, hi - lo });
                continue;
            }
            if ((float) a > lo)
                edges.push_back ({ a - 1, (float) a - lo });
            if ((float) b < hi)
                edges.push_back ({ b, hi - (float) b });
        }
        std::sort (runs.begin(), runs.end(), [] (const Run& p, const Run& q) { return p.first < q.first; });
        size_t numRuns = 0;
        for (const auto& r : runs)
        {
            if (numRuns > 0 && r.first <= runs[numRuns - 1].end)
                runs[numRuns - 1].end = std::max (runs[numRuns - 1].end, r.end);
            else
                runs[numRuns++] = r;
        }
        runs.resize (numRuns);

        // Partial rows outside the runs, one coverage each: 1 - the product of what each
        // span leaves uncovered.
        std::sort (edges.begin(), edges.end(), [] (const Edge& p, const Edge& q) { return p.row < q.row; });
        size_t numEdges = 0, run = 0;
        for (size_t k = 0; k < edges.size();)
        {
            const int row = edges[k].row;
            float left = 1.0f;
            for (; k < edges.size() && edges[k].row == row; ++k)
                left *= 1.0f - edges[k].coverage;
            while (run < runs.size() && runs[run].end <= row)
                ++run;
            if (run < runs.size() && runs[run].first <= row)
                continue; // covered completely
            edges[numEdges++] = { row, 1.0f - left };
        }
        edges.resize (numEdges);

        // Each run with the partial rows just above and below it as its anti-aliased ends;
        // the remaining partial rows as spans of one row.
        const float x = (float) (c + first);
        size_t e = 0;
        auto single = [&] (const Edge& edge)
        {
            joined.push_back ({ x, (float) edge.row + 1.0f - edge.coverage, 1.0f, edge.coverage });
        };
        for (const auto& r : runs)
        {
            while (e < edges.size() && edges[e].row < r.first - 1)
                single (edges[e++]);
            float lo = (float) r.first, hi = (float) r.end;
            if (e < edges.size() && edges[e].row == r.first - 1)
                lo -= edges[e++].coverage;
            if (e < edges.size() && edges[e].row == r.end)
                hi += edges[e++].coverage;
            joined.push_back ({ x, lo, 1.0f, hi - lo });
        }
        while (e < edges.size())
            single (edges[e++]);
    }

    // What covers less than a column is left out where a whole span's full rows hold it.
    // The rest goes first: a pixel that a whole span covers completely is then written last
    // as the colour itself, not blended over again.
    for (const auto& r : others)
    {
        const int c = floorOf (r.getX());
        bool hidden = false;
        if (r.getRight() <= (float) c + 1.0f && c >= first && c <= last)
        {
            const auto lower = std::lower_bound (joined.begin(), joined.end(), (float) c,
                                                 [] (const juce::Rectangle<float>& s, float v) { return s.getX() < v; });
            for (auto it = lower; it != joined.end() && it->getX() == (float) c && ! hidden; ++it)
                hidden = ceilOf (it->getY()) <= floorOf (r.getY()) && ceilOf (r.getBottom()) <= floorOf (it->getBottom());
        }
        if (! hidden)
            spans.push_back (r);
    }
    spans.insert (spans.end(), joined.begin(), joined.end());
}
