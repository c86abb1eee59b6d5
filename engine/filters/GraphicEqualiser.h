#pragma once

#include "engine/filters/Biquad.h"

#include <array>

// The engine's 31-band graphic equaliser as it sounds: band i a peaking section of quality
// bandQ at the i-th ISO third-octave centre, designed as the audio path designs it. Every
// routine that predicts what the live equaliser does with a set of gains (its fits, its
// summed curve on screen, the automatic EQ) takes the response from here, so that the
// prediction and the sound agree. Pure functions, any thread.
namespace GraphicEqualiser
{
    constexpr int numBands = 31;
    constexpr float bandQ = 1.41f;

    using Gains = std::array<float, numBands>;

    // Band `band`'s section for gainDb at sampleRate, exactly as the audio path runs it.
    void designBand (Biquad& section, int band, float gainDb, double sampleRate) noexcept;

    // The sections of all 31 bands.
    std::array<Biquad, numBands> design (const Gains& gains, double sampleRate) noexcept;

    // The equaliser's summed response in dB at hz: every section's response added.
    double responseDb (const std::array<Biquad, numBands>& sections, double hz, double sampleRate) noexcept;
    double responseDb (const Gains& gains, double hz, double sampleRate) noexcept;

    // The boosts alone summed (the sections of the bands of positive gain) at hz: what the
    // driver and the amplifier are asked for at most.
    double boostsDb (const Gains& gains, double hz, double sampleRate) noexcept;
}
