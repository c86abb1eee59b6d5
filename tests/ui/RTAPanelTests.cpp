#include <gtest/gtest.h>

#include "panels/realtime/RTAPanel.h"
#include "tests/ui/ChartTestSupport.h"
#include "tests/ui/RealtimeTestSupport.h"
#include "tests/ui/RepaintRecorder.h"
#include "tests/ui/ShellTestSupport.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
    class RTAPanelTest : public realtimetest::ScreenTest<RTAPanel>
    {
    protected:
        void selectMode (int id) { panel->modeCombo.setSelectedId (id, juce::sendNotificationSync); }
    };
}

TEST_F (RTAPanelTest, StartsIdleWithItsControlsAndTexts)
{
    auto& p = *panel;
    EXPECT_FALSE (p.running);
    EXPECT_FALSE (p.isTimerRunning());
    EXPECT_EQ (p.playButton.getButtonText(), "Play");
    EXPECT_EQ (p.modeCombo.getText(), "RTA");
    EXPECT_EQ (p.resolutionCombo.getText(), "1/12 Oct");
    EXPECT_EQ (p.rangeCombo.getText(), "-90 ~ +15 dB");
    EXPECT_EQ (p.averagingCombo.getText(), "5s");
    EXPECT_EQ (p.maxHistoryFrames, 5 * RTAPanel::ticksPerSecond); // "5s"
    EXPECT_EQ (p.ncCombo.getText(), "NC: Off");
    EXPECT_EQ (p.refSplLabel.getText(), "Ref SPL: 94.0 dBSPL");
    EXPECT_EQ (p.calibrationLabel.getText(), "Not calibrated  (dBFS)");
    EXPECT_EQ (p.measuredNcLabel.getText(), "Measured NC: --");
    EXPECT_EQ (p.refSplSlider.getValue(), 94.0);
    EXPECT_FLOAT_EQ (p.octaveFraction, 1.0f / 12.0f);

    EXPECT_EQ (shelltest::itemTexts (p.averagingCombo),
               juce::StringArray ({ "1s", "2s", "5s", "10s", "30s", "60s", "Continuous" }));
    EXPECT_EQ (shelltest::itemTexts (p.rangeCombo).joinIntoString ("|"),
               "-90 ~ +15 dB|-60 ~ +10 dB|-80 ~ +10 dB|-40 ~ +10 dB|-120 ~ +15 dB|0 ~ 110 dBSPL|20 ~ 100 dBSPL|30 ~ 90 dBSPL");
    EXPECT_EQ (p.ncCombo.getNumItems(), 12);
    EXPECT_EQ (p.ncCombo.getItemText (1), "NC-15");
    EXPECT_EQ (p.ncCombo.getItemText (11), "NC-65");

    // Layout: the top row from the left, each cell reduced by 2.
    EXPECT_EQ (p.playButton.getBounds(), juce::Rectangle<int> (8, 8, 76, 34));
    EXPECT_EQ (p.modeCombo.getBounds(), juce::Rectangle<int> (88, 8, 146, 34));
    EXPECT_EQ (p.refSplSlider.getBounds(), juce::Rectangle<int> (8, 50, 106, 26));
    EXPECT_EQ (p.display->getBounds(), juce::Rectangle<int> (6, 82, 1218, 612));
}

TEST_F (RTAPanelTest, ModeSwitchStopsTheRunAndSwapsTheControls)
{
    auto& p = *panel;
    p.playButton.onClick(); // a click while idle starts
    ASSERT_TRUE (p.running);
    EXPECT_EQ (p.playButton.getButtonText(), "Stop");
    EXPECT_TRUE (p.isTimerRunning());

    selectMode (2);
    EXPECT_FALSE (p.running);
    EXPECT_FALSE (p.isTimerRunning());
    EXPECT_EQ (p.playButton.getButtonText(), "Play");
    EXPECT_TRUE (p.transferMode);
    EXPECT_TRUE (p.strip->isVisible());
    for (juce::Component* c : { (juce::Component*) &p.refSplSlider, (juce::Component*) &p.calibrateButton,
                                (juce::Component*) &p.ncCombo, (juce::Component*) &p.averageButton,
                                (juce::Component*) &p.averagingCombo, (juce::Component*) &p.snapAButton,
                                (juce::Component*) &p.snapBButton, (juce::Component*) &p.measuredNcLabel })
        EXPECT_FALSE (c->isVisible());
    EXPECT_EQ (p.strip->getBounds(), juce::Rectangle<int> (6, 584, 1218, 110));
    EXPECT_EQ (p.display->getBounds(), juce::Rectangle<int> (6, 48, 1218, 532));

    // A transfer-function run takes the engine's pink noise and worker, and gives them back.
    p.playButton.onClick();
    EXPECT_EQ (driven.engine.source.load(), 1);
    EXPECT_TRUE (driven.engine.running.load());
    EXPECT_EQ (driven.engine.transferFunctionUsers, 1);
    p.stopActivity();
    EXPECT_FALSE (driven.engine.running.load());
    EXPECT_EQ (driven.engine.transferFunctionUsers, 0);

    selectMode (1);
    EXPECT_FALSE (p.strip->isVisible());
    EXPECT_TRUE (p.snapAButton.isVisible());
    EXPECT_TRUE (p.ncCombo.isVisible());
}

TEST_F (RTAPanelTest, CalibrationSwitchesTheRange)
{
    auto& p = *panel;
    p.setCalibration (true, 101.26f);
    EXPECT_EQ (p.rangeCombo.getSelectedId(), 7);
    EXPECT_EQ (p.display->viewMinDb, 20.0f);
    EXPECT_EQ (p.display->viewMaxDb, 100.0f);
    EXPECT_EQ (p.calibrationLabel.getText(), "Cal offset: 101.3 dB  (dBSPL)");
    EXPECT_EQ (p.calibrateButton.getButtonText(), "Clear Cal");

    p.rangeCombo.setSelectedId (6, juce::sendNotificationSync);
    p.setCalibration (false, 0.0f);
    EXPECT_EQ (p.rangeCombo.getSelectedId(), 1);
    EXPECT_EQ (p.display->viewMinDb, -90.0f);
    EXPECT_EQ (p.display->viewMaxDb, 15.0f);
    EXPECT_EQ (p.calibrationLabel.getText(), "Not calibrated  (dBFS)");
    EXPECT_EQ (p.calOffsetDb, 0.0f);

    // Reset View restores the frequencies and the level range the range box names, so a
    // calibrated 94 dB tone stays on the chart.
    p.setCalibration (true, 10.0f);
    struct Case { int rangeId; float minDb, maxDb; };
    for (const auto& c : { Case { 7, 20.0f, 100.0f }, Case { 6, 0.0f, 110.0f }, Case { 1, -90.0f, 15.0f } })
    {
        p.rangeCombo.setSelectedId (c.rangeId, juce::sendNotificationSync);
        p.display->zoomFrequency (0.5f);
        p.display->viewMinDb = -40.0f;
        p.display->viewMaxDb = -10.0f;
        p.resetViewButton.triggerClick();
        testsupport::runMessageLoopFor (20);
        EXPECT_EQ (p.display->viewMinDb, c.minDb) << p.rangeCombo.getText();
        EXPECT_EQ (p.display->viewMaxDb, c.maxDb) << p.rangeCombo.getText();
        EXPECT_EQ (p.display->viewMinHz, 20.0f);
        EXPECT_EQ (p.display->viewMaxHz, 20000.0f);
        EXPECT_EQ (p.rangeCombo.getSelectedId(), c.rangeId);
    }
}

// The transfer-function view shows a ratio of output to input, around 0 dB for a system at
// unity gain, and no calibration applies to it: whatever order calibration and the mode
// come in, its range is a relative one that holds 0 dB, and the dBSPL ranges are not
// offered there. Back in the analyser a calibration shows dBSPL again. Before, a
// calibration left the view at "20 ~ 100 dBSPL", the magnitude below the chart.
TEST_F (RTAPanelTest, TransferFunctionViewKeepsARangeAroundZeroDb)
{
    auto& p = *panel;
    enum Step { calibrate, clearCalibration, transferView, analyserView, chooseSplRange };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        bool transfer;     // the view the steps end in
        int rangeId;       // the range then chosen
    };
    const Case cases[] = {
        { "calibrated, then the transfer view", { calibrate, transferView }, true, 1 },
        { "the transfer view, then calibrated", { transferView, calibrate }, true, 1 },
        { "a dBSPL range chosen, then the transfer view", { calibrate, chooseSplRange, transferView }, true, 1 },
        { "calibrated, the transfer view and back", { calibrate, transferView, analyserView }, false, 7 },
        { "calibration cleared in the transfer view, back", { calibrate, transferView, clearCalibration, analyserView }, false, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        p.setCalibration (false, 0.0f);
        selectMode (1);
        p.rangeCombo.setSelectedId (1, juce::sendNotificationSync);
        for (const auto step : c.steps)
        {
            switch (step)
            {
                case calibrate: p.setCalibration (true, 101.26f); break;
                case clearCalibration: p.setCalibration (false, 0.0f); break;
                case transferView: selectMode (2); break;
                case analyserView: selectMode (1); break;
                case chooseSplRange: p.rangeCombo.setSelectedId (6, juce::sendNotificationSync); break;
            }
        }
        ASSERT_EQ (p.transferMode, c.transfer);
        EXPECT_EQ (p.rangeCombo.getSelectedId(), c.rangeId) << p.rangeCombo.getText();
        if (c.transfer)
        {
            EXPECT_LT (p.display->viewMinDb, -20.0f);
            EXPECT_GT (p.display->viewMaxDb, 10.0f);
            for (int id = 6; id <= 8; ++id)
                EXPECT_FALSE (p.rangeCombo.isItemEnabled (id)) << p.rangeCombo.getItemText (id - 1);
            // Reset View keeps it so.
            p.resetViewButton.triggerClick();
            testsupport::runMessageLoopFor (20);
            EXPECT_LT (p.display->viewMinDb, -20.0f);
            EXPECT_GT (p.display->viewMaxDb, 10.0f);
        }
        else
        {
            EXPECT_EQ (p.display->viewMinDb, c.rangeId == 7 ? 20.0f : -90.0f);
            for (int id = 1; id <= 8; ++id)
                EXPECT_TRUE (p.rangeCombo.isItemEnabled (id));
        }
    }
}

TEST_F (RTAPanelTest, CalibrateNeedsARunAndAtLeastMinus80Dbfs)
{
    auto& p = *panel;
    p.calibrateButton.onClick();
    EXPECT_EQ (p.calibrationLabel.getText(), "Play a reference signal first (no input level)");
    EXPECT_FALSE (p.calibrated);

    p.playButton.onClick();
    struct Case { float level; bool accepted; };
    for (auto c : { Case { -80.1f, false }, Case { -80.0f, true } })
    {
        p.inputLevelDb = c.level;
        p.calibrateButton.onClick();
        EXPECT_EQ (p.calibrated, c.accepted) << c.level;
    }
    EXPECT_FLOAT_EQ (p.calOffsetDb, 94.0f + 80.0f);

    p.calibrateButton.onClick(); // "Clear Cal"
    EXPECT_FALSE (p.calibrated);
    p.stopActivity();
}

TEST_F (RTAPanelTest, TicksShowTheMicrophoneSpectrumAverageAndSnapshots)
{
    auto& p = *panel;
    p.snapAButton.onClick();
    EXPECT_EQ (p.measuredNcLabel.getText(), "Press Play first -- nothing to snapshot");

    // A 1 kHz sine of amplitude 0.5 on the microphone.
    driven.feedSine (0.5, 1000.0);
    p.timerCallback();
    ASSERT_EQ (p.lastSpectrum.size(), 8193u);
    EXPECT_EQ (p.display->traces[0].name, "RTA");
    EXPECT_EQ (p.display->traces[0].values, p.lastSpectrum);
    // The broadband level of a sine of amplitude 0.5 is near its peak level: one sine's
    // power spread over the Hann main lobe sums to the tone's level.
    EXPECT_GT (p.inputLevelDb, -20.0f);
    EXPECT_LT (p.inputLevelDb, 10.0f);

    // Snap without averaging freezes the last spectrum.
    p.snapAButton.onClick();
    EXPECT_EQ (p.snapshotA, p.lastSpectrum);
    EXPECT_EQ (p.display->traces[3].name, "Snap A");

    // Averaging of the same spectrum three times gives that spectrum.
    p.averageButton.onClick();
    ASSERT_TRUE (p.averaging);
    for (int i = 0; i < 3; ++i)
        p.timerCallback();
    ASSERT_EQ (p.averagedSpectrum.size(), p.lastSpectrum.size());
    for (size_t i = 0; i < p.lastSpectrum.size(); i += 97)
        EXPECT_NEAR (p.averagedSpectrum[i], p.lastSpectrum[i], 1e-3f);
    EXPECT_EQ (p.display->traces[2].name, "Avg");
    EXPECT_EQ (p.history.getCount(), 3);

    // A quieter tone (-20 dB): the mean of 3 + 1 frames is the dB mean.
    const auto loud = p.lastSpectrum;
    driven.feedSine (0.05, 1000.0);
    p.timerCallback();
    const auto quiet = p.lastSpectrum;
    for (size_t i : { (size_t) 341, (size_t) 342, (size_t) 2000 })
        EXPECT_NEAR (p.averagedSpectrum[i], (3.0f * loud[i] + quiet[i]) / 4.0f, 1e-3f);

    p.snapBButton.onClick();
    EXPECT_EQ (p.snapshotB, p.averagedSpectrum);

    // Turning averaging off removes the Avg trace; Snap still takes the last average.
    p.averageButton.onClick();
    EXPECT_TRUE (p.display->traces[2].values.empty());
    p.snapAButton.onClick();
    EXPECT_EQ (p.snapshotA, p.averagedSpectrum);

    // NC without calibration draws the octave levels and asks for calibration.
    p.ncCombo.setSelectedId (5, juce::sendNotificationSync);
    EXPECT_EQ (p.display->traces[1].name, "NC-30");
    EXPECT_EQ (p.display->traces[1].values[4], 31.0f);
    p.timerCallback();
    EXPECT_EQ (p.measuredNcLabel.getText(), "Measured: -- (calibrate first)");
    EXPECT_EQ (p.display->traces[5].name, "Measured (oct)");
    ASSERT_EQ (p.display->traces[5].freqs.size(), 8u);

    // Calibrated with +100 dB, the 1 kHz band of the quiet tone is far above NC-65.
    p.setCalibration (true, 100.0f);
    p.timerCallback();
    EXPECT_EQ (p.measuredNcLabel.getText(), "Measured: > NC-65");

    juce::Image image (juce::Image::ARGB, p.getWidth(), p.getHeight(), true);
    {
        juce::Graphics g (image);
        p.paintEntireComponent (g, true);
    }
    charttest::savePng (image, "rta-panel");
}

TEST_F (RTAPanelTest, EachTickDrawsItsSpectrumAtOnce)
{
    // The tick paces the chart's frames: a tick's new spectrum is asked to be repainted in
    // that tick, however soon after the one before it comes, never left to a later timer.
    auto& p = *panel;
    auto& recorder = RepaintRecorder::attachTo (*p.display);
    for (int tick = 0; tick < 4; ++tick)
    {
        driven.feedSine (0.5 / (tick + 1), 1000.0 * (tick + 1));
        p.timerCallback();
        EXPECT_FALSE (recorder.take().isEmpty()) << "tick " << tick;
    }
}

TEST_F (RTAPanelTest, ACalibratedToneReadsItsLevelInEveryView)
{
    // A sine on bin 341 of the 16384-point analyser (999.0 Hz), amplitude 0.1 (-23.01 dBFS),
    // calibrated to read 94 dB SPL: each resolution shows 94 dB in the tone's band, the
    // full FFT in its peak bin.
    auto& p = *panel;
    const double hz = 341.0 * 48000.0 / 16384.0;
    const float levelDbfs = 20.0f * std::log10 (0.1f / std::sqrt (2.0f));
    p.setCalibration (true, 94.0f - levelDbfs);
    driven.feedSine (0.1, hz);

    ASSERT_GE (p.resolutionCombo.getNumItems(), 4);
    for (int i = 0; i < p.resolutionCombo.getNumItems(); ++i)
    {
        p.resolutionCombo.setSelectedItemIndex (i, juce::sendNotificationSync);
        driven.feedSine (0.1, hz, realtimetest::block);   // a new spectrum for this tick
        p.timerCallback();
        const auto& v = p.display->traces[0].values;
        ASSERT_EQ (v.size(), 8193u);
        const float peak = *std::max_element (v.begin() + 300, v.begin() + 380);
        EXPECT_NEAR (peak, 94.0f, 0.5f) << p.resolutionCombo.getText();
    }
}

TEST_F (RTAPanelTest, CalibratedTonesBetweenBinsReadTheirLevelInTheFullFftView)
{
    // The Hann window reads a tone half a bin off a centre up to 1.42 dB low in its peak
    // bin; the full-FFT view corrects the peak for where the tone lies, so a calibrated
    // 94 dB tone reads 94 dB within 0.2 dB there as in every fractional-octave view.
    auto& p = *panel;
    const double binHz = 48000.0 / 16384.0;
    const float levelDbfs = 20.0f * std::log10 (0.1f / std::sqrt (2.0f));
    p.setCalibration (true, 94.0f - levelDbfs);

    struct Tone { const char* where; double hz; };
    const Tone tones[] = { { "on bin 341", 341.0 * binHz }, { "1 kHz, a third of a bin off", 1000.0 },
                           { "63 Hz", 63.0 }, { "half a bin off 3 kHz", 3000.0 + 0.5 * binHz },
                           { "a quarter bin off 10 kHz", 10000.0 + 0.25 * binHz } };
    for (const auto& tone : tones)
    {
        SCOPED_TRACE (tone.where);
        driven.feedSine (0.1, tone.hz);
        const auto bin = (int) std::lround (tone.hz / binHz);
        for (int i = 0; i < p.resolutionCombo.getNumItems(); ++i)
        {
            p.resolutionCombo.setSelectedItemIndex (i, juce::sendNotificationSync);
            driven.feedSine (0.1, tone.hz, realtimetest::block); // a new spectrum for this tick
            p.timerCallback();
            const auto& v = p.display->traces[0].values;
            ASSERT_EQ (v.size(), 8193u);
            const float peak = *std::max_element (v.begin() + std::max (1, bin - 40), v.begin() + bin + 40);
            EXPECT_NEAR (peak, 94.0f, 0.2f) << p.resolutionCombo.getText();
        }
    }
}

TEST_F (RTAPanelTest, ContinuousAveragingKeepsBoundedMemory)
{
    auto& p = *panel;
    p.averagingCombo.setSelectedId (7, juce::sendNotificationSync);
    EXPECT_EQ (p.maxHistoryFrames, 100000);
    p.averageButton.onClick();

    driven.feedSine (0.5, 1000.0);
    p.timerCallback();
    const auto bytes = p.history.memoryBytes();
    for (int i = 0; i < 300; ++i)
        p.timerCallback();
    EXPECT_EQ (p.history.getCount(), 301);
    EXPECT_EQ (p.history.memoryBytes(), bytes);
    EXPECT_LE (bytes, 8193u * sizeof (double) + 64);
}

TEST_F (RTAPanelTest, InAWindowTheControlsAnswerTheMouse)
{
    auto& p = *panel;
    charttest::Mouse mouse (p);
    const auto centreOf = [] (const juce::Component& c) { return c.getBounds().getCentre().toFloat(); };

    mouse.click (centreOf (p.playButton));
    EXPECT_TRUE (p.running);
    EXPECT_EQ (p.playButton.getButtonText(), "Stop");
    EXPECT_TRUE (p.playButton.getToggleState());
    EXPECT_EQ (p.getTimerInterval(), RTAPanel::tickMs);

    mouse.click (centreOf (p.peakHoldButton));
    EXPECT_TRUE (p.peakHold);
    EXPECT_TRUE (p.peakHoldButton.getToggleState());
    EXPECT_TRUE (p.display->maxHoldEnabled);
    mouse.click (centreOf (p.averageButton));
    EXPECT_TRUE (p.averaging);
    EXPECT_TRUE (p.averageButton.getToggleState());

    // The running timer takes the microphone's 1 kHz tone.
    driven.feedSine (0.5, 1000.0);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return p.history.getCount() > 0; }, 2000));
    EXPECT_EQ (p.display->traces[2].name, "Avg");
    mouse.click (centreOf (p.snapAButton));
    EXPECT_EQ (p.display->traces[3].name, "Snap A");
    EXPECT_TRUE (p.refSplSlider.isShowing());
    testsupport::runMessageLoopFor (40);
    charttest::savePng (p.createComponentSnapshot (p.getLocalBounds()), "rta-window");

    // Transfer-function mode: the RTA-only controls leave the window, the strip joins it.
    selectMode (2);
    EXPECT_FALSE (p.running);
    EXPECT_EQ (p.playButton.getButtonText(), "Play");
    EXPECT_FALSE (p.playButton.getToggleState());
    EXPECT_FALSE (p.calibrateButton.isShowing());
    EXPECT_FALSE (p.snapAButton.isShowing());
    EXPECT_TRUE (p.strip->isShowing());
    mouse.click (centreOf (p.playButton));
    EXPECT_TRUE (driven.engine.running.load());
    EXPECT_EQ (driven.engine.transferFunctionUsers, 1);
    testsupport::runMessageLoopFor (40);
    charttest::savePng (p.createComponentSnapshot (p.getLocalBounds()), "rta-window-transfer");

    mouse.click (centreOf (p.playButton));
    EXPECT_FALSE (p.running);
    EXPECT_FALSE (driven.engine.running.load());
    EXPECT_EQ (driven.engine.transferFunctionUsers, 0);
}

// The unit "Hz" stands in the margin right of the plot, clear of the last frequency label
// ("20k"), at the screen's size in the largest and the smallest window.
TEST_F (RTAPanelTest, FrequencyUnitStandsClearOfTheLastLabel)
{
    for (const auto size : { juce::Point<int> (1600 - 264, 1000 - 172), juce::Point<int> (1100 - 264, 700 - 172) })
    {
        SCOPED_TRACE (size.toString().toStdString());
        panel->setSize (size.x, size.y);
        auto& chart = *panel->display;
        const auto picture = charttest::render (chart);
        const auto plot = chart.getPlotArea();
        const auto runs = charttest::textRuns (picture, plot.getBottom() + 2, plot.getBottom() + 22);
        ASSERT_GE (runs.size(), 3u);
        const auto unit = runs.back(), last = runs[runs.size() - 2];
        EXPECT_GT (unit.getStart(), plot.getRight()) << "Hz drawn from x " << unit.getStart();
        EXPECT_LT (unit.getLength(), 20) << "Hz runs into the label before it";
        EXPECT_LE (last.getEnd(), plot.getRight() + 12) << "the last frequency label";
    }
}
