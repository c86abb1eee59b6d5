#include "engine/filters/DoubleBiquad.h"
#include "engine/analysis/RoomAcoustics.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // ln(1000): an amplitude envelope exp(-ln1000 * t / T) falls 60 dB in T seconds.
    constexpr double ln1000 = 6.907755278982137;

    // One exponentially decaying sine per (frequency, decay time) pair, summed.
    std::vector<float> decayingSines (double sampleRate, double seconds,
                                      const std::vector<std::pair<double, double>>& partials)
    {
        std::vector<float> ir ((size_t) (sampleRate * seconds));
        for (size_t i = 0; i < ir.size(); ++i)
        {
            const double t = (double) i / sampleRate;
            double sum = 0.0;
            for (size_t j = 0; j < partials.size(); ++j)
                sum += std::sin (2.0 * pi * partials[j].first * t + 0.7 * (double) j)
                       * std::exp (-ln1000 * t / partials[j].second);
            ir[i] = (float) sum;
        }
        return ir;
    }

    // Sines at the given centres, all decaying with the same T.
    template <typename Table>
    std::vector<float> decayingSinesAt (const Table& centres, double t60, double sampleRate, double seconds)
    {
        std::vector<std::pair<double, double>> partials;
        for (const auto fc : centres)
            partials.emplace_back ((double) fc, t60);
        return decayingSines (sampleRate, seconds, partials);
    }

    // Seeded white noise under an exponential envelope falling 60 dB in t60 seconds.
    std::vector<float> decayingNoise (double t60, double sampleRate, double seconds, int seed)
    {
        juce::Random random (seed);
        std::vector<float> ir ((size_t) (sampleRate * seconds));
        for (size_t i = 0; i < ir.size(); ++i)
            ir[i] = (float) ((random.nextDouble() * 2.0 - 1.0) * std::exp (-ln1000 * ((double) i / sampleRate) / t60));
        return ir;
    }

    // Transmission index of one band whose squared envelope decays as exp(-13.8 t / T):
    // its modulation transfer is m(F) = 1 / sqrt(1 + (2 pi F T / 13.8)^2).
    double theoreticalBandIndex (double t60)
    {
        double sum = 0.0;
        for (const double f : stiModulationFrequencies)
        {
            const double x = 2.0 * pi * f * t60 / (2.0 * ln1000);
            const double m = 1.0 / std::sqrt (1.0 + x * x);
            sum += (std::clamp (10.0 * std::log10 (m / (1.0 - m)), -15.0, 15.0) + 15.0) / 30.0;
        }
        return sum / (double) stiModulationFrequencies.size();
    }

    std::vector<float> linearDecayCurve (int count, double sampleRate, double dbPerSecond)
    {
        std::vector<float> curve ((size_t) count);
        for (int i = 0; i < count; ++i)
            curve[(size_t) i] = (float) (-dbPerSecond * i / sampleRate);
        return curve;
    }

    std::vector<float> delta (int count)
    {
        std::vector<float> ir ((size_t) count, 0.0f);
        ir[0] = 1.0f;
        return ir;
    }

    SpeechRating sti (const std::vector<float>& ir, double sampleRate)
    {
        return speechTransmissionIndex (ir.data(), (int) ir.size(), sampleRate);
    }
}

//==============================================================================
// DoubleBiquad

TEST (DoubleBiquad, StartsAsPassThrough)
{
    DoubleBiquad f;
    for (const double x : { 1.0, -0.5, 0.25, 3.0 })
        EXPECT_EQ (f.process (x), x);
}

TEST (DoubleBiquad, QuarterRateBandPassHasTheCookbookCoefficientsAndImpulseResponse)
{
    // w0 = pi/2: sin 1, cos 0; q = 1 gives alpha = 0.5 and a0 = 1.5.
    DoubleBiquad f;
    f.process (0.7); // state that setBandPass must clear
    f.setBandPass (1000.0, 4000.0, 1.0);

    EXPECT_NEAR (f.b0, 1.0 / 3.0, 1e-15);
    EXPECT_EQ (f.b1, 0.0);
    EXPECT_NEAR (f.b2, -1.0 / 3.0, 1e-15);
    EXPECT_NEAR (f.a1, 0.0, 1e-15);
    EXPECT_NEAR (f.a2, 1.0 / 3.0, 1e-15);

    // h[n] = b[n] - a1 h[n-1] - a2 h[n-2]: 1/3, 0, -1/3 - 1/9, 0, 4/27.
    const double expected[] = { 1.0 / 3.0, 0.0, -4.0 / 9.0, 0.0, 4.0 / 27.0 };
    for (int n = 0; n < 5; ++n)
        EXPECT_NEAR (f.process (n == 0 ? 1.0 : 0.0), expected[n], 1e-15) << "n = " << n;
}

TEST (DoubleBiquad, BandPassPassesItsCentreUnchangedAndBlocksDc)
{
    // At the centre the section's response is exactly 1 (no gain, no phase shift), so once
    // the onset has died away (time constant 2q / w0, 7 ms at 63 Hz) the output is the input.
    constexpr double fs = 48000.0;
    for (const double centre : { 63.0, 1000.0, 8000.0 })
    {
        DoubleBiquad tone, dc;
        tone.setBandPass (centre, fs, 1.4142);
        dc.setBandPass (centre, fs, 1.4142);

        double worst = 0.0, dcOut = 0.0;
        const int n = (int) fs / 2;
        for (int i = 0; i < n; ++i)
        {
            const double x = std::sin (2.0 * pi * centre * i / fs);
            const double y = tone.process (x);
            if (i > n / 2)
                worst = std::max (worst, std::abs (y - x));
            dcOut = dc.process (1.0);
        }
        EXPECT_LT (worst, 1e-9) << centre;
        EXPECT_NEAR (dcOut, 0.0, 1e-9) << centre;
    }
}

TEST (DoubleBiquad, UnusableSettingsLeaveAPassThrough)
{
    struct Case { double centre, fs, q; };
    const Case cases[] = {
        { 1000.0, 0.0, 1.0 },      // no sample rate
        { 1000.0, 48000.0, 0.0 },  // zero q would divide by zero
        { 1000.0, 48000.0, -1.0 },
        { 0.0, 48000.0, 1.0 },
        { 30000.0, 48000.0, 1.0 }, // above Nyquist: unstable poles
        { std::nan (""), 48000.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        DoubleBiquad f;
        f.setBandPass (1000.0, 48000.0, 1.0);
        f.process (1.0);
        f.setBandPass (c.centre, c.fs, c.q);
        EXPECT_EQ (f.process (0.0), 0.0) << "state not cleared for centre " << c.centre << " fs " << c.fs << " q " << c.q;
        EXPECT_EQ (f.process (0.5), 0.5) << "centre " << c.centre << " fs " << c.fs << " q " << c.q;
    }
}

//==============================================================================
// schroederDecayDb

TEST (SchroederDecay, IsTheRemainingEnergyInDecibels)
{
    // Four equal samples: 4/4, 3/4, 2/4, 1/4 of the energy remain.
    const std::vector<float> ir { 1.0f, -1.0f, 1.0f, -1.0f };
    const auto curve = schroederDecayDb (ir.data(), 4, 48000.0);
    ASSERT_EQ (curve.size(), 4u);
    EXPECT_NEAR (curve[0], 0.0f, 1e-6f);
    EXPECT_NEAR (curve[1], 10.0 * std::log10 (0.75), 1e-5);
    EXPECT_NEAR (curve[2], 10.0 * std::log10 (0.5), 1e-5);
    EXPECT_NEAR (curve[3], 10.0 * std::log10 (0.25), 1e-5);
}

TEST (SchroederDecay, SilenceAndMissingInput)
{
    const std::vector<float> silence (100, 0.0f);
    EXPECT_EQ (schroederDecayDb (silence.data(), 100, 48000.0), std::vector<float> (100, 0.0f));
    EXPECT_TRUE (schroederDecayDb (silence.data(), 0, 48000.0).empty());
    EXPECT_TRUE (schroederDecayDb (silence.data(), -5, 48000.0).empty());
    EXPECT_TRUE (schroederDecayDb (nullptr, 100, 48000.0).empty());
}

//==============================================================================
// fitDecay

TEST (FitDecay, SixtyDecibelsPerSecondIsOneSecond)
{
    constexpr double fs = 48000.0;
    const auto curve = linearDecayCurve (48000, fs, 60.0);

    struct Range { float startDb, endDb; };
    for (const auto r : { Range { 0.0f, -10.0f }, Range { -5.0f, -25.0f }, Range { -5.0f, -35.0f } })
    {
        const auto fit = fitDecay (curve, fs, r.startDb, r.endDb, (int) curve.size());
        ASSERT_TRUE (fit.valid) << r.startDb << " .. " << r.endDb;
        EXPECT_NEAR (fit.decayTimeMs, 1000.0f, 0.01f);
        EXPECT_NEAR (fit.rSquared, 1.0f, 1e-6f);
    }
}

TEST (FitDecay, ScatteredPointsGiveTheLeastSquaresLineAndItsRSquared)
{
    // Points s..e = 0..4 at 1 ms spacing, y = -5, -15, -10, -20, -25 (the first at or
    // below -25 ends the range). Line: slope -4.5 dB/ms, intercept -6; SSE 47.5, SST 250.
    const std::vector<float> curve { -5.0f, -15.0f, -10.0f, -20.0f, -25.0f, -30.0f, -35.0f, -40.0f };
    const auto fit = fitDecay (curve, 1000.0, -5.0f, -25.0f, 8);
    ASSERT_TRUE (fit.valid);
    EXPECT_NEAR (fit.decayTimeMs, 60.0 / 4.5, 1e-5);
    EXPECT_NEAR (fit.rSquared, 1.0 - 47.5 / 250.0, 1e-6);
}

TEST (FitDecay, InvalidCases)
{
    // y = -10 k dB at 1 kHz: -10, -20, ... per ms.
    const auto steps = linearDecayCurve (10, 1000.0, 10000.0);
    const auto slow = linearDecayCurve (1000, 1000.0, 60.0); // reaches -35 dB at k = 584
    const std::vector<float> silence (1000, 0.0f);
    const auto silentCurve = schroederDecayDb (silence.data(), 1000, 1000.0);
    const std::vector<float> belowEnd { -30.0f, -31.0f, -32.0f, -33.0f, -34.0f, -35.0f, -36.0f, -37.0f, -38.0f };
    // Rises from -20 to -6 dB, then one point at -25: the fitted line rises.
    std::vector<float> rising;
    for (int k = 0; k < 15; ++k)
        rising.push_back (-20.0f + (float) k);
    rising.push_back (-25.0f);
    rising.resize (20, -26.0f);

    struct Case
    {
        const char* name;
        const std::vector<float>* curve;
        double fs;
        float startDb, endDb;
        int maxSamples;
        bool valid;
    };
    const Case cases[] = {
        { "five points (s = 1, e = 5) suffice", &steps, 1000.0, -5.0f, -45.0f, 10, true },
        { "four points are too few", &steps, 1000.0, -5.0f, -35.0f, 10, false },
        { "fewer than 8 points looked at", &steps, 1000.0, -5.0f, -45.0f, 7, false },
        { "negative maxSamples", &steps, 1000.0, -5.0f, -45.0f, -1, false },
        { "no sample rate", &steps, 0.0, -5.0f, -45.0f, 10, false },
        { "first point already below endDb", &belowEnd, 1000.0, -5.0f, -25.0f, 9, false },
        { "endDb reached within maxSamples", &slow, 1000.0, -5.0f, -35.0f, 600, true },
        { "endDb not reached within maxSamples", &slow, 1000.0, -5.0f, -35.0f, 500, false },
        { "startDb never reached", &slow, 1000.0, -70.0f, -80.0f, 1000, false },
        { "rising curve", &rising, 1000.0, -5.0f, -25.0f, 20, false },
        { "all-zero response, EDT", &silentCurve, 1000.0, 0.0f, -10.0f, 1000, false },
        { "all-zero response, T20", &silentCurve, 1000.0, -5.0f, -25.0f, 1000, false },
        { "all-zero response, T30", &silentCurve, 1000.0, -5.0f, -35.0f, 1000, false },
    };

    for (const auto& c : cases)
    {
        const auto fit = fitDecay (*c.curve, c.fs, c.startDb, c.endDb, c.maxSamples);
        EXPECT_EQ (fit.valid, c.valid) << c.name;
        if (! c.valid)
        {
            EXPECT_EQ (fit.decayTimeMs, 0.0f) << c.name;
            EXPECT_EQ (fit.rSquared, 0.0f) << c.name;
        }
    }

    // The five-point fit of the 10 dB/ms staircase: 6 ms.
    EXPECT_NEAR (fitDecay (steps, 1000.0, -5.0f, -45.0f, 10).decayTimeMs, 6.0f, 1e-4f);
}

// Exponential decays made with a known T give that T from the Schroeder curve.
// Sines: the squared sine adds a ripple of relative size about (6.9 / T) / (2 pi f) to the
// remaining energy, under 0.1 % for these partials (1, 1.9, 3.7 kHz), and the response
// runs for 2 T so the cut-off tail (-120 dB) does not bend the fitted range: the fits
// agree with T to better than 0.05 %, tested at 0.1 %. Seeded white noise leaves random
// dips in the curve of a few hundredths of a dB; over these seeds the fits stay within
// 1.3 % of T, tested at 2 %.
TEST (FitDecay, SyntheticExponentialDecaysGiveTheirDecayTime)
{
    constexpr double fs = 48000.0;
    struct Case { bool noise; double t60; double tolerance; float minRSquared; };
    const Case cases[] = {
        { false, 0.3, 0.001, 0.9999f }, { false, 0.8, 0.001, 0.9999f }, { false, 1.5, 0.001, 0.9999f },
        { true, 0.3, 0.02, 0.999f },   { true, 0.8, 0.02, 0.999f },   { true, 1.5, 0.02, 0.999f },
    };

    for (const auto& c : cases)
    {
        const auto ir = c.noise ? decayingNoise (c.t60, fs, 2.0 * c.t60, 3)
                                : decayingSines (fs, 2.0 * c.t60, { { 1000.0, c.t60 }, { 1900.0, c.t60 }, { 3700.0, c.t60 } });
        const auto curve = schroederDecayDb (ir.data(), (int) ir.size(), fs);
        const auto edt = fitDecay (curve, fs, 0.0f, -10.0f, (int) curve.size());
        const auto t20 = fitDecay (curve, fs, -5.0f, -25.0f, (int) curve.size());
        const auto t30 = fitDecay (curve, fs, -5.0f, -35.0f, (int) curve.size());

        const double expectedMs = c.t60 * 1000.0;
        const std::string name = std::string (c.noise ? "noise" : "sines") + " T " + std::to_string (c.t60);
        for (const auto& [label, fit] : { std::pair { "EDT", edt }, std::pair { "T20", t20 }, std::pair { "T30", t30 } })
        {
            ASSERT_TRUE (fit.valid) << name << " " << label;
            EXPECT_NEAR (fit.decayTimeMs, expectedMs, expectedMs * c.tolerance) << name << " " << label;
            EXPECT_GT (fit.rSquared, c.minRSquared) << name << " " << label;
        }
    }
}

//==============================================================================
// energyRatios

TEST (EnergyRatios, AllEnergyEarlyGivesTheFloorRatio)
{
    // Unit energy within the first 10 ms at 48 kHz.
    std::vector<float> ir (480, 0.0f);
    ir[0] = 0.6f;
    ir[479] = 0.8f;
    const auto r = energyRatios (ir.data(), (int) ir.size(), 48000.0);
    EXPECT_NEAR (r.c50Db, 300.0f, 1e-3f);
    EXPECT_NEAR (r.c80Db, 300.0f, 1e-3f);
    EXPECT_NEAR (r.d50Pct, 100.0f, 1e-4f);
    EXPECT_NEAR (r.tsMs, 0.64 * 479.0 / 48.0, 1e-3); // 0.36 at 0 ms, 0.64 at 9.979 ms
}

TEST (EnergyRatios, TwoSpikes)
{
    constexpr double fs = 48000.0; // 50 ms = sample 2400, 80 ms = sample 3840
    struct Case
    {
        const char* name;
        int firstIndex, secondIndex;
        double c50, c80, d50, tsMs;
    };
    const double c50Of3to1 = 10.0 * std::log10 (3.0);
    const Case cases[] = {
        // 3:1 at 10 ms and 60 ms: both early for C80.
        { "10 and 60 ms", 480, 2880, c50Of3to1, 300.0, 75.0, 0.75 * 10.0 + 0.25 * 60.0 },
        // 3:1 at 10 ms and 90 ms: late for both.
        { "10 and 90 ms", 480, 4320, c50Of3to1, c50Of3to1, 75.0, 0.75 * 10.0 + 0.25 * 90.0 },
        // The sample at exactly 50 ms is late, the one before it early.
        { "last early sample", 0, 2399, 300.0, 300.0, 100.0, 0.25 * 2399.0 / 48.0 },
        { "first late sample", 0, 2400, c50Of3to1, 300.0, 75.0, 0.25 * 50.0 },
    };

    for (const auto& c : cases)
    {
        std::vector<float> ir (6000, 0.0f);
        ir[(size_t) c.firstIndex] = std::sqrt (0.75f);
        ir[(size_t) c.secondIndex] = -std::sqrt (0.25f);
        const auto r = energyRatios (ir.data(), (int) ir.size(), fs);
        EXPECT_NEAR (r.c50Db, c.c50, 1e-3) << c.name;
        EXPECT_NEAR (r.c80Db, c.c80, 1e-3) << c.name;
        EXPECT_NEAR (r.d50Pct, c.d50, 1e-4) << c.name;
        EXPECT_NEAR (r.tsMs, c.tsMs, 1e-4) << c.name;
    }
}

TEST (EnergyRatios, UnusableInputGivesZeros)
{
    const std::vector<float> ir (100, 0.5f);
    for (const auto& r : { energyRatios (ir.data(), 0, 48000.0), energyRatios (ir.data(), 100, 0.0),
                           energyRatios (ir.data(), 100, -48000.0), energyRatios (nullptr, 100, 48000.0) })
    {
        EXPECT_EQ (r.c50Db, 0.0f);
        EXPECT_EQ (r.c80Db, 0.0f);
        EXPECT_EQ (r.d50Pct, 0.0f);
        EXPECT_EQ (r.tsMs, 0.0f);
    }

    // Silence: the floors keep every figure finite.
    const std::vector<float> silence (100, 0.0f);
    const auto r = energyRatios (silence.data(), 100, 48000.0);
    EXPECT_EQ (r.c50Db, 0.0f);
    EXPECT_EQ (r.d50Pct, 0.0f);
    EXPECT_EQ (r.tsMs, 0.0f);
}

//==============================================================================
// octaveBandDecay

TEST (OctaveBandDecay, BandsStopAtFortyFivePercentOfTheSampleRate)
{
    const auto ir = decayingNoise (0.3, 16000.0, 0.5, 1);
    struct Case { double fs; size_t bands; };
    for (const auto c : { Case { 48000.0, 8 }, Case { 16000.0, 7 }, Case { 8000.0, 6 } })
    {
        const auto bands = octaveBandDecay (ir.data(), (int) ir.size(), c.fs, (int) ir.size());
        ASSERT_EQ (bands.size(), c.bands) << c.fs;
        for (size_t i = 0; i < bands.size(); ++i)
            EXPECT_EQ (bands[i].centreHz, octaveBandCentres[i]) << c.fs;
    }
    // 16 kHz: 8000 > 7200, so 4000 Hz is the last band.
    EXPECT_EQ (octaveBandDecay (ir.data(), (int) ir.size(), 16000.0, (int) ir.size()).back().centreHz, 4000.0f);
}

TEST (OctaveBandDecay, UnusableInputGivesNoBands)
{
    const std::vector<float> ir (100, 0.5f);
    EXPECT_TRUE (octaveBandDecay (ir.data(), 31, 48000.0, 100).empty());
    EXPECT_TRUE (octaveBandDecay (ir.data(), 100, 0.0, 100).empty());
    EXPECT_TRUE (octaveBandDecay (nullptr, 100, 48000.0, 100).empty());
    EXPECT_EQ (octaveBandDecay (ir.data(), 32, 48000.0, 32).size(), 8u);
}

// One decaying sine at each octave centre: each band's filtered response is its own sine
// plus the neighbours' sines, attenuated about 15 dB by the two sections and decaying at
// the same rate, so the band's decay is the made T. Filtered backwards in time, the
// sections' response to a decaying sine decays with it; what remains is the beat between
// neighbours: the fits stay within 0.5 % of T. A band whose decay is too short for its
// filter (B T of bandFilterMinimumBT or less) shows none, whatever it reads.
TEST (OctaveBandDecay, SyntheticDecayGivesItsDecayTimeInEveryBand)
{
    constexpr double fs = 48000.0;
    for (const double t60 : { 0.3, 0.8, 1.5 })
    {
        const auto ir = decayingSinesAt (octaveBandCentres, t60, fs, 2.0 * t60);
        const auto bands = octaveBandDecay (ir.data(), (int) ir.size(), fs, (int) ir.size());
        ASSERT_EQ (bands.size(), 8u);
        for (const auto& b : bands)
        {
            if (b.centreHz / std::sqrt (2.0) * t60 < bandFilterMinimumBT)
            {
                EXPECT_FALSE (b.t20Valid || b.t30Valid) << t60 << " s, " << b.centreHz << " Hz";
                EXPECT_EQ (b.t20Refusal, BandRefusal::filter);
                continue;
            }
            ASSERT_TRUE (b.t20Valid && b.t30Valid) << t60 << " s, " << b.centreHz << " Hz";
            EXPECT_NEAR (b.t20Ms, t60 * 1000.0, t60 * 5.0) << t60 << " s, " << b.centreHz << " Hz";
            EXPECT_NEAR (b.t30Ms, t60 * 1000.0, t60 * 5.0) << t60 << " s, " << b.centreHz << " Hz";
        }
    }
}

TEST (OctaveBandDecay, MaxSamplesLimitsTheFits)
{
    // T = 0.3 s: -25 dB at 125 ms, -35 dB at 175 ms (6000 and 8400 samples at 48 kHz).
    constexpr double fs = 48000.0;
    const auto ir = decayingSinesAt (octaveBandCentres, 0.3, fs, 0.6);
    for (const auto& b : octaveBandDecay (ir.data(), (int) ir.size(), fs, 7200))
    {
        EXPECT_FALSE (b.t30Valid) << b.centreHz;
        EXPECT_EQ (b.t30Ms, 0.0f) << b.centreHz;
        EXPECT_TRUE (b.t20Valid) << b.centreHz;
        EXPECT_NEAR (b.t20Ms, 300.0f, 1.5f) << b.centreHz;
        EXPECT_FALSE (b.t30Valid) << b.centreHz;
        EXPECT_EQ (b.t30Ms, 0.0f) << b.centreHz;
    }
}

//==============================================================================
// goertzelMagnitude

TEST (Goertzel, MatchesTheDiscreteFourierTransform)
{
    constexpr int n = 1000;
    constexpr double fs = 1000.0;
    std::vector<double> sine (n), cosine (n), dc (n, 0.25);
    for (int k = 0; k < n; ++k)
    {
        sine[(size_t) k] = 0.5 * std::sin (2.0 * pi * 50.0 * k / fs);
        cosine[(size_t) k] = 2.0 * std::cos (2.0 * pi * 123.0 * k / fs + 0.3);
    }

    // A sine of amplitude A at a bin centre: N A / 2.
    EXPECT_NEAR (goertzelMagnitude (sine, n, 50.0, fs), n * 0.5 / 2.0, 1e-9);
    EXPECT_NEAR (goertzelMagnitude (cosine, n, 123.0, fs), n * 2.0 / 2.0, 1e-9);
    // Other bins of a bin-centred sine are empty.
    EXPECT_NEAR (goertzelMagnitude (sine, n, 51.0, fs), 0.0, 1e-9);
    // DC: the sum.
    EXPECT_NEAR (goertzelMagnitude (dc, n, 0.0, fs), n * 0.25, 1e-9);
    // Only the first count values: half the record holds 25 whole cycles.
    EXPECT_NEAR (goertzelMagnitude (sine, n / 2, 50.0, fs), n / 2 * 0.5 / 2.0, 1e-9);
}

TEST (Goertzel, UnusableInput)
{
    const std::vector<double> x (10, 1.0);
    EXPECT_EQ (goertzelMagnitude (x, 0, 0.0, 1000.0), 0.0);
    EXPECT_EQ (goertzelMagnitude (x, -3, 0.0, 1000.0), 0.0);
    EXPECT_EQ (goertzelMagnitude (x, 10, 0.0, 0.0), 0.0);
    EXPECT_EQ (goertzelMagnitude ({}, 10, 0.0, 1000.0), 0.0);
    // A count past the end reads only what is there.
    EXPECT_NEAR (goertzelMagnitude (x, 1000, 0.0, 1000.0), 10.0, 1e-12);
}

//==============================================================================
// speechTransmissionIndex

// A delta transfers every modulation, but each band is cut out with hard edges, and the
// 125 and 250 Hz bands (the narrowest, 88 and 177 Hz wide) ring on for long enough to lose
// a little modulation. Measured: 0.99159 for 1 s at 48 kHz, 0.9915 .. 0.9927 for lengths
// of 4095 to 65536 samples (the edges fall on slightly different bins). Tested at
// 0.992 +- 0.002; the wrapped-round filter of a transform only as long as the response
// gave 0.53 .. 0.72 at power-of-two lengths.
TEST (SpeechTransmissionIndex, DeltaIsExcellent)
{
    for (const int length : { 4096, 32768, 48000, 65536 })
    {
        const auto r = sti (delta (length), 48000.0);
        EXPECT_NEAR (r.sti, 0.992f, 0.002f) << length;
        EXPECT_STREQ (r.rating, "Excellent") << length;
    }
}

// Sweep deconvolution gives power-of-two lengths. Trailing zeros add nothing, so the
// index must not depend on where the response is cut: one sample shorter uses the same
// transform size and differs only in the last envelope sample (agrees to 1e-5); padding
// with zeros moves the band edges by under a bin (agrees to 1e-3; without enough padding
// the power-of-two length read 0.719 against 0.741).
TEST (SpeechTransmissionIndex, DoesNotDependOnAPowerOfTwoLength)
{
    constexpr int powerOfTwo = 32768;
    auto ir = decayingNoise (0.5, 48000.0, 1.0, 7);
    ir.resize (powerOfTwo);

    const auto atPowerOfTwo = sti (ir, 48000.0);
    const auto shorter = speechTransmissionIndex (ir.data(), powerOfTwo - 1, 48000.0);
    EXPECT_NEAR (atPowerOfTwo.sti, shorter.sti, 1e-4f);

    for (const int padded : { powerOfTwo + 1, 40000, 49152 })
    {
        auto longer = ir;
        longer.resize ((size_t) padded, 0.0f);
        EXPECT_NEAR (atPowerOfTwo.sti, sti (longer, 48000.0).sti, 1e-3f) << padded;
    }
}

// Sines at the band centres decaying with T: each band's squared envelope is
// exp(-13.8 t / T) times sin^2, whose 2 fc ripple lies far above the modulation
// frequencies, so the index is the theoretical one; measured within 3e-4, tested at 2e-3.
// The thresholds of the rating words lie well away from these values.
TEST (SpeechTransmissionIndex, ExponentialDecayMatchesTheTheoryAndItsRating)
{
    constexpr double fs = 16000.0; // bands 125 .. 4000 Hz
    struct Case { double t60; const char* rating; };
    const Case cases[] = {
        { 0.2, "Excellent" }, // 0.888
        { 0.8, "Good" },      // 0.639
        { 1.6, "Fair" },      // 0.484
        { 3.2, "Poor" },      // 0.345
        { 6.0, "Bad" },       // 0.233
    };

    for (const auto& c : cases)
    {
        const auto ir = decayingSinesAt (std::vector<double> { 125, 250, 500, 1000, 2000, 4000 }, c.t60, fs, 1.5 * c.t60);
        const auto r = sti (ir, fs);
        EXPECT_NEAR (r.sti, theoreticalBandIndex (c.t60), 2e-3) << c.t60;
        EXPECT_STREQ (r.rating, c.rating) << c.t60;
    }
}

// Decaying white noise: the index falls as T grows and follows the theory. The squared
// envelope of band-limited noise fluctuates at random (most in the narrow low bands),
// which over several seeds scattered the index by up to 0.02 from the theory; tested at 0.03.
TEST (SpeechTransmissionIndex, DecayingNoiseFallsWithDecayTime)
{
    constexpr double fs = 48000.0;
    float previous = 1.0f;
    for (const double t60 : { 0.25, 0.5, 1.0, 2.0 })
    {
        const auto r = sti (decayingNoise (t60, fs, 1.5 * t60, 11), fs);
        EXPECT_LT (r.sti, previous) << t60;
        EXPECT_NEAR (r.sti, theoreticalBandIndex (t60), 0.03) << t60;
        previous = r.sti;
    }
}

// Each band holds one sine with its own T, so each band's index is known and the result
// is their plain mean over the bands that are used: at 16 kHz the 8000 Hz band (upper
// edge 11314 Hz) is skipped and 4000 Hz (upper edge 5657 Hz) kept; at 48 kHz all seven.
TEST (SpeechTransmissionIndex, AveragesTheBandsBelowNyquist)
{
    const std::vector<std::pair<double, double>> perBand {
        { 125.0, 0.3 }, { 250.0, 0.3 }, { 500.0, 0.3 }, { 1000.0, 0.3 }, { 2000.0, 0.3 }, { 4000.0, 2.0 }, { 7000.0, 0.1 }
    };

    struct Case { double fs; size_t bands; };
    for (const auto c : { Case { 16000.0, 6 }, Case { 48000.0, 7 } })
    {
        auto partials = perBand;
        partials.resize (c.bands);
        // At 48 kHz the 8000 Hz band holds a sine at 7 kHz (still inside 5657 .. 11314 Hz).
        const auto ir = decayingSines (c.fs, 3.0, partials);

        double expected = 0.0;
        for (const auto& p : partials)
            expected += theoreticalBandIndex (p.second);
        expected /= (double) partials.size();

        EXPECT_NEAR (sti (ir, c.fs).sti, expected, 2e-3) << c.fs;
    }
}

TEST (SpeechTransmissionIndex, UnusableInputIsNotRated)
{
    const auto ir = delta (4096);
    const std::vector<float> silence (4096, 0.0f);
    struct Case { const char* name; const float* data; int count; double fs; };
    const Case cases[] = {
        { "fewer than 64 samples", ir.data(), 63, 48000.0 },
        { "no sample rate", ir.data(), 4096, 0.0 },
        { "negative sample rate", ir.data(), 4096, -48000.0 },
        { "no response", nullptr, 4096, 48000.0 },
        { "silence", silence.data(), 4096, 48000.0 },
        { "no band below Nyquist", ir.data(), 4096, 300.0 }, // 125 * sqrt 2 > 150
    };
    for (const auto& c : cases)
    {
        const auto r = speechTransmissionIndex (c.data, c.count, c.fs);
        EXPECT_EQ (r.sti, 0.0f) << c.name;
        EXPECT_STREQ (r.rating, "N/A") << c.name;
    }

    // 64 samples are enough.
    EXPECT_STREQ (speechTransmissionIndex (ir.data(), 64, 48000.0).rating, "Excellent");
}

// A 0.3 s decay followed, after a gap, by a burst of energy that is no part of it (in a
// measured band: a floor the truncation did not take off), then silence: the decay curve
// falls to the burst's share of the energy, lies level there and reaches the end of the
// fitted range only within the burst. A fit through such a curve is a line through
// neither part: with the burst at -21 dB, T20 read 8.4 s in the full band and several
// seconds in every octave band. Each figure shown is the decay's own (within 15 %); one
// left out says why. (A burst whose level lies within about 1 dB under the range's end lets
// the line end where the curve bends into it, and passes: the full band at -25 dB read 708
// ms. The bands' curves hold the energy their filters spread before the sines' abrupt start,
// which lowers a burst's level in them by up to 1.5 dB at 63 Hz: the burst at 0.9 s stands
// at -22.5 dB so that it lies inside every band's fitted range.)
TEST (DecayFit, ALevelStretchInTheFittedRangeGivesNoFigure)
{
    constexpr double fs = 48000.0, t60 = 0.3;
    struct Case { double burstDb, burstS; bool t20Stands; };
    for (const Case c : { Case { -1000.0, 0.8, true }, Case { -21.0, 0.8, false }, Case { -23.0, 0.7, false },
                          Case { -22.5, 0.9, false }, Case { -32.0, 0.8, true } })
    {
        SCOPED_TRACE ("burst " + std::to_string (c.burstDb) + " dB at " + std::to_string (c.burstS) + " s");
        auto ir = decayingSinesAt (octaveBandCentres, t60, fs, 1.37);
        for (size_t i = (size_t) (0.6 * fs); i < ir.size(); ++i)
            ir[i] = 0.0f;
        if (c.burstDb > -300.0)
        {
            const auto burst = decayingSinesAt (octaveBandCentres, 0.1, fs, 0.3);
            double decayEnergy = 0.0, burstEnergy = 0.0;
            for (const float v : ir)
                decayEnergy += (double) v * v;
            for (const float v : burst)
                burstEnergy += (double) v * v;
            const double gain = std::sqrt (decayEnergy / burstEnergy * std::pow (10.0, c.burstDb / 10.0));
            for (size_t i = 0; i < burst.size(); ++i)
                ir[(size_t) (c.burstS * fs) + i] = (float) (gain * burst[i]);
        }

        const int count = (int) ir.size();
        const auto decay = roomDecay (ir.data(), count, fs, count);
        const auto problem = roomFiguresProblem (RoomFigures { true, true, true, 1370.0f, {}, decay });
        for (const auto& [name, fit] : { std::pair { "T20", &decay.t20 }, std::pair { "T30", &decay.t30 } })
        {
            if (fit->valid)
            {
                EXPECT_NEAR (fit->decayTimeMs, t60 * 1000.0, t60 * 150.0) << name;
            }
            else
            {
                EXPECT_NE (problem.find (name), std::string::npos) << problem;
            }
        }
        EXPECT_EQ (decay.t20.valid, c.t20Stands) << decay.t20.decayTimeMs << " ms; " << problem;

        const auto bands = octaveBandDecay (ir.data(), count, fs, count);
        const auto bandProblem = bandDecayProblem (bands);
        ASSERT_EQ (bands.size(), 8u);
        for (const auto& b : bands)
        {
            SCOPED_TRACE (bandLabel (b.centreHz) + " Hz");
            if (b.t20Valid)
            {
                EXPECT_NEAR (b.t20Ms, t60 * 1000.0, t60 * 150.0);
            }
            else
            {
                EXPECT_NE (b.t20Refusal, BandRefusal::none);
                EXPECT_NE (bandProblem.find (bandLabel (b.centreHz)), std::string::npos) << bandProblem;
            }
            if (b.t30Valid)
            {
                EXPECT_NEAR (b.t30Ms, t60 * 1000.0, t60 * 150.0);
            }
            if (b.centreHz >= 125.0f)
            {
                EXPECT_EQ (b.t20Valid, c.t20Stands) << b.t20Ms << " ms; " << bandProblem;
            }
        }
        if (! c.t20Stands)
        {
            EXPECT_NE (problem.find ("no straight decay"), std::string::npos) << problem;
            EXPECT_NE (bandProblem.find ("no straight decay"), std::string::npos) << bandProblem;
        }
    }
}
