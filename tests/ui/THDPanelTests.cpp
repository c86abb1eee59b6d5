/*
 * Exercises the THD / IMD screen by hand: the fixture prepares the tone callback, feed() pushes a
 * synthetic microphone signal through it block by block, and analyseNewest() turns what was
 * captured into bars and a result text. Feeding has to come before analysing, because the analysis
 * reads what the callback recorded. Controls are set with synchronous notifications, so the values
 * the callback reads have changed before the next statement. The last tests cover starting and
 * stopping, the hand-over with the engine's own signal, and the layout.
 */
#include "panels/sweep/THDPanel.h"
#include "tests/ui/ChartTestSupport.h"
#include "tests/support/FakeAudioDevice.h"
#include "tests/ui/SweepTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

// The THD / IMD screen without an audio device: the test calls its audio callback with
// known microphone signals and its analysis directly.

namespace
{
    constexpr double pi = 3.14159265358979323846;

    struct THDPanelTest : public sweeptest::ScreenTest<THDPanel>
    {
        THDPanelTest() : ScreenTest (836, 528)
        {
            testsupport::runMessageLoopFor (20);   // the sliders' asynchronous first values
            panel->tones.audioDeviceAboutToStart (nullptr);   // 48 kHz, empty ring
        }

        // Feeds one second of mic(t) through the callback in blocks of 480; returns the
        // first output channel.
        template <typename Signal>
        std::vector<float> feed (Signal&& mic, int numSamples = 48000)
        {
            // The loop works in whole blocks, so numSamples should be a multiple of 480: 500 would
            // feed and return 960 samples.
            std::vector<float> in (480), out0 (480), out1 (480), played;
            for (int done = 0; done < numSamples; done += 480)
            {
                // Time counts on from the block's start, so the signal has no jump between blocks:
                // the second block begins at 480 / 48000 = 0.01 s. Each call of feed() starts
                // again at t = 0.
                for (int i = 0; i < 480; ++i)
                    in[(size_t) i] = (float) mic ((double) (done + i) / 48000.0);
                const float* inputs[] { in.data() };
                float* outputs[] { out0.data(), out1.data() };
                panel->tones.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, 480, {});
                // Both outputs must carry the same samples, which is why returning only the first
                // is enough.
                EXPECT_EQ (out0, out1);
                played.insert (played.end(), out0.begin(), out0.end());
            }
            return played;
        }
    };
}

TEST_F (THDPanelTest, StartsWithItsControls)
{
    EXPECT_EQ (panel->startButton.getButtonText(), "Start");
    EXPECT_EQ (panel->modeBox.getText(), "THD (single freq)");
    EXPECT_EQ (panel->levelBox.getText(), "-12 dBFS");
    EXPECT_EQ (panel->f1Label.getText(), "1000 Hz");
    EXPECT_EQ (panel->f2Label.getText(), "60 Hz");
    // A skew below 1 gives the low frequencies more of the slider's travel.
    EXPECT_NEAR (panel->f1Slider.getSkewFactor(), 0.2299, 0.0005);
    EXPECT_EQ (panel->bars->promptText(), "Press Start to measure harmonics");

    // The levels are compared exactly, so -24 dB is the rounded 0.063, not 0.0625.
    struct Case { int id; float level; };
    for (auto c : { Case { 1, 0.5f }, Case { 2, 0.25f }, Case { 3, 0.125f }, Case { 4, 0.063f } })
    {
        panel->levelBox.setSelectedId (c.id, juce::sendNotificationSync);
        EXPECT_EQ (panel->tones.level.load(), c.level);
    }

    panel->f1Slider.setValue (3000.0, juce::sendNotificationSync);
    EXPECT_EQ (panel->f1Label.getText(), "3000 Hz");
    EXPECT_EQ (panel->tones.f1Hz.load(), 3000.0f);
}

TEST_F (THDPanelTest, PlaysTheToneAndReadsTheHarmonicsOfTheMicrophone)
{
    const auto played = feed ([] (double t)
    {
        // The microphone's fundamental is 0.3 while the played tone peaks at 0.25, so the
        // percentages below only fit when taken relative to the captured fundamental.
        const double w = 2.0 * pi * 1000.0 * t;
        return 0.3 * (std::sin (w) + 0.01 * std::sin (2.0 * w) + 0.005 * std::sin (3.0 * w));
    });

    // The tone on every output: 1 kHz at the level's peak amplitude.
    float peak = 0.0f;
    for (float v : played)
        peak = std::max (peak, std::abs (v));
    EXPECT_NEAR (peak, 0.25f, 0.001f);
    // 1 kHz takes 48 samples per cycle at 48 kHz, so sample 12 is the first crest. It reaches 0.25
    // only if the tone starts at phase zero and at full level, without a fade-in.
    EXPECT_NEAR (played[12], 0.25f * std::sin ((float) (2.0 * pi * 1000.0 * 12.0 / 48000.0)), 1e-4f);

    panel->analyseNewest();
    ASSERT_EQ (panel->bars->bars.size(), 9u);
    // The bars start at the second harmonic, so bars[0] is the 1 % at 2 kHz and bars[1] the 0.5 %
    // at 3 kHz.
    EXPECT_NEAR (panel->bars->bars[0].percent, 1.0f, 0.01f);
    EXPECT_NEAR (panel->bars->bars[1].percent, 0.5f, 0.01f);
    EXPECT_EQ (panel->bars->bars[0].order, 2);
    EXPECT_EQ (panel->bars->bars[0].freqHz, 2000.0f);
    EXPECT_NEAR (panel->bars->bars[0].levelDb, -40.0f, 0.1f);
    // The amplitude is a ratio to the fundamental, 0.01, not the absolute 0.3 * 0.01 = 0.003; 20
    // log10 (0.01) gives the -40 dB above.
    EXPECT_NEAR (panel->bars->bars[0].amplitude, 0.01f, 1e-4f);
    // The harmonics add as a root of squares: sqrt (1^2 + 0.5^2) = 1.118 %, which is -39.0 dB.
    EXPECT_NEAR (panel->bars->total, 1.118f, 0.01f);
    EXPECT_EQ (panel->resultLabel.getText(), "THD = 1.118%  |  -39.0 dB");

    charttest::savePng (panel->createComponentSnapshot (panel->getLocalBounds()), "thd-panel");
}

TEST_F (THDPanelTest, SilenceAndNoiseShowNoNumbers)
{
    panel->analyseNewest();   // nothing captured yet: unchanged
    EXPECT_TRUE (panel->resultLabel.getText().isEmpty());

    feed ([] (double) { return 0.0; });
    panel->analyseNewest();
    EXPECT_TRUE (panel->bars->bars.empty());
    EXPECT_EQ (panel->resultLabel.getText(), THDPanel::noSignalText());
    EXPECT_EQ (panel->bars->message, THDPanel::noSignalText());

    // The fixed seed gives the same noise on each run, spread evenly within +-0.05.
    juce::Random random (5);
    feed ([&] (double) { return 0.1 * (random.nextDouble() - 0.5); });
    panel->analyseNewest();
    EXPECT_EQ (panel->resultLabel.getText(), THDPanel::noSignalText());
}

TEST_F (THDPanelTest, IntermodulationOfTheSmpteTwoTone)
{
    panel->modeBox.setSelectedId (2, juce::sendNotificationSync);
    // The box's ids count from 1 and the callback's modes from 0, so id 2 is mode 1.
    EXPECT_EQ (panel->tones.mode.load(), 1);
    EXPECT_EQ (panel->bars->promptText(), "Press Start to measure intermodulation products");
    panel->f1Slider.setValue (7000.0, juce::sendNotificationSync);

    // The played two-tone: peak at the level, the low tone four times the high one.
    const auto played = feed ([] (double t)
    {
        // The low tone is at 60 Hz because the second slider keeps its initial value. Both
        // sidebands are scaled by the high tone's 0.05, the reference for the percentage.
        const double hi = 2.0 * pi * 7000.0 * t, lo = 2.0 * pi * 60.0 * t;
        // 1 % sidebands at F1 +- F2 (0.707 % each side gives 1 % combined).
        return 0.05 * std::sin (hi) + 0.2 * std::sin (lo)
             + 0.05 * 0.00707 * (std::sin (hi + lo) + std::sin (hi - lo));
    });
    float peak = 0.0f;
    for (float v : played)
        peak = std::max (peak, std::abs (v));
    // The sum reaches 0.2 + 0.05 only where both crests meet, so the sampled peak may fall
    // slightly short.
    EXPECT_NEAR (peak, 0.25f, 0.003f);

    panel->analyseNewest();
    ASSERT_EQ (panel->bars->bars.size(), 4u);
    EXPECT_EQ (panel->bars->prefix, "IM");
    // One bar stands for the pair of sidebands and carries the upper one's frequency, 7000 + 60
    // Hz.
    EXPECT_EQ (panel->bars->bars[0].freqHz, 7060.0f);
    EXPECT_NEAR (panel->bars->bars[0].percent, 1.0f, 0.03f);
    // The signal holds no products beyond F1 +- F2, so the next bar has to stay near zero.
    EXPECT_LT (panel->bars->bars[1].percent, 0.05f);
    EXPECT_TRUE (panel->resultLabel.getText().startsWith ("IMD(SMPTE) = 1.0"));
}

TEST_F (THDPanelTest, StartAndStopWithoutADevice)
{
    panel->start();
    EXPECT_TRUE (panel->isRunning());
    EXPECT_EQ (panel->startButton.getButtonText(), "Stop");
    EXPECT_TRUE (panel->startButton.getToggleState());
    panel->stopActivity();
    EXPECT_FALSE (panel->isRunning());
    EXPECT_EQ (panel->startButton.getButtonText(), "Start");
    panel->stopActivity();   // a second stop does nothing
}

TEST_F (THDPanelTest, StartStopsTheEnginesSignalAndStopRestoresIt)
{
    // The engine's signal comes back only on an open device.
    testsupport::openFakeDevice (engine.deviceManager, 48000.0, 256, 2, 2);
    engine.setSource (1);
    // Without a running signal here, the checks for its stop and return would prove nothing.
    ASSERT_TRUE (engine.running.load());
    panel->start();
    EXPECT_FALSE (engine.running.load());
    panel->stopActivity();
    EXPECT_TRUE (engine.running.load());
    engine.stop();
    engine.deviceManager.closeAudioDevice();
}

TEST_F (THDPanelTest, EveryControlInsideTheSmallestScreenArea)
{
    for (auto* c : panel->getChildren())
    {
        EXPECT_TRUE (panel->getLocalBounds().contains (c->getBounds()));
        // A child of zero width could still lie within the bounds, so containment alone would not
        // show that it was laid out.
        EXPECT_GT (c->getWidth(), 0);
    }
}
