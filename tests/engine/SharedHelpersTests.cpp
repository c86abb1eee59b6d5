#include <gtest/gtest.h>

#include "engine/dsp/DspHelpers.h"
#include "engine/signals/PinkNoiseFilter.h"
#include "engine/analysis/TransferCurves.h"

#include <algorithm>
#include <cmath>
#include <vector>

// The helpers that replaced per-screen copies: transform sizes, the Hann window, band
// levels, the level slider's gain, the microphone input and the pink-noise fill.

TEST (SharedHelpers, TransformOrders)
{
    struct Case { long long n; int atLeast; int atMost; };
    const Case cases[] = {
        { -5, 0, 0 }, { 0, 0, 0 }, { 1, 0, 0 }, { 2, 1, 1 }, { 3, 2, 1 }, { 4, 2, 2 }, { 5, 3, 2 },
        { 4095, 12, 11 }, { 4096, 12, 12 }, { 4097, 13, 12 }, { (1LL << 30) + 1, 31, 30 },
    };
    for (auto& c : cases)
    {
        EXPECT_EQ (fftOrderAtLeast (c.n), c.atLeast) << c.n;
        EXPECT_EQ (fftOrderAtMost (c.n), c.atMost) << c.n;
    }
}

TEST (SharedHelpers, HannWindowSymmetricAndPeriodic)
{
    // Closed forms: 0.5 (1 - cos (2 pi i / d)).
    const std::vector<float> symmetric5 { 0.0f, 0.5f, 1.0f, 0.5f, 0.0f };
    const std::vector<float> periodic4 { 0.0f, 0.5f, 1.0f, 0.5f };
    const auto s = hannWindow (5, false);
    const auto p = hannWindow (4, true);
    ASSERT_EQ (s.size(), 5u);
    ASSERT_EQ (p.size(), 4u);
    for (size_t i = 0; i < s.size(); ++i)
        EXPECT_NEAR (s[i], symmetric5[i], 1e-7f) << i;
    for (size_t i = 0; i < p.size(); ++i)
        EXPECT_NEAR (p[i], periodic4[i], 1e-7f) << i;

    EXPECT_TRUE (hannWindow (0, false).empty());
    EXPECT_EQ (hannWindow (1, false), std::vector<float> { 1.0f });

    // A long symmetric window is symmetric to the last bit, peaks at 1 in the middle.
    const auto w = hannWindow (4097, false);
    for (size_t i = 0; i < w.size(); ++i)
        ASSERT_EQ (w[i], w[w.size() - 1 - i]) << i;
    EXPECT_FLOAT_EQ (w[2048], 1.0f);
}

TEST (SharedHelpers, BandLevelsAndSpectrumPower)
{
    const std::vector<float> db { -10.0f, -20.0f, -30.0f, 0.0f };
    // 0.1 + 0.01 + 0.001 = 0.111; mean 0.037.
    EXPECT_NEAR (bandLevelDb (db, 0, 2, BandLevel::powerSum), -9.5468f, 1e-3f);
    EXPECT_NEAR (bandLevelDb (db, 2, 0, BandLevel::powerMean), -14.3180f, 1e-3f) << "edges swapped";
    EXPECT_NEAR (bandLevelDb (db, 0, 2, BandLevel::dbMean), -20.0f, 1e-5f);
    EXPECT_NEAR (bandLevelDb (db, -3, 99, BandLevel::dbMean), -15.0f, 1e-5f) << "edges held inside";
    EXPECT_NEAR (bandLevelDb (db, 3, 3, BandLevel::powerSum), 0.0f, 1e-5f);
    EXPECT_EQ (bandLevelDb ({}, 0, 4, BandLevel::powerSum), -200.0f);
    EXPECT_EQ (bandLevelDb ({}, 0, 4, BandLevel::dbMean), 0.0f);

    // 0.111 + 1 = 1.111.
    EXPECT_NEAR (spectrumPowerDb (db), 0.4571f, 1e-3f);
    EXPECT_EQ (spectrumPowerDb ({}), -200.0f);

    // bandAverage is the power mean between its own edges.
    const std::vector<float> flat (1025, -6.0f);
    EXPECT_NEAR (bandAverage (flat, 23.4375, 1000.0f, 1.0f / 3.0f), -6.0f, 1e-4f);
}

TEST (SharedHelpers, LevelSliderGainIsTheSquareOfThePercent)
{
    struct Case { double percent; float gain; };
    const Case cases[] = { { 0.0, 0.0f }, { 25.0, 0.0625f }, { 32.0, 0.1024f }, { 50.0, 0.25f }, { 100.0, 1.0f },
                           { 150.0, 1.0f }, { -10.0, 0.0f }, { std::nan (""), 0.0f } };
    for (auto& c : cases)
        EXPECT_FLOAT_EQ (levelGainForPercent (c.percent), c.gain) << c.percent;

    EXPECT_NEAR (levelPercentForGain (0.064), 25.298f, 1e-3f);
    EXPECT_FLOAT_EQ (levelPercentForGain (0.25), 50.0f);
    EXPECT_FLOAT_EQ (levelPercentForGain (4.0), 100.0f);
    EXPECT_EQ (levelPercentForGain (0.0), 0.0f);
    EXPECT_EQ (levelPercentForGain (-1.0), 0.0f);
    EXPECT_EQ (levelPercentForGain (std::nan ("")), 0.0f);
}

TEST (SharedHelpers, MicrophoneInputIsTheChosenOrTheLastChannel)
{
    const float a[1] {}, b[1] {}, c[1] {};
    const float* inputs[] { a, b, c };
    struct Case { int numInputs; int choice; const float* expected; };
    const Case cases[] = { { 3, 0, a }, { 3, 1, b }, { 3, 2, c }, { 3, 7, c }, { 2, 7, b }, { 3, -1, a }, { 0, 0, nullptr } };
    for (auto& k : cases)
        EXPECT_EQ (micInputOf (inputs, k.numInputs, k.choice), k.expected) << k.numInputs << " " << k.choice;
    EXPECT_EQ (micInputOf (nullptr, 2, 0), nullptr);
}

// Outputs { a, null, b } of six samples each: only the first numSamples of each present
// channel among the first numChannels become zero; the rest keep what they held.
TEST (SharedHelpers, ClearOutputsSilencesThePresentChannelsOnly)
{
    struct Case { int numChannels, numSamples, zerosA, zerosB; };
    const Case cases[] = {
        { 3, 4, 4, 4 },    // the null middle channel is skipped
        { 2, 4, 4, 0 },    // b is not one of the device's channels
        { 3, 2, 2, 2 },    // a short block clears only its own samples
        { 3, 0, 0, 0 },
        { 3, -5, 0, 0 },
        { 0, 4, 0, 0 },
    };

    // The number of leading zeros, checking that none follows them.
    auto leadingZeros = [] (const std::vector<float>& v)
    {
        const auto firstNonZero = std::find_if (v.begin(), v.end(), [] (float x) { return x != 0.0f; });
        EXPECT_EQ (std::count (firstNonZero, v.end(), 0.0f), 0);
        return (int) (firstNonZero - v.begin());
    };

    for (const auto& c : cases)
    {
        std::vector<float> a (6, 1.0f), b (6, 1.0f);
        float* outputs[] { a.data(), nullptr, b.data() };
        clearOutputs (outputs, c.numChannels, c.numSamples);
        EXPECT_EQ (leadingZeros (a), c.zerosA) << c.numChannels << " x " << c.numSamples;
        EXPECT_EQ (leadingZeros (b), c.zerosB) << c.numChannels << " x " << c.numSamples;
    }
    clearOutputs (nullptr, 2, 64); // a device without output buffers
}

TEST (SharedHelpers, PinkNoiseFillIsTheFilterSampleBySampleTimesTheGain)
{
    juce::Random r1 (42), r2 (42);
    PinkNoiseFilter f1, f2;
    std::vector<float> filled (512);
    f1.fill (r1, filled.data(), (int) filled.size(), 0.5);
    for (size_t i = 0; i < filled.size(); ++i)
        ASSERT_EQ (filled[i], (float) ((double) f2.next (nextWhiteNoise (r2)) * 0.5)) << i;
}

TEST (SharedHelpers, TransferCurvesOfAnInvalidResultAreEmpty)
{
    TransferFunctionWorker::Results invalid;
    invalid.magnitudeDb.assign (513, 0.0f);
    invalid.phaseDeg.assign (513, 0.0f);
    EXPECT_TRUE (transferMagnitudeCurve (invalid, {}).empty());
    EXPECT_TRUE (transferPhaseCurve (invalid, 0.0f).empty());

    // A valid result without smoothing keeps its magnitude; the phase gets the peak delay.
    auto valid = invalid;
    valid.valid = true;
    valid.sampleRate = 48000.0;
    valid.peakMs = 0.5f; // half a millisecond: 180 degrees at 1 kHz
    valid.magnitudeDb[10] = -3.0f;
    EXPECT_EQ (transferMagnitudeCurve (valid, {}), valid.magnitudeDb);
    const auto phase = transferPhaseCurve (valid, 0.0f);
    ASSERT_EQ (phase.size(), 513u);
    // Bin k at k * 46.875 Hz; 1 kHz is between bins; bin 32 is 1500 Hz: -270 deg -> 90.
    auto expected = valid.phaseDeg;
    addDelayToPhase (expected, 48000.0, 0.5);
    EXPECT_EQ (phase, expected);
    EXPECT_NEAR (std::abs (phase[32]), 90.0f, 0.01f);
}
