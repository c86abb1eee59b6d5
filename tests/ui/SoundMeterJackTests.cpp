#include "panels/workbench/SoundMeterPanel.h"
#include "tests/support/JackEngineRig.h"
#include "tests/ui/AudioTimeLoop.h"

#include <gtest/gtest.h>

#include <cmath>

// The sound meter on a real audio device: JUCE's JACK device on the test run's dummy
// server, with the virtual car between the outputs and the first input. Real time: short.

using SoundMeterJack = testsupport::JackEngineTest;

TEST_F (SoundMeterJack, MeterReadsACalibratorToneWeightedAndTheBenchMeasuresTheCar)
{
    const double rate = engine->deviceManager.getCurrentAudioDevice()->getCurrentSampleRate();

    SoundMeterPanel panel (*engine);
    panel.setBounds (0, 0, 1230, 700);
    panel.setVisible (true);   // the screen on show: its timer shows the level as it comes
    ASSERT_TRUE (panel.isRunning());

    {
        // A 100 Hz tone at -20 dBFS rms on the microphone: -20 dB(Z), about 19.1 dB lower
        // in A and 0.3 lower in C (IEC 61672-1 nominal values at 100 Hz).
        ASSERT_TRUE (car->start ("tone_hz 100; tone_db -20", server)) << car->lastLog;
        const std::pair<int, float> cases[] = { { 1, -20.0f }, { 2, -39.1f }, { 3, -20.3f } };
        for (auto [id, expected] : cases)
        {
            panel.getWeightingBox().setSelectedId (id, juce::sendNotificationSync);
            // 300 ms of audio after the change (more wall time on a loaded machine).
            ASSERT_TRUE (testsupport::runMessageLoopForAudio (engine->deviceManager, 300));
            testsupport::runMessageLoopFor (50);
            EXPECT_NEAR (panel.currentLevelDb, expected, 0.25f) << id;
        }
    }

    {
        // The car: +6 dB peak at 1 kHz (Q 2), 3 ms late. The bench plays to output 1 with
        // the generated noise as reference.
        car->stop();
        ASSERT_TRUE (car->start ("noise_db -110; output out_1 delay_ms 3 biquad peaking 1000 6 2", server)) << car->lastLog;
        panel.setOutputId (2);
        panel.setGeneratorOn (true);

        panel.setGeneratorOn (false);
        panel.setGeneratorOn (true);   // a fresh average
        const auto sequence = panel.getWorker().getResultSequence();
        const auto deadline = juce::Time::getMillisecondCounter() + 30000;
        while (juce::Time::getMillisecondCounter() < deadline
               && (panel.getWorker().getFrameCount() < 40 || panel.getWorker().getResultSequence() == sequence))
            testsupport::runMessageLoopFor (100);
        testsupport::runMessageLoopFor (150);
        ASSERT_FALSE (panel.getLiveMagnitude().empty()) << "no bench result";

        const auto& mag = panel.getLiveMagnitude();
        const auto& coh = panel.getLiveCoherence();
        auto bin = [&] (double hz) { return (size_t) std::lround (hz * 16384.0 / rate); };
        EXPECT_NEAR (mag[bin (1000.0)] - mag[bin (100.0)], 6.0f, 0.5f);
        EXPECT_NEAR (mag[bin (100.0)], 0.0f, 0.5f);
        EXPECT_NEAR (mag[bin (8000.0)], 0.0f, 0.5f);
        for (double hz : { 100.0, 1000.0, 8000.0 })
            EXPECT_GT (coh[bin (hz)], 0.95f) << hz;
        // The delay the car was given plus the one period of the round trip through JACK.
        const double expectedMs = 3.0 + 1000.0 * testsupport::testJackPeriod() / rate;
        EXPECT_NEAR (panel.getLiveDelayMs(), expectedMs, 0.05);
        panel.setGeneratorOn (false);
    }
    panel.stopActivity();
}
