#include "engine/audio/AudioEngine.h"
#include "engine/audio/DashboardPlayer.h"
#include "engine/signals/SyntheticSounds.h"
#include "tests/support/FakeAudioDevice.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

// The dashboard player on a fake device whose blocks the test drives: what reaches each
// output for a sound at a point, a clip, a sequence, and what a device restart at another
// rate changes.

namespace
{
    constexpr int blockSize = 256;

    // A short stereo WAV per point: channel 0 a constant 0.1 (point + 1), channel 1 its
    // negative; `seconds` long at rate.
    struct ClipFiles
    {
        explicit ClipFiles (double rate = 48000.0, double seconds = 0.05)
        {
            for (int p = 0; p < DashboardPlayer::numClips; ++p)
            {
                juce::WavAudioFormat wav;
                auto* stream = new juce::MemoryOutputStream (blocks[(std::size_t) p], false);
                std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, rate, 2, 32, {}, 0));
                const int n = (int) (seconds * rate);
                juce::AudioBuffer<float> b (2, n);
                for (int i = 0; i < n; ++i)
                {
                    b.setSample (0, i, 0.1f * (float) (p + 1));
                    b.setSample (1, i, -0.1f * (float) (p + 1));
                }
                writer->writeFromAudioSampleBuffer (b, 0, n);
            }
        }

        std::array<DashboardPlayer::ClipBytes, DashboardPlayer::numClips> bytes() const
        {
            std::array<DashboardPlayer::ClipBytes, DashboardPlayer::numClips> a;
            for (std::size_t p = 0; p < a.size(); ++p)
                a[p] = { blocks[p].getData(), blocks[p].getSize() };
            return a;
        }

        std::array<juce::MemoryBlock, DashboardPlayer::numClips> blocks;
    };

    struct Rig
    {
        explicit Rig (int outputs = 3)
        {
            device = testsupport::openFakeDevice (engine.deviceManager, 48000.0, blockSize, 1, outputs);
            player.prepare (48000.0);
            player.setClipData (files.bytes());
            numOutputs = outputs;
        }

        ~Rig()
        {
            player.stop();
            engine.deviceManager.closeAudioDevice();
        }

        std::vector<std::vector<float>> block()
        {
            std::vector<std::vector<float>> out ((std::size_t) numOutputs, std::vector<float> (blockSize, 5.0f));
            std::vector<float*> pointers;
            for (auto& o : out)
                pointers.push_back (o.data());
            const std::vector<float> mic (blockSize, 0.0f);
            device->renderBlock ({ mic.data() }, pointers, blockSize);
            return out;
        }

        // Blocks until the player stops (at most a minute of audio); the outputs joined.
        std::vector<std::vector<float>> playOut()
        {
            std::vector<std::vector<float>> all ((std::size_t) numOutputs);
            for (int b = 0; b < 48000 * 60 / blockSize && player.isPlaying(); ++b)
            {
                const auto out = block();
                for (int ch = 0; ch < numOutputs; ++ch)
                    all[(std::size_t) ch].insert (all[(std::size_t) ch].end(), out[(std::size_t) ch].begin(), out[(std::size_t) ch].end());
            }
            return all;
        }

        AudioEngine engine;
        testsupport::FakeAudioDevice* device = nullptr;
        ClipFiles files;
        DashboardPlayer player { engine };
        int numOutputs = 0;
    };
}

TEST (DashboardPlayer, SoundsArePannedAndSummedOnTheOutputsOfEachSide)
{
    Rig rig;
    ASSERT_NE (rig.device, nullptr);
    ASSERT_TRUE (rig.engine.setSource (1));
    EXPECT_TRUE (rig.engine.running.load());

    // The centre point, output 1 in both columns, output 2 right only, output 3 in none.
    const auto tweeter = makeTestSound (2, 48000.0);
    ASSERT_TRUE (rig.player.playSound (2, 0.0f, { 0 }, { 0, 1 }));
    EXPECT_FALSE (rig.engine.running.load()); // the engine's signal is paused
    const auto out = rig.playOut();
    ASSERT_GE (out[0].size(), tweeter.size());
    const float centre = 0.70710678f * 0.8f;
    for (std::size_t i : { (std::size_t) 0, (std::size_t) 100, tweeter.size() / 2, tweeter.size() - 1 })
    {
        EXPECT_NEAR (out[0][i], 2.0f * centre * tweeter[i], 1e-6f) << i;
        EXPECT_NEAR (out[1][i], centre * tweeter[i], 1e-6f) << i;
        EXPECT_EQ (out[2][i], 0.0f);
    }
    // Silence after the end; the callback stays until stop.
    for (std::size_t i = tweeter.size(); i < out[0].size(); ++i)
        ASSERT_EQ (out[0][i], 0.0f);
    EXPECT_TRUE (rig.player.isRegistered());
    EXPECT_EQ (rig.block()[1][0], 0.0f);

    // The left end: all of it on the left, nothing on the right.
    const auto midrange = makeTestSound (1, 48000.0);
    ASSERT_TRUE (rig.player.playSound (1, -100.0f, { 2 }, { 1 }));
    const auto left = rig.playOut();
    EXPECT_NEAR (left[2][200], 0.8f * midrange[200], 1e-6f);
    EXPECT_NEAR (left[1][200], 0.0f, 1e-7f);

    rig.player.stop();
    EXPECT_FALSE (rig.player.isRegistered());
    EXPECT_TRUE (rig.engine.running.load()); // back when the screen is left
}

TEST (DashboardPlayer, ANewStartReplacesTheSoundAtOnceAndStopEndsIt)
{
    Rig rig;
    // Clip 0 (0.1 left, -0.1 right), three blocks in.
    ASSERT_TRUE (rig.player.playClip (0, true, { 0 }, { 1 }));
    for (int b = 0; b < 3; ++b)
        EXPECT_NEAR (rig.block()[0][10], 0.9f * 0.1f, 1e-6f);

    // Clip 3 in its place, from its first sample: the next block is all clip 3.
    ASSERT_TRUE (rig.player.playClip (3, false, { 0 }, { 1 }));
    EXPECT_EQ (rig.player.currentClip(), 3);
    auto out = rig.block();
    EXPECT_NEAR (out[0][0], 0.9f * 0.4f, 1e-6f);
    EXPECT_NEAR (out[1][blockSize - 1], -0.9f * 0.4f, 1e-6f);

    // A synthetic sound in place of the clip, on other outputs.
    const auto midwoofer = makeTestSound (0, 48000.0);
    ASSERT_TRUE (rig.player.playSequence (-100.0f, { 2 }, { 1 }));
    out = rig.block();
    EXPECT_NEAR (out[2][100], 0.8f * midwoofer[100], 1e-6f);
    EXPECT_EQ (out[0][100], 0.0f);
    EXPECT_NEAR (out[1][100], 0.0f, 1e-7f);

    // A point without a clip ends what plays (the sound follows the point chosen).
    ASSERT_FALSE (rig.player.playClip (7, false, { 0 }, { 1 }));
    EXPECT_FALSE (rig.player.isPlaying());
    EXPECT_EQ (rig.block()[2][100], 0.0f);

    // Stop: silent from the next block, nothing registered.
    ASSERT_TRUE (rig.player.playClip (1, false, { 0 }, { 1 }));
    rig.player.stop();
    EXPECT_FALSE (rig.player.isPlaying());
    EXPECT_FALSE (rig.player.isRegistered());
    out = rig.block();
    EXPECT_EQ (out[0][0], 0.0f);
    EXPECT_EQ (out[1][0], 0.0f);
}

TEST (DashboardPlayer, SequencesPlayBackToBackAndSkipOutputsTheDeviceLacks)
{
    Rig rig;
    // Halfway right: gains 0.3827 left, 0.9239 right; outputs 4 and 40 do not exist.
    ASSERT_TRUE (rig.player.playSequence (50.0f, { 0, 40 }, { 1, 3 }));
    const auto out = rig.playOut();
    const std::size_t n0 = rig.player.getSound (0).size(), n1 = rig.player.getSound (1).size(),
                      n2 = rig.player.getSound (2).size();
    ASSERT_GE (out[1].size(), n0 + n1 + n2);
    for (auto [at, sound, index] : { std::tuple { (std::size_t) 10, 0, (std::size_t) 10 },
                                     std::tuple { n0, 1, (std::size_t) 0 }, std::tuple { n0 + 7, 1, (std::size_t) 7 },
                                     std::tuple { n0 + n1 + 3, 2, (std::size_t) 3 } })
    {
        const float s = rig.player.getSound (sound)[index] * 0.8f;
        EXPECT_NEAR (out[0][at], 0.382683f * s, 1e-6f) << at;
        EXPECT_NEAR (out[1][at], 0.92388f * s, 1e-6f) << at;
    }
    for (std::size_t i = n0 + n1 + n2; i < out[1].size(); ++i)
        ASSERT_EQ (out[1][i], 0.0f);

    // Clips: one point alone; from point 3 to the right end without a gap.
    const int clipLength = rig.player.getClip (0).getNumSamples();
    ASSERT_EQ (clipLength, 2400);
    ASSERT_TRUE (rig.player.playClip (3, false, { 0 }, { 1 }));
    auto clip = rig.playOut();
    EXPECT_NEAR (clip[0][0], 0.9f * 0.4f, 1e-6f);
    EXPECT_NEAR (clip[1][clipLength - 1], -0.9f * 0.4f, 1e-6f);
    EXPECT_EQ (clip[0][(std::size_t) clipLength], 0.0f);

    ASSERT_TRUE (rig.player.playClip (3, true, { 0 }, { 1 }));
    clip = rig.playOut();
    EXPECT_NEAR (clip[0][(std::size_t) clipLength - 1], 0.9f * 0.4f, 1e-6f);
    EXPECT_NEAR (clip[0][(std::size_t) clipLength], 0.9f * 0.5f, 1e-6f);
    EXPECT_NEAR (clip[0][(std::size_t) (2 * clipLength - 1)], 0.9f * 0.5f, 1e-6f);
    EXPECT_EQ (clip[0][(std::size_t) (2 * clipLength)], 0.0f);

    EXPECT_FALSE (rig.player.playClip (5, false, { 0 }, { 1 }));
    EXPECT_FALSE (rig.player.playClip (-1, false, { 0 }, { 1 }));
}

TEST (DashboardPlayer, ARateChangeOfMoreThanHalfAHertzRemakesSoundsAndClips)
{
    Rig rig;
    const auto before = rig.player.getSound (2);
    rig.player.deviceStarting (48000.4);
    EXPECT_EQ (rig.player.getSampleRate(), 48000.0);
    EXPECT_EQ (rig.player.getSound (2), before);

    rig.player.deviceStarting (48001.0);
    EXPECT_EQ (rig.player.getSampleRate(), 48001.0);
    EXPECT_EQ (rig.player.getSound (2), makeTestSound (2, 48001.0));
    EXPECT_NE (rig.player.getSound (2), before);
    EXPECT_EQ (rig.player.getClip (0).getNumSamples(), 2401); // ceil(2400 x 48001 / 48000)

    // A restart at a lower rate while a clip plays past the new end: the clip ends at
    // once instead of reading past it.
    rig.player.deviceStarting (48000.0);
    ASSERT_TRUE (rig.player.playClip (2, false, { 0 }, { 1 }));
    for (int b = 0; b < 8; ++b)
        rig.block(); // 2048 samples in
    rig.player.deviceStarting (8000.0);
    ASSERT_EQ (rig.player.getClip (2).getNumSamples(), 400);
    const auto out = rig.block();
    EXPECT_FALSE (rig.player.isPlaying());
    EXPECT_EQ (out[0][0], 0.0f);
}

TEST (DashboardPlayerThreaded, PlaysWhileTheMessageThreadStartsAndStopsIt)
{
    Rig rig;
    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        while (! done.load())
        {
            rig.block();
            ++blocks;
        }
    });

    for (int round = 0; round < 40; ++round)
    {
        if (round % 3 == 0)
            rig.player.playClip (round % 5, round % 2 == 0, { 0, 2 }, { 1 });
        else
            rig.player.playSound (round % 3, (float) (round * 10 - 200), { 0 }, { 1, 2 });
        const int target = blocks.load() + 3;
        while (blocks.load() < target)
            std::this_thread::yield();
        if (round % 4 == 3)
            rig.player.stop();
    }
    rig.player.stop();
    done = true;
    audio.join();
    EXPECT_FALSE (rig.player.isPlaying());
}
