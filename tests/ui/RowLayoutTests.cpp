#include <gtest/gtest.h>

#include "panels/common/RowLayout.h"

#include <array>

TEST (RowLayout, FlowingSlotsStartANewLineWhenTheyDoNotFit)
{
    std::array<juce::Component, 4> c;
    // 250 pixels: 100 + gap 10 + 100 fit; the third slot (60) would end at 270 and moves
    // down with the fourth; a line is 28 high, each component 2 narrower and 2 lower.
    juce::Rectangle<int> area (10, 20, 250, 200);
    const int lines = RowLayout::placeFlowing (area, { { &c[0], 100, 10 }, { &c[1], 100 }, { &c[2], 60, 4 }, { &c[3], 40 } }, 28);

    EXPECT_EQ (lines, 2);
    EXPECT_EQ (c[0].getBounds(), juce::Rectangle<int> (10, 20, 98, 26));
    EXPECT_EQ (c[1].getBounds(), juce::Rectangle<int> (120, 20, 98, 26));
    EXPECT_EQ (c[2].getBounds(), juce::Rectangle<int> (10, 48, 58, 26));
    EXPECT_EQ (c[3].getBounds(), juce::Rectangle<int> (74, 48, 38, 26));
    EXPECT_EQ (area, juce::Rectangle<int> (10, 76, 250, 144));

    // A slot wider than the whole line stays on its own line rather than looping.
    juce::Rectangle<int> narrow (0, 0, 50, 100);
    EXPECT_EQ (RowLayout::placeFlowing (narrow, { { &c[0], 80 }, { &c[1], 80 } }, 28), 2);
    EXPECT_EQ (c[1].getBounds(), juce::Rectangle<int> (0, 28, 78, 26));
    EXPECT_EQ (RowLayout::placeFlowing (narrow, {}, 28), 0);
}

TEST (RowLayout, ALineOfSlotsTakesWhatIsLeftAndReturnsTheRest)
{
    std::array<juce::Component, 3> c;
    // Slots of 60 (gap 4) and 80 in 120 pixels: the second gets what is left (56).
    const auto rest = RowLayout::placeInLine ({ 4, 10, 120, 23 }, { { &c[0], 60, 4 }, { &c[1], 80 } }, { 1, 0 });
    EXPECT_EQ (c[0].getBounds(), juce::Rectangle<int> (5, 10, 58, 23));
    EXPECT_EQ (c[1].getBounds(), juce::Rectangle<int> (69, 10, 54, 23));
    EXPECT_TRUE (rest.isEmpty());

    const auto wide = RowLayout::placeInLine ({ 0, 0, 300, 20 }, { { &c[2], 100, 10 } });
    EXPECT_EQ (c[2].getBounds(), juce::Rectangle<int> (0, 0, 100, 20));
    EXPECT_EQ (wide, juce::Rectangle<int> (110, 0, 190, 20));
}
