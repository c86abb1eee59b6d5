#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>

// A screen painted into an image at a requested size, with the bounds of named buttons in
// the image's coordinates (origin at the screen's top-left corner). A null image when
// nothing was captured.
struct PanelShot
{
    juce::Image image;
    std::map<juce::String, juce::Rectangle<int>> buttons;
};
