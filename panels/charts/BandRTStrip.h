#pragma once

#include "engine/analysis/RoomAcoustics.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// One bar per octave band showing the band's T20: height against the longest valid band
// (at least 0.1 s), green below 0.35 s, orange below 0.6 s, red from there; "-" for a band
// whose fit is not valid. Message thread only.
class BandRTStrip : public juce::Component
{
public:
    void setBands (const std::vector<BandDecay>& newBands);

    // The bar colour of a T20 in seconds.
    static juce::Colour barColour (float seconds);
    // The frequency label: whole kHz with "k" from 1000 Hz, else whole Hz.
    static juce::String frequencyLabel (float centreHz);

    void paint (juce::Graphics&) override;

    std::vector<BandDecay> bands;
};
