/*
 * Both measurements come straight from the JUCE font, with no rounding here.
 */
#include "platform/TextMetrics.h"

float TextMetrics::width (const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat (text);
}

float TextMetrics::lineHeight (const juce::Font& font)
{
    return font.getHeight();
}
