#include "engine/audio/AudioEngine.h"
#include "engine/audio/NoiseLevelProbe.h"
#include "tests/support/FakeAudioDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>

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
                line.push_back (sum);
            }
            return out;
        }

        std::vector<float> gains;
        int delay, blockSize;
        testsupport::FakeAudioDevice device;
        AudioEngine engine;
        NoiseLevelProbe probe { engine };
        std::deque<float> line;
        std::vector<float> mic;
    };

    // The pink noise as the screens specify it, written out independently: JUCE's 48-bit
    // generator (x 25214903917 + 11), bits 16..47 as an unsigned fraction, Kellet's filter,
    // x 0.11 x 0.1.
    std::vector<float> referencePink (juce::int64 seed, int n)
    {
        std::uint64_t s = (std::uint64_t) seed;
        double b[7] {};
        std::vector<float> out;
        for (int i = 0; i < n; ++i)
        {
            s = (s * 25214903917ull + 11ull) & 0xffffffffffffull;
            const double w = (double) (std::uint32_t) (s >> 16) / 4294967296.0 * 2.0 - 1.0;
            b[0] = 0.99886 * b[0] + 0.0555179 * w;
            b[1] = 0.99332 * b[1] + 0.0750759 * w;
            b[2] = 0.969 * b[2] + 0.153852 * w;
            b[3] = 0.8665 * b[3] + 0.3104856 * w;
            b[4] = 0.55 * b[4] + 0.5329522 * w;
            b[5] = -0.7616 * b[5] - 0.016898 * w;
            const double pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + 0.5362 * w;
            b[6] = 0.115926 * w;
            out.push_back ((float) (pink * 0.11 * 0.1));
        }
        return out;
    }
}

TEST (NoiseLevelProbe, PlaysTheExactPinkSequence)
{
    Car car ({ 1.0f, 1.0f });
    car.probe.random.setSeed (0x1234abcdLL);
    car.probe.play (NoiseLevelProbe::everyOutput);
    std::vector<float> played;
    for (int b = 0; b < 40; ++b)
    {
        auto out = car.block();
        EXPECT_EQ (out[0], out[1]) << "every output plays the same noise";
        played.insert (played.end(), out[0].begin(), out[0].end());
    }
    const auto expected = referencePink (0x1234abcdLL, (int) played.size());
    for (size_t i = 0; i < played.size(); ++i)
        ASSERT_NEAR (played[i], expected[i], 2e-8f) << i;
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
    // A full half second plus the settling time: (24000 + 4800) / 256 blocks.
    EXPECT_GE (firstValidBlock, (24000 + 4800) / 256 - 1);
    EXPECT_LE (firstValidBlock, (24000 + 4800) / 256 + 1);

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
