#pragma once

#include <array>
#include <complex>

// The one place where crossover cascades are designed. The audio engine runs these
// sections as biquads and the response charts evaluate the very same sections, so what
// is drawn and what is heard cannot drift apart.
//
// A cascade is up to four second-order sections, all at the same corner, followed by an
// optional first-order section when the order is odd. The order is slope / 6 (integer
// division), at least 1 and at most 8: 0..11 dB/oct give a single first-order section,
// 12 gives one second-order section, 18 one second-order and one first-order section,
// 48 (and anything steeper) four second-order sections.
//
// Families (the Q of second-order section i, 0-based, for order d):
//   0 Linkwitz-Riley: 0.70710677 for every section, at every order.
//   1 Butterworth:    -1 / (2 cos(pi (2 (i + 1) + d - 1) / (2 d))).
//   other  Bessel:    fixed per-order table.
//
// The record is a plain value with fixed-size storage: designing and copying it never
// allocates, so it can be handed to the audio thread.
struct CrossoverDesign
{
    enum Family
    {
        linkwitzRiley = 0,
        butterworth = 1,
        bessel = 2
    };

    static constexpr int maxOrder = 8;
    static constexpr int maxSecondOrderSections = 4;

    // One section, a0 normalised to 1:
    //   H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
    // A first-order section has b2 = a2 = 0. The default section passes the signal.
    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    std::array<Section, maxSecondOrderSections> secondOrder {};
    int numSecondOrder = 0;     // 0..4 sections of secondOrder in use
    bool hasFirstOrder = false; // firstOrder follows the second-order sections
    Section firstOrder {};

    // Number of sections in the cascade, first-order section included (0..4).
    int numSections() const noexcept { return numSecondOrder + (hasFirstOrder ? 1 : 0); }

    // Section i of the cascade in running order (0 .. numSections() - 1): the
    // second-order sections, then the first-order one.
    const Section& section (int i) const noexcept
    {
        return i < numSecondOrder ? secondOrder[(size_t) i] : firstOrder;
    }

    bool isEmpty() const noexcept { return numSections() == 0; }
};

// The frequency every filter design uses for a requested frequency: clamped to
// [1, max(1, 0.98 * sampleRate / 2)] Hz, so that a corner at or above the Nyquist
// frequency is designed just below it. A frequency that is NaN gives 1.
double clampDesignFrequency (double freqHz, double sampleRate) noexcept;

// Q of second-order section `index` (0-based) of a cascade of the given family and order
// (order is clamped to 1..8).
double crossoverSectionQ (int family, int order, int index) noexcept;

// Order of the cascade for a slope in dB per octave: slope / 6, clamped to 1..8.
int crossoverOrderForSlope (int slopeDbPerOct) noexcept;

// Designs a high-pass or low-pass cascade. A corner that is not above 0 (or NaN), or a
// sample rate that is not above 0 or not finite, gives an empty design (no filter).
CrossoverDesign designCrossover (int family, int slopeDbPerOct, double cornerHz, double sampleRate,
                                 bool highPass) noexcept;

// Complex response of one section at frequency freqHz.
std::complex<double> crossoverSectionResponse (const CrossoverDesign::Section& s, double freqHz, double sampleRate) noexcept;

// Complex response of the whole cascade at freqHz (1 for an empty design or a sample
// rate that is not above 0).
std::complex<double> crossoverResponse (const CrossoverDesign& design, double freqHz, double sampleRate) noexcept;

// Magnitude of the cascade in dB at freqHz: the sum over its sections of
// 20 log10(|H| + 1e-30). 0 for an empty design or a sample rate that is not above 0.
double crossoverMagnitudeDb (const CrossoverDesign& design, double freqHz, double sampleRate) noexcept;
