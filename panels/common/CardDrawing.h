#pragma once

#include <juce_graphics/juce_graphics.h>

// The card background that screens draw behind a group of rows: filled Palette::surface, with
// a 1 px outline of Palette::lineGrey at alpha 0x8c on the half-pixel inside the card so that it stays sharp.
void drawCard (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius);
