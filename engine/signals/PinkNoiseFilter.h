#pragma once

#include <juce_core/juce_core.h>

// Paul Kellet's refined pink-noise filter: white noise in, pink noise out (-3 dB per
// octave), with an output gain of 0.11. Seven double states, no allocation: safe to run
// on the audio thread.
class PinkNoiseFilter
{
public:
    // Filters one white sample (nominally -1..1) and returns the pink sample.
    float next (double white) noexcept;

    // Back to the silent start state.
    void reset() noexcept;

    // Fills numSamples samples with pink noise from the white noise of random, times gain
    // (computed in double). No allocation: safe on the audio thread.
    void fill (juce::Random& random, float* destination, int numSamples, double gain = 1.0) noexcept;

private:
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, b3 = 0.0, b4 = 0.0, b5 = 0.0, b6 = 0.0;
};

// The next white-noise sample of a juce::Random: its next 32-bit output read as an
// unsigned integer, mapped to -1..1 (output / 2^32 * 2 - 1). No allocation or locking.
double nextWhiteNoise (juce::Random& random) noexcept;
