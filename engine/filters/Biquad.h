#pragma once

#include "engine/filters/CrossoverDesign.h"

#include <complex>

// One second-order filter section in single precision: five coefficients (a0 normalised
// to 1) and the direct-form-I state, nine floats in this order:
//   b0, b1, b2, a1, a2, x1, x2 (previous inputs), y1, y2 (previous outputs).
//
//   y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2
//
// A default section passes its input through unchanged. Used by the engine's equaliser,
// crossover and peaking stages and by weighting filters. Running a section never
// allocates or locks, so it is safe on the audio thread.
struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

    // True for a section that a stage may skip: b0 exactly 1 and b1 exactly 0, which is
    // what setPassThrough() and a peaking design of (near) zero gain leave.
    bool isPassThrough() const noexcept { return b0 == 1.0f && b1 == 0.0f; }

    // Coefficients of a section that passes the signal; the state is not touched.
    void setPassThrough() noexcept;

    // Peaking section (constant-Q bell) of gainDb at freqHz with quality q; only the five
    // coefficients are written, the state is kept. The frequency is clamped like every
    // filter design (clampDesignFrequency). |gainDb| < 0.05 dB, or a gain, q or sample
    // rate that is not a usable number, gives the pass-through coefficients instead.
    void setPeaking (double freqHz, double gainDb, double q, double sampleRate) noexcept;

    // Coefficients from a crossover section, rounded to single precision; the state is
    // not touched.
    void setCoefficients (const CrossoverDesign::Section& s) noexcept;

    // Coefficients of another section; the state is not touched.
    void copyCoefficientsFrom (const Biquad& other) noexcept
    {
        b0 = other.b0;
        b1 = other.b1;
        b2 = other.b2;
        a1 = other.a1;
        a2 = other.a2;
    }

    // Clears x1, x2, y1, y2.
    void resetState() noexcept { x1 = x2 = y1 = y2 = 0.0f; }

    // Filters one sample.
    float process (float x) noexcept
    {
        const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    // Filters a block in place.
    void process (float* samples, int numSamples) noexcept;

    // Complex response of the section's coefficients at freqHz (evaluated in double).
    std::complex<double> response (double freqHz, double sampleRate) const noexcept;

    // 20 log10 |response|.
    double magnitudeDb (double freqHz, double sampleRate) const noexcept;
};
