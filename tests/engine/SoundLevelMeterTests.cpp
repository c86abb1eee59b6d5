#include "engine/analysis/SoundLevelMeter.h"
#include "engine/filters/WeightingFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

std::vector<float> sine (double amplitude, double freq, double rate, int n)
{
    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = (float) (amplitude * std::sin (2.0 * pi * freq * i / rate));
    return v;
}

// Feeds a signal in blocks of 256 and returns the uncalibrated reading.
SoundLevelMeter::Reading meterReading (int weighting, double rate, const std::vector<float>& signal)
{
    SoundLevelMeter meter;
    meter.prepare (rate);
    meter.setWeighting (weighting);
    for (size_t i = 0; i < signal.size(); i += 256)
        meter.pushBlock (signal.data() + i, (int) std::min<size_t> (256, signal.size() - i));
    return meter.readWindow();
}
} // namespace

// IEC 61672-1 table of nominal A and C weightings with the class 1 acceptance limits.
struct WeightingCase
{
    double freq, aDb, cDb, tolPlus, tolMinus;
};

TEST (WeightingFilter, MatchesTheStandardsTableWithinClass1AtBothRates)
{
    const WeightingCase table[] = {
        { 31.5, -39.4, -3.0, 1.5, 1.5 },
        { 100.0, -19.1, -0.3, 1.0, 1.0 },
        { 1000.0, 0.0, 0.0, 0.7, 0.7 },
        { 4000.0, 1.0, -0.8, 1.0, 1.0 },
        { 10000.0, -2.5, -4.4, 2.0, 3.0 },
    };
    for (double rate : { 48000.0, 44100.0 })
    {
        WeightingCascade a, c;
        designWeightingFilter (a, WeightingCascade::aWeighting, rate);
        designWeightingFilter (c, WeightingCascade::cWeighting, rate);
        EXPECT_EQ (a.count, 3);
        EXPECT_EQ (c.count, 2);
        for (const auto& row : table)
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz rate, " << row.freq << " Hz");
            const double ga = a.magnitudeDb (row.freq, rate), gc = c.magnitudeDb (row.freq, rate);
            EXPECT_LE (ga, row.aDb + row.tolPlus);
            EXPECT_GE (ga, row.aDb - row.tolMinus);
            EXPECT_LE (gc, row.cDb + row.tolPlus);
            EXPECT_GE (gc, row.cDb - row.tolMinus);
        }
        EXPECT_NEAR (a.magnitudeDb (1000.0, rate), 0.0, 1e-3);
        EXPECT_NEAR (c.magnitudeDb (1000.0, rate), 0.0, 1e-3);
    }
}

TEST (WeightingFilter, ZUnknownTypeAndBadRateAreEmptyPassThrough)
{
    WeightingCascade w;
    designWeightingFilter (w, WeightingCascade::aWeighting, 48000.0);
    for (auto [type, rate] : { std::pair { 0, 48000.0 }, { 7, 48000.0 }, { 1, 0.0 }, { 2, -1.0 }, { 1, std::nan ("") } })
    {
        designWeightingFilter (w, type, rate);
        EXPECT_EQ (w.count, 0);
        EXPECT_EQ (w.process (0.25f), 0.25f);
    }
}

TEST (SoundLevelMeter, SinesReadTheirWeightedLevels)
{
    // A full-scale 1 kHz sine reads -3.0 in every weighting; a 100 Hz sine reads about
    // 19.2 dB lower in A and 0.3 dB lower in C than in Z (IEC: -19.1 / -0.3 nominal).
    for (double rate : { 48000.0, 44100.0 })
    {
        const auto k1 = sine (1.0, 1000.0, rate, (int) rate / 2);
        const auto h100 = sine (0.5, 100.0, rate, (int) rate);
        for (int w = 0; w < 3; ++w)
            EXPECT_NEAR (meterReading (w, rate, k1).levelDb, -3.01, 0.06) << w;
        const float z = meterReading (0, rate, h100).levelDb;
        EXPECT_NEAR (z, -9.03, 0.1);
        EXPECT_NEAR (meterReading (1, rate, h100).levelDb - z, -19.2, 0.15);
        EXPECT_NEAR (meterReading (2, rate, h100).levelDb - z, -0.3, 0.1);
    }
    EXPECT_STREQ (weightingSuffix (1), " dB(A)");
    EXPECT_STREQ (weightingSuffix (9), " dB(C)");
    EXPECT_STREQ (weightingSuffix (-1), " dB(Z)");
}

TEST (SoundLevelMeter, ReadsOnlyTheLast50ms)
{
    // A loud burst followed by exactly one window of quiet: the burst is outside the
    // window; one sample less of quiet and it is inside.
    for (auto [rate, window] : { std::pair { 48000.0, 2400 }, { 44100.0, 2205 } })
    {
        SoundLevelMeter meter;
        meter.prepare (rate);
        meter.setWeighting (0);
        EXPECT_EQ (meter.windowSamples(), window);
        std::vector<float> loud (1000, 0.5f), quiet ((size_t) window - 1, 0.0f);
        meter.pushBlock (loud.data(), (int) loud.size());
        meter.pushBlock (quiet.data(), (int) quiet.size());
        EXPECT_GT (meter.readWindow().levelDb, -80.0f);
        const float one = 0.0f;
        meter.pushBlock (&one, 1);
        EXPECT_NEAR (meter.readWindow().levelDb, -200.0f, 1e-3f);
        EXPECT_NEAR (meter.readWindow().peakDbfs, -200.0f, 1e-3f);
    }
}

TEST (SoundLevelMeter, CalibrationAcceptsACalibratorAndRefusesSilenceAndClipping)
{
    struct Case
    {
        const char* name;
        float levelDb, peakDbfs;
        CalibrationCheck check;
        float offset;
    };
    const Case cases[] = {
        { "calibrator at -26 dBFS", -26.0f, -23.0f, CalibrationCheck::accepted, 120.0f },
        { "just loud enough", -80.0f, -77.0f, CalibrationCheck::accepted, 174.0f },
        { "silence keeps the offset", -200.0f, -200.0f, CalibrationCheck::tooQuiet, 5.0f },
        { "below -80 dBFS", -80.5f, -77.0f, CalibrationCheck::tooQuiet, 5.0f },
        { "clipped input", -2.0f, -0.5f, CalibrationCheck::clipped, 5.0f },
        { "not a number", std::nanf (""), -3.0f, CalibrationCheck::tooQuiet, 5.0f },
    };
    for (const auto& c : cases)
    {
        const auto out = calibrationOffsetFor ({ c.levelDb, c.peakDbfs }, 5.0f);
        EXPECT_EQ (out.check, c.check) << c.name;
        EXPECT_NEAR (out.offsetDb, c.offset, 1e-4f) << c.name;
    }

    // Through the meter: a 1 kHz tone at -20 dBFS rms calibrated to 94 dB, and pressing
    // again with the same tone gives the same offset.
    const auto r = meterReading (1, 48000.0, sine (0.1 * std::sqrt (2.0), 1000.0, 48000.0, 24000));
    const auto first = calibrationOffsetFor (r, 0.0f);
    ASSERT_EQ (first.check, CalibrationCheck::accepted);
    EXPECT_NEAR (r.levelDb + first.offsetDb, 94.0f, 1e-4f);
    EXPECT_NEAR (first.offsetDb, 114.0f, 0.05f);
    EXPECT_NEAR (calibrationOffsetFor (r, first.offsetDb).offsetDb, first.offsetDb, 1e-4f);
}

TEST (SoundLevelMeter, AveragingConstants)
{
    // The amounts of the box in order: low-pass cut-offs and FIFO depths.
    const float alphas[] = { 0.0994f, 0.1890f, 0.3422f, 0.0994f, 0.0994f, 0.0994f }; // "FIFO 64" in LPF mode: 0.25 Hz
    const int depths[] = { 4, 8, 16, 32, 64, 100 };
    ASSERT_EQ (spectrumAveragingAmounts.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_NEAR (lpfAveragingAlpha (spectrumAveragingAmounts[i].lowPassHz), alphas[i], 1e-4f) << i;
        EXPECT_EQ (spectrumAveragingAmounts[i].fifoDepth, depths[i]) << i;
    }
    EXPECT_EQ (lpfAveragingAlpha (0.0), 0.01f);   // held inside 0.01 .. 0.99
    EXPECT_EQ (lpfAveragingAlpha (100.0), 0.99f);

    std::vector<float> state;
    lpfAverageInto (state, { 10.0f, 20.0f }, 0.5f);
    EXPECT_EQ (state, (std::vector<float> { 10.0f, 20.0f }));  // first spectrum taken as is
    lpfAverageInto (state, { 20.0f, 0.0f }, 0.5f);
    EXPECT_EQ (state, (std::vector<float> { 15.0f, 10.0f }));
    lpfAverageInto (state, { 1.0f }, 0.5f);
    EXPECT_EQ (state, (std::vector<float> { 1.0f }));
}

TEST (SoundLevelMeter, SwitchingWeightingTakesEffectOnTheNextBlock)
{
    // Switching weighting mid-stream takes effect on the next block and the reading
    // settles on the new weighting's level.
    SoundLevelMeter meter;
    meter.prepare (48000.0);
    meter.setWeighting (0);
    const auto s = sine (1.0, 100.0, 48000.0, 48000);
    meter.pushBlock (s.data(), 24000);
    const float z = meter.readWindow().levelDb;
    meter.setWeighting (1);
    meter.pushBlock (s.data() + 24000, 24000);
    EXPECT_NEAR (meter.readWindow().levelDb - z, -19.2f, 0.2f);
}
