#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <utility>
#include <vector>

// Draws the column spans of several lines (ColumnStroke) into a bitmap, each later line
// over the earlier ones: each span is written straight into the pixels, anti-aliased like
// a filled rectangle with fractional edges, instead of going through a Graphics call per
// span (whose fixed cost was most of a chart's paint).
//
// Where the spans add up to more than a quarter of the area drawn on (unsmoothed curves,
// impulses, a wrapping phase), the pixels of an earlier line that a later line in an
// opaque colour covers completely are left out, so that each pixel is written about once
// instead of once per line. The picture is the same as writing every span in order.
//
// Scratch space of one chart's paint: message thread only.
class SpanStack
{
public:
    // Starts again.
    void clear();

    // Starts the next line, in this colour; its spans lie over those of the lines before it.
    void beginLine (juce::Colour colour);

    // A span of the current line, in the bitmap's pixels: a rectangle whose partial first
    // and last pixels (in either direction) stand for partial coverage.
    void add (juce::Rectangle<float> span);

    int getNumLines() const noexcept { return (int) colours.size(); }

    // Writes the visible parts of every line's spans into the bitmap (RGB or ARGB) within
    // the clip, line by line in order, calling afterLine (index) after each line (for what
    // goes between lines, such as labels drawn through a Graphics on the same image).
    void draw (const juce::Image::BitmapData& bitmap, juce::Rectangle<int> clip,
               const std::function<void (int)>& afterLine = {});

    // Pixels written by the last draw (whole and partial): what leaving out hidden pixels saves shows here.
    size_t getPixelsWritten() const noexcept { return pixelsWritten; }

private:
    struct Span
    {
        float x0, x1, lo, hi;
        int column;   // the pixel column it lies in, or noColumn when it spans more
        bool whole;   // covers its column's full width
    };

    static constexpr int noColumn = -2147483647;

    void hideCovered (juce::Rectangle<int> clip);
    // Writes one span; returns the pixels written.
    template <class Pixel>
    int write (const juce::Image::BitmapData&, juce::Rectangle<int> clip, const Span&, juce::PixelARGB colour, bool opaque);

    std::vector<Span> spans, visible;
    std::vector<size_t> lineStart;                       // each line's first span
    std::vector<std::pair<size_t, size_t>> visibleRange; // each line's visible pieces
    std::vector<juce::Colour> colours;
    double area = 0.0;                                   // of all spans

    // Per column, the sorted, disjoint rows [first, end) that later lines fill completely.
    std::vector<std::vector<std::pair<int, int>>> covered;
    int firstColumn = 0;
    size_t pixelsWritten = 0;
};
