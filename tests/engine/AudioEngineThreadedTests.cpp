/*
 * Runs the callback of AudioEngine on one thread while the test's own thread changes filters,
 * sources, subscriptions and files, then checks what came out. AudioThread stands in for the
 * device: it calls the callback in a loop, feeds output 1 back into input 2, and publishes a block
 * count and a verdict on the samples through atomics. The tests start the engine with a device
 * first, create the AudioThread next, and use its block count to make sure both threads really
 * overlap. Exact comparisons of samples or coefficients wait until the second thread has been
 * joined.
 */
#include <gtest/gtest.h>

#include "tests/engine/AudioEngineTestSupport.h"
#include "tests/support/Artifacts.h"

#include "engine/audio/AudioEngine.h"
#include "engine/dsp/DspHelpers.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace enginetest;

// The audio callback runs on its own thread while this (the message) thread changes the
// engine. These tests also run under ThreadSanitizer.

namespace
{
    constexpr double rate = 48000.0;

    // Drives the engine's callback on a thread of its own, like a device would.
    class AudioThread
    {
    public:
        // The thread starts in the body, when all members it reads are initialised. It holds a
        // reference, so the engine has to be declared before the AudioThread and outlive it.
        explicit AudioThread (AudioEngine& e, int block = 256) : engine (e), blockSize (block)
        {
            thread = std::thread ([this] { run(); });
        }

        // Joins even when a failed ASSERT leaves the test early; destroying a std::thread that is
        // still joinable would terminate the program.
        ~AudioThread() { stop(); }

        // May be called twice, as happens when a test stops explicitly and the destructor follows:
        // after the first join the thread is no longer joinable. A block in progress is finished
        // first, because quit is read between blocks.
        void stop()
        {
            quit = true;
            if (thread.joinable())
                thread.join();
        }

        int blocks() const { return blockCount.load(); }
        // Also turns false when the two outputs differ in a sample, and stays false from then on.
        bool allFinite() const { return finite.load(); }

        // Waits until the audio thread has run n more blocks.
        void waitBlocks (int n)
        {
            // A block already in progress counts as the first one, so n = 3 guarantees two blocks
            // that began after this call. The thread must still be running, or the count never
            // reaches the target.
            const int target = blockCount.load() + n;
            while (blockCount.load() < target)
                std::this_thread::sleep_for (std::chrono::microseconds (200));
        }

    private:
        void run()
        {
            std::vector<float> in0 ((size_t) blockSize), in1 ((size_t) blockSize), out0 ((size_t) blockSize), out1 ((size_t) blockSize);
            juce::Random r (1);
            while (! quit.load())
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    in0[(size_t) i] = r.nextFloat() - 0.5f;
                    // out0 still holds the previous block here, so the loop has a delay of one
                    // block (256 samples by default) and the first block gets silence.
                    in1[(size_t) i] = out0[(size_t) i]; // the output looped back
                }
                const float* ins[] = { in0.data(), in1.data() };
                float* outs[] = { out0.data(), out1.data() };
                engine.audioDeviceIOCallbackWithContext (ins, 2, outs, 2, blockSize, {});

                // Testing out0 for finiteness covers out1 too: a NaN or infinity in out1 alone
                // makes the two unequal.
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (out0[(size_t) i]) || out0[(size_t) i] != out1[(size_t) i])
                        finite = false;

                // Counted after the check, so whoever sees the new count also sees the verdict on
                // that block.
                ++blockCount;
                std::this_thread::yield();
            }
        }

        AudioEngine& engine;
        const int blockSize;
        std::atomic<bool> quit { false };
        std::atomic<bool> finite { true };
        std::atomic<int> blockCount { 0 };
        std::thread thread;
    };
}

TEST (AudioEngineThreaded, MessageThreadChangesWhileTheCallbackRuns)
{
    AudioEngine engine;
    FakeDevice device (rate, 256);
    engine.audioDeviceAboutToStart (&device);
    engine.micInputChannel = 1;
    engine.setSource (1);
    engine.eqEnabled = true;
    engine.crossoverEnabled = true;

    AudioThread audio (engine);
    juce::Random r (2);
    std::vector<float> spectrum;
    SpectrumAnalyser::Subscription inputReader, outputReader;

    for (int round = 0; round < 300; ++round)
    {
        // Readers come and go while the callback runs.
        if (round % 5 == 0)
            inputReader = engine.inputAnalyser->subscribe();
        if (round % 5 == 3)
            inputReader.release();
        // Toggles every third round: subscribed at round 0, replaced by an empty subscription at
        // 3, subscribed again at 6.
        if (round % 3 == 0)
            outputReader = outputReader.isActive() ? SpectrumAnalyser::Subscription() : engine.outputAnalyser->subscribe();

        std::array<float, AudioEngine::numEqBands> gains;
        for (auto& g : gains)
            g = r.nextFloat() * 24.0f - 12.0f;
        engine.setEQGains (gains.data());

        // 0 to 11 bands, so the list keeps changing its length and is sometimes empty.
        std::vector<PeakingBand> peaks ((size_t) r.nextInt (12));
        for (auto& p : peaks)
            p = { 20.0f + r.nextFloat() * 15000.0f, r.nextFloat() * 12.0f - 6.0f, 0.3f + r.nextFloat() * 5.0f };
        // Slopes run from 6 to 48 in steps of 6, and the upper frequency stays below 21 kHz, under
        // half the sample rate.
        engine.setChannelFilters (r.nextFloat() * 500.0f, 6 * (1 + r.nextInt (8)), r.nextInt (3),
                                  1000.0f + r.nextFloat() * 20000.0f, 6 * (1 + r.nextInt (8)), r.nextInt (3), peaks);

        engine.outputGain = 0.1f + r.nextFloat() * 0.5f;
        if (round % 7 == 0)
            engine.eqEnabled = ! engine.eqEnabled.load();
        if (round % 11 == 0)
            engine.crossoverEnabled = ! engine.crossoverEnabled.load();
        // Channel 2 is one past the two inputs the thread supplies, so the clamping is exercised
        // as well.
        if (round % 13 == 0)
            engine.micInputChannel = r.nextInt (3);
        if (round % 17 == 0)
            engine.setSource (round % 2 == 0 ? 1 : 0);
        // Acquiring every 19 rounds and releasing every 23 moves the count between 0 and 3; 16
        // acquires against 14 releases leave two users at the end.
        if (round % 19 == 0)
        {
            engine.acquireTransferFunction();
            (void) engine.transferFunction->getResults();
        }
        if (round % 23 == 0)
            engine.releaseTransferFunction();

        engine.outputAnalyser->getSpectrum (spectrum);
        engine.inputAnalyser->getSpectrum (spectrum);

        if (round % 10 == 0)
            audio.waitBlocks (1); // make sure the two threads overlap all the way
    }

    audio.waitBlocks (4);
    audio.stop();
    EXPECT_TRUE (audio.allFinite());
    // The loop waits for a block in 30 of its rounds and 4 more follow, so at least 34 have run.
    EXPECT_GT (audio.blocks(), 30);
}

TEST (AudioEngineThreaded, TheLastDesignReachesTheAudio)
{
    // However the message thread and the callback interleave, once the message thread is
    // done the callback runs the final design, with memory from its first block on.
    AudioEngine engine;
    FakeDevice device (rate, 256);
    engine.audioDeviceAboutToStart (&device);
    engine.setSource (1);
    engine.eqEnabled = true;
    engine.crossoverEnabled = true;

    {
        AudioThread audio (engine);
        for (int round = 0; round < 200; ++round)
        {
            std::array<float, AudioEngine::numEqBands> gains;
            gains.fill ((float) (round % 5));
            engine.setEQGains (gains.data());
            engine.setChannelFilters (50.0f + (float) round, 24, round % 3, 8000.0f, 12, 0,
                                      std::vector<PeakingBand> ((size_t) (round % 9), PeakingBand { 500.0f, 3.0f, 2.0f }));
        }
        audio.waitBlocks (3);
    }

    std::array<float, AudioEngine::numEqBands> gains {};
    gains[12] = 5.0f;
    engine.setEQGains (gains.data());
    // A slope of 12 needs one section and a frequency of 0 leaves the low pass out, hence the
    // counts 1, 0 and 1 below.
    engine.setChannelFilters (300.0f, 12, 1, 0.0f, 24, 0, { { 2000.0f, -6.0f, 3.0f } });

    {
        AudioThread audio (engine);
        audio.waitBlocks (3);
    }

    // Single-threaded from here: compare against the designed sections run from zero
    // memory on the engine's own noise (the equaliser kept its memory, so it is checked by
    // its coefficients only).
    const auto filters = engine.getChannelFilters();
    ASSERT_EQ (filters.highPassCount, 1);
    ASSERT_EQ (filters.lowPassCount, 0);
    ASSERT_EQ (filters.peaking.size(), 1u);

    engine.eqEnabled = false;
    // The thread left its signal in these sections, while the expected output starts from zero
    // memory, so the design is set again before the noise is seeded.
    engine.setChannelFilters (300.0f, 12, 1, 0.0f, 24, 0, { { 2000.0f, -6.0f, 3.0f } });
    startPinkNoise (engine, device, 9);
    const auto out = runOutput (engine, 8);

    auto expected = pinkReplica (9, (int) out.size());
    auto hp = filters.highPass[0];
    auto peak = filters.peaking[0];
    // High pass before peaking, as in the callback: the comparison is exact, and another order
    // would round differently.
    hp.process (expected.data(), (int) expected.size());
    peak.process (expected.data(), (int) expected.size());
    EXPECT_EQ (out, expected);

    const auto band = engine.getEQBand (12);
    Biquad designed;
    designed.setPeaking (thirdOctaveCentres()[12], 5.0, 1.41, rate);
    EXPECT_EQ (band.b0, designed.b0);
    EXPECT_EQ (band.a2, designed.a2);
}

TEST (AudioEngineThreaded, DesignsSetWhileDevicesStartAtOtherRatesEndAtTheLastRate)
{
    // The message thread sets the filters while another thread starts devices at other
    // rates: however they interleave, once both are done every stage is designed at the
    // rate of the device that started last (it runs at 96 kHz), for the last settings.
    AudioEngine engine;
    FakeDevice start (rate, 256);
    engine.audioDeviceAboutToStart (&start);

    std::atomic<bool> setting { true };
    std::thread deviceStarts ([&]
    {
        FakeDevice at44 (44100.0, 256), at96 (96000.0, 256);
        // Runs at least 50 starts even if the setter finishes early. It can end on either rate,
        // which is why a 96 kHz start follows the loop.
        for (int round = 0; setting.load() || round < 50; ++round)
            engine.audioDeviceAboutToStart (round % 2 == 0 ? &at44 : &at96);
        engine.audioDeviceAboutToStart (&at96);
    });

    std::array<float, AudioEngine::numEqBands> gains {};
    for (int round = 0; round < 300; ++round)
    {
        gains[17] = (float) (round % 7) - 3.0f;
        engine.setEQGains (gains.data());
        engine.setChannelFilters (100.0f + (float) round, 24, 0, 5000.0f, 12, 1, { { 2000.0f, -4.0f, 2.0f } });
    }
    // Has to precede the join, since the other thread loops until it sees this.
    setting = false;
    deviceStarts.join();

    const double last = 96000.0;
    const auto filters = engine.getChannelFilters();
    ASSERT_EQ (filters.highPassCount, 2);
    ASSERT_EQ (filters.lowPassCount, 1);
    ASSERT_EQ (filters.peaking.size(), 1u);
    // The last round set 100 + 299 = 399 Hz. Each section alone is 3.01 dB down there; one left
    // designed for 44.1 kHz would have its corner near 869 Hz when run at 96 kHz.
    for (int i = 0; i < 2; ++i)
        EXPECT_NEAR (filters.highPass[(size_t) i].magnitudeDb (399.0, last), -3.0103, 0.01);
    EXPECT_NEAR (filters.lowPass[0].magnitudeDb (5000.0, last), -3.0103, 0.01);
    EXPECT_NEAR (filters.peaking[0].magnitudeDb (2000.0, last), -4.0, 0.01);
    EXPECT_NEAR (engine.getEQBand (17).magnitudeDb (1000.0, last), 2.0, 0.01); // 299 % 7 - 3
}

TEST (AudioEngineThreaded, FilePlaybackWithSeeksAndSourceChanges)
{
    auto dir = testsupport::scratchDir ("engine-threaded");
    const auto file = dir.getChildFile ("loop.wav");
    {
        // The scope destroys the writer, which completes the file before the engine loads it.
        juce::WavAudioFormat wav;
        juce::AudioBuffer<float> data (2, 12000);
        for (int i = 0; i < data.getNumSamples(); ++i)
        {
            data.setSample (0, i, 0.3f * std::sin ((float) i * 0.05f));
            data.setSample (1, i, 0.2f * std::sin ((float) i * 0.11f));
        }
        auto stream = file.createOutputStream();
        ASSERT_NE (stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        // The writer owns the stream once it has been created, so the pointer is given up only
        // after the null check.
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (data, 0, data.getNumSamples()));
    }

    AudioEngine engine;
    FakeDevice device (rate, 256);
    engine.audioDeviceAboutToStart (&device);
    ASSERT_TRUE (engine.loadAudioFile (file));
    ASSERT_TRUE (engine.setSource (2));

    {
        AudioThread audio (engine);
        for (int round = 0; round < 40; ++round)
        {
            // Seeks go from 0 to 0.19 s, inside the 0.25 s that 12000 samples last.
            engine.pendingSeekSec = 0.01 * (round % 20);
            if (round % 5 == 0)
                engine.setSource (1);
            if (round % 5 == 2)
                engine.setSource (2);
            // In rounds 9, 19, 29 and 39 the file source was the last one selected, two rounds
            // earlier, so the file is replaced while in use.
            if (round % 10 == 9)
            {
                ASSERT_TRUE (engine.loadAudioFile (file));
            }
            (void) engine.playPositionSec.load();
            audio.waitBlocks (1);
        }
        // Called while the audio thread still runs, because stopping the transport waits for the
        // callback to confirm.
        engine.stop();
        audio.waitBlocks (2);
        EXPECT_TRUE (audio.allFinite());
    }

    dir.deleteRecursively();
}
