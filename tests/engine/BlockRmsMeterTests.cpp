#include "engine/audio/BlockRmsMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    std::vector<float> sine (float amplitude, int n, double cyclesPerSample = 1000.0 / 48000.0)
    {
        std::vector<float> v ((std::size_t) n);
        for (int i = 0; i < n; ++i)
            v[(std::size_t) i] = amplitude * (float) std::sin (2.0 * 3.14159265358979323846 * cyclesPerSample * i);
        return v;
    }
}

struct MeterCase
{
    const char* name;
    std::vector<float> signal;
    int window;
    float expectedDb;
    float tolerance;
};

TEST (BlockRmsMeter, KnownSignalsGiveTheirRmsLevel)
{
    // 20 log10 of the RMS: 1/sqrt(2) for a full-scale sine (-3.01 dB), 0.5/sqrt(2) for a
    // half-scale one (-9.03 dB). Windows of whole sine periods (48 samples at 1 kHz).
    const MeterCase cases[] = {
        { "constant 1 fills the window", std::vector<float> (24000, 1.0f), 24000, 0.0f, 1e-4f },
        { "full-scale sine", sine (1.0f, 48000), 24000, -3.0103f, 1e-3f },
        { "half-scale sine", sine (0.5f, 48000), 24000, -9.0309f, 1e-3f },
        { "zeros", std::vector<float> (480, 0.0f), 24000, -200.0f, 1e-3f },
        { "warm-up: mean over the samples received", std::vector<float> (480, 0.5f), 24000, -6.0206f, 1e-3f },
        { "block longer than the window wraps", sine (1.0f, 10007), 4800, -3.0103f, 1e-3f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BlockRmsMeter meter;
        meter.reset (c.window);
        EXPECT_EQ (meter.levelDb.load(), -120.0f);
        // In blocks of 480 (the last one shorter), as a device delivers them; one block
        // for the wrapping case.
        const int block = c.signal.size() > (std::size_t) c.window ? (int) c.signal.size() : 480;
        for (std::size_t i = 0; i < c.signal.size(); i += (std::size_t) block)
            meter.process (c.signal.data() + i, (int) std::min<std::size_t> ((std::size_t) block, c.signal.size() - i));
        EXPECT_NEAR (meter.levelDb.load(), c.expectedDb, c.tolerance);
        EXPECT_EQ (meter.filled, std::min<int> ((int) c.signal.size(), c.window));
    }
}

TEST (BlockRmsMeter, SlidingWindowForgetsOldSamplesAndIgnoresEmptyBlocks)
{
    BlockRmsMeter meter;
    meter.reset (1000);
    const std::vector<float> loud (1000, 1.0f), quiet (1000, 0.1f);
    meter.process (loud.data(), 1000);
    meter.process (quiet.data(), 600);
    // 400 samples of 1 and 600 of 0.1: mean square 0.406.
    EXPECT_NEAR (meter.levelDb.load(), 10.0f * std::log10 (0.406f), 1e-3f);
    meter.process (quiet.data(), 400);
    EXPECT_NEAR (meter.levelDb.load(), -20.0f, 1e-3f);

    const float before = meter.levelDb.load();
    meter.process (nullptr, 100);
    meter.process (quiet.data(), 0);
    meter.process (quiet.data(), -5);
    EXPECT_EQ (meter.levelDb.load(), before);

    // A window of one sample keeps only the last sample of each block.
    meter.reset (0);
    ASSERT_EQ (meter.ring.size(), 1u);
    const float block[] = { 1.0f, 1.0f, 0.25f };
    meter.process (block, 3);
    EXPECT_NEAR (meter.levelDb.load(), -12.0412f, 1e-3f);

    BlockRmsMeter unset;
    unset.process (block, 3);
    EXPECT_EQ (unset.levelDb.load(), -120.0f);
}
