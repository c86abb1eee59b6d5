#include "panels/charts/PolylineReducer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    long columnOf (float x)
    {
        return std::isfinite (x) ? (long) std::floor (x) : std::numeric_limits<long>::min();
    }
}

bool PolylineReducer::isStraightRun (const std::vector<juce::Point<float>>& p, size_t a, size_t b, float tolerance)
{
    const auto d = p[b] - p[a];
    const float length = std::hypot (d.x, d.y);
    if (! (length > 0.0f))
        return false;

    for (size_t i = a + 1; i < b; ++i)
    {
        const auto v = p[i] - p[a];
        if (std::abs (v.x * d.y - v.y * d.x) > tolerance * length)
            return false;

        // Within the segment's span, so a run that doubles back is never cut short.
        const float along = v.x * d.x + v.y * d.y;
        if (along < 0.0f || along > length * length)
            return false;
    }
    return true;
}

void PolylineReducer::reduceColumns (std::vector<juce::Point<float>>& points)
{
    const size_t n = points.size();
    if (n < 5)
        return;

    size_t out = 0;
    size_t runStart = 0;

    while (runStart < n)
    {
        const long column = columnOf (points[runStart].x);
        size_t runEnd = runStart + 1;
        size_t top = runStart, bottom = runStart;

        while (runEnd < n && columnOf (points[runEnd].x) == column)
        {
            if (points[runEnd].y < points[top].y)    top = runEnd;
            if (points[runEnd].y > points[bottom].y) bottom = runEnd;
            ++runEnd;
        }

        if (points[bottom].y - points[top].y < 1.0f)
        {
            points[out++] = points[runStart];
        }
        else
        {
            // Written in index order, never ahead of what is still to be read.
            points[out++] = points[juce::jmin (top, bottom)];
            points[out++] = points[juce::jmax (top, bottom)];
        }

        runStart = runEnd;
    }

    points.resize (out);
}

void PolylineReducer::dropStraightRuns (std::vector<juce::Point<float>>& points, float tolerance)
{
    const size_t n = points.size();
    if (n < 3)
        return;

    // Each kept point reaches as far ahead as the points between stay on one straight line.
    size_t out = 1;
    size_t anchor = 0;

    while (anchor < n - 1)
    {
        size_t next = anchor + 1;
        while (next + 1 < n && next + 1 - anchor <= longestRun && isStraightRun (points, anchor, next + 1, tolerance))
            ++next;

        points[out++] = points[next];
        anchor = next;
    }

    points.resize (out);
}

//==============================================================================
void PolylineReducer::summariseBlocks (const std::vector<float>& values, size_t count, BlockExtremes& summary)
{
    constexpr size_t size = BlockExtremes::blockSize;
    count = std::min (count, values.size());
    summary.blocks.resize ((count + size - 1) / size);

    for (size_t b = 0; b < summary.blocks.size(); ++b)
    {
        auto& block = summary.blocks[b];
        block = { 0.0f, 0.0f, BlockExtremes::none, BlockExtremes::none };
        const size_t start = b * size, stop = std::min (count, start + size);
        for (size_t i = start; i < stop; ++i)
        {
            const float v = values[i];
            if (! std::isfinite (v))
                continue;
            if (block.lowIndex == BlockExtremes::none || v < block.low)    { block.low = v;  block.lowIndex = (std::uint32_t) i; }
            if (block.highIndex == BlockExtremes::none || v > block.high)  { block.high = v; block.highIndex = (std::uint32_t) i; }
        }
    }

    // Each level up summarises blockSize blocks of the one below, in index order, so that
    // the first lowest and the first highest stay the ones kept.
    // The levels' memory is kept from the curve summarised before (new pages cost more than
    // filling them).
    size_t numLevels = 0;
    for (;;)
    {
        if ((numLevels == 0 ? summary.blocks : summary.coarser[numLevels - 1]).size() <= size)
            break;
        if (summary.coarser.size() <= numLevels)
            summary.coarser.emplace_back();
        const auto& from = numLevels == 0 ? summary.blocks : summary.coarser[numLevels - 1];
        auto& level = summary.coarser[numLevels];
        level.resize ((from.size() + size - 1) / size);
        for (size_t b = 0; b < level.size(); ++b)
        {
            auto& block = level[b];
            block = { 0.0f, 0.0f, BlockExtremes::none, BlockExtremes::none };
            const size_t start = b * size, stop = std::min (from.size(), start + size);
            for (size_t i = start; i < stop; ++i)
            {
                const auto& part = from[i];
                if (part.lowIndex == BlockExtremes::none)
                    continue;
                if (block.lowIndex == BlockExtremes::none || part.low < block.low)     { block.low = part.low;   block.lowIndex = part.lowIndex; }
                if (block.highIndex == BlockExtremes::none || part.high > block.high)  { block.high = part.high; block.highIndex = part.highIndex; }
            }
        }
        ++numLevels;
    }
    summary.coarser.resize (numLevels);
}

void PolylineReducer::findColumnRuns (const std::vector<float>& positions, size_t first, size_t end,
                                      float left, float origin, float scale, std::vector<ColumnRun>& runs)
{
    end = std::min (end, positions.size());
    const float* const x = positions.data();
    const float step = 1.0f / scale;
    size_t lastCount = 1;

    for (size_t i = first; i < end;)
    {
        if (! std::isfinite (x[i]))
        {
            ++i;
            continue;
        }

        // The column's end: the first position at or beyond its right edge. Neighbouring
        // columns hold about as many values, so the search starts from the last one's
        // count and gallops from there (a few values at one end of a log axis, thousands at
        // the other).
        const int column = pixelColumnOf (left + (x[i] - origin) * scale);
        const float nextPosition = origin + ((float) column + 1.0f - left) * step;
        size_t j = std::min (end, i + std::max<size_t> (1, lastCount));
        if (lastCount > 16 && j + lastCount < end)
            __builtin_prefetch (x + j + lastCount); // where the next column probably ends
        if (j < end && x[j] < nextPosition)
        {
            size_t below = j, stride = 1;
            while (below + stride < end && x[below + stride] < nextPosition)
            {
                below += stride;
                stride *= 2;
            }
            j = (size_t) (std::lower_bound (x + below + 1, x + std::min (end, below + stride), nextPosition) - x);
        }
        else if (j > i + 1 && x[j - 1] >= nextPosition)
        {
            // Back from the guess the same way, so that only positions near it are read.
            size_t above = j - 1, stride = 1;
            while (above >= i + 1 + stride && x[above - stride] >= nextPosition)
            {
                above -= stride;
                stride *= 2;
            }
            const size_t from = above >= i + 1 + stride ? above - stride : i + 1;
            j = (size_t) (std::lower_bound (x + from, x + above, nextPosition) - x);
        }

        // The edge found by inverting the mapping may be a rounding off: the mapping itself decides.
        auto columnAt = [&] (size_t k) { return pixelColumnOf (left + (x[k] - origin) * scale); };
        while (j < end && columnAt (j) == column)
            ++j;
        while (j > i + 1 && columnAt (j - 1) != column)
            --j;
        lastCount = j - i;
        runs.push_back ({ (std::uint32_t) i, (std::uint32_t) j });
        i = j;
    }
}

namespace
{
    constexpr size_t prefetchAhead = 4;
}

void PolylineReducer::keepRunExtremes (const std::vector<float>& values, const BlockExtremes* summary,
                                       const std::vector<ColumnRun>& runs, size_t first, size_t end,
                                       float valuePixels, std::vector<size_t>& kept)
{
    const float pixelsPerValue = std::abs (valuePixels);
    end = std::min (end, values.size());
    constexpr size_t size = BlockExtremes::blockSize;
    if (summary != nullptr && summary->blocks.size() * size < end)
        summary = nullptr; // does not cover these values
    const float* const y = values.data();

    // The first run that reaches past `first`.
    auto run = std::upper_bound (runs.begin(), runs.end(), first,
                                 [] (size_t index, const ColumnRun& r) { return index < (size_t) r.end; });

    for (; run != runs.end() && (size_t) run->begin < end; ++run)
    {
        const size_t i = std::max (first, (size_t) run->begin), j = std::min (end, (size_t) run->end);
        if (i >= j)
            continue;

        // The memory a column a few on reads (its first and last values, and the summary's
        // blocks at its ends) is fetched while this one is searched: the runs are known, so
        // are the addresses, and the reads of wide columns are far apart.
        if ((size_t) (runs.end() - run) > prefetchAhead)
        {
            const auto& ahead = run[prefetchAhead];
            const size_t a = ahead.begin, b = std::min (end, (size_t) ahead.end);
            if (b > a + 16)
            {
                __builtin_prefetch (y + a);
                __builtin_prefetch (y + b - 1);
                if (summary != nullptr && b >= a + 3 * size)
                {
                    size_t shift = BlockExtremes::levelShift;
                    __builtin_prefetch (summary->blocks.data() + (a >> shift));
                    __builtin_prefetch (summary->blocks.data() + ((b - 1) >> shift));
                    for (size_t l = 0; l < std::min<size_t> (2, summary->coarser.size()); ++l)
                    {
                        shift += BlockExtremes::levelShift;
                        if (b - a < (size_t (1) << shift))
                            break;
                        __builtin_prefetch (summary->coarser[l].data() + (a >> shift));
                        __builtin_prefetch (summary->coarser[l].data() + ((b - 1) >> shift));
                    }
                }
            }
        }

        // The first lowest and the first highest number in [i, j).
        size_t lo = end, hi = end;
        float lowest = 0.0f, highest = 0.0f;
        auto consider = [&] (size_t k, float v)
        {
            if (lo == end || v < lowest)   { lowest = v;  lo = k; }
            if (hi == end || v > highest)  { highest = v; hi = k; }
        };

        size_t k = i;
        if (summary != nullptr && j - i >= 3 * size)
        {
            for (; k % size != 0; ++k)
                if (std::isfinite (y[k]))
                    consider (k, y[k]);
            // Left to right, each step the largest block of the pyramid that starts here and
            // ends within the column: at most blockSize - 1 steps per level up and down.
            const size_t levels = summary->coarser.size();
            while (k + size <= j)
            {
                size_t level = 0, shift = BlockExtremes::levelShift;
                while (level < levels && (k & ((size_t (1) << (shift + BlockExtremes::levelShift)) - 1)) == 0
                       && k + (size_t (1) << (shift + BlockExtremes::levelShift)) <= j)
                {
                    ++level;
                    shift += BlockExtremes::levelShift;
                }
                const auto& block = level == 0 ? summary->blocks[k >> shift] : summary->coarser[level - 1][k >> shift];
                if (block.lowIndex != BlockExtremes::none)
                {
                    if (lo == end || block.low < lowest)    { lowest = block.low;   lo = block.lowIndex; }
                    if (hi == end || block.high > highest)  { highest = block.high; hi = block.highIndex; }
                }
                k += size_t (1) << shift;
            }
        }
        for (; k < j; ++k)
            if (std::isfinite (y[k]))
                consider (k, y[k]);

        if (lo != end)
        {
            kept.push_back (std::min (lo, hi));
            if (lo != hi && (highest - lowest) * pixelsPerValue >= 1.0f)
                kept.push_back (std::max (lo, hi));
        }
    }
}

void PolylineReducer::keepColumnExtremes (const std::vector<float>& positions, const std::vector<float>& values,
                                          const BlockExtremes* summary, size_t first, size_t end,
                                          float left, float origin, float scale, float valuePixels,
                                          std::vector<size_t>& kept)
{
    end = std::min ({ end, positions.size(), values.size() });
    std::vector<ColumnRun> runs;
    findColumnRuns (positions, first, end, left, origin, scale, runs);
    keepRunExtremes (values, summary, runs, first, end, valuePixels, kept);
}
