#include "panels/charts/PolylineReducer.h"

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
