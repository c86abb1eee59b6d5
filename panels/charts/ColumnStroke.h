#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

class SpanStack;

// Draws a line through points that run left to right as one anti-aliased span per pixel
// column, instead of stroking a path: one small rectangle per column (SpanStack writes
// them) rather than the edge table of a long stroked outline, built and sorted by the
// renderer, which is what made charts of many curves slow.
//
// Each device pixel column gets the part of the stroke that lies over it:
//  - where the line is flatter than two pixels per column, a span as tall as the stroke
//    is there (width x sqrt (1 + slope^2)) around the line's mean height over the
//    column; a column where the line ends is covered only as far as the line reaches,
//    which shows as partial coverage;
//  - where it is steeper, or where a column holds several points, the line's own extent
//    over the column, carried half the width beyond the points it turns at, over as many
//    whole columns as the width rounds to (the extra one on the right; a neighbour's own
//    span is not covered twice).
// The span's ends are anti-aliased to 1/256 of a pixel. A flat stretch carries the ink of
// the stroked path; a steep one is drawn the rounded width wide (2 pixels for 1.8), as
// solid columns, which is what the eye sees of an anti-aliased steep line.
//
// Points at least `curvedFrom` pixels apart are joined by a cubic with level tangents
// (its control points halfway across, at each point's height), closer ones straight.
//
// Works in device pixels (a scale given by the caller, the physical pixel scale of the
// display), so lines stay as sharp on a scaled display. Stateless; any thread.
class ColumnStroke
{
public:
    struct Style
    {
        float width = 1.8f;       // of the stroke, in the points' units
        float curvedFrom = 2.0f;  // points at least this far apart in x are joined by the cubic
    };

    // The spans of lines through points: line k runs from point lineStarts[k] to the next
    // line's start (the last to the end of points), and no line is joined to the next.
    // In device pixels for `scale` device pixels per unit of the points, for the columns
    // that meet `clip` (in the points' units): about one rectangle per column and line,
    // whose partial first and last pixels (in either direction) stand for partial
    // coverage. Points must be finite; their x need not increase (a step back is drawn as
    // it goes, and its spans overlap), but the spans only look like a stroke when it does.
    static void spans (const std::vector<juce::Point<float>>& points, const std::vector<size_t>& lineStarts,
                       const Style& style, float scale, juce::Rectangle<float> clip,
                       const std::function<void (juce::Rectangle<float>)>& sink);

    // The same spans appended to a list.
    static void appendTo (std::vector<juce::Rectangle<float>>& out, const std::vector<juce::Point<float>>& points,
                          const std::vector<size_t>& lineStarts, const Style& style, float scale, juce::Rectangle<float> clip);

    // The same spans added to the stack's current line.
    static void addTo (SpanStack& stack, const std::vector<juce::Point<float>>& points, const std::vector<size_t>& lineStarts,
                       const Style& style, float scale, juce::Rectangle<float> clip);

    // Columns whose line rises or falls by more than this many pixels per pixel are drawn
    // as the line's own extent, widened to the stroke's width.
    static constexpr float steepFrom = 2.0f;
};
