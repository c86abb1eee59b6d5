#pragma once

// The program's audio engine on a real audio device: JUCE's JACK device on the test run's
// dummy server, with the virtual car between the engine's outputs and its inputs (the
// microphone is input 1). For tests through the screens or the engine's own workers; the
// dummy server runs in real time, so keep such tests few and short.

#include "engine/audio/AudioEngine.h"
#include "engine/audio/MeasurementRun.h"
#include "engine/stores/MicCalibration.h"
#include "engine/stores/ReferenceLevels.h"
#include "tests/engine/SettingsSandbox.h"
#include "tests/support/Artifacts.h"
#include "tests/support/JackTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

namespace testsupport
{
    // The engine, the car and a scratch folder for the car's files. Set-up: the sandboxed
    // settings, the microphone on input 1, no microphone calibration. The car is stopped,
    // the engine shut down and the folder removed when the rig goes.
    class JackEngineRig
    {
    public:
        explicit JackEngineRig (const juce::String& scratchName) : dir (scratchDir (scratchName)), car (dir) {}

        ~JackEngineRig()
        {
            car.stop();
            engine.stop();
            engine.shutdownAudio();
            dir.deleteRecursively();
        }

        // Opens the engine's JACK device (48 kHz, as the tests assume); "" or what went wrong.
        juce::String open()
        {
            sandboxSettingsFile();
            if (MicCalibration::getInstance().isLoaded())
                MicCalibration::getInstance().clear();
            ReferenceLevels::getInstance().micInputChannel = 0;
            engine.initialiseAudio();
            if (auto error = openJackDevice (engine.deviceManager); error.isNotEmpty())
                return error;
            if (engine.sampleRate.load() != 48000.0)
                return "the JACK device runs at " + juce::String (engine.sampleRate.load()) + " Hz, not 48000";
            engine.micInputChannel = 0;
            return {};
        }

        // open(), then the car with this configuration; "" or what went wrong.
        juce::String open (const juce::String& carConfig)
        {
            if (auto error = open(); error.isNotEmpty())
                return error;
            return car.start (carConfig, server) ? juce::String() : car.lastLog;
        }

        const juce::String server = testJackServer();
        juce::File dir;
        AudioEngine engine;
        VirtualCarProcess car;
    };

    // One measurement run through the engine's device, polled to its end as the screens'
    // timer polls it.
    struct FinishedRun
    {
        bool started = false;
        juce::String status;                          // why the run did not start
        std::optional<MeasurementRun::Result> result; // none when it did not end in time
        double elapsedMs = 0.0;                       // from the start to the end
    };

    inline FinishedRun runMeasurement (AudioEngine& engine, const MeasurementRun::Request& request, int timeoutMs = 10000)
    {
        FinishedRun finished;
        MeasurementRun run (engine);
        run.onFinished = [&finished] (MeasurementRun::Result& r) { finished.result = std::move (r); };

        const auto started = std::chrono::steady_clock::now();
        finished.started = run.start (request, finished.status);
        if (! finished.started)
            return finished;

        while (! finished.result.has_value() && std::chrono::steady_clock::now() - started < std::chrono::milliseconds (timeoutMs))
        {
            run.poll();
            juce::Thread::sleep (5);
        }
        finished.elapsedMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - started).count();
        return finished;
    }

    // A test fixture with a JackEngineRig, opened before each test (the car not started):
    // skips without a JACK server or a virtual car. Tests reach the rig through engine,
    // car and server; its scratch folder is named after the test suite.
    class JackEngineTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (const auto why = jackSkipReason(); why.isNotEmpty())
                GTEST_SKIP() << why;

            rig = std::make_unique<JackEngineRig> (
                juce::String (::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()).toLowerCase());
            const auto error = rig->open();
            ASSERT_TRUE (error.isEmpty()) << error;
            engine = &rig->engine;
            car = &rig->car;
            server = rig->server;
        }

        void TearDown() override { rig.reset(); }

        // The live transfer function's frames: their length (2^order), the averaging and how
        // many frames make a first result.
        void useFrames (int fftOrder, float averaging, int minFrames)
        {
            auto& worker = *engine->transferFunction;
            auto settings = worker.getSettings();
            settings.fftOrder = fftOrder;
            settings.averaging = averaging;
            settings.minFrames = minFrames;
            worker.setSettings (settings);
        }

        std::unique_ptr<JackEngineRig> rig;
        AudioEngine* engine = nullptr;
        VirtualCarProcess* car = nullptr;
        juce::String server;
    };
}
