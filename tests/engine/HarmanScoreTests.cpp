#include <gtest/gtest.h>

#include "engine/dsp/DspHelpers.h"
#include "engine/tuning/HarmanScore.h"

#include <cmath>

namespace
{
    constexpr double rate = 48000.0;

    std::vector<float> flat (size_t size, float level) { return std::vector<float> (size, level); }

    // A target that tilts by dbPerOctave about 1 kHz.
    std::function<float (float)> tilt (float dbPerOctave)
    {
        return [dbPerOctave] (float hz) { return dbPerOctave * std::log2 (hz / 1000.0f); };
    }
}

//==============================================================================
TEST (HarmanScore, FlatSpectrumOnFlatTargetScoresFullWhateverTheLevels)
{
    struct Case { size_t size; double sampleRate; float level; float targetLevel; };
    const Case cases[] = {
        { 8193, 48000.0, -60.0f, 0.0f },
        { 8193, 48000.0, 12.0f, -35.0f },
        { 4097, 44100.0, -20.0f, 80.0f },
        { 513, 96000.0, -90.0f, -3.0f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (computeHarmanScore (flat (c.size, c.level), c.sampleRate, [&] (float) { return c.targetLevel; }), 100.0f)
            << c.size << " bins at " << c.level << " dB";
}

TEST (HarmanScore, ScoreFallsWithTheRmsDeviationFromTheTarget)
{
    // A flat response against a target tilted by a dB per octave about 1 kHz: the 61 points
    // run evenly in log frequency over +-log2(10) octaves, so the RMS deviation is
    // a * log2(10) * sqrt(mean of ((i - 30) / 30)^2) = a * 1.9496193; score = 100 - 8.333333 * rms.
    struct Case { float dbPerOctave; float expected; };
    const Case cases[] = {
        { 1.0f, 83.753173f },
        { 3.0f, 51.259519f },
        { -3.0f, 51.259519f },
        { 6.0f, 2.519038f },
        { 12.0f, 0.0f }, // clamped
    };

    for (const auto& c : cases)
        EXPECT_NEAR (computeHarmanScore (flat (8193, -40.0f), rate, tilt (c.dbPerOctave)), c.expected, 2e-3f)
            << c.dbPerOctave << " dB/octave";
}

TEST (HarmanScore, SpectrumThatFollowsTheTargetAtAnyLevelLosesOnlyItsReferenceOffset)
{
    // The spectrum is the tilted target itself, 30 dB lower.
    const int size = 8193;
    const double binHz = rate / 2.0 / (size - 1);
    std::vector<float> spectrum ((size_t) size);
    for (int k = 0; k < size; ++k)
        spectrum[(size_t) k] = -30.0f + 3.0f * std::log2 ((float) juce::jmax (1.0, k * binHz) / 1000.0f);

    // The only deviation left is the constant one between the 1 kHz band level (a power
    // mean over a third of an octave of the slope) and the curve's value at 1 kHz, -30 dB.
    const float offset = bandAverage (spectrum, binHz, 1000.0f, 1.0f / 3.0f) - -30.0f;
    EXPECT_GT (std::abs (offset), 0.01f);
    EXPECT_NEAR (computeHarmanScore (spectrum, rate, tilt (3.0f)), 100.0f - 8.333333f * std::abs (offset), 0.01f);

    // Against the opposite tilt it deviates by 6 dB per octave (see the table above).
    EXPECT_NEAR (computeHarmanScore (spectrum, rate, tilt (-3.0f)), 2.519038f, 0.3f);
}

TEST (HarmanScore, UnusableInputScoresZero)
{
    const auto target = tilt (0.0f);
    EXPECT_EQ (computeHarmanScore ({}, rate, target), 0.0f);
    EXPECT_EQ (computeHarmanScore (flat (100, 0.0f), 0.0, target), 0.0f);
    EXPECT_EQ (computeHarmanScore (flat (100, 0.0f), -48000.0, target), 0.0f);
    EXPECT_EQ (computeHarmanScore (flat (100, 0.0f), rate, {}), 0.0f);
    EXPECT_EQ (computeHarmanScore (flat (100, std::nanf ("")), rate, target), 0.0f);
}

TEST (HarmanScore, SingleBinSpectrumDoesNotReadPastItsEnd)
{
    EXPECT_FLOAT_EQ (computeHarmanScore (flat (1, -10.0f), rate, tilt (0.0f)), 100.0f);
    EXPECT_FLOAT_EQ (computeHarmanScore (flat (2, -10.0f), rate, tilt (0.0f)), 100.0f);
}

//==============================================================================
TEST (MatchBandLevel, MovesTheSpectrumToTheReferenceLevel)
{
    struct Case { size_t size; double sampleRate; float level; size_t refSize; double refRate; float refLevel; };
    const Case cases[] = {
        { 8193, 48000.0, -40.0f, 8193, 48000.0, -10.0f },
        { 8193, 48000.0, 5.0f, 4097, 44100.0, -62.5f },
        { 2049, 96000.0, -80.0f, 16385, 48000.0, -80.0f },
    };

    for (const auto& c : cases)
    {
        auto spectrum = flat (c.size, c.level);
        matchBandLevel (spectrum, c.sampleRate, flat (c.refSize, c.refLevel), c.refRate);
        for (float v : spectrum)
            ASSERT_NEAR (v, c.refLevel, 1e-3f);
    }
}

TEST (MatchBandLevel, AddsOneOffsetTakenFrom200HzTo5kHz)
{
    // Reference flat at -20 dB; the spectrum flat at -50 dB but for a strong bump at 60 Hz
    // and one at 15 kHz, both outside the matched bands: the offset is exactly +30 dB and
    // the bumps keep their height above the rest.
    const size_t size = 8193;
    const double binHz = rate / 2.0 / (double) (size - 1);
    auto spectrum = flat (size, -50.0f);
    for (size_t k = 0; k < size; ++k)
    {
        const double hz = (double) k * binHz;
        if (std::abs (hz - 60.0) < 20.0 || std::abs (hz - 15000.0) < 500.0)
            spectrum[k] = 0.0f;
    }

    const auto before = spectrum;
    matchBandLevel (spectrum, rate, flat (size, -20.0f), rate);

    for (size_t k = 0; k < size; ++k)
        ASSERT_NEAR (spectrum[k] - before[k], 30.0f, 1e-3f) << k;
}

TEST (MatchBandLevel, ShortRatelessOrNotANumberInputIsLeftAlone)
{
    const auto seven = flat (7, -30.0f);
    const auto eight = flat (8, 0.0f);

    // A spectrum with one bin at 1 kHz that is not a number: the offset would be one too.
    auto withBin = [] (float bad) { auto v = flat (8193, -30.0f); v[341] = bad; return v; };

    struct Case { std::vector<float> spectrum; double rate; std::vector<float> reference; double refRate; };
    const Case cases[] = {
        { seven, rate, flat (8193, 0.0f), rate },
        { flat (8193, -30.0f), rate, seven, rate },
        { flat (8193, -30.0f), 0.0, eight, rate },
        { flat (8193, -30.0f), rate, eight, -1.0 },
        { withBin (std::nanf ("")), rate, flat (8193, 0.0f), rate },
        { withBin (INFINITY), rate, flat (8193, 0.0f), rate },
        { flat (8193, -30.0f), rate, withBin (std::nanf ("")), rate },
    };

    for (const auto& c : cases)
    {
        auto spectrum = c.spectrum;
        matchBandLevel (spectrum, c.rate, c.reference, c.refRate);
        EXPECT_EQ (spectrum.size(), c.spectrum.size());
        for (size_t k = 0; k < spectrum.size(); ++k)
            ASSERT_TRUE (spectrum[k] == c.spectrum[k] || (std::isnan (spectrum[k]) && std::isnan (c.spectrum[k]))) << k;
    }
}

//==============================================================================
TEST (LevelPercent, PercentToDb)
{
    // 20 log10 ((p / 100)^2), the square rounded to single precision; -100 at the bottom.
    struct Case { double percent; float db; };
    const Case cases[] = {
        { 100.0, 0.0f },
        { 150.0, 0.0f },          // clamped to 100
        { 50.0, -12.0412f },
        { 25.0, -24.0824f },
        { 0.5, -92.0412f },
        { 0.34, -98.7408f },
        { 0.1, -100.0f },         // -120 dB, held at -100
        { 0.0, -100.0f },
        { -20.0, -100.0f },       // clamped to 0
    };

    for (const auto& c : cases)
        EXPECT_NEAR (percentToDb (c.percent), c.db, 1e-4f) << c.percent;

    EXPECT_EQ (percentToDb (std::nan ("")), -100.0f);
}

TEST (LevelPercent, FormatLevelPercent)
{
    struct Case { double percent; const char* text; };
    const Case cases[] = {
        { 50.0, "50%  -12.0 dB" },
        { 100.0, "100%  0.0 dB" },
        { 25.0, "25%  -24.1 dB" },
        { 25.9, "25%  -23.5 dB" },   // the percentage is truncated, the level is not
        { 0.5, "0%  -92.0 dB" },     // -92.04 dB is above -99
        { 0.34, "0%  -98.7 dB" },
        { 0.33, "0%  mute" },        // -99.26 dB
        { 0.0, "0%  mute" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (formatLevelPercent (c.percent), juce::String (c.text)) << c.percent;
}

TEST (HarmanScore, LiveViewsScoreAFlatCarAsFlat)
{
    // Pink noise through a flat car: the microphone's power per bin falls 3 dB per octave,
    // the transfer function is level. Both views of one car score it alike, whatever the
    // smoothing.
    const size_t size = 8193;
    const double binHz = rate / 2.0 / (double) (size - 1);
    std::vector<float> pinkBins (size), transfer (size, 0.0f);
    pinkBins[0] = -20.0f;
    for (size_t k = 1; k < size; ++k)
        pinkBins[k] = -20.0f - 10.0f * std::log10 ((float) ((double) k * binHz / 1000.0));

    for (float fraction : { 0.0f, 1.0f / 6.0f, 1.0f / 3.0f, 1.0f })
    {
        SCOPED_TRACE (fraction);
        const auto target = tilt (0.0f);
        auto smoothed = pinkBins;
        smoothMagnitudeDb (smoothed, fraction);
        const float signal = computeHarmanScore (liveScoredSpectrum (smoothed, true, fraction), rate, target);
        const float ratio = computeHarmanScore (liveScoredSpectrum (transfer, false, fraction), rate, target);
        EXPECT_GE (signal, 95.0f);
        EXPECT_NEAR (ratio, 100.0f, 0.01f);
        // Scored bin by bin, the pink slope would read as a tilt of -3 dB per octave.
        EXPECT_LT (computeHarmanScore (smoothed, rate, target), 70.0f);
    }
}
