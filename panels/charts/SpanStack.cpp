/*
 * Collects filled rectangles, grouped into coloured lines, and paints them into a bitmap with
 * fractional edge coverage. After clear, each line starts with beginLine and receives its spans
 * through add; draw then paints the lines in that order, later ones on top. Where the spans add up
 * to a large area, draw first has hideCovered cut away rows that opaque lines above will fill, and
 * paints the remaining pieces instead. The lists refer to each other by index, so lineStart,
 * colours and visibleRange have to stay in step.
 */
#include "panels/charts/SpanStack.h"

#include "panels/charts/PolylineReducer.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The work lists of hideCovered are not touched here; it resets them itself and so reuses their
// memory.
void SpanStack::clear()
{
    spans.clear();
    lineStart.clear();
    colours.clear();
    area = 0.0;
}

void SpanStack::beginLine (juce::Colour colour)
{
    // Stores just where the line begins; it ends where the next one begins, or at the end of
    // spans. A line without spans is a valid empty range.
    lineStart.push_back (spans.size());
    colours.push_back (colour);
}

void SpanStack::add (juce::Rectangle<float> span)
{
    jassert (! colours.empty());
    const float x0 = span.getX(), x1 = span.getRight();
    // The negated comparisons also reject NaN. The bound on x0 keeps the conversion to an integer
    // column in range.
    if (! (x1 > x0) || ! (span.getHeight() > 0.0f) || ! (std::abs (x0) < 1.0e9f))
        return;

    const int column = PolylineReducer::pixelColumnOf (x0);
    // A span from 5.25 to 5.75 belongs to column 5; one from 5 to 6 also fills it whole and can
    // hide others. One from 5.5 to 6.5 crosses a border, gets noColumn, and is neither cut nor
    // used to hide.
    const bool within = x1 <= (float) column + 1.0f;
    // Overlapping spans count repeatedly, which is what makes this sum a measure of overlap for
    // draw.
    area += (double) (x1 - x0) * (double) span.getHeight();
    spans.push_back ({ x0, x1, span.getY(), span.getBottom(), within ? column : noColumn,
                       within && x0 == (float) column && x1 == (float) column + 1.0f });
}

void SpanStack::hideCovered (juce::Rectangle<int> clip)
{
    const size_t numLines = colours.size();
    visible.clear();
    visibleRange.assign (numLines, { 0, 0 });

    // Rows are only tracked for the clip's columns; spans in other columns are never seen.
    firstColumn = clip.getX();
    const size_t numColumns = (size_t) clip.getWidth();
    // The outer list only grows, and clearing the inner ones keeps their capacity, so repeated
    // draws need few allocations.
    if (covered.size() < numColumns)
        covered.resize (numColumns);
    for (size_t c = 0; c < numColumns; ++c)
        covered[c].clear();

    // From the topmost line down: each span loses the rows that lines above it fill
    // completely, then adds the rows it fills completely itself.
    for (size_t line = numLines; line-- > 0;)
    {
        const size_t begin = lineStart[line], end = line + 1 < numLines ? lineStart[line + 1] : spans.size();
        // Pieces are stored topmost line first, the reverse of the drawing order, so each line's
        // range has to be recorded.
        const size_t first = visible.size();

        for (size_t i = begin; i < end; ++i)
        {
            const Span s = spans[i];
            if (s.column == noColumn)
            {
                visible.push_back (s);
                continue;
            }
            if (s.column < clip.getX() || s.column >= clip.getRight())
                continue;

            // top is the upper end of what is still undecided. For a span from 2 to 10 with rows 4
            // to 6 and 8 to 12 covered, the pieces 2 to 4 and 6 to 8 are kept, then top reaches 12
            // and the loop ends.
            float top = s.lo;
            for (const auto& [a, b] : covered[(size_t) (s.column - firstColumn)])
            {
                if ((float) b <= top)
                    continue;
                // The covered ranges are sorted, so all later ones start below this span too.
                if ((float) a >= s.hi)
                    break;
                if ((float) a > top)
                    visible.push_back ({ s.x0, s.x1, top, (float) a, s.column, s.whole });
                top = std::max (top, (float) b);
                if (top >= s.hi)
                    break;
            }
            if (top < s.hi)
                visible.push_back ({ s.x0, s.x1, top, s.hi, s.column, s.whole });
        }
        visibleRange[line] = { first, visible.size() };

        // A translucent line lets the ones below show through, so its rows must not be marked as
        // covered.
        if (! colours[line].isOpaque())
            continue;

        // A second pass, so that the line's spans are cut by the lines above and not by each
        // other.
        for (size_t i = begin; i < end; ++i)
        {
            const Span& s = spans[i];
            if (! s.whole || s.column < clip.getX() || s.column >= clip.getRight())
                continue;
            // Rows filled completely: from the first whole row to the last.
            const int a = -PolylineReducer::pixelColumnOf (-s.lo), b = PolylineReducer::pixelColumnOf (s.hi);
            // A span from 2.3 to 6.7 fills rows 3 to 5, giving a = 3 and b = 6; one from 2.3 to
            // 2.9 fills none.
            if (a >= b)
                continue;

            // Inserts the range so that the list stays sorted with gaps between its entries, which
            // the cutting loop relies on. Adding 4 to 11 to 0 to 4, 10 to 12 and 20 to 24 joins
            // the first two into 0 to 12; ranges that merely touch are joined as well.
            auto& rows = covered[(size_t) (s.column - firstColumn)];
            size_t k = 0;
            while (k < rows.size() && rows[k].second < a)
                ++k;
            size_t m = k;
            int na = a, nb = b;
            while (m < rows.size() && rows[m].first <= b)
            {
                na = std::min (na, rows[m].first);
                nb = std::max (nb, rows[m].second);
                ++m;
            }
            if (m == k)
            {
                rows.insert (rows.begin() + (std::ptrdiff_t) k, { na, nb });
            }
            else
            {
                rows[k] = { na, nb };
                rows.erase (rows.begin() + (std::ptrdiff_t) k + 1, rows.begin() + (std::ptrdiff_t) m);
            }
        }
    }
}

// Paints the part of one span inside the clip and returns the number of pixels it touches, or 0 if
// nothing is left. Pixel has to match the bitmap's format, because the memory is accessed as that
// type.
template <class Pixel>
int SpanStack::write (const juce::Image::BitmapData& bitmap, juce::Rectangle<int> clip, const Span& s,
                      juce::PixelARGB colour, bool opaque)
{
    // In 1/256 of a pixel, like the renderer's own filled rectangles; the clip keeps
    // everything non-negative.
    const int x0 = juce::roundToInt (256.0f * std::max (s.x0, (float) clip.getX()));
    const int x1 = juce::roundToInt (256.0f * std::min (s.x1, (float) clip.getRight()));
    const int lo = juce::roundToInt (256.0f * std::max (s.lo, (float) clip.getY()));
    const int hi = juce::roundToInt (256.0f * std::min (s.hi, (float) clip.getBottom()));
    if (x0 >= x1 || lo >= hi)
        return 0;

    // The first and last row and column touched, and the coverage of the first and last row.
    const int r0 = lo >> 8, r1 = (hi - 1) >> 8;
    const int top = r0 == r1 ? hi - lo : 256 - (lo & 255);
    const int bottom = hi - (r1 << 8);
    const int c0 = x0 >> 8, c1 = (x1 - 1) >> 8;
    const auto stride = bitmap.lineStride;

    auto put = [opaque, colour] (Pixel* pixel, int coverage)
    {
        // Full coverage in an opaque colour can overwrite the pixel; everything else mixes with
        // what is there, with 256 lowered to 255 for blend.
        if (coverage >= 256 && opaque)
            pixel->set (colour);
        else if (coverage > 0)
            pixel->blend (colour, (juce::uint32) std::min (coverage, 255));
    };

    for (int c = c0; c <= c1; ++c)
    {
        const int across = std::min (x1, (c + 1) << 8) - std::max (x0, c << 8);
        auto* pixel = reinterpret_cast<Pixel*> (bitmap.getPixelPointer (c, r0));

        // Horizontal and vertical coverage multiply: half a column by half a row is 128 * 128 /
        // 256 = 64, a quarter of the pixel.
        put (pixel, (across * top) >> 8);
        if (r1 > r0)
        {
            pixel = juce::addBytesToPointer (pixel, stride);
            // The rows between first and last are fully covered vertically, so across alone
            // decides. Afterwards pixel points at the last row, also when there are no rows
            // between.
            const int rows = r1 - r0 - 1;
            if (across >= 256 && opaque)
            {
                for (int r = 0; r < rows; ++r)
                {
                    pixel->set (colour);
                    pixel = juce::addBytesToPointer (pixel, stride);
                }
            }
            else
            {
                const auto alpha = (juce::uint32) std::min (across, 255);
                for (int r = 0; r < rows; ++r)
                {
                    pixel->blend (colour, alpha);
                    pixel = juce::addBytesToPointer (pixel, stride);
                }
            }
            put (pixel, (across * bottom) >> 8);
        }
    }
    return (c1 - c0 + 1) * (r1 - r0 + 1);
}

void SpanStack::draw (const juce::Image::BitmapData& bitmap, juce::Rectangle<int> clip,
                      const std::function<void (int)>& afterLine)
{
    // Keeps later pixel addresses inside the bitmap and column indices non-negative.
    clip = clip.getIntersection ({ bitmap.width, bitmap.height });

    // Leaving out hidden pixels pays where the lines overlap much: when their spans hold
    // more than a quarter of the clip. Only a line in an opaque colour hides anything, and
    // never the first.
    const bool anyHides = std::any_of (colours.begin() + (colours.empty() ? 0 : 1), colours.end(),
                                       [] (juce::Colour c) { return c.isOpaque(); });
    // For a 400 x 200 clip the limit is 20000 square pixels. The area is summed before clipping,
    // so spans outside the clip count too.
    const bool hiding = anyHides && area > 0.25 * (double) clip.getWidth() * (double) clip.getHeight();
    if (hiding)
    {
        hideCovered (clip);
    }
    else
    {
        visibleRange.resize (colours.size());
        for (size_t line = 0; line < colours.size(); ++line)
            visibleRange[line] = { lineStart[line], line + 1 < colours.size() ? lineStart[line + 1] : spans.size() };
    }
    // The ranges index into this list, so both must come from the same branch above.
    const auto& source = hiding ? visible : spans;

    size_t written = 0;
    for (size_t line = 0; line < colours.size(); ++line)
    {
        const auto colour = colours[line].getPixelARGB();
        const bool opaque = colours[line].isOpaque();
        for (size_t i = visibleRange[line].first; i < visibleRange[line].second; ++i)
        {
            if (bitmap.pixelFormat == juce::Image::RGB)
                written += (size_t) write<juce::PixelRGB> (bitmap, clip, source[i], colour, opaque);
            else if (bitmap.pixelFormat == juce::Image::ARGB)
                written += (size_t) write<juce::PixelARGB> (bitmap, clip, source[i], colour, opaque);
        }
        // Called for empty lines too. With hiding on, pixels that a later line will cover may not
        // yet show this line's colour at that moment.
        if (afterLine)
            afterLine ((int) line);
    }
    pixelsWritten = written;
}
