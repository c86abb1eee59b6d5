#include <gtest/gtest.h>

#include "panels/sweep/AcousticsPanel.h"
#include "tests/engine/SettingsSandbox.h"
#include "tests/support/Artifacts.h"
#include "tests/support/JackTestSupport.h"
#include "tests/ui/ChartTestSupport.h"
#include "tests/ui/MessageLoop.h"
#include "tests/virtualcar/CarModel.cpp"

#include <cmath>
#include <string>

// The room-acoustics screen end to end: JUCE's JACK device on the test run's dummy server,
// the virtual car with a reverberant tail of known decay time between the outputs and the
// microphone. Real time: each case uses the smallest frame that holds its tail.

namespace
{
    juce::String carConfig (double rt60)
    {
        return "output out_1; noise_db -100; reverb_db 0; reverb_rt60 " + juce::String (rt60);
    }

    // What the car's own impulse response implies: its figures, computed from the
    // response the model gives for a unit impulse (no noise).
    RoomFigures impliedFigures (double rt60, double rate)
    {
        virtualcar::Config config;
        std::string error;
        EXPECT_TRUE (virtualcar::parseConfig (virtualcar::tokenize (carConfig (rt60).toStdString() + "; noise_db -1000"), config, error))
            << error;
        virtualcar::CarModel car (config, rate);
        const int n = (int) (rate * (rt60 * 70.0 / 60.0 + 0.1));
        std::vector<float> impulse ((size_t) n, 0.0f), ir ((size_t) n, 0.0f);
        impulse[0] = 1.0f;
        const float* in[] = { impulse.data() };
        car.process (in, ir.data(), n);
        return analyseRoomResponse (ir, 0, rate, 0.0f, false);
    }

    class AcousticsJack : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            server = testsupport::testJackServer();
            if (server.isEmpty())
                GTEST_SKIP() << "no JACK server (TOLM_JACK_SERVER)";
            if (testsupport::virtualCarPath().isEmpty())
                GTEST_SKIP() << "no virtual car";

            testsupport::sandboxSettingsFile();
            ReferenceLevels::getInstance().micInputChannel = 0;
            engine = std::make_unique<AudioEngine>();
            engine->initialiseAudio();
            const auto error = testsupport::openJackDevice (engine->deviceManager);
            ASSERT_TRUE (error.isEmpty()) << error;
            ASSERT_EQ (engine->sampleRate.load(), 48000.0);
            dir = testsupport::scratchDir ("acoustics-jack");
            car = std::make_unique<testsupport::VirtualCarProcess> (dir);
        }

        void TearDown() override
        {
            if (car != nullptr)
                car->stop();
            if (engine != nullptr)
            {
                engine->stop();
                engine->shutdownAudio();
            }
            car.reset();
            engine.reset();
            dir.deleteRecursively();
        }

        // Runs the screen until it has analysed a result of frames that no xrun spoiled
        // (a spoiled run is started again); true on success.
        bool measureClean (AcousticsPanel& panel, int timeoutMs)
        {
            for (int attempt = 0; attempt < 4; ++attempt)
            {
                const int xruns = testsupport::xrunCount (engine->deviceManager);
                const auto sequence = panel.worker->getResultSequence();
                panel.startButton.onClick();
                const bool got = testsupport::runMessageLoopUntil ([&] { return panel.worker->getResultSequence() > sequence
                                                                                && ! panel.worker->hasNewResults.load(); },
                                                                   timeoutMs);
                panel.stopActivity();
                if (got && testsupport::xrunCount (engine->deviceManager) == xruns)
                    return true;
            }
            return false;
        }

        juce::String server;
        std::unique_ptr<AudioEngine> engine;
        juce::File dir;
        std::unique_ptr<testsupport::VirtualCarProcess> car;
    };
}

TEST_F (AcousticsJack, MeasuresTheDecayTimeOfTheCarsTail)
{
    struct Case { double rt60; int fftSizeId; int captureId; };
    for (const Case c : { Case { 0.3, 4, 2 }, Case { 0.8, 5, 3 } })
    {
        SCOPED_TRACE ("T60 " + juce::String (c.rt60).toStdString());
        ASSERT_TRUE (car->start (carConfig (c.rt60), server)) << car->lastLog;

        AcousticsPanel panel (*engine);
        panel.setBounds (0, 0, 1230, 700);
        panel.fftSizeBox.setSelectedId (c.fftSizeId, juce::sendNotificationSync);
        panel.captureBox.setSelectedId (c.captureId, juce::sendNotificationSync);
        const int frame = 1 << panel.settings.fftOrder;
        const int timeoutMs = (int) ((frame * 1.25 + 19.0 * frame / 2) / 48.0) + 8000;
        ASSERT_TRUE (measureClean (panel, timeoutMs));

        const auto& r = panel.getResult();
        ASSERT_TRUE (r.valid);
        const double t60Ms = c.rt60 * 1000.0;
        EXPECT_NEAR (r.t20Ms, t60Ms, 0.05 * t60Ms);
        EXPECT_NEAR (r.t30Ms, t60Ms, 0.05 * t60Ms);

        const auto implied = impliedFigures (c.rt60, 48000.0);
        ASSERT_TRUE (implied.decay.edt.valid);
        EXPECT_NEAR (r.edtMs, implied.decay.edt.decayTimeMs, 0.1 * implied.decay.edt.decayTimeMs);
        EXPECT_NEAR (r.c50Db, implied.ratios.c50Db, 1.0);
        EXPECT_NEAR (r.c80Db, implied.ratios.c80Db, 1.0);
        std::printf ("T60 %.1f: EDT %.1f (%.1f) T20 %.1f T30 %.1f C50 %.2f (%.2f) C80 %.2f (%.2f)\n", c.rt60, r.edtMs,
                     implied.decay.edt.decayTimeMs, r.t20Ms, r.t30Ms, r.c50Db, implied.ratios.c50Db, r.c80Db,
                     implied.ratios.c80Db);

        charttest::savePng (charttest::render (panel), "acoustics-jack-" + juce::String (c.rt60));
        car->stop();
    }
}
