#include "panels/workbench/OscilloscopePanel.h"
#include "tests/support/JackEngineRig.h"
#include "tests/ui/LiveEQTestSupport.h"
#include "tests/ui/AudioTimeLoop.h"

#include <gtest/gtest.h>

#include <cmath>

// The oscilloscope on a real audio device: JUCE's JACK device on the test run's dummy
// server, with the virtual car between the outputs and the first input. Real time: short.

using OscilloscopeJack = testsupport::JackEngineTest;

TEST_F (OscilloscopeJack, GeneratorSineThroughTheCarShowsTriggeredWithTheCarsLevel)
{
    // Output 1 reaches input 1 at -6 dB; input 2 stays silent.
    ASSERT_TRUE (car->start ("noise_db -130; output out_1 gain_db -6", server)) << car->lastLog;

    {
        OscilloscopePanel panel (*engine);
        panel.setBounds (0, 0, 1230, 700);
        liveeqtest::click (panel.startButton);
        liveeqtest::click (panel.genButton); // 1 kHz sine, amplitude 0.5
        ASSERT_TRUE (panel.callbackRegistered);

        // The frames of at least 150 ms of ticks, from a quarter second of audio on (more
        // wall time on a loaded machine, whose server periods come late).
        ASSERT_TRUE (testsupport::runMessageLoopForAudio (engine->deviceManager, 250));
        panel.display->clearHistory();
        testsupport::runMessageLoopFor (150);
        testsupport::runMessageLoopUntil ([&] { return panel.display->historyCh1.size() >= 2; }, 10000);
        const std::vector<std::vector<float>> frames (panel.display->historyCh1.begin(), panel.display->historyCh1.end());
        ASSERT_GE (frames.size(), 2u);

        const double gain = std::pow (10.0, -6.0 / 20.0) * 0.5; // the car's gain times the amplitude
        for (const auto& frame : frames)
        {
            ASSERT_EQ (frame.size(), 4800u); // 10 ms/div
            // Triggered: the frame starts on a rising crossing of level 0.
            EXPECT_GE (frame[0], 0.0f);
            EXPECT_LT (frame[0], 0.04f);
            EXPECT_GT (frame[1], frame[0]);

            const auto levels = measureScopeFrame (frame);
            EXPECT_NEAR (levels.peakToPeak, 2.0 * gain, 0.02 * 2.0 * gain);
            EXPECT_NEAR (levels.rms, gain / std::sqrt (2.0), 0.02 * gain / std::sqrt (2.0));

            // 1 kHz: 48 samples per period between the first and the last rising crossing.
            std::vector<int> crossings;
            for (size_t i = 1; i < frame.size(); ++i)
                if (frame[i - 1] < 0.0f && frame[i] >= 0.0f)
                    crossings.push_back ((int) i);
            ASSERT_GE (crossings.size(), 9u);
            const double period = (double) (crossings.back() - crossings.front()) / (double) (crossings.size() - 1);
            EXPECT_NEAR (48000.0 / period, 1000.0, 1.0);
        }

        // Stable: successive frames start at the same phase.
        for (size_t k = 1; k < frames.size(); ++k)
            for (size_t i = 0; i < 480; ++i)
                ASSERT_NEAR (frames[k][i], frames[0][i], 0.01f) << "frame " << k << " sample " << i;

        EXPECT_TRUE (panel.readoutLabel.getText().startsWith ("CH1: Vpp="));
        panel.stopActivity();
        EXPECT_FALSE (panel.callbackRegistered);
    }
}
