#include "panels/tuning/ChannelCenterPanel.h"
#include "tests/support/JackEngineRig.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/ui/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>

// The channel centring screen end to end: JUCE's JACK device on the test run's dummy
// server, the virtual car between the outputs and the microphone. Real time: three short
// tests (a row of two 2.1 s passes, then one failed pass; one pass among noise bursts;
// two rows across a change of the server's period).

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

namespace
{
    // The size of the blocks the device delivers now, outside the program's own code.
    class BlockSizeWatch : public juce::AudioIODeviceCallback
    {
    public:
        explicit BlockSizeWatch (juce::AudioDeviceManager& m) : manager (m) { manager.addAudioCallback (this); }
        ~BlockSizeWatch() override { manager.removeAudioCallback (this); }

        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int numSamples,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            clearOutputs (outputs, numOutputs, numSamples);
            last.store (numSamples);
        }
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}

        std::atomic<int> last { 0 };

    private:
        juce::AudioDeviceManager& manager;
    };

    // Sets the period of the test run's server with jack_bufsize, as any JACK client may,
    // and waits until the device's blocks have that size. The run's own period comes back
    // when this goes, also when the test failed half-way, so that the tests after it find
    // the server as the test command started it.
    class ServerPeriod
    {
    public:
        ServerPeriod (juce::AudioDeviceManager& m, const juce::String& serverName, juce::File logFolder)
            : environment ("JACK_DEFAULT_SERVER", serverName), logs (std::move (logFolder)), watch (m)
        {
        }

        ~ServerPeriod()
        {
            if (changed)
                set (testsupport::testJackPeriod());
        }

        // What counts is the device's blocks having the new size. On two busy cores under
        // AddressSanitizer, jack_bufsize's client can take over 20 s to open on the synchronous
        // server (the server then logs "ClientOpen write error" for the client the old 20 s
        // bound killed, and the period stayed): the command gets a minute, and is given again
        // only when it ended without the device's blocks ever taking the size.
        bool set (int period)
        {
            changed = true;
            const auto reached = [&] { return watch.last.load() == period; };
            for (int attempt = 0; attempt < 3 && ! reached(); ++attempt)
            {
                testsupport::runCommand ({ "jack_bufsize", std::to_string (period) }, logs.getChildFile ("jack_bufsize.log"), 60000);
                if (testsupport::waitFor (reached, 30000))
                    return true;
            }
            return reached();
        }

    private:
        testsupport::ScopedEnvironment environment;
        juce::File logs;
        BlockSizeWatch watch;
        bool changed = false;
    };
}

TEST_F (ChannelCenterJack, APeriodChangeBetweenTheSidesIsNoPosition)
{
    // The tweeter of the first test (+60 %). Between its left and its right pass another
    // JACK client doubles the server's period, or halves it: the round trip through the
    // car moves by one old period, a difference the screen must not read as the sides'.
    ASSERT_TRUE (car->start ("output out_1 delay_ms 1.35 gain_db -1; output out_2 delay_ms 1.0", server)) << car->lastLog;
    const int period = testsupport::testJackPeriod();
    ServerPeriod serverPeriod (engine->deviceManager, server, rig->dir);

    ChannelCenterPanel panel (*engine);
    panel.setSize (1000, 760);

    struct Case
    {
        int first, second; // the period of the left and of the right pass
    };
    for (const auto c : { Case { period, 2 * period }, Case { 2 * period, period } })
    {
        SCOPED_TRACE (juce::String (c.first) + " -> " + juce::String (c.second));
        ASSERT_TRUE (serverPeriod.set (c.first));

        panel.startRow (0);
        ASSERT_EQ (panel.phase, 1);
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return panel.phase != 1; }, 30000));
        ASSERT_EQ (panel.phase, 2) << panel.rowTexts[0]; // the left side was heard
        // In the pause (its timer waits while this runs on the message thread).
        ASSERT_TRUE (serverPeriod.set (c.second));
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return panel.phase == 0; }, 30000));

        EXPECT_FALSE (panel.rowResults[0].valid) << "position " << ChannelCentring::position (panel.rowResults[0]);
        EXPECT_EQ (panel.rowTexts[0], juce::String::fromUTF8 ("두 측정 사이에 버퍼가 바뀜 (") + juce::String (c.first)
                                          + juce::String::fromUTF8 (" → ") + juce::String (c.second)
                                          + juce::String::fromUTF8 (") -- 다시 시도하세요"));
        EXPECT_TRUE (panel.rowFailed[0]);
        EXPECT_EQ (engine->deviceManager.getCurrentAudioDevice()->getCurrentBufferSizeSamples(), c.second)
            << "the device reports the period it runs with";
    }
    panel.stopActivity();
}
