#include <gtest/gtest.h>

#include "tests/engine/AudioEngineTestSupport.h"
#include "tests/support/EngineWorkload.h"
#include "tests/support/JackTestSupport.h"

#include "engine/audio/AudioEngine.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <thread>

using namespace enginetest;

namespace
{
    constexpr double rate = 48000.0;

    std::vector<float> sine (int count, double hz, float amplitude, juce::int64 start = 0)
    {
        std::vector<float> s ((size_t) count);
        for (int i = 0; i < count; ++i)
            s[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) (start + i) / rate);
        return s;
    }

    // Index of the largest value of a spectrum.
    int peakBin (const std::vector<float>& spectrum)
    {
        return (int) (std::max_element (spectrum.begin(), spectrum.end()) - spectrum.begin());
    }

    class AudioEngineSignalPath : public ::testing::Test
    {
    protected:
        AudioEngine engine;
        FakeDevice device { rate, 256 };
        // The tests read both analysers, as a screen does while subscribed.
        SpectrumAnalyser::Subscription inputReader = engine.inputAnalyser->subscribe();
        SpectrumAnalyser::Subscription outputReader = engine.outputAnalyser->subscribe();

        void SetUp() override { engine.audioDeviceAboutToStart (&device); }
    };
}

TEST_F (AudioEngineSignalPath, StartsIdleWithThePartsDefaults)
{
    EXPECT_FALSE (engine.running.load());
    EXPECT_EQ (engine.source.load(), 0);
    EXPECT_FLOAT_EQ (engine.outputGain.load(), 1.0f);
    EXPECT_FALSE (engine.eqEnabled.load());
    EXPECT_FALSE (engine.crossoverEnabled.load());
    EXPECT_DOUBLE_EQ (engine.pendingSeekSec.load(), -1.0);
    EXPECT_EQ (engine.transferFunctionUsers, 0);
    EXPECT_FALSE (engine.transferFunction->isEnabled());
    EXPECT_EQ (engine.outputAnalyser->getFftSize(), 16384);
    EXPECT_EQ (engine.inputAnalyser->getFftSize(), 16384);
    const auto transfer = engine.transferFunction->getSettings();
    EXPECT_EQ (transfer.fftOrder, 14);
    EXPECT_FLOAT_EQ (transfer.averaging, 0.85f);
    EXPECT_EQ (transfer.minFrames, 20);
    EXPECT_FLOAT_EQ (transfer.preMs, 5.0f);
    EXPECT_FLOAT_EQ (transfer.postMs, 150.0f);
    EXPECT_EQ (transfer.windowType, 0);
}

TEST_F (AudioEngineSignalPath, DeviceStartTakesItsRateForTheEngineAndTheWorker)
{
    FakeDevice fast (96000.0, 128);
    engine.audioDeviceAboutToStart (&fast);
    EXPECT_DOUBLE_EQ (engine.sampleRate.load(), 96000.0);
    EXPECT_DOUBLE_EQ (engine.transferFunction->getSettings().sampleRate, 96000.0);

    // A device that reports no rate leaves the last good one.
    FakeDevice broken (0.0, 128);
    engine.audioDeviceAboutToStart (&broken);
    EXPECT_DOUBLE_EQ (engine.sampleRate.load(), 96000.0);
}

TEST_F (AudioEngineSignalPath, StoppedEngineIsSilentButKeepsAnalysingTheMicrophone)
{
    engine.acquireTransferFunction();
    engine.source = 1;
    ASSERT_FALSE (engine.running.load());

    std::vector<float> spectrum;
    for (int b = 0; b < 80; ++b)
    {
        const auto out = runBlock (engine, { sine (256, 1500.0, 0.5f, b * 256) }, 2, 256);
        for (auto& ch : out)
            ASSERT_TRUE (std::all_of (ch.begin(), ch.end(), [] (float v) { return v == 0.0f; }));
    }

    // 20480 samples: the input spectrum exists and shows the tone; nothing was generated.
    ASSERT_TRUE (engine.inputAnalyser->getSpectrum (spectrum));
    EXPECT_NEAR (peakBin (spectrum), 1500.0 * 16384 / rate, 1.0);
    EXPECT_FALSE (engine.outputAnalyser->getSpectrum (spectrum));

    // The worker got no samples: enough for a frame was played, none was cut.
    std::this_thread::sleep_for (std::chrono::milliseconds (150));
    EXPECT_EQ (engine.transferFunction->getFrameCount(), 0);
}

TEST_F (AudioEngineSignalPath, PinkNoiseIsTheSeededKelletSequenceTimesTheGainOnEveryOutput)
{
    startPinkNoise (engine, device, 4242);
    engine.outputGain = 0.25f;

    const auto expected = pinkReplica (4242, 512, 0.25f);

    for (int b = 0; b < 2; ++b)
    {
        // Three outputs, the middle one without a buffer.
        std::vector<float> a (256), c (256);
        float* outs[] = { a.data(), nullptr, c.data() };
        engine.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 3, 256, {});

        for (int i = 0; i < 256; ++i)
        {
            ASSERT_EQ (a[(size_t) i], expected[(size_t) (b * 256 + i)]) << "sample " << b * 256 + i;
            ASSERT_EQ (c[(size_t) i], a[(size_t) i]);
        }
    }
}

TEST_F (AudioEngineSignalPath, OutputGainIsNotLimited)
{
    startPinkNoise (engine, device, 7);
    engine.outputGain = 40.0f;

    const auto out = runOutput (engine, 8);
    const auto expected = pinkReplica (7, (int) out.size(), 40.0f);
    EXPECT_EQ (out, expected);
    EXPECT_GT (*std::max_element (out.begin(), out.end()), 1.0f);
}

TEST_F (AudioEngineSignalPath, SilentSourcesWhileRunning)
{
    struct Case { int source; bool setSourceResult; };
    const Case cases[] = { { 0, true }, { 2, false }, { 7, true }, { -1, true } };

    for (auto c : cases)
    {
        engine.running = false;
        engine.source = 1;
        EXPECT_EQ (engine.setSource (c.source), c.setSourceResult) << c.source;

        // Without a file, source 2 cannot be started; force it to check the silence.
        engine.source = c.source;
        engine.running = true;
        const auto out = runOutput (engine, 4);
        EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float v) { return v == 0.0f; })) << c.source;
    }
}

TEST_F (AudioEngineSignalPath, SetSourceResetsBothAnalysers)
{
    startPinkNoise (engine, device, 1);
    for (int b = 0; b < 70; ++b)
        runBlock (engine, { sine (256, 1000.0, 0.5f, b * 256) }, 1, 256);

    std::vector<float> s;
    ASSERT_TRUE (engine.outputAnalyser->getSpectrum (s));
    ASSERT_TRUE (engine.inputAnalyser->getSpectrum (s));

    EXPECT_TRUE (engine.setSource (1));
    EXPECT_FALSE (engine.outputAnalyser->getSpectrum (s));
    EXPECT_FALSE (engine.inputAnalyser->getSpectrum (s));
}

TEST_F (AudioEngineSignalPath, StopSilencesAndDeviceStopClearsRunning)
{
    startPinkNoise (engine, device, 3);
    runOutput (engine, 1);

    engine.stop();
    EXPECT_FALSE (engine.running.load());
    auto out = runOutput (engine, 2);
    EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float v) { return v == 0.0f; }));

    engine.setSource (1);
    engine.audioDeviceStopped();
    EXPECT_FALSE (engine.running.load());
}

TEST_F (AudioEngineSignalPath, MicrophoneChannelIsClampedToTheDevicesInputs)
{
    // Each input carries its own tone; the input analyser shows which one was taken.
    const double tones[] = { 750.0, 3000.0, 6000.0 };
    struct Case { int inputs; int mic; int analysed; };
    const Case cases[] = { { 1, 1, 0 }, { 2, 1, 1 }, { 2, 0, 0 }, { 3, 7, 2 }, { 2, -3, 0 } };

    for (auto c : cases)
    {
        AudioEngine e;
        e.audioDeviceAboutToStart (&device);
        e.micInputChannel = c.mic;
        const auto reader = e.inputAnalyser->subscribe();

        for (int b = 0; b < 64; ++b)
        {
            std::vector<std::vector<float>> in;
            for (int ch = 0; ch < c.inputs; ++ch)
                in.push_back (sine (256, tones[ch], 0.5f, b * 256));
            runBlock (e, in, 2, 256);
        }

        std::vector<float> s;
        ASSERT_TRUE (e.inputAnalyser->getSpectrum (s));
        EXPECT_NEAR (peakBin (s), tones[c.analysed] * 16384 / rate, 1.0)
            << c.inputs << " inputs, microphone channel " << c.mic;
    }
}

TEST_F (AudioEngineSignalPath, NoInputBufferFeedsNothing)
{
    // A device without inputs, and one whose first input has no buffer.
    for (int b = 0; b < 70; ++b)
    {
        runBlock (engine, {}, 2, 256);
        runBlock (engine, { {} }, 2, 256);
    }
    std::vector<float> s;
    EXPECT_FALSE (engine.inputAnalyser->getSpectrum (s));
}

TEST_F (AudioEngineSignalPath, BlocksLongerThanAnyAnnouncedAreProcessedInPieces)
{
    // The device announced 256; a block of 5000 must come out whole and in sequence.
    startPinkNoise (engine, device, 99);
    const auto out = runBlock (engine, { sine (5000, 500.0, 0.1f) }, 2, 5000);
    EXPECT_EQ (out[0], pinkReplica (99, 5000));
    EXPECT_EQ (out[1], out[0]);
}

// A JACK server whose period grows while the engine runs (another client sets it) hands
// the callback blocks larger than the one it was prepared for, with no restart between.
// Everything the callback feeds runs at once (pink noise through all equaliser bands, the
// crossover and peaking sections, both analysers, the transfer-function rings, the
// microphone): blocks 2 and 4 times the prepared size give, sample for sample, the
// signal and the spectra that blocks of the prepared size give, and that signal is the
// seeded noise through the designed sections.
TEST (AudioEngineLongerBlocks, BlocksLargerThanPreparedGiveWhatPreparedBlocksGive)
{
    constexpr int prepared = 1024;
    constexpr int total = 8 * 4096; // whole blocks of every size, 32 spectra
    const auto mic = sine (total, 700.0, 0.2f);

    struct Run
    {
        std::vector<float> out0, out1, outputSpectrum, inputSpectrum;
    };

    const auto run = [&] (int block)
    {
        AudioEngine engine;
        FakeDevice device { rate, prepared };
        const auto inputReader = engine.inputAnalyser->subscribe();
        const auto outputReader = engine.outputAnalyser->subscribe();
        testsupport::loadEveryFilter (engine); // the microphone on input 2
        startPinkNoise (engine, device, 20261214);

        Run r;
        const std::vector<float> other (total, -0.05f);
        for (int offset = 0; offset < total; offset += block)
        {
            std::vector<float> m (mic.begin() + offset, mic.begin() + offset + block);
            const auto out = runBlock (engine, { std::vector<float> (other.begin(), other.begin() + block), m }, 2, block);
            r.out0.insert (r.out0.end(), out[0].begin(), out[0].end());
            r.out1.insert (r.out1.end(), out[1].begin(), out[1].end());
        }
        EXPECT_TRUE (engine.outputAnalyser->getSpectrum (r.outputSpectrum));
        EXPECT_TRUE (engine.inputAnalyser->getSpectrum (r.inputSpectrum));
        engine.releaseTransferFunction();
        return r;
    };

    const auto reference = run (prepared);
    ASSERT_EQ ((int) reference.out0.size(), total);

    // What the prepared blocks give is the seeded noise times the gain through the designed
    // sections, in one go: the equaliser's bands, then the crossover's and the peaking ones.
    {
        AudioEngine designs;
        testsupport::loadEveryFilter (designs);
        auto expected = pinkReplica (20261214, total, 0.5f);
        const auto unfiltered = expected;
        std::vector<Biquad> chain;
        for (int band = 0; band < AudioEngine::numEqBands; ++band)
            chain.push_back (designs.getEQBand (band));
        const auto crossover = designs.getChannelFilters();
        chain.insert (chain.end(), crossover.highPass.begin(), crossover.highPass.begin() + crossover.highPassCount);
        chain.insert (chain.end(), crossover.lowPass.begin(), crossover.lowPass.begin() + crossover.lowPassCount);
        chain.insert (chain.end(), crossover.peaking.begin(), crossover.peaking.end());
        ASSERT_EQ (chain.size(), (size_t) (AudioEngine::numEqBands + 4 + 4 + 10));
        for (auto& section : chain)
        {
            section.resetState();
            section.process (expected.data(), total);
        }
        EXPECT_NE (expected, unfiltered); // the stages change the noise: a skipped one shows
        for (int i = 0; i < total; ++i)
            ASSERT_NEAR (reference.out0[(size_t) i], expected[(size_t) i], 1e-6f) << "sample " << i;
    }

    for (const int factor : { 2, 4 })
    {
        SCOPED_TRACE ("blocks of " + std::to_string (factor * prepared) + " on a start for " + std::to_string (prepared));
        const auto larger = run (factor * prepared);
        EXPECT_EQ (larger.out0, reference.out0);
        EXPECT_EQ (larger.out1, reference.out0);
        EXPECT_EQ (larger.outputSpectrum, reference.outputSpectrum);
        EXPECT_EQ (larger.inputSpectrum, reference.inputSpectrum);
    }
}

TEST (AudioEnginePinkNoise, LevelIsComputedOnceAndMatchesTheKelletFilter)
{
    const float level = AudioEngine::pinkNoiseRmsDbfs();
    EXPECT_NEAR (level, -14.15f, 0.01f);
    EXPECT_EQ (AudioEngine::pinkNoiseRmsDbfs(), level);
}

TEST_F (AudioEngineSignalPath, TransferFunctionUseCounting)
{
    struct Step { bool acquire; int users; bool enabled; };
    const Step steps[] = {
        { false, 0, false }, // release without users stays at 0
        { true, 1, true },
        { true, 2, true },
        { false, 1, true },  // two acquires and one release keep it enabled
        { false, 0, false },
        { false, 0, false },
        { true, 1, true },
    };

    for (size_t i = 0; i < std::size (steps); ++i)
    {
        if (steps[i].acquire)
            engine.acquireTransferFunction();
        else
            engine.releaseTransferFunction();

        EXPECT_EQ (engine.transferFunctionUsers, steps[i].users) << "step " << i;
        EXPECT_EQ (engine.transferFunction->isEnabled(), steps[i].enabled) << "step " << i;
    }
}

TEST_F (AudioEngineSignalPath, TransferFunctionSeesTheGeneratedSignalBeforeTheFiltersAndTheMicrophone)
{
    // Output 1 is looped back to the microphone (input 2) 320 samples later. The
    // reference is the signal after the gain and before the equaliser, so the measured
    // transfer function is the equaliser's response (not the gain) and the loop delay.
    constexpr int loopDelay = 320;
    constexpr int block = 256;
    std::array<float, AudioEngine::numEqBands> gains {};
    gains[17] = 9.0f; // 1 kHz
    engine.setEQGains (gains.data());
    engine.eqEnabled = true;
    engine.micInputChannel = 1;
    startPinkNoise (engine, device, 5);
    engine.outputGain = 0.5f;
    engine.acquireTransferFunction();

    auto& worker = *engine.transferFunction;
    std::vector<float> played;              // everything output 1 played
    const std::vector<float> other (block, 0.0f);
    int framesSeen = 0;
    size_t nextFrameAt = 20480;             // N + N/4, then every N/2

    while (! worker.hasNewResults.load() && played.size() < 400000)
    {
        std::vector<float> mic (block), out0 (block), out1 (block);
        for (int i = 0; i < block; ++i)
        {
            const auto t = (long) played.size() + i - loopDelay;
            mic[(size_t) i] = t >= 0 ? played[(size_t) t] : 0.0f;
        }

        const float* ins[] = { other.data(), mic.data() };
        float* outs[] = { out0.data(), out1.data() };
        engine.audioDeviceIOCallbackWithContext (ins, 2, outs, 2, block, {});
        played.insert (played.end(), out0.begin(), out0.end());

        // Pace the pushes so that the worker cuts every frame.
        if (played.size() >= nextFrameAt)
        {
            ASSERT_TRUE (testsupport::waitFor ([&] { return worker.getFrameCount() > framesSeen || worker.hasNewResults.load(); }, 10000))
                << "frame " << framesSeen;
            framesSeen = worker.getFrameCount();
            nextFrameAt += 8192;
        }
    }

    ASSERT_TRUE (worker.hasNewResults.load());
    const auto r = worker.getResults();
    ASSERT_TRUE (r.valid);
    EXPECT_NEAR (r.delayMs, loopDelay * 1000.0 / rate, 1e-3);

    auto magnitudeAt = [&] (double hz) { return r.magnitudeDb[(size_t) std::lround (hz * 16384 / rate)]; };
    EXPECT_NEAR (magnitudeAt (1000.0), 9.0, 0.2);
    EXPECT_NEAR (magnitudeAt (100.0), 0.0, 0.2);
    EXPECT_NEAR (magnitudeAt (10000.0), 0.0, 0.2);
}
