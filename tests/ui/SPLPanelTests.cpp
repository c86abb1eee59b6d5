#include "engine/dsp/DspHelpers.h"
#include "engine/tuning/HarmanScore.h"
#include "panels/realtime/SPLPanel.h"
#include "tests/ui/ChartTestSupport.h"
#include "tests/ui/LiveEQTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

// The SPL screen without an audio device: the test calls its audio callback and its
// timer directly with known signals.

namespace
{
    using liveeqtest::click;

    struct SPLPanelTest : public ::testing::Test
    {
        SPLPanelTest()
        {
            testsupport::sandboxSettingsFile();
            panel = std::make_unique<SPLPanel> (engine);
            panel->setSize (1230, 700);
            micReader = engine.inputAnalyser->subscribe();
        }

        // Plays numSamples of a sine into the panel's callback (microphone on input 0).
        void feedSine (double amplitude, int numSamples, int block = 480)
        {
            std::vector<float> mic ((size_t) block), out ((size_t) block);
            for (int done = 0; done < numSamples; done += block)
            {
                for (int i = 0; i < block; ++i)
                    mic[(size_t) i] = (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0
                                                                     * (double) (phase + i) / 48000.0));
                phase += block;
                const float* in[] { mic.data(), nullptr };
                float* outs[] { out.data() };
                panel->capture.audioDeviceIOCallbackWithContext (in, 2, outs, 1, block, {});
                for (auto v : out)
                    ASSERT_EQ (v, 0.0f);   // the panel adds nothing to the outputs
            }
        }

        AudioEngine engine;
        enginetest::FakeDevice device { 48000.0, 480 };
        std::unique_ptr<SPLPanel> panel;
        // The tests drive the screen's ticks by hand, as its timer does while it runs.
        SpectrumAnalyser::Subscription micReader;
        long long phase = 0;
    };

    // n bins of 48 kHz, 0 dB up to 'edgeHz' and 'above' dB beyond.
    std::vector<float> stepSpectrum (int n, double edgeHz, float above)
    {
        std::vector<float> s ((size_t) n, 0.0f);
        const double binHz = 24000.0 / (n - 1);
        for (int k = 0; k < n; ++k)
            if (k * binHz > edgeHz)
                s[(size_t) k] = above;
        return s;
    }
}

TEST_F (SPLPanelTest, StartsWithItsTextsAndTheSharedOutputGain)
{
    EXPECT_EQ (panel->outputLevelSlider.getValue(), 25.0);
    EXPECT_NEAR (engine.outputGain.load(), 0.0625f, 1e-6f);
    EXPECT_EQ (panel->outputLevelLabel.getText(), formatLevelPercent (25.0));
    EXPECT_EQ (panel->refSplLabel.getText(), "Ref SPL: 94.0 dBSPL");
    EXPECT_EQ (panel->levelLabel.getText(), "Mic: -- dBFS");
    EXPECT_EQ (panel->calibrationLabel.getText(), "Not calibrated");
    EXPECT_EQ (panel->targetLevelLabel.getText(), "Target Lvl: -10.0 dB");
    EXPECT_EQ (panel->startButton.getButtonText(), "Start");
    EXPECT_EQ (panel->smoothingBox.getItemText (4), "Off");
    EXPECT_FALSE (panel->targetLevelSetByUser);
    EXPECT_EQ (panel->smoothingBox.getText(), "1/6 Oct");
    EXPECT_EQ (panel->fitButton.getTooltip(), panel->targetLevelSlider.getTooltip());
    EXPECT_EQ (juce::StringArray::fromLines (panel->fitButton.getTooltip()).size(), 4);
    EXPECT_TRUE (panel->fitButton.getTooltip().contains (juce::String::fromUTF8 ("점수는 바뀌지 않습니다")));

    panel->refSplSlider.setValue (100.5, juce::sendNotificationSync);
    EXPECT_EQ (panel->refSplLabel.getText(), "Ref SPL: 100.5 dBSPL");
}

TEST_F (SPLPanelTest, ReadsTheRmsLevelOfTheNewestSecondWithTheCalibrationOffset)
{
    panel->capture.audioDeviceAboutToStart (&device);
    panel->setCalibration (100.0f, true);
    EXPECT_EQ (panel->calibrationLabel.getText(), "Cal offset: 100.0 dB  (Reference Level)");

    // One second at full scale, then one second at 0.1: only the newest second counts.
    feedSine (1.0, 48000);
    feedSine (0.1, 48000);
    panel->timerCallback();
    const float expected = 20.0f * std::log10 (0.1f / std::sqrt (2.0f));   // -23.01 dBFS
    EXPECT_NEAR (panel->micLevelDbfs, expected, 0.01f);
    EXPECT_EQ (panel->levelLabel.getText(), "SPL: 77.0 dBSPL  (-23.0 dBFS)");

    // Long blocks (as long as the ring's spare room) are kept whole.
    feedSine (0.5, 98304, 8192);
    panel->timerCallback();
    EXPECT_NEAR (panel->micLevelDbfs, 20.0f * std::log10 (0.5f / std::sqrt (2.0f)), 0.01f);

    // A block longer than that keeps its newest samples; nothing is written out of place.
    const auto written = panel->capture.samplesWritten();
    feedSine (0.5, 60000, 60000);
    EXPECT_EQ (panel->capture.samplesWritten(), written + 8192u);
    panel->timerCallback();
    EXPECT_NEAR (panel->micLevelDbfs, 20.0f * std::log10 (0.5f / std::sqrt (2.0f)), 0.01f);

    panel->setCalibration (12.5f, false);
    EXPECT_EQ (panel->calOffsetDb, 0.0f);
    EXPECT_EQ (panel->calibrationLabel.getText(), "Not calibrated");
    // Without a calibration the reading is the microphone's dBFS, not a sound pressure level.
    EXPECT_EQ (panel->levelLabel.getText(), "Mic: " + juce::String (panel->micLevelDbfs, 1) + " dBFS");
    panel->timerCallback();
    EXPECT_EQ (panel->levelLabel.getText(), "Mic: " + juce::String (panel->micLevelDbfs, 1) + " dBFS");
}

TEST_F (SPLPanelTest, CalibrationNeedsAMicrophoneLevel)
{
    struct Case { float levelDbfs; bool accepted; };
    for (const auto c : { Case { -120.0f, false }, Case { -80.1f, false }, Case { -80.0f, true }, Case { -20.0f, true } })
    {
        SCOPED_TRACE (c.levelDbfs);
        panel->setCalibration (0.0f, false);
        panel->micLevelDbfs = c.levelDbfs;
        click (panel->calibrateButton);
        if (c.accepted)
        {
            EXPECT_FLOAT_EQ (panel->calOffsetDb, 94.0f - c.levelDbfs);
            EXPECT_EQ (panel->calibrationLabel.getText(), "Cal offset: " + juce::String (94.0f - c.levelDbfs, 1) + " dB");
        }
        else
        {
            EXPECT_EQ (panel->calOffsetDb, 0.0f);
            EXPECT_EQ (panel->calibrationLabel.getText(), "Play a reference signal first (no input level)");
            EXPECT_EQ (panel->calibrationLabel.findColour (juce::Label::textColourId), juce::Colour (0xffff9f0a));
        }
    }

    // A second of silence from the microphone reads far below -80 dBFS: refused.
    panel->setCalibration (0.0f, false);
    panel->capture.audioDeviceAboutToStart (&device);
    feedSine (0.0, 48000);
    panel->timerCallback();
    EXPECT_LT (panel->micLevelDbfs, -80.0f);
    click (panel->calibrateButton);
    EXPECT_EQ (panel->calOffsetDb, 0.0f);
    EXPECT_EQ (panel->calibrationLabel.getText(), "Play a reference signal first (no input level)");

    // A calibrator's tone is then taken; the warning colour goes with it.
    feedSine (1.0, 48000);
    panel->timerCallback();
    click (panel->calibrateButton);
    EXPECT_NEAR (panel->calOffsetDb, 94.0f + 3.0103f, 0.01f);   // a full-scale sine is -3.01 dBFS
    EXPECT_EQ (panel->calibrationLabel.findColour (juce::Label::textColourId), juce::Colour (0xff6e6e76));
}

TEST_F (SPLPanelTest, ScoreFollowsTheTargetShape)
{
    // Equal to the built-in target (flat to 2 kHz, -3 dB per octave above): 100.
    std::vector<float> builtIn (8193);
    for (int k = 0; k < 8193; ++k)
    {
        const float f = (float) k * 24000.0f / 8192.0f;
        builtIn[(size_t) k] = f > 0.0f ? -3.0f * std::log2 (std::max (f, 2000.0f) / 2000.0f) : 0.0f;
    }
    EXPECT_NEAR (panel->calcHarmanScore (builtIn), 100.0f, 0.01f);

    // Flat target: a flat response scores 100 at any level; 3 dB too much above 2 kHz
    // misses at 21 of the 61 points: 100 - 8.333333 x 3 x sqrt (21 / 61).
    panel->setTargetCurve ({ 20.0f, 20000.0f }, { 0.0f, 0.0f });
    EXPECT_NEAR (panel->calcHarmanScore (std::vector<float> (8193, -37.0f)), 100.0f, 1e-4f);
    EXPECT_NEAR (panel->calcHarmanScore (stepSpectrum (8193, 2000.0, 3.0f)),
                 100.0f - 8.333333f * 3.0f * std::sqrt (21.0f / 61.0f), 0.01f);

    // Target lists of different lengths count as none: the built-in curve again.
    panel->setTargetCurve ({ 20.0f, 1000.0f, 20000.0f }, { 0.0f, 0.0f });
    EXPECT_FALSE (panel->hasTarget());
    EXPECT_NEAR (panel->calcHarmanScore (builtIn), 100.0f, 0.01f);
}

TEST_F (SPLPanelTest, SmoothingIsAPowerMeanOverTheOctaveWindow)
{
    std::vector<float> s (400, -100.0f);
    s[100] = 0.0f;
    auto smoothed = s;
    smoothMagnitudeDb (smoothed, 1.0f / 3.0f);
    EXPECT_NEAR (smoothed[100], 10.0f * std::log10 (1.0f / 24.0f), 1e-3f);   // bins 89..112
    EXPECT_EQ (smoothed[0], -100.0f);

    auto off = s;
    smoothMagnitudeDb (off, 0.0f);
    EXPECT_EQ (off, s);
}

TEST_F (SPLPanelTest, TimerScoresAboveMinusFiftyDbfsAndTheTargetFollowsTheMeasuredLevel)
{
    // The engine's microphone analyser gets a spectrum from a driven callback; the ring
    // stays empty, so the level is what the test sets.
    engine.audioDeviceAboutToStart (&device);
    juce::Random random (3);
    std::vector<float> noise (480);
    for (int b = 0; b < 40; ++b)
    {
        for (auto& v : noise)
            v = 0.5f * (random.nextFloat() * 2.0f - 1.0f);
        enginetest::runBlock (engine, { noise, noise }, 2, 480);
    }

    panel->micLevelDbfs = -50.1f;
    panel->timerCallback();
    EXPECT_EQ (panel->harmanScore, 0.0f);
    EXPECT_FALSE (panel->gauge->hasAScore());
    EXPECT_TRUE (panel->statusLabel.getText().startsWith (juce::String::fromUTF8 ("신호가 너무 작습니다 (-50.1 dBFS)")));
    EXPECT_EQ (panel->displaySpectrum.size(), 8193u);

    // The target level follows the measured one-third octave at 1 kHz until the user sets it.
    EXPECT_FALSE (panel->targetLevelSetByUser);
    const float fitted = (float) panel->targetLevelSlider.getValue();
    EXPECT_NEAR (fitted, bandAverage (panel->displaySpectrum, 24000.0 / 8192.0, 1000.0f, 1.0f / 3.0f), 0.25f);

    panel->micLevelDbfs = -50.0f;
    panel->timerCallback();
    EXPECT_TRUE (panel->gauge->hasAScore());
    EXPECT_EQ (panel->statusLabel.getText(), "Harman Score: " + juce::String ((int) panel->harmanScore) + " / 100");
    EXPECT_EQ (panel->targetLevelSlider.getValue(), fitted);

    // A quieter microphone (noise at 1/100 of the level, 40 dB down, below the slider's
    // first range of -60 dB): the target goes with it.
    for (int b = 0; b < 40; ++b)
    {
        for (auto& v : noise)
            v = 0.005f * (random.nextFloat() * 2.0f - 1.0f);
        enginetest::runBlock (engine, { noise, noise }, 2, 480);
    }
    panel->displaySpectrum.clear();
    panel->timerCallback();
    const float quieter = bandAverage (panel->displaySpectrum, 24000.0 / 8192.0, 1000.0f, 1.0f / 3.0f);
    ASSERT_LT (quieter, -60.0f);
    EXPECT_NEAR (panel->targetLevelSlider.getValue(), quieter, 0.25f);
    EXPECT_FALSE (panel->targetLevelSetByUser);

    // A target is drawn with its 1 kHz point at the target level.
    panel->setTargetCurve ({ 20.0f, 1000.0f, 20000.0f }, { 4.0f, 2.0f, -8.0f });
    panel->targetLevelSlider.setValue (-20.0, juce::sendNotificationSync);
    EXPECT_TRUE (panel->targetLevelSetByUser);
    // Drawn as soon as the curve or the level changes, not only at the next tick.
    ASSERT_TRUE (panel->display->hasTarget);
    EXPECT_NEAR (interpolateCurve (panel->display->targetFreqs, panel->display->targetDb, 1000.0f), -20.0f, 1e-4f);
    EXPECT_NEAR (interpolateCurve (panel->display->targetFreqs, panel->display->targetDb, 20.0f), -18.0f, 1e-4f);
    const float score = panel->harmanScore;
    panel->timerCallback();
    ASSERT_TRUE (panel->display->hasTarget);
    EXPECT_NEAR (interpolateCurve (panel->display->targetFreqs, panel->display->targetDb, 1000.0f), -20.0f, 1e-4f);
    EXPECT_NE (panel->harmanScore, score);   // scored against the new shape
    engine.audioDeviceStopped();
}

TEST_F (SPLPanelTest, StartAndStopRestoreTheEngineAndBalanceTheTransferUse)
{
    engine.eqEnabled = true;
    engine.crossoverEnabled = true;

    click (panel->transferButton);   // idle: only the flag
    EXPECT_TRUE (panel->transferView);
    EXPECT_EQ (engine.transferFunctionUsers, 0);

    click (panel->startButton);
    EXPECT_TRUE (panel->running);
    EXPECT_TRUE (engine.running.load());
    EXPECT_EQ (engine.source.load(), 1);
    EXPECT_EQ (engine.transferFunctionUsers, 1);
    EXPECT_FALSE (engine.eqEnabled.load());
    EXPECT_FALSE (engine.crossoverEnabled.load());
    EXPECT_EQ (panel->startButton.getButtonText(), "Stop");

    click (panel->transferButton);
    EXPECT_EQ (engine.transferFunctionUsers, 0);
    click (panel->transferButton);
    EXPECT_EQ (engine.transferFunctionUsers, 1);

    click (panel->startButton);
    EXPECT_FALSE (panel->running);
    EXPECT_FALSE (engine.running.load());
    EXPECT_EQ (engine.transferFunctionUsers, 0);
    EXPECT_TRUE (engine.eqEnabled.load());
    EXPECT_TRUE (engine.crossoverEnabled.load());
    EXPECT_EQ (panel->startButton.getButtonText(), "Start");
}

TEST_F (SPLPanelTest, Snapshot)
{
    charttest::useProgramFonts();
    panel->setTargetCurve ({ 20.0f, 1000.0f, 20000.0f }, { 3.0f, 0.0f, -9.0f });
    panel->displaySpectrum = stepSpectrum (8193, 2000.0, -6.0f);
    panel->display->setTrace (0, panel->displaySpectrum, juce::Colour (0xff64d2ff), "SPL", true, false);
    panel->gauge->setScore (73.9f);
    panel->resized();
    charttest::savePng (charttest::render (*panel), "spl-panel");

    EXPECT_EQ (panel->startButton.getBounds(), juce::Rectangle<int> (8, 8, 76, 34));
    EXPECT_EQ (panel->levelLabel.getBounds(), juce::Rectangle<int> (8, 46, 216, 26));
    const int chartTop = 6 + 38 + 30 + 4;
    EXPECT_EQ (panel->display->getBounds(), juce::Rectangle<int> (6, chartTop, 1218, 700 - 6 - chartTop));
    EXPECT_EQ (panel->gauge->getWidth(), 246);   // 2 x 616 / 5
}

TEST_F (SPLPanelTest, InAWindowTheControlsAnswerTheMouse)
{
    charttest::useProgramFonts();
    charttest::Mouse mouse (*panel);
    const auto centreOf = [] (const juce::Component& c) { return c.getBounds().getCentre().toFloat(); };

    mouse.click (centreOf (panel->startButton));
    EXPECT_TRUE (panel->running);
    EXPECT_EQ (panel->startButton.getButtonText(), "Stop");
    EXPECT_TRUE (panel->startButton.getToggleState());

    // No microphone signal (no device): Calibrate is refused.
    mouse.click (centreOf (panel->calibrateButton));
    EXPECT_EQ (panel->calibrationLabel.getText(), "Play a reference signal first (no input level)");
    EXPECT_EQ (panel->calOffsetDb, 0.0f);

    mouse.click (centreOf (panel->barsButton));
    EXPECT_TRUE (panel->display->barMode);
    panel->smoothingBox.setSelectedId (5, juce::sendNotificationSync);
    EXPECT_EQ (panel->octaveFraction, 0.0f);
    EXPECT_EQ (panel->smoothingBox.getText(), "Off");
    testsupport::runMessageLoopFor (40);
    charttest::savePng (panel->createComponentSnapshot (panel->getLocalBounds()), "spl-window");

    mouse.click (centreOf (panel->startButton));
    EXPECT_FALSE (panel->running);
    EXPECT_EQ (panel->startButton.getButtonText(), "Start");
}
