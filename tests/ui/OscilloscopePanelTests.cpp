#include "panels/workbench/OscilloscopePanel.h"
#include "tests/engine/SettingsSandbox.h"
#include "tests/support/FakeAudioDevice.h"
#include "tests/ui/ChartTestSupport.h"
#include "tests/ui/LiveEQTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

// The oscilloscope screen on a fake device opened in the engine's device manager: the test
// renders blocks through the manager (as a driver would) and runs the screen's timer.

namespace
{
    using liveeqtest::click;
    constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

    struct ScopePanelTest : public ::testing::Test
    {
        void open (double rate = 48000.0, int block = 480, int inputs = 2, int outputs = 2)
        {
            testsupport::sandboxSettingsFile();
            device = testsupport::openFakeDevice (engine.deviceManager, rate, block, inputs, outputs);
            ASSERT_NE (device, nullptr);
            panel = std::make_unique<OscilloscopePanel> (engine);
            panel->setSize (1230, 700);
            this->block = block;
            this->inputs = inputs;
        }

        void TearDown() override
        {
            panel.reset();
            engine.deviceManager.closeAudioDevice();
        }

        // Renders numSamples through the device: CH1 a sine of the given period and
        // amplitude, CH2 its negative. Returns output 0.
        std::vector<float> feed (int numSamples, double period = 480.0, double amplitude = 0.5)
        {
            std::vector<float> a ((size_t) block), b ((size_t) block), o0 ((size_t) block), o1 ((size_t) block), all;
            for (int done = 0; done < numSamples; done += block)
            {
                for (int i = 0; i < block; ++i, ++t)
                {
                    a[(size_t) i] = (float) (amplitude * std::sin (twoPi * (double) t / period + 0.01));
                    b[(size_t) i] = -a[(size_t) i];
                }
                std::vector<const float*> in;
                if (inputs >= 1) in.push_back (a.data());
                if (inputs >= 2) in.push_back (b.data());
                std::vector<float*> out { o0.data(), o1.data() };
                device->renderBlock (in, out, block);
                all.insert (all.end(), o0.begin(), o0.end());
            }
            return all;
        }

        // Whether the manager calls the panel: only then does a playing generator sound.
        bool registeredWithDevice()
        {
            const bool gen = panel->scope.generatorOn.load();
            panel->scope.generatorOn = true;
            const auto out = feed (block);
            panel->scope.generatorOn = gen;
            return std::any_of (out.begin(), out.end(), [] (float v) { return v != 0.0f; });
        }

        AudioEngine engine;
        testsupport::FakeAudioDevice* device = nullptr;
        std::unique_ptr<OscilloscopePanel> panel;
        int block = 480, inputs = 2;
        long long t = 0;
    };
}

TEST_F (ScopePanelTest, ControlsStartAsDescribed)
{
    open();
    auto& p = *panel;
    EXPECT_EQ (p.voltsBoxCh1.getNumItems(), 6);
    EXPECT_EQ (p.voltsBoxCh1.getItemText (0), "0.05 V");
    EXPECT_EQ (p.voltsBoxCh1.getItemText (5), "2.00 V");
    EXPECT_EQ (p.voltsBoxCh2.getText(), "0.50 V");
    EXPECT_EQ (p.timeBaseBox.getItemText (0), "100 us/div");
    EXPECT_EQ (p.timeBaseBox.getItemText (1), "500 us/div");
    EXPECT_EQ (p.timeBaseBox.getItemText (9), "200 ms/div");
    EXPECT_EQ (p.timeBaseBox.getText(), "10 ms/div");
    EXPECT_EQ (p.triggerModeBox.getText(), "AUTO");
    EXPECT_EQ (p.mathModeBox.getItemText (2), "CH1xCH2");
    EXPECT_EQ (p.waveformBox.getNumItems(), 10);
    EXPECT_EQ (p.waveformBox.getItemText (3), "Saw Up");
    EXPECT_EQ (p.genButton.getButtonText(), "Gen: OFF");
    EXPECT_TRUE (p.ch1Button.getToggleState() && p.ch2Button.getToggleState());
    EXPECT_FALSE (p.mathButton.getToggleState());
    EXPECT_EQ (p.triggerLabel.getText(), "T:0.00");
    EXPECT_FALSE (p.isTimerRunning());
    EXPECT_FALSE (p.callbackRegistered);
    EXPECT_FALSE (registeredWithDevice());

    // The frequency: the construction text, then the handler's own after its
    // asynchronous first call; 1000 Hz at the middle of the slider's travel.
    EXPECT_EQ (p.frequencyLabel.getText(), "1000 Hz");
    testsupport::runMessageLoopFor (20);
    EXPECT_EQ (p.frequencyLabel.getText(), "1.0kHz");
    EXPECT_NEAR (p.frequencySlider.proportionOfLengthToValue (0.5), 1000.0, 1e-6);
    const std::pair<double, const char*> texts[] { { 999.0, "999Hz" }, { 20000.0, "20.0kHz" }, { 20.0, "20Hz" } };
    for (auto [hz, text] : texts)
    {
        p.frequencySlider.setValue (hz, juce::sendNotificationSync);
        EXPECT_EQ (p.frequencyLabel.getText(), text);
        EXPECT_EQ (p.scope.frequency.load(), (float) hz);
    }
}

TEST_F (ScopePanelTest, RegisteredExactlyWhileCaptureOrGeneratorIsOn)
{
    open();
    auto& p = *panel;
    click (p.startButton);
    EXPECT_TRUE (p.running && p.callbackRegistered && p.isTimerRunning());
    EXPECT_EQ (p.startButton.getButtonText(), "Stop");
    EXPECT_TRUE (registeredWithDevice());

    click (p.genButton);
    EXPECT_EQ (p.genButton.getButtonText(), "Gen:ON");
    EXPECT_TRUE (p.scope.generatorOn.load());

    click (p.startButton); // Stop ends the generator as well
    EXPECT_FALSE (p.running || p.scope.generatorOn || p.callbackRegistered || p.isTimerRunning());
    EXPECT_EQ (p.genButton.getButtonText(), "Gen:OFF");
    EXPECT_FALSE (p.genButton.getToggleState());
    EXPECT_EQ (p.startButton.getButtonText(), "Start");
    EXPECT_FALSE (registeredWithDevice());

    // The generator alone: registered, no timer; its tone on every output.
    click (p.genButton);
    EXPECT_TRUE (p.callbackRegistered);
    EXPECT_FALSE (p.isTimerRunning());
    std::vector<float> a (480), b (480), o0 (480), o1 (480);
    std::vector<float*> out { o0.data(), o1.data() };
    device->renderBlock ({ a.data(), b.data() }, out, 480);
    EXPECT_NEAR (*std::max_element (o0.begin(), o0.end()), 0.5f, 1e-4f);
    EXPECT_EQ (o0, o1);
    click (p.genButton);
    EXPECT_FALSE (p.callbackRegistered);
    EXPECT_FALSE (registeredWithDevice());

    // Leaving the screen while only the generator plays stops it and removes the callback.
    click (p.genButton);
    p.stopActivity();
    EXPECT_FALSE (p.scope.generatorOn || p.callbackRegistered);
    EXPECT_EQ (p.genButton.getButtonText(), "Gen:OFF");
    EXPECT_FALSE (registeredWithDevice());

    // Destroyed while capturing and generating: the callback goes first.
    click (p.startButton);
    click (p.genButton);
    panel.reset();
    std::vector<float> silentOut (480);
    std::vector<float*> outs { silentOut.data(), silentOut.data() };
    device->renderBlock ({ a.data(), b.data() }, outs, 480);
    EXPECT_TRUE (std::all_of (silentOut.begin(), silentOut.end(), [] (float v) { return v == 0.0f; }));
}

TEST_F (ScopePanelTest, TriggeredWindowsAndTheReadout)
{
    open();
    auto& p = *panel;
    click (p.startButton);
    EXPECT_EQ (p.scope.keepSamples(), 192000);

    // 10 ms/div at 48 kHz: 4800-sample frames starting on CH1's rising zero crossing.
    feed (48000, 480.0, 0.5);
    p.timerCallback();
    ASSERT_EQ (p.lastCh1.size(), 4800u);
    ASSERT_EQ (p.lastCh2.size(), 4800u);
    EXPECT_NEAR (p.lastCh1[0], 0.5f * std::sin (0.01f), 1e-6f);
    EXPECT_EQ (p.lastCh2[0], -p.lastCh1[0]); // the same stretch of time on both
    EXPECT_EQ (p.readoutLabel.getText(), "CH1: Vpp=1.000  RMS=0.354  10.0ms/div");
    EXPECT_EQ (p.display->historyCh1.size(), 1u);

    // Math CH1 + CH2 of a channel and its negative is flat at zero.
    click (p.mathButton);
    p.mathModeBox.setSelectedId (2, juce::sendNotificationSync);
    feed (480);
    p.timerCallback();
    ASSERT_FALSE (p.display->historyMath.empty());
    for (auto v : p.display->historyMath.back())
        ASSERT_EQ (v, 0.0f);

    // 200 ms/div: 96000 samples once the capture holds them.
    p.timeBaseBox.setSelectedId (10, juce::sendNotificationSync);
    EXPECT_EQ (p.msPerDiv, 200.0f);
    p.timerCallback();
    EXPECT_EQ (p.lastCh1.size(), 48480u); // all there is: shorter than ten divisions
    feed (96000);
    p.timerCallback();
    EXPECT_EQ (p.lastCh1.size(), 96000u);
    EXPECT_TRUE (p.readoutLabel.getText().endsWith ("200.0ms/div"));

    // A level the signal never reaches: the newest window (AUTO) ...
    p.timeBaseBox.setSelectedId (6, juce::sendNotificationSync);
    p.triggerLevelSlider.setValue (0.9, juce::sendNotificationSync);
    EXPECT_EQ (p.triggerLabel.getText(), "T:0.90");
    EXPECT_EQ (p.display->triggerMarker, 0.9f);
    feed (4800, 500.0); // a period that blocks of 480 do not divide: the window starts mid-period
    p.timerCallback();
    const auto newest = p.lastCh1;
    EXPECT_EQ (newest.size(), 4800u);
    EXPECT_NEAR (newest.back(), 0.5 * std::sin (twoPi * (double) (t - 1) / 500.0 + 0.01), 1e-5);
    EXPECT_GT (std::abs (newest[0] - 0.5f * std::sin (0.01f)), 0.05f);

    // ... NORMAL keeps the last frame ...
    p.triggerModeBox.setSelectedId (2, juce::sendNotificationSync);
    feed (1000, 500.0);
    p.timerCallback();
    EXPECT_EQ (p.lastCh1, newest);

    // ... SINGLE takes one frame and freezes it until the mode is chosen again.
    p.triggerLevelSlider.setValue (0.0, juce::sendNotificationSync);
    p.triggerModeBox.setSelectedId (3, juce::sendNotificationSync);
    feed (960);
    p.timerCallback();
    const auto frozen = p.lastCh1;
    EXPECT_NE (frozen, newest);
    feed (9600, 240.0); // another signal: any new frame would differ
    p.timerCallback();
    EXPECT_EQ (p.lastCh1, frozen);
    p.triggerModeBox.setSelectedId (1, juce::sendNotificationSync);
    p.triggerModeBox.setSelectedId (3, juce::sendNotificationSync); // chosen again: re-armed
    p.timerCallback();
    EXPECT_NE (p.lastCh1, frozen);
    EXPECT_EQ (p.lastCh1.size(), 4800u);
}

TEST_F (ScopePanelTest, WithoutInputsTheScopeShowsTheGenerator)
{
    open (48000.0, 512, 0, 2);
    auto& p = *panel;
    click (p.startButton);
    feed (4800);
    p.timerCallback();
    EXPECT_TRUE (p.lastCh1.empty()); // nothing captured, nothing shown
    EXPECT_TRUE (p.display->historyCh1.empty());

    click (p.mathButton);
    click (p.genButton);
    // Blocks longer than the prepared chunk (2 x 512) are played in pieces, without a gap.
    block = 1500;
    const auto out = feed (15000);
    EXPECT_EQ ((size_t) p.scope.chunkSamples(), 1024u);
    for (size_t i = 1; i < out.size(); ++i)
        ASSERT_LT (std::abs (out[i] - out[i - 1]), 0.07f) << i;
    p.timerCallback();
    ASSERT_EQ (p.lastCh1.size(), 4800u);
    EXPECT_EQ (p.lastCh1, p.lastCh2);
    const auto levels = measureScopeFrame (p.lastCh1);
    EXPECT_NEAR (levels.peakToPeak, 1.0f, 1e-3f);
    for (auto v : p.display->historyMath.back())
        ASSERT_EQ (v, 0.0f);
}

TEST_F (ScopePanelTest, OneInputLeavesCH2EmptyUnlessTheGeneratorPlays)
{
    open (8000.0, 256, 1, 2);
    auto& p = *panel;
    click (p.startButton);
    EXPECT_EQ (p.scope.keepSamples(), 48000);
    feed (2000, 80.0);
    p.timerCallback();
    EXPECT_EQ (p.lastCh1.size(), 800u);
    EXPECT_TRUE (p.lastCh2.empty());
    EXPECT_TRUE (p.display->historyCh2.empty());

    click (p.genButton);
    feed (2000, 80.0);
    p.timerCallback();
    EXPECT_EQ (p.lastCh2.size(), 800u);
}

TEST_F (ScopePanelTest, SnapshotsCycleColoursAndZoomStopsAtTheEnds)
{
    open();
    auto& p = *panel;
    click (p.snapButton); // nothing to keep yet
    EXPECT_TRUE (p.snapshots.empty());

    click (p.startButton);
    feed (9600);
    p.timerCallback();
    for (int i = 0; i < 5; ++i)
        click (p.snapButton);
    const juce::uint32 expected[] { 0xfff59e0b, 0xff34d399, 0xfff87171, 0xffc084fc, 0xfff59e0b };
    ASSERT_EQ (p.snapshots.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ (p.snapshots[i].colour, expected[i]);
    EXPECT_EQ (p.display->snapshots.size(), 5u);
    EXPECT_EQ (p.snapshots[0].ch1, p.lastCh1);
    click (p.clearSnapButton);
    EXPECT_TRUE (p.display->snapshots.empty());
    click (p.snapButton);
    EXPECT_EQ (p.snapshots[0].colour, 0xfff59e0bu);

    // Time base: "<" and ">" and the X zoom buttons stop at both ends.
    for (int i = 0; i < 12; ++i)
        click (p.timeDownButton);
    EXPECT_EQ (p.timeBaseIndex, 0);
    EXPECT_EQ (p.msPerDiv, 0.1f);
    p.display->zoom.xInButton.onClick();
    EXPECT_EQ (p.timeBaseIndex, 0);
    p.display->zoom.xOutButton.onClick();
    EXPECT_EQ (p.timeBaseBox.getText(), "500 us/div");
    for (int i = 0; i < 12; ++i)
        click (p.timeUpButton);
    EXPECT_EQ (p.msPerDiv, 200.0f);
    p.display->zoom.xOutButton.onClick();
    EXPECT_EQ (p.timeBaseIndex, 9);

    // Volts: both channels and the math scale step together, 0.05 V .. 2.00 V.
    p.voltsBoxCh2.setSelectedId (5, juce::sendNotificationSync);
    for (int i = 0; i < 8; ++i)
        p.display->zoom.yOutButton.onClick();
    EXPECT_EQ (p.voltsBoxCh1.getText(), "2.00 V");
    EXPECT_EQ (p.display->voltsPerDivCh2, 2.0f);
    EXPECT_EQ (p.display->voltsPerDivMath, 2.0f);
    for (int i = 0; i < 8; ++i)
        p.display->zoom.yInButton.onClick();
    EXPECT_EQ (p.display->voltsPerDivCh1, 0.05f);
    EXPECT_EQ (p.voltsBoxCh2.getText(), "0.05 V");
}

TEST_F (ScopePanelTest, TheWheelMovesTheTriggerLevelItself)
{
    open();
    auto& p = *panel;
    charttest::Mouse mouse (p);
    const auto over = p.display->getBounds().getCentre().toFloat();
    mouse.wheel (over, 4.0f); // 4 x 0.05
    EXPECT_NEAR (p.triggerLevelSlider.getValue(), 0.2, 1e-9);
    EXPECT_NEAR (p.triggerLevel, 0.2f, 1e-6f);
    EXPECT_EQ (p.display->triggerMarker, p.triggerLevel);
    EXPECT_EQ (p.triggerLabel.getText(), "T:0.20");
    for (int i = 0; i < 10; ++i)
        mouse.wheel (over, -4.0f);
    EXPECT_EQ (p.triggerLevel, -1.0f);
    EXPECT_EQ (p.display->triggerMarker, -1.0f);
}

TEST_F (ScopePanelTest, EveryControlFitsTheSmallestWindowAndAPictureWithASnapshot)
{
    open();
    auto& p = *panel;
    charttest::useProgramFonts();
    p.setSize (836, 528); // the panel area of the smallest main window (1100 x 700)
    for (auto* c : p.getChildren())
    {
        EXPECT_TRUE (p.getLocalBounds().contains (c->getBounds())) << c->getName() << " " << c->getBounds().toString();
        EXPECT_GT (c->getWidth(), 0);
        EXPECT_GT (c->getHeight(), 0);
    }

    p.setSize (1230, 700);
    click (p.startButton);
    p.triggerLevelSlider.setValue (0.2, juce::sendNotificationSync);
    feed (9600, 480.0, 0.4);
    p.timerCallback();
    click (p.snapButton);
    feed (9600, 240.0, 0.7);
    p.timerCallback();
    click (p.cursorButton);
    auto image = charttest::render (p);
    charttest::savePng (image, "oscilloscope-panel");
    EXPECT_GT (charttest::countColour (image, p.display->getBounds(), juce::Colour (ScopeDisplay::ch1Colour), 30), 1000);
    p.stopActivity();
}
