#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Joins the column spans of one line drawn in an opaque colour (ColumnStroke's output, in
// device pixels) into fewer spans that write the same pixels. A line that wraps or
// scatters many times within a pixel column (a phase as measured) makes dozens of
// overlapping spans per column; joined, each column holds a few, so that drawing and
// hiding covered pixels (SpanStack) cost per column instead of per span.
//
// In an opaque colour a pixel that any span covers completely is that colour whatever else
// covers it, and partial coverages of one colour add up the same in any order. So spans
// covering whole columns are joined where each partial (anti-aliased) end pixel that
// disappears inside the joined span lies on a row the other span covers completely; where
// two partial ends share a pixel they stay apart and the pixel keeps both coverages. A
// span that covers less than its column's width is dropped where it lies within rows a
// whole span covers completely, and kept otherwise. Spans over several whole columns are
// split into one per column. The picture is that of the spans given, to the rounding of
// blending a colour over itself (a level or so).
//
// Stateless apart from scratch space; any one thread.
class OpaqueSpanMerge
{
public:
    // Replaces the spans by the joined ones (grouped by column, left to right).
    void merge (std::vector<juce::Rectangle<float>>& spans);

private:
    struct Whole
    {
        float lo, hi;
    };
    std::vector<int> columnOf, counts;
    std::vector<juce::Rectangle<float>> sorted, others;
    std::vector<Whole> column;
};
