#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <limits>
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

    //==============================================================================
    // The same reduction done on a curve's data before any point is made, for curves whose
    // positions never decrease (a frequency or time axis): tens of thousands of values
    // become at most two points per pixel column without mapping each of them.

    // The lowest and highest value of each run of blockSize values, and of each run of
    // blockSize of those blocks, and so on up (a pyramid), made once per curve, so that a
    // column spanning many values is searched in a few steps per level whatever its width:
    // a view that changes every frame costs per column, not per value.
    struct BlockExtremes
    {
        static constexpr size_t blockSize = 8;
        static constexpr size_t levelShift = 3; // log2 (blockSize)
        static constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
        struct Block
        {
            float low, high;
            std::uint32_t lowIndex, highIndex; // none for a block of no finite values
        };
        std::vector<Block> blocks;               // blockSize values each
        std::vector<std::vector<Block>> coarser; // coarser[l]: blockSize^(l + 2) values each
    };
    static_assert (BlockExtremes::blockSize == size_t (1) << BlockExtremes::levelShift);

    static void summariseBlocks (const std::vector<float>& values, size_t count, BlockExtremes& blocks);

    // Appends to `kept` the indexes in [first, end) of the lowest and the highest value of
    // each pixel column, in index order, or only the earlier of the two where they lie
    // within one pixel's height (valuePixels: pixels per unit of value): the column of position
    // p is floor (left + (p - origin) * scale). Positions must never decrease; positions
    // and values that are not finite are passed over. `blocks`, when given, must
    // summarise these values.
    static void keepColumnExtremes (const std::vector<float>& positions, const std::vector<float>& values,
                                    const BlockExtremes* blocks, size_t first, size_t end,
                                    float left, float origin, float scale, float valuePixels,
                                    std::vector<size_t>& kept);

    // The same in two steps, for curves that share their positions: the runs of indexes
    // in [first, end) whose positions fall into one pixel column (the same mapping; runs
    // in index order, positions that are not finite in none), found once, then each
    // curve's extremes in the part [first, end) of those runs that it draws.
    struct ColumnRun
    {
        std::uint32_t begin, end;
    };
    static void findColumnRuns (const std::vector<float>& positions, size_t first, size_t end,
                                float left, float origin, float scale, std::vector<ColumnRun>& runs);
    static void keepRunExtremes (const std::vector<float>& values, const BlockExtremes* blocks,
                                 const std::vector<ColumnRun>& runs, size_t first, size_t end,
                                 float valuePixels, std::vector<size_t>& kept);

    // The pixel column of x: floor (x) for |x| up to 1e9 (beyond, the nearest of those; -1e9
    // for not-a-number), without the library call that floor costs on plain SSE2.
    static int pixelColumnOf (float x) noexcept
    {
        x = x >= -1.0e9f ? (x <= 1.0e9f ? x : 1.0e9f) : -1.0e9f;
        const int i = (int) x;
        return (float) i > x ? i - 1 : i;
    }
};
