#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Thins polylines whose points run left to right to what a plot's pixels can show, so
// that the renderer strokes and fills no more segments than make a visible difference.
class PolylineReducer
{
public:
    // Where several consecutive points fall into one pixel column, keeps only the highest
    // and the lowest of them, in their order (the stroke between them covers the others),
    // and only the first when they all lie within one pixel's height. A curve of 8193 bins
    // on a plot 1100 pixels wide keeps at most two points per column, and one where it is
    // smooth. Points with non-finite x end a column like any other column change.
    static void reduceColumns (std::vector<juce::Point<float>>& points);

    // Drops points that lie within `tolerance` pixels of the straight line between the
    // points kept around them, so straight stretches become single segments. The first
    // and the last point are always kept.
    static void dropStraightRuns (std::vector<juce::Point<float>>& points, float tolerance = 0.2f);

    // True when every point strictly between indexes a and b lies within the tolerance of
    // the segment from point a to point b.
    static bool isStraightRun (const std::vector<juce::Point<float>>& points, size_t a, size_t b, float tolerance = 0.2f);

    // Runs longer than this are not merged, so the work stays linear.
    static constexpr size_t longestRun = 64;
};
