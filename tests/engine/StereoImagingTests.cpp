#include "engine/analysis/StereoImaging.h"

#include "engine/filters/Biquad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

using namespace StereoImaging;

namespace
{
    constexpr double fs = 48000.0;
    constexpr double pi = 3.14159265358979323846;
    constexpr float noLevel = std::numeric_limits<float>::quiet_NaN();

    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    // The sweep of a 2 s run, made once (the shortest the screen offers).
    const LogSweep& sweep2s()
    {
        static const LogSweep sweep = makeLogSweep (fs, 2000, 20.0, 20000.0);
        return sweep;
    }

    // The sweep as the microphone hears one side: scaled by gain and delayed by `delay`
    // samples (a fraction by a 255-tap Blackman-windowed sinc), then half a second more.
    std::vector<float> recordingOf (const LogSweep& sweep, double gain, double delay)
    {
        const auto& s = sweep.sweep;
        const auto whole = (int) std::floor (delay);
        const double fraction = delay - whole;
        std::vector<float> out ((std::size_t) whole + s.size() + (std::size_t) (fs / 2), 0.0f);

        if (fraction == 0.0)
        {
            for (std::size_t i = 0; i < s.size(); ++i)
                out[(std::size_t) whole + i] = (float) (gain * s[i]);
            return out;
        }

        constexpr int half = 127;
        std::vector<double> kernel (2 * half + 1);
        for (int k = -half; k <= half; ++k)
        {
            const double x = k - fraction;
            const double sinc = x == 0.0 ? 1.0 : std::sin (pi * x) / (pi * x);
            const double w = 0.42 + 0.5 * std::cos (pi * x / (half + 1)) + 0.08 * std::cos (2.0 * pi * x / (half + 1));
            kernel[(std::size_t) (k + half)] = sinc * w;
        }
        for (std::size_t n = 0; n + whole < out.size(); ++n)
        {
            double sum = 0.0;
            for (int k = -half; k <= half; ++k)
            {
                const auto i = (std::int64_t) n - k;
                if (i >= 0 && i < (std::int64_t) s.size())
                    sum += kernel[(std::size_t) (k + half)] * s[(std::size_t) i];
            }
            out[n + (std::size_t) whole] = (float) (gain * sum);
        }
        return out;
    }

    // A valid side with the given band levels (no spectrum: band levels only).
    SideResult sideWith (std::vector<float> levels, float arrivalMs = 0.0f)
    {
        SideResult side;
        side.bandLevels = std::move (levels);
        side.arrivalMs = arrivalMs;
        side.valid = true;
        side.failure = Failure::none;
        return side;
    }
}

//==============================================================================
TEST (StereoImagingBands, CountsAndEnds)
{
    const struct { int perOctave; std::size_t count; float lastHz; } cases[] = {
        { 3, 30, 16255.0f }, { 6, 60, 18245.0f }, { 12, 120, 19330.0f }, { 24, 240, 19897.0f },
    };
    for (const auto& c : cases)
    {
        const auto bands = makeBands (c.perOctave);
        ASSERT_EQ (bands.centres.size(), c.count) << c.perOctave;
        EXPECT_EQ (bands.centres.front(), 20.0f);
        EXPECT_NEAR (bands.centres.back(), c.lastHz, 1.0f) << c.perOctave;
        EXPECT_LE (bands.centres.back(), 20020.0f);
    }

    for (int n : { 0, -3, 1000 })
        EXPECT_TRUE (makeBands (n).centres.empty()) << n;
}

// Band levels from a known spectrum: the mean power of the bins within half a band.
TEST (StereoImagingBands, LevelsFromKnownSpectra)
{
    SideResult side;
    side.valid = true;
    side.binHz = 1.0;
    side.power.assign (16384, 4.0f);
    side.power[0] = 1.0e6f; // bin 0 never counts

    const auto third = makeBands (3);
    computeBandLevels (side, third);
    ASSERT_EQ (side.bandLevels.size(), 30u);
    for (float level : side.bandLevels)
        EXPECT_NEAR (level, 10.0 * std::log10 (4.0), 1e-5);

    // power[k] = k: the band of 1 kHz at 1/3 octave takes bins ceil(1000 / 2^(1/6)) = 891
    // to floor(1000 * 2^(1/6)) = 1122, mean 1006.5.
    for (std::size_t k = 0; k < side.power.size(); ++k)
        side.power[k] = (float) k;
    Bands oneKHz { 3, { 1000.0f } };
    computeBandLevels (side, oneKHz);
    EXPECT_NEAR (side.bandLevels[0], 10.0 * std::log10 (1006.5), 1e-5);

    // Bands narrower than a bin use the bin at their lower edge, never bin 0; bands past
    // the spectrum use its last bin.
    side.binHz = 100.0;
    side.power.assign (200, 1.0f);
    side.power[0] = 1.0e6f;
    side.power[1] = 10.0f;
    side.power[199] = 1000.0f;
    Bands edges { 24, { 20.0f, 150.0f, 20500.0f, 50000.0f } };
    computeBandLevels (side, edges);
    EXPECT_NEAR (side.bandLevels[0], 10.0, 1e-5);
    EXPECT_NEAR (side.bandLevels[1], 0.0, 1e-5);   // 145.7 .. 152.2 Hz: bin 2 alone
    EXPECT_NEAR (side.bandLevels[2], 30.0, 1e-5);  // 20.2 .. 20.8 kHz: past bin 199, so bin 199
    EXPECT_NEAR (side.bandLevels[3], 30.0, 1e-5);

    // Silence reads -200 dB (the floor), not minus infinity.
    side.power.assign (200, 0.0f);
    computeBandLevels (side, edges);
    EXPECT_NEAR (side.bandLevels[1], -200.0, 1e-3);

    // A side that is not valid has a NaN per band.
    side.valid = false;
    computeBandLevels (side, third);
    ASSERT_EQ (side.bandLevels.size(), 30u);
    EXPECT_TRUE (std::all_of (side.bandLevels.begin(), side.bandLevels.end(), [] (float v) { return std::isnan (v); }));
}

//==============================================================================
// Two recordings of one sweep with gains gL, gR and delays dL, dR: every band differs by
// 20 log10(gL / gR), the arrivals by (dL - dR) / fs.
TEST (StereoImagingAnalysis, GainsAndDelaysOfTwoSides)
{
    const struct { double gL, gR, dL, dR; } cases[] = {
        { 1.0, 1.0, 100.0, 100.0 },
        { 1.1220185, 1.0, 109.6, 100.0 },  // the left 1 dB louder and 0.2 ms later
        { 0.5, 1.0, 0.0, 48.0 },
        { 0.3, 0.05, 700.0, 37.0 },
        { 0.01, 0.02, 2400.0, 2400.25 },
    };

    const auto& sweep = sweep2s();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "gL " << c.gL << " gR " << c.gR << " dL " << c.dL << " dR " << c.dR);
        const auto third = makeBands (3);
        auto left = analyseRecording (recordingOf (sweep, c.gL, c.dL), sweep, third);
        auto right = analyseRecording (recordingOf (sweep, c.gR, c.dR), sweep, third);
        ASSERT_TRUE (left.valid && right.valid);
        EXPECT_EQ (left.failure, Failure::none);
        EXPECT_DOUBLE_EQ (left.binHz, fs / 16384.0);
        EXPECT_EQ (left.power.size(), 8192u);

        // The arrival counts from the start of the recording. The parabola through the
        // three largest samples puts a peak that lies between samples up to about an
        // eighth of a sample (2.6 us) off.
        EXPECT_NEAR (left.arrivalMs, c.dL * 1000.0 / fs, 0.004);
        EXPECT_NEAR (right.arrivalMs, c.dR * 1000.0 / fs, 0.004);

        const double e = 20.0 * std::log10 (c.gL / c.gR);
        for (int perOctave : { 3, 24 })
        {
            const auto bands = makeBands (perOctave);
            computeBandLevels (left, bands);
            computeBandLevels (right, bands);
            for (std::size_t b = 0; b < bands.centres.size(); ++b)
                EXPECT_NEAR (left.bandLevels[b] - right.bandLevels[b], e, 0.02) << bands.centres[b] << " Hz";

            const auto verdict = computeVerdict (left, right, bands);
            EXPECT_NEAR (verdict.levelDiffDb, e, 0.01);
            EXPECT_NEAR (verdict.arrivalDiffMs, (c.dL - c.dR) * 1000.0 / fs, 0.004);

            // A difference of 1.5 dB or more everywhere is one region over (nearly) all bands.
            const auto regions = findBiasedRegions (left, right, bands);
            if (std::abs (e) < 1.5)
            {
                EXPECT_TRUE (regions.empty());
            }
            else
            {
                ASSERT_EQ (regions.size(), 1u);
                EXPECT_NEAR (regions[0].meanDiffDb, e, 0.02);
                EXPECT_GE (regions[0].bandCount, (int) bands.centres.size() * 9 / 10);
            }
        }
    }
}

// A bell of +4 dB at 2 kHz on the left side only: one region around 2 kHz, left louder,
// and the level difference over 100 Hz .. 10 kHz is positive but small.
TEST (StereoImagingAnalysis, PeakOnOneSideMakesARegion)
{
    const auto& sweep = sweep2s();
    auto leftRecording = recordingOf (sweep, 0.5, 200.0);
    Biquad bell;
    bell.setPeaking (2000.0, 4.0, 1.0, fs);
    for (auto& v : leftRecording)
        v = bell.process (v);

    const auto bands = makeBands (6);
    const auto left = analyseRecording (leftRecording, sweep, bands);
    const auto right = analyseRecording (recordingOf (sweep, 0.5, 200.0), sweep, bands);
    const auto regions = findBiasedRegions (left, right, bands);

    ASSERT_EQ (regions.size(), 1u);
    EXPECT_GT (regions[0].meanDiffDb, 2.0f);
    EXPECT_LT (regions[0].meanDiffDb, 4.0f);
    EXPECT_LT (regions[0].loHz, 2000.0f);
    EXPECT_GT (regions[0].hiHz, 2000.0f);
    EXPECT_NEAR (std::sqrt (regions[0].loHz * regions[0].hiHz), 2000.0f, 300.0f);

    // e: the bell's mean gain over the band centres of 100 Hz .. 10 kHz.
    double sum = 0.0;
    int count = 0;
    for (float c : bands.centres)
        if (c >= 100.0f && c <= 10000.0f)
        {
            sum += bell.magnitudeDb (c, fs);
            ++count;
        }
    const auto verdict = computeVerdict (left, right, bands);
    EXPECT_NEAR (verdict.levelDiffDb, sum / count, 0.05);
    EXPECT_NEAR (verdict.arrivalDiffMs, 0.0f, 0.01f);
}

// A failed side says why; its levels are NaN for every band.
TEST (StereoImagingAnalysis, FailuresGiveTheirReason)
{
    const auto& sweep = sweep2s();
    const auto bands = makeBands (3);
    const auto good = recordingOf (sweep, 0.5, 100.0);

    auto withNaN = good;
    withNaN[5000] = std::numeric_limits<float>::quiet_NaN();

    // A sweep at 100 Hz: 300 ms after the peak are 30 samples.
    const auto slowSweep = makeLogSweep (100.0, 2000, 1.0, 40.0);
    const auto brokenSweep = makeLogSweep (0.0, 2000, 20.0, 20000.0);

    const struct { const char* name; std::vector<float> recording; const LogSweep* sweep; Failure failure; } cases[] = {
        { "one sample short", std::vector<float> (good.begin(), good.begin() + (long) sweep.sweep.size() - 1), &sweep, Failure::recordingTooShort },
        { "empty", {}, &sweep, Failure::recordingTooShort },
        { "silent", std::vector<float> (good.size(), 0.0f), &sweep, Failure::noPeak },
        { "not a number", withNaN, &sweep, Failure::noPeak },
        { "no sweep", std::vector<float> (100, 0.5f), &brokenSweep, Failure::noSweep },
        { "window under 64", recordingOf (slowSweep, 1.0, 5.0), &slowSweep, Failure::windowTooShort },
    };

    for (const auto& c : cases)
    {
        const auto side = analyseRecording (c.recording, *c.sweep, bands);
        EXPECT_FALSE (side.valid) << c.name;
        EXPECT_EQ (side.failure, c.failure) << c.name;
        EXPECT_FALSE (failureText (side.failure).isEmpty()) << c.name;
        ASSERT_EQ (side.bandLevels.size(), 30u) << c.name;
        EXPECT_TRUE (std::all_of (side.bandLevels.begin(), side.bandLevels.end(), [] (float v) { return std::isnan (v); })) << c.name;
    }

    // A recording exactly as long as the sweep is enough.
    const std::vector<float> exact (sweep.sweep.begin(), sweep.sweep.end());
    EXPECT_TRUE (analyseRecording (exact, sweep, bands).valid);
    EXPECT_TRUE (failureText (Failure::none).isEmpty());

    // A failed side makes no verdict and no regions next to a good one.
    const auto left = analyseRecording (good, sweep, bands);
    const auto right = analyseRecording ({}, sweep, bands);
    EXPECT_EQ (computeVerdict (left, right, bands).headline, utf8 ("측정 전"));
    EXPECT_TRUE (findBiasedRegions (left, right, bands).empty());
}

//==============================================================================
namespace
{
    struct ExpectedRegion
    {
        int firstBand, lastBand;
        float meanDiffDb;
    };

    // Left and right levels of `count` bands, 0 dB each, with differences added on the left.
    struct RegionCase
    {
        const char* name;
        int perOctave;
        std::vector<std::pair<int, float>> leftOffsets; // band, dB added to the left
        std::vector<std::pair<int, float>> rightLevels; // band, right level (default 0 dB)
        std::vector<ExpectedRegion> expected;           // in the expected order
    };
}

TEST (StereoImagingRegions, RunsSignsThresholdsAndOrder)
{
    const RegionCase cases[] = {
        { "one band", 3, { { 10, 3.0f } }, {}, {} },
        { "two bands at 1/6 octave", 6, { { 20, 3.0f }, { 21, 3.0f } }, {}, {} },
        { "three bands at 1/6 octave", 6, { { 20, 3.0f }, { 21, 3.0f }, { 22, 3.0f } }, {}, { { 20, 22, 3.0f } } },
        { "two bands at 1/3 octave", 3, { { 10, 2.0f }, { 11, 2.0f } }, {}, { { 10, 11, 2.0f } } },
        { "three bands at 1/12 octave", 12, { { 40, 2.0f }, { 41, 2.0f }, { 42, 2.0f } }, {}, {} },
        { "four bands at 1/12 octave", 12, { { 40, 2.0f }, { 41, 2.0f }, { 42, 2.0f }, { 43, 2.0f } }, {}, { { 40, 43, 2.0f } } },
        { "six bands at 1/24 octave", 24, { { 80, 2.0f }, { 81, 2.0f }, { 82, 2.0f }, { 83, 2.0f }, { 84, 2.0f }, { 85, 2.0f } }, {}, {} },
        { "seven bands at 1/24 octave", 24, { { 80, 2.0f }, { 81, 2.0f }, { 82, 2.0f }, { 83, 2.0f }, { 84, 2.0f }, { 85, 2.0f }, { 86, 2.0f } }, {}, { { 80, 86, 2.0f } } },
        { "exactly 1.5 dB counts", 3, { { 10, 1.5f }, { 11, 1.5f } }, {}, { { 10, 11, 1.5f } } },
        { "1.49 dB does not", 3, { { 10, 1.49f }, { 11, 1.49f } }, {}, {} },
        { "sign flip splits the run, the larger first", 3, { { 10, 2.0f }, { 11, 2.0f }, { 12, -4.0f }, { 13, -4.0f } }, {},
          { { 12, 13, -4.0f }, { 10, 11, 2.0f } } },
        { "a band that flips starts the next run", 3, { { 10, 2.0f }, { 11, 2.0f }, { 12, -4.0f } }, {}, { { 10, 11, 2.0f } } },
        { "a weak band breaks the run", 3, { { 10, 2.0f }, { 11, 2.0f }, { 12, 1.0f }, { 13, 3.0f }, { 14, 3.0f } }, {},
          { { 13, 14, 3.0f }, { 10, 11, 2.0f } } },
        { "mean of unequal bands", 3, { { 5, 2.0f }, { 6, 4.0f }, { 7, 3.0f } }, {}, { { 5, 7, 3.0f } } },
        { "count weighs in the order", 3, { { 3, -2.0f }, { 4, -2.0f }, { 5, -2.0f }, { 6, -2.0f }, { 10, 3.0f }, { 11, 3.0f } }, {},
          { { 3, 6, -2.0f }, { 10, 11, 3.0f } } },
        // The right side is 30 dB down in bands 10..12 (left 10 dB louder there): more than
        // 25 dB below its loudest band, so ignored however large the difference.
        { "right more than 25 dB down", 3, { { 10, 10.0f }, { 11, 10.0f }, { 12, 10.0f } },
          { { 10, -30.0f }, { 11, -30.0f }, { 12, -30.0f } }, {} },
        { "left more than 25 dB down", 3, { { 10, -26.0f }, { 11, -26.0f } }, {}, {} },
        { "left exactly 25 dB down", 3, { { 10, -25.0f }, { 11, -25.0f } }, {}, {} },
        { "left 24.9 dB down", 3, { { 10, -24.9f }, { 11, -24.9f } }, {}, { { 10, 11, -24.9f } } },
        { "a band without a level breaks the run", 3, { { 10, 2.0f }, { 11, noLevel }, { 12, 2.0f }, { 13, 2.0f } }, {}, { { 12, 13, 2.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto bands = makeBands (c.perOctave);
        std::vector<float> leftLevels (bands.centres.size(), 0.0f), rightLevels (bands.centres.size(), 0.0f);
        for (const auto& [band, level] : c.rightLevels)
            rightLevels[(std::size_t) band] = level;
        for (std::size_t b = 0; b < leftLevels.size(); ++b)
            leftLevels[b] = rightLevels[b];
        for (const auto& [band, offset] : c.leftOffsets)
            leftLevels[(std::size_t) band] += offset;

        const auto regions = findBiasedRegions (sideWith (leftLevels), sideWith (rightLevels), bands);
        ASSERT_EQ (regions.size(), c.expected.size());
        for (std::size_t i = 0; i < regions.size(); ++i)
        {
            const auto& want = c.expected[i];
            EXPECT_EQ (regions[i].loHz, bands.centres[(std::size_t) want.firstBand]) << i;
            EXPECT_EQ (regions[i].hiHz, bands.centres[(std::size_t) want.lastBand]) << i;
            EXPECT_EQ (regions[i].bandCount, want.lastBand - want.firstBand + 1) << i;
            EXPECT_NEAR (regions[i].meanDiffDb, want.meanDiffDb, 1e-5) << i;
        }
    }

    // Nothing unless both sides are valid.
    const auto bands = makeBands (3);
    std::vector<float> louder (30, 0.0f);
    std::fill (louder.begin() + 10, louder.begin() + 14, 3.0f);
    auto left = sideWith (louder), right = sideWith (std::vector<float> (30, 0.0f));
    EXPECT_EQ (findBiasedRegions (left, right, bands).size(), 1u);
    right.valid = false;
    EXPECT_TRUE (findBiasedRegions (left, right, bands).empty());
}

//==============================================================================
// Levels of 0 dB right and e dB left in every band, arrivals dL and dR.
TEST (StereoImagingVerdict, PositionCentringAndHeadline)
{
    const auto centred = utf8 ("중앙 - 대시보드 정중앙에서 들립니다");
    const auto towardsLeft = utf8 ("왼쪽으로 치우쳐 있습니다");
    const auto towardsRight = utf8 ("오른쪽으로 치우쳐 있습니다");

    const struct { float e, dL, dR; float position; const juce::String& headline; } cases[] = {
        { 0.0f, 0.0f, 0.0f, 0.0f, centred },
        { 1.0f, 0.05f, 0.0f, 0.05f / 0.7f - 0.1f, centred },       // both limits exactly
        { -1.0f, 1.0f, 1.05f, -0.05f / 0.7f + 0.1f, centred },
        { 1.01f, 0.0f, 0.0f, -0.101f, towardsLeft },
        { 0.0f, 0.06f, 0.0f, 0.06f / 0.7f, towardsRight },
        { 0.0f, 0.7f, 0.0f, 1.0f, towardsRight },                   // 0.7 ms pins the marker
        { 0.0f, 3.0f, 0.0f, 1.0f, towardsRight },
        { 0.0f, 0.0f, 0.7f, -1.0f, towardsLeft },
        { 10.0f, 0.0f, 0.0f, -1.0f, towardsLeft },                  // 10 dB pins it too
        { -30.0f, 0.0f, 0.0f, 1.0f, towardsRight },
        { 4.0f, 0.3f, 0.0f, 0.3f / 0.7f - 0.4f, towardsRight },
        { 5.0f, 0.35f, 0.0f, 0.0f, towardsRight },                  // cancel exactly: not centred, "right"
    };

    const auto bands = makeBands (3);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "e " << c.e << " dL " << c.dL << " dR " << c.dR);
        const auto verdict = computeVerdict (sideWith (std::vector<float> (30, c.e), c.dL),
                                             sideWith (std::vector<float> (30, 0.0f), c.dR), bands);
        EXPECT_NEAR (verdict.position, c.position, 1e-6);
        EXPECT_EQ (verdict.headline, c.headline);
        EXPECT_EQ (verdict.colour, c.headline == centred ? 0xff30d158u : 0xffff9f0au);
        EXPECT_EQ (verdict.levelDiffDb, c.e);
    }

    // The exact cancellation lands on 0 itself, which counts as "right".
    const auto cancel = computeVerdict (sideWith (std::vector<float> (30, 5.0f), 0.35f),
                                        sideWith (std::vector<float> (30, 0.0f), 0.0f), bands);
    EXPECT_EQ (cancel.position, 0.0f);
}

TEST (StereoImagingVerdict, LevelDifferenceOnlyFrom100HzTo10kHz)
{
    const auto bands = makeBands (3);
    std::vector<float> left (30), right (30, -10.0f);
    int inside = 0;
    for (std::size_t b = 0; b < 30; ++b)
    {
        const bool counted = bands.centres[b] >= 100.0f && bands.centres[b] <= 10000.0f;
        left[b] = right[b] + (counted ? 3.0f : -20.0f);
        inside += counted ? 1 : 0;
    }
    // A band without a level on one side is left out of the mean.
    left[15] = noLevel;
    EXPECT_EQ (inside, 20); // k = 7 (101.6 Hz) .. 26 (8127 Hz); 80 Hz and 10.2 kHz lie outside
    const auto verdict = computeVerdict (sideWith (left), sideWith (right), bands);
    EXPECT_NEAR (verdict.levelDiffDb, 3.0f, 1e-6);
    EXPECT_EQ (verdict.headline, utf8 ("왼쪽으로 치우쳐 있습니다"));

    // No band inside the range: e = 0.
    const Bands low { 3, { 20.0f, 25.2f, 31.7f } };
    const auto none = computeVerdict (sideWith ({ 5.0f, 5.0f, 5.0f }), sideWith ({ 0.0f, 0.0f, 0.0f }), low);
    EXPECT_EQ (none.levelDiffDb, 0.0f);
    EXPECT_EQ (none.headline, utf8 ("중앙 - 대시보드 정중앙에서 들립니다"));
}

TEST (StereoImagingVerdict, TextsAndUnmeasuredSides)
{
    const auto bands = makeBands (3);
    const auto verdict = computeVerdict (sideWith (std::vector<float> (30, 1.25f), 1.0f),
                                         sideWith (std::vector<float> (30, 0.0f), 1.12f), bands);
    EXPECT_EQ (verdict.detail, utf8 ("레벨차 1.25 dB (왼쪽이 큼)   ·   도달차 -0.120 ms (왼쪽이 빠름)"));

    const auto other = computeVerdict (sideWith (std::vector<float> (30, -2.5f), 0.5f),
                                       sideWith (std::vector<float> (30, 0.0f), 0.0f), bands);
    EXPECT_EQ (other.detail, utf8 ("레벨차 -2.50 dB (오른쪽이 큼)   ·   도달차 0.500 ms (오른쪽이 빠름)"));

    SideResult unmeasured;
    for (const auto& v : { computeVerdict (unmeasured, sideWith (std::vector<float> (30, 0.0f)), bands),
                           computeVerdict (sideWith (std::vector<float> (30, 0.0f)), unmeasured, bands) })
    {
        EXPECT_EQ (v.headline, utf8 ("측정 전"));
        EXPECT_TRUE (v.detail.isEmpty());
        EXPECT_EQ (v.colour, 0xff9a9aa2u);
        EXPECT_EQ (v.position, 0.0f);
    }

    const struct { float m; const char* advice; } advice[] = {
        { 2.34f, "왼쪽을 2.3 dB 내리거나 오른쪽을 그만큼 올리세요" },
        { -1.96f, "오른쪽을 2.0 dB 내리거나 왼쪽을 그만큼 올리세요" },
        { 12.0f, "왼쪽을 12.0 dB 내리거나 오른쪽을 그만큼 올리세요" },
    };
    for (const auto& a : advice)
        EXPECT_EQ (regionAdvice ({ 1000.0f, 2000.0f, a.m, 3 }), utf8 (a.advice)) << a.m;
}
