#include "panels/tuning/ChannelCenterPanel.h"
#include "tests/support/JackEngineRig.h"
#include "tests/ui/MessageLoop.h"

#include <gtest/gtest.h>

// The channel centring screen end to end: JUCE's JACK device on the test run's dummy
// server, the virtual car between the outputs and the microphone. Real time: two short
// tests (a row of two 2.1 s passes, then one failed pass; one pass among noise bursts).

using ChannelCenterJack = testsupport::JackEngineTest;

TEST_F (ChannelCenterJack, ALateQuietLeftTweeterReadsItsPositionAndAMutedCarFails)
{
    // The left tweeter arrives 0.35 ms after the right one and 1 dB quieter (the 1 ms both
    // share stands for the distance to the seat). Its place: 0.35 / 0.7 + 1 / 10 = +60 %.
    ASSERT_TRUE (car->start ("output out_1 delay_ms 1.35 gain_db -1; output out_2 delay_ms 1.0", server)) << car->lastLog;

    ChannelCenterPanel panel (*engine);
    panel.setSize (1000, 760);
    ASSERT_EQ (panel.selectedOutputs (true), std::vector<int> { 0 });
    ASSERT_EQ (panel.selectedOutputs (false), std::vector<int> { 1 });

    panel.rowButtons[0].triggerClick();
    testsupport::runMessageLoopUntil ([&] { return panel.phase != 0; }, 1000);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return panel.phase == 0; }, 30000));
    ASSERT_TRUE (panel.rowResults[0].valid) << panel.rowTexts[0];
    const auto& row = panel.rowResults[0];
    const float position = ChannelCentring::position (row);
    std::printf ("centring: level difference %.3f dB, arrival difference %.4f ms, position %.3f\n", row.levelDb,
                 row.delayMs, position);
    EXPECT_NEAR (position, 0.35f / 0.7f + 1.0f / 10.0f, 0.05f);
    EXPECT_NEAR (row.delayMs, 0.35f, 0.01f);
    EXPECT_NEAR (row.levelDb, -1.0f, 0.2f);
    EXPECT_TRUE (panel.rowTexts[0].isEmpty());

    // The amplifier muted: the microphone hears only its own hiss. The pass completes but
    // finds no probe; the row says so and the others stay usable.
    car->stop();
    ASSERT_TRUE (car->start ("noise_db -60", server)) << car->lastLog;
    panel.startRow (1);
    ASSERT_EQ (panel.phase, 1);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return panel.phase == 0; }, 30000));
    EXPECT_FALSE (panel.rowResults[1].valid);
    EXPECT_EQ (panel.rowTexts[1], ChannelCenterPanel::failureText());
    EXPECT_FALSE (ChannelCentring::passFound (panel.lastPass));
    EXPECT_TRUE (panel.rowResults[0].valid);
    panel.stopActivity();
}

TEST_F (ChannelCenterJack, NoiseBurstsWithoutTheProbeAreNotAPosition)
{
    // No output reaches the microphone, but a door, a voice or traffic does: 0.6 s of
    // noise every 2.3 s, so every 2.1 s pass meets at least part of a burst.
    ASSERT_TRUE (car->start ("burst_db -20 burst_ms 600 burst_every_ms 2300 noise_db -90", server)) << car->lastLog;

    ChannelCenterPanel panel (*engine);
    panel.setSize (1000, 760);
    panel.startRow (0);
    ASSERT_EQ (panel.phase, 1);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return panel.phase == 0; }, 30000));
    std::printf ("bursts: peak/rms %.1f, matched %.4f, lag spread %.3f ms\n", panel.lastPass.peakToRms,
                 panel.lastPass.matchedFraction, panel.lastPass.lagSpreadMs);
    EXPECT_FALSE (ChannelCentring::passFound (panel.lastPass));
    EXPECT_FALSE (panel.rowResults[0].valid);
    EXPECT_EQ (panel.rowTexts[0], ChannelCenterPanel::failureText());
    panel.stopActivity();
}
