#include "engine/dsp/DspHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <complex>
#include <limits>
#include <string>
#include <vector>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // Frequency of bin i of an n-bin half spectrum.
    double binFrequency (int i, int n, double sampleRate)
    {
        return i * (sampleRate * 0.5) / (n - 1);
    }

    // 400 bins spread evenly over log frequency, 1..n-1: every octave weighs the same.
    std::vector<size_t> logSpacedBins (size_t n)
    {
        std::vector<size_t> bins;
        for (int j = 0; j < 400; ++j)
            bins.push_back ((size_t) std::pow ((double) (n - 1), j / 399.0));
        return bins;
    }

    // RMS circular deviation (degrees) from a reference over the given bins.
    double circularDeviationRms (const std::vector<float>& phaseDeg, double referenceDeg, const std::vector<size_t>& bins)
    {
        double sum = 0.0;
        for (auto k : bins)
        {
            const double d = std::remainder ((double) phaseDeg[k] - referenceDeg, 360.0);
            sum += d * d;
        }
        return std::sqrt (sum / (double) bins.size());
    }

    // Circular mean (degrees) over the given bins.
    double circularMean (const std::vector<float>& phaseDeg, const std::vector<size_t>& bins)
    {
        double c = 0.0, s = 0.0;
        for (auto k : bins)
        {
            c += std::cos (phaseDeg[k] * pi / 180.0);
            s += std::sin (phaseDeg[k] * pi / 180.0);
        }
        return std::atan2 (s, c) * 180.0 / pi;
    }
}

// ---------------------------------------------------------------------------------------
// Band centres

TEST (DspHelpersBands, ThirdOctaveTableHasTheIsoCentres)
{
    const std::vector<float> expected { 20, 25, 31.5f, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630,
                                        800, 1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000,
                                        12500, 16000, 20000 };
    EXPECT_EQ (thirdOctaveCentres(), expected);

    // One table for the whole process.
    EXPECT_EQ (&thirdOctaveCentres(), &thirdOctaveCentres());
}

TEST (DspHelpersBands, BandCentresForCounts)
{
    EXPECT_EQ (bandCentresFor (31), thirdOctaveCentres());

    const std::vector<float> eleven { 20.0f, 39.905247f, 79.621437f, 158.86565f, 316.97864f, 632.45551f,
                                      1261.9147f, 2517.8508f, 5023.7729f, 10023.745f, 20000.0f };
    const auto got = bandCentresFor (11);
    ASSERT_EQ (got.size(), eleven.size());
    for (size_t i = 0; i < eleven.size(); ++i)
        EXPECT_FLOAT_EQ (got[i], eleven[i]) << "band " << i;

    EXPECT_EQ (bandCentresFor (2), (std::vector<float> { 20.0f, 20000.0f }));
    EXPECT_EQ (bandCentresFor (1), (std::vector<float> { 20.0f }));
    EXPECT_TRUE (bandCentresFor (0).empty());
    EXPECT_TRUE (bandCentresFor (-3).empty());
}

// ---------------------------------------------------------------------------------------
// Interpolation

TEST (DspHelpersInterpolate, LinearBetweenPointsAndFlatBeyondEnds)
{
    const std::vector<float> xs { 100, 200, 400 };
    const std::vector<float> ys { 0, 10, 30 };

    struct Case { float x, expected; };
    const Case cases[] {
        { 50, 0 }, { 100, 0 }, { 150, 5 }, { 199, 9.9f }, { 200, 10 },
        { 250, 15 }, { 300, 20 }, { 400, 30 }, { 1000, 30 },
    };

    for (auto c : cases)
        EXPECT_FLOAT_EQ (interpolateCurve (xs, ys, c.x), c.expected) << "x = " << c.x;
}

TEST (DspHelpersInterpolate, EqualNeighboursMakeAStep)
{
    const std::vector<float> xs { 100, 200, 200, 300 };
    const std::vector<float> ys { 0, 10, 20, 30 };

    EXPECT_FLOAT_EQ (interpolateCurve (xs, ys, 150), 5);
    EXPECT_FLOAT_EQ (interpolateCurve (xs, ys, 200), 10);
    EXPECT_FLOAT_EQ (interpolateCurve (xs, ys, 250), 25);
}

TEST (DspHelpersInterpolate, DegenerateCurves)
{
    EXPECT_EQ (interpolateCurve ({}, {}, 5), 0.0f);
    EXPECT_EQ (interpolateCurve ({ 100, 200 }, { 0, 10, 20 }, 150), 0.0f);
    EXPECT_EQ (interpolateCurve ({ 100, 200, 300 }, { 0, 10 }, 150), 0.0f);

    // A single point is a constant.
    EXPECT_EQ (interpolateCurve ({ 100 }, { 7 }, 50), 7.0f);
    EXPECT_EQ (interpolateCurve ({ 100 }, { 7 }, 500), 7.0f);
}

// ---------------------------------------------------------------------------------------
// Band averaging

TEST (DspHelpersBandAverage, FlatSpectrumGivesItsLevel)
{
    const std::vector<float> flat (1025, -20.0f);
    const double binHz = 48000.0 / 2048.0;

    for (float centre : { 20.0f, 100.0f, 1000.0f, 12500.0f, 20000.0f })
        for (float width : { 1.0f / 24.0f, 1.0f / 3.0f, 1.0f, 3.0f })
            EXPECT_NEAR (bandAverage (flat, binHz, centre, width), -20.0f, 1e-4f)
                << centre << " Hz, " << width << " oct";
}

TEST (DspHelpersBandAverage, PowerMeanOverTheBandsBins)
{
    // Two bins of -10 and -20 dB: 10 log10 ((0.1 + 0.01) / 2).
    EXPECT_NEAR (bandAverage ({ -10.0f, -20.0f }, 1.0, 1.0f, 2.0f), -12.596373f, 1e-5f);

    // Bin k holds -k dB. At 10 Hz, 1 octave, 1 Hz bins: bins int(7.07) = 7 to int(14.14) = 14,
    // 10 log10 (mean of 10^(-k/10), k = 7..14).
    std::vector<float> ramp (100);
    for (size_t k = 0; k < ramp.size(); ++k)
        ramp[k] = -(float) k;

    EXPECT_NEAR (bandAverage (ramp, 1.0, 10.0f, 1.0f), -9.9120503f, 1e-5f);

    // A negative width gives the same bins, swapped.
    EXPECT_NEAR (bandAverage (ramp, 1.0, 10.0f, -1.0f), -9.9120503f, 1e-5f);

    // A narrow band inside one bin is that bin.
    EXPECT_NEAR (bandAverage (ramp, 1.0, 42.5f, 0.01f), -42.0f, 1e-5f);
}

TEST (DspHelpersBandAverage, BandsBeyondTheSpectrumClampToItsEnds)
{
    std::vector<float> ramp (100);
    for (size_t k = 0; k < ramp.size(); ++k)
        ramp[k] = -(float) k;

    EXPECT_NEAR (bandAverage (ramp, 1.0, 5000.0f, 1.0f), -99.0f, 1e-5f);
    EXPECT_NEAR (bandAverage (ramp, 1.0, 0.0f, 1.0f), 0.0f, 1e-5f);
    EXPECT_NEAR (bandAverage (ramp, 1.0, -50.0f, 1.0f), 0.0f, 1e-5f);

    // Reaching past the top: bins int(70.7) = 70 to 99.
    double sum = 0.0;
    for (int k = 70; k <= 99; ++k)
        sum += std::pow (10.0, -k / 10.0);
    EXPECT_NEAR (bandAverage (ramp, 1.0, 100.0f, 1.0f), (float) (10.0 * std::log10 (sum / 30.0)), 1e-4f);
}

TEST (DspHelpersBandAverage, UnusableInputGivesZero)
{
    const std::vector<float> flat (64, -20.0f);
    EXPECT_EQ (bandAverage ({}, 10.0, 1000.0f, 1.0f), 0.0f);
    EXPECT_EQ (bandAverage (flat, 0.0, 1000.0f, 1.0f), 0.0f);
    EXPECT_EQ (bandAverage (flat, -10.0, 1000.0f, 1.0f), 0.0f);
    EXPECT_EQ (bandAverage (flat, std::numeric_limits<double>::quiet_NaN(), 1000.0f, 1.0f), 0.0f);
    EXPECT_EQ (bandAverage (flat, std::numeric_limits<double>::infinity(), 1000.0f, 1.0f), 0.0f);
}

// ---------------------------------------------------------------------------------------
// Phase helpers

TEST (DspHelpersPhase, WrapDegrees)
{
    struct Case { float in, out; };
    const Case cases[] {
        { 0, 0 }, { 90, 90 }, { 179.5f, 179.5f }, { 180, -180 }, { -180, -180 }, { -190, 170 },
        { 190, -170 }, { 359, -1 }, { 360, 0 }, { 540, -180 }, { -720, 0 }, { 1000, -80 },
    };

    for (auto c : cases)
        EXPECT_FLOAT_EQ (wrapDegrees (c.in), c.out) << c.in;
}

TEST (DspHelpersPhase, AddDelayAddsLinearPhaseAndWraps)
{
    // 5 bins at 2 kHz: 0, 250, 500, 750, 1000 Hz. 1 ms is 90 degrees at 250 Hz.
    std::vector<float> phase (5, 0.0f);
    addDelayToPhase (phase, 2000.0, 1.0);
    const float fromZero[] { 0, 90, -180, -90, 0 };
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR (phase[i], fromZero[i], 1e-4f) << "bin " << i;

    // An existing phase is kept and the sum wrapped.
    phase.assign (5, 100.0f);
    addDelayToPhase (phase, 2000.0, 1.0);
    const float fromHundred[] { 100, -170, -80, 10, 100 };
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR (phase[i], fromHundred[i], 1e-4f) << "bin " << i;

    // A negative delay subtracts; an input outside -180..180 comes back wrapped.
    phase = { 400.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    addDelayToPhase (phase, 2000.0, -0.5);
    const float negative[] { 40, -45, -90, -135, -180 };
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR (phase[i], negative[i], 1e-4f) << "bin " << i;
}

TEST (DspHelpersPhase, AddDelayIgnoresUnusableInput)
{
    std::vector<float> one { 300.0f };
    addDelayToPhase (one, 48000.0, 1.0);
    EXPECT_EQ (one[0], 300.0f);

    std::vector<float> phase { 300.0f, 300.0f, 300.0f };
    addDelayToPhase (phase, 0.0, 1.0);
    addDelayToPhase (phase, -48000.0, 1.0);
    EXPECT_EQ (phase, (std::vector<float> { 300.0f, 300.0f, 300.0f }));
}

// ---------------------------------------------------------------------------------------
// Phase smoothing

TEST (DspHelpersSmoothMagnitude, SpreadsOneBinsPowerOverItsWindow)
{
    // One bin of power 1 (0 dB) among bins of power 0 (-400 dB is 1e-40): bin i averages
    // bins floor(i / 2^(f/2)) .. floor(i * 2^(f/2)); at one octave, 2^0.5 = 1.41421.
    std::vector<float> db (1025, -400.0f);
    db[100] = 0.0f;
    smoothMagnitudeDb (db, 1.0f);

    struct Case { int bin; int lo; int hi; };
    for (auto c : { Case { 100, 70, 141 }, Case { 71, 50, 100 }, Case { 120, 84, 169 }, Case { 141, 99, 199 } })
    {
        SCOPED_TRACE (c.bin);
        EXPECT_NEAR (db[(size_t) c.bin], -10.0 * std::log10 ((double) (c.hi - c.lo + 1)), 1e-4);
    }
    // Windows that miss bin 100 keep nothing of its power: only the -200 dB floor.
    EXPECT_NEAR (db[70], -200.0f, 1e-3f);
    EXPECT_NEAR (db[143], -200.0f, 1e-3f);
}

namespace
{
    // The level of bin i's fractional-octave window (floor (i 2^-f/2) .. floor (i 2^f/2),
    // held to 1 .. last) by direct summation in long double: the mean power, or the summed
    // power for band levels; unchanged for a window of one bin.
    // Each bin's power in long double, worked out once per curve for directLevel.
    std::vector<long double> powersOf (const std::vector<float>& db)
    {
        std::vector<long double> p (db.size());
        for (size_t k = 0; k < db.size(); ++k)
            p[k] = std::pow (10.0L, (long double) db[k] / 10.0L);
        return p;
    }

    double directLevel (const std::vector<long double>& powers, size_t i, float fraction, bool sum, float unchanged)
    {
        const auto last = (long long) powers.size() - 1;
        const auto edge = [&] (double factor)
        {
            const double at = std::min ((double) i * factor, (double) last);
            return std::clamp ((long long) at, 1LL, last);
        };
        const auto a = edge (std::pow (2.0, -(double) fraction / 2.0)), b = edge (std::pow (2.0, (double) fraction / 2.0));
        if (a >= b)
            return (double) unchanged;
        long double power = 0.0L;
        for (auto k = a; k <= b; ++k)
            power += powers[(size_t) k];
        if (! sum)
            power /= (long double) (b - a + 1);
        return (double) (10.0L * std::log10 (power + 1e-20L));
    }

    // A room-like dB curve: a slow ripple and a few dB of scatter around offsetDb.
    std::vector<float> roomCurve (size_t n, float offsetDb)
    {
        std::vector<float> db (n);
        uint32_t seed = 12345;
        for (size_t k = 0; k < n; ++k)
        {
            seed = seed * 1664525u + 1013904223u;
            const double scatter = ((double) (seed >> 8) / 16777216.0 - 0.5) * 6.0;
            db[k] = (float) (offsetDb + 6.0 * std::sin (3.0 * std::log ((double) k + 1.0)) + scatter);
        }
        return db;
    }

    // The bins a smoothing test checks: every bin of a short curve; of a long one 3000
    // spread over log frequency and the top octave's last bins (the widest windows,
    // clamped at the end).
    std::vector<size_t> binsToCheck (size_t bins)
    {
        std::vector<size_t> checked;
        if (bins <= 8193)
        {
            for (size_t k = 1; k < bins; ++k)
                checked.push_back (k);
            return checked;
        }
        for (int j = 0; j < 3000; ++j)
            checked.push_back ((size_t) std::pow ((double) (bins - 1), j / 2999.0));
        for (size_t k = bins - 20; k < bins; ++k)
            checked.push_back (k);
        return checked;
    }
}

// The smoothing and band levels of long curves against a slow direct summation of each
// window's powers in long double: the prefix sums, the single-precision conversions and
// the in-place writing must give the documented window's level to within a few
// millionths of a dB, for the curve of a 4 s sweep (262145 bins) and for curves whose
// values leave the single-precision range (above 300 dB, minus infinity, deep notches).
TEST (DspHelpersSmoothMagnitude, MatchesDirectSummationOfEachWindow)
{
    struct Case { const char* name; size_t bins; float offsetDb; float fraction; bool sum; bool extremes; };
    const Case cases[] = {
        { "4 s sweep, 1/6 octave", 262145, -40.0f, 1.0f / 6.0f, false, false },
        { "4 s sweep, 1/3 octave", 262145, -10.0f, 1.0f / 3.0f, false, false },
        { "4 s sweep, 1/24 octave band levels", 262145, -60.0f, 1.0f / 24.0f, true, false },
        { "1 octave with notches and minus infinity", 8193, -20.0f, 1.0f, false, true },
        { "above 300 dB (double precision)", 8193, 320.0f, 1.0f / 3.0f, false, false },
        { "above 300 dB band levels", 8193, 320.0f, 1.0f / 6.0f, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto input = roomCurve (c.bins, c.offsetDb);
        if (c.extremes)
        {
            for (size_t k = 1000; k < 1040; ++k)
                input[k] = -150.0f;
            input[3000] = -std::numeric_limits<float>::infinity();
            input[5] = -400.0f;
        }

        auto smoothed = input;
        ASSERT_TRUE (c.sum ? bandLevelMagnitudeDb (smoothed, c.fraction) : smoothMagnitudeDb (smoothed, c.fraction));

        const auto powers = powersOf (input);
        for (auto k : binsToCheck (c.bins))
        {
            const double expected = directLevel (powers, k, c.fraction, c.sum, input[k]);
            // A few units in the last place of a float level (2e-6 relative), at least 1e-5 dB.
            ASSERT_NEAR (smoothed[k], expected, std::max (1e-5, 4e-6 * std::abs (expected))) << "bin " << k;
        }
        EXPECT_EQ (smoothed[0], input[0]);
    }
}

// Smoothing again after the curve changed outside lo..hi (as the polarity judgement
// extends a magnitude beyond its pass band): every bin against direct summation of the
// changed curve, both the bins recomputed and the ones kept from the first smoothing, for
// bands at both ends, in the middle and over the whole curve. A smoothing that refused the
// changed curve changes nothing.
TEST (DspHelpersSmoothMagnitude, SmoothingAgainOutsideABandMatchesTheChangedCurve)
{
    struct Case { const char* name; size_t bins; float fraction; size_t lo, hi; };
    const Case cases[] = {
        { "4 s sweep, 20 Hz .. 18 kHz, 1/6 octave", 262145, 1.0f / 6.0f, 219, 196608 },
        { "narrow band in the middle", 8193, 1.0f / 3.0f, 3000, 3100 },
        { "band from bin 1", 8193, 1.0f / 6.0f, 1, 5000 },
        { "band up to the last bin", 8193, 1.0f, 40, 8192 },
        { "one bin", 4097, 1.0f / 6.0f, 2000, 2000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto measured = roomCurve (c.bins, -30.0f);

        // Outside lo..hi: a steep fall away from the band, as an extension makes it.
        auto changed = measured;
        for (size_t k = 0; k < c.lo; ++k)
            changed[k] = measured[c.lo] - 24.0f * (float) std::log2 ((double) c.lo / std::max<double> (0.5, (double) k));
        for (size_t k = c.hi + 1; k < c.bins; ++k)
            changed[k] = measured[c.hi] - 48.0f * (float) std::log2 ((double) k / (double) c.hi);

        auto smoothed = measured;
        ASSERT_TRUE (smoothMagnitudeDb (smoothed, c.fraction));
        ASSERT_TRUE (resmoothMagnitudeDbOutside (changed, c.fraction, c.lo, c.hi, smoothed));

        const auto powers = powersOf (changed);
        for (auto k : binsToCheck (c.bins))
        {
            const double expected = directLevel (powers, k, c.fraction, false, changed[k]);
            ASSERT_NEAR (smoothed[k], expected, std::max (1e-5, 4e-6 * std::abs (expected))) << "bin " << k;
        }
        EXPECT_EQ (smoothed[0], changed[0]);
    }

    // Refused: a changed curve holding a value that is not a number, or of another size.
    auto smoothed = roomCurve (4097, -30.0f);
    const auto before = smoothed;
    auto damaged = before;
    damaged[10] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE (resmoothMagnitudeDbOutside (damaged, 1.0f / 6.0f, 100, 3000, smoothed));
    EXPECT_FALSE (resmoothMagnitudeDbOutside (roomCurve (4000, -30.0f), 1.0f / 6.0f, 100, 3000, smoothed));
    EXPECT_FALSE (resmoothMagnitudeDbOutside (before, 1.0f / 6.0f, 3000, 100, smoothed));
    EXPECT_EQ (smoothed, before);
}

// The per-bin angle against the library's atan2: every direction of a fine circle at
// lengths from 1e-30 to 1e30, the axes, signed zeros, infinities and not-a-number.
TEST (DspHelpersPhase, CloseAtan2AgreesWithTheLibrary)
{
    double worst = 0.0;
    for (double length : { 1e-30, 1e-6, 1.0, 3.7e4, 1e30 })
        for (int k = 0; k < 100000; ++k)
        {
            const double angle = -pi + 2.0 * pi * (k + 0.37) / 100000.0;
            const double x = length * std::cos (angle), y = length * std::sin (angle);
            worst = std::max (worst, std::abs (atan2Close (y, x) - std::atan2 (y, x)));
        }
    EXPECT_LT (worst, 1e-8);

    const double inf = std::numeric_limits<double>::infinity();
    struct Case { double y, x; };
    for (auto c : { Case { 0.0, 1.0 }, Case { -0.0, 1.0 }, Case { 0.0, -1.0 }, Case { -0.0, -1.0 }, Case { 0.0, 0.0 },
                    Case { -0.0, 0.0 }, Case { 0.0, -0.0 }, Case { -0.0, -0.0 }, Case { 1.0, 0.0 }, Case { -1.0, 0.0 },
                    Case { 2.0, -2.0 }, Case { -2.0, -2.0 }, Case { 1.0, inf }, Case { 1.0, -inf }, Case { inf, 1.0 },
                    Case { -inf, 1.0 } })
    {
        SCOPED_TRACE (std::to_string (c.y) + ", " + std::to_string (c.x));
        const double expected = std::atan2 (c.y, c.x);
        EXPECT_NEAR (atan2Close (c.y, c.x), expected, 1e-8);
        EXPECT_EQ (std::signbit (atan2Close (c.y, c.x)), std::signbit (expected));
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE (std::isnan (atan2Close (nan, 1.0)));
    EXPECT_TRUE (std::isnan (atan2Close (1.0, nan)));
}

// A long delay over the 262145 bins of a 4 s sweep wraps like the division remainder it
// replaces: within a ten-thousandth of a degree, on the circle.
TEST (DspHelpersPhase, AddDelayOverALongCurveMatchesTheRemainder)
{
    const size_t n = 262145;
    std::vector<float> phase (n);
    for (size_t k = 0; k < n; ++k)
        phase[k] = (float) (170.0 * std::sin (0.001 * (double) k));
    const auto input = phase;

    for (double delayMs : { 250.0, -3.7, 0.0205 })
    {
        SCOPED_TRACE (delayMs);
        phase = input;
        addDelayToPhase (phase, 48000.0, delayMs);
        const double df = 48000.0 * 0.5 / (double) (n - 1);
        for (size_t k = 0; k < n; ++k)
        {
            const long double added = (long double) k * df * 360.0L * delayMs / 1000.0L + input[k];
            const double expected = (double) std::remainder (added, 360.0L);
            ASSERT_GE (phase[k], -180.0f);
            ASSERT_LE (phase[k], 180.0f);
            ASSERT_NEAR (std::remainder ((double) phase[k] - expected, 360.0), 0.0, 1e-4) << "bin " << k;
        }
    }
}

TEST (DspHelpersSmoothMagnitude, FlatStaysFlatAndBinZeroIsKept)
{
    std::vector<float> db (513, -20.0f);
    db[0] = 7.0f;
    smoothMagnitudeDb (db, 1.0f / 3.0f);
    EXPECT_EQ (db[0], 7.0f);
    for (size_t i = 1; i < db.size(); ++i)
        ASSERT_NEAR (db[i], -20.0f, 1e-4f) << i;
}

TEST (DspHelpersSmoothMagnitude, NothingForNoWidthOrTooFewBins)
{
    std::vector<float> spike { 0.0f, -60.0f, 0.0f, -60.0f, -60.0f };
    for (float f : { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        auto copy = spike;
        smoothMagnitudeDb (copy, f);
        EXPECT_EQ (copy, spike);
    }
    std::vector<float> three { -60.0f, 0.0f, -60.0f };
    smoothMagnitudeDb (three, 1.0f);
    EXPECT_EQ (three, (std::vector<float> { -60.0f, 0.0f, -60.0f }));
}

TEST (DspHelpersSmoothMagnitude, RefusesValuesWhosePowerIsNoNumberAndSmoothsMinusInfinity)
{
    // One bin of +3100 dB (a power beyond a double) once turned 553 bins of 1024 into
    // values that were not finite.
    for (float bad : { 3100.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() })
    {
        SCOPED_TRACE (bad);
        std::vector<float> curve (1024, -20.0f);
        curve[300] = bad;
        const auto copy = curve;
        EXPECT_FALSE (smoothMagnitudeDb (curve, 1.0f / 3.0f));
        EXPECT_EQ (std::memcmp (curve.data(), copy.data(), curve.size() * sizeof (float)), 0);
    }

    // Minus infinity is a bin without power: its neighbours' mean fills it.
    std::vector<float> curve (1024, -20.0f);
    curve[300] = -std::numeric_limits<float>::infinity();
    curve[301] = maxSmoothedDb - 1.0f;
    EXPECT_TRUE (smoothMagnitudeDb (curve, 1.0f / 3.0f));
    for (float v : curve)
        ASSERT_TRUE (std::isfinite (v));
}

TEST (DspHelpersSmoothPhase, ConstantPhaseIsUnchanged)
{
    for (float fraction : { 1.0f / 24.0f, 1.0f / 3.0f, 1.0f })
    {
        std::vector<float> phase (1025, 37.0f);
        smoothPhase (phase, 48000.0, fraction);
        for (size_t k = 0; k < phase.size(); ++k)
            ASSERT_NEAR (phase[k], 37.0f, 1e-4f) << "bin " << k << ", " << fraction << " oct";
    }
}

TEST (DspHelpersSmoothPhase, NoisyPhaseMovesTowardsItsMean)
{
    // 30 degrees plus deterministic noise of +-50 degrees; bin 0 carries a marker.
    const int n = 4097;
    std::vector<float> phase ((size_t) n);
    for (int k = 0; k < n; ++k)
        phase[(size_t) k] = wrapDegrees (30.0f + 50.0f * (float) std::sin (k * 2.39996));
    phase[0] = 123.0f;

    const auto bins = logSpacedBins ((size_t) n);
    const double before = circularDeviationRms (phase, 30.0, bins);
    smoothPhase (phase, 48000.0, 1.0f);
    const double after = circularDeviationRms (phase, 30.0, bins);

    EXPECT_EQ (phase[0], 123.0f);
    EXPECT_GT (before, 30.0);
    EXPECT_LT (after, 0.5 * before);
    EXPECT_NEAR (circularMean (phase, bins), 30.0, 4.0);
}

TEST (DspHelpersSmoothPhase, WeightsDecideWhichBinsVote)
{
    // 10 degrees everywhere except a glitch of 170 degrees on bins 480..600.
    const int n = 1025;
    std::vector<float> input ((size_t) n, 10.0f);
    for (int k = 480; k <= 600; ++k)
        input[(size_t) k] = 170.0f;

    // Unweighted, the glitch bends its neighbourhood.
    auto unweighted = input;
    smoothPhase (unweighted, 48000.0, 1.0f / 3.0f);
    float worst = 0.0f;
    for (auto p : unweighted)
        worst = std::max (worst, std::abs (p - 10.0f));
    EXPECT_GT (worst, 1.0f);

    // With weight 0 on the glitch every bin comes out at 10 degrees.
    std::vector<float> weights ((size_t) n, 1.0f);
    for (int k = 480; k <= 600; ++k)
        weights[(size_t) k] = 0.0f;

    auto weighted = input;
    smoothPhase (weighted, 48000.0, 1.0f / 3.0f, &weights);
    for (int k = 1; k < n; ++k)
        ASSERT_NEAR (weighted[(size_t) k], 10.0f, 1e-4f) << "bin " << k;

    // Weights above 1 count as 1.
    std::vector<float> large ((size_t) n, 2.5f);
    auto heavy = input;
    smoothPhase (heavy, 48000.0, 1.0f / 3.0f, &large);
    for (int k = 0; k < n; ++k)
        ASSERT_NEAR (heavy[(size_t) k], unweighted[(size_t) k], 1e-4f) << "bin " << k;
}

TEST (DspHelpersSmoothPhase, AllZeroWeightsKeepEveryBin)
{
    const int n = 513;
    std::vector<float> phase ((size_t) n);
    for (int k = 0; k < n; ++k)
        phase[(size_t) k] = wrapDegrees ((float) k * 7.0f);
    const auto original = phase;

    for (float w : { 0.0f, -1.0f })
    {
        std::vector<float> weights ((size_t) n, w);
        smoothPhase (phase, 48000.0, 1.0f / 6.0f, &weights);
        EXPECT_EQ (phase, original) << "weight " << w;
    }
}

TEST (DspHelpersSmoothPhase, IgnoresUnusableInput)
{
    std::vector<float> phase { 0.0f, 90.0f, -90.0f, 180.0f, 45.0f };
    const auto original = phase;

    smoothPhase (phase, 48000.0, 0.0f);
    smoothPhase (phase, 48000.0, -1.0f);
    smoothPhase (phase, 48000.0, std::numeric_limits<float>::quiet_NaN());
    smoothPhase (phase, 0.0, 1.0f);
    EXPECT_EQ (phase, original);

    std::vector<float> three { 0.0f, 90.0f, -90.0f };
    smoothPhase (three, 48000.0, 1.0f);
    EXPECT_EQ (three, (std::vector<float> { 0.0f, 90.0f, -90.0f }));

    // A phase that is not finite would spread over every grid point near it.
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        std::vector<float> curve (512, 30.0f);
        curve[200] = bad;
        EXPECT_FALSE (smoothPhase (curve, 48000.0, 1.0f / 3.0f));
        EXPECT_EQ (curve[199], 30.0f);
        EXPECT_EQ (curve[201], 30.0f);
    }
}

// ---------------------------------------------------------------------------------------
// Minimum phase

namespace
{
    // A minimum-phase digital filter given by its numerator and denominator polynomials
    // in z^-1; magnitude (dB) and exact phase (radians) on n bins from 0 to Nyquist.
    struct MinimumPhaseSystem
    {
        const char* name;
        std::vector<double> numerator, denominator;

        std::complex<double> response (double w) const
        {
            auto poly = [w] (const std::vector<double>& c)
            {
                std::complex<double> sum;
                for (size_t k = 0; k < c.size(); ++k)
                    sum += c[k] * std::polar (1.0, -w * (double) k);
                return sum;
            };
            return poly (numerator) / poly (denominator);
        }

        std::vector<float> magnitudeDb (int n) const
        {
            std::vector<float> out ((size_t) n);
            for (int i = 0; i < n; ++i)
                out[(size_t) i] = (float) (20.0 * std::log10 (std::abs (response (pi * i / (n - 1)))));
            return out;
        }

        std::vector<double> phase (int n) const
        {
            std::vector<double> out ((size_t) n);
            for (int i = 0; i < n; ++i)
                out[(size_t) i] = std::arg (response (pi * i / (n - 1)));
            return out;
        }
    };

    const MinimumPhaseSystem minimumPhaseSystems[] {
        { "one-pole low-pass a = 0.9", { 1.0 }, { 1.0, -0.9 } },
        { "one-pole high-shelf a = -0.5", { 1.0 }, { 1.0, 0.5 } },
        { "zero at -0.5", { 1.0, 0.5 }, { 1.0 } },
        { "resonance r = 0.95 at 0.1 pi, gain 4",
          { 4.0 }, { 1.0, -2.0 * 0.95 * std::cos (0.1 * pi), 0.95 * 0.95 } },
    };
}

TEST (DspHelpersMinimumPhase, MatchesTheExactPhaseOfMinimumPhaseFilters)
{
    // 262145 bins: the curves of a 4 s sweep's analysis.
    for (int n : { 513, 4097, 262145 })
    {
        for (const auto& system : minimumPhaseSystems)
        {
            const auto phase = minimumPhaseFromMagnitude (system.magnitudeDb (n));
            const auto exact = system.phase (n);
            ASSERT_EQ (phase.size(), (size_t) n) << system.name;

            double worst = 0.0;
            for (int i = 0; i < n; ++i)
                worst = std::max (worst, std::abs (phase[(size_t) i] - exact[(size_t) i]));
            EXPECT_LT (worst, 1e-4) << system.name << ", " << n << " bins";
        }
    }
}

TEST (DspHelpersMinimumPhase, FlatMagnitudeHasZeroPhase)
{
    const auto phase = minimumPhaseFromMagnitude (std::vector<float> (257, -6.0f));
    ASSERT_EQ (phase.size(), 257u);
    for (auto p : phase)
        ASSERT_NEAR (p, 0.0f, 1e-9f);
}

TEST (DspHelpersMinimumPhase, NonFiniteValuesCountAsTheFloor)
{
    // The floor lies 320 dB below the largest finite value; -inf, +inf and NaN all sit on it
    // and +inf does not raise it.
    const int n = 513;
    const auto clean = minimumPhaseSystems[0].magnitudeDb (n);
    const float largest = *std::max_element (clean.begin(), clean.end());

    auto onFloor = clean;
    onFloor[100] = onFloor[200] = onFloor[300] = largest - 320.0f;
    const auto expected = minimumPhaseFromMagnitude (onFloor);

    auto damaged = clean;
    damaged[100] = -std::numeric_limits<float>::infinity();
    damaged[200] = std::numeric_limits<float>::infinity();
    damaged[300] = std::numeric_limits<float>::quiet_NaN();
    const auto phase = minimumPhaseFromMagnitude (damaged);

    ASSERT_EQ (phase.size(), (size_t) n);
    for (int i = 0; i < n; ++i)
    {
        ASSERT_TRUE (std::isfinite (phase[(size_t) i])) << "bin " << i;
        ASSERT_NEAR (phase[(size_t) i], expected[(size_t) i], 1e-5f) << "bin " << i;
    }

    // Values far below the floor are raised to it.
    auto deep = clean;
    deep[100] = deep[200] = deep[300] = largest - 900.0f;
    const auto raised = minimumPhaseFromMagnitude (deep);
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (raised[(size_t) i], expected[(size_t) i], 1e-5f) << "bin " << i;
}

TEST (DspHelpersMinimumPhase, UnusableInputGivesNothing)
{
    EXPECT_TRUE (minimumPhaseFromMagnitude ({}).empty());
    EXPECT_TRUE (minimumPhaseFromMagnitude ({ 0.0f, -3.0f, -6.0f }).empty());

    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE (minimumPhaseFromMagnitude ({ nan, inf, -inf, nan, nan }).empty());

    EXPECT_EQ (minimumPhaseFromMagnitude ({ 0.0f, -3.0f, -6.0f, -9.0f }).size(), 4u);
}

// ---------------------------------------------------------------------------------------
// Phase analysis

TEST (DspHelpersAnalysePhase, PureDelayIsAllExcessDelay)
{
    const int n = 4097;
    const double sampleRate = 48000.0;

    for (double delayMs : { 1.0, 2.5 })
    {
        std::vector<float> phase ((size_t) n);
        for (int i = 0; i < n; ++i)
            phase[(size_t) i] = wrapDegrees ((float) std::fmod (-360.0 * binFrequency (i, n, sampleRate) * delayMs / 1000.0, 360.0));

        const auto result = analysePhase (std::vector<float> (n, 0.0f), phase, sampleRate);
        ASSERT_TRUE (result.valid);
        ASSERT_EQ (result.excessGroupDelay.size(), (size_t) n);
        ASSERT_EQ (result.minimumPhaseDeg.size(), (size_t) n);
        ASSERT_EQ (result.excessPhaseDeg.size(), (size_t) n);

        EXPECT_NEAR (result.medianExcessDelay, delayMs, 1e-4) << delayMs << " ms";
        for (int i = 0; i < n; ++i)
        {
            ASSERT_NEAR (result.excessGroupDelay[(size_t) i], delayMs, 1e-4) << "bin " << i;
            ASSERT_NEAR (result.minimumPhaseDeg[(size_t) i], 0.0f, 1e-6f) << "bin " << i;
            ASSERT_NEAR (std::remainder (result.excessPhaseDeg[(size_t) i] - phase[(size_t) i], 360.0), 0.0, 1e-4)
                << "bin " << i;
        }
    }
}

TEST (DspHelpersAnalysePhase, MinimumPhaseSystemHasNoExcessUntilDelayed)
{
    const int n = 4097;
    const double sampleRate = 48000.0;
    const auto& system = minimumPhaseSystems[0];
    const auto magnitude = system.magnitudeDb (n);
    const auto exact = system.phase (n);

    std::vector<float> own ((size_t) n), delayed ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const double deg = exact[(size_t) i] * 180.0 / pi;
        own[(size_t) i] = wrapDegrees ((float) deg);
        delayed[(size_t) i] = wrapDegrees ((float) std::fmod (deg - 360.0 * binFrequency (i, n, sampleRate) * 0.001, 360.0));
    }

    const auto plain = analysePhase (magnitude, own, sampleRate);
    ASSERT_TRUE (plain.valid);
    EXPECT_NEAR (plain.medianExcessDelay, 0.0f, 1e-4f);
    for (int i = 0; i < n; ++i)
    {
        ASSERT_NEAR (plain.excessPhaseDeg[(size_t) i], 0.0f, 0.01f) << "bin " << i;
        ASSERT_NEAR (std::remainder (plain.minimumPhaseDeg[(size_t) i] - own[(size_t) i], 360.0), 0.0, 0.01) << "bin " << i;
    }

    const auto withDelay = analysePhase (magnitude, delayed, sampleRate);
    ASSERT_TRUE (withDelay.valid);
    EXPECT_NEAR (withDelay.medianExcessDelay, 1.0f, 1e-4f);
}

TEST (DspHelpersAnalysePhase, GroupDelayByCentralDifferencesAndMedianOver200To5000Hz)
{
    // 8 bins at 16 kHz, 1142.9 Hz apart: bins 1..4 lie in 200..5000 Hz, bins 0 and 5..7
    // do not. The phase falls by 360 df d_i between bins i-1 and i, for delays d_i in ms.
    const int n = 8;
    const double sampleRate = 16000.0;
    const double df = binFrequency (1, n, sampleRate);
    const double stepDelayMs[] { 0.0, 0.0, 0.2, 0.3, 0.4, 0.4, -0.4, -0.4 };

    std::vector<float> phase ((size_t) n, 0.0f);
    double unwrapped = 0.0;
    for (int i = 1; i < n; ++i)
    {
        unwrapped -= 360.0 * df * stepDelayMs[i] / 1000.0;
        phase[(size_t) i] = wrapDegrees ((float) std::fmod (unwrapped, 360.0));
    }

    const auto result = analysePhase (std::vector<float> (n, 0.0f), phase, sampleRate);
    ASSERT_TRUE (result.valid);

    // One-sided at the ends, else the mean of the two neighbouring steps.
    const float expected[] { 0.0f, 0.1f, 0.25f, 0.35f, 0.4f, 0.0f, -0.4f, -0.4f };
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR (result.excessGroupDelay[(size_t) i], expected[i], 1e-5f) << "bin " << i;

    // In range, sorted: 0.1 0.25 0.35 0.4; the element at 4 / 2 (the upper middle one).
    // Over all bins it would have been 0.1.
    EXPECT_NEAR (result.medianExcessDelay, 0.35f, 1e-5f);
}

TEST (DspHelpersAnalysePhase, InvalidInput)
{
    const std::vector<float> eight (8, 0.0f);
    EXPECT_TRUE (analysePhase (eight, eight, 48000.0).valid);

    const std::vector<float> seven (7, 0.0f);
    const auto tooShort = analysePhase (seven, seven, 48000.0);
    EXPECT_FALSE (tooShort.valid);
    EXPECT_TRUE (tooShort.excessGroupDelay.empty());
    EXPECT_EQ (tooShort.medianExcessDelay, 0.0f);

    EXPECT_FALSE (analysePhase (eight, std::vector<float> (9, 0.0f), 48000.0).valid);
    EXPECT_FALSE (analysePhase (eight, eight, 0.0).valid);
    EXPECT_FALSE (analysePhase (eight, eight, -1.0).valid);

    const std::vector<float> noMagnitude (8, -std::numeric_limits<float>::infinity());
    EXPECT_FALSE (analysePhase (noMagnitude, eight, 48000.0).valid);
}

//==============================================================================
// Peaks

TEST (DspHelpersPeak, LargestMagnitudeIsTheFirstOfEqualPeaks)
{
    struct Case { std::vector<float> x; std::size_t peak; };
    const Case cases[] = {
        { {}, 0 },
        { { 0.0f, 0.0f, 0.0f }, 0 },
        { { 0.1f, -0.9f, 0.5f }, 1 },          // a negative peak counts by its magnitude
        { { 0.2f, 0.7f, -0.7f, 0.7f }, 1 },    // later equal magnitudes do not replace it
        { { 0.0f, 0.1f, 0.2f, 0.3f }, 3 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (largestMagnitudeIndex (c.x.data(), c.x.size()), c.peak) << c.x.size();
}

TEST (DspHelpersPeak, ParabolaFindsTheVertexOfSampledParabolas)
{
    // y = a - b (x - v)^2 sampled at -1, 0, 1 has its vertex at v, for any a and b > 0.
    for (double v : { -0.5, -0.37, 0.0, 0.1, 0.49 })
        for (double b : { 0.01, 1.0, 250.0 })
        {
            auto y = [&] (double x) { return 3.0 - b * (x - v) * (x - v); };
            EXPECT_NEAR (parabolicPeakOffset (y (-1.0), y (0.0), y (1.0)), v, 1e-9) << v << " " << b;
        }

    // A straight line (or a flat top) has no vertex: no offset rather than a division by 0.
    EXPECT_EQ (parabolicPeakOffset (1.0, 2.0, 3.0), 0.0);
    EXPECT_EQ (parabolicPeakOffset (5.0, 5.0, 5.0), 0.0);
}
