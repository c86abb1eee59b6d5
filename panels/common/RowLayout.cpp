/*
 * Divides a rectangle among components, taking slots or cells in order. placeInLine works on its
 * own copy of the area and returns the rest; the other two take their rows off the caller's area,
 * so a following call continues below them.
 */
#include "panels/common/RowLayout.h"

#include <cmath>

namespace RowLayout
{
    juce::Rectangle<int> placeInLine (juce::Rectangle<int> area, const std::vector<Slot>& slots, juce::Point<int> inset)
    {
        for (const auto& slot : slots)
        {
            const auto cell = area.removeFromLeft (slot.width);
            if (slot.component != nullptr)
                slot.component->setBounds (cell.reduced (inset.x, inset.y));
            area.removeFromLeft (slot.gapAfter);
        }
        return area;
    }

    int placeFlowing (juce::Rectangle<int>& area, const std::vector<Slot>& slots, int lineHeight)
    {
        if (slots.empty())
            return 0;

        int x = area.getX(), y = area.getY(), lines = 1;
        for (const auto& slot : slots)
        {
            // The gap before a slot counts, its own does not: in 205 pixels, two slots of 100 with
            // a gap of 10 need 210, so the second wraps. The test on x keeps an overwide first
            // slot from leaving an empty line.
            if (x + slot.width > area.getRight() && x > area.getX())
            {
                x = area.getX();
                y += lineHeight;
                ++lines;
            }
            if (slot.component != nullptr)
                slot.component->setBounds (x, y, slot.width - 2, lineHeight - 2);
            x += slot.width + slot.gapAfter;
        }
        area.removeFromTop (lines * lineHeight);
        return lines;
    }

    int placeWrapping (juce::Rectangle<int>& area, const std::vector<Cell>& cells, int rowHeight, float minScale)
    {
        const int available = std::max (area.getWidth(), 0);
        int rows = 0;

        for (size_t first = 0; first < cells.size();)
        {
            // As many cells as fit at minScale; at least one.
            size_t end = first;
            int wanted = 0;
            // With 200 pixels and minScale 0.85, widths 100, 100 and 30 share a row (195.5); a
            // further 10 would make 204 and wraps. The first cell is taken untested, so the loop
            // advances and a lone wide cell may shrink below minScale.
            while (end < cells.size() && (end == first || (float) (wanted + cells[end].width) * minScale <= (float) available))
                wanted += cells[end++].width;

            const float scale = wanted > available ? (float) available / (float) std::max (wanted, 1) : 1.0f;
            auto row = area.removeFromTop (rowHeight);
            ++rows;

            float x = (float) row.getX();
            for (size_t i = first; i < end; ++i)
            {
                // Edges are rounded from the running float position, so neighbours meet without
                // gaps and rounding errors do not add up.
                const int left = (int) std::lround (x);
                x += (float) cells[i].width * scale;
                const int right = std::min ((int) std::lround (x), row.getRight());
                cells[i].component->setBounds (juce::Rectangle<int> (left, row.getY(), std::max (right - left, 0), row.getHeight()).reduced (2));
            }
            first = end;
        }
        return rows;
    }
}
