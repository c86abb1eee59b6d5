#pragma once

#include "engine/filters/Biquad.h"

#include <array>

// Sound-level frequency weighting (Z, A, C) as a cascade of up to four direct-form-I
// sections, designed by the bilinear transform of the analogue weighting poles
// (20.6 Hz, 107.7 Hz, 737.9 Hz, 12194 Hz) and normalised to 0 dB at 1 kHz.
//
// Thread rules: design on one thread while nothing runs the cascade; process() never
// allocates or locks and may run on the audio thread.
struct WeightingCascade
{
    enum Type { zWeighting = 0, aWeighting = 1, cWeighting = 2 };

    std::array<Biquad, 4> sections {};
    int count = 0;   // sections in use; 0 passes samples unchanged
    int type = zWeighting;

    float process (float x) noexcept
    {
        for (int i = 0; i < count; ++i)
            x = sections[(size_t) i].process (x);
        return x;
    }

    void resetState() noexcept
    {
        for (auto& s : sections)
            s.resetState();
    }

    // 20 log10 of the cascade's gain at freqHz (from its coefficients).
    double magnitudeDb (double freqHz, double sampleRate) const noexcept;
};

// Redesigns the cascade in place for weighting type 0 (Z), 1 (A) or 2 (C) at sampleRate.
// The state is cleared. Type 0, an unknown type or a sample rate that is not positive
// leaves an empty cascade (pass-through).
void designWeightingFilter (WeightingCascade& cascade, int type, double sampleRate);
