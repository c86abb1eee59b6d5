#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// Rows of controls: a line of fixed slots, or rows that stay whole when the width runs out.
namespace RowLayout
{
    // One slot of a line: the component, the width of its slot and the gap after it.
    struct Slot
    {
        juce::Component* component = nullptr;
        int width = 0;
        int gapAfter = 0;
    };

    // Takes the slots off the left of area in order, each (and then its gap) as wide as it
    // asks or as what is left, and puts each component in its slot less inset on each side
    // (x on the left and right, y at the top and bottom). Returns what is left of area.
    juce::Rectangle<int> placeInLine (juce::Rectangle<int> area, const std::vector<Slot>& slots,
                                      juce::Point<int> inset = {});

    // Places the slots left to right in lines of lineHeight taken off the top of area; a
    // slot wider than what is left of its line (and not the line's first) starts the next
    // line. Each component sits at its slot's left and its line's top, 2 pixels narrower
    // than its slot and 2 lower than the line. Returns the number of lines (0 without
    // slots).
    int placeFlowing (juce::Rectangle<int>& area, const std::vector<Slot>& slots, int lineHeight);

    // One cell of a row: the component and the width its slot wants.
    struct Cell
    {
        juce::Component* component = nullptr;
        int width = 0;
    };

    // Places the cells left to right in rows of rowHeight taken off the top of area, each
    // component 2 pixels inside its slot. When the cells are wider than the area, the row
    // narrows every slot by the same factor, down to minScale; the cells that would need
    // more start the next row. Returns the number of rows used (0 without cells).
    int placeWrapping (juce::Rectangle<int>& area, const std::vector<Cell>& cells, int rowHeight, float minScale = 0.85f);
}
