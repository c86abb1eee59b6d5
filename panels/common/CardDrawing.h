#pragma once

#include <juce_graphics/juce_graphics.h>

// The card background that screens draw behind a group of rows: filled 0xff1c1c1e, with
// a 1 px outline 0x8c38383a on the half-pixel inside the card so that it stays sharp.
void drawCard (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius);
