#include "engine/analysis/SoundLevelMeter.h"
#include "engine/analysis/TimeAlignment.h"
#include "engine/audio/AudioDeviceStatus.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/MeasurementRun.h"
#include "engine/dsp/DspHelpers.h"
#include "engine/signals/LogSweep.h"
#include "engine/stores/ReferenceLevels.h"
#include "tests/engine/SettingsSandbox.h"
#include "tests/support/JackEngineRig.h"
#include "tests/support/JackTestSupport.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <thread>

// JUCE's Linux message pump, defined in juce_events (see tests/ui/MessageLoop.h).
namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

// The JACK server stopped and started again and again while the engine measures, with the
// device watch and "Retry" done as the device screen does them: the analyser (the engine's
// pink noise into its analysers), a time-alignment run and the sound meter's audio path.
// The server is killed (gone at once, as when it crashes) and now and then stopped
// properly. After the last restart the engine's output is looped back to its input and
// the three measurements are checked against the signal played.

namespace
{
    // The sound meter's part of the audio path: the microphone into a weighted meter.
    struct MeterCallback : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                               int numSamples, const juce::AudioIODeviceCallbackContext&) override
        {
            clearOutputs (outputs, numOutputs, numSamples);
            if (numInputs > 0 && inputs[0] != nullptr)
                meter.pushBlock (inputs[0], numSamples);
            blocks.fetch_add (1);
        }
        void audioDeviceAboutToStart (juce::AudioIODevice* device) override { meter.prepare (device->getCurrentSampleRate()); }
        void audioDeviceStopped() override {}

        SoundLevelMeter meter;
        std::atomic<int> blocks { 0 };
    };

    constexpr int sweepMs = 200;

    // Private servers, the engine on one of them with the sound meter's callback, and what
    // the device screen does when the device is lost and when "Retry" is pressed.
    //
    // A JACK server takes seconds to start on a loaded machine, so three servers take
    // turns: while the engine plays on one, the one stopped before starts again. After a
    // server went away, JACK_DEFAULT_SERVER names the next one before "Retry" (the JACK
    // library reads it at every connection), as if the same server had come back.
    class RestartRig
    {
    public:
        RestartRig() : dir (testsupport::scratchDir ("server-restart"))
        {
            const auto base = testsupport::privateServerName ("restart-");
            for (int i = 0; i < numServers; ++i)
                servers[(size_t) i] = std::make_unique<testsupport::JackServerProcess> (base + juce::String (i), dir);
            environment.emplace ("JACK_DEFAULT_SERVER", servers[0]->getName());
            testsupport::sandboxSettingsFile();
            ReferenceLevels::getInstance().micInputChannel = 0;
        }

        ~RestartRig()
        {
            run.reset();
            engine.deviceManager.removeAudioCallback (&meterCallback);
            engine.stop();
            engine.shutdownAudio();
            // Stopped properly, so that they give their entries in JACK's table back.
            for (auto& s : servers)
                s->stop();
            environment.reset();
            dir.deleteRecursively();
        }

        juce::String open()
        {
            for (auto& s : servers)
                if (! s->launch())
                    return "cannot start jackd";
            if (! server().waitUntilReady())
                return "the JACK server did not start: " + log();
            if (auto error = testsupport::openJackDevice (engine.deviceManager); error.isNotEmpty())
                return error;
            engine.deviceManager.addAudioCallback (&engine);
            engine.addScreenCallback (&meterCallback);
            sweep = makeLogSweep (engine.sampleRate.load(), sweepMs, 20.0, 20000.0);
            return {};
        }

        // The server the engine plays on.
        testsupport::JackServerProcess& server() { return *servers[(size_t) current]; }
        juce::String log() const { return servers[(size_t) current]->logFile().loadFileAsString(); }

        // After the engine's server went away: waits for the next server, makes it the one
        // the JACK library connects to, and starts the stopped one again. Message thread
        // (no other thread of the test may run then: the environment changes).
        bool nextServer()
        {
            const int stopped = current;
            current = (current + 1) % numServers;
            const bool ready = server().waitUntilReady();
            ::setenv ("JACK_DEFAULT_SERVER", server().getName().toRawUTF8(), 1);
            return servers[(size_t) stopped]->launch() && ready;
        }

        // The device screen's watch, one tick: a lost device stops the engine's signal and
        // is closed (its set-up kept for "Retry"). True when it found the device lost.
        bool watch()
        {
            if (AudioDeviceStatus::stateOf (engine.deviceManager) != AudioDeviceStatus::State::lost)
                return false;
            engine.stop();
            engine.closeLostDevice();
            ++lostDevices;
            return true;
        }

        // Lets posted messages arrive, ticks the watch and polls the run for ms
        // milliseconds, as the program's message loop does.
        void runMessageLoop (int ms)
        {
            const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
            do
            {
                // Modal loops are off in this build: no runDispatchLoopUntil.
                const auto sliceEnd = juce::Time::getMillisecondCounterHiRes() + 2.0;
                while (juce::Time::getMillisecondCounterHiRes() < sliceEnd)
                    if (! juce::dispatchNextMessageOnSystemQueue (true))
                        juce::Thread::sleep (1);
                watch();
                if (run != nullptr)
                    run->poll();
            } while (juce::Time::getMillisecondCounterHiRes() < end);
        }

        // "Retry" until the server's device opens (the server may still be starting).
        juce::String retry()
        {
            juce::String error;
            for (int attempt = 0; attempt < 20; ++attempt)
            {
                error = engine.reconnectDevice();
                if (error.isEmpty())
                    return {};
                runMessageLoop (20);
            }
            return error;
        }

        // Starts the three measurements (those not running yet): the engine's pink noise
        // for the analyser and the sound meter, and a time-alignment run.
        void measure()
        {
            engine.setSource (1);
            if (run == nullptr)
            {
                run = std::make_unique<MeasurementRun> (engine);
                run->onFinished = [this] (MeasurementRun::Result& r) { lastRun = std::move (r); finishedRuns++; };
            }
            if (! run->isRunning())
            {
                MeasurementRun::Request request;
                request.signal = sweep.sweep;
                request.gain = 0.5f;
                request.outputChannel = 0;
                request.inputChannels = { 0 };
                request.recordSamples = (int) ((sweepMs / 1000.0 + 0.1) * sweep.sampleRate);
                juce::String status;
                run->start (request, status);
            }
        }

        static constexpr int numServers = 3;
        juce::File dir;
        std::array<std::unique_ptr<testsupport::JackServerProcess>, numServers> servers;
        int current = 0;
        std::optional<testsupport::ScopedEnvironment> environment;
        AudioEngine engine;
        MeterCallback meterCallback;
        LogSweep sweep;
        std::unique_ptr<MeasurementRun> run;
        std::optional<MeasurementRun::Result> lastRun;
        int finishedRuns = 0;
        int lostDevices = 0; // found lost by the watch
    };

    // After the last restart: the engine's first output wired to its first input, then the
    // three measurements checked against what was played.
    void checkMeasurementsThroughLoopback (RestartRig& rig)
    {
        auto& engine = rig.engine;
        ASSERT_EQ (testsupport::runCommand ({ "jack_connect", "JUCEJack:out_1", "JUCEJack:in_1" },
                                            rig.dir.getChildFile ("jack_connect.log")), 0);
        rig.run.reset();

        // Time alignment: one period of the server from output to input.
        {
            MeasurementRun::Request request;
            request.signal = rig.sweep.sweep;
            request.gain = 0.5f;
            request.outputChannel = 0;
            request.inputChannels = { 0 };
            request.recordSamples = (int) ((sweepMs / 1000.0 + 0.1) * rig.sweep.sampleRate);
            const auto finished = testsupport::runMeasurement (engine, request);
            ASSERT_TRUE (finished.started) << finished.status;
            ASSERT_TRUE (finished.result.has_value());
            ASSERT_EQ (finished.result->outcome, MeasurementRun::Outcome::completed) << finished.result->status;
            const auto device = finished.result->device;
            const auto a = analyseTimeAlignment (finished.result->recordings[0], rig.sweep, 0.0);
            ASSERT_TRUE (a.valid);
            EXPECT_NEAR (a.arrivalMs, device.bufferSize * 1000.0 / device.sampleRate, 0.03);
            EXPECT_TRUE (a.polarityPositive);
        }

        // The analyser and the sound meter on the engine's pink noise, 6 dB down: the input
        // spectrum is the output spectrum, and the meter (Z) reads the noise's level.
        engine.outputGain = 0.5f;
        rig.meterCallback.meter.setWeighting (0);
        ASSERT_TRUE (engine.setSource (1));
        std::vector<float> in, out;
        const auto inputReader = engine.inputAnalyser->subscribe();
        const auto outputReader = engine.outputAnalyser->subscribe();
        engine.inputAnalyser->reset();
        engine.outputAnalyser->reset();
        juce::Thread::sleep (600);
        ASSERT_TRUE (testsupport::waitFor ([&] { return engine.inputAnalyser->getSpectrum (in); }, 10000));
        ASSERT_TRUE (testsupport::waitFor ([&] { return engine.outputAnalyser->getSpectrum (out); }, 10000));
        const double binHz = engine.sampleRate.load() / 16384.0;
        for (float centre : { 100.0f, 1000.0f, 8000.0f })
            EXPECT_NEAR (bandAverage (in, binHz, centre, 1.0f / 3.0f), bandAverage (out, binHz, centre, 1.0f / 3.0f), 1.0)
                << centre << " Hz";

        // 50 ms of pink noise scatter about its level by about a decibel.
        std::vector<float> levels;
        for (int i = 0; i < 9; ++i)
        {
            juce::Thread::sleep (60);
            levels.push_back (rig.meterCallback.meter.readWindow().levelDb);
        }
        std::sort (levels.begin(), levels.end());
        EXPECT_NEAR (levels[4], AudioEngine::pinkNoiseRmsDbfs() - 6.02, 1.5);
        engine.stop();
    }
}

// 50 times: the server goes away while the three measurements run, the watch notices the
// lost device and closes it, the server comes back and "Retry" opens the device again.
TEST (ServerRestartJack, FiftyRestartsWithRetryWhileMeasuring)
{
    if (const auto why = testsupport::jackSkipReason (false); why.isNotEmpty())
        GTEST_SKIP() << why;

    RestartRig rig;
    const auto error = rig.open();
    ASSERT_TRUE (error.isEmpty()) << error;

    constexpr int cycles = 50;
    int lostSeen = 0;
    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        SCOPED_TRACE ("cycle " + std::to_string (cycle));
        rig.measure();
        rig.runMessageLoop (60 + 10 * (cycle % 7));

        // Every tenth time the server stops properly, otherwise it is killed.
        ASSERT_TRUE (cycle % 10 == 9 ? rig.server().stop() : rig.server().kill());
        const int lostBefore = rig.lostDevices;
        for (int i = 0; i < 100 && rig.lostDevices == lostBefore; ++i)
            rig.runMessageLoop (10);
        lostSeen += rig.lostDevices - lostBefore;
        EXPECT_NE (AudioDeviceStatus::stateOf (rig.engine.deviceManager), AudioDeviceStatus::State::open);
        EXPECT_FALSE (rig.engine.running.load()) << "the engine's signal restarted after the loss";

        ASSERT_TRUE (rig.nextServer()) << rig.log();
        const auto retryError = rig.retry();
        ASSERT_TRUE (retryError.isEmpty()) << retryError;
        ASSERT_EQ (AudioDeviceStatus::stateOf (rig.engine.deviceManager), AudioDeviceStatus::State::open);
    }
    EXPECT_EQ (lostSeen, cycles) << "the watch should see every lost device";
    EXPECT_GT (rig.finishedRuns, 0);

    checkMeasurementsThroughLoopback (rig);
}

// The server goes away at moments picked at random among the delicate ones: just after a
// run started, when a run is about to end, while "Retry" opens the device (from another
// thread, during the reopen), and while the engine's signal switches.
TEST (ServerRestartJackThreaded, RandomMomentsOfStopping)
{
    if (const auto why = testsupport::jackSkipReason (false); why.isNotEmpty())
        GTEST_SKIP() << why;

    const auto seed = (unsigned) juce::Time::getMillisecondCounter();
    std::mt19937 random (seed);
    SCOPED_TRACE ("seed " + std::to_string (seed));

    RestartRig rig;
    const auto error = rig.open();
    ASSERT_TRUE (error.isEmpty()) << error;

    constexpr int cycles = 16;
    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        const int moment = (int) (random() % 4);
        const int delayMs = (int) (random() % 30);
        SCOPED_TRACE ("cycle " + std::to_string (cycle) + ", moment " + std::to_string (moment) + ", delay "
                      + std::to_string (delayMs) + " ms");

        std::optional<bool> stopped;
        std::thread stopper;
        const auto stopLater = [&] (int ms)
        {
            stopper = std::thread ([&rig, &stopped, ms]
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (ms));
                stopped = rig.server().kill();
            });
        };

        switch (moment)
        {
            case 0: // just after the run started
                rig.measure();
                stopLater (delayMs / 10);
                rig.runMessageLoop (40);
                break;
            case 1: // as the run ends
                rig.measure();
                stopLater (sweepMs + 100 - 15 + delayMs);
                rig.runMessageLoop (sweepMs + 200);
                break;
            case 2: // during the reopen: the device is closed and opened again at once
                stopLater (delayMs);
                rig.engine.deviceManager.closeAudioDevice();
                (void) rig.retry();
                break;
            default: // while the engine's signal switches on and off
                stopLater (delayMs);
                for (int i = 0; i < 20; ++i)
                {
                    rig.engine.setSource (i % 2 == 0 ? 1 : 0);
                    rig.runMessageLoop (2);
                }
                break;
        }
        stopper.join();
        ASSERT_TRUE (stopped.value_or (false));

        for (int i = 0; i < 100 && AudioDeviceStatus::stateOf (rig.engine.deviceManager) == AudioDeviceStatus::State::open; ++i)
            rig.runMessageLoop (10);
        rig.runMessageLoop (20);
        EXPECT_NE (AudioDeviceStatus::stateOf (rig.engine.deviceManager), AudioDeviceStatus::State::open);

        ASSERT_TRUE (rig.nextServer()) << rig.log();
        const auto retryError = rig.retry();
        ASSERT_TRUE (retryError.isEmpty()) << retryError;
    }

    checkMeasurementsThroughLoopback (rig);
}
