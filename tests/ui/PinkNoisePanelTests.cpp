#include <gtest/gtest.h>

#include "engine/tuning/HarmanScore.h"
#include "panels/realtime/PinkNoisePanel.h"
#include "tests/ui/ChartTestSupport.h"
#include "tests/support/FakeAudioDevice.h"
#include "tests/ui/RealtimeTestSupport.h"

#include <cmath>
#include <cstdio>

namespace
{
    class PinkNoisePanelTest : public realtimetest::ScreenTest<PinkNoisePanel>
    {
    protected:
        // One tick with a 1 kHz tone of the given amplitude on the microphone; returns the
        // live spectrum the tick took.
        std::vector<float> tickWithTone (double amplitude)
        {
            driven.feedSine (amplitude, 1000.0);
            panel->timerCallback();
            return panel->liveSpectrum;
        }

        static std::vector<float> mean (const std::vector<std::vector<float>>& spectra)
        {
            std::vector<float> m (spectra.front().size(), 0.0f);
            for (auto& s : spectra)
                for (size_t i = 0; i < m.size(); ++i)
                    m[i] += s[i];
            for (auto& v : m)
                v /= (float) spectra.size();
            return m;
        }

        void expectAverageIs (const std::vector<float>& expected)
        {
            ASSERT_EQ (panel->averagedSpectrum.size(), expected.size());
            for (size_t i = 0; i < expected.size(); i += 31)
                ASSERT_NEAR (panel->averagedSpectrum[i], expected[i], 1e-3f) << "bin " << i;
        }
    };
}

TEST_F (PinkNoisePanelTest, StartsIdleWithItsControls)
{
    auto& p = *panel;
    EXPECT_EQ (p.startButton.getButtonText(), "Start");
    EXPECT_EQ (p.snapshotButton.getButtonText(), "Snapshot");
    EXPECT_EQ (p.outputLevelSlider.getValue(), 32.0);
    EXPECT_FLOAT_EQ (p.noise.gain.load(), 0.1024f);
    EXPECT_EQ (p.outputLevelLabel.getText(), formatLevelPercent (32.0));
    EXPECT_EQ (p.averagingBox.getText(), "Avg x3");
    EXPECT_EQ (p.statusLabel.getText(), "");
    EXPECT_EQ (p.startButton.getBounds(), juce::Rectangle<int> (8, 8, 76, 34));
    EXPECT_EQ (p.statusLabel.getBounds(), juce::Rectangle<int> (476, 8, 746, 34));
    EXPECT_EQ (p.display->getBounds(), juce::Rectangle<int> (6, 48, 1218, 646));

    // The level changes only the panel's own gain, never the engine's.
    p.outputLevelSlider.setValue (50.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (p.noise.gain.load(), 0.25f);
    EXPECT_EQ (driven.engine.outputGain.load(), 1.0f);

    EXPECT_EQ (PinkNoisePanel::averagingCountForId (0), 1);
    EXPECT_EQ (PinkNoisePanel::averagingCountForId (4), 10);
    EXPECT_EQ (PinkNoisePanel::averagingCountForId (9), 10);
}

TEST_F (PinkNoisePanelTest, CallbackWritesTheSamePinkNoiseToEveryOutput)
{
    auto& p = *panel;
    testsupport::FakeAudioDevice device (48000.0, 256);
    p.noise.audioDeviceAboutToStart (&device);
    p.noise.random.setSeed (1234);
    juce::Random reference (1234);
    PinkNoiseFilter filter;

    constexpr int n = 300;
    std::vector<float> a (n, 9.0f), b (n, 9.0f);
    float* outs[] = { nullptr, a.data(), b.data() };
    p.noise.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 3, n, {});

    for (int i = 0; i < n; ++i)
    {
        const float expected = (float) ((double) filter.next (nextWhiteNoise (reference)) * (double) 0.1024f);
        ASSERT_EQ (a[(size_t) i], expected) << i;
        ASSERT_EQ (b[(size_t) i], expected) << i;
    }

    // No output at all, or only null outputs: nothing to do.
    float* none[] = { nullptr, nullptr };
    p.noise.audioDeviceIOCallbackWithContext (nullptr, 0, none, 2, n, {});
    p.noise.audioDeviceIOCallbackWithContext (nullptr, 0, nullptr, 0, n, {});
}

TEST_F (PinkNoisePanelTest, AveragesTheNewestSpectraOfTheChoice)
{
    auto& p = *panel;
    p.startButton.onClick();
    ASSERT_TRUE (p.running);
    EXPECT_EQ (p.statusLabel.getText(), "Measuring...");

    // "Avg x3": the first tick equals Live, then the mean of two, then of the newest three.
    const auto s1 = tickWithTone (0.5);
    expectAverageIs (s1);
    const auto s2 = tickWithTone (0.05);
    expectAverageIs (mean ({ s1, s2 }));
    const auto s3 = tickWithTone (0.2);
    const auto s4 = tickWithTone (0.01);
    expectAverageIs (mean ({ s2, s3, s4 }));
    EXPECT_EQ (p.display->traces[0].name, "Live");
    EXPECT_EQ (p.display->traces[1].name, "Avg");
    EXPECT_EQ (p.statusLabel.getText(), "Measuring... (4 frames)  Avg: 1.0 s of audio");   // 3 x 16384 samples

    // "Instant": Avg equals Live and the history is dropped.
    p.averagingBox.setSelectedId (1, juce::sendNotificationSync);
    const auto s5 = tickWithTone (0.3);
    expectAverageIs (s5);
    EXPECT_TRUE (p.history.empty());

    // "Avg x10" then "Avg x3": the newest three remain.
    p.averagingBox.setSelectedId (4, juce::sendNotificationSync);
    std::vector<std::vector<float>> taken;
    for (double a : { 0.5, 0.1, 0.02, 0.3, 0.04 })
        taken.push_back (tickWithTone (a));
    expectAverageIs (mean (taken));
    p.averagingBox.setSelectedId (2, juce::sendNotificationSync);
    const auto s11 = tickWithTone (0.07);
    EXPECT_EQ (p.history.size(), 3u);
    expectAverageIs (mean ({ taken[3], taken[4], s11 }));

    p.stopActivity();
    EXPECT_FALSE (p.running);
    EXPECT_FALSE (p.isTimerRunning());
    EXPECT_EQ (p.startButton.getButtonText(), "Start");
    EXPECT_EQ (p.statusLabel.getText(), "Stopped  (11 frames)");

    // A new start resets the count and the average, not the live spectrum.
    p.startButton.onClick();
    EXPECT_EQ (p.frameCount, 0);
    EXPECT_TRUE (p.averagedSpectrum.empty());
    EXPECT_FALSE (p.liveSpectrum.empty());
    p.startButton.onClick();
    EXPECT_FALSE (p.running);
}

TEST_F (PinkNoisePanelTest, AveragesFramesThatShareNoAudio)
{
    // Noise on the microphone, 1536 new samples (32 ms) between the timer's ticks, as the
    // device delivers it: the analyser's 16384-sample window holds mostly the audio of the
    // tick before. With "Avg x10" the average must hold ten windows that share nothing.
    auto& p = *panel;
    p.averagingBox.setSelectedId (4, juce::sendNotificationSync);
    p.startButton.onClick();

    juce::Random random (7);
    std::vector<float> mic ((size_t) realtimetest::block);
    const auto feed = [&] (int samples)
    {
        for (int done = 0; done < samples; done += realtimetest::block)
        {
            for (auto& v : mic)
                v = 0.3f * (random.nextFloat() * 2.0f - 1.0f);
            enginetest::runBlock (driven.engine, { mic, mic }, 2, realtimetest::block);
        }
    };
    feed (16384);
    for (int tick = 0; tick < 115; ++tick)
    {
        feed (3 * realtimetest::block);
        p.timerCallback();
    }
    ASSERT_EQ (p.history.size(), 10u);
    EXPECT_EQ (p.frameCount, 11);   // one every 11 ticks (16896 new samples)
    EXPECT_TRUE (p.statusLabel.getText().endsWith ("Avg: 3.4 s of audio")) << p.statusLabel.getText();

    // The scatter of the averaged trace over the bins of a flat spectrum: one spectrum of
    // noise scatters by 5.57 dB (the dB of an exponentially distributed power), the dB
    // mean of ten independent ones by 5.57 / sqrt (10) = 1.76 dB.
    const auto spread = [] (const std::vector<float>& v)
    {
        double sum = 0.0, squares = 0.0;
        int n = 0;
        for (size_t k = 200; k < 6000; ++k, ++n)
        {
            sum += v[k];
            squares += (double) v[k] * v[k];
        }
        return std::sqrt (squares / n - (sum / n) * (sum / n));
    };
    std::printf ("live trace spread %.2f dB, average of ten %.2f dB\n", spread (p.liveSpectrum), spread (p.averagedSpectrum));
    EXPECT_NEAR (spread (p.liveSpectrum), 5.57, 0.5);
    EXPECT_NEAR (spread (p.averagedSpectrum), 1.76, 0.35);
    p.stopActivity();
}

TEST_F (PinkNoisePanelTest, SnapshotsRotateOverTheTracesThatExist)
{
    auto& p = *panel;
    p.takeSnapshot(); // nothing measured yet: ignored
    EXPECT_TRUE (p.snapshots.empty());
    EXPECT_EQ (p.statusLabel.getText(), "");

    const juce::uint32 colours[] = { 0xfff87171, 0xfffbbf24, 0xff6bcb77, 0xff60a5fa };
    for (int n = 1; n <= 9; ++n)
    {
        tickWithTone (0.5 / n); // taken while stopped: the last live spectrum counts
        p.takeSnapshot();
        const int slot = (n - 1) % 4;
        const auto& trace = p.display->traces[(size_t) (2 + slot)];
        EXPECT_EQ (trace.name, "Snap " + std::to_string (n));
        EXPECT_EQ (trace.colour.getARGB(), colours[slot]);
        EXPECT_EQ (trace.values, p.liveSpectrum);
        EXPECT_EQ (p.statusLabel.getText(), "Snapshot " + juce::String (n) + " saved");
    }
    EXPECT_EQ (p.snapshots.size(), 9u);
    // Every drawn trace holds one of the four newest snapshots.
    EXPECT_EQ (p.display->traces[2].name, "Snap 9");
    EXPECT_EQ (p.display->traces[3].name, "Snap 6");
    EXPECT_EQ (p.display->traces[4].name, "Snap 7");
    EXPECT_EQ (p.display->traces[5].name, "Snap 8");

    juce::Image image (juce::Image::ARGB, p.getWidth(), p.getHeight(), true);
    {
        juce::Graphics g (image);
        p.paintEntireComponent (g, true);
    }
    charttest::savePng (image, "pinknoise-panel");
}

TEST_F (PinkNoisePanelTest, InAWindowTheControlsAnswerTheMouse)
{
    auto& p = *panel;
    charttest::Mouse mouse (p);
    const auto centreOf = [] (const juce::Component& c) { return c.getBounds().getCentre().toFloat(); };

    mouse.click (centreOf (p.startButton));
    EXPECT_TRUE (p.running);
    EXPECT_EQ (p.startButton.getButtonText(), "Stop");
    EXPECT_TRUE (p.startButton.getToggleState());
    EXPECT_EQ (p.statusLabel.getText(), "Measuring...");
    EXPECT_EQ (p.getTimerInterval(), 33);

    // The running timer takes the microphone's tone: one frame per spectrum.
    driven.feedSine (0.5, 1000.0);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return p.frameCount > 0; }, 2000));
    EXPECT_TRUE (p.statusLabel.getText().startsWith ("Measuring... (" + juce::String (p.frameCount) + " frames)  Avg: "));
    EXPECT_EQ (p.display->traces[0].name, "Live");

    mouse.click (centreOf (p.snapshotButton));
    EXPECT_EQ (p.statusLabel.getText(), "Snapshot 1 saved");
    EXPECT_EQ (p.display->traces[2].name, "Snap 1");
    testsupport::runMessageLoopFor (40);
    EXPECT_EQ (p.statusLabel.getText(), "Snapshot 1 saved") << "readable for a moment, not replaced at the next tick";
    charttest::savePng (p.createComponentSnapshot (p.getLocalBounds()), "pinknoise-window");

    mouse.click (centreOf (p.startButton));
    EXPECT_FALSE (p.running);
    EXPECT_FALSE (p.isTimerRunning());
    EXPECT_EQ (p.startButton.getButtonText(), "Start");
    EXPECT_FALSE (p.startButton.getToggleState());
    EXPECT_EQ (p.statusLabel.getText(), "Stopped  (" + juce::String (p.frameCount) + " frames)");
}
