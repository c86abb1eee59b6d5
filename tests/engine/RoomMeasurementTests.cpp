#include "engine/signals/PinkNoiseFilter.h"
#include "engine/analysis/RoomAcoustics.h"
#include "engine/audio/TransferFunctionWorker.h"
#include "engine/analysis/WindowLagCompensation.h"
#include "tests/virtualcar/CarModel.h"

#include <gtest/gtest.h>

#include <chrono>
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
    // publishes, and analyses that result.
    Measured measureTail (double rt60, int fftOrder, float postMs, bool compensate, double reverbDb)
    {
        virtualcar::Config config;
        std::string error;
        const bool parsed = virtualcar::parseConfig (virtualcar::tokenize ("output out_1; noise_db -100; reverb_predelay_ms 0; reverb_db " + std::to_string (reverbDb) + "; reverb_rt60 "
                                                                          + std::to_string (rt60)),
                                                     config, error);
        EXPECT_TRUE (parsed) << error;
        virtualcar::CarModel car (config, fs);

        TransferFunctionWorker worker;
        worker.setSettings ({ fftOrder, 0.92f, 20, 20.0f, postMs, 0, fs });
        worker.reset();
        worker.enabled = true;

        juce::Random random (77);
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
        m.figures = analyseRoomResponse (compensated.impulse, r.peakIndex, r.sampleRate, postMs, true);
        return m;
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
