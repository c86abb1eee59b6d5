#include "engine/analysis/RoomAcoustics.h"
#include "tests/engine/DataTableRows.h"
#include "tests/engine/DecayBandReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

// The figures of the room-acoustics measurement: the analysed stretch, the decay
// integrated up to the noise, and everything together.

namespace
{
    constexpr double fs = 48000.0;
    constexpr double pi = 3.14159265358979323846;
    constexpr double ln10 = 2.302585092994046;

    // Squared samples falling 60 dB in t60 exactly, each sample of random sign, plus
    // Gaussian noise of RMS noiseDb relative to the first sample (the peak, 1).
    std::vector<float> noisyDecay (double t60, double noiseDb, double seconds, unsigned seed)
    {
        std::mt19937 generator (seed);
        std::normal_distribution<double> gaussian;
        std::bernoulli_distribution sign;
        const double noise = std::pow (10.0, noiseDb / 20.0);
        std::vector<float> ir ((size_t) (fs * seconds));
        for (size_t i = 0; i < ir.size(); ++i)
            ir[i] = (float) ((sign (generator) ? 1.0 : -1.0) * std::pow (10.0, -3.0 * (double) i / (t60 * fs))
                             + noise * gaussian (generator));
        ir[0] = 1.0f;
        return ir;
    }

    // Energy ratios of a response whose per-sample energy is r^i, r = 10^(-6 / (t60 fs)),
    // running on for ever: early50 / total = 1 - r^k50, moment / total = r / (1 - r).
    struct Exponential
    {
        double c50, c80, d50, tsMs;
    };

    Exponential exponentialFigures (double t60, double samples)
    {
        const double r = std::pow (10.0, -6.0 / (t60 * fs));
        const double rn = std::pow (r, samples);
        const auto clarity = [&] (double k)
        {
            const double rk = std::pow (r, std::trunc (k * fs));
            return 10.0 * std::log10 ((1.0 - rk) / (rk - rn));
        };
        // Finite sums: total (1 - r^n) / (1 - r), moment r (1 - r^n) / (1 - r)^2 - n r^n / (1 - r).
        const double total = (1.0 - rn) / (1.0 - r);
        const double moment = r * (1.0 - rn) / ((1.0 - r) * (1.0 - r)) - samples * rn / (1.0 - r);
        const double early50 = (1.0 - std::pow (r, std::trunc (0.05 * fs))) / (1.0 - r);
        return { clarity (0.05), clarity (0.08), 100.0 * early50 / total, moment / total * 1000.0 / fs };
    }
}

//==============================================================================
TEST (AnalysedStretch, FromThePeakWithoutTheFadeOut)
{
    struct Case
    {
        const char* name;
        int size, peak;
        float postMs;
        double fs;
        int expectedPeak, count, fitLimit;
        bool usable;
    };
    const Case cases[] = {
        // post 150 ms = 7200 samples: the fade is 1800 (less than size / 4 = 2500).
        { "worker defaults", 10000, 240, 150.0f, 48000.0, 240, 9760, 7960, true },
        // post 1140.53 ms = 54745 samples: fade 13686; size / 4 = 14079 is more.
        { "65536-point frame", 56317, 960, 1140.53f, 48000.0, 960, 55357, 41671, true },
        { "fade longer than a quarter of the impulse", 1000, 0, 1000.0f, 48000.0, 0, 1000, 750, true },
        { "no post window", 1000, 10, 0.0f, 48000.0, 10, 990, 990, true },
        { "negative peak", 100, -5, 0.0f, 48000.0, 0, 100, 100, true },
        { "peak beyond the end", 100, 500, 0.0f, 48000.0, 99, 1, 1, false },
        { "15 samples after the peak", 100, 85, 0.0f, 48000.0, 85, 15, 15, false },
        { "16 samples after the peak", 100, 84, 0.0f, 48000.0, 84, 16, 16, true },
        { "fade covers the stretch", 100, 90, 1000.0f, 48000.0, 90, 10, 0, false },
        { "no sample rate", 100, 0, 150.0f, 0.0, 0, 100, 100, true },
        { "not a number", 100, 0, std::nanf (""), 48000.0, 0, 100, 100, true },
        { "empty impulse", 0, 0, 150.0f, 48000.0, 0, 0, 0, false },
    };
    for (const auto& c : cases)
    {
        const auto s = selectAnalysedStretch (c.size, c.peak, c.postMs, c.fs);
        EXPECT_EQ (s.peak, c.expectedPeak) << c.name;
        EXPECT_EQ (s.count, c.count) << c.name;
        EXPECT_EQ (s.fitLimit, c.fitLimit) << c.name;
        EXPECT_EQ (s.usable(), c.usable) << c.name;
    }
}

//==============================================================================
// x(i) = 10^(-3 i / fs): 60 dB per second. Expected figures from the closed-form sums.
TEST (RoomFigures, ExponentialDecayOfOneSecond)
{
    std::vector<float> ir (48000);
    for (size_t i = 0; i < ir.size(); ++i)
        ir[i] = (float) std::pow (10.0, -3.0 * (double) i / fs);

    const auto f = analyseRoomResponse (ir, 0, fs, 0.0f, false);
    ASSERT_TRUE (f.analysed);
    EXPECT_FALSE (f.speechAndBands);
    EXPECT_FALSE (f.decay.truncation.noiseFloorFound);

    for (const auto& [name, fit] : { std::pair { "EDT", f.decay.edt }, std::pair { "T20", f.decay.t20 },
                                     std::pair { "T30", f.decay.t30 } })
    {
        ASSERT_TRUE (fit.valid) << name;
        EXPECT_NEAR (fit.decayTimeMs, 1000.0f, 1.0f) << name;
    }

    const auto expected = exponentialFigures (1.0, (double) ir.size());
    EXPECT_NEAR (f.ratios.c50Db, expected.c50, 1e-3);
    EXPECT_NEAR (f.ratios.c80Db, expected.c80, 1e-3);
    EXPECT_NEAR (f.ratios.d50Pct, expected.d50, 1e-3);
    EXPECT_NEAR (f.ratios.tsMs, expected.tsMs, 0.01);
    // The rounded figures: C50 -0.02 dB, C80 +3.05 dB, D50 49.9 %, Ts 72.4 ms.
    EXPECT_NEAR (f.ratios.c50Db, -0.02f, 0.005f);
    EXPECT_NEAR (f.ratios.c80Db, 3.05f, 0.005f);
    EXPECT_NEAR (f.ratios.d50Pct, 49.9f, 0.05f);
    EXPECT_NEAR (f.ratios.tsMs, 72.4f, 0.05f);
}

TEST (RoomFigures, UnitImpulse)
{
    std::vector<float> ir (48000, 0.0f);
    ir[100] = 1.0f;

    const auto f = analyseRoomResponse (ir, 100, fs, 0.0f, true);
    ASSERT_TRUE (f.analysed);
    EXPECT_NEAR (f.ratios.c50Db, 300.0f, 0.01f);
    EXPECT_NEAR (f.ratios.c80Db, 300.0f, 0.01f);
    EXPECT_NEAR (f.ratios.d50Pct, 100.0f, 1e-4f);
    EXPECT_EQ (f.ratios.tsMs, 0.0f);
    EXPECT_FALSE (f.decay.edt.valid); // the curve falls to about -300 dB at once
    EXPECT_FALSE (f.decay.t20.valid);
    EXPECT_FALSE (f.decay.t30.valid);

    ASSERT_TRUE (f.speechAndBands);
    EXPECT_NEAR (f.speech.sti, 0.99f, 0.01f);
    EXPECT_STREQ (f.speech.rating, "Excellent");
    EXPECT_EQ (f.bands.size(), 8u);
}

TEST (RoomFigures, NothingToAnalyseAfterTheLastSamples)
{
    const std::vector<float> ir (100, 0.5f);
    EXPECT_FALSE (analyseRoomResponse (ir, 99, fs, 0.0f, true).analysed);
    EXPECT_FALSE (analyseRoomResponse ({}, 0, fs, 0.0f, true).analysed);
    EXPECT_TRUE (analyseRoomResponse (ir, 84, fs, 0.0f, true).analysed);
}

// The first point of the decay curve is the 0 dB start of the EDT. With the total summed
// forwards and the remainders backwards it could lie a rounding residue above 0 dB, which
// moved the EDT's start to a later sample.
TEST (RoomFigures, DecayCurveStartsAtExactlyZeroDecibels)
{
    for (unsigned seed = 1; seed <= 20; ++seed)
    {
        const auto ir = noisyDecay (0.3, -60.0, 0.5 + 0.01 * seed, seed);
        EXPECT_EQ (schroederDecayDb (ir.data(), (int) ir.size(), fs)[0], 0.0f) << seed;
        const auto decay = roomDecay (ir.data(), (int) ir.size(), fs, (int) ir.size());
        ASSERT_FALSE (decay.decayDb.empty());
        EXPECT_EQ (decay.decayDb[0], 0.0f) << seed;
    }
}

// Decays of known T60 in background noise 60 and 40 dB below the peak, cut after 1, 3 or
// 6 s. Integrated to the end, the noise made T20 of the 0.3 s decay 18 s. Each figure is
// within 5 % of T60 or not valid; a figure needs the decay to reach 10 dB below its end
// point before the noise (T20 35 dB, T30 45 dB, EDT 20 dB), so with 40 dB of range T30 is
// never valid, and where the stretch ends before the noise the figure is cut by its end.
// Measured: valid figures within 0.7 % of T60.
TEST (RoomFigures, NoisyDecaysGiveTheirDecayTimeOrNone)
{
    struct Case { double t60, noiseDb; };
    const Case cases[] = { { 0.3, -60.0 }, { 0.8, -60.0 }, { 2.0, -60.0 }, { 0.3, -40.0 }, { 0.8, -40.0 }, { 2.0, -40.0 } };

    for (const auto& c : cases)
    {
        for (unsigned seed = 1; seed <= 3; ++seed)
        {
            std::vector<RoomFigures> byLength;
            for (const double seconds : { 1.0, 3.0, 6.0 })
            {
                const auto ir = noisyDecay (c.t60, c.noiseDb, seconds, seed);
                const auto f = analyseRoomResponse (ir, 0, fs, 0.0f, false);
                const std::string name = "T60 " + std::to_string (c.t60) + " noise " + std::to_string (c.noiseDb)
                                       + " dB, " + std::to_string (seconds) + " s, seed " + std::to_string (seed);
                ASSERT_TRUE (f.analysed) << name;

                for (const auto& [label, fit] : { std::pair { "EDT", f.decay.edt }, std::pair { "T20", f.decay.t20 },
                                                  std::pair { "T30", f.decay.t30 } })
                {
                    if (fit.valid)
                    {
                        EXPECT_NEAR (fit.decayTimeMs, c.t60 * 1000.0, c.t60 * 50.0) << name << " " << label;
                    }
                }

                // The decay's 60 dB of range fall in T60 (20 dB before its end at 1 s
                // for 2 s): the figures that range allows must be there.
                const double rangeDb = std::min (-c.noiseDb, 60.0 * seconds / c.t60);
                EXPECT_EQ (f.decay.edt.valid, rangeDb >= 25.0) << name;
                EXPECT_EQ (f.decay.t20.valid, rangeDb >= 40.0 || (! f.decay.truncation.noiseFloorFound && rangeDb >= 28.0)) << name;
                EXPECT_EQ (f.decay.t30.valid, rangeDb >= 50.0) << name;
                if (c.noiseDb > -50.0)
                {
                    EXPECT_FALSE (f.decay.t30.valid) << name;
                }

                // The energy figures leave the noise out too: an exponential running on.
                if (rangeDb >= 40.0)
                {
                    const auto expected = exponentialFigures (c.t60, 1e9);
                    EXPECT_NEAR (f.ratios.c50Db, expected.c50, 0.05) << name;
                    EXPECT_NEAR (f.ratios.c80Db, expected.c80, 0.05) << name;
                    EXPECT_NEAR (f.ratios.d50Pct, expected.d50, 0.5) << name;
                    EXPECT_NEAR (f.ratios.tsMs, expected.tsMs, expected.tsMs * 0.01) << name;
                }
                byLength.push_back (f);
            }

            // Once the stretch holds the decay down to the noise, its length changes nothing.
            const auto& three = byLength[1];
            const auto& six = byLength[2];
            ASSERT_EQ (three.decay.t20.valid, six.decay.t20.valid);
            EXPECT_NEAR (three.decay.t20.decayTimeMs, six.decay.t20.decayTimeMs, c.t60 * 2.0);
            EXPECT_EQ (three.decay.t30.valid, six.decay.t30.valid);
            EXPECT_NEAR (three.decay.t30.decayTimeMs, six.decay.t30.decayTimeMs, c.t60 * 2.0);
            EXPECT_NEAR (three.decay.edt.decayTimeMs, six.decay.edt.decayTimeMs, c.t60 * 2.0);
            EXPECT_NEAR (three.ratios.c50Db, six.ratios.c50Db, 0.02);
            EXPECT_NEAR (three.ratios.tsMs, six.ratios.tsMs, c.t60 * 0.2);
        }
    }
}

// One decaying sine at each octave centre with white noise 60 dB below the peak: every
// band's T20 and T30 are its T60 (measured within 1.3 %), whatever the stretch's length.
// With the noise 40 dB down, the upper bands (the noise's energy grows with bandwidth) lose
// their range and show no figure.
TEST (RoomFigures, OctaveBandsInNoise)
{
    for (const double t60 : { 0.3, 0.8, 2.0 })
    {
        for (const double noiseDb : { -60.0, -40.0 })
        {
            for (const double seconds : { 3.0, 6.0 })
            {
                std::mt19937 generator (5);
                std::normal_distribution<double> gaussian;
                std::vector<float> ir ((size_t) (fs * seconds));
                for (size_t i = 0; i < ir.size(); ++i)
                {
                    const double t = (double) i / fs;
                    double sum = 0.0;
                    for (size_t j = 0; j < octaveBandCentres.size(); ++j)
                        sum += std::sin (2.0 * pi * octaveBandCentres[j] * t + 0.7 * (double) j) * std::exp (-3.0 * ln10 * t / t60);
                    ir[i] = (float) (sum / 8.0 + std::pow (10.0, noiseDb / 20.0) * gaussian (generator));
                }

                const auto bands = octaveBandDecay (ir.data(), (int) ir.size(), fs, (int) ir.size());
                ASSERT_EQ (bands.size(), 8u);
                for (const auto& b : bands)
                {
                    const std::string name = std::to_string (t60) + " s, " + std::to_string (noiseDb) + " dB, "
                                           + std::to_string (seconds) + " s long, " + std::to_string (b.centreHz) + " Hz";
                    if (! bandFilterAllows (b.centreHz, (float) t60 * 1000.0f))
                    {
                        // 63 Hz at 0.3 s: too short a decay for the band's filter.
                        EXPECT_FALSE (b.t20Valid || b.t30Valid) << name;
                    }
                    else if (noiseDb < -50.0)
                    {
                        EXPECT_TRUE (b.t20Valid && b.t30Valid) << name;
                        EXPECT_NEAR (b.t20Ms, t60 * 1000.0, t60 * 25.0) << name;
                        EXPECT_NEAR (b.t30Ms, t60 * 1000.0, t60 * 25.0) << name;
                    }
                    else
                    {
                        // A figure the noise leaves standing must still be right.
                        if (b.t20Valid)
                        {
                            EXPECT_NEAR (b.t20Ms, t60 * 1000.0, t60 * 50.0) << name;
                        }
                        if (b.t30Valid)
                        {
                            EXPECT_NEAR (b.t30Ms, t60 * 1000.0, t60 * 50.0) << name;
                        }
                        if (b.centreHz >= 4000.0f)
                        {
                            EXPECT_FALSE (b.t20Valid) << name;
                            EXPECT_FALSE (b.t30Valid) << name;
                        }
                    }
                }
            }
        }
    }
}

// The speech index's transforms are shared between calls: several threads at once get
// the same figure as one thread alone.
TEST (RoomAcousticsThreaded, SpeechIndexFromSeveralThreads)
{
    const auto ir = noisyDecay (0.5, -60.0, 0.7, 9);
    const auto alone = speechTransmissionIndex (ir.data(), (int) ir.size(), fs);

    std::vector<float> results (4, -1.0f);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t)
        threads.emplace_back ([&, t]
        {
            for (int k = 0; k < 3; ++k)
                results[t] = speechTransmissionIndex (ir.data(), (int) ir.size() - (int) t * 1000, fs).sti;
        });
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (results[0], alone.sti);
    for (size_t t = 1; t < results.size(); ++t)
        EXPECT_NEAR (results[t], alone.sti, 0.01f) << t;
}

// The energy figures and the speech index need the same range above the noise as T20:
// with the noise 25 dB under the peak the noise taken off the late part left C50 at
// 300 dB and D50 at 100 %. A silent microphone has no figure at all. Each case says why.
TEST (RoomFigures, FiguresTheRangeCannotSupportAreWithheldWithTheirReason)
{
    struct Case { const char* name; double noiseDb; bool silent; bool supported; const char* problemStart; };
    const Case cases[] = {
        { "noise 60 dB down", -60.0, false, true, "" },
        { "noise 40 dB down", -40.0, false, true, "T30 needs 45 dB above the noise: the decay stands " },
        { "noise 25 dB down", -25.0, false, false, "Noise floor too high: the decay stands only " },
        { "noise 15 dB down", -15.0, false, false, "Noise floor too high: the decay stands only " },
        { "silent microphone", -60.0, true, false, "No signal -- " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto ir = noisyDecay (0.3, c.noiseDb, 1.5, 5);
        if (c.silent)
            std::fill (ir.begin(), ir.end(), 0.0f);
        const auto f = analyseRoomResponse (ir, 0, fs, 0.0f, true);
        ASSERT_TRUE (f.analysed);
        EXPECT_EQ (f.signal, ! c.silent);
        EXPECT_EQ (f.ratiosSupported, c.supported);
        const auto problem = roomFiguresProblem (f);
        EXPECT_EQ (problem.rfind (c.problemStart, 0), 0u) << problem;
        EXPECT_EQ (problem.empty(), std::string (c.problemStart).empty()) << problem;
        if (! c.supported)
        {
            // Neither is a decay time shown that the range cannot hold.
            EXPECT_FALSE (f.decay.t20.valid);
            EXPECT_FALSE (f.decay.t30.valid);
        }
    }
}

// The range rule, one table for every figure: a figure stands where the decay falls its
// range above the noise (ISO 3382-1: the end of the fitted range plus 10 dB) and never
// where it does not. The responses: a direct sound and a reverberant tail of 0.3 s that
// holds `tailDb` of the direct sound's energy (the virtual car's is -10 dB; 0 dB and
// +20 dB put more of the decay in the tail), with white noise placed so that the decay
// curve meets it `rangeDb` down. The measured range is within 4 dB of that; a figure
// within 3 dB of its threshold may go either way. With the tail 10 dB under the direct
// sound the noise once met a line fitted to the direct sound: T30 0.00 s, C50 300 dB.
TEST (RoomFigures, RangeRuleHoldsForEveryFigure)
{
    struct Rule { const char* figure; float neededDb; };
    const Rule rules[] = { { "EDT", 20.0f }, { "T20", 35.0f }, { "T30", 45.0f }, { "C50, C80, D50, Ts, STI", 35.0f } };
    EXPECT_EQ (requiredDecayRangeDb (edtEndDb), rules[0].neededDb);
    EXPECT_EQ (requiredDecayRangeDb (t20EndDb), rules[1].neededDb);
    EXPECT_EQ (requiredDecayRangeDb (t30EndDb), rules[2].neededDb);
    EXPECT_EQ (ratiosRequiredRangeDb, rules[3].neededDb);

    constexpr double t60 = 0.3;
    const double tau = t60 * fs / (6.0 * ln10); // samples in which the tail's energy falls by e

    for (const double tailDb : { -10.0, 0.0, 20.0 })
    {
        for (const double rangeDb : { 12.0, 28.0, 40.0, 52.0, 65.0 })
        {
            const std::string name = "tail " + std::to_string ((int) tailDb) + " dB, range " + std::to_string ((int) rangeDb) + " dB";
            SCOPED_TRACE (name);

            // Tail samples of random sign whose energies sum to 10^(tailDb / 10); the direct
            // sound 1. The noise energy per sample N puts the noise at rangeDb below the
            // start of the decay curve, where the tail's remaining energy N tau meets it.
            std::mt19937 generator (11);
            std::normal_distribution<double> gaussian;
            std::bernoulli_distribution sign;
            const double tailEnergy = std::pow (10.0, tailDb / 10.0);
            const double total = 1.0 + tailEnergy;
            const double noiseEnergy = total / (tau * std::pow (10.0, rangeDb / 10.0));
            std::vector<float> ir ((size_t) (fs * 1.5));
            for (size_t i = 1; i < ir.size(); ++i)
                ir[i] = (float) ((sign (generator) ? 1.0 : -1.0) * std::sqrt (tailEnergy / tau) * std::exp (-0.5 * (double) i / tau)
                                 + std::sqrt (noiseEnergy) * gaussian (generator));
            ir[0] = 1.0f;

            const auto f = analyseRoomResponse (ir, 0, fs, 0.0f, true);
            ASSERT_TRUE (f.analysed && f.signal);
            // (Below 10 dB above the noise there is no decay to find: 0 dB.)
            if (rangeDb > 20.0 && rangeDb < 60.0)
            {
                EXPECT_NEAR (f.decay.truncation.decayRangeDb, rangeDb, 4.0);
            }

            const bool stands[] = { f.decay.edt.valid, f.decay.t20.valid, f.decay.t30.valid, f.ratiosSupported };
            for (size_t k = 0; k < std::size (rules); ++k)
            {
                SCOPED_TRACE (rules[k].figure);
                if (rangeDb < rules[k].neededDb - 3.0)
                {
                    EXPECT_FALSE (stands[k]);
                }
                // A direct sound at or above the tail's energy is a step of 3 dB or more, no
                // straight decay from 0 to -10 dB: no EDT.
                else if (rangeDb > rules[k].neededDb + 3.0 && ! (k == 0 && tailDb <= 0.0))
                {
                    EXPECT_TRUE (stands[k]);
                }
            }

            // What stands is right: the tail's T60, and the ratios of the response itself.
            for (const auto* fit : { &f.decay.t20, &f.decay.t30 })
            {
                if (fit->valid)
                {
                    EXPECT_NEAR (fit->decayTimeMs, 1000.0 * t60, 0.05 * 1000.0 * t60);
                }
            }
            if (f.ratiosSupported)
            {
                // Early energy: the direct sound and the tail's first 50 ms.
                const double early = 1.0 + tailEnergy * -std::expm1 (-std::trunc (0.05 * fs) / tau);
                EXPECT_NEAR (f.ratios.c50Db, 10.0 * std::log10 (early / (total - early)), 0.5);
            }
            if (! stands[3])
            {
                EXPECT_EQ (roomFiguresProblem (f).rfind ("Noise floor too high: the decay stands only ", 0), 0u) << roomFiguresProblem (f);
            }
        }
    }
}

// A silent microphone leaves no decay curve to draw (it was a flat line at 0 dB).
TEST (RoomFigures, SilenceHasNoDecayCurve)
{
    const std::vector<float> silence (48000, 0.0f);
    const auto f = analyseRoomResponse (silence, 0, fs, 0.0f, true);
    ASSERT_TRUE (f.analysed);
    EXPECT_FALSE (f.signal);
    EXPECT_TRUE (f.decay.decayDb.empty());
}

// Noise that grows along the response (as it does once a window's weighting is undone):
// given its shape, the decay is cut where it meets the noise at that point, and the range
// above the noise, the decay times and the clarity are the response's own. The responses:
// a direct sound and a 0.3 s tail 10 dB under it, noise rising 12 dB over the stretch,
// placed at levels that leave the decay a known range; without the shape, the noise taken
// from the end lay 12 dB above the noise near the decay.
TEST (RoomFigures, NoiseOfAKnownShapeIsTakenOffWhereItLies)
{
    constexpr double t60 = 0.3;
    const double tau = t60 * fs / (6.0 * ln10);
    const int count = (int) (0.45 * fs);
    std::vector<float> shape ((size_t) count);
    for (int i = 0; i < count; ++i)
        shape[(size_t) i] = (float) std::pow (10.0, 1.2 * i / count); // +12 dB at the end

    const double tailEnergy = 0.1, total = 1.0 + tailEnergy;
    for (const double noiseDb : { -55.0, -60.0, -65.0, -70.0, -75.0, -80.0 })
    {
        SCOPED_TRACE ("noise " + std::to_string ((int) noiseDb) + " dB");
        // Per-sample energy of the tail: (tailEnergy / tau) e^(-i / tau); of the noise
        // N shape(i). They meet at ic; the curve's range there is total / (tail's rest).
        const double noise = std::pow (10.0, noiseDb / 10.0);
        int ic = 1;
        while (ic < count && tailEnergy / tau * std::exp (-ic / tau) > noise * shape[(size_t) ic])
            ++ic;
        const double expectedRangeDb = 10.0 * std::log10 (total / (tailEnergy * std::exp (-ic / tau)));

        std::mt19937 generator (3);
        std::normal_distribution<double> gaussian;
        std::bernoulli_distribution sign;
        std::vector<float> ir ((size_t) count);
        for (int i = 1; i < count; ++i)
            ir[(size_t) i] = (float) ((sign (generator) ? 1.0 : -1.0) * std::sqrt (tailEnergy / tau) * std::exp (-0.5 * i / tau)
                                      + std::sqrt (noise * shape[(size_t) i]) * gaussian (generator));
        ir[0] = 1.0f;

        const auto f = analyseRoomResponse (ir, 0, fs, 0.0f, true, shape);
        ASSERT_TRUE (f.analysed && f.signal);
        EXPECT_NEAR (f.decay.truncation.decayRangeDb, expectedRangeDb, 3.0) << roomFiguresProblem (f);
        EXPECT_NEAR (f.decay.truncation.limit, ic, 0.01 * fs);

        const bool t20Expected = expectedRangeDb > requiredDecayRangeDb (t20EndDb) + 3.0;
        if (t20Expected)
        {
            ASSERT_TRUE (f.decay.t20.valid) << roomFiguresProblem (f);
            EXPECT_NEAR (f.decay.t20.decayTimeMs, 1000.0 * t60, 0.03 * 1000.0 * t60);
            ASSERT_TRUE (f.ratiosSupported);
            const double early = 1.0 + tailEnergy * -std::expm1 (-std::trunc (0.05 * fs) / tau);
            EXPECT_NEAR (f.ratios.c50Db, 10.0 * std::log10 (early / (total - early)), 0.5);
        }
        else if (expectedRangeDb < requiredDecayRangeDb (t20EndDb) - 3.0)
        {
            EXPECT_FALSE (f.decay.t20.valid);
            EXPECT_FALSE (f.ratiosSupported);
        }
    }
}

// A band's decay time stands only where the decay is long enough for the band's filter
// (ISO 3382, the filter run backwards in time: B T > 4, B the octave's bandwidth, centre /
// sqrt 2). One decaying sine at each band's centre, its T at B T = 3 and at B T = 6 (and
// 12 and 22, which the filter run forwards needed): the first is left out, with the filter
// named in the status line, the others are right within 1 %. (A decay that falls through
// -5..-25 dB in under decayFitMinimumMs, B T = 3 from 500 Hz up, is no decay at all: not
// the filter's case.)
TEST (RoomFigures, BandDecayTooShortForItsFilterIsLeftOut)
{
    struct Case { float centreHz; float minimumMs; };
    const Case cases[] = { { 63.0f, 89.8f }, { 125.0f, 45.3f }, { 250.0f, 22.6f }, { 500.0f, 11.3f }, { 1000.0f, 5.66f } };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (bandFilterMinimumDecayMs (c.centreHz), c.minimumMs, 0.1f) << c.centreHz;
        for (const double bt : { 3.0, 6.0, 12.0, 22.0 })
        {
            if (bt / (c.centreHz / std::sqrt (2.0)) * 1000.0 / 3.0 < decayFitMinimumMs)
                continue;
            const std::string name = std::to_string ((int) c.centreHz) + " Hz, B T " + std::to_string ((int) bt);
            const double t60 = bt / (c.centreHz / std::sqrt (2.0));
            std::vector<float> ir ((size_t) (fs * std::max (0.2, 3.0 * t60)));
            for (size_t i = 0; i < ir.size(); ++i)
            {
                const double t = (double) i / fs;
                ir[i] = (float) (std::sin (2.0 * pi * c.centreHz * t + 0.3) * std::exp (-3.0 * ln10 * t / t60));
            }
            const auto bands = octaveBandDecay (ir.data(), (int) ir.size(), fs, (int) ir.size());
            const auto band = std::find_if (bands.begin(), bands.end(), [&] (const BandDecay& b) { return b.centreHz == c.centreHz; });
            ASSERT_NE (band, bands.end()) << name;
            if (bt < bandFilterMinimumBT)
            {
                EXPECT_FALSE (band->t20Valid) << name;
                EXPECT_EQ (band->t20Ms, 0.0f) << name;
                EXPECT_EQ (band->t20Refusal, BandRefusal::filter) << name;
                const auto problem = bandDecayProblem (bands);
                // Named among the bands too short for their filters.
                const auto filterGroup = problem.substr (0, problem.find (" too short for "));
                EXPECT_LT (filterGroup.size(), problem.size()) << problem;
                EXPECT_NE (filterGroup.find (bandLabel (c.centreHz)), std::string::npos) << problem;
            }
            else
            {
                ASSERT_TRUE (band->t20Valid) << name << ": " << bandDecayProblem (bands);
                EXPECT_NEAR (band->t20Ms, 1000.0 * t60, 10.0 * t60) << name;
            }
        }
    }
}

// A direct sound that falls 10 dB within a few samples, before a tail 10 dB under it: the
// curve's first 10 dB are the direct sound's own shape, a line through them "follows" it
// and gave an EDT of about 0.5 ms (shown as 0.00 s). No EDT then, and the status line says
// why, as a note on the response (the direct sound carries over 90 % of the energy, as in a
// clean car), not as a failure of the measurement.
TEST (RoomFigures, DirectSoundsOwnFallIsNoEarlyDecay)
{
    constexpr double t60 = 0.3;
    const double tau = t60 * fs / (6.0 * ln10);
    std::mt19937 generator (4);
    std::bernoulli_distribution sign;
    std::vector<float> ir ((size_t) (fs * 1.2));
    const float direct[] = { 1.0f, 0.8f, 0.6f, 0.45f, 0.3f, 0.2f, 0.1f };
    double directEnergy = 0.0;
    for (float d : direct)
        directEnergy += d * d;
    for (size_t i = 0; i < ir.size(); ++i)
        ir[i] = (float) ((sign (generator) ? 1.0 : -1.0) * std::sqrt (0.1 * directEnergy / tau) * std::exp (-0.5 * (double) i / tau));
    for (size_t i = 0; i < std::size (direct); ++i)
        ir[i] += direct[i];

    const auto f = analyseRoomResponse (ir, 0, fs, 0.0f, true);
    ASSERT_TRUE (f.analysed && f.signal);
    const auto raw = fitDecay (f.decay.decayDb, fs, 0.0f, edtEndDb, (int) f.decay.decayDb.size());
    ASSERT_TRUE (raw.valid);                        // the line through the direct sound's fall
    {
        // The line follows the curve over its stretch.
        const auto& curve = f.decay.decayDb;
        const int end = (int) (raw.stretchMs * fs / 1000.0 + 0.5);
        const double slope = -60.0 / raw.decayTimeMs; // dB per ms
        double meanOffset = 0.0;
        for (int k = 0; k <= end; ++k)
            meanOffset += (curve[(size_t) k] - slope * k * 1000.0 / fs) / (end + 1);
        for (int k = 0; k <= end; ++k)
            EXPECT_LE (std::abs (curve[(size_t) k] - (slope * k * 1000.0 / fs + meanOffset)), 2.5) << k;
    }
    EXPECT_LT (raw.stretchMs, decayFitMinimumMs);   // but lasts a few samples
    EXPECT_LT (raw.decayTimeMs, 5.0f);
    EXPECT_FALSE (f.decay.edt.valid);
    EXPECT_TRUE (f.decay.edtWithinDirectSound);
    EXPECT_EQ (earlyDecayNote (f.decay).rfind ("EDT --: the direct sound alone falls 10 dB", 0), 0u) << earlyDecayNote (f.decay);
    EXPECT_EQ (roomFiguresProblem (f).find ("EDT"), std::string::npos) << roomFiguresProblem (f);

    // A decay whose own first 10 dB last long enough has its EDT and no note.
    const auto plain = analyseRoomResponse (noisyDecay (0.3, -80.0, 1.0, 4), 0, fs, 0.0f, false);
    EXPECT_TRUE (plain.decay.edt.valid);
    EXPECT_FALSE (plain.decay.edtWithinDirectSound);
    EXPECT_EQ (earlyDecayNote (plain.decay), "");
}

// A car's response: a direct sound carrying 20 times the energy of a reverberant tail (D50
// near 99 %), the tail white noise decaying 60 dB in T. Filtered forwards in time, each
// band's filter rang on after the direct sound inside the fitted range: 125 Hz to 8 kHz
// showed "no straight decay". Filtered backwards, every band from 250 Hz up reads the
// response's T20 in that band (scipy's, through a sixth-order Butterworth octave filter,
// the direct sound's energy in the band kept) within 10 %, and the lower ones within 35 %
// or not at all, with the reason. (The band's curve falls 13 dB within the direct sound, so
// T20 is the line through the tail's first 12 dB, which scatters from T by up to 60 % from
// one noise to the next; the reference is the T20 of this very noise. At 63 Hz that stretch
// holds under three periods of the band's width, and the engine's two band-pass sections and
// scipy's Butterworth octave read it up to 30 % apart.)
TEST (RoomFigures, OctaveBandsOfADirectSoundOverAWhiteTail)
{
    const auto reference = loadDecayBandT20();
    for (const double t60 : { 0.3, 0.6 })
    {
        for (const unsigned seed : { 1u, 2u, 3u, 4u })
        {
            const std::string name = "T " + std::to_string (t60) + " s, seed " + std::to_string (seed);
            SCOPED_TRACE (name);
            const auto f = analyseRoomResponse (whiteTailAfterADirectSound (t60, seed, fs), 0, fs, 0.0f, true);
            ASSERT_TRUE (f.analysed && f.signal);
            EXPECT_NEAR (f.ratios.d50Pct, 99.0f, 1.0f);
            ASSERT_EQ (f.bands.size(), 8u);
            const auto problem = bandDecayProblem (f.bands);
            for (const auto& b : f.bands)
            {
                SCOPED_TRACE (bandLabel (b.centreHz) + " Hz: " + problem);
                const float expected = referenceBandT20 (reference, "white", t60, seed, b.centreHz);
                ASSERT_GT (expected, 0.0f);
                if (b.centreHz >= 250.0f)
                {
                    ASSERT_TRUE (b.t20Valid);
                    EXPECT_NEAR (b.t20Ms, expected, 0.1f * expected);
                }
                else if (b.t20Valid)
                {
                    EXPECT_NEAR (b.t20Ms, expected, 0.35f * expected);
                }
                else
                {
                    EXPECT_NE (problem.find (bandLabel (b.centreHz)), std::string::npos);
                }
            }
        }
    }
}

namespace
{
    // Responses whose decay curve falls at the rate of one decay time down to a turning
    // level and at the rate of another after it, with scipy's regression figures of each
    // (tests/data/make_two_slope_decay.py).
    struct TwoSlopeDecay
    {
        double fs, earlyS, turnDb, lateS, seconds, direct, edtMs, t20Ms, t30Ms, curvaturePct;

        // x[i] = sqrt (R(i) - R(i + 1)), R the remaining energy the curve describes; a direct
        // sound of `direct` times R(0) added to the first.
        std::vector<float> samples() const
        {
            const int n = (int) (fs * seconds);
            const double turnS = -turnDb * earlyS / 60.0;
            const auto remaining = [&] (int i)
            {
                if (i >= n)
                    return 0.0;
                const double t = i / fs;
                return std::pow (10.0, (t < turnS ? -60.0 * t / earlyS : turnDb - 60.0 * (t - turnS) / lateS) / 10.0);
            };
            std::vector<float> x ((size_t) n);
            for (int i = 0; i < n; ++i)
                x[(size_t) i] = (float) std::sqrt (remaining (i) - remaining (i + 1) + (i == 0 ? direct * remaining (0) : 0.0));
            return x;
        }
    };

    std::vector<TwoSlopeDecay> loadTwoSlopeDecays()
    {
        std::vector<TwoSlopeDecay> rows;
        forEachDataTableRow ("two_slope_decay.txt", [&rows] (std::istringstream& fields)
        {
            TwoSlopeDecay d;
            if (fields >> d.fs >> d.earlyS >> d.turnDb >> d.lateS >> d.seconds >> d.direct >> d.edtMs >> d.t20Ms >> d.t30Ms >> d.curvaturePct)
                rows.push_back (d);
        });
        return rows;
    }
}

// A decay of 0.25 s that turns at -15 dB into a 1.0 s tail (a car's dense early reflections,
// then its slower tail): T20 and T30 are ISO 3382's regressions over -5..-25 and -5..-35 dB
// (762 and 907 ms by scipy), and the curvature C = 100 (T30 / T20 - 1) = 19 % is said in the
// status line. Both were refused as "no straight decay". A bend of 3 % and a straight decay
// give no note.
TEST (RoomFigures, CurvedDecayKeepsItsRegressionFiguresAndSaysItsCurvature)
{
    const auto decays = loadTwoSlopeDecays();
    ASSERT_EQ (decays.size(), 5u);
    for (const auto& d : decays)
    {
        SCOPED_TRACE ("early " + std::to_string (d.earlyS) + " s to " + std::to_string (d.turnDb) + " dB, late "
                      + std::to_string (d.lateS) + " s at " + std::to_string ((int) d.fs) + " Hz, direct sound " + std::to_string (d.direct));
        const auto f = analyseRoomResponse (d.samples(), 0, d.fs, 0.0f, false);
        ASSERT_TRUE (f.analysed && f.signal);
        EXPECT_EQ (roomFiguresProblem (f), "");
        for (const auto& [name, fit, expected] : { std::tuple { "EDT", f.decay.edt, d.edtMs }, std::tuple { "T20", f.decay.t20, d.t20Ms },
                                                   std::tuple { "T30", f.decay.t30, d.t30Ms } })
        {
            ASSERT_TRUE (fit.valid) << name;
            EXPECT_NEAR (fit.decayTimeMs, expected, 0.002 * expected) << name;
        }
        EXPECT_NEAR (decayCurvaturePct (f.decay), d.curvaturePct, 0.3);
        const auto note = decayCurvatureNote (f.decay);
        if (std::abs (d.curvaturePct) > decayCurvatureNoticePct)
        {
            char expected[40];
            std::snprintf (expected, sizeof (expected), "Curved decay: C = %.0f %%", d.curvaturePct);
            EXPECT_EQ (note.rfind (expected, 0), 0u) << note;
        }
        else
        {
            EXPECT_EQ (note, "");
        }
    }

    // Without both fits there is no curvature to say.
    RoomDecay oneFit;
    oneFit.t20 = { 500.0f, true };
    EXPECT_EQ (decayCurvaturePct (oneFit), 0.0f);
    EXPECT_EQ (decayCurvatureNote (oneFit), "");
}

// A refusal names the range the decay stands above the noise in whole dB, rounded down: a
// band of 34.95 dB read "35 dB above the noise (needs 35 dB)".
TEST (RoomFigures, RefusalsNeverRoundARangeUpToWhatItNeeds)
{
    const auto band = [] (float centre, float rangeDb)
    {
        BandDecay b;
        b.centreHz = centre;
        b.decayRangeDb = rangeDb;
        b.t20Refusal = BandRefusal::range;
        return b;
    };
    struct Case { std::vector<BandDecay> bands; const char* expected; };
    for (const auto& c : { Case { { band (63.0f, 34.95f) }, "Band T20 --: 63 Hz 34 dB above the noise (needs 35 dB)" },
                           Case { { band (63.0f, 30.6f), band (125.0f, 34.99f) }, "Band T20 --: 63, 125 Hz 30-34 dB above the noise (needs 35 dB)" },
                           Case { { band (4000.0f, 34.2f), band (8000.0f, 34.7f) }, "Band T20 --: 4k, 8k Hz 34 dB above the noise (needs 35 dB)" } })
    {
        EXPECT_EQ (bandDecayProblem (c.bands), c.expected);
    }

    RoomFigures f;
    f.analysed = f.signal = true;
    f.analysedMs = 500.0f;
    f.decay.truncation.noiseFloorFound = true;
    f.decay.truncation.floor = DecayFloor::noise;
    f.decay.truncation.decayRangeDb = 34.95f;
    EXPECT_EQ (roomFiguresProblem (f).rfind ("Noise floor too high: the decay stands only 34 dB above the noise (needs 35 dB)", 0), 0u)
        << roomFiguresProblem (f);
    f.ratiosSupported = true;
    f.decay.truncation.decayRangeDb = 44.6f;
    EXPECT_EQ (roomFiguresProblem (f).rfind ("T30 needs 45 dB above the noise: the decay stands 44 dB above it", 0), 0u)
        << roomFiguresProblem (f);
}

// A response too short for a figure never gives it. C80 sums the first 80 ms after the
// direct sound against the rest (C50 and D50 the first 50 ms): a response that ends before
// that reads as all early energy. A worker result of 991 samples with its peak at 960 and a
// 2301 ms window showed C50 0.0 dB, C80 0.0 dB, D50 0.0 %, Ts 0.0 ms and an STI of 1.00
// "Excellent" as measured. The energy figures, the centre time and the speech index stand
// together (one record keeps them): from 80 ms after the direct sound on, and where the decay
// falls what T20 needs before the samples end (25 dB: the curve runs on straight after
// them) or before the noise (35 dB). Each refusal says which floor the response met and
// what helps.
TEST (RoomFigures, ResponseTooShortForAFigureNeverGivesIt)
{
    // A direct sound and a tail 10 dB under it decaying by 60 dB in t60, `ms` long after
    // the peak (at index pre); silence before the peak. A negative t60: the decay alone,
    // x(i) = 10^(-3 i / (|t60| fs)).
    const auto response = [] (double t60, double ms, int pre)
    {
        if (t60 < 0.0)
        {
            std::vector<float> ir ((size_t) pre + (size_t) (ms * fs / 1000.0), 0.0f);
            for (size_t i = (size_t) pre; i < ir.size(); ++i)
                ir[i] = (float) std::pow (10.0, -3.0 * (double) (i - (size_t) pre) / (-t60 * fs));
            return ir;
        }
        const double tau = t60 * fs / (6.0 * ln10);
        std::mt19937 generator (3);
        std::bernoulli_distribution sign;
        std::vector<float> ir ((size_t) pre + (size_t) (ms * fs / 1000.0), 0.0f);
        for (size_t i = (size_t) pre + 1; i < ir.size(); ++i)
            ir[i] = (float) ((sign (generator) ? 1.0 : -1.0) * std::sqrt (0.1 / tau)
                             * std::exp (-0.5 * (double) (i - (size_t) pre) / tau));
        ir[(size_t) pre] = 1.0f;
        return ir;
    };

    struct Case
    {
        const char* name;
        double t60, ms;
        int pre;
        float postMs;      // the worker's window after the peak (its last quarter fades out)
        bool supported;
        const char* problem; // the status line's start ("" for nothing to say of the ratios)
    };
    for (const Case c : {
             Case { "the worker's 991 samples, peak at 960", 0.3, 31.0 / 48.0, 960, 2301.0f, false, "Response too short: it lasts 0 ms" },
             Case { "1218 samples, peak at 960", 0.3, 258.0 / 48.0, 960, 2301.0f, false, "Response too short: it lasts 0 ms" },
             Case { "40 ms: shorter than C50's window", 0.03, 40.0, 0, 0.0f, false, "Response too short: it lasts 40 ms" },
             Case { "60 ms: shorter than C80's window", 0.03, 60.0, 0, 0.0f, false, "Response too short: it lasts 60 ms" },
             Case { "100 ms window, 75 ms before its fade-out", 0.03, 100.0, 0, 100.0f, false, "Response too short: it lasts 75 ms" },
             Case { "85 ms of a decay that ends in it", 0.03, 85.0, 0, 0.0f, true, "" },
             Case { "a 1 s decay cut after 400 ms", -1.0, 400.0, 0, 0.0f, false, "Capture too short: the decay falls only 23 dB within the capture (needs 25 dB) -- choose a longer capture" },
             Case { "a 1 s decay cut after 500 ms", -1.0, 500.0, 0, 0.0f, true, "" },
             Case { "0.3 s tail over 1 s", 0.3, 1000.0, 0, 0.0f, true, "" },
         })
    {
        SCOPED_TRACE (c.name);
        const auto ir = response (c.t60, c.ms, c.pre);
        const auto f = analyseRoomResponse (ir, c.pre, fs, c.postMs, true);
        const auto problem = roomFiguresProblem (f);
        std::printf ("%s: %.1f ms, range %.1f dB, floor %d | STI %.2f | %s\n", c.name, f.analysedMs,
                     f.decay.truncation.decayRangeDb, (int) f.decay.truncation.floor, f.speech.sti, problem.c_str());
        EXPECT_EQ (f.ratiosSupported, c.supported);
        if (c.supported)
        {
            EXPECT_EQ (problem.find ("too short"), std::string::npos) << problem;
        }
        else
        {
            EXPECT_EQ (problem.rfind (c.problem, 0), 0u) << problem;
        }
    }

    // What the screen would show of the 991-sample result: no figure of the four, no index.
    const auto ir = response (0.3, 31.0 / 48.0, 960);
    EXPECT_FALSE (analyseRoomResponse (ir, 960, fs, 2301.0f, true).ratiosSupported);
}

// A decay far longer than its frames (0.8 s in frames of 4096 points) shows only its first
// 39 ms, and falls under 3 dB there: no 10 dB of it stands above the level it ends at, and
// that level went unjudged, so a noiseless car was blamed on noise. The level found is now
// kept (floorEnergy: the mean energy of the last tenth, closed form below) and judged against
// the floor the frames leave: the decay's own level is theirs (14.7 dB above the leakage
// its slope gives, under leakageFloorMarginDb). The same decay under steady noise 10 dB
// above its start stays noise.
TEST (RoomFigures, ALevelNoDecayStandsAboveIsJudgedAgainstTheFramesOwnFloor)
{
    struct Case { const char* name; double noiseDb; DecayFloor floor; };
    for (const Case c : { Case { "noiseless", -1000.0, DecayFloor::transform },
                          Case { "noise 10 dB above the decay's start", 10.0, DecayFloor::noise } })
    {
        SCOPED_TRACE (c.name);
        const int count = (int) (0.039 * fs);
        const double rate = std::log (1e6) / (0.8 * fs);
        std::mt19937 generator (5);
        std::normal_distribution<double> gaussian;
        const double noise = std::pow (10.0, c.noiseDb / 20.0);
        std::vector<float> x ((size_t) count);
        for (int i = 0; i < count; ++i)
            x[(size_t) i] = (float) ((i % 2 == 0 ? 1.0 : -1.0) * std::exp (-0.5 * rate * i) + noise * gaussian (generator));

        auto t = findDecayTruncation (x.data(), count, fs);
        ASSERT_EQ (t.floor, DecayFloor::noise);
        // Its range is how far the decay's loudest 10 ms after the direct sound (from 5 ms on)
        // stand above that level: the mean energy of samples 240 .. 719 over that of the last
        // tenth, 2.0 dB without noise (it read 0 dB, where the octave bands of such a capture
        // read how far they fall); about 0 under the noise.
        if (c.noiseDb < -300.0)
        {
            const auto meanOf = [rate] (int begin, int end)
            {
                double sum = 0.0;
                for (int i = begin; i < end; ++i)
                    sum += std::exp (-rate * i);
                return sum / (end - begin);
            };
            const int skip = (int) std::ceil (0.005 * fs), block = (int) std::lround (0.01 * fs);
            EXPECT_NEAR (t.decayRangeDb, 10.0 * std::log10 (meanOf (skip, skip + block) / meanOf (count - count / 10, count)), 0.01);
        }
        else
        {
            EXPECT_LT (t.decayRangeDb, 1.5f);
        }
        EXPECT_EQ (t.noiseEnergy, 0.0) << "nothing is taken off a response without a decay";
        const int tenth = count / 10;
        double expected = 0.0;
        for (int i = count - tenth; i < count; ++i)
            expected += std::exp (-rate * i) + noise * noise;
        expected /= tenth;
        EXPECT_NEAR (t.floorEnergy / expected, 1.0, c.noiseDb < -300.0 ? 1e-5 : 0.25);

        judgeOwnFloor (x.data(), t, nullptr, MeasurementFrames { 4096, 0.92f }, fs, count);
        EXPECT_EQ (t.floor, c.floor);
    }
}
