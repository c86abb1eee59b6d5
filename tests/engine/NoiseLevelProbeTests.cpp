#include "engine/audio/AudioEngine.h"
#include "engine/audio/NoiseLevelProbe.h"
#include "tests/support/FakeAudioDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <deque>
#include <functional>

// The level screens' noise and meter, driven block by block through a small car: the
// microphone hears each output with its own gain after an acoustic delay.

namespace
{
    struct Car
    {
        explicit Car (std::vector<float> outputGains, int delaySamples = 240, int block = 256)
            : gains (std::move (outputGains)), delay (delaySamples), blockSize (block),
              device (48000.0, block, 1, (int) gains.size())
        {
            probe.audioDeviceAboutToStart (&device);
            line.assign ((size_t) (delay + block), 0.0f);
        }

        // One block; returns the outputs the probe wrote. The microphone hears the outputs
        // delay + one block later (the acoustic path plus the device's buffering).
        std::vector<std::vector<float>> block()
        {
            std::vector<std::vector<float>> out (gains.size(), std::vector<float> ((size_t) blockSize, 7.0f));
            std::vector<float*> outPointers;
            for (auto& o : out)
                outPointers.push_back (o.data());
            mic.resize ((size_t) blockSize);
            for (auto& m : mic)
            {
                m = line.front();
                line.pop_front();
            }
            const float* in[] { mic.data() };
            probe.audioDeviceIOCallbackWithContext (in, 1, outPointers.data(), (int) out.size(), blockSize, {});
            for (int i = 0; i < blockSize; ++i)
            {
                float sum = 0.0f;
                for (size_t k = 0; k < gains.size(); ++k)
                    sum += gains[k] * out[k][(size_t) i];
                line.push_back (path ? path (sum) : sum);
            }
            return out;
        }

        std::vector<float> gains;
        std::function<float (float)> path; // what the room adds on the way to the microphone
        int delay, blockSize;
        testsupport::FakeAudioDevice device;
        AudioEngine engine;
        NoiseLevelProbe probe { engine };
        std::deque<float> line;
        std::vector<float> mic;
    };

    // RBJ peaking section, double precision: a car's low resonance on the microphone path.
    struct Peak
    {
        Peak (double fs, double hz, double q, double gainDb)
        {
            const double A = std::pow (10.0, gainDb / 40.0), w = 2.0 * 3.14159265358979323846 * hz / fs;
            const double alpha = std::sin (w) / (2.0 * q), a0 = 1.0 + alpha / A;
            b0 = (1.0 + alpha * A) / a0; b1 = -2.0 * std::cos (w) / a0; b2 = (1.0 - alpha * A) / a0;
            a1 = -2.0 * std::cos (w) / a0; a2 = (1.0 - alpha / A) / a0;
        }
        float operator() (float x)
        {
            const double y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return (float) y;
        }
        double b0, b1, b2, a1, a2, s1 = 0, s2 = 0;
    };

    double levelDb (const float* x, int n)
    {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += (double) x[i] * x[i];
        return 10.0 * std::log10 (sum / n);
    }
}

TEST (NoiseLevelProbe, PlaysOnePeriodOfPinkNoiseOverAndOver)
{
    Car car ({ 1.0f, 1.0f });
    car.probe.play (NoiseLevelProbe::everyOutput);
    std::vector<float> played;
    for (int b = 0; b < 300; ++b)
    {
        auto out = car.block();
        EXPECT_EQ (out[0], out[1]) << "every output plays the same noise";
        played.insert (played.end(), out[0].begin(), out[0].end());
    }

    constexpr int period = 32768; // the power of two at or above half a second at 48 kHz
    for (std::size_t i = 0; i + period < played.size(); ++i)
        ASSERT_EQ (played[i], played[i + period]) << i;

    // The level of the engine's pink noise (its Kellet filter's RMS) 20 dB down.
    EXPECT_NEAR (levelDb (played.data(), period), AudioEngine::pinkNoiseRmsDbfs() - 20.0, 0.01);

    // Pink from 20 Hz to 20 kHz: the same power in every third of an octave (a bin's power
    // falls as 1/f while the bands widen as f), nothing below 20 Hz.
    std::vector<std::complex<double>> bins (period / 2);
    for (int k = 1; k < period / 2; ++k)
    {
        std::complex<double> sum;
        if (k > 20 && k != 7 && k % 97 != 3) // a sample of bins is enough for the slow DFT below
            continue;
        for (int i = 0; i < period; ++i)
            sum += (double) played[(std::size_t) i] * std::polar (1.0, -2.0 * 3.14159265358979323846 * k * i / period);
        bins[(std::size_t) k] = sum;
    }
    const double binHz = 48000.0 / period;
    for (int k = 1; k <= 20; ++k)
    {
        const double f = k * binHz, power = std::norm (bins[(std::size_t) k]);
        if (f < 20.0)
        {
            EXPECT_LT (power, 1e-6) << f << " Hz";
        }
    }
    // Bins sampled across the band: power times frequency is the same everywhere.
    double reference = -1.0;
    for (int k = 14; k < period / 2; ++k)
    {
        const double f = k * binHz;
        if (f > 20000.0 || (k > 20 && k % 97 != 3))
            continue;
        const double pf = std::norm (bins[(std::size_t) k]) * f;
        if (reference < 0.0)
            reference = pf;
        EXPECT_NEAR (10.0 * std::log10 (pf / reference), 0.0, 0.01) << f << " Hz";
    }
}

TEST (NoiseLevelProbe, ASteadyChannelReadsTheSameLevelAtAnyMomentAndFollowsAGainChange)
{
    // Random noise read over half a second through a car's 45 Hz resonance scattered by
    // more than a decibel from one reading to the next; one period of periodic noise reads
    // the same level wherever the reading starts.
    Car car ({ 1.0f, 1.0f });
    Peak resonance (48000.0, 45.0, 4.0, 12.0);
    car.path = [&resonance] (float x) { return resonance (x); };
    car.probe.play (0);
    for (int b = 0; b < 200; ++b)
        car.block();

    std::vector<float> readings;
    for (int i = 0; i < 16; ++i)
    {
        for (int b = 0; b < 23; ++b)
            car.block();
        const auto r = car.probe.read();
        ASSERT_TRUE (r.valid);
        readings.push_back (r.levelDb);
    }
    const auto [lo, hi] = std::minmax_element (readings.begin(), readings.end());
    EXPECT_LT (*hi - *lo, 0.02f);

    // The installer turns the channel down by 3 dB while it plays: the reading follows
    // within a period (and the room's settling).
    car.gains[0] = 0.70795f;
    for (int b = 0; b < (32768 + 4800) / 256 + 2; ++b)
        car.block();
    const auto after = car.probe.read();
    ASSERT_TRUE (after.valid);
    EXPECT_NEAR (after.levelDb - readings.front(), -3.0f, 0.02f);
}

TEST (NoiseLevelProbe, OneOutputOrNoneAndSilenceWritesZeros)
{
    Car car ({ 1.0f, 1.0f });
    auto out = car.block();
    EXPECT_EQ (out[0], std::vector<float> (256, 0.0f)) << "silent until played";

    car.probe.play (1);
    out = car.block();
    EXPECT_EQ (out[0], std::vector<float> (256, 0.0f));
    EXPECT_GT (std::abs (out[1][100]), 0.0f);

    // An output the device lacks: nothing plays, the meter still measures.
    car.probe.play (2);
    for (int b = 0; b < 200; ++b)
    {
        out = car.block();
        EXPECT_EQ (out[0], std::vector<float> (256, 0.0f));
        EXPECT_EQ (out[1], std::vector<float> (256, 0.0f));
    }
    const auto r = car.probe.read();
    EXPECT_TRUE (r.valid);
    EXPECT_LT (r.levelDb, -150.0f);
}

TEST (NoiseLevelProbe, LevelsFollowTheOutputGains)
{
    Car car ({ 1.0f, 0.70795f, 0.50119f }); // 0, -3, -6 dB
    std::vector<float> levels;
    for (int out = 0; out < 3; ++out)
    {
        // The same stretch of noise for every output, so that only the gains differ.
        car.probe.random.setSeed (42);
        car.probe.pink.reset();
        car.probe.play (out);
        for (int b = 0; b < 150; ++b)
            car.block();
        const auto r = car.probe.read();
        ASSERT_TRUE (r.valid);
        levels.push_back (r.levelDb);
    }
    EXPECT_GT (levels[0], -45.0f);
    EXPECT_LT (levels[0], -25.0f);
    EXPECT_NEAR (levels[1] - levels[0], -3.0f, 0.01f);
    EXPECT_NEAR (levels[2] - levels[0], -6.0f, 0.01f);
}

TEST (NoiseLevelProbe, ANewChannelIsNeverMeasuredWithThePreviousOne)
{
    // Output 0 loud, output 1 60 dB down: any trace of output 0 in a level of output 1
    // would lift it far above its own.
    Car car ({ 1.0f, 0.001f });
    car.probe.play (0);
    for (int b = 0; b < 150; ++b)
        car.block();
    const auto loud = car.probe.read();
    ASSERT_TRUE (loud.valid);

    car.probe.play (1);
    EXPECT_FALSE (car.probe.read().valid) << "the audio thread has not taken the change yet";
    int firstValidBlock = -1;
    for (int b = 0; b < 200; ++b)
    {
        car.block();
        const auto r = car.probe.read();
        if (! r.valid)
        {
            EXPECT_EQ (firstValidBlock, -1) << "once valid it stays valid";
            continue;
        }
        if (firstValidBlock < 0)
            firstValidBlock = b;
        EXPECT_LT (r.levelDb, loud.levelDb - 55.0f) << "block " << b;
    }
    // A full period (32768 samples at 48 kHz) plus the settling time.
    EXPECT_GE (firstValidBlock, (32768 + 4800) / 256 - 1);
    EXPECT_LE (firstValidBlock, (32768 + 4800) / 256 + 1);

    // Silence is a change too; so is a device restart.
    car.probe.silence();
    EXPECT_FALSE (car.probe.read().valid);
    car.block();
    EXPECT_FALSE (car.probe.read().valid);
    car.probe.audioDeviceAboutToStart (&car.device);
    EXPECT_FALSE (car.probe.read().valid);
}

TEST (NoiseLevelProbe, StopsTheEngineSignalWhileRunning)
{
    AudioEngine engine;
    // Without an open device nothing is restarted (see the end); with one, it is.
    testsupport::openFakeDevice (engine.deviceManager, 48000.0, 256, 2, 2);
    engine.running = true;
    {
        NoiseLevelProbe probe (engine);
        probe.start();
        EXPECT_FALSE (engine.running.load());
        probe.stop();
        EXPECT_TRUE (engine.running.load());
        probe.start();
        EXPECT_FALSE (engine.running.load());
    }
    EXPECT_TRUE (engine.running.load()) << "destruction stops and restores";

    // The device went away while the probe ran: its end leaves the engine silent.
    {
        NoiseLevelProbe probe (engine);
        probe.start();
        engine.deviceManager.closeAudioDevice();
        probe.stop();
        EXPECT_FALSE (engine.running.load());
    }
    engine.running = false;
}
