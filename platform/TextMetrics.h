#pragma once

#include <juce_graphics/juce_graphics.h>

// The one place where the program measures text.
class TextMetrics
{
public:
    // Width in pixels of the text on one line in this font.
    static float width (const juce::Font& font, const juce::String& text);

    // Height of one line of this font.
    static float lineHeight (const juce::Font& font);
};
