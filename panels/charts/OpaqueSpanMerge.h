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
// covers it, and partial coverages of one colour add up the same in any order (blending
// coverages a and b gives 1 - (1 - a) (1 - b)). So per column, the spans that cover the
// column's whole width become the runs of rows some span covers completely, each with the
// added-up coverage of the partial rows just above and below it as its anti-aliased ends,
// and one-row spans for the other partial rows. A span that covers less than its column's
// width is dropped where it lies within completely covered rows, and kept otherwise;
// spans over several whole columns are split into one per column. The picture is that of
// the spans given, to the rounding of blending (drawn one by one, each blend of a colour
// over itself can lose a level; joined, each pixel is written once).
//
// Stateless apart from scratch space; any one thread.
class OpaqueSpanMerge
{
public:
    // Replaces the spans by the joined ones: those covering less than a column first, then
    // the whole-column ones grouped by column, left to right.
    void merge (std::vector<juce::Rectangle<float>>& spans);

private:
    struct Run
    {
        int first, end; // rows [first, end) covered completely
    };
    struct Edge
    {
        int row;
        float coverage; // of the row, 0 to 1
    };
    std::vector<int> columnOf, counts;
    std::vector<juce::Rectangle<float>> sorted, others, joined;
    std::vector<Run> runs;
    std::vector<Edge> edges;
};
