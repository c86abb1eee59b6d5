#include "engine/analysis/ToneDistortion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    constexpr double twoPi = 2.0 * 3.14159265358979323846;
    constexpr std::size_t halfSecond = 24000;

    struct Partial
    {
        double hz, amplitude, phase;
    };

    std::vector<float> tones (const std::vector<Partial>& partials, std::size_t length = halfSecond, double sampleRate = rate)
    {
        std::vector<float> x (length);
        for (std::size_t i = 0; i < length; ++i)
        {
            double v = 0.0;
            for (const auto& p : partials)
                v += p.amplitude * std::sin (twoPi * p.hz * (double) i / sampleRate + p.phase);
            x[i] = (float) v;
        }
        return x;
    }

    std::vector<float> gaussianNoise (double rms, std::size_t length = halfSecond, int seed = 3)
    {
        juce::Random random (seed);
        std::vector<float> x (length);
        for (auto& v : x)
        {
            const double u1 = std::max (1e-12, random.nextDouble()), u2 = random.nextDouble();
            v = (float) (rms * std::sqrt (-2.0 * std::log (u1)) * std::cos (twoPi * u2));
        }
        return x;
    }
}

TEST (ToneDistortion, HarmonicsOfAKnownTone)
{
    // 1 kHz at -12 dBFS with 1 % second and 0.5 % third harmonic: THD sqrt(1 + 0.25) %.
    const auto x = tones ({ { 1000.0, 0.25, 0.0 }, { 2000.0, 0.0025, 1.0 }, { 3000.0, 0.00125, 2.0 } });
    const auto r = analyseHarmonics (x, rate, 1000.0);
    ASSERT_TRUE (r.valid);
    EXPECT_NEAR (r.totalPct, 1.118f, 0.005f);
    ASSERT_EQ (r.componentPct.size(), 9u);   // H2 .. H10
    EXPECT_NEAR (r.componentPct[0], 1.00f, 0.005f);
    EXPECT_NEAR (r.componentPct[1], 0.50f, 0.005f);
    for (std::size_t k = 2; k < r.componentPct.size(); ++k)
        EXPECT_LT (r.componentPct[k], 0.001f) << "H" << k + 2;
}

TEST (ToneDistortion, HarmonicsStopAtHalfTheSampleRate)
{
    struct Case { double f1; std::size_t harmonics; };
    const Case cases[] = {
        { 3000.0, 7 },   // H2 .. H8: 24000 Hz is not above 24000, so H8 stays
        { 2400.0, 9 },   // H10 exactly at 24000 Hz stays
        { 2401.0, 8 },
        { 12000.0, 1 },  // H2 at 24000 Hz only
        { 12500.0, 0 },  // no harmonic below half the rate: THD 0
    };

    for (const auto& c : cases)
    {
        const auto r = analyseHarmonics (tones ({ { c.f1, 0.25, 0.0 } }), rate, c.f1);
        ASSERT_TRUE (r.valid) << c.f1;
        EXPECT_EQ (r.componentPct.size(), c.harmonics) << c.f1;
        EXPECT_LT (r.totalPct, 0.01f) << c.f1;
    }
}

TEST (ToneDistortion, IntermodulationOfAKnownTwoTone)
{
    // SMPTE at -12 dBFS: 60 Hz at 0.2 and 7 kHz at 0.05, with sidebands in percent of the
    // 7 kHz tone: n = 1 both 1 %, n = 2 both 0.5 %, n = 3 the upper 0.2 %, n = 4 none.
    const double hi = 0.05;
    const auto x = tones ({ { 60.0, 0.2, 0.0 }, { 7000.0, hi, 0.3 },
                            { 7060.0, 0.01 * hi, 0.1 }, { 6940.0, 0.01 * hi, 0.7 },
                            { 7120.0, 0.005 * hi, 1.1 }, { 6880.0, 0.005 * hi, 2.1 },
                            { 7180.0, 0.002 * hi, 0.4 } });
    const auto r = analyseIntermodulation (x, rate, 7000.0, 60.0);
    ASSERT_TRUE (r.valid);
    ASSERT_EQ (r.componentPct.size(), 4u);
    EXPECT_NEAR (r.componentPct[0], std::sqrt (2.0f), 0.01f);
    EXPECT_NEAR (r.componentPct[1], 0.5f * std::sqrt (2.0f), 0.01f);
    EXPECT_NEAR (r.componentPct[2], 0.2f, 0.005f);
    EXPECT_LT (r.componentPct[3], 0.005f);
    EXPECT_NEAR (r.totalPct, std::sqrt (2.0f + 0.5f + 0.04f), 0.01f);

    // 1 kHz and 300 Hz: the lower sideband of n = 4 would lie at -200 Hz and counts as 0,
    // so IM4 is the upper sideband at 2200 Hz alone; IM3's lower one (100 Hz) counts.
    const auto y = tones ({ { 300.0, 0.2, 0.0 }, { 1000.0, hi, 0.0 }, { 2200.0, 0.003 * hi, 0.0 },
                            { 100.0, 0.004 * hi, 0.0 }, { 1900.0, 0.003 * hi, 0.0 } });
    const auto s = analyseIntermodulation (y, rate, 1000.0, 300.0);
    ASSERT_TRUE (s.valid);
    ASSERT_EQ (s.componentPct.size(), 4u);
    EXPECT_NEAR (s.componentPct[2], 0.5f, 0.005f);
    EXPECT_NEAR (s.componentPct[3], 0.3f, 0.005f);

    // An upper sideband at or above half the rate counts as 0: with 20 kHz and 2 kHz the
    // upper sideband of n = 2 lies at 24 kHz, whose band would hold the 23.99 kHz tone.
    const auto z = tones ({ { 2000.0, 0.2, 0.0 }, { 20000.0, hi, 0.0 }, { 23990.0, 0.01 * hi, 0.0 } });
    const auto t = analyseIntermodulation (z, rate, 20000.0, 2000.0);
    ASSERT_TRUE (t.valid);
    ASSERT_EQ (t.componentPct.size(), 4u);
    EXPECT_LT (t.componentPct[1], 0.005f);
}

TEST (ToneDistortion, NoMeasurableToneIsNotValid)
{
    struct Case { std::string what; std::vector<float> block; double rate, f1; bool valid; };
    const Case cases[] = {
        { "silence", std::vector<float> (halfSecond, 0.0f), rate, 1000.0, false },
        { "white noise alone at -20 dBFS", gaussianNoise (0.1), rate, 1000.0, false },
        { "white noise alone, tone at 10 kHz", gaussianNoise (0.1, halfSecond, 4), rate, 10000.0, false },
        { "white noise alone, tone at 20 kHz", gaussianNoise (0.1, halfSecond, 5), rate, 20000.0, false },
        { "tone at -100 dBFS", tones ({ { 1000.0, 1e-5, 0.0 } }), rate, 1000.0, false },
        { "tone at -80 dBFS in silence", tones ({ { 1000.0, 1e-4, 0.0 } }), rate, 1000.0, true },
        { "tone elsewhere", tones ({ { 440.0, 0.25, 0.0 } }), rate, 1000.0, false },
        { "empty block", {}, rate, 1000.0, false },
        { "tone at half the rate", tones ({ { 1000.0, 0.25, 0.0 } }), rate, 24000.0, false },
        { "tone at 0 Hz", tones ({ { 1000.0, 0.25, 0.0 } }), rate, 0.0, false },
        { "no sample rate", tones ({ { 1000.0, 0.25, 0.0 } }), 0.0, 1000.0, false },
        { "tone not a number", tones ({ { 1000.0, 0.25, 0.0 } }), rate, std::numeric_limits<double>::quiet_NaN(), false },
    };

    for (const auto& c : cases)
    {
        const auto h = analyseHarmonics (c.block, c.rate, c.f1);
        EXPECT_EQ (h.valid, c.valid) << c.what;
        if (! h.valid)
        {
            EXPECT_EQ (h.totalPct, 0.0f) << c.what;
            EXPECT_TRUE (h.componentPct.empty()) << c.what;
        }
        EXPECT_EQ (analyseIntermodulation (c.block, c.rate, c.f1, 60.0).valid, c.valid) << c.what;
    }

    // A tone 20 dB above the noise's median bin counts; a weaker one does not. With
    // N = 24000 white noise of RMS s gives bins of RMS 2 s sqrt(3 / 8N), median 0.83 of
    // that; a sine of amplitude A peaks at A / 2.
    const double noise = 0.01;
    const double medianBin = 0.8326 * 2.0 * noise * std::sqrt (3.0 / (8.0 * halfSecond));
    for (double db : { 14.0, 26.0 })
    {
        auto block = gaussianNoise (noise, halfSecond, 9);
        const auto tone = tones ({ { 1000.0, 2.0 * medianBin * std::pow (10.0, db / 20.0), 0.0 } });
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] += tone[i];
        EXPECT_EQ (analyseHarmonics (block, rate, 1000.0).valid, db > 20.0) << db << " dB above the median";
    }

    // Samples that are not numbers spoil the spectrum: no result.
    auto spoiled = tones ({ { 1000.0, 0.25, 0.0 } });
    spoiled[5] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE (analyseHarmonics (spoiled, rate, 1000.0).valid);
}

TEST (ToneDistortion, OtherRatesAndLengths)
{
    // 44.1 kHz: N = 22050 in a 32768-point transform; 96 kHz: N = 48000 in 65536 points.
    for (double sampleRate : { 44100.0, 96000.0 })
    {
        const auto n = (std::size_t) (sampleRate / 2);
        const auto x = tones ({ { 500.0, 0.5, 0.0 }, { 1000.0, 0.01, 0.5 }, { 2500.0, 0.002, 0.1 } }, n, sampleRate);
        const auto r = analyseHarmonics (x, sampleRate, 500.0);
        ASSERT_TRUE (r.valid) << sampleRate;
        ASSERT_GE (r.componentPct.size(), 9u);
        EXPECT_NEAR (r.componentPct[0], 2.0f, 0.01f) << sampleRate;
        EXPECT_NEAR (r.componentPct[3], 0.4f, 0.005f) << sampleRate;
        EXPECT_NEAR (r.totalPct, std::sqrt (4.0f + 0.16f), 0.01f) << sampleRate;
    }
}
