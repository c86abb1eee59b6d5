#include <gtest/gtest.h>

#include "engine/audio/DistortionTonePlayer.h"
#include "engine/audio/InputLevelMeter.h"
#include "engine/audio/MicCapture.h"
#include "engine/audio/PinkNoisePlayer.h"
#include "engine/audio/ScopeCapture.h"
#include "engine/audio/SoundMeterAudio.h"
#include "engine/audio/TransferFunctionWorker.h"
#include "engine/signals/PinkNoiseFilter.h"
#include "tests/support/FakeAudioDevice.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

// The audio paths the screens own, each driven block by block on a thread of its own (as
// a device drives it) while this thread changes their settings and reads what they
// publish, as the screens do. Under ThreadSanitizer these show any unsynchronised access.

namespace
{
    using namespace std::chrono_literals;

    // Runs a callback on a device-like thread: numInputs inputs of block samples, refreshed
    // by fillInputs before each block, numOutputs outputs checked by checkOutputs after it.
    class AudioThread
    {
    public:
        AudioThread (juce::AudioIODeviceCallback& c, int inputs, int outputs, int blockSize)
            : callback (c), block (blockSize),
              inputData ((size_t) inputs, std::vector<float> ((size_t) blockSize)),
              outputData ((size_t) outputs, std::vector<float> ((size_t) blockSize))
        {
        }

        ~AudioThread() { stop(); }

        std::function<void (std::vector<std::vector<float>>& inputs, const std::vector<std::vector<float>>& lastOutputs)> fillInputs;
        std::function<void (const std::vector<std::vector<float>>& outputs)> checkOutputs;

        void start()
        {
            thread = std::thread ([this]
            {
                std::vector<const float*> ins;
                std::vector<float*> outs;
                for (auto& v : inputData)
                    ins.push_back (v.data());
                for (auto& v : outputData)
                    outs.push_back (v.data());

                while (running.load())
                {
                    if (fillInputs)
                        fillInputs (inputData, outputData);
                    for (auto& v : outputData)
                        std::fill (v.begin(), v.end(), 7.0f); // whatever the callback leaves
                    callback.audioDeviceIOCallbackWithContext (ins.data(), (int) ins.size(), outs.data(),
                                                               (int) outs.size(), block, {});
                    if (checkOutputs)
                        checkOutputs (outputData);
                    blocks.fetch_add (1);
                    std::this_thread::sleep_for (200us);
                }
            });
        }

        void stop()
        {
            running = false;
            if (thread.joinable())
                thread.join();
        }

        void waitForBlocks (long count)
        {
            const long target = blocks.load() + count;
            while (blocks.load() < target)
                std::this_thread::sleep_for (100us);
        }

        std::atomic<long> blocks { 0 };

    private:
        juce::AudioIODeviceCallback& callback;
        const int block;
        std::vector<std::vector<float>> inputData, outputData;
        std::atomic<bool> running { true };
        std::thread thread;
    };

    bool allZero (const std::vector<float>& v)
    {
        for (auto x : v)
            if (x != 0.0f)
                return false;
        return true;
    }
}

//==============================================================================
// Every block plays one setting whole: silence, or one noise on the chosen outputs and
// silence on the others, whatever the message thread changes meanwhile. The worker,
// fed the noise and a microphone that hears output 1 a block later, publishes results.
TEST (PinkNoisePlayerThreaded, EveryBlockPlaysOneSettingWhileTheyChange)
{
    std::atomic<int> mic { 0 };
    TransferFunctionWorker worker;
    auto settings = worker.getSettings();
    settings.fftOrder = 11;
    settings.minFrames = 2;
    worker.setSettings (settings);
    worker.setEnabled (true);
    PinkNoisePlayer player (mic, &worker);
    testsupport::FakeAudioDevice device (48000.0, 256);
    player.audioDeviceAboutToStart (&device);

    std::atomic<int> mixedBlocks { 0 }, silentBlocks { 0 }, singleBlocks { 0 }, everyBlocks { 0 };
    AudioThread audio (player, 2, 3, 256);
    audio.fillInputs = [] (auto& ins, const auto& lastOuts) { ins[0] = lastOuts[1]; ins[1] = lastOuts[0]; };
    audio.checkOutputs = [&] (const auto& outs)
    {
        int playing = 0;
        const std::vector<float>* first = nullptr;
        for (const auto& o : outs)
        {
            if (allZero (o))
                continue;
            ++playing;
            if (first == nullptr)
                first = &o;
            else if (o != *first)
                ++mixedBlocks;
        }
        for (const auto& o : outs)
            for (auto x : o)
                if (! std::isfinite (x) || std::abs (x) > 1.0f)
                    ++mixedBlocks; // left over, or not noise at these gains
        (playing == 0 ? silentBlocks : playing == 1 ? singleBlocks : everyBlocks)++;
    };
    audio.start();

    // At least 400 changes, and on until the audio thread played each kind of setting.
    juce::Random random (11);
    const auto patience = std::chrono::steady_clock::now() + 20s;
    for (int i = 0; i < 400 || ((silentBlocks == 0 || singleBlocks == 0 || everyBlocks == 0)
                                && std::chrono::steady_clock::now() < patience); ++i)
    {
        player.playing = random.nextInt (4) != 0;
        player.gain = 0.05 + 0.4 * random.nextDouble();
        player.output = random.nextInt (4) - 1;
        player.referenceInput = random.nextInt (3) - 1;
        player.referenceGain = random.nextBool() ? 1.0f : 0.5f;
        mic = random.nextInt (3);
        if (random.nextInt (10) == 0)
            worker.reset();
        if (worker.hasNewResults.load())
        {
            EXPECT_TRUE (worker.getResults().valid);
        }
        std::this_thread::sleep_for (200us);
    }

    // One steady setting: the microphone hears output 1, the reference is the noise.
    player.playing = true;
    player.output = PinkNoisePlayer::everyOutput;
    player.referenceInput = PinkNoisePlayer::generatedReference;
    player.referenceGain = 1.0f;
    mic = 0;
    worker.reset();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (! worker.hasNewResults.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (1ms);
    audio.stop();

    EXPECT_EQ (mixedBlocks.load(), 0);
    EXPECT_GT (silentBlocks.load(), 0);
    EXPECT_GT (singleBlocks.load(), 0);
    EXPECT_GT (everyBlocks.load(), 0);
    ASSERT_TRUE (worker.hasNewResults.load());
    const auto r = worker.getResults();
    EXPECT_TRUE (r.valid);
    EXPECT_NEAR (r.delayMs, 256 * 1000.0 / 48000.0, 0.01);
}

// The noise is the Kellet filter's over the white noise of its generator, times the gain,
// across blocks longer than its own (played in pieces) and on to the next block.
TEST (PinkNoisePlayer, PlaysTheFiltersNoiseInPiecesAtTheGain)
{
    std::atomic<int> mic { 0 };
    PinkNoisePlayer player (mic);
    player.gain = 0.3;

    // Never started by a device: silent.
    {
        std::vector<float> a (64, 5.0f);
        float* outs[] { a.data() };
        player.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 1, 64, {});
        EXPECT_TRUE (allZero (a));
    }
    testsupport::FakeAudioDevice device (48000.0, 256);
    player.audioDeviceAboutToStart (&device);
    EXPECT_EQ (player.blockSamples(), PinkNoisePlayer::minimumBlock);
    player.random.setSeed (42);
    juce::Random reference (42);
    PinkNoiseFilter filter;

    for (const int n : { 100, 3000, 1024 })
    {
        std::vector<float> a ((size_t) n), b ((size_t) n);
        float* outs[] { a.data(), nullptr, b.data() };
        player.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 3, n, {});
        for (int i = 0; i < n; ++i)
        {
            const auto expected = (float) ((double) filter.next (nextWhiteNoise (reference)) * 0.3);
            ASSERT_EQ (a[(size_t) i], expected) << n << " " << i;
            ASSERT_EQ (b[(size_t) i], expected) << n << " " << i;
        }
    }

    // One output chosen: the others are silent. Not playing: all are.
    player.output = 2;
    std::vector<float> a (64, 5.0f), b (64, 5.0f);
    float* outs[] { a.data(), nullptr, b.data() };
    player.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 3, 64, {});
    EXPECT_TRUE (allZero (a));
    EXPECT_FALSE (allZero (b));
    player.playing = false;
    player.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 3, 64, {});
    EXPECT_TRUE (allZero (b));
}

// A set of outputs: exactly the outputs of the mask play, the others are silent (whatever
// the block held before).
TEST (PinkNoisePlayer, PlaysTheOutputsOfItsMask)
{
    std::atomic<int> mic { 0 };
    PinkNoisePlayer player (mic);
    testsupport::FakeAudioDevice device (48000.0, 256);
    player.audioDeviceAboutToStart (&device);

    struct Case { std::uint32_t mask; std::vector<bool> plays; };
    const Case cases[] = {
        { PinkNoisePlayer::allOutputs, { true, true, true, true } },
        { 0b0001u, { true, false, false, false } },
        { 0b1010u, { false, true, false, true } },
        { 0b0100u, { false, false, true, false } },
        { 1u << 31, { false, false, false, false } },
    };
    for (const auto& c : cases)
    {
        player.outputMask = c.mask;
        std::vector<std::vector<float>> blocks (4, std::vector<float> (300, 5.0f));
        float* outs[] { blocks[0].data(), blocks[1].data(), blocks[2].data(), blocks[3].data() };
        player.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 4, 300, {});
        for (size_t ch = 0; ch < 4; ++ch)
        {
            EXPECT_NE (allZero (blocks[ch]), c.plays[ch]) << "mask " << c.mask << " output " << ch;
            EXPECT_LT (*std::max_element (blocks[ch].begin(), blocks[ch].end()), 1.0f) << "noise, not what was there";
        }
    }
}

//==============================================================================
namespace
{
    // Fills input `channel` with consecutive numbers (exact in float below 2^24), negated
    // on the next input when there is one.
    struct Ramp
    {
        float next = 1.0f;

        void operator() (std::vector<std::vector<float>>& ins, int channel = 0)
        {
            for (size_t i = 0; i < ins[(size_t) channel].size(); ++i)
            {
                ins[(size_t) channel][i] = next;
                if ((size_t) channel + 1 < ins.size())
                    ins[(size_t) channel + 1][i] = -next;
                next = next >= 8.0e6f ? 1.0f : next + 1.0f;
            }
        }
    };

    // Whether v counts up by one (restarting at 1 after the wrap).
    bool consecutive (const std::vector<float>& v, int n)
    {
        for (int i = 1; i < n; ++i)
            if (v[(size_t) i] != v[(size_t) i - 1] + 1.0f && v[(size_t) i] != 1.0f)
                return false;
        return true;
    }
}

// The newest stretch of the microphone copied while the audio thread records it is always
// one unbroken stretch of the chosen input; the device's rate and the count of blocks are
// read meanwhile.
TEST (MicCaptureThreaded, CopiesAreUnbrokenStretchesOfTheMicrophoneWhileItRecords)
{
    std::atomic<int> mic { 1 };
    MicCapture capture (mic, 0.25);
    testsupport::FakeAudioDevice device (44100.0, 256);
    capture.audioDeviceAboutToStart (&device);
    EXPECT_EQ (capture.keepSamples(), 11025);

    Ramp ramp;
    std::atomic<int> loudOutputs { 0 };
    AudioThread audio (capture, 3, 2, 256);
    audio.fillInputs = [&] (auto& ins, const auto&) { ramp (ins, 1); };
    audio.checkOutputs = [&] (const auto& outs) { for (const auto& o : outs) loudOutputs += allZero (o) ? 0 : 1; };
    audio.start();
    audio.waitForBlocks (50);

    // A copy is whole unless the writer wrote more than the ring's spare room (8192 here)
    // while it was taken: on a loaded machine this thread may stall that long, and then the
    // copy is not checked.
    std::vector<float> copy;
    int full = 0;
    for (int i = 0; i < 500; ++i)
    {
        const auto before = capture.samplesWritten();
        const int n = capture.copyNewest (copy, 4410);
        const bool undisturbed = capture.samplesWritten() - before < 4096;
        ASSERT_EQ ((int) copy.size(), n);
        ASSERT_TRUE (! undisturbed || consecutive (copy, n)) << i;
        ASSERT_GT (copy[0], 0.0f) << "the ramp's input, not its negation";
        full += n == 4410 && undisturbed;
        EXPECT_EQ (capture.sampleRate(), 44100.0);
        std::this_thread::sleep_for (100us);
    }
    const auto blocks = capture.blocksServed();
    audio.stop();
    EXPECT_GT (full, 0);
    EXPECT_GT (blocks, 50u);
    EXPECT_EQ (loudOutputs.load(), 0);
}

// The distortion tones: every output carries the same tone, never above the level set,
// while the message thread changes mode, frequencies and level.
TEST (DistortionTonePlayerThreaded, EveryOutputCarriesOneToneWhileTheSettingsChange)
{
    std::atomic<int> mic { 0 };
    DistortionTonePlayer player (mic);
    player.audioDeviceAboutToStart (nullptr);
    EXPECT_EQ (player.keepSamples(), 96000);

    std::atomic<int> bad { 0 };
    AudioThread audio (player, 1, 2, 480);
    audio.checkOutputs = [&] (const auto& outs)
    {
        if (outs[0] != outs[1])
            ++bad;
        for (auto x : outs[0])
            if (! std::isfinite (x) || std::abs (x) > 0.5f + 1e-6f)
                ++bad;
    };
    audio.start();

    juce::Random random (5);
    std::vector<float> copy;
    for (int i = 0; i < 300; ++i)
    {
        player.mode = random.nextInt (2);
        player.f1Hz = 20.0f + 19980.0f * random.nextFloat();
        player.f2Hz = 20.0f + 980.0f * random.nextFloat();
        player.level = std::array<float, 4> { 0.5f, 0.25f, 0.125f, 0.063f }[(size_t) random.nextInt (4)];
        player.copyNewest (copy, 24000);
        std::this_thread::sleep_for (200us);
    }
    audio.stop();
    EXPECT_EQ (bad.load(), 0);
    EXPECT_GT (player.samplesWritten(), 0u);
}

// The level of the chosen input follows a change of channel made while the meter runs,
// and the held peak and clip flag follow the loud one.
TEST (InputLevelMeterThreaded, TheLevelFollowsTheChosenChannelWhileItRuns)
{
    std::atomic<int> channel { 0 };
    InputLevelMeter meter (channel, 0.1);
    testsupport::FakeAudioDevice device (48000.0, 256);
    meter.audioDeviceAboutToStart (&device);

    AudioThread audio (meter, 2, 2, 256);
    audio.fillInputs = [] (auto& ins, const auto&)
    {
        std::fill (ins[0].begin(), ins[0].end(), 0.5f);
        std::fill (ins[1].begin(), ins[1].end(), -1.0f);
    };
    std::atomic<int> loudOutputs { 0 };
    audio.checkOutputs = [&] (const auto& outs) { for (const auto& o : outs) loudOutputs += allZero (o) ? 0 : 1; };
    audio.start();

    auto settlesAt = [&] (float db)
    {
        // A window (0.1 s = 19 blocks) after the change, the level is the new channel's.
        audio.waitForBlocks (40);
        return std::abs (meter.levelDb() - db) < 0.01f;
    };
    for (int round = 0; round < 4; ++round)
    {
        channel = 0;
        EXPECT_TRUE (settlesAt (-6.0206f)) << meter.levelDb();
        channel = 5; // beyond the inputs: the last one
        EXPECT_TRUE (settlesAt (0.0f)) << meter.levelDb();
    }
    EXPECT_TRUE (meter.clipped());
    // The held full-scale peak, or at most one block's fall below it.
    EXPECT_LE (meter.peakHoldDb(), 0.0f);
    EXPECT_GE (meter.peakHoldDb(), -ReferenceCalibration::peakFallPerBlockDb - 0.01f);
    audio.stop();
    EXPECT_EQ (loudOutputs.load(), 0);

    meter.reset();
    EXPECT_FALSE (meter.clipped());
    EXPECT_EQ (meter.levelDb(), -120.0f);
}

// Both scope channels are copied as the same stretch of time while the audio thread
// records them and the generator is switched and changed.
TEST (ScopeCaptureThreaded, BothChannelsAreTheSameStretchWhileTheGeneratorChanges)
{
    ScopeCapture scope;
    testsupport::FakeAudioDevice device (48000.0, 256);
    scope.audioDeviceAboutToStart (&device);

    Ramp ramp;
    std::atomic<int> bad { 0 };
    AudioThread audio (scope, 2, 2, 256);
    audio.fillInputs = [&] (auto& ins, const auto&) { ramp (ins); };
    audio.checkOutputs = [&] (const auto& outs) { bad += outs[0] != outs[1] ? 1 : 0; };
    audio.start();
    audio.waitForBlocks (20);

    juce::Random random (8);
    std::vector<float> ch1, ch2;
    int checked = 0;
    for (int i = 0; i < 500; ++i)
    {
        scope.generatorOn = random.nextBool();
        scope.waveform = random.nextInt (ScopeGenerator::numWaveforms);
        scope.frequency = 20.0f + 2000.0f * random.nextFloat();
        scope.vibratoOn = random.nextBool();
        // Checked unless the writer outran the rings' spare room meanwhile (a stalled reader).
        const auto before = scope.samplesWritten();
        const int n = scope.copyNewest (ch1, ch2, 4800);
        const bool undisturbed = scope.samplesWritten() - before < 4096;
        ASSERT_EQ ((int) ch1.size(), n);
        ASSERT_EQ ((int) ch2.size(), n);
        if (! undisturbed)
            continue;
        ++checked;
        ASSERT_TRUE (consecutive (ch1, n)) << i;
        for (int k = 0; k < n; ++k)
            ASSERT_EQ (ch2[(size_t) k], -ch1[(size_t) k]) << i << " " << k;
        EXPECT_TRUE (scope.ch2Present());
        std::this_thread::sleep_for (100us);
    }
    audio.stop();
    EXPECT_EQ (bad.load(), 0);
    EXPECT_GT (checked, 0);
}

// The sound meter's level is read and its weighting changed while the audio thread weights
// the microphone; the bench's generator is switched meanwhile and feeds the worker.
TEST (SoundMeterAudioThreaded, TheLevelAndTheBenchRunWhileTheMessageThreadChangesThem)
{
    std::atomic<int> mic { 0 };
    TransferFunctionWorker worker;
    auto settings = worker.getSettings();
    settings.fftOrder = 11;
    settings.minFrames = 2;
    worker.setSettings (settings);
    worker.setEnabled (true);
    SoundMeterAudio audioPath (mic, worker);
    testsupport::FakeAudioDevice device (48000.0, 256);
    audioPath.audioDeviceAboutToStart (&device);
    EXPECT_EQ (worker.getSettings().sampleRate, 48000.0);

    std::atomic<int> mixed { 0 };
    AudioThread audio (audioPath, 1, 2, 256);
    audio.fillInputs = [] (auto& ins, const auto& lastOuts) { ins[0] = lastOuts[0]; };
    audio.checkOutputs = [&] (const auto& outs) { mixed += ! allZero (outs[0]) && ! allZero (outs[1]) && outs[0] != outs[1]; };
    audio.start();

    juce::Random random (13);
    for (int i = 0; i < 300; ++i)
    {
        audioPath.bench.playing = random.nextBool();
        audioPath.bench.output = random.nextInt (3) - 1;
        audioPath.meter.setWeighting (random.nextInt (3));
        const auto reading = audioPath.meter.readWindow();
        EXPECT_TRUE (std::isfinite (reading.levelDb));
        std::this_thread::sleep_for (200us);
    }

    // Generator on, every output, Z weighting: the meter reads the noise the microphone
    // hears, and the worker publishes.
    audioPath.bench.playing = true;
    audioPath.bench.output = PinkNoisePlayer::everyOutput;
    audioPath.meter.setWeighting (0);
    worker.reset();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (! worker.hasNewResults.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (1ms);
    const auto level = audioPath.meter.readWindow().levelDb;
    audio.stop();

    EXPECT_EQ (mixed.load(), 0);
    EXPECT_TRUE (worker.hasNewResults.load());
    EXPECT_GT (level, -40.0f);
    EXPECT_LT (level, 0.0f);
}
