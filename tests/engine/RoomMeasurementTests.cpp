#include "engine/signals/PinkNoiseFilter.h"
#include "engine/analysis/RoomAcoustics.h"
#include "engine/audio/TransferFunctionWorker.h"
#include "engine/analysis/WindowLagCompensation.h"
#include "tests/engine/DataTableRows.h"
#include "tests/engine/DecayBandReference.h"
#include "tests/virtualcar/CarModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <string>
#include <random>
#include <thread>
#include <tuple>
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
        std::vector<float> impulse, noiseShape; // the response analysed (compensated) and its noise's shape
        int frame = 0;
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
        worker.setEnabled (true);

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
                                         compensate ? hannLagNoiseShape (r) : std::vector<float>(),
                                         MeasurementFrames { n, 0.92f });
        m.frame = n;
        m.noiseShape = compensate ? hannLagNoiseShape (r) : std::vector<float>();
        m.impulse.assign (compensated.impulse.begin() + std::min ((size_t) r.peakIndex, compensated.impulse.size()), compensated.impulse.end());
        if (m.noiseShape.size() == compensated.impulse.size())
            m.noiseShape.erase (m.noiseShape.begin(), m.noiseShape.begin() + r.peakIndex);
        else
            m.noiseShape.clear();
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

    // How far the floor found lies above the floor the decay's slope says its frames leave
    // (dB; -300 without either).
    double floorOverLeakageDb (const Measured& m)
    {
        const auto& t = m.figures.decay.truncation;
        const double leakage = decayLeakageFloorEnergy (m.impulse.data(), m.figures.stretch.fitLimit, t,
                                                        MeasurementFrames { m.frame, 0.92f }, fs);
        return t.floorEnergy > 0.0 && leakage > 0.0 ? 10.0 * std::log10 (t.floorEnergy / leakage) : -300.0;
    }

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

namespace
{
    // The car's two-slope tails, clean and under noise, with numpy's figures of the clean
    // response (tests/data/make_two_slope_noisy_decay.py).
    struct NoisyTwoSlope
    {
        double gapMs, reverbDb, earlyS, turnDb, lateS, noiseDb, seconds;
        double edtMs, t20Ms, t30Ms; // clean: the Schroeder curve of the noiseless response

        std::string config (bool noisy) const
        {
            return "output out_1; noise_db " + std::to_string (noisy ? noiseDb : -1000.0) + "; reverb_predelay_ms "
                 + std::to_string (gapMs) + "; reverb_db " + std::to_string (reverbDb) + "; reverb_rt60 " + std::to_string (earlyS)
                 + "; reverb_turn_db " + std::to_string (turnDb) + "; reverb_late_rt60 " + std::to_string (lateS);
        }

        std::string name() const
        {
            char text[96];
            std::snprintf (text, sizeof (text), "%.2f s turning at %.0f dB into %.2f s, noise %.0f dB", earlyS, turnDb, lateS, noiseDb);
            return text;
        }
    };

    std::vector<NoisyTwoSlope> loadNoisyTwoSlopes()
    {
        std::vector<NoisyTwoSlope> rows;
        forEachDataTableRow ("two_slope_noisy_decay.txt", [&rows] (std::istringstream& fields)
        {
            NoisyTwoSlope r;
            if (fields >> r.gapMs >> r.reverbDb >> r.earlyS >> r.turnDb >> r.lateS >> r.noiseDb >> r.seconds >> r.edtMs >> r.t20Ms >> r.t30Ms)
                rows.push_back (r);
        });
        return rows;
    }

    // The car's response to a unit impulse at sample `peak`, `seconds` after it.
    std::vector<float> carImpulseResponse (const std::string& carConfig, int peak, double seconds)
    {
        virtualcar::Config config;
        std::string error;
        EXPECT_TRUE (virtualcar::parseConfig (virtualcar::tokenize (carConfig), config, error)) << error;
        virtualcar::CarModel car (config, fs);
        std::vector<float> unit ((size_t) peak + (size_t) std::lround (seconds * fs), 0.0f), response (unit.size(), 0.0f);
        unit[(size_t) peak] = 1.0f;
        const float* in[] = { unit.data() };
        car.process (in, response.data(), (int) unit.size());
        return response;
    }
}

// A car's decay of 0.2 s that turns at -20 dB into 0.6 s (or 0.08 s into 0.5 s at -15 dB),
// under noise 75 (70) dB below the direct sound: the late fit of the noise truncation ran
// from 30 to 10 dB above the noise, back into the early slope, and T30 read 255-259 ms
// against 314.5 ms (T20 of the second car 10-14 % low), shown as valid. Each of T20 and T30
// stands within 10 % of the clean response's figure (numpy's), or is refused with its
// reason (at -75 dB the decay stands 43 dB above the noise, short of T30's 45 dB; at -85 dB
// T30 stands). The car's own noise and three other draws of noise of the same level.
TEST (RoomMeasurement, TwoSlopeDecayUnderNoiseKeepsItsFiguresOrRefusesThem)
{
    const auto rows = loadNoisyTwoSlopes();
    ASSERT_EQ (rows.size(), 3u);
    constexpr int peak = 960;
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name());
        // The rendering is numpy's: the clean response gives its figures.
        const auto clean = carImpulseResponse (r.config (false), peak, r.seconds);
        const auto c = analyseRoomResponse (clean, peak, fs, 0.0f, false);
        ASSERT_TRUE (c.decay.t20.valid && c.decay.t30.valid) << roomFiguresProblem (c);
        EXPECT_NEAR (c.decay.t20.decayTimeMs, r.t20Ms, 0.01 * r.t20Ms);
        EXPECT_NEAR (c.decay.t30.decayTimeMs, r.t30Ms, 0.01 * r.t30Ms);

        std::vector<std::vector<float>> noisy { carImpulseResponse (r.config (true), peak, r.seconds) };
        for (const unsigned seed : { 1u, 2u, 3u })
        {
            std::mt19937 generator (seed);
            std::normal_distribution<double> gaussian (0.0, std::pow (10.0, r.noiseDb / 20.0));
            auto x = clean;
            for (auto& v : x)
                v = (float) (v + gaussian (generator));
            noisy.push_back (std::move (x));
        }
        for (std::size_t k = 0; k < noisy.size(); ++k)
        {
            SCOPED_TRACE (k == 0 ? std::string ("the car's noise") : "noise seed " + std::to_string (k));
            const auto f = analyseRoomResponse (noisy[k], peak, fs, 0.0f, false);
            const auto& d = f.decay;
            const auto problem = roomFiguresProblem (f);
            std::printf ("%s, noise %zu: range %.1f dB, T20 %.1f%s T30 %.1f%s | %s\n", r.name().c_str(), k, d.truncation.decayRangeDb,
                         d.t20.decayTimeMs, d.t20.valid ? "" : " (refused)", d.t30.decayTimeMs, d.t30.valid ? "" : " (refused)",
                         problem.c_str());
            for (const auto& [name, fit, expected] : { std::tuple { "T20", &d.t20, r.t20Ms }, std::tuple { "T30", &d.t30, r.t30Ms } })
            {
                if (fit->valid)
                {
                    EXPECT_NEAR (fit->decayTimeMs, expected, 0.1 * expected) << name;
                }
                else
                {
                    EXPECT_NE (problem.find (name), std::string::npos) << name << ": " << problem;
                }
            }
        }
    }
}

namespace
{
    // numpy's octave-band T20 of the car's two-slope tail (tests/data/make_two_slope_band_t20.py):
    // scipy's sixth-order Butterworth octaves run backwards in time over the whole response,
    // the direct sound's energy in each band kept, each band integrated from its own start,
    // and fitted from the direct sound on (t20Ms) or from the band's own start (fromStartT20Ms).
    struct TwoSlopeBand
    {
        NoisyTwoSlope car;
        float centreHz = 0.0f; // 0: the whole band
        double t20Ms = 0.0, fromStartT20Ms = 0.0, forwardT20Ms = 0.0;
    };

    std::vector<TwoSlopeBand> loadTwoSlopeBands()
    {
        std::vector<TwoSlopeBand> rows;
        forEachDataTableRow ("two_slope_band_t20.txt", [&rows] (std::istringstream& fields)
        {
            TwoSlopeBand r;
            r.car.noiseDb = -1000.0;
            if (fields >> r.car.gapMs >> r.car.reverbDb >> r.car.earlyS >> r.car.turnDb >> r.car.lateS >> r.car.seconds
                       >> r.centreHz >> r.t20Ms >> r.fromStartT20Ms >> r.forwardT20Ms)
                rows.push_back (r);
        });
        return rows;
    }
}

// The car's decay of 0.2 s that turns at -20 dB into 0.6 s, 6 dB under the direct sound,
// without noise: its bands read 0.28-0.34 s, shown as valid, where ISO 3382's octave-band
// T20 is 155-205 ms from 250 Hz up. The bands were filtered backwards from the direct sound
// on, which moved the direct sound's energy in each band before the response's first sample,
// where it was dropped; each band's -5..-25 dB then lay in the late tail. Each band now reads
// numpy's figure: from the car's impulse response within 3 % from 250 Hz up (the engine's
// two band-pass sections are not scipy's Butterworth octave), with or without the response's
// lead-in before the direct sound; measured through the worker as the screen measures it
// (Power 17 / 2700 ms), within 4 %. The two lowest bands within 15 % or refused with their
// reason.
TEST (RoomMeasurement, TwoSlopeCarsOctaveBandsReadTheirOwnDecay)
{
    const auto rows = loadTwoSlopeBands();
    ASSERT_EQ (rows.size(), 9u);
    const auto rowAt = [&rows] (float centreHz)
    {
        for (const auto& r : rows)
            if (r.centreHz == centreHz)
                return r;
        return TwoSlopeBand();
    };
    const auto expectedAt = [&rowAt] (float centreHz) { return rowAt (centreHz).t20Ms; };
    const auto& car = rows.front().car;
    constexpr int peak = 960;
    const auto response = carImpulseResponse (car.config (false), peak, car.seconds);

    const auto check = [&] (const std::vector<BandDecay>& bands, double tolerance)
    {
        const auto problem = bandDecayProblem (bands);
        std::printf ("%s | %s\n", bandsText (bands).c_str(), problem.c_str());
        ASSERT_EQ (bands.size(), 8u);
        for (const auto& b : bands)
        {
            SCOPED_TRACE (bandLabel (b.centreHz) + " Hz");
            const double expected = expectedAt (b.centreHz);
            ASSERT_GT (expected, 0.0);
            if (b.centreHz >= 250.0f)
            {
                ASSERT_TRUE (b.t20Valid) << problem;
                EXPECT_NEAR (b.t20Ms, expected, tolerance * expected);
                // Fitted from the band's own start, the filter's smear of the direct sound
                // included, ISO 3382 reads the same from 250 Hz up.
                const double fromStart = rowAt (b.centreHz).fromStartT20Ms;
                EXPECT_NEAR (b.t20Ms, fromStart, tolerance * fromStart);
            }
            else if (b.t20Valid)
            {
                EXPECT_NEAR (b.t20Ms, expected, 0.15 * expected);
            }
            else
            {
                EXPECT_NE (problem.find (bandLabel (b.centreHz)), std::string::npos) << problem;
            }
        }
    };

    {
        SCOPED_TRACE ("the car's impulse response, 20 ms after its start");
        const auto f = analyseRoomResponse (response, peak, fs, 0.0f, true);
        ASSERT_TRUE (f.decay.t20.valid);
        EXPECT_NEAR (f.decay.t20.decayTimeMs, expectedAt (0.0f), 0.01 * expectedAt (0.0f));
        check (f.bands, 0.03);
    }
    {
        SCOPED_TRACE ("the car's impulse response from the direct sound on");
        const int count = (int) response.size() - peak;
        check (octaveBandDecay (response.data() + peak, count, fs, count), 0.03);
    }
    {
        SCOPED_TRACE ("measured, Power 17 / 2700 ms");
        const auto m = measureCar (car.config (false), 17, (float) longestCaptureMs (1 << 17, fs), true);
        ASSERT_TRUE (m.published);
        ASSERT_TRUE (m.figures.decay.t20.valid) << roomFiguresProblem (m.figures);
        EXPECT_NEAR (m.figures.decay.t20.decayTimeMs, expectedAt (0.0f), 0.05 * expectedAt (0.0f));
        check (m.figures.bands, 0.04);
    }
}

// A noiseless 0.8 s car measured at Power 13 / 1000 ms (8192-point frames, the capture cut
// to 125 ms): the decay falls about 9 dB within the capture. The full band said it "falls
// only 0 dB within the capture" while the band line said 6-11 dB: the direct sound, far above
// the decay, left no line to fit in the full band, and a decay without one read 0 dB. Both now
// say how far the decay after the direct sound falls before the level it ends at: the full
// band's figure lies within 3 dB of the bands' median (which scatter by a few dB about it,
// the 63 Hz band of so short a capture most) and is not 0, with the tail under the direct
// sound and over it.
TEST (RoomMeasurement, FullBandAndBandsAgreeHowFarADecayFallsWithinTheCapture)
{
    for (const double reverbDb : { -10.0, 3.0 })
    {
        SCOPED_TRACE ("tail " + std::to_string ((int) reverbDb) + " dB against the direct sound");
        const auto m = measureTail (0.8, 13, (float) longestCaptureMs (8192, fs), true, reverbDb);
        ASSERT_TRUE (m.published);
        const auto& t = m.figures.decay.truncation;
        const auto problem = roomFiguresProblem (m.figures);
        const auto bandProblem = bandDecayProblem (m.figures.bands);
        std::printf ("%s\n   %s\n", problem.c_str(), bandProblem.c_str());
        ASSERT_TRUE (floorIsEndOfSamples (t.floor)) << problem;
        ASSERT_EQ (m.figures.bands.size(), 8u);
        std::vector<float> ranges;
        for (const auto& b : m.figures.bands)
        {
            EXPECT_EQ (b.t20Refusal, BandRefusal::range) << bandLabel (b.centreHz);
            EXPECT_EQ (b.floor, t.floor) << bandLabel (b.centreHz);
            ranges.push_back (b.decayRangeDb);
        }
        std::sort (ranges.begin(), ranges.end());
        const float median = 0.5f * (ranges[3] + ranges[4]);
        EXPECT_GE (t.decayRangeDb, 5.0f) << problem;
        EXPECT_NEAR (t.decayRangeDb, median, 3.0f) << problem << " | " << bandProblem;
        char said[64];
        std::snprintf (said, sizeof (said), "falls only %.0f dB within the capture", (double) shownRangeDb (t.decayRangeDb));
        EXPECT_NE (problem.find (said), std::string::npos) << problem;
    }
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

// The car's 0.6 s tail carries a tenth of the direct sound's energy (reverb_db -10), so the
// decay curve falls 10 log10 (1.1 / 0.1) = 10.41 dB within the direct sound: the EDT's
// 0 to -10 dB lie in it, and there is no early decay to time ("EDT --" with its note).
// Clean and with noise at -55 dBFS it read so; with noise at -45 dBFS the response's start
// carried more noise than was taken off it, the curve fell only 9.1 dB there, and the EDT
// read the tail's slope, 0.52-0.54 s in 4 of 4 runs. Noise never makes a figure the clean
// response does not have.
TEST (RoomMeasurement, NoiseNeverMakesAnEarlyDecayTheCleanCarLacks)
{
    const double fallDb = 10.0 * std::log10 (1.1 / 0.1);
    struct Case { double noiseDb; int seed; };
    for (const Case c : { Case { -1000.0, 1 }, Case { -55.0, 1 }, Case { -45.0, 1 }, Case { -45.0, 2 }, Case { -45.0, 3 },
                          Case { -45.0, 4 } })
    {
        SCOPED_TRACE ("noise " + std::to_string ((int) c.noiseDb) + " dBFS, run " + std::to_string (c.seed));
        const auto m = measureTail (0.6, 17, 2000.0f, true, -10.0, c.noiseDb, c.seed);
        ASSERT_TRUE (m.published);
        const auto& d = m.figures.decay;
        const auto note = earlyDecayNote (d);
        std::printf ("noise %.0f run %d: curve %.2f dB after the direct sound, EDT %s | %s\n", c.noiseDb, c.seed,
                     d.decayDb.size() > 1 ? d.decayDb[1] : 0.0f, d.edt.valid ? std::to_string ((int) d.edt.decayTimeMs).c_str() : "--",
                     note.c_str());
        if (c.noiseDb < -300.0)
        {
            ASSERT_GT (d.decayDb.size(), 1u);
            EXPECT_NEAR (d.decayDb[1], -fallDb, 0.1);
        }
        EXPECT_FALSE (d.edt.valid) << d.edt.decayTimeMs;
        EXPECT_EQ (note.rfind ("EDT --: the direct sound alone falls", 0), 0u) << note;
        EXPECT_EQ (roomFiguresProblem (m.figures).find ("EDT"), std::string::npos) << roomFiguresProblem (m.figures);
        // The tail itself still reads its own decay.
        if (d.t20.valid)
        {
            EXPECT_NEAR (d.t20.decayTimeMs, 600.0f, 0.05f * 600.0f);
        }
    }
}

// A noiseless car measured with frames too short for its tail: a figure refused for too
// little range said the background noise was too high and to raise the level or quieten
// the car, advice that cannot help there. The floor met is the measurement's own: the
// refusal names it and what helps (a larger FFT size; a capture that ends while the decay
// still falls says "choose a longer capture", RoomFigures.ResponseTooShortForAFigureNeverGivesIt),
// and does not blame noise. The same car in noise still blames the noise.
TEST (RoomMeasurement, RefusalsInANoiselessCarNameTheMeasurementsOwnFloor)
{
    const auto screenPost = [] (int order, double captureMs)
    {
        const double maxPost = std::max ((double) (1 << order) * 1000.0 / fs * 0.85 - 20.0, 20.0);
        return (float) std::clamp (captureMs, std::min (maxPost, 50.0), maxPost);
    };
    struct Case { const char* name; double rt60, noiseDb; int order; double captureMs; const char* floorWords; };
    for (const Case c : {
             Case { "0.6 s tail, 500 ms capture", 0.6, -1000.0, 16, 500.0, "above the measurement's own floor" },
             Case { "0.6 s tail, 16384-point frames", 0.6, -1000.0, 14, 2700.0, "above the measurement's own floor" },
             Case { "0.3 s tail, 16384-point frames", 0.3, -1000.0, 14, 2700.0, "above the measurement's own floor" },
             Case { "0.6 s tail in noise at -35 dBFS", 0.6, -35.0, 16, 1000.0, "above the noise" },
         })
    {
        SCOPED_TRACE (c.name);
        const auto m = measureTail (c.rt60, c.order, screenPost (c.order, c.captureMs), true, -10.0, c.noiseDb);
        ASSERT_TRUE (m.published);
        // (The figures' status; the bands' floors are judged alike, each band on its own.)
        const auto problem = roomFiguresProblem (m.figures);
        std::printf ("%s: floor %d, range %.1f dB, %.0f ms | %s\n", c.name, (int) m.figures.decay.truncation.floor,
                     m.figures.decay.truncation.decayRangeDb, m.figures.analysedMs, problem.c_str());
        if (c.noiseDb < -300.0)
        {
            EXPECT_EQ (problem.find ("noise"), std::string::npos) << problem;
            EXPECT_EQ (problem.find ("quieten"), std::string::npos) << problem;
        }
        if (c.floorWords != nullptr)
        {
            EXPECT_NE (problem.find (c.floorWords), std::string::npos) << problem;
        }
        EXPECT_NE (problem, "") << "something is refused";
    }
}

// A noiseless car with a capture of 200 ms in 65536-point frames, or in 8192-point frames,
// still blamed noise, the full band and its octave bands alike: the samples the noise was
// taken from were the decay itself, still falling where the capture ends (its line fitted
// to the direct sound), and in frames that short the capture cannot be made longer. The
// refusal names the floor the decay met and what helps, for the figures and for the bands;
// the same car in noise at -45 dBFS still blames the noise.
TEST (RoomMeasurement, RefusalsNameTheFloorTheDecayMetForTheFiguresAndTheBands)
{
    const auto screenPost = [] (int order, double captureMs)
    {
        const double maxPost = longestCaptureMs (1 << order, fs);
        return (float) std::clamp (captureMs, std::min (maxPost, 50.0), maxPost);
    };
    struct Case
    {
        const char* name;
        double noiseDb;
        int order;
        double captureMs;
        const char* floorWords; // in the figures' refusal and in the bands'
        const char* remedy;
    };
    for (const Case c : {
             Case { "noiseless, 200 ms capture", -1000.0, 16, 200.0, "within the capture", "choose a longer capture" },
             Case { "noiseless, 8192-point frames", -1000.0, 13, 2700.0, "within the capture", "choose a larger FFT size" },
             Case { "noise at -45 dBFS", -45.0, 16, 1500.0, "above the noise", "raise the level or quieten the car" },
         })
    {
        SCOPED_TRACE (c.name);
        const auto m = measureTail (0.6, c.order, screenPost (c.order, c.captureMs), true, -10.0, c.noiseDb);
        ASSERT_TRUE (m.published);
        const auto problem = roomFiguresProblem (m.figures);
        const auto bandProblem = bandDecayProblem (m.figures.bands);
        std::printf ("%s: T20 %s | %s\n   %s\n", c.name, m.figures.decay.t20.valid ? std::to_string ((int) m.figures.decay.t20.decayTimeMs).c_str() : "--",
                     problem.c_str(), bandProblem.c_str());
        for (const auto& b : m.figures.bands)
            std::printf ("   %s Hz: T20 %s, floor %d, %.1f dB\n", bandLabel (b.centreHz).c_str(),
                         b.t20Valid ? std::to_string ((int) b.t20Ms).c_str() : "--", (int) b.floor, b.decayRangeDb);
        // (The bands name what helps against the measurement's own floors; noise is named.)
        EXPECT_NE (problem.find (c.remedy), std::string::npos) << problem;
        if (c.noiseDb < -300.0)
        {
            EXPECT_NE (bandProblem.find (c.remedy), std::string::npos) << bandProblem;
        }
        for (const auto& text : { problem, bandProblem })
        {
            EXPECT_NE (text.find (c.floorWords), std::string::npos) << text;
            if (c.noiseDb < -300.0)
            {
                EXPECT_EQ (text.find ("noise"), std::string::npos) << text;
                EXPECT_EQ (text.find ("quieten"), std::string::npos) << text;
            }
        }
        // A figure that stands is the car's own.
        if (m.figures.decay.t20.valid)
        {
            EXPECT_NEAR (m.figures.decay.t20.decayTimeMs, 600.0f, 0.05f * 600.0f);
        }
    }
}

// Two measurements as the room-acoustics screen makes them, the frame size and window
// changed between them (new settings, then a reset). In the second, the microphone's signal
// comes one device period (256 samples) sooner after the worker's delay search, as when a
// loaded JACK server drops a period while the first frame of a new size is planned. The
// delay found then put the direct sound 256 samples before the reference: the results came
// back 1216 samples long with the peak at 960 (the start of the 20 ms window), and the
// screen showed C50 0.0 dB and an STI of 1.00. Every result holds its whole window from the
// direct sound, and its figures are the car's own.
TEST (RoomMeasurement, ADroppedPeriodAfterASettingsChangeNeverBringsAWrongResponse)
{
    virtualcar::Config config;
    std::string error;
    ASSERT_TRUE (virtualcar::parseConfig (virtualcar::tokenize ("output out_1; noise_db -90; reverb_predelay_ms 0; reverb_db -10; reverb_rt60 0.3"),
                                          config, error)) << error;
    virtualcar::CarModel car (config, fs);

    TransferFunctionWorker worker;
    juce::Random random (7);
    PinkNoiseFilter pink;
    constexpr int block = 256;
    std::vector<float> noise (block), heard (block), returning ((size_t) 4 * block, 0.0f); // four periods' latency
    auto push = [&] (int count)
    {
        for (int done = 0; done < count; done += block)
        {
            pink.fill (random, noise.data(), block, 0.16);
            worker.pushSamples (noise.data(), returning.data(), block);
            returning.erase (returning.begin(), returning.begin() + block);
            const float* in[] = { noise.data() };
            car.process (in, heard.data(), block);
            returning.insert (returning.end(), heard.begin(), heard.end());
        }
    };

    struct Run { int order; float postMs; bool dropPeriod; };
    for (const Run run : { Run { 15, 560.0f, false }, Run { 16, 500.0f, true } })
    {
        SCOPED_TRACE ("order " + std::to_string (run.order));
        worker.setEnabled (false);
        worker.setSettings ({ run.order, 0.92f, 20, 20.0f, run.postMs, 0, fs });
        worker.reset();
        worker.setEnabled (true);

        const int n = 1 << run.order;
        const int pre = (int) (20.0 * fs / 1000.0), post = (int) (run.postMs * fs / 1000.0);
        auto sequence = worker.getResultSequence();
        int published = 0, frames = 0;
        bool dropped = ! run.dropPeriod;
        // The worker carries out the reset before its next frame (it was woken for it).
        const auto resetBy = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        while (worker.getFrameCount() != 0 && std::chrono::steady_clock::now() < resetBy)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        ASSERT_EQ (worker.getFrameCount(), 0);
        push (n + n / 4);
        // Half a frame at a time, each taken by the worker before the next (no frame skipped).
        for (int step = 0; step < 100 && published < 3; ++step)
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
            while (worker.getFrameCount() == frames && worker.getResultSequence() == sequence
                   && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            frames = worker.getFrameCount();
            if (! dropped && frames >= 1)
            {
                returning.erase (returning.begin(), returning.begin() + block); // from now three periods
                dropped = true;
            }
            if (worker.getResultSequence() != sequence)
            {
                const auto r = worker.getResults (sequence);
                ++published;
                EXPECT_EQ (r.settings.fftOrder, run.order);
                EXPECT_LE (r.peakIndex, pre);
                EXPECT_EQ ((int) r.impulse.size(), r.peakIndex + post) << "peak " << r.peakIndex;
                auto compensated = r;
                undoHannLagWeighting (compensated);
                const auto f = analyseRoomResponse (compensated.impulse, r.peakIndex, r.sampleRate, r.settings.postMs, true,
                                                    hannLagNoiseShape (r));
                EXPECT_TRUE (f.ratiosSupported) << roomFiguresProblem (f);
                EXPECT_TRUE (f.decay.t20.valid) << roomFiguresProblem (f);
                EXPECT_NEAR (f.decay.t20.decayTimeMs, 300.0f, 30.0f);
            }
            push (n / 2);
        }
        EXPECT_GE (published, 3);
        if (run.dropPeriod)
        {
            EXPECT_GE (worker.getRealignments(), 1);
        }
    }
}


// Noiseless cars whose tails (0.8 and 0.4 s, 3 dB over the direct sound) outlast the frames
// or the capture, at every FFT size the screen offers, with its capture choices: the figures
// and the bands were refused as "Noise floor too high ... 0 dB above the noise -- raise the
// level or quieten the car" and "63, 500..8k Hz 0-9 dB above the noise", advice that cannot
// help, and at the largest FFT size a larger one was offered. A refusal names what ended
// the decay (the capture, the frames, the measurement's own floor) and only what can help;
// a figure that stands is the car's own.
//
// The floor such a car meets lies 12-18 dB above decayLeakageFloorEnergy whatever the pink
// noise's run; the estimate from the samples near the floor left the 0.4 s tail in
// 8192-point frames (runs 1-3) and the 0.8 s tail in 16384-point frames (run 4) blamed on
// noise. In 4096-point frames the 39 ms window holds no 10 dB of the 0.8 s decay; where the
// level it ends at did not fall 3 dB over the window's end (runs 1-5) it was named noise
// unjudged. Every row runs with six runs of the noise.
TEST (RoomMeasurement, NoiselessCarsAreNeverBlamedOnNoiseAtAnyFftSize)
{
    const auto screenPost = [] (int order, double captureMs)
    {
        const double maxPost = longestCaptureMs (1 << order, fs);
        return (float) std::clamp (captureMs, std::min (maxPost, 50.0), maxPost);
    };
    struct Case { int order; double captureMs; };
    for (int seed = 1; seed <= 6; ++seed)
    for (const double rt60 : { 0.8, 0.4 })
        for (const Case c : { Case { 12, 500.0 }, Case { 13, 1000.0 }, Case { 14, 1500.0 }, Case { 15, 1500.0 },
                              Case { 16, 1500.0 }, Case { 17, 2700.0 } })
        {
            const std::string name = std::to_string (rt60).substr (0, 3) + " s tail, Power " + std::to_string (c.order) + " / "
                                   + std::to_string ((int) c.captureMs) + " ms, run " + std::to_string (seed);
            SCOPED_TRACE (name);
            const auto m = measureTail (rt60, c.order, screenPost (c.order, c.captureMs), true, 3.0, -1000.0, seed);
            ASSERT_TRUE (m.published);
            const auto problem = roomFiguresProblem (m.figures);
            const auto bandProblem = bandDecayProblem (m.figures.bands);
            const auto& d = m.figures.decay;
            std::printf ("%s: floor %d, %.1f dB, %.1f dB over leakage | T20 %s T30 %s | %s\n   %s\n", name.c_str(),
                         (int) d.truncation.floor, d.truncation.decayRangeDb, floorOverLeakageDb (m),
                         d.t20.valid ? std::to_string ((int) d.t20.decayTimeMs).c_str() : "--",
                         d.t30.valid ? std::to_string ((int) d.t30.decayTimeMs).c_str() : "--", problem.c_str(), bandProblem.c_str());
            for (const auto& text : { problem, bandProblem })
            {
                EXPECT_EQ (text.find ("noise"), std::string::npos) << text;
                EXPECT_EQ (text.find ("Noise"), std::string::npos) << text;
                EXPECT_EQ (text.find ("quieten"), std::string::npos) << text;
                // There is no larger FFT size than the largest.
                if (c.order == 17)
                {
                    EXPECT_EQ (text.find ("larger FFT size"), std::string::npos) << text;
                }
            }
            EXPECT_NE (d.truncation.floor, DecayFloor::noise);
            for (const auto& b : m.figures.bands)
            {
                EXPECT_NE (b.floor, DecayFloor::noise) << bandLabel (b.centreHz);
            }
            // A refusal for too little range says what can help.
            if (! m.figures.ratiosSupported && m.figures.lastsForRatios())
            {
                EXPECT_TRUE (problem.find ("choose a") != std::string::npos || problem.find ("needs more than") != std::string::npos)
                    << problem;
            }
            for (const auto* fit : { &d.t20, &d.t30 })
                if (fit->valid)
                {
                    EXPECT_NEAR (fit->decayTimeMs, rt60 * 1000.0, 0.1 * rt60 * 1000.0);
                }
        }
}

// The same cars in noise at -35 dBFS, which raises the floor the frames leave by 5 dB or
// more (8192 to 32768-point frames), and in noise at -20 and -10 dBFS, which buries the
// decay in 4096-point frames (no 10 dB of it stands above the noise): the floor is the noise,
// and a refusal names it. (A line through such noise falls by chance, slowly, and its
// leakage read as the floor's cause.)
TEST (RoomMeasurement, NoiseAboveTheFramesOwnFloorIsStillNamedNoise)
{
    struct Case { double rt60; int order; double captureMs, noiseDb; };
    for (int seed = 1; seed <= 6; ++seed)
        for (const Case c : { Case { 0.4, 14, 1500.0, -35.0 }, Case { 0.4, 15, 1500.0, -35.0 }, Case { 0.8, 15, 1500.0, -35.0 },
                              Case { 0.4, 12, 500.0, -20.0 }, Case { 0.8, 12, 500.0, -20.0 },
                              Case { 0.4, 12, 500.0, -10.0 }, Case { 0.8, 12, 500.0, -10.0 } })
        {
            const std::string name = std::to_string (c.rt60).substr (0, 3) + " s tail, Power " + std::to_string (c.order)
                                   + ", noise at " + std::to_string ((int) c.noiseDb) + " dBFS, run " + std::to_string (seed);
            SCOPED_TRACE (name);
            const double maxPost = longestCaptureMs (1 << c.order, fs);
            const auto m = measureTail (c.rt60, c.order, (float) std::min (c.captureMs, maxPost), true, 3.0, c.noiseDb, seed);
            ASSERT_TRUE (m.published);
            const auto& t = m.figures.decay.truncation;
            std::printf ("%s: floor %d, %.1f dB over leakage\n", name.c_str(), (int) t.floor, floorOverLeakageDb (m));
            EXPECT_EQ (t.floor, DecayFloor::noise) << "decay range " << t.decayRangeDb << " dB";
            const auto problem = roomFiguresProblem (m.figures);
            if (! m.figures.ratiosSupported && m.figures.lastsForRatios())
            {
                EXPECT_NE (problem.find ("above the noise"), std::string::npos) << problem;
            }
        }
}

// The floor a decay folded into a frame shorter than it leaves: the closed form against
// numpy's rendering of such decays, folded (tests/data/make_wrapped_decay_floor.py).
TEST (RoomMeasurement, WrappedDecayFloorMatchesRenderedFoldedDecays)
{
    int rows = 0;
    forEachDataTableRow ("wrapped_decay_floor.txt", [&rows] (std::istringstream& fields)
    {
        double sampleRate = 0.0, rt60 = 0.0, floorDb = 0.0;
        int frame = 0;
        if (! (fields >> sampleRate >> rt60 >> frame >> floorDb))
            return;
        ++rows;
        SCOPED_TRACE (std::to_string (rt60) + " s in " + std::to_string (frame) + " points");
        const double rate = std::log (1e6) / (rt60 * sampleRate);
        EXPECT_NEAR (10.0 * std::log10 (wrappedDecayFloor (rate, frame)), floorDb, 0.05);
    });
    EXPECT_EQ (rows, 8);
    EXPECT_EQ (wrappedDecayFloor (0.0, 8192), 0.0);
    EXPECT_EQ (wrappedDecayFloor (1e-3, 0), 0.0);
    EXPECT_EQ (wrappedDecayFloor (1.0, 1 << 17), 0.0); // far below any double
}
