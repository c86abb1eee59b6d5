#include "engine/audio/AudioEngine.h"
#include "engine/signals/ListeningTone.h"
#include "tests/support/FakeAudioDevice.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // An engine with a fake device of four outputs; blocks are driven by hand.
    struct ToneRig
    {
        ToneRig()
        {
            device = testsupport::openFakeDevice (engine.deviceManager, 48000.0, 480, 1, 4);
            engine.deviceManager.addAudioCallback (&engine);
        }

        ~ToneRig()
        {
            tone.stop();
            engine.deviceManager.removeAudioCallback (&engine);
            engine.deviceManager.closeAudioDevice();
        }

        std::vector<std::vector<float>> block (int n = 480)
        {
            std::vector<std::vector<float>> out (4, std::vector<float> ((std::size_t) n, 7.0f));
            std::vector<float*> pointers { out[0].data(), out[1].data(), out[2].data(), out[3].data() };
            const std::vector<float> mic ((std::size_t) n, 0.0f);
            device->renderBlock ({ mic.data() }, pointers, n);
            return out;
        }

        AudioEngine engine;
        testsupport::FakeAudioDevice* device = nullptr;
        ListeningTone tone { engine };
    };

    float peakOf (const std::vector<float>& v, std::size_t from = 0)
    {
        float p = 0.0f;
        for (std::size_t i = from; i < v.size(); ++i)
            p = std::max (p, std::abs (v[i]));
        return p;
    }
}

TEST (ListeningTone, RisesOnTheChosenSideMovesWithoutRestartingAndStopsAtOnce)
{
    ToneRig rig;
    ASSERT_NE (rig.device, nullptr);
    rig.tone.setOutputs ({ 0, 2 }, { 1, 70 }); // 70 lies beyond what a tone can reach
    rig.tone.play (ListeningTone::leftOnly, 1000.0f);
    EXPECT_TRUE (rig.tone.isRegistered());

    auto out = rig.block();
    // A 1 kHz sine of 0.25 after a rise of 0.25 per 480 samples (10 ms of full scale).
    for (int i = 0; i < 480; ++i)
    {
        const float gain = std::min (0.25f, (float) (i + 1) / 480.0f);
        ASSERT_NEAR (out[0][(std::size_t) i], gain * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / 48000.0), 1e-4)
            << "sample " << i;
    }
    EXPECT_NEAR (peakOf (out[0], 120), 0.25f, 1e-4f); // full level after 2.5 ms
    EXPECT_EQ (out[2], out[0]);
    EXPECT_EQ (peakOf (out[1]), 0.0f);
    EXPECT_EQ (peakOf (out[3]), 0.0f);

    // To the right side: the phase goes on and there is no second rise.
    rig.tone.play (ListeningTone::rightOnly, 1000.0f);
    out = rig.block();
    EXPECT_EQ (peakOf (out[0]), 0.0f);
    for (int i = 0; i < 480; ++i)
        ASSERT_NEAR (out[1][(std::size_t) i], 0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (480 + i) / 48000.0), 1e-4);

    rig.tone.play (ListeningTone::both, 500.0f);
    out = rig.block();
    EXPECT_NEAR (peakOf (out[0]), 0.25f, 1e-3f);
    EXPECT_EQ (out[0], out[1]);
    EXPECT_EQ (out[0], out[2]);
    EXPECT_EQ (peakOf (out[3]), 0.0f);

    // Stopped: silent at once, callback gone, the next start rises from silence again.
    rig.tone.stop();
    EXPECT_FALSE (rig.tone.isRegistered());
    EXPECT_EQ (rig.tone.getMode(), ListeningTone::off);
    out = rig.block();
    for (auto& ch : out)
        EXPECT_EQ (peakOf (ch), 0.0f);

    rig.tone.play (ListeningTone::leftOnly, 1000.0f);
    out = rig.block();
    EXPECT_LE (std::abs (out[0][1]), 2.0f / 480.0f);
}

TEST (ListeningTone, MixesWithTheEnginesSignalInsteadOfStoppingIt)
{
    ToneRig rig;
    rig.engine.outputGain = 0.0f; // the engine runs but adds silence, so the sum is the tone
    ASSERT_TRUE (rig.engine.setSource (1));
    rig.tone.setOutputs ({ 0 }, { 1 });
    rig.tone.play (ListeningTone::leftOnly, 1000.0f);
    EXPECT_TRUE (rig.engine.running.load());
    rig.block();
    const auto out = rig.block();
    EXPECT_NEAR (peakOf (out[0]), 0.25f, 1e-3f);
    EXPECT_TRUE (rig.engine.running.load());
}
