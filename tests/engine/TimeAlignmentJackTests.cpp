#include "engine/stores/LoopbackCalibration.h"
#include "engine/analysis/TimeAlignment.h"
#include "tests/support/JackEngineRig.h"

#include <gtest/gtest.h>


// Time alignment end to end: sweeps played through JUCE's JACK device into the virtual
// car, whose outputs have known delays and polarities, recorded through the measurement
// run and analysed like the time-alignment screen does.

namespace
{
    constexpr int sweepMs = 500;

    // One run to its end; a failure when it does not start or end.
    testsupport::FinishedRun measure (AudioEngine& engine, const LogSweep& sweep, int output, int input)
    {
        MeasurementRun::Request request;
        request.signal = sweep.sweep;
        request.gain = 0.7f;
        request.outputChannel = output;
        request.inputChannels = { input };
        request.recordSamples = (int) ((sweepMs / 1000.0 + 0.5) * sweep.sampleRate);

        auto finished = testsupport::runMeasurement (engine, request);
        if (! finished.started)
            ADD_FAILURE() << "the run did not start: " << finished.status;
        else if (! finished.result.has_value())
            ADD_FAILURE() << "no result within 10 s";
        if (! finished.result.has_value())
        {
            finished.result.emplace();
            finished.result->outcome = MeasurementRun::Outcome::deviceStopped;
        }
        return finished;
    }
}

using TimeAlignmentJack = testsupport::JackEngineTest;

TEST_F (TimeAlignmentJack, DelaysAndPolaritiesOfTheVirtualCarAfterALoopbackCalibration)
{
    const auto device = MeasurementRun::currentDevice (*engine);
    ASSERT_GT (device.sampleRate, 0.0);
    // Built for the rate of the device the run plays on.
    const auto sweep = makeLogSweep (device.sampleRate, sweepMs, 20.0, 20000.0);

    // Output 1 reaches the microphone (input 1) after 2.00 ms, output 2 inverted after
    // 5.55 ms; output 1 is also wired straight to input 2, the loopback. Both paths add
    // the same period of the server.
    ASSERT_TRUE (car->start ("output out_1 delay_ms 2.00; output out_2 delay_ms 5.55 polarity -1; loopback out_1 in_2", server))
        << car->lastLog;

    LoopbackCalibration calibration;
    {
        const auto m = measure (*engine, sweep, 0, 1);
        ASSERT_EQ (m.result->outcome, MeasurementRun::Outcome::completed) << m.result->status;
        const auto a = analyseTimeAlignment (m.result->recordings[0], sweep, 0.0);
        ASSERT_TRUE (a.valid);
        // One period of the server (256 samples at 48 kHz) from output to input.
        EXPECT_NEAR (a.arrivalMs, device.bufferSize * 1000.0 / device.sampleRate, 0.03);
        calibration.set (a.arrivalMs, m.result->device.name, m.result->device.sampleRate, m.result->device.bufferSize);
        EXPECT_TRUE (calibration.describe (device.name, device.sampleRate, device.bufferSize).endsWith ("(calibrated)"));
    }

    struct Case { const char* name; int output; double delayMs; bool positive; bool pinkNoise; };
    const Case cases[] = {
        { "output 1", 0, 2.00, true, false },
        { "output 2, inverted", 1, 5.55, false, false },
        { "output 2 with the engine's pink noise left running", 1, 5.55, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.pinkNoise)
        {
            ASSERT_TRUE (engine->setSource (1));
        }

        const auto m = measure (*engine, sweep, c.output, MeasurementRun::engineMicrophone);
        ASSERT_EQ (m.result->outcome, MeasurementRun::Outcome::completed) << m.result->status;
        const auto& d = m.result->device;
        const double latency = calibration.latencyMsFor (d.name, d.sampleRate, d.bufferSize, d.inputLatencySamples,
                                                         d.outputLatencySamples);
        const auto a = analyseTimeAlignment (m.result->recordings[0], sweep, latency);
        ASSERT_TRUE (a.valid);
        EXPECT_NEAR (a.delayMs, c.delayMs, 0.03);
        EXPECT_EQ (a.polarityPositive, c.positive);
        EXPECT_GT (a.polarityConfidence, polarityJudgedAbove);

        if (c.pinkNoise)
        {
            EXPECT_TRUE (engine->running.load()); // restarted after the run
            engine->stop();
        }
    }

    // A fractional delay on another car.
    ASSERT_TRUE (car->stop());
    ASSERT_TRUE (car->start ("output out_1 delay_ms 3.10", server)) << car->lastLog;
    {
        const auto m = measure (*engine, sweep, 0, MeasurementRun::engineMicrophone);
        ASSERT_EQ (m.result->outcome, MeasurementRun::Outcome::completed) << m.result->status;
        const auto& d = m.result->device;
        const auto a = analyseTimeAlignment (m.result->recordings[0], sweep,
                                             calibration.latencyMsFor (d.name, d.sampleRate, d.bufferSize, 0, 0));
        ASSERT_TRUE (a.valid);
        EXPECT_NEAR (a.delayMs, 3.10, 0.03);
        EXPECT_TRUE (a.polarityPositive);
    }

    // Without the car nothing reaches the microphone: the run stops with its message
    // within the watchdog's time.
    ASSERT_TRUE (car->stop());
    {
        const auto m = measure (*engine, sweep, 0, MeasurementRun::engineMicrophone);
        EXPECT_EQ (m.result->outcome, MeasurementRun::Outcome::noInput);
        EXPECT_EQ (m.result->status, "Stopped: the input was recorded but is silent -- check the microphone and its input channel");
        EXPECT_LT (m.elapsedMs, 1000.0 * (sweepMs / 1000.0 + 0.5) + MeasurementRun::watchdogMarginMs);
    }
}
