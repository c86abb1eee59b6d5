#include "engine/analysis/NoiseCriterion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int bins = 8193; // 16384-point analyser: bin width 48000 / 16384 = 2.9296875 Hz

    std::vector<float> flat (float db, int n = bins) { return std::vector<float> ((size_t) n, db); }

    float db (double power) { return (float) (10.0 * std::log10 (power)); }
}

//==============================================================================
// Octave bands

TEST (OctaveBandLevels, OfAFlatSpectrumSumTheBinsOfEachBand)
{
    // Bin ranges at 48 kHz with 8193 bins: 63 Hz 15..30, 125 Hz 30..60, ..., 8 kHz 1930..3861.
    struct Band { int index, lo, hi; };
    const Band table[] = { { 0, 15, 30 }, { 1, 30, 60 }, { 2, 60, 120 }, { 3, 120, 241 },
                           { 4, 241, 482 }, { 5, 482, 965 }, { 6, 965, 1930 }, { 7, 1930, 3861 } };

    const auto levels = octaveBandLevels (flat (-20.0f), rate);
    for (auto& b : table)
        EXPECT_NEAR (levels[(size_t) b.index], -20.0f + db (b.hi - b.lo + 1), 1e-3f) << "band " << b.index;
}

TEST (OctaveBandLevels, EdgesAreTheTruncatedBinsAroundEachCentre)
{
    // One loud bin at a time: it counts in a band exactly when it lies inside its range.
    struct Case { int bin; int band; bool inside; };
    const Case cases[] = { { 14, 0, false }, { 15, 0, true }, { 30, 0, true }, { 31, 0, false },
                           { 29, 1, false }, { 30, 1, true }, { 60, 1, true }, { 61, 1, false },
                           { 1929, 7, false }, { 1930, 7, true }, { 3861, 7, true }, { 3862, 7, false } };

    for (auto& c : cases)
    {
        auto spectrum = flat (-200.0f);
        spectrum[(size_t) c.bin] = 0.0f;
        const auto levels = octaveBandLevels (spectrum, rate);
        if (c.inside)
            EXPECT_NEAR (levels[(size_t) c.band], 0.0f, 1e-3f) << "bin " << c.bin;
        else
            EXPECT_LT (levels[(size_t) c.band], -150.0f) << "bin " << c.bin;
    }
}

TEST (OctaveBandLevels, TooShortOrNoRateGivesMinus120)
{
    for (auto levels : { octaveBandLevels (flat (0.0f, 3), rate), octaveBandLevels (flat (0.0f), 0.0),
                         octaveBandLevels ({}, rate) })
        for (auto level : levels)
            EXPECT_EQ (level, -120.0f);
}

//==============================================================================
// Noise criterion

TEST (NoiseCriterion, Rating)
{
    auto limits = [] (size_t row)
    {
        std::array<float, 8> l;
        for (size_t b = 0; b < 8; ++b)
            l[b] = noiseCriterionCurves[row].limitDb[b];
        return l;
    };

    // Levels equal to a curve fit that curve (and none before it).
    for (size_t row = 0; row < noiseCriterionCurves.size(); ++row)
        EXPECT_EQ (rateNoiseCriterion (limits (row)), std::optional<int> (15 + 5 * (int) row));

    std::array<float, 8> quiet;
    quiet.fill (-120.0f);
    EXPECT_EQ (rateNoiseCriterion (quiet), std::optional<int> (15));

    // One band 0.1 dB above the NC-65 limits: no curve fits.
    for (size_t b = 0; b < 8; ++b)
    {
        auto loud = limits (10);
        loud[b] += 0.1f;
        EXPECT_FALSE (rateNoiseCriterion (loud).has_value()) << "band " << b;
    }

    // A level just over NC-30's 1 kHz limit (31 dB) rates NC-35.
    auto overOne = limits (3);
    overOne[4] = 31.5f;
    EXPECT_EQ (rateNoiseCriterion (overOne), std::optional<int> (35));
}

TEST (NoiseCriterion, TableRowsMatchTheirChoices)
{
    ASSERT_EQ (noiseCriterionCurves.size(), 11u);
    EXPECT_EQ (noiseCriterionCurves[0].nc, 15);
    EXPECT_EQ (noiseCriterionCurves[0].limitDb[0], 47.0f);
    EXPECT_EQ (noiseCriterionCurves[0].limitDb[7], 11.0f);
    EXPECT_EQ (noiseCriterionCurves[10].nc, 65);
    EXPECT_EQ (noiseCriterionCurves[10].limitDb[0], 80.0f);
    EXPECT_EQ (noiseCriterionCurves[10].limitDb[7], 62.0f);
    EXPECT_EQ (noiseCriterionCurves[5].limitDb[3], 45.0f); // NC-40 at 500 Hz
}

