#include "engine/signals/PinkNoiseFilter.h"
#include "engine/analysis/RoomAcoustics.h"
#include "engine/audio/TransferFunctionWorker.h"
#include "engine/analysis/WindowLagCompensation.h"
#include "tests/engine/DecayBandReference.h"
#include "tests/virtualcar/CarModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

// The room-acoustics measurement chain without a device: pink noise through the virtual
// car's model of a reverberant cabin (a tail of known decay time), both signals into a
// transfer-function worker set up as the room-acoustics screen sets it up, and the
// figures of the averaged impulse response it publishes.

namespace
{
    constexpr double fs = 48000.0;

    struct Measured
    {
        RoomFigures figures;
        bool published = false;
    };

    // Feeds the worker frame by frame (waiting for each, so no frame is skipped) until it
    // publishes, and analyses that result. seed: the pink noise's; the car's tail and noise
    // stay the same.
    Measured measureCar (const std::string& carConfig, int fftOrder, float postMs, bool compensate, int seed = 77)
    {
        virtualcar::Config config;
        std::string error;
        const bool parsed = virtualcar::parseConfig (virtualcar::tokenize (carConfig), config, error);
        EXPECT_TRUE (parsed) << error;
        virtualcar::CarModel car (config, fs);

        TransferFunctionWorker worker;
        worker.setSettings ({ fftOrder, 0.92f, 20, 20.0f, postMs, 0, fs });
        worker.reset();
        worker.enabled = true;

        juce::Random random (seed);
        PinkNoiseFilter pink;
        const int n = 1 << fftOrder;
        std::vector<float> noise ((size_t) n / 2), mic ((size_t) n / 2);
        auto push = [&] (int count)
        {
            pink.fill (random, noise.data(), count, 0.16);
            const float* in[] = { noise.data() };
            car.process (in, mic.data(), count);
            worker.pushSamples (noise.data(), mic.data(), count);
        };

        // The first frame needs n + n/4 samples, every later one n/2 more.
        push (n / 2);
        push (n / 2);
        Measured m;
        for (int frame = 1; frame <= 20; ++frame)
        {
            push (frame == 1 ? n / 4 : n / 2);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
            while (worker.getFrameCount() < frame && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        while (! worker.hasNewResults.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        m.published = worker.hasNewResults.load();
        const auto r = worker.getResults();
        auto compensated = r;
        if (compensate)
            undoHannLagWeighting (compensated);
        // The noise grows along the compensated response as the window weighting it undoes.
        m.figures = analyseRoomResponse (compensated.impulse, r.peakIndex, r.sampleRate, postMs, true,
                                         compensate ? hannLagNoiseShape (r) : std::vector<float>());
        return m;
    }

    Measured measureTail (double rt60, int fftOrder, float postMs, bool compensate, double reverbDb,
                          double noiseDb = -100.0, int seed = 77)
    {
        return measureCar ("output out_1; noise_db " + std::to_string (noiseDb) + "; reverb_predelay_ms 0; reverb_db "
                               + std::to_string (reverbDb) + "; reverb_rt60 " + std::to_string (rt60),
                           fftOrder, postMs, compensate, seed);
    }

    // The screen's own settings: 65536-point frames, the window after the peak 85 % of a
    // frame less 20 ms.
    constexpr int screenFftOrder = 16;
    const float screenPostMs = (float) (65536 * 1000.0 / fs * 0.85 - 20.0);

    std::string bandsText (const std::vector<BandDecay>& bands)
    {
        std::string text;
        for (const auto& b : bands)
            text += " " + bandLabel (b.centreHz) + ":" + (b.t20Valid ? std::to_string ((int) b.t20Ms) : "--");
        return text;
    }
}

TEST (RoomMeasurement, WorkerMeasuresTheDecayTimeOfAReverberantTail)
{
    // The Hann-windowed frames shorten the decay: a 0.8 s tail in 65536-point frames reads
    // about 0.69 s uncompensated, a wrong figure that the decay range would let stand.
    const auto raw = measureTail (0.8, 16, 1000.0f, false, -10.0);
    ASSERT_TRUE (raw.published);
    ASSERT_TRUE (raw.figures.decay.t30.valid);
    EXPECT_LT (raw.figures.decay.t30.decayTimeMs, 0.9f * 800.0f);

    // Compensated, each figure is within 5 % or not given.
    struct Case { double rt60; int order; float postMs; bool t30Required; };
    for (const Case c : { Case { 0.3, 16, 1000.0f, true }, Case { 0.8, 16, 1000.0f, false }, Case { 0.8, 17, 2000.0f, false } })
    {
        SCOPED_TRACE ("rt60 " + std::to_string (c.rt60) + " order " + std::to_string (c.order));
        const auto m = measureTail (c.rt60, c.order, c.postMs, true, -10.0);
        ASSERT_TRUE (m.published);
        const auto& d = m.figures.decay;
        const float t60Ms = (float) c.rt60 * 1000.0f;
        EXPECT_TRUE (d.t20.valid);
        for (const auto* fit : { &d.t20, &d.t30 })
            if (fit->valid)
            {
                EXPECT_NEAR (fit->decayTimeMs, t60Ms, 0.05f * t60Ms);
            }
        if (c.t30Required)
        {
            EXPECT_TRUE (d.t30.valid);
        }
    }
}

TEST (WindowLagCompensation, HannLagWeightIsTheWindowsNormalisedAutocorrelation)
{
    for (int n : { 4, 64, 1000, 4096 })
    {
        std::vector<double> w ((size_t) n);
        double energy = 0.0;
        for (int j = 0; j < n; ++j)
        {
            w[(size_t) j] = 0.5 - 0.5 * std::cos (2.0 * 3.14159265358979323846 * j / n);
            energy += w[(size_t) j] * w[(size_t) j];
        }
        for (int lag : { 0, 1, n / 10, n / 3, n / 2, n - 1, n, n + 5, -(n / 3) })
        {
            double sum = 0.0;
            for (int j = 0; j + std::abs (lag) < n; ++j)
                sum += w[(size_t) j] * w[(size_t) (j + std::abs (lag))];
            EXPECT_NEAR (hannLagWeight (lag, n), sum / energy, 1e-9) << n << " " << lag;
        }
    }
    EXPECT_EQ (hannLagWeight (0, 2), 0.0);
}

TEST (WindowLagCompensation, UndoesTheWeightingDownToTheFloor)
{
    const int n = 4096;
    std::vector<float> weighted (3000), original (3000);
    for (int k = 0; k < 3000; ++k)
    {
        original[(size_t) k] = (float) std::pow (10.0, -3.0 * k / 2000.0);
        weighted[(size_t) k] = (float) (original[(size_t) k] * hannLagWeight (100 + k, n));
    }
    undoHannLagWeighting (weighted, 100, n, 0.1);
    for (int k = 0; k < 3000; k += 7)
    {
        const double r = hannLagWeight (100 + k, n);
        const double expected = r >= 0.1 ? original[(size_t) k] : original[(size_t) k] * r / 0.1;
        ASSERT_NEAR (weighted[(size_t) k], expected, 1e-5 * original[(size_t) k] + 1e-12) << k;
    }

    // From a worker's result: frame size from the bins, lag from the peak.
    TransferFunctionWorker::Results r;
    r.magnitudeDb.assign (n / 2 + 1, 0.0f);
    r.sampleRate = 48000.0;
    r.impulse.assign (500, 1.0f);
    r.peakIndex = 20;
    r.peakMs = (float) (120.0 * 1000.0 / 48000.0); // the peak at lag 120: the impulse starts at lag 100
    undoHannLagWeighting (r);
    EXPECT_NEAR (r.impulse[0], 1.0 / hannLagWeight (100, n), 1e-5);
    EXPECT_NEAR (r.impulse[400], 1.0 / hannLagWeight (500, n), 1e-5);

    TransferFunctionWorker::Results none;
    none.impulse.assign (10, 1.0f);
    undoHannLagWeighting (none); // no bins: unchanged
    EXPECT_EQ (none.impulse[9], 1.0f);
}

// The noise of a windowed cross spectrum at a lag: the circular correlation of the windowed
// frames, whose energy falls as the circular autocorrelation of w^2; divided by the lag
// weight, as the compensated response holds it.
TEST (WindowLagCompensation, NoiseWeightIsTheCircularAutocorrelationOfTheSquaredWindow)
{
    for (int n : { 8, 64, 1000, 4096 })
    {
        std::vector<double> w2 ((size_t) n);
        double energy = 0.0;
        for (int j = 0; j < n; ++j)
        {
            const double w = 0.5 - 0.5 * std::cos (2.0 * 3.14159265358979323846 * j / n);
            w2[(size_t) j] = w * w;
            energy += w * w * w * w;
        }
        for (int lag : { 0, 1, n / 10, n / 3, n / 2, n - 1, n, n + 5, -(n / 3) })
        {
            double sum = 0.0;
            for (int j = 0; j < n; ++j)
                sum += w2[(size_t) j] * w2[(size_t) (((j + lag) % n + n) % n)];
            EXPECT_NEAR (hannLagNoiseWeight (lag, n), sum / energy, 1e-9) << n << " " << lag;
        }
    }
    EXPECT_EQ (hannLagNoiseWeight (5, 3), 0.0);

    // Of a worker's result: the lag of each sample as undoHannLagWeighting takes it.
    const int n = 4096;
    TransferFunctionWorker::Results r;
    r.magnitudeDb.assign (n / 2 + 1, 0.0f);
    r.sampleRate = 48000.0;
    r.impulse.assign (3000, 1.0f);
    r.peakIndex = 20;
    r.peakMs = (float) (120.0 * 1000.0 / 48000.0); // the first sample at lag 100
    const auto shape = hannLagNoiseShape (r);
    ASSERT_EQ (shape.size(), r.impulse.size());
    for (int k : { 0, 500, 1500, 2999 })
    {
        const double weight = std::max (hannLagWeight (100 + k, n), 0.1);
        EXPECT_NEAR (shape[(size_t) k], hannLagNoiseWeight (100 + k, n) / (weight * weight), 1e-6 * shape[(size_t) k]) << k;
    }
    EXPECT_GT (shape[2999], 10.0f * shape[0]); // grows along the response

    TransferFunctionWorker::Results none;
    none.impulse.assign (10, 1.0f);
    EXPECT_TRUE (hannLagNoiseShape (none).empty());
}

// Background noise at the microphone, from far above the tail to below it, over several
// runs (the pink noise differs from run to run): every figure is the tail's own, within
// the scatter of a noisy measurement, or withheld with the decay's range above the noise.
// The screen's own settings: 32768-point frames, 1000 ms capture (postMs 560 ms).
// The compensated response's noise grows about 12 dB along it; taken from its end as if it
// were one level, the noise was put 12 dB too high near the decay: the range above it read
// 0 dB in four runs of six at -45 dBFS (the decay's line could not be fitted) and 20 dB in
// the others, and T20 was refused at -55 dBFS where the decay stands 39 dB clear. A band shown
// reads the car's own decay in that band (its 63 Hz band decays in 235 ms, not 300).
TEST (RoomMeasurement, NoiseNeverFakesAFigure)
{
    constexpr double rt60 = 0.3;
    const float postMs = (float) (32768 * 1000.0 / fs * 0.85 - 20.0);

    // What the tail itself gives: its figures from the car's response to a unit impulse.
    virtualcar::Config config;
    std::string error;
    ASSERT_TRUE (virtualcar::parseConfig (virtualcar::tokenize ("output out_1; noise_db -1000; reverb_predelay_ms 0; reverb_db -10; reverb_rt60 0.3"),
                                          config, error));
    virtualcar::CarModel car (config, fs);
    std::vector<float> unit ((size_t) (fs * 0.6), 0.0f), tail (unit.size(), 0.0f);
    unit[0] = 1.0f;
    const float* in[] = { unit.data() };
    car.process (in, tail.data(), (int) unit.size());
    const auto own = analyseRoomResponse (tail, 0, fs, 0.0f, true);
    const auto reference = loadDecayBandT20();

    std::vector<float> rangeByNoise;
    for (const double noiseDb : { -25.0, -35.0, -45.0, -55.0 })
    {
        std::vector<float> ranges;
        for (int seed = 1; seed <= 6; ++seed)
        {
            SCOPED_TRACE ("noise " + std::to_string (noiseDb) + " dBFS, run " + std::to_string (seed));
            const auto m = measureTail (rt60, 15, postMs, true, -10.0, noiseDb, seed);
            ASSERT_TRUE (m.published);
            const auto& f = m.figures;
            const auto& d = f.decay;
            std::string bands;
            for (const auto& b : f.bands)
                bands += " " + std::to_string ((int) b.centreHz) + ":" + (b.t20Valid ? std::to_string ((int) b.t20Ms) : "--");
            std::printf ("noise %.0f run %d: range %.1f dB, EDT %s T20 %s T30 %s, C50 %s STI %.2f |%s | %s\n", noiseDb, seed,
                         d.truncation.decayRangeDb, d.edt.valid ? std::to_string ((int) d.edt.decayTimeMs).c_str() : "--",
                         d.t20.valid ? std::to_string ((int) d.t20.decayTimeMs).c_str() : "--",
                         d.t30.valid ? std::to_string ((int) d.t30.decayTimeMs).c_str() : "--",
                         f.ratiosSupported ? std::to_string (f.ratios.c50Db).c_str() : "--", f.speech.sti, bands.c_str(),
                         roomFiguresProblem (f).c_str());

            for (const auto* fit : { &d.t20, &d.t30 })
                if (fit->valid)
                {
                    EXPECT_NEAR (fit->decayTimeMs, 300.0f, 30.0f);
                }
            if (d.edt.valid && own.decay.edt.valid)
            {
                EXPECT_NEAR (d.edt.decayTimeMs, own.decay.edt.decayTimeMs, 0.15f * own.decay.edt.decayTimeMs);
            }
            if (f.ratiosSupported)
            {
                EXPECT_NEAR (f.ratios.c50Db, own.ratios.c50Db, 1.5f);
                EXPECT_NEAR (f.ratios.c80Db, own.ratios.c80Db, 1.5f);
                EXPECT_NEAR (f.speech.sti, own.speech.sti, 0.05f);
            }
            ASSERT_EQ (f.bands.size(), own.bands.size());
            for (std::size_t b = 0; b < f.bands.size(); ++b)
            {
                if (f.bands[b].t20Valid)
                {
                    // The car's own decay in the band (scipy's).
                    const float expected = referenceBandT20 (reference, "car", rt60, 1, f.bands[b].centreHz);
                    EXPECT_NEAR (f.bands[b].t20Ms, expected, 0.15f * expected) << f.bands[b].centreHz << " Hz";
                }
                else
                {
                    // Each band left out says why in the status line.
                    EXPECT_NE (f.bands[b].t20Refusal, BandRefusal::none);
                    EXPECT_NE (bandDecayProblem (f.bands).find (bandLabel (f.bands[b].centreHz)), std::string::npos)
                        << bandDecayProblem (f.bands);
                }
            }
            ranges.push_back (d.truncation.decayRangeDb);

            // The range the status line names is the decay's own: at least what the
            // figures shown need, and it grows as the noise falls.
            if (noiseDb < -40.0)
            {
                EXPECT_GT (d.truncation.decayRangeDb, 20.0f);
            }
            if (noiseDb > -30.0)
            {
                EXPECT_FALSE (f.ratiosSupported);
                EXPECT_FALSE (d.t20.valid);
                EXPECT_FALSE (d.t30.valid);
            }
            // With the noise at -55 dBFS the tail stands far enough above it for T20 and
            // the energy figures.
            if (noiseDb < -50.0)
            {
                EXPECT_TRUE (d.t20.valid);
                EXPECT_TRUE (f.ratiosSupported);
            }
        }

        // The range is the decay's own, run after run: within 3 dB of its median.
        std::sort (ranges.begin(), ranges.end());
        const float median = ranges[ranges.size() / 2];
        EXPECT_LT (ranges.back() - ranges.front(), 3.0f) << noiseDb << " dBFS";
        rangeByNoise.push_back (median);
    }

    // Noise 10 dB lower leaves the decay 7 to 13 dB more range above it.
    for (std::size_t k = 1; k < rangeByNoise.size(); ++k)
    {
        EXPECT_GT (rangeByNoise[k] - rangeByNoise[k - 1], 7.0f) << k;
        EXPECT_LT (rangeByNoise[k] - rangeByNoise[k - 1], 13.0f) << k;
    }
}


// The octave bands of the car's 0.15, 0.3 and 0.6 s tails (10 dB under the direct sound),
// clean and in noise at -55 and -45 dBFS, measured as the screen measures (65536-point
// frames; 131072 for the longest tail, as its capture needs): every band within 15 % of the
// car's own decay in that band (scipy's T20 of the car's impulse response, through a
// sixth-order Butterworth octave filter), or "--" with its reason in the status line. A
// clean 0.3 s car shows every band from 125 Hz up. Filtered forwards in time, the clean
// 0.3 s car showed no band at all (125 Hz to 8 kHz "no straight decay", 63 Hz too short for
// its filter).
TEST (RoomMeasurement, OctaveBandsOfTheCarsTail)
{
    const auto reference = loadDecayBandT20();
    for (const double rt60 : { 0.15, 0.3, 0.6 })
    {
        for (const double noiseDb : { -1000.0, -55.0, -45.0 })
        {
            const std::string name = "T " + std::to_string (rt60) + " s, noise "
                                   + (noiseDb < -300.0 ? std::string ("off") : std::to_string ((int) noiseDb) + " dBFS");
            SCOPED_TRACE (name);
            const bool longTail = rt60 > 0.5;
            const auto m = measureTail (rt60, longTail ? 17 : screenFftOrder, longTail ? 2000.0f : screenPostMs, true, -10.0, noiseDb);
            ASSERT_TRUE (m.published);
            const auto& bands = m.figures.bands;
            const auto problem = bandDecayProblem (bands);
            std::printf ("%s:%s | %s\n", name.c_str(), bandsText (bands).c_str(), problem.c_str());
            ASSERT_EQ (bands.size(), 8u);
            for (const auto& b : bands)
            {
                SCOPED_TRACE (bandLabel (b.centreHz) + " Hz");
                const float expected = referenceBandT20 (reference, "car", rt60, 1, b.centreHz);
                ASSERT_GT (expected, 0.0f);
                if (b.t20Valid)
                {
                    EXPECT_NEAR (b.t20Ms, expected, 0.15f * expected);
                }
                else
                {
                    EXPECT_NE (b.t20Refusal, BandRefusal::none);
                    EXPECT_NE (problem.find (bandLabel (b.centreHz)), std::string::npos) << problem;
                }
                if (rt60 == 0.3 && noiseDb < -300.0 && b.centreHz >= 125.0f)
                {
                    EXPECT_TRUE (b.t20Valid) << problem;
                }
            }
        }
    }
}

// A car whose tail's decay curve falls at the rate of 0.25 s down to -15 dB, then at the rate
// of 1.0 s (dense early reflections, then a slower tail), 10 dB over the direct sound,
// measured as the screen measures with its longest frames: T20 and T30 are the regressions
// over their ranges (740 and 898 ms for that curve by scipy, the last row of
// tests/data/two_slope_decay.txt), EDT the early slope, and the curvature is said. T20 and
// T30 were refused as "no straight decay".
TEST (RoomMeasurement, TwoSlopeCarTailKeepsItsT20AndT30)
{
    const auto m = measureCar ("output out_1; noise_db -1000; reverb_predelay_ms 0; reverb_db 10; reverb_rt60 0.25; "
                               "reverb_turn_db -15; reverb_late_rt60 1.0",
                               17, 2000.0f, true);
    ASSERT_TRUE (m.published);
    const auto& d = m.figures.decay;
    std::printf ("EDT %.1f T20 %.1f T30 %.1f C %.1f %% | %s | %s\n", d.edt.decayTimeMs, d.t20.decayTimeMs, d.t30.decayTimeMs,
                 decayCurvaturePct (d), roomFiguresProblem (m.figures).c_str(), decayCurvatureNote (d).c_str());
    ASSERT_TRUE (d.t20.valid) << roomFiguresProblem (m.figures);
    ASSERT_TRUE (d.t30.valid) << roomFiguresProblem (m.figures);
    EXPECT_NEAR (d.t20.decayTimeMs, 739.7f, 0.05f * 739.7f);
    EXPECT_NEAR (d.t30.decayTimeMs, 897.5f, 0.05f * 897.5f);
    ASSERT_TRUE (d.edt.valid);
    EXPECT_NEAR (d.edt.decayTimeMs, 250.0f, 0.1f * 250.0f);
    EXPECT_GT (decayCurvaturePct (d), decayCurvatureNoticePct);
    EXPECT_EQ (decayCurvatureNote (d).rfind ("Curved decay: C = ", 0), 0u);
}

// The 63 Hz band of the car's 0.3 s tail stands just at its range above the noise, and its
// late decay spans few blocks, which swell and fade with the band's slow envelope. Measured
// with these noise signals, delays and tails, the fit of the late decay came out far too
// flat; the band's decay was then taken as running on past the samples, its noise left in
// the curve, and the band was refused as "no straight decay". The band is either its own
// decay within 15 % or refused for its range above the noise.
TEST (RoomMeasurement, OctaveBandOfFewCyclesNeverFakesACrookedDecay)
{
    struct Case { int seed; int delaySamples; int carSeed; };
    const auto reference = loadDecayBandT20();
    for (const Case c : { Case { 1125, 161, 1 }, Case { 311, 467, 311 }, Case { 332, 2804, 1 } })
    {
        const std::string car = "output out_1; noise_db -100; reverb_predelay_ms 0; reverb_db -10; reverb_rt60 0.3; delay_samples "
                              + std::to_string (c.delaySamples) + "; seed " + std::to_string (c.carSeed);
        SCOPED_TRACE (car + ", noise signal " + std::to_string (c.seed));
        const auto m = measureCar (car, screenFftOrder, 1000.0f, true, c.seed);
        ASSERT_TRUE (m.published);
        ASSERT_FALSE (m.figures.bands.empty());
        const auto& band = m.figures.bands.front();
        const auto problem = bandDecayProblem (m.figures.bands);
        std::printf ("63 Hz: %s, range %.1f dB | %s\n", band.t20Valid ? std::to_string ((int) band.t20Ms).c_str() : "--",
                     band.decayRangeDb, problem.c_str());
        EXPECT_NE (band.t20Refusal, BandRefusal::noFit) << problem;
        EXPECT_EQ (problem.find ("no straight decay"), std::string::npos) << problem;
        if (band.t20Valid && c.carSeed == 1)
        {
            const float expected = referenceBandT20 (reference, "car", 0.3, 1, 63.0f);
            EXPECT_NEAR (band.t20Ms, expected, 0.15f * expected);
        }
    }
}
