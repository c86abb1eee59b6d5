#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Parametric EQ bands proposed from a measured response against a target: the points
// where the response deviates most, each with a limited gain, a Q and a severity note,
// and the response those bands predict. Pure functions for the message thread.
//
// The measured points are taken as evenly spaced from 0 Hz: point i lies at i * binWidth,
// binWidth = freqs[1] - freqs[0] (48000 / 16384 Hz when there are fewer than two
// frequencies or that step is not a positive number).
namespace EQRecommendation
{
    // Target choices of the recommendation screen (its combo-box ids).
    enum Target : int
    {
        none = 0,           // nothing chosen: the in-car target
        harmanInCar = 1,    // 0 dB to 2 kHz, -3 dB/oct above
        flat = 2,
        currentTarget = 3   // the applied target curve; the in-car target while there is none
    };

    // The band counts offered, in list order.
    constexpr int bandCountChoices[] = { 5, 7, 10, 15, 31 };

    struct Settings
    {
        int maxBands = 7;
        float minDeviationDb = 1.0f; // a point must deviate at least this much
        float maxGainDb = 6.0f;      // gains are limited to +-maxGainDb
        int target = none;
    };

    // One proposed band.
    struct Band
    {
        float freq = 0.0f;   // centre in Hz: the frequency of the chosen point
        float gainDb = 0.0f; // positive = boost, within +-maxGainDb
        float q = 1.0f;      // 2.0 above 6 dB, 1.5 above 3 dB, else 1.0
        juce::String note;   // "Major correction", "Moderate" or "Minor"
    };

    struct Result
    {
        std::vector<Band> bands;        // by frequency, ascending
        std::vector<float> predictedDb; // measured plus every band's peaking response, per point
    };

    // Spacing of the measured points (see above).
    double binWidth (const std::vector<float>& measuredFreqs);

    // The target at every measured point for the chosen target.
    std::vector<float> targetAtPoints (size_t numPoints, double binWidthHz, int target,
                                       const std::vector<float>& targetFreqs, const std::vector<float>& targetDb);

    // The recommendation. Candidates are the local maxima of |target - measured| of at
    // least minDeviationDb between 30 Hz and 18 kHz, the first two and last two points
    // excluded. Taken by falling |deviation| (ties: lower frequency first), a candidate
    // within 1/6 octave of a band already chosen is skipped, until maxBands are chosen.
    // An empty measurement gives an empty result (no predicted curve either).
    Result recommend (const std::vector<float>& measuredFreqs, const std::vector<float>& measuredDb,
                      const std::vector<float>& targetFreqs, const std::vector<float>& targetDb,
                      const Settings& settings);

    // Q and note of a band of the given gain.
    float qForGain (float gainDb);
    juce::String noteForGain (float gainDb);

    // "Freq(Hz),Gain(dB),Q,Note\n" and one line per band: the frequency truncated to an
    // integer, the gain and Q with two decimals, the note.
    juce::String toCsv (const std::vector<Band>& bands);
}
