#include "engine/filters/GraphicEqualiser.h"
#include <gtest/gtest.h>

#include "engine/tuning/EQRecommendation.h"
#include "engine/tuning/LiveEQAnalysis.h"
#include "engine/tuning/TargetCurve.h"
#include "engine/analysis/DistortionSummary.h"
#include "engine/analysis/Impedance.h"
#include "engine/signals/LogSweep.h"
#include "engine/analysis/ToneDistortion.h"
#include "engine/dsp/DspHelpers.h"

#include "tests/engine/ImpedanceModels.h"
#include "tests/support/Artifacts.h"
#include "tests/support/JackTestSupport.h"

// The car's model is compiled into this binary by VirtualCarTests.cpp.
#include "tests/virtualcar/CarModel.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// The virtual car's nonlinearity and impedance circuit, measured with the engine's
// distortion and impedance analyses the way the screens use them.

namespace
{
    constexpr double rate = 48000.0;
    constexpr double pi = 3.14159265358979323846;

    virtualcar::Config carConfig (const std::string& words)
    {
        virtualcar::Config config;
        std::string error;
        EXPECT_TRUE (virtualcar::parseConfig (virtualcar::tokenize (words), config, error)) << error;
        return config;
    }

    std::vector<float> throughCar (const std::string& words, const std::vector<float>& drive)
    {
        virtualcar::CarModel car (carConfig (words), rate);
        std::vector<float> mic (drive.size());
        const float* inputs[] = { drive.data() };
        car.process (inputs, mic.data(), (int) mic.size());
        return mic;
    }

    struct CircuitVoltages
    {
        std::vector<float> speaker, reference;
    };

    CircuitVoltages throughCircuit (const virtualcar::ImpedanceCircuitSpec& spec, const std::vector<float>& drive)
    {
        virtualcar::ImpedanceCircuit circuit (spec, rate);
        CircuitVoltages v { std::vector<float> (drive.size()), std::vector<float> (drive.size()) };
        circuit.process (drive.data(), v.speaker.data(), v.reference.data(), (int) drive.size());
        return v;
    }

    // y = x + a2 x^2 + a3 x^3 on a sine of peak amplitude A: H2 = a2 A / 2 and
    // H3 = a3 A^2 / 4 relative to the fundamental (to first order).
    constexpr double a2 = 0.2, a3 = 0.1, amplitude = 0.25;
    constexpr double expectedH2Pct = 100.0 * a2 * amplitude / 2.0;
    constexpr double expectedH3Pct = 100.0 * a3 * amplitude * amplitude / 4.0;
    const std::string polyCar = "output out_1 delay_samples 300 poly 0.2 0.1";
}

TEST (VirtualCarMeasurement, ToneThroughTheNonlinearityReadsItsHarmonics)
{
    std::vector<float> tone (36000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = (float) (amplitude * std::sin (2.0 * pi * 1000.0 * (double) i / rate));

    const auto mic = throughCar (polyCar, tone);
    const std::vector<float> newest (mic.end() - 24000, mic.end());
    const auto r = analyseHarmonics (newest, rate, 1000.0);
    ASSERT_TRUE (r.valid);
    ASSERT_GE (r.componentPct.size(), 2u);
    EXPECT_NEAR (r.componentPct[0], expectedH2Pct, 0.1 * expectedH2Pct);
    EXPECT_NEAR (r.componentPct[1], expectedH3Pct, 0.1 * expectedH3Pct);
}

TEST (VirtualCarMeasurement, SweepThroughTheNonlinearityReadsItsHarmonics)
{
    const auto sweep = makeLogSweep (rate, 2000, 20.0, 20000.0);
    std::vector<float> drive (sweep.sweep.size() + 24000, 0.0f);
    for (std::size_t i = 0; i < sweep.sweep.size(); ++i)
        drive[i] = (float) amplitude * sweep.sweep[i];

    const auto impulse = deconvolveSweep (throughCar (polyCar, drive), sweep);
    ASSERT_TRUE (impulse.valid);
    const auto r = analyseSweepDistortion (impulse, sweep);
    ASSERT_TRUE (r.valid);

    // The car's nonlinearity runs at the sample rate without oversampling, so the sweep's
    // second harmonic above 12 kHz folds back below half the rate as a falling sweep;
    // deconvolved, that lands in the third harmonic's window for fundamentals from about
    // 2.1 to 2.4 kHz, where the 0.16 % third harmonic is swamped. H3 is checked below that.
    int checked = 0;
    for (std::size_t i = 0; i < r.freqs.size(); ++i)
    {
        if (r.freqs[i] < 50.0f || r.freqs[i] > 4000.0f)
            continue;
        EXPECT_NEAR (r.h2Pct[i], expectedH2Pct, 0.1 * expectedH2Pct) << r.freqs[i] << " Hz";
        if (r.freqs[i] <= 2000.0f)
        {
            EXPECT_NEAR (r.h3Pct[i], expectedH3Pct, 0.1 * expectedH3Pct) << r.freqs[i] << " Hz";
        }
        ++checked;
    }
    EXPECT_GT (checked, 70);
}

// The octave table of the distortion screen where the noise reaches the harmonics: a car
// of 1.00 % THD (a cubic term alone: numpy's FFT of the shaped sine reads 0.99999 %) and a
// clean one, in white noise at -40 dBFS (and the 1 % car at -70 dBFS, where it is read),
// the screen's 2 s sweep at -12 dBFS, six noise seeds. A cell is a reading only where the
// noise cannot make it: within 10 % of the
// car's THD, never for the clean car or for rub & buzz (the car has no harmonic above the
// third); elsewhere it is the limit the noise leaves, at or above what is there, and
// never "<0.00". Before, the cells of the 1 % car read 1.28 (125 Hz) and 1.22 (500 Hz) as
// plain values, and a rub & buzz cell with no harmonic measured read "<0.00".
TEST (VirtualCarMeasurement, DistortionTableShowsWhatTheNoiseCanMakeAsALimit)
{
    const auto sweep = makeBandSweep (rate, 2000, 20.0, 20000.0);
    std::vector<float> drive (sweep.sweep.size() + 24000, 0.0f);
    for (std::size_t i = 0; i < sweep.sweep.size(); ++i)
        drive[i] = (float) amplitude * sweep.sweep[i];

    struct Case
    {
        const char* car;
        int noiseDb;
        double thdPct;  // 0: clean
        bool readings;  // the THD row reads the car's THD somewhere
    };
    const Case cases[] = { { "output out_1 delay_samples 300 poly 0 0.65979", -40, 1.0, false },
                           { "output out_1 delay_samples 300", -40, 0.0, false },
                           { "output out_1 delay_samples 300 poly 0 0.65979", -70, 1.0, true } };
    for (const auto& c : cases)
    {
        for (int seed = 1; seed <= 6; ++seed)
        {
            const auto words = std::string (c.car) + " noise_db " + std::to_string (c.noiseDb) + " seed " + std::to_string (seed);
            SCOPED_TRACE (words);
            const auto r = analyseSweepDistortion (deconvolveSweep (throughCar (words, drive), sweep), sweep);
            ASSERT_TRUE (r.valid);
            int values = 0, readings = 0;
            juce::String line;
            for (const auto& cell : distortionOctaveTable (r))
            {
                for (const bool rubBuzz : { false, true })
                {
                    const auto text = distortionCellText (cell, rubBuzz);
                    line << text << (rubBuzz ? " | " : " / ");
                    if (text == "-")
                        continue;
                    ++values;
                    const double truth = rubBuzz ? 0.0 : c.thdPct;
                    EXPECT_NE (text, "<0.00") << cell.centreHz << " Hz";
                    if (text.startsWith ("<"))
                        EXPECT_GE (text.substring (1).getDoubleValue(), truth) << cell.centreHz << " Hz: " << text;
                    else if (truth > 0.0)
                    {
                        EXPECT_NEAR (text.getDoubleValue(), truth, 0.1 * truth) << cell.centreHz << " Hz: " << text;
                        ++readings;
                    }
                    else
                        ADD_FAILURE() << cell.centreHz << " Hz reads " << text << (rubBuzz ? " rub & buzz" : " THD") << " of none";
                }
            }
            std::printf ("[%s] %s\n", words.c_str(), line.toRawUTF8());
            EXPECT_GE (values, 8);
            if (c.readings)
                { EXPECT_GE (readings, 6); }
        }
    }
}

// The distortion screen's sweep (from 10 Hz, faded in up to 20 Hz) at its default level
// through a linear car and a cubic one, at each of the screen's lengths. Harmonic k's
// response lies L ln k before the linear one (L = T / ln 2000: 132 ms for 1 s), so a
// short sweep leaves short harmonic windows: with 1 s the linear car read 0.99 % THD at
// 20 Hz and the cubic one 3.17 % at 22 Hz for 2.50 %; with 2 and 4 s the cubic one read
// 3.0 % at 22 Hz (one window for every harmonic, at most 30 ms each side). Now the
// harmonics are read only from where the sweep separates them, and every reading
// there holds: the linear car below 0.1 %, the cubic one within 2 % of its THD (its
// headline within 1 %), a quadratic one within 3 %.
TEST (VirtualCarMeasurement, DistortionSweepShowsOnlyTheDistortionThatIsThere)
{
    // y = x + a3 x^3 on a sine of peak A: a 3rd harmonic of a3 A^3 / 4 against a
    // fundamental of A + 3 a3 A^3 / 4, 2.5004 % here (numpy's FFT of the sampled sine
    // through the cubic reads the same to seven digits).
    constexpr double level = 0.25, cubic = 1.73;
    const double trueThdPct = 100.0 * (cubic * level * level / 4.0) / (1.0 + 0.75 * cubic * level * level);
    const std::string noise = " noise_db -80 seed 11";

    struct Case
    {
        int durationMs;
        float cleanFromAtMostHz; // how low the length must reach
    };
    const Case cases[] = { { 1000, 40.0f }, { 2000, 27.0f }, { 4000, 24.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.durationMs) + " ms");
        const auto sweep = makeBandSweep (rate, c.durationMs, 20.0, 20000.0);
        std::vector<float> drive (sweep.sweep.size() + 24000, 0.0f);
        for (std::size_t i = 0; i < sweep.sweep.size(); ++i)
            drive[i] = (float) level * sweep.sweep[i];

        const auto linear = analyseSweepDistortion (deconvolveSweep (throughCar ("output out_1 delay_samples 300" + noise, drive), sweep), sweep);
        const auto cubicCar = analyseSweepDistortion (
            deconvolveSweep (throughCar ("output out_1 delay_samples 300 poly 0 1.73" + noise, drive), sweep), sweep);
        const auto quadraticCar = analyseSweepDistortion (
            deconvolveSweep (throughCar ("output out_1 delay_samples 300 poly 0.2 0" + noise, drive), sweep), sweep);

        for (const auto* r : { &linear, &cubicCar, &quadraticCar })
        {
            ASSERT_TRUE (r->valid);
            EXPECT_GT (r->cleanFromHz, 20.0f);
            EXPECT_LE (r->cleanFromHz, c.cleanFromAtMostHz);
            ASSERT_FALSE (r->freqs.empty());
            EXPECT_GE (r->freqs.front(), r->cleanFromHz);
            EXPECT_LT (r->freqs.front(), r->cleanFromHz * 1.06f); // the next point of the 1/12-octave grid
        }

        for (std::size_t i = 0; i < linear.freqs.size(); ++i)
            EXPECT_LT (linear.thdPct[i], 0.1f) << linear.freqs[i] << " Hz";
        EXPECT_LT (linear.worstThdPct, 0.1f) << linear.worstThdHz << " Hz";

        for (std::size_t i = 0; i < cubicCar.freqs.size(); ++i)
            EXPECT_NEAR (cubicCar.thdPct[i], trueThdPct, 0.02 * trueThdPct) << cubicCar.freqs[i] << " Hz";
        EXPECT_NEAR (cubicCar.worstThdPct, trueThdPct, 0.01 * trueThdPct) << cubicCar.worstThdHz << " Hz";

        // y = x + a2 x^2: a 2nd harmonic of a2 A / 2 = 2.5 %. Its window is the widest on
        // the fundamental's scale, so its first points with 1 s read up to 2.2 % high.
        for (std::size_t i = 0; i < quadraticCar.freqs.size(); ++i)
            EXPECT_NEAR (quadraticCar.thdPct[i], 2.5, 0.03 * 2.5) << quadraticCar.freqs[i] << " Hz";
        EXPECT_NEAR (quadraticCar.worstThdPct, 2.5, 0.03 * 2.5) << quadraticCar.worstThdHz << " Hz";

        std::printf ("[distortion %d ms] clean from %.1f Hz; linear car worst %.4f %% @ %.0f Hz; cubic car %.3f %% "
                     "(true %.3f %%) @ %.0f Hz; quadratic car %.3f %% (true 2.5 %%) @ %.0f Hz\n",
                     c.durationMs, linear.cleanFromHz, linear.worstThdPct, linear.worstThdHz, cubicCar.worstThdPct,
                     trueThdPct, cubicCar.worstThdHz, quadraticCar.worstThdPct, quadraticCar.worstThdHz);
    }
}

// A car with a +6 dB resonance at 100 Hz, measured with a sweep and deconvolved: the EQ
// recommendation on its response (8193 points from 0 Hz to half the rate, the grid the
// time-alignment results arrive on) proposes its strongest band as a cut near 100 Hz.
TEST (VirtualCarMeasurement, EQRecommendationCutsTheCarsResonance)
{
    const auto sweep = makeLogSweep (rate, 2000, 20.0, 20000.0);
    std::vector<float> drive (sweep.sweep.size() + 24000, 0.0f);
    std::copy (sweep.sweep.begin(), sweep.sweep.end(), drive.begin());

    const auto impulse = deconvolveSweep (throughCar ("output out_1 delay_samples 300 biquad peaking 100 6 2", drive), sweep);
    ASSERT_TRUE (impulse.valid);

    constexpr int fftSize = 16384;
    const auto magnitude = segmentSpectrum (impulse.ir, impulse.peakIndex, fftSize / 2, fftSize);
    ASSERT_EQ (magnitude.size(), (size_t) fftSize / 2 + 1);

    // dB relative to 1 kHz, where the car is flat.
    const double binHz = rate / fftSize;
    const float ref = magnitude[(size_t) std::lround (1000.0 / binHz)];
    std::vector<float> freqs (magnitude.size()), db (magnitude.size());
    for (size_t i = 0; i < magnitude.size(); ++i)
    {
        freqs[i] = (float) ((double) i * binHz);
        db[i] = 20.0f * std::log10 (std::max (magnitude[i], 1e-12f) / ref);
    }

    EQRecommendation::Settings settings; // 7 bands, Min 1 dB, Max 6 dB
    settings.target = EQRecommendation::flat;
    settings.range = { sweepCleanLowHz (sweep), sweepCleanHighHz (sweep) };
    const auto r = EQRecommendation::recommend (freqs, db, {}, {}, settings);
    ASSERT_FALSE (r.bands.empty());

    const auto it = std::max_element (r.bands.begin(), r.bands.end(), [] (const auto& a, const auto& b)
                                      { return std::abs (a.gainDb) < std::abs (b.gainDb); });
    const auto& strongest = *it;
    EXPECT_LT (std::abs (std::log2 (strongest.freq / 100.0f)), 1.0f / 12.0f) << strongest.freq << " Hz";
    // The measurement is level-matched to the target over the pass band first, which
    // moves the cut by the resonance's share of the band mean (a few tenths of a dB).
    EXPECT_LT (strongest.gainDb, -5.0f);
    EXPECT_GE (strongest.gainDb, -6.0f);
    for (const auto& b : r.bands)
    {
        if (&b != &strongest)
        {
            EXPECT_LT (std::abs (b.gainDb), 2.0f) << b.freq << " Hz";
        }
    }

    // The predicted response is flat at the resonance within a decibel.
    const size_t k = (size_t) std::lround (strongest.freq / binHz);
    EXPECT_NEAR (r.predictedDb[k], 0.0f, 1.0f);
}

namespace
{
    // A car measured with a sweep and deconvolved, as the time-alignment screen hands its
    // response to the EQ recommendation: 8193 points from 0 Hz to half the rate, in dB
    // relative to 1 kHz, smoothed to 1/6 octave.
    struct CarResponse
    {
        std::vector<float> freqs, db;
        PassBand::Range range; // what the sweep measures cleanly (its own edges roll off)
    };

    CarResponse measureCarResponse (const std::string& car)
    {
        const auto sweep = makeLogSweep (rate, 2000, 20.0, 20000.0);
        std::vector<float> drive (sweep.sweep.size() + 24000, 0.0f);
        std::copy (sweep.sweep.begin(), sweep.sweep.end(), drive.begin());
        const auto impulse = deconvolveSweep (throughCar (car, drive), sweep);
        EXPECT_TRUE (impulse.valid);
        if (! impulse.valid)
            return {};

        constexpr int fftSize = 16384;
        const auto magnitude = segmentSpectrum (impulse.ir, impulse.peakIndex, fftSize / 2, fftSize);
        const double binHz = rate / fftSize;
        const float ref = magnitude[(size_t) std::lround (1000.0 / binHz)];
        CarResponse r;
        r.range = { sweepCleanLowHz (sweep), sweepCleanHighHz (sweep) };
        r.freqs.resize (magnitude.size());
        r.db.resize (magnitude.size());
        for (size_t i = 0; i < magnitude.size(); ++i)
        {
            r.freqs[i] = (float) ((double) i * binHz);
            r.db[i] = 20.0f * std::log10 (std::max (magnitude[i], 1e-12f) / ref);
        }
        smoothMagnitudeDb (r.db, 1.0f / 6.0f, BinZero::followsBinOne);
        return r;
    }

    // The recommendation (7 bands, Min 1 dB, Max 6 dB) on a car's measured response.
    struct Recommended
    {
        CarResponse car;
        EQRecommendation::Result r;
    };

    Recommended recommendOnCar (const char* name, const std::string& words, int target,
                                const std::vector<float>& curveFreqs = {}, const std::vector<float>& curveDb = {})
    {
        Recommended out { measureCarResponse (words), {} };
        EQRecommendation::Settings settings;
        settings.target = target;
        settings.range = out.car.range;
        out.r = EQRecommendation::recommend (out.car.freqs, out.car.db, curveFreqs, curveDb, settings);
        for (const auto& b : out.r.bands)
            std::printf ("  %s: %.0f Hz %+.2f dB Q %.2f\n", name, b.freq, b.gainDb, b.q);
        return out;
    }

    // The largest distance of the prediction, level-matched, from the target between two
    // frequencies, skipping the 4/3 octave around a null left alone (its skirts may not be
    // boosted either).
    float worstMiss (const CarResponse& car, const EQRecommendation::Result& r, const std::vector<float>& target,
                     float fromHz, float toHz, float nullHz = 0.0f)
    {
        float worst = 0.0f;
        for (size_t i = 1; i < car.freqs.size(); ++i)
        {
            const float f = car.freqs[i];
            if (f < fromHz || f > toHz || (nullHz > 0.0f && std::abs (std::log2 (f / nullHz)) < 2.0f / 3.0f))
                continue;
            worst = std::max (worst, std::abs (r.predictedDb[i] - r.levelOffsetDb - target[i]));
        }
        return worst;
    }
}

// Cars whose deviation is broad or whose target slopes: the recommendation spends no band
// on the level, corrects a shelf with bands that add up to it, and its prediction follows
// the target wherever a cut (or a boost the limits allow) reaches it.
TEST (VirtualCarMeasurement, EQRecommendationCorrectsWhatTheTargetAsks)
{
    struct Case
    {
        const char* name;
        std::string car;
        int target;
        float bandsFromHz;  // every band lies above this (the rest of the car is on target)
        float nullHz;       // a null left alone (0: none)
        float tolerance;    // the prediction follows the target within this (dB)
    };
    const Case cases[] = {
        { "high shelf, Flat", "output out_1 delay_samples 300 biquad highshelf 4000 6 0.707", EQRecommendation::flat, 1000.0f, 0.0f, 1.0f },
        { "flat car, Harman", "output out_1 delay_samples 300", EQRecommendation::harmanInCar, 1000.0f, 0.0f, 1.0f },
        { "flat car, no choice", "output out_1 delay_samples 300", EQRecommendation::none, 1000.0f, 0.0f, 1.0f },
        { "peak and null, Harman", "output out_1 delay_samples 300 biquad peaking 250 6 4 biquad peaking 800 -10 5",
          EQRecommendation::harmanInCar, 150.0f, 800.0f, 1.25f }, // the sweep smoothed to 1/6 octave blurs the peak
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto [car, r] = recommendOnCar (c.name, c.car, c.target);
        ASSERT_EQ (car.db.size(), 8193u);
        // The level match: where the car is flat and on target (150 Hz; a response referred
        // to 1 kHz on a null's skirt reads high there).
        const size_t at150 = (size_t) std::lround (150.0 / (double) car.freqs[1]);
        EXPECT_NEAR (r.levelOffsetDb, car.db[at150], 0.5f);

        ASSERT_FALSE (r.bands.empty());
        for (const auto& b : r.bands)
        {
            EXPECT_GT (b.freq, c.bandsFromHz) << b.gainDb << " dB: a band spent on the level offset";
            EXPECT_GE (b.gainDb, -6.0f);
            EXPECT_LE (b.gainDb, 6.0f);
            if (c.nullHz > 0.0f)
                { EXPECT_FALSE (b.gainDb > 0.0f && std::abs (std::log2 (b.freq / c.nullHz)) < 1.0f / 3.0f) << "a boost into the null"; }
        }

        const auto target = EQRecommendation::targetAtPoints (car.db.size(), EQRecommendation::binWidth (car.freqs), c.target, {}, {});
        EXPECT_LT (worstMiss (car, r, target, 40.0f, 16000.0f, c.nullHz), c.tolerance);
    }
}

// The common cars an installer meets, on the default target and the others: every band
// that can still take deviation away is placed (a wide deviation gets several, none of them
// beyond Max), so the prediction, level-matched, lies within 1.5 dB of the target wherever
// a cut or the allowed boost reaches; where the car lacks more than a boost of Max can
// fill, only what lies beyond Max is left. No null is reported where the car has none (a shelf or a flat car),
// and each band's Q follows the width of the smooth deviation it corrects.
TEST (VirtualCarMeasurement, EQRecommendationUsesItsBandsWhileDeviationIsLeft)
{
    std::vector<float> curveFreqs = TargetCurve::grid(), curveDb;
    ASSERT_TRUE (TargetCurve::compute (TargetCurve::harmanInCar, 0.0f, curveFreqs, {}, {}, curveDb));

    struct Case
    {
        const char* name;
        std::string car;
        int target;
    };
    const Case cases[] = {
        { "treble bump, Harman", "output out_1 delay_samples 300 biquad peaking 6000 8 1", EQRecommendation::none },
        { "10 kHz peak, Harman", "output out_1 delay_samples 300 biquad peaking 10000 5 1.5", EQRecommendation::harmanInCar },
        { "high shelf, Harman", "output out_1 delay_samples 300 biquad highshelf 4000 6 0.707", EQRecommendation::harmanInCar },
        { "low shelf, Flat", "output out_1 delay_samples 300 biquad lowshelf 120 -9 0.707", EQRecommendation::flat },
        { "low shelf, Harman", "output out_1 delay_samples 300 biquad lowshelf 120 -9 0.707", EQRecommendation::harmanInCar },
        { "low shelf, Current Target", "output out_1 delay_samples 300 biquad lowshelf 120 -9 0.707", EQRecommendation::currentTarget },
        { "flat car, Harman", "output out_1 delay_samples 300", EQRecommendation::harmanInCar },
        { "flat car, Flat", "output out_1 delay_samples 300", EQRecommendation::flat },
        { "flat car, Current Target", "output out_1 delay_samples 300", EQRecommendation::currentTarget },
    };
    constexpr float tolerance = 1.5f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto [car, r] = recommendOnCar (c.name, c.car, c.target, curveFreqs, curveDb);
        ASSERT_EQ (car.db.size(), 8193u);
        const EQRecommendation::Settings settings;

        EXPECT_EQ (r.nullsLeft, 0) << "the car has no null";
        for (const auto& b : r.bands)
        {
            EXPECT_GE (b.gainDb, -settings.maxGainDb);
            EXPECT_LE (b.gainDb, settings.maxGainDb);
            // The narrowest feature of these cars is a Q 1.5 bell.
            EXPECT_LE (b.q, 3.0f) << b.freq << " Hz: a narrow band for a smooth deviation";
        }

        const auto target = EQRecommendation::targetAtPoints (car.db.size(), EQRecommendation::binWidth (car.freqs),
                                                              c.target, curveFreqs, curveDb);
        float worst = 0.0f, worstHz = 0.0f;
        for (size_t i = 1; i < car.freqs.size(); ++i)
        {
            const float f = car.freqs[i];
            if (f < 40.0f || f > 16000.0f)
                continue;
            // Cuts add up where one band cannot reach; no point is boosted by more than
            // Max: what a larger deficit lacks beyond it may remain.
            const float deficit = target[i] - (car.db[i] - r.levelOffsetDb);
            const float unreachable = std::max (0.0f, deficit - settings.maxGainDb);
            const float miss = std::abs (r.predictedDb[i] - r.levelOffsetDb - target[i]) - unreachable;
            if (miss > worst)
            {
                worst = miss;
                worstHz = f;
            }
        }
        std::printf ("  %s: %d bands, offset %.2f dB, worst miss %.2f dB at %.0f Hz\n", c.name, (int) r.bands.size(),
                     r.levelOffsetDb, worst, worstHz);
        EXPECT_LT (worst, tolerance) << "at " << worstHz << " Hz, with " << r.bands.size() << " bands";
    }
}

namespace
{
    // The bands' summed response at f: each band the analog peaking section, written out
    // here as the textbook formula.
    double bandsSumDb (const std::vector<EQRecommendation::Band>& bands, double f)
    {
        double sum = 0.0;
        for (const auto& b : bands)
        {
            const double a = std::pow (10.0, b.gainDb / 40.0), x = f / b.freq;
            const double base = (1 - x * x) * (1 - x * x);
            sum += 10.0 * std::log10 ((base + std::pow (a * x / b.q, 2)) / (base + std::pow (x / (a * b.q), 2)));
        }
        return sum;
    }
}

// One rule for which deficits a boost fills, the same in the EQ recommendation and the
// live equaliser: dips in a flat car (cookbook peaking sections of negative gain) go
// through both, and where the recommendation boosts the dip's centre the live equaliser's
// band there is raised, where it leaves a null alone the live equaliser raises neither it
// nor its skirts. A broad deficit more than 6 dB deep was boosted +6 dB by the one and
// refused by the other, and a deep null's skirts were boosted by the live equaliser only.
TEST (VirtualCarMeasurement, TheRecommendationAndTheLiveEqualiserBoostTheSameDeficits)
{
    struct Case { const char* name; const char* dip; bool boosted; };
    const Case cases[] = {
        { "broad 8 dB deficit", "biquad peaking 1000 -8 0.5", true },
        { "broad 10 dB deficit", "biquad peaking 1000 -10 0.7", true },
        { "deep 8 dB dip, half an octave", "biquad peaking 1000 -8 2.5", false },
        { "4 dB dip, an octave", "biquad peaking 1000 -4 1.4", true },
        { "narrow 5 dB dip", "biquad peaking 1000 -5 8", false },
    };
    const auto& centres = thirdOctaveCentres();
    const size_t band1k = (size_t) (std::find (centres.begin(), centres.end(), 1000.0f) - centres.begin());
    ASSERT_LT (band1k, centres.size());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto car = measureCarResponse (std::string ("output out_1 delay_samples 300 ") + c.dip);
        ASSERT_EQ (car.db.size(), 8193u);

        EQRecommendation::Settings settings;
        settings.target = EQRecommendation::flat;
        settings.range = car.range;
        const auto r = EQRecommendation::recommend (car.freqs, car.db, {}, {}, settings);
        for (const auto& b : r.bands)
            std::printf ("  %s: %.0f Hz %+.2f dB Q %.2f\n", c.name, b.freq, b.gainDb, b.q);
        const bool recommended = bandsSumDb (r.bands, 1000.0) > 1.0;

        // The live equaliser's transfer-function step on the same response (coherent, the
        // equaliser off while it was measured, a flat reference).
        LiveEQAnalysis::Gains gains {};
        const std::vector<float> coherence (car.db.size(), 1.0f), reference (car.db.size(), -20.0f);
        LiveEQAnalysis::autoEqTransferStep (gains, car.db, coherence, reference, rate,
                                            [] (float) { return 0.0f; }, false);
        std::printf ("  %s: live 800/1000/1250 Hz %+.2f %+.2f %+.2f dB\n", c.name, gains[band1k - 1], gains[band1k], gains[band1k + 1]);
        EXPECT_EQ (recommended, c.boosted);
        if (c.boosted)
        {
            // (The bands are solved together: the summed response at 1 kHz is what rises.)
            std::array<float, 31> g {};
            std::copy (gains.begin(), gains.end(), g.begin());
            EXPECT_GT (GraphicEqualiser::responseDb (g, 1000.0, rate), 0.5);
            EXPECT_GE (gains[band1k], 0.0f) << "no band cut inside the deficit";
        }
        else
        {
            // A null is left alone, its skirts too (the recommendation spends no band there).
            for (size_t b = band1k - 1; b <= band1k + 1; ++b)
                EXPECT_LE (gains[b], 0.0f) << centres[b] << " Hz";
        }
    }
}

namespace
{
    // The largest sum of the bands from 10 Hz to 24 kHz, on 192 points an octave and at
    // every band's centre, and where it lies.
    double largestBandsSum (const std::vector<EQRecommendation::Band>& bands, double& atHz)
    {
        std::vector<double> at;
        for (double f = 10.0; f <= 24000.0; f *= std::exp2 (1.0 / 192.0))
            at.push_back (f);
        for (const auto& b : bands)
            at.push_back (b.freq);
        double most = -1.0e9;
        for (const double f : at)
        {
            const double sum = bandsSumDb (bands, f);
            if (sum > most)
            {
                most = sum;
                atHz = f;
            }
        }
        return most;
    }

    // The largest distance of the prediction, level-matched, from the target between two
    // frequencies, less what a deficit lacks beyond the boost limit (no band may fill that).
    float worstMissWithinLimit (const CarResponse& car, const EQRecommendation::Result& r, const std::vector<float>& target,
                                float boostLimit, float fromHz, float toHz, float& atHz)
    {
        float worst = 0.0f;
        for (size_t i = 1; i < car.freqs.size(); ++i)
        {
            const float f = car.freqs[i];
            if (f < fromHz || f > toHz)
                continue;
            const float deficit = target[i] - (car.db[i] - r.levelOffsetDb);
            const float miss = std::abs (r.predictedDb[i] - r.levelOffsetDb - target[i]) - std::max (0.0f, deficit - boostLimit);
            if (miss > worst)
            {
                worst = miss;
                atHz = f;
            }
        }
        return worst;
    }
}

// Where boosts overlap their gains add: at no frequency may the sum of the bands go past
// Max (nor the boost limit). A -9 dB bass shelf summed +6.5 dB with Max 6 on every target
// from two or three boosts side by side; capped, the shelf is still corrected within
// 1.5 dB of the target wherever the limit lets a boost reach it.
TEST (VirtualCarMeasurement, EQRecommendationsSummedBoostStaysWithinMax)
{
    std::vector<float> curveFreqs = TargetCurve::grid(), curveDb;
    ASSERT_TRUE (TargetCurve::compute (TargetCurve::harmanInCar, 0.0f, curveFreqs, {}, {}, curveDb));
    const std::string shelf = "output out_1 delay_samples 300 biquad lowshelf 120 -9 0.707";
    struct Case { const char* name; std::string car; int target; float maxGain; };
    const Case cases[] = {
        { "bass shelf, Flat", shelf, EQRecommendation::flat, 6.0f },
        { "bass shelf, Harman", shelf, EQRecommendation::harmanInCar, 6.0f },
        { "bass shelf, Current Target", shelf, EQRecommendation::currentTarget, 6.0f },
        { "bass shelf, no choice", shelf, EQRecommendation::none, 6.0f },
        { "bass shelf, Flat, Max 4", shelf, EQRecommendation::flat, 4.0f },
        { "deeper shelf, Flat, Max 12", "output out_1 delay_samples 300 biquad lowshelf 150 -12 0.707", EQRecommendation::flat, 12.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto car = measureCarResponse (c.car);
        ASSERT_EQ (car.db.size(), 8193u);
        EQRecommendation::Settings settings;
        settings.target = c.target;
        settings.maxGainDb = c.maxGain;
        settings.range = car.range;
        const auto r = EQRecommendation::recommend (car.freqs, car.db, curveFreqs, curveDb, settings);
        for (const auto& b : r.bands)
            std::printf ("  %s: %.0f Hz %+.2f dB Q %.2f\n", c.name, b.freq, b.gainDb, b.q);
        ASSERT_FALSE (r.bands.empty());

        const float boostLimit = std::min (c.maxGain, EQRecommendation::maxBoostDb);
        double sumHz = 0.0;
        const double most = largestBandsSum (r.bands, sumHz);
        const auto target = EQRecommendation::targetAtPoints (car.db.size(), EQRecommendation::binWidth (car.freqs),
                                                              c.target, curveFreqs, curveDb);
        float missHz = 0.0f;
        const float miss = worstMissWithinLimit (car, r, target, boostLimit, 40.0f, 16000.0f, missHz);
        std::printf ("  %s: summed boost %+.2f dB at %.0f Hz, worst miss %.2f dB at %.0f Hz\n", c.name, most, sumHz, miss, missHz);
        EXPECT_LE (most, boostLimit + 0.01) << "at " << sumHz << " Hz";
        EXPECT_LT (miss, 1.5f) << "at " << missHz << " Hz";
        // The prediction is the measurement plus that sum.
        for (size_t i = 1; i < car.freqs.size(); i += 7)
            ASSERT_NEAR (r.predictedDb[i] - car.db[i], bandsSumDb (r.bands, car.freqs[i]), 2e-3) << car.freqs[i] << " Hz";
    }
}

// A door mid-bass behind its own fourth-order Butterworth high-pass at 80 Hz (cookbook
// sections of Q 0.5412 and 1.3066), with a +4 dB bump at 150 Hz and a -5 dB dip at 2.5 kHz.
// Below the high-pass the response is the driver's filter rolling off (scipy, referred to
// 1 kHz: -20.4 dB at 44 Hz, -10.6 dB at 59 Hz, -2.2 dB at 79 Hz), no deficit: no band
// boosts there, on the default target or on Flat (44 Hz +6 dB and 73 Hz +2.9 dB were
// advised). The bump is still cut and the dip within the driver's range still boosted.
TEST (VirtualCarMeasurement, EQRecommendationDoesNotBoostTheDriversOwnRollOff)
{
    const std::string door = "output out_1 delay_samples 300 biquad highpass 80 0.5411961 biquad highpass 80 1.3065630"
                             " biquad peaking 150 4 1.5 biquad peaking 2500 -5 2";
    const auto car = measureCarResponse (door);
    ASSERT_EQ (car.db.size(), 8193u);
    struct Point { float hz, db; };
    // (at the grid's points: 15, 20, 27, 51 and 853 x 48000 / 16384 Hz; the 1/6-octave
    // smoothing moves the steep slope by up to half a dB)
    const Point scipy[] = { { 43.95f, -20.44f }, { 58.59f, -10.58f }, { 79.10f, -2.20f }, { 149.41f, 4.20f }, { 2499.02f, -4.76f } };
    const double binHz = (double) car.freqs[1];
    for (const auto& p : scipy)
        EXPECT_NEAR (car.db[(size_t) std::lround (p.hz / binHz)], p.db, 1.0f) << p.hz << " Hz";

    struct Case { const char* name; int target; };
    const Case cases[] = { { "default target", EQRecommendation::none }, { "Flat", EQRecommendation::flat },
                           { "Harman", EQRecommendation::harmanInCar } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EQRecommendation::Settings settings;
        settings.target = c.target;
        settings.range = car.range;
        const auto r = EQRecommendation::recommend (car.freqs, car.db, {}, {}, settings);
        for (const auto& b : r.bands)
            std::printf ("  door mid-bass, %s: %.0f Hz %+.2f dB Q %.2f\n", c.name, b.freq, b.gainDb, b.q);
        for (const auto& b : r.bands)
            EXPECT_FALSE (b.gainDb > 0.0f && b.freq < 100.0f) << b.freq << " Hz " << b.gainDb << " dB: a boost into the roll-off";
        // Where the driver is 2 dB or more under its pass band, the bands add at most 1 dB.
        for (double f = 20.0; f <= 80.0; f *= std::exp2 (1.0 / 48.0))
            EXPECT_LE (bandsSumDb (r.bands, f), 1.0) << f << " Hz";
        const bool bumpCut = std::any_of (r.bands.begin(), r.bands.end(), [] (const auto& b)
                                          { return b.gainDb < -1.0f && std::abs (std::log2 (b.freq / 150.0f)) < 0.5f; });
        const bool dipBoosted = std::any_of (r.bands.begin(), r.bands.end(), [] (const auto& b)
                                             { return b.gainDb > 1.0f && std::abs (std::log2 (b.freq / 2500.0f)) < 1.0f / 3.0f; });
        EXPECT_TRUE (bumpCut);
        EXPECT_TRUE (dipBoosted);
    }
}

// Cars whose response falls away at the top or the bottom only as far as the target or a
// gentle tilt does are no roll-off: a flat car, a broad -4 dB bass deficit and a treble
// shelf down 6 dB keep their corrections right to the ends of the band (within 1.5 dB of
// the target wherever a boost within the limit reaches).
TEST (VirtualCarMeasurement, EQRecommendationStillCorrectsDeficitsAtTheEnds)
{
    struct Case { const char* name; const char* car; int target; };
    const Case cases[] = {
        { "flat car, Flat", "", EQRecommendation::flat },
        { "bass deficit, Flat", " biquad lowshelf 100 -4 0.707", EQRecommendation::flat },
        { "treble down, default target", " biquad highshelf 6000 -6 0.707", EQRecommendation::none },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto [car, r] = recommendOnCar (c.name, std::string ("output out_1 delay_samples 300") + c.car, c.target);
        ASSERT_EQ (car.db.size(), 8193u);
        const auto target = EQRecommendation::targetAtPoints (car.db.size(), EQRecommendation::binWidth (car.freqs), c.target, {}, {});
        float missHz = 0.0f;
        const float miss = worstMissWithinLimit (car, r, target, EQRecommendation::maxBoostDb, 40.0f, 16000.0f, missHz);
        EXPECT_LT (miss, 1.5f) << "at " << missHz << " Hz";
    }
}

// A +6 dB treble shelf at 4 kHz on the default target: the bands go on where a correctable
// deviation is left, so no point from 30 Hz to 18 kHz stays further than 1.45 dB from the
// target (3 bands and 4 idle left 2.27 dB at 18 kHz).
TEST (VirtualCarMeasurement, EQRecommendationUsesIdleBandsOnTheWorstPointLeft)
{
    const auto [car, r] = recommendOnCar ("treble shelf", "output out_1 delay_samples 300 biquad highshelf 4000 6 0.707",
                                          EQRecommendation::none);
    ASSERT_EQ (car.db.size(), 8193u);
    const auto target = EQRecommendation::targetAtPoints (car.db.size(), EQRecommendation::binWidth (car.freqs),
                                                          EQRecommendation::none, {}, {});
    float worstHz = 0.0f;
    const float worst = worstMissWithinLimit (car, r, target, EQRecommendation::maxBoostDb, 30.0f, 18000.0f, worstHz);
    std::printf ("  treble shelf: %d bands, worst %.2f dB at %.0f Hz\n", (int) r.bands.size(), worst, worstHz);
    EXPECT_LE (worst, 1.45f) << "at " << worstHz << " Hz with " << r.bands.size() << " bands";
}

// The circuit's two voltages give the model's impedance (at the frequency the bilinear
// transform maps to) within 1 % over the whole band, and its resonance within 2 %.
TEST (VirtualCarMeasurement, ImpedanceCircuitGivesTheModelsImpedance)
{
    const auto models = loadImpedanceModels();
    const auto sweep = makeLogSweep (rate, 2000, 20.0, 20000.0);
    std::vector<float> drive (sweep.sweep.size() + 14400, 0.0f);
    for (std::size_t i = 0; i < sweep.sweep.size(); ++i)
        drive[960 + i] = 0.5f * sweep.sweep[i];

    for (const char* name : { "resistor", "woofer", "tweeter", "subwoofer" })
    {
        SCOPED_TRACE (name);
        const auto it = models.find (name);
        ASSERT_NE (it, models.end());
        const auto& m = it->second;

        const auto config = carConfig ("impedance out_1 in_1 in_2" + m.carWords (10.0));
        ASSERT_EQ (config.circuits.size(), 1u);
        const auto v = throughCircuit (config.circuits[0], drive);

        // The two voltages add up to the drive voltage.
        for (std::size_t i = 0; i < drive.size(); ++i)
            ASSERT_NEAR (v.speaker[i] + v.reference[i], drive[i], 1e-5) << i;

        const auto curve = analyseImpedance (v.speaker, v.reference, rate, 10.0);
        ASSERT_TRUE (curve.valid);
        for (std::size_t i = 0; i < curve.freqs.size(); i += 97)
        {
            const double f = curve.freqs[i];
            const auto expected = m.impedanceAt (rate / pi * std::tan (pi * f / rate));
            const auto measured = std::polar ((double) curve.ohms[i], curve.phaseDeg[i] * pi / 180.0);
            ASSERT_LE (std::abs (measured - expected), 0.01 * std::abs (expected)) << f << " Hz";
        }

        if (m.fs > 0.0)
        {
            ASSERT_GE (curve.resonanceIndex, 0);
            EXPECT_NEAR (curve.freqs[(std::size_t) curve.resonanceIndex], m.fs, 0.02 * m.fs);
        }
        else
        {
            EXPECT_EQ (curve.resonanceIndex, -1);
        }
    }
}

TEST (VirtualCarMeasurement, ImpedanceCircuitConfiguration)
{
    const auto config = carConfig ("impedance out_2 in_1 in_2 ref_ohms 8.2 re 6 le 0.001 fs 60 qms 3 qes 0.7\n"
                                   "output out_1 gain_db -6");
    ASSERT_EQ (config.circuits.size(), 1u);
    const auto& c = config.circuits[0];
    EXPECT_EQ (c.drivePort, "out_2");
    EXPECT_EQ (c.speakerPort, "in_1");
    EXPECT_EQ (c.referencePort, "in_2");
    EXPECT_EQ (c.refOhms, 8.2);
    EXPECT_EQ (c.re, 6.0);
    EXPECT_EQ (c.le, 0.001);
    EXPECT_EQ (c.fs, 60.0);
    EXPECT_EQ (c.qms, 3.0);
    EXPECT_EQ (c.qes, 0.7);
    ASSERT_EQ (config.outputs.size(), 1u);
    EXPECT_EQ (config.outputs[0].gainDb, -6.0);

    const char* bad[] = {
        "fs 45",                                   // before any circuit
        "impedance out_1 in_1",                    // no reference port
        "impedance out_1 in_1 in_2 qes 0",
        "impedance out_1 in_1 in_2 re -3",
        "impedance out_1 in_1 in_2 ref_ohms 0",
        "impedance out_1 in_1 in_2 fs many",
        "impedance out_1 in_1 in_2 output out_1 re 4",  // re after an output line
        "output out_1 le 0.001",
    };
    for (auto* text : bad)
    {
        virtualcar::Config config;
        std::string error;
        EXPECT_FALSE (virtualcar::parseConfig (virtualcar::tokenize (text), config, error)) << text;
        EXPECT_FALSE (error.empty()) << text;
    }
}

//==============================================================================
// Through the JACK server: the voltage across the loudspeaker reaches input 1 and the
// voltage across the resistor input 2, one period after the program played the drive.
TEST (VirtualCarJack, ImpedanceCircuitVoltagesReachBothInputs)
{
    if (const auto why = testsupport::jackSkipReason(); why.isNotEmpty())
        GTEST_SKIP() << why;

    const auto models = loadImpedanceModels();
    const auto& woofer = models.at ("woofer");
    const std::string words = "impedance out_1 in_1 in_2" + woofer.carWords (10.0);

    constexpr int loopLength = 16384;
    std::vector<float> drive (loopLength, 0.0f);
    juce::Random random (7);
    for (int i = 2048; i < 2048 + 8192; ++i)
        drive[(std::size_t) i] = 0.5f * (random.nextFloat() - 0.5f);
    juce::String error;
    const auto recorder = testsupport::recordThroughCar (words, loopLength, { drive }, error);
    ASSERT_NE (recorder, nullptr) << error;
    ASSERT_TRUE (recorder->complete());

    const int latency = recorder->blockSize.load();
    ASSERT_GT (latency, 0);
    std::vector<float> delayed (loopLength, 0.0f);
    std::copy (drive.begin(), drive.end() - latency, delayed.begin() + latency);
    const auto expected = throughCircuit (carConfig (words).circuits[0], delayed);

    double largest = 0.0;
    for (int i = 0; i < loopLength; ++i)
    {
        ASSERT_NEAR (recorder->in1[(std::size_t) i], expected.speaker[(std::size_t) i], 1e-6) << "input 1, sample " << i;
        ASSERT_NEAR (recorder->in2[(std::size_t) i], expected.reference[(std::size_t) i], 1e-6) << "input 2, sample " << i;
        largest = std::max (largest, (double) std::abs (recorder->in1[(std::size_t) i]));
    }
    EXPECT_GT (largest, 0.05);
}

// Noise at the microphone is no distortion. The distortion screen's run (a 2 s sweep from
// 10 Hz faded in to 20 Hz, -12 dBFS, half a second of tail) through a linear car in white
// noise at -50 dBFS and a car of 2.50 % THD in noise at -40 dBFS, with twelve noise
// seeds: the linear car reads no THD and no rub & buzz, only the bound the noise sets; the
// nonlinear one reads its own THD, not the noise's, and no rub & buzz. (Before: the linear
// car read rub & buzz up to 0.89 % and THD up to 0.26 %, the nonlinear one 3.4 to 5.1 %:
// the noise of four harmonic windows summed into THD, harmonics above the sweep's end
// judged against a noise estimate that took in the silence above it, and the largest of
// a hundred noisy readings taken as the worst.)
TEST (VirtualCarMeasurement, DistortionSweepDoesNotReadNoiseAsDistortion)
{
    const auto sweep = makeBandSweep (rate, 2000, 20.0, 20000.0);
    std::vector<float> drive (sweep.sweep.size() + 24000, 0.0f);
    for (std::size_t i = 0; i < sweep.sweep.size(); ++i)
        drive[i] = (float) amplitude * sweep.sweep[i];
    const double expectedThdPct = std::hypot (expectedH2Pct, expectedH3Pct);

    for (int seed = 1; seed <= 12; ++seed)
    {
        for (const bool linear : { true, false })
        {
            const std::string words = linear ? "output out_1 delay_samples 300 noise_db -50 seed " + std::to_string (seed)
                                             : polyCar + " noise_db -40 seed " + std::to_string (seed);
            SCOPED_TRACE (words);
            const auto r = analyseSweepDistortion (deconvolveSweep (throughCar (words, drive), sweep), sweep);
            ASSERT_TRUE (r.valid);
            std::printf ("[%s] worst THD %.3f %% @ %.0f Hz, rub %.3f %% @ %.0f Hz, limits %.3f %% and %.3f %%\n",
                         words.c_str(), r.worstThdPct, r.worstThdHz, r.worstRubPct, r.worstRubHz, r.noiseFloorPct, r.rubBuzzFloorPct);
            EXPECT_EQ (r.worstRubPct, 0.0f);
            if (linear)
            {
                EXPECT_EQ (r.worstThdPct, 0.0f);
                EXPECT_GT (r.noiseFloorPct, 0.0f);
            }
            else
            {
                EXPECT_NEAR (r.worstThdPct, expectedThdPct, 0.06 * expectedThdPct);
            }
        }
    }
}

// One sweep, one limit: the screen's 2 s sweep at -12 dBFS through a driver of 1.00 % THD
// (a cubic term alone; numpy's FFT of the shaped sine reads 0.99999 %) and a linear car.
// The headline figure (distortionWorstThd) is the sweep's limit, which every octave cell
// at the noise stays at or below, unless a worst value stands above that limit; then it
// is the car's THD within 10 %. A linear car never gets a frequency named: at -100 dBFS its
// worst octave mean (0.0067 % at 27 Hz) lies below the limit (0.0082 %). Before, the
// status line and step 9 named the mean noise reference at the fundamental's resolution
// (0.40 % for the 1 % driver at -40 dBFS, whose cells read "<1.34" and up), and the
// headline gave a linear car's worst reading with its frequency.
TEST (VirtualCarMeasurement, OneSweepNamesOneLimit)
{
    const auto sweep = makeBandSweep (rate, 2000, 20.0, 20000.0);
    std::vector<float> drive (sweep.sweep.size() + 24000, 0.0f);
    for (std::size_t i = 0; i < sweep.sweep.size(); ++i)
        drive[i] = (float) amplitude * sweep.sweep[i];

    struct Case
    {
        const char* car;
        double thdPct;  // the car's own; 0: linear
        bool read;      // the headline reads the THD
    };
    const Case cases[] = { { "output out_1 delay_samples 300 poly 0 0.65979 noise_db -40 seed 1", 1.0, false },
                           { "output out_1 delay_samples 300 noise_db -100 seed 1", 0.0, false },
                           { "output out_1 delay_samples 300 noise_db -60 seed 4", 0.0, false },
                           { "output out_1 delay_samples 300 poly 0 0.65979 noise_db -70 seed 1", 1.0, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.car);
        const auto r = analyseSweepDistortion (deconvolveSweep (throughCar (c.car, drive), sweep), sweep);
        ASSERT_TRUE (r.valid);
        const auto worst = distortionWorstThd (r);
        std::printf ("[%s] %s, limit %.4f %%\n", c.car, distortionWorstText (worst).toRawUTF8(), r.noiseFloorPct);
        EXPECT_GT (r.noiseFloorPct, 0.0f);
        if (c.read)
        {
            ASSERT_EQ (worst.kind, DistortionWorst::Kind::reading) << distortionWorstText (worst);
            EXPECT_GT (worst.pct, r.noiseFloorPct);
            EXPECT_NEAR (worst.pct, c.thdPct, 0.1 * c.thdPct);
        }
        else
        {
            ASSERT_EQ (worst.kind, DistortionWorst::Kind::belowLimit) << distortionWorstText (worst);
            EXPECT_EQ (worst.pct, r.noiseFloorPct);
            EXPECT_GE (worst.pct, c.thdPct) << "the limit hides no more than it says";
            EXPECT_FALSE (distortionWorstText (worst).contains ("@"));
            for (const auto& cell : distortionOctaveTable (r))
                if (cell.hasValue && cell.thdAtNoise && cell.thdMeasured)
                    EXPECT_LE (distortionCellText (cell, false).substring (1).getDoubleValue(),
                               distortionLimitText (r.noiseFloorPct, 2).substring (1).getDoubleValue()) << cell.centreHz;
        }
    }
}

// A driver of 1.00 % THD (a cubic term alone, numpy: 0.99999 %) and the same car without
// it, in white noise at -80 dBFS, the screen's sweep at -12 dBFS of each length. Every
// point of the distorted driver reads its THD as a reading (no limit, within 5 %), the
// noise limits of both groups (the status line's THD limit, the rub & buzz limit, each
// point's rub & buzz limit at the noise) stand where the linear car's do, at most twice
// as high, and every one lies far below the reading. Before, the harmonics folded back
// from above half the sample rate lay in the noise window after the linear response:
// the 2 s sweep's cells at 739-1177 Hz read "<1.22" to "<1.68", its THD limit 0.79 %
// (linear car 0.01-0.08 %) and its rub & buzz limits 0.24-0.6 % at 217-521 Hz.
TEST (VirtualCarMeasurement, DriversOwnDistortionLeavesTheNoiseLimitsAsTheNoiseMakesThem)
{
    struct Case
    {
        int durationMs;
        int seed;
    };
    const Case cases[] = { { 2000, 1 }, { 2000, 2 }, { 1000, 3 }, { 4000, 4 } };
    for (const auto& c : cases)
    {
        const auto sweep = makeBandSweep (rate, c.durationMs, 20.0, 20000.0);
        std::vector<float> drive (sweep.sweep.size() + 24000, 0.0f);
        for (std::size_t i = 0; i < sweep.sweep.size(); ++i)
            drive[i] = (float) amplitude * sweep.sweep[i];

        const auto noise = " noise_db -80 seed " + std::to_string (c.seed);
        SCOPED_TRACE (std::to_string (c.durationMs) + " ms," + noise);
        const auto linear = analyseSweepDistortion (deconvolveSweep (throughCar ("output out_1 delay_samples 300" + noise, drive), sweep), sweep);
        const auto driver = analyseSweepDistortion (
            deconvolveSweep (throughCar ("output out_1 delay_samples 300 poly 0 0.65979" + noise, drive), sweep), sweep);
        ASSERT_TRUE (linear.valid);
        ASSERT_TRUE (driver.valid);
        ASSERT_EQ (driver.thdLimitPct.size(), driver.freqs.size());
        ASSERT_EQ (driver.rubBuzzLimitPct.size(), driver.freqs.size());

        float linearRubBuzzLimit = 0.0f;
        for (float v : linear.rubBuzzLimitPct)
            linearRubBuzzLimit = std::max (linearRubBuzzLimit, v);
        EXPECT_GT (linear.noiseFloorPct, 0.0f);
        EXPECT_LT (linear.noiseFloorPct, 0.1f);

        for (std::size_t i = 0; i < driver.freqs.size(); ++i)
        {
            const auto hz = driver.freqs[i];
            EXPECT_EQ (driver.thdLimitPct[i], 0.0f) << hz << " Hz reads " << driver.thdPct[i];
            EXPECT_NEAR (driver.thdPct[i], 1.0f, 0.05f) << hz << " Hz";
            EXPECT_EQ (distortionPointText (driver.thdPct[i], driver.thdLimitPct[i], driver.thdAtNoise[i]),
                       juce::String (driver.thdPct[i], 2)) << hz << " Hz";
            EXPECT_LE (driver.rubBuzzLimitPct[i], 2.0f * linearRubBuzzLimit) << hz << " Hz";
            EXPECT_LT (driver.rubBuzzLimitPct[i], 0.1f * driver.thdPct[i]) << hz << " Hz";
        }
        for (const auto& cell : distortionOctaveTable (driver))
        {
            if (cell.hasValue)
            {
                EXPECT_FALSE (cell.thdAtNoise || distortionCellText (cell, false).startsWith ("<"))
                    << cell.centreHz << " Hz: " << distortionCellText (cell, false);
            }
        }

        EXPECT_LE (driver.noiseFloorPct, 2.0f * linear.noiseFloorPct);
        EXPECT_LE (driver.rubBuzzFloorPct, 2.0f * linear.rubBuzzFloorPct);
        const auto worst = distortionWorstThd (driver);
        ASSERT_EQ (worst.kind, DistortionWorst::Kind::reading) << distortionWorstText (worst);
        EXPECT_NEAR (worst.pct, 1.0f, 0.05f);
        EXPECT_LT (driver.noiseFloorPct, 0.1f * worst.pct);
        std::printf ("[%d ms seed %d] limits: THD %.4f %% (linear %.4f %%), rub & buzz %.4f %% (linear %.4f %%); %s\n",
                     c.durationMs, c.seed, driver.noiseFloorPct, linear.noiseFloorPct, driver.rubBuzzFloorPct,
                     linear.rubBuzzFloorPct, distortionWorstText (worst).toRawUTF8());
    }
}
