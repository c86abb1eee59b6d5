#pragma once

// Helpers for the tuning screens' tests: the screen at the size it gets in the smallest
// main window, and a check that every control lies inside it with room to be used.

#include "tests/ui/PixelTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace tuningtest
{
    // The panel area of a 1100 x 700 main window.
    constexpr int smallestWidth = 836, smallestHeight = 528;

    // Every visible control (direct child) lies inside the screen and is at least
    // minSize pixels in each direction.
    inline void expectControlsInside (juce::Component& screen, int minSize = 14)
    {
        const auto bounds = screen.getLocalBounds();
        for (auto* child : screen.getChildren())
        {
            if (! child->isVisible())
                continue;
            SCOPED_TRACE ((child->getName() + " " + child->getBounds().toString() + " "
                           + (dynamic_cast<juce::Button*> (child) != nullptr ? dynamic_cast<juce::Button*> (child)->getButtonText()
                                                                             : juce::String())).toStdString());
            EXPECT_TRUE (bounds.contains (child->getBounds()));
            EXPECT_GE (child->getWidth(), minSize);
            EXPECT_GE (child->getHeight(), minSize);
        }
    }

    // The screen painted at scale 1 into an ARGB image.
    inline juce::Image snapshot (juce::Component& c)
    {
        return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f).convertedToFormat (juce::Image::ARGB);
    }
}
