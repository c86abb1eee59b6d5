#include "engine/audio/AudioEngine.h"
#include "engine/audio/CaptureRing.h"
#include "engine/audio/MeasurementRun.h"
#include "tests/support/FakeAudioDevice.h"

#include <gtest/gtest.h>

#include <numeric>

namespace
{
    // An engine whose device manager has a fake device open, with the engine registered
    // first like the program does; blocks are driven by hand through the manager.
    struct FakeRig
    {
        FakeRig (int inputs = 2, int outputs = 2, double rate = 48000.0, int block = 64)
        {
            device = testsupport::openFakeDevice (engine.deviceManager, rate, block, inputs, outputs);
            engine.deviceManager.addAudioCallback (&engine);
            run.clock = [this] { return nowMs; };
            run.onFinished = [this] (MeasurementRun::Result& r) { results.push_back (std::move (r)); };
        }

        ~FakeRig()
        {
            run.cancel();
            engine.deviceManager.removeAudioCallback (&engine);
            engine.deviceManager.closeAudioDevice();
        }

        // One block: every input carries `in` (or a ramp counting the samples), outputs returned.
        std::vector<std::vector<float>> block (int numSamples, const std::vector<std::vector<float>>& inputs)
        {
            std::vector<const float*> in;
            for (auto& v : inputs)
                in.push_back (v.empty() ? nullptr : v.data());
            std::vector<std::vector<float>> out (2, std::vector<float> ((std::size_t) numSamples, 7.0f));
            std::vector<float*> outPointers { out[0].data(), out[1].data() };
            device->renderBlock (in, outPointers, numSamples);
            return out;
        }

        AudioEngine engine;
        testsupport::FakeAudioDevice* device = nullptr;
        MeasurementRun run { engine };
        double nowMs = 0.0;
        std::vector<MeasurementRun::Result> results;
    };

    std::vector<float> ramp (float from, int n)
    {
        std::vector<float> v ((std::size_t) n);
        std::iota (v.begin(), v.end(), from);
        return v;
    }
}

TEST (MeasurementRun, PlaysAndRecordsFromTheSameBlockAndEndsItself)
{
    FakeRig rig;
    ASSERT_NE (rig.device, nullptr);

    // Blocks before the run neither play nor record anything of it.
    rig.block (64, { ramp (-1000.0f, 64), ramp (-1000.0f, 64) });

    MeasurementRun::Request request;
    request.signal = { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f };
    request.gain = 0.5f;
    request.outputChannel = 1;
    request.inputChannels = { 1, MeasurementRun::engineMicrophone };
    request.recordSamples = 100;
    request.tag = "fl_tw";
    rig.engine.micInputChannel = 0;

    juce::String status = "unchanged";
    ASSERT_TRUE (rig.run.start (request, status));
    EXPECT_TRUE (status.isEmpty());
    EXPECT_TRUE (rig.run.isRunning());

    juce::String again;
    EXPECT_FALSE (rig.run.start (request, again));
    EXPECT_EQ (again, "A measurement is already running");

    const auto first = rig.block (64, { ramp (0.0f, 64), ramp (1000.0f, 64) });
    EXPECT_EQ (first[1][0], 0.5f); // the first block plays the signal's start ...
    EXPECT_EQ (first[1][4], 2.5f);
    EXPECT_EQ (first[1][5], 0.0f);
    EXPECT_EQ (first[0][0], 0.0f); // ... on the chosen output only

    rig.run.poll();
    EXPECT_TRUE (rig.results.empty()); // 64 of 100 recorded

    rig.block (64, { ramp (64.0f, 64), ramp (1064.0f, 64) });
    EXPECT_TRUE (rig.run.isRunning()); // complete, but only the message thread ends it
    rig.run.poll();
    EXPECT_FALSE (rig.run.isRunning());

    ASSERT_EQ (rig.results.size(), 1u);
    const auto& r = rig.results[0];
    EXPECT_EQ (r.outcome, MeasurementRun::Outcome::completed);
    EXPECT_EQ (r.tag, "fl_tw");
    EXPECT_DOUBLE_EQ (r.device.sampleRate, 48000.0);
    EXPECT_EQ (r.device.bufferSize, 64);
    EXPECT_EQ (r.device.name, "Fake");
    ASSERT_EQ (r.recordings.size(), 2u);
    EXPECT_EQ (r.recordings[0], ramp (1000.0f, 100)); // input 2
    EXPECT_EQ (r.recordings[1], ramp (0.0f, 100));    // the microphone, input 1

    // The callback is gone: later blocks stay silent and change nothing.
    const auto after = rig.block (64, { ramp (0.0f, 64), ramp (0.0f, 64) });
    EXPECT_EQ (after[1][0], 0.0f);
    rig.run.poll();
    EXPECT_EQ (rig.results.size(), 1u);
}

TEST (MeasurementRun, EveryOutputAndTheEnginesSignalStoppedForTheRunAndRestartedAfter)
{
    FakeRig rig;
    ASSERT_TRUE (rig.engine.setSource (1)); // pink noise
    const auto noisy = rig.block (64, { {}, {} });
    EXPECT_NE (noisy[0][10], 0.0f);

    MeasurementRun::Request request;
    request.signal.assign (64, 0.25f);
    request.recordSamples = 64;
    juce::String status;
    ASSERT_TRUE (rig.run.start (request, status));
    EXPECT_FALSE (rig.engine.running.load());

    const auto during = rig.block (64, { ramp (1.0f, 64), ramp (1.0f, 64) });
    for (int ch = 0; ch < 2; ++ch)
        for (float v : during[(std::size_t) ch])
            ASSERT_EQ (v, 0.25f); // only the run's signal, on both outputs

    rig.run.poll();
    ASSERT_EQ (rig.results.size(), 1u);
    EXPECT_TRUE (rig.engine.running.load());
    EXPECT_EQ (rig.engine.source.load(), 1);
    EXPECT_NE (rig.block (64, { {}, {} })[0][10], 0.0f);

    // An engine that was silent stays silent; a cancelled run restores too.
    rig.engine.stop();
    ASSERT_TRUE (rig.run.start (request, status));
    rig.run.cancel();
    EXPECT_FALSE (rig.engine.running.load());
    rig.engine.setSource (1);
    ASSERT_TRUE (rig.run.start (request, status));
    rig.run.cancel();
    EXPECT_TRUE (rig.engine.running.load());
    EXPECT_EQ (rig.results.size(), 1u); // cancel reports nothing

    // The device goes away during a run (the watch closes it and stops the engine): the
    // run's end does not start the engine's signal again.
    ASSERT_TRUE (rig.run.start (request, status));
    rig.engine.stop();
    rig.engine.deviceManager.closeAudioDevice();
    rig.run.cancel();
    EXPECT_FALSE (rig.engine.running.load());
}

TEST (MeasurementRun, PlaysOnItsOwnCopyOfAListOfOutputs)
{
    FakeRig rig (2, 4);
    MeasurementRun::Request request;
    request.signal.assign (64, 0.5f);
    request.outputChannel = 1;          // the list wins
    request.outputChannels = { 0, 2 };
    request.recordSamples = 64;
    juce::String status;
    ASSERT_TRUE (rig.run.start (request, status)) << status;
    request.outputChannels = { 1, 3 };  // the caller's list changes; the run's does not

    std::vector<std::vector<float>> out (4, std::vector<float> (64, 7.0f));
    std::vector<float*> outPointers { out[0].data(), out[1].data(), out[2].data(), out[3].data() };
    const auto mic = ramp (1.0f, 64);
    rig.device->renderBlock ({ mic.data(), mic.data() }, outPointers, 64);

    const float expected[] = { 0.5f, 0.0f, 0.5f, 0.0f };
    for (int ch = 0; ch < 4; ++ch)
        for (float v : out[(std::size_t) ch])
            ASSERT_EQ (v, expected[ch]) << "output " << ch + 1;
    rig.run.poll();
    ASSERT_EQ (rig.results.size(), 1u);
    EXPECT_EQ (rig.results[0].outcome, MeasurementRun::Outcome::completed);
}

TEST (MeasurementRun, RefusesWithAStatusTextWhatTheDeviceCannotDo)
{
    struct Case { const char* name; int inputs; int outputs; int outputChannel; std::vector<int> inputChannels; int record; const char* status;
                  std::vector<int> outputList = {}; };
    const Case cases[] = {
        { "no inputs", 0, 2, -1, { -1 }, 100, "The audio device has no inputs" },
        { "input beyond the device", 2, 2, -1, { 2 }, 100, "The audio device has no input 3" },
        { "no outputs", 2, 0, -1, { -1 }, 100, "The audio device has no outputs" },
        { "output beyond the device", 2, 2, 2, { -1 }, 100, "The audio device has no output 3" },
        { "nothing to record", 2, 2, -1, { -1 }, 0, "Nothing to record" },
        { "an output of the list beyond the device", 2, 2, -1, { -1 }, 100, "The audio device has no output 4", { 0, 3 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeRig rig (c.inputs, c.outputs);
        ASSERT_NE (rig.device, nullptr);
        rig.engine.setSource (1);

        MeasurementRun::Request request;
        request.signal = { 1.0f };
        request.outputChannel = c.outputChannel;
        request.outputChannels = c.outputList;
        request.inputChannels = c.inputChannels;
        request.recordSamples = c.record;
        juce::String status;
        EXPECT_FALSE (rig.run.start (request, status));
        EXPECT_EQ (status, c.status);
        EXPECT_FALSE (rig.run.isRunning());
        EXPECT_TRUE (rig.engine.running.load()); // untouched
    }

    AudioEngine noDevice;
    MeasurementRun run (noDevice);
    MeasurementRun::Request request;
    request.signal = { 1.0f };
    request.recordSamples = 10;
    juce::String status;
    EXPECT_FALSE (run.start (request, status));
    EXPECT_EQ (status, "No audio device is open");
}

TEST (MeasurementRun, WatchdogStopsARunThatRecordsNothing)
{
    FakeRig rig;
    rig.engine.setSource (1);

    MeasurementRun::Request request;
    request.signal.assign (48000, 0.5f);
    request.recordSamples = 72000; // 1.5 s: the watchdog fires after 3.5 s
    juce::String status;
    ASSERT_TRUE (rig.run.start (request, status));

    // The device delivers blocks without a buffer for the microphone: nothing is played
    // either (never a block that plays without recording).
    const auto out = rig.block (64, { {}, {} });
    EXPECT_EQ (out[0][0], 0.0f);

    rig.nowMs = 3499.0;
    rig.run.poll();
    EXPECT_TRUE (rig.run.isRunning());
    rig.nowMs = 3501.0;
    rig.run.poll();
    EXPECT_FALSE (rig.run.isRunning());
    ASSERT_EQ (rig.results.size(), 1u);
    EXPECT_EQ (rig.results[0].outcome, MeasurementRun::Outcome::noInput);
    EXPECT_EQ (rig.results[0].status, "Stopped: no input recorded");
    EXPECT_TRUE (rig.engine.running.load());

    // A complete recording of digital silence says that the input is silent.
    request.recordSamples = 64;
    ASSERT_TRUE (rig.run.start (request, status));
    rig.block (64, { std::vector<float> (64, 0.0f), std::vector<float> (64, 0.0f) });
    rig.run.poll();
    ASSERT_EQ (rig.results.size(), 2u);
    EXPECT_EQ (rig.results[1].outcome, MeasurementRun::Outcome::noInput);
    EXPECT_EQ (rig.results[1].status, "Stopped: the input was recorded but is silent -- check the microphone and its input channel");
}

TEST (MeasurementRun, WatchdogWaitsForASlowDeviceButNotForOneThatStopped)
{
    // 640 samples at 48 kHz: 13.3 ms of audio, so the first deadline is at 2013 ms.
    FakeRig rig;
    MeasurementRun::Request request;
    request.signal.assign (640, 0.5f);
    request.recordSamples = 640;
    juce::String status;

    // A device whose blocks come at a tenth of real time or slower (a late server on a
    // busy machine): every block moves the recording on, and the run waits for the rest.
    ASSERT_TRUE (rig.run.start (request, status));
    for (int b = 0; b < 9; ++b)
    {
        rig.block (64, { ramp (1.0f, 64), ramp (1.0f, 64) });
        rig.nowMs += 1900.0;
        rig.run.poll();
        ASSERT_TRUE (rig.run.isRunning()) << "after block " << b << " at " << rig.nowMs << " ms";
        ASSERT_TRUE (rig.results.empty());
    }
    rig.block (64, { ramp (1.0f, 64), ramp (1.0f, 64) });
    rig.run.poll();
    ASSERT_EQ (rig.results.size(), 1u);
    EXPECT_EQ (rig.results[0].outcome, MeasurementRun::Outcome::completed);
    EXPECT_EQ (rig.results[0].recordings[0].size(), 640u);

    // Blocks that stop half-way: 2 s after the last one (and past the first deadline) the
    // run stops and says that the input stopped, not that none came.
    rig.nowMs = 0.0;
    ASSERT_TRUE (rig.run.start (request, status));
    rig.nowMs = 1000.0;
    rig.block (64, { ramp (1.0f, 64), ramp (1.0f, 64) });
    rig.run.poll();
    rig.nowMs = 2999.0;
    rig.run.poll();
    EXPECT_TRUE (rig.run.isRunning());
    rig.nowMs = 3001.0;
    rig.run.poll();
    EXPECT_FALSE (rig.run.isRunning());
    ASSERT_EQ (rig.results.size(), 2u);
    EXPECT_EQ (rig.results[1].outcome, MeasurementRun::Outcome::noInput);
    EXPECT_EQ (rig.results[1].status, "Stopped: the input stopped during the measurement");
}

TEST (MeasurementRun, DeviceRestartDuringARunStopsIt)
{
    FakeRig rig;
    MeasurementRun::Request request;
    request.signal.assign (100, 0.5f);
    request.recordSamples = 1000;
    juce::String status;
    ASSERT_TRUE (rig.run.start (request, status));
    rig.block (64, { ramp (1.0f, 64), ramp (1.0f, 64) });

    rig.engine.deviceManager.closeAudioDevice();
    rig.run.poll();
    ASSERT_EQ (rig.results.size(), 1u);
    EXPECT_EQ (rig.results[0].outcome, MeasurementRun::Outcome::deviceStopped);
    EXPECT_FALSE (rig.results[0].status.isEmpty());
}

// A JACK period that grows while the device runs (another client sets it) brings blocks
// larger than the one announced at the start, without a restart: the run plays its
// signal and records its inputs whole and in order through them.
TEST (MeasurementRun, BlocksLargerThanAnnouncedPlayAndRecordWhole)
{
    constexpr int announced = 256, length = 3000;
    for (const int block : { 2 * announced, 4 * announced })
    {
        SCOPED_TRACE ("blocks of " + std::to_string (block));
        FakeRig rig (2, 2, 48000.0, announced);
        ASSERT_NE (rig.device, nullptr);

        MeasurementRun::Request request;
        request.signal = ramp (1.0f, length);
        request.outputChannel = 0;
        request.inputChannels = { 0, 1 };
        request.recordSamples = length;
        juce::String status;
        ASSERT_TRUE (rig.run.start (request, status)) << status;

        std::vector<float> played;
        for (int offset = 0; offset < length; offset += block)
        {
            const auto out = rig.block (block, { ramp ((float) offset, block), ramp (10000.0f + (float) offset, block) });
            played.insert (played.end(), out[0].begin(), out[0].end());
        }
        rig.run.poll();

        ASSERT_EQ (rig.results.size(), 1u);
        const auto& r = rig.results[0];
        EXPECT_EQ (r.outcome, MeasurementRun::Outcome::completed);
        EXPECT_EQ (r.lastBlockSize, block);
        ASSERT_EQ (r.recordings.size(), 2u);
        EXPECT_EQ (r.recordings[0], ramp (0.0f, length));
        EXPECT_EQ (r.recordings[1], ramp (10000.0f, length));
        played.resize ((std::size_t) length + 1);
        EXPECT_EQ (std::vector<float> (played.begin(), played.begin() + length), request.signal);
        EXPECT_EQ (played[(std::size_t) length], 0.0f) << "nothing after the signal";
    }
}

TEST (MeasurementRun, DestroyedOwnerLeavesNothingBehind)
{
    AudioEngine engine;
    auto* device = testsupport::openFakeDevice (engine.deviceManager, 48000.0, 64, 2, 2);
    ASSERT_NE (device, nullptr);
    bool called = false;
    {
        MeasurementRun run (engine);
        run.onFinished = [&called] (MeasurementRun::Result&) { called = true; };
        MeasurementRun::Request request;
        request.signal.assign (10, 1.0f);
        request.recordSamples = 64;
        juce::String status;
        ASSERT_TRUE (run.start (request, status));
        std::vector<std::vector<float>> in (2, ramp (1.0f, 64));
        std::vector<const float*> inPointers { in[0].data(), in[1].data() };
        std::vector<float> o0 (64), o1 (64);
        std::vector<float*> outPointers { o0.data(), o1.data() };
        device->renderBlock (inPointers, outPointers, 64); // complete, not yet collected
    }
    EXPECT_FALSE (called);
    // The manager no longer calls it.
    std::vector<const float*> none { nullptr, nullptr };
    std::vector<float> o0 (64), o1 (64);
    std::vector<float*> outPointers { o0.data(), o1.data() };
    device->renderBlock (none, outPointers, 64);
    engine.deviceManager.closeAudioDevice();
}

TEST (CaptureRing, CopiesTheNewestSamplesOldestFirst)
{
    CaptureRing ring;
    std::vector<float> out { 9.0f };
    EXPECT_EQ (ring.copyNewest (out, 10), 0); // never prepared
    EXPECT_TRUE (out.empty());

    ring.prepare (1000, 256); // room: 1000 + 8192
    EXPECT_EQ (ring.copyNewest (out, 10), 0);

    const auto a = ramp (0.0f, 300);
    ring.write (a.data(), 300);
    EXPECT_EQ (ring.copyNewest (out, 10), 10);
    EXPECT_EQ (out, ramp (290.0f, 10));
    EXPECT_EQ (ring.copyNewest (out, 5000), 300); // no more than written
    EXPECT_EQ (out, a);

    // Many wraps: the newest keepSamples are always there.
    for (int b = 0; b < 100; ++b)
    {
        const auto block = ramp (300.0f + 256.0f * (float) b, 256);
        ring.write (block.data(), 256);
    }
    EXPECT_EQ (ring.samplesWritten(), 300u + 25600u);
    EXPECT_EQ (ring.copyNewest (out, 5000), 1000); // at most keepSamples
    EXPECT_EQ (out, ramp (25900.0f - 1000.0f, 1000));

    // A block longer than the spare room keeps only its newest samples.
    const auto huge = ramp (0.0f, 20000);
    ring.write (huge.data(), 20000);
    EXPECT_EQ (ring.copyNewest (out, 1000), 1000);
    EXPECT_EQ (out, ramp (19000.0f, 1000));

    ring.write (nullptr, 10);
    EXPECT_EQ (ring.copyNewest (out, 1), 1);
    EXPECT_EQ (out[0], 19999.0f);
}

TEST (CaptureRing, CopiesTheSameStretchOfTwoRingsByItsEnd)
{
    CaptureRing a, b;
    std::vector<float> out;
    EXPECT_EQ (a.copyEnding (out, 100, 10), 0); // never prepared
    a.prepare (1000, 256);
    b.prepare (1000, 256);

    const auto first = ramp (0.0f, 600);
    a.write (first.data(), 600);
    b.write (first.data(), 600);
    const auto end = a.samplesWritten();
    // The writer goes on with a block in a (and not yet in b): copies by the same end
    // still give the same samples.
    const auto next = ramp (600.0f, 256);
    a.write (next.data(), 256);
    EXPECT_EQ (a.copyEnding (out, end, 100), 100);
    EXPECT_EQ (out, ramp (500.0f, 100));
    EXPECT_EQ (b.copyEnding (out, end, 100), 100);
    EXPECT_EQ (out, ramp (500.0f, 100));

    EXPECT_EQ (b.copyEnding (out, 5000, 10), 10); // an end beyond what was written
    EXPECT_EQ (out, ramp (590.0f, 10));
    EXPECT_EQ (a.copyEnding (out, 50, 100), 50);  // no more than there is before the end
    EXPECT_EQ (out, ramp (0.0f, 50));

    // Only the newest keepSamples are handed out.
    for (int i = 0; i < 10; ++i)
        a.write (next.data(), 256);
    EXPECT_EQ (a.copyEnding (out, end, 600), 0);
    EXPECT_EQ (a.copyEnding (out, a.samplesWritten(), 5000), 1000);
}
