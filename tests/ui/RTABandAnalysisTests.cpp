#include <gtest/gtest.h>

#include "panels/realtime/RTAPanel.h"
#include "engine/dsp/DspHelpers.h"
#include "panels/common/SpectrumAverager.h"

#include <cmath>
#include <deque>
#include <random>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int bins = 8193; // 16384-point analyser: bin width 48000 / 16384 = 2.9296875 Hz

    std::vector<float> flat (float db, int n = bins) { return std::vector<float> ((size_t) n, db); }

    float db (double power) { return (float) (10.0 * std::log10 (power)); }

    // The plain per-bin mean of the dB values of every spectrum kept: what the bounded
    // averager must give.
    std::vector<float> meanOfHistory (const std::deque<std::vector<float>>& history)
    {
        if (history.empty())
            return {};

        std::vector<double> sum (history.back().size(), 0.0);
        for (auto& spectrum : history)
            for (size_t i = 0; i < sum.size() && i < spectrum.size(); ++i)
                sum[i] += (double) spectrum[i];

        std::vector<float> mean (sum.size());
        for (size_t i = 0; i < sum.size(); ++i)
            mean[i] = (float) (sum[i] / (double) history.size());
        return mean;
    }
}

//==============================================================================
// Smoothing

TEST (RTABandAnalysis, SmoothingAFlatSpectrumKeepsItsLevel)
{
    for (float fraction : { 1.0f / 3.0f, 1.0f / 6.0f, 1.0f / 12.0f, 1.0f / 24.0f })
    {
        auto spectrum = flat (-37.5f);
        smoothMagnitudeDb (spectrum, fraction);
        for (auto v : spectrum)
            ASSERT_NEAR (v, -37.5f, 1e-3f) << fraction;
    }
}

TEST (RTABandAnalysis, SmoothingIsThePowerMeanOverTheWindow)
{
    // Bin 100 at 1/3 octave: edges 100 * 2^-1/6 = 89.09 -> 89 and 100 * 2^1/6 = 112.25 -> 112,
    // 24 bins; a single 0 dB bin among -200 dB ones gives 10 log10 (1 / 24).
    auto spectrum = flat (-200.0f);
    spectrum[100] = 0.0f;
    smoothMagnitudeDb (spectrum, 1.0f / 3.0f);
    EXPECT_NEAR (spectrum[100], db (1.0 / 24.0), 1e-3f);
    // Bin 120's window starts at 120 * 2^-1/6 = 106.9 -> 106, past bin 100.
    EXPECT_LT (spectrum[120], -150.0f);
    // Bin 89's window is 79..99: bin 100 is outside; bin 90's window 80..101 holds it.
    EXPECT_LT (spectrum[89], -150.0f);
    EXPECT_NEAR (spectrum[90], db (1.0 / 22.0), 1e-3f);
}

TEST (RTABandAnalysis, BandLevelsOfAFlatSpectrumGrowWithTheBandsWidth)
{
    // The analyser's fractional-octave views: bin i's band holds bins trunc(i 2^-f/2) ..
    // trunc(i 2^f/2), and a flat spectrum reads its bin level plus 10 log10 of that count.
    for (float fraction : { 1.0f / 3.0f, 1.0f / 6.0f, 1.0f / 12.0f, 1.0f / 24.0f })
    {
        auto spectrum = flat (-37.5f);
        ASSERT_TRUE (bandLevelMagnitudeDb (spectrum, fraction));
        for (int i : { 100, 1000, 5000 })
        {
            const int a = (int) (i * std::pow (2.0, -fraction / 2.0)), b = (int) (i * std::pow (2.0, fraction / 2.0));
            ASSERT_NEAR (spectrum[(size_t) i], -37.5f + db (b - a + 1), 1e-3f) << fraction << " bin " << i;
        }
    }
}

TEST (RTABandAnalysis, BandLevelIsThePowerSumOverTheWindow)
{
    // Bin 100 at 1/3 octave: edges 100 * 2^-1/6 = 89.09 -> 89 and 100 * 2^1/6 = 112.25 -> 112;
    // a single 0 dB bin among -200 dB ones: the band reads 0 dB, the tone's whole level.
    auto spectrum = flat (-200.0f);
    spectrum[100] = 0.0f;
    ASSERT_TRUE (bandLevelMagnitudeDb (spectrum, 1.0f / 3.0f));
    EXPECT_NEAR (spectrum[100], 0.0f, 1e-3f);
    // Bin 120's window starts at 120 * 2^-1/6 = 106.9 -> 106, past bin 100.
    EXPECT_LT (spectrum[120], -150.0f);
    // Bin 89's window is 79..99: bin 100 is outside; bin 90's window 80..101 holds it.
    EXPECT_LT (spectrum[89], -150.0f);
    EXPECT_NEAR (spectrum[90], 0.0f, 1e-3f);
}

TEST (RTABandAnalysis, NarrowWindowsAndFullFftLeaveBinsAlone)
{
    auto ramp = flat (-60.0f, 64);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = -60.0f + (float) i;

    auto full = ramp;
    smoothMagnitudeDb (full, 0.0f);
    EXPECT_EQ (full, ramp);

    auto three = flat (5.0f, 3);
    smoothMagnitudeDb (three, 1.0f / 3.0f);
    EXPECT_EQ (three, flat (5.0f, 3));

    // With only 1/24 octave, bin 1 has lo = trunc(0.97) -> 1 and hi = trunc(1.03) = 1: kept.
    auto narrow = ramp;
    smoothMagnitudeDb (narrow, 1.0f / 24.0f);
    EXPECT_EQ (narrow[0], ramp[0]);
    EXPECT_EQ (narrow[1], ramp[1]);
}

//==============================================================================
// Mean of the averaging window

TEST (RTABandAnalysis, MeanOfHistoryIsTheMeanOfDbValues)
{
    // The reference mean of the tests below, and the averager itself (finite window and
    // "Continuous"), on values whose mean is known.
    EXPECT_TRUE (meanOfHistory ({}).empty());
    EXPECT_EQ (meanOfHistory ({ { 1.0f, -2.0f, 3.5f } }), (std::vector<float> { 1.0f, -2.0f, 3.5f }));

    const auto mean = meanOfHistory ({ { -10.0f, 0.0f }, { -30.0f, 6.0f } });
    ASSERT_EQ (mean.size(), 2u);
    EXPECT_FLOAT_EQ (mean[0], -20.0f);
    EXPECT_FLOAT_EQ (mean[1], 3.0f);

    for (int window : { 0, 2, 30 })
    {
        SpectrumAverager averager;
        averager.setWindow (window);
        EXPECT_TRUE (averager.getMean().empty()) << window;
        averager.push ({ 1.0f, -2.0f, 3.5f });
        EXPECT_EQ (averager.getMean(), (std::vector<float> { 1.0f, -2.0f, 3.5f })) << window;

        averager.setWindow (window);
        averager.push ({ -10.0f, 0.0f });
        averager.push ({ -30.0f, 6.0f });
        EXPECT_EQ (averager.getMean(), (std::vector<float> { -20.0f, 3.0f })) << window;
    }
}

//==============================================================================
// Bounded averaging: same mean as the plain history, for every window.

TEST (SpectrumAverager, MatchesThePlainMeanForEveryWindow)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> level (-140.0f, 20.0f);
    constexpr int n = 257;

    for (int window : RTAPanel::averagingFrames)
    {
        const bool continuous = window >= RTAPanel::continuousFrames;
        SpectrumAverager averager;
        averager.setWindow (continuous ? 0 : window);

        std::deque<std::vector<float>> plain;
        const int frames = continuous ? 3000 : std::min (window * 2 + 17, 4000);
        for (int f = 0; f < frames; ++f)
        {
            std::vector<float> frame ((size_t) n);
            for (auto& v : frame)
                v = level (rng);

            averager.push (frame);
            plain.push_back (frame);
            if (! continuous && (int) plain.size() > window)
                plain.pop_front();

            if (f % 97 == 0 || f == frames - 1)
            {
                const auto expected = meanOfHistory (plain);
                const auto actual = averager.getMean();
                ASSERT_EQ (actual.size(), expected.size());
                for (size_t i = 0; i < expected.size(); ++i)
                    ASSERT_NEAR (actual[i], expected[i], 2e-3f) << "window " << window << " frame " << f << " bin " << i;
                ASSERT_EQ (averager.getCount(), (int) plain.size());
            }
        }
    }
}

TEST (SpectrumAverager, LongRunsStayExactAndBounded)
{
    // A three-frame window over 20000 frames (many ring turns and re-summations), and a
    // continuous mean over 20000 frames of alternating -10 / -30 dB.
    SpectrumAverager window3, continuous;
    window3.setWindow (3);
    continuous.setWindow (0);

    std::mt19937 rng (11);
    std::uniform_real_distribution<float> level (-120.0f, 0.0f);
    std::deque<std::vector<float>> last3;
    size_t memoryAfterFirst = 0;

    for (int f = 0; f < 20000; ++f)
    {
        std::vector<float> frame (64);
        for (auto& v : frame)
            v = level (rng);
        window3.push (frame);
        last3.push_back (frame);
        if (last3.size() > 3)
            last3.pop_front();

        continuous.push (std::vector<float> (64, f % 2 == 0 ? -10.0f : -30.0f));
        if (f == 0)
            memoryAfterFirst = window3.memoryBytes() + continuous.memoryBytes();
    }

    const auto expected = meanOfHistory (last3);
    const auto actual = window3.getMean();
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], 1e-4f);

    for (auto v : continuous.getMean())
        EXPECT_FLOAT_EQ (v, -20.0f);
    EXPECT_EQ (continuous.getCount(), 20000);

    EXPECT_EQ (window3.memoryBytes() + continuous.memoryBytes(), memoryAfterFirst);
}

TEST (SpectrumAverager, ResetWindowChangeAndLengthChangeStartAfresh)
{
    SpectrumAverager a;
    a.setWindow (5);
    EXPECT_TRUE (a.getMean().empty());
    a.push ({ 1.0f, 2.0f });
    a.push ({ 3.0f, 4.0f });
    EXPECT_EQ (a.getMean(), (std::vector<float> { 2.0f, 3.0f }));

    a.push ({ 9.0f, 9.0f, 9.0f }); // another analyser length
    EXPECT_EQ (a.getCount(), 1);
    EXPECT_EQ (a.getMean(), (std::vector<float> { 9.0f, 9.0f, 9.0f }));

    a.setWindow (2);
    EXPECT_EQ (a.getCount(), 0);
    EXPECT_TRUE (a.getMean().empty());
    EXPECT_EQ (a.memoryBytes(), 0u);
}
