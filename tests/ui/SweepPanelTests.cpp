#include "engine/audio/SpeakerChannels.h"
#include "panels/common/Palette.h"
#include "panels/sweep/SweepPanel.h"
#include "tests/support/FakeAudioDevice.h"
#include "tests/ui/ChartTestSupport.h"
#include "tests/ui/LiveEQTestSupport.h"
#include "tests/ui/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>

// The time-alignment screen: its table, advice, rows and charts from loaded results, and
// whole runs through its own buttons on a fake device whose microphone hears an output
// after a known number of samples.

namespace
{
    using liveeqtest::click;

    // A result as a session would hand it back: a small impulse and flat curves.
    SweepResult record (const juce::String& id, float delayMs, float snrDb = 40.0f, bool positive = true, bool certain = true)
    {
        SweepResult r;
        r.id = id;
        r.ir = { 0.0f, 0.2f, positive ? 1.0f : -1.0f, 0.3f, 0.0f };
        r.magDb.assign (1025, 0.0f);
        r.phaseDeg.assign (1025, 0.0f);
        r.sampleRate = 48000.0;
        r.delayMs = delayMs;
        r.snrDb = snrDb;
        r.polarityPositive = positive;
        r.polarityCertain = certain;
        return r;
    }

    struct SweepScreen : public ::testing::Test
    {
        SweepScreen()
        {
            charttest::useProgramFonts();
            // Settings of this test's own: no loopback calibration kept by an earlier test
            // (or an earlier repetition) changes the delays it reads.
            settingsFile = testsupport::sandboxSettingsFile().getSiblingFile ("sweep-screen.settings");
            settingsFile.deleteFile();
            ReferenceLevels::getInstance().useSettingsFile (settingsFile);
            device = testsupport::openFakeDevice (engine.deviceManager, 48000.0, blockSize, 2, 2, "Fake Interface");
            engine.deviceManager.addAudioCallback (&engine);
            engine.micInputChannel = 0;
            panel = std::make_unique<SweepPanel> (engine);
            panel->setSize (1230, 700);
            panel->lengthBox.setSelectedId (1); // 0.5 s sweeps keep the runs short
        }

        ~SweepScreen() override
        {
            panel.reset();
            engine.deviceManager.removeAudioCallback (&engine);
            engine.deviceManager.closeAudioDevice();
            ReferenceLevels::getInstance().useSettingsFile (testsupport::sandboxSettingsFile());
        }

        // Drives the device until the screen's run ends, then lets its analysis (on the
        // analysis thread) finish and hand its result back: the microphone (input 1) hears
        // output `out` (zero-based) `delay` samples later (at least one block), with the
        // given polarity; nothing when `silent`.
        void driveRun (int out, int delay, float polarity = 1.0f, bool silent = false, bool waitForAnalysis = true)
        {
            std::vector<float> played;
            std::vector<float> mic ((size_t) blockSize), none ((size_t) blockSize, 0.0f);
            std::vector<std::vector<float>> outs (2, std::vector<float> ((size_t) blockSize));
            for (int b = 0; b < 20000 && panel->getRun().isRunning(); ++b)
            {
                const int pos = (int) played.size();
                for (int i = 0; i < blockSize; ++i)
                {
                    const int k = pos + i - delay;
                    mic[(size_t) i] = silent || k < 0 ? 0.0f : polarity * played[(size_t) k];
                }
                std::vector<const float*> in { mic.data(), none.data() };
                std::vector<float*> o { outs[0].data(), outs[1].data() };
                device->renderBlock (in, o, blockSize);
                played.insert (played.end(), outs[(size_t) out].begin(), outs[(size_t) out].end());
                panel->getRun().poll();
            }
            if (! waitForAnalysis)
                return;
            BackgroundAnalysis::waitUntilIdle();
            EXPECT_TRUE (testsupport::runMessageLoopUntil ([this] { return ! panel->isMeasuring(); }, 10000))
                << "the analysis's result arrives";
        }

        static constexpr int blockSize = 64;
        juce::File settingsFile;
        AudioEngine engine;
        testsupport::FakeAudioDevice* device = nullptr;
        std::unique_ptr<SweepPanel> panel;
    };
}

TEST_F (SweepScreen, DelayTableAndAdviceOfTheWorkedExample)
{
    panel->loadResults ({ record ("fl_tw", 3.10f), record ("fr_tw", 2.00f, 15.04f, false), record ("sub_l", 5.55f, 3.0f, true, false) });

    const auto& rows = panel->getTableRows();
    ASSERT_EQ (rows.size(), 3u);
    struct Expect { const char* name; const char* delay; const char* vsRef; const char* snr; const char* polarity;
                    juce::uint32 vsRefColour, snrColour, polarityColour; };
    const Expect expect[] = {
        { "FL Tweeter", "3.10ms", "+1.10ms", "40.0", "정상", 0xfffbbf24, 0xff34d399, 0xff34d399 },
        { "FR Tweeter", "2.00ms", "Ref", "15.0", "역상", 0xff34d399, 0xfffbbf24, 0xfff87171 },
        { "Sub Left", "5.55ms", "+3.55ms", "3.0", "판정 불가", 0xfffbbf24, 0xfff87171, 0xfffbbf24 },
    };
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (expect[i].name);
        EXPECT_EQ (rows[i].name, expect[i].name);
        EXPECT_EQ (rows[i].delayText, expect[i].delay);
        EXPECT_EQ (rows[i].vsRefText, expect[i].vsRef);
        EXPECT_EQ (rows[i].snrText, expect[i].snr);
        EXPECT_EQ (rows[i].polarityText, juce::String::fromUTF8 (expect[i].polarity));
        EXPECT_EQ (SweepPanel::TableModel::cellColour (rows[i], 2).getARGB(), 0xff60a5fau);
        EXPECT_EQ (SweepPanel::TableModel::cellColour (rows[i], 3).getARGB(), expect[i].vsRefColour);
        EXPECT_EQ (SweepPanel::TableModel::cellColour (rows[i], 4).getARGB(), expect[i].snrColour);
        EXPECT_EQ (SweepPanel::TableModel::cellColour (rows[i], 5).getARGB(), expect[i].polarityColour);
        EXPECT_EQ (SweepPanel::TableModel::cellColour (rows[i], 1).getARGB(), panel->getChannelColour (rows[i].id));
    }
    EXPECT_EQ (panel->adviceLabel.getText(),
               "FL Tweeter: add +2.45ms DSP delay\nFR Tweeter: add +3.55ms DSP delay\n(Sub Left is furthest -- leave it at 0ms)");

    // A chosen reference changes only "vs Ref"; a negative offset brings its own sign.
    panel->refBox.setSelectedId (2, juce::sendNotificationSync); // fl_tw
    EXPECT_EQ (panel->getReferenceChannel(), "fl_tw");
    EXPECT_EQ (panel->getTableRows()[1].vsRefText, "-1.10ms");
    EXPECT_EQ (SweepPanel::TableModel::cellColour (panel->getTableRows()[1], 3).getARGB(), 0xfff87171u);
    EXPECT_EQ (panel->getTableRows()[0].vsRefText, "Ref");
    EXPECT_TRUE (panel->adviceLabel.getText().startsWith ("FL Tweeter: add +2.45ms"));

    // Reset empties table and charts, returns the reference to automatic, keeps the advice.
    const auto advice = panel->adviceLabel.getText();
    click (panel->resetButton);
    EXPECT_TRUE (panel->getTableRows().empty());
    EXPECT_EQ (panel->refBox.getSelectedId(), 1);
    EXPECT_EQ (panel->refBox.getNumItems(), 1);
    EXPECT_TRUE (panel->getReferenceChannel().isEmpty());
    EXPECT_EQ (panel->impulseChart->getNumTraces(), 0);
    EXPECT_EQ (panel->adviceLabel.getText(), advice);
}

TEST_F (SweepScreen, AdviceLimitAndSingleResult)
{
    struct Case { float a, b; const char* advice; };
    const Case cases[] = {
        { 2.00f, 2.05f, "" },
        { 2.00f, 2.20f, "FL Tweeter: add +0.20ms DSP delay\n(FR Tweeter is furthest -- leave it at 0ms)" },
    };
    for (const auto& c : cases)
    {
        panel->loadResults ({ record ("fl_tw", c.a), record ("fr_tw", c.b) });
        EXPECT_EQ (panel->adviceLabel.getText(), c.advice);
    }

    panel->loadResults ({ record ("ce_wf", 4.0f) });
    ASSERT_EQ (panel->getTableRows().size(), 1u);
    EXPECT_EQ (panel->getTableRows()[0].vsRefText, "Ref");
    EXPECT_EQ (panel->adviceLabel.getText(), "");
}

TEST_F (SweepScreen, ZeroOffsetHideAndRowsFollowTheActiveSet)
{
    panel->setEnabledChannels ({ "fl_tw", "sub_l", "ce_wf" });
    ASSERT_EQ (panel->getRows().size(), 3u);
    // Rows in table order (centre first), not in id order.
    EXPECT_LT (panel->getRows().at ("ce_wf").measureButton->getParentComponent()->getY(),
               panel->getRows().at ("fl_tw").measureButton->getParentComponent()->getY());

    panel->loadResults ({ record ("fl_tw", 7.0f), record ("sub_l", 2.5f), record ("rr_tw", 3.0f) });

    // "Auto": the earliest delay becomes the zero offset, its peak is drawn at 0 ms.
    click (panel->zeroAutoButton);
    EXPECT_NEAR (panel->zeroOffsetSlider.getValue(), 2.5, 1e-6);
    testsupport::runMessageLoopFor (10);
    const auto* sub = panel->impulseChart->findTrace ("sub_l");
    ASSERT_NE (sub, nullptr);
    EXPECT_NEAR (sub->x[2], 0.0f, 1e-4f);
    click (panel->zeroResetButton);
    EXPECT_EQ (panel->zeroOffsetSlider.getValue(), 0.0);

    // Hide on a row hides its traces; a new result shows them again, the button keeps "Hide".
    auto* show = panel->getRows().at ("fl_tw").showButton;
    click (*show);
    EXPECT_EQ (show->getButtonText(), "Hide");
    EXPECT_FALSE (show->getToggleState());
    EXPECT_FALSE (panel->frequencyChart->findTrace ("fl_tw")->visible);
    EXPECT_FALSE (panel->getStoredResults().at ("fl_tw").visible);

    // All ON (posted) shows every trace again and puts every button on.
    click (panel->listAllOnButton);
    testsupport::runMessageLoopFor (10);
    EXPECT_TRUE (panel->frequencyChart->findTrace ("fl_tw")->visible);
    EXPECT_TRUE (show->getToggleState());
    EXPECT_EQ (show->getButtonText(), "Hide");

    // A channel leaving the active set loses its row but keeps its result.
    panel->setEnabledChannels ({});
    EXPECT_TRUE (panel->getRows().empty());
    EXPECT_EQ (panel->getTableRows().size(), 3u);
    EXPECT_EQ (panel->phaseChart->getNumTraces(), 3);
}

TEST_F (SweepScreen, ResultsExchangeInIdOrderAndDamagedRecordsAreDropped)
{
    int results = 0;
    panel->onResult = [&] (auto&&...) { ++results; };

    auto bad = record ("fr_mr", 1.0f);
    bad.sampleRate = 0.0;
    panel->loadResults ({ record ("sub_l", 2.0f), record ("ce_wf", 1.0f, 40.0f, false, false), bad });
    EXPECT_EQ (results, 0) << "a load is not a new measurement";

    const auto list = panel->getResults();
    ASSERT_EQ (list.size(), 2u);
    EXPECT_EQ (list[0].id, "ce_wf");
    EXPECT_EQ (list[0].name, "Center Woofer");
    EXPECT_FALSE (list[0].polarityCertain);
    EXPECT_FALSE (list[0].polarityPositive);
    EXPECT_EQ (list[1].id, "sub_l");
    EXPECT_EQ (list[1].magDb.size(), 1025u);

    // A colour picked for a channel travels with its results.
    panel->setChannelColour ("sub_l", juce::Colour (0x80123456));
    EXPECT_EQ (panel->getResults()[1].colour, 0xff123456u);
    EXPECT_EQ (panel->frequencyChart->findTrace ("sub_l")->colour, 0xff123456u);

    // Smoothing changes the display curves, never the exchanged ones.
    panel->smoothingBox.setSelectedId (6, juce::sendNotificationSync);
    EXPECT_EQ (panel->getSmoothingOctaves(), 0.0f);
    EXPECT_EQ (panel->getResults()[1].magDb, list[1].magDb);
}

// The charts convert only the channels that changed: every kind of change must still
// reach them, and nothing of a channel that is gone may stay.
TEST_F (SweepScreen, ChartsFollowEveryChangeOfTheResults)
{
    auto ramp = [] (const juce::String& id, float delayMs, float slope)
    {
        auto r = record (id, delayMs);
        for (size_t k = 0; k < r.magDb.size(); ++k)
            r.magDb[k] = slope * (float) k / 1024.0f;
        return r;
    };
    panel->smoothingBox.setSelectedId (6, juce::sendNotificationSync); // unsmoothed: the chart shows the curve itself
    panel->loadResults ({ ramp ("fl_tw", 1.0f, 6.0f), ramp ("fr_tw", 2.0f, -6.0f), ramp ("sub_l", 3.0f, 0.0f) });
    const auto lastBin = [this] (const juce::String& id) { return panel->frequencyChart->findTrace (id)->y.back(); };
    ASSERT_FLOAT_EQ (lastBin ("fl_tw"), 6.0f);

    // A new measurement of one channel: its traces change, the others' stay.
    panel->storeResult ("fl_tw", importSweepResults ({ ramp ("fl_tw", 4.0f, 12.0f) }).at ("fl_tw"));
    panel->refreshCharts();
    EXPECT_FLOAT_EQ (lastBin ("fl_tw"), 12.0f);
    EXPECT_FLOAT_EQ (lastBin ("fr_tw"), -6.0f);
    EXPECT_NEAR (panel->impulseChart->findTrace ("fl_tw")->x[2], 4.0f, 1e-4f);

    // The zero offset moves every impulse, with the results unchanged.
    panel->zeroOffsetSlider.setValue (1.0, juce::sendNotificationSync);
    EXPECT_NEAR (panel->impulseChart->findTrace ("fl_tw")->x[2], 3.0f, 1e-4f);
    EXPECT_NEAR (panel->impulseChart->findTrace ("sub_l")->x[2], 2.0f, 1e-4f);

    // A colour reaches all three charts.
    panel->setChannelColour ("fr_tw", juce::Colour (0xff204060));
    for (auto* chart : { panel->impulseChart.get(), panel->frequencyChart.get(), panel->phaseChart.get() })
        EXPECT_EQ (chart->findTrace ("fr_tw")->colour, 0xff204060u);

    // Smoothing changes every displayed curve.
    panel->smoothingBox.setSelectedId (1, juce::sendNotificationSync);
    const auto& raw = panel->getStoredResults().at ("fr_tw").rawMagDb;
    const auto& shown = panel->getStoredResults().at ("fr_tw").magDb;
    EXPECT_NE (panel->frequencyChart->findTrace ("fr_tw")->y, std::vector<float> (raw.begin() + 1, raw.end()));
    EXPECT_EQ (panel->frequencyChart->findTrace ("fr_tw")->y, std::vector<float> (shown.begin() + 1, shown.end()));

    // A load without a channel removes its traces; one with the same ids but other curves
    // shows the new curves.
    panel->smoothingBox.setSelectedId (6, juce::sendNotificationSync);
    panel->loadResults ({ ramp ("fl_tw", 1.0f, -3.0f), ramp ("fr_tw", 2.0f, 9.0f) });
    for (auto* chart : { panel->impulseChart.get(), panel->frequencyChart.get(), panel->phaseChart.get() })
    {
        EXPECT_EQ (chart->getNumTraces(), 2);
        EXPECT_EQ (chart->findTrace ("sub_l"), nullptr);
    }
    EXPECT_FLOAT_EQ (lastBin ("fl_tw"), -3.0f);
    EXPECT_FLOAT_EQ (lastBin ("fr_tw"), 9.0f);

    // Reset empties the charts; the same results loaded again are drawn again.
    click (panel->resetButton);
    EXPECT_EQ (panel->frequencyChart->getNumTraces(), 0);
    panel->loadResults ({ ramp ("fl_tw", 1.0f, -3.0f) });
    ASSERT_NE (panel->frequencyChart->findTrace ("fl_tw"), nullptr);
    EXPECT_FLOAT_EQ (lastBin ("fl_tw"), -3.0f);
    EXPECT_NE (panel->impulseChart->findTrace ("fl_tw"), nullptr);
}

TEST_F (SweepScreen, CalibratedRunsThroughTheScreensButtons)
{
    ASSERT_NE (device, nullptr);
    device->inputLatency = 30;
    device->outputLatency = 40;
    panel->setEnabledChannels ({ "fl_tw", "fr_tw" });

    std::vector<std::vector<float>> handedOn;
    double handedRate = 0.0;
    panel->onResult = [&] (const std::vector<float>& ir, double rate, const std::vector<float>& mag, const std::vector<float>&)
    {
        handedOn.push_back (mag);
        handedRate = rate;
        EXPECT_EQ (ir.size(), 240u + 12000u);
    };

    // Before a calibration the driver's latency (70 samples) is subtracted.
    panel->outputBox.setSelectedId (2, juce::sendNotificationSync); // Out: 1
    click (*panel->getRows().at ("fl_tw").measureButton);
    ASSERT_TRUE (panel->isMeasuring());
    EXPECT_EQ (panel->getRows().at ("fl_tw").stateLabel->getText(), "Measuring...");
    EXPECT_EQ (panel->statusLabel.getText(), "Measuring: fl_tw");
    driveRun (0, 100 + 149);
    ASSERT_EQ (panel->getStoredResults().count ("fl_tw"), 1u) << panel->statusLabel.getText();
    EXPECT_NEAR (panel->getStoredResults().at ("fl_tw").delayMs, (249 - 70) / 48.0, 0.005);

    // The loopback: output 1 straight to the input after 100 samples.
    click (panel->calibrateButton);
    EXPECT_EQ (panel->statusLabel.getText(), "Measuring loopback calibration...");
    driveRun (0, 100);
    EXPECT_EQ (panel->statusLabel.getText(), "Calibration complete: 2.083ms");
    EXPECT_EQ (panel->loopbackLabel.getText(), "Loopback: 2.083ms (calibrated)");
    EXPECT_EQ (handedOn.size(), 1u) << "a calibration is not handed on";

    // Now the calibration is subtracted: 149 samples, on output 2 inverted.
    panel->outputBox.setSelectedId (3, juce::sendNotificationSync); // Out: 2
    click (*panel->getRows().at ("fr_tw").measureButton);
    driveRun (1, 100 + 149, -1.0f);
    ASSERT_EQ (panel->getStoredResults().count ("fr_tw"), 1u) << panel->statusLabel.getText();
    const auto& fr = panel->getStoredResults().at ("fr_tw");
    EXPECT_NEAR (fr.delayMs, 149 / 48.0, 0.005);
    EXPECT_FALSE (fr.polarityPositive);
    // The row says which output the result was measured on.
    EXPECT_EQ (panel->getRows().at ("fr_tw").stateLabel->getText(),
               juce::String (fr.delayMs, 2) + "ms / SNR " + juce::String (fr.snrDb, 1) + "dB  Out: 2");
    EXPECT_EQ (panel->statusLabel.getText(), "Done: fr_tw (" + juce::String (fr.delayMs, 2) + "ms)");
    ASSERT_EQ (handedOn.size(), 2u);
    EXPECT_EQ (handedOn[1], fr.magDb) << "the display curves are handed on";
    EXPECT_EQ (handedRate, 48000.0);
    EXPECT_EQ (panel->getTableRows()[1].polarityText, juce::String::fromUTF8 ("역상"));

    // Without a signal the run stops by itself and says so; the row keeps its text.
    const auto rowText = panel->getRows().at ("fr_tw").stateLabel->getText();
    click (*panel->getRows().at ("fr_tw").measureButton);
    driveRun (1, 100, 1.0f, true);
    EXPECT_FALSE (panel->isMeasuring());
    EXPECT_EQ (panel->statusLabel.getText(), "Stopped: the input was recorded but is silent -- check the microphone and its input channel");
    EXPECT_EQ (panel->getRows().at ("fr_tw").stateLabel->getText(), rowText);

    // An output the device lacks is refused with a reason.
    panel->outputBox.setSelectedId (9, juce::sendNotificationSync); // Out: 8
    click (*panel->getRows().at ("fl_tw").measureButton);
    EXPECT_FALSE (panel->isMeasuring());
    EXPECT_TRUE (panel->statusLabel.getText().isNotEmpty());
    EXPECT_NE (panel->statusLabel.getText(), "Measuring: fl_tw");

    // "Out: All" on the device's two outputs would store their sum under one channel: a
    // warning first, in the failure colour; a second press measures all the same.
    panel->outputBox.setSelectedId (1, juce::sendNotificationSync);
    click (*panel->getRows().at ("fl_tw").measureButton);
    EXPECT_FALSE (panel->isMeasuring());
    EXPECT_EQ (panel->statusLabel.getText(),
               "Out: All plays all 2 outputs at once: fl_tw would get their sum -- pick its output, or Measure again");
    EXPECT_EQ (panel->statusLabel.findColour (juce::Label::textColourId), Palette::softRed);

    // Leaving the screen mid-run stops it.
    click (*panel->getRows().at ("fl_tw").measureButton);
    ASSERT_TRUE (panel->isMeasuring());
    panel->stopActivity();
    EXPECT_FALSE (panel->isMeasuring());
    EXPECT_EQ (panel->statusLabel.getText(), "Stopped");
    EXPECT_EQ (panel->statusLabel.findColour (juce::Label::textColourId), Palette::softRed) << "never the success green";
    EXPECT_EQ (panel->getRows().at ("fl_tw").stateLabel->getText(),
               juce::String (panel->getStoredResults().at ("fl_tw").delayMs, 2) + "ms / SNR "
                   + juce::String (panel->getStoredResults().at ("fl_tw").snrDb, 1) + "dB  Out: 1");
}

// Ticking one more channel on the Channels screen makes the rows again: each row still
// says what the store holds for it ("<delay> / SNR ...  Out: N"), not "Idle", and a hidden
// channel's button stays off.
TEST_F (SweepScreen, RowsMadeAgainKeepTheirResultsText)
{
    panel->setEnabledChannels ({ "fl_tw" });
    panel->outputBox.setSelectedId (2, juce::sendNotificationSync); // Out: 1
    click (*panel->getRows().at ("fl_tw").measureButton);
    driveRun (0, 100 + 149);
    ASSERT_EQ (panel->getStoredResults().count ("fl_tw"), 1u) << panel->statusLabel.getText();
    const auto text = panel->getRows().at ("fl_tw").stateLabel->getText();
    ASSERT_TRUE (text.endsWith ("Out: 1")) << text;
    click (*panel->getRows().at ("fl_tw").showButton);

    panel->setEnabledChannels ({ "fl_tw", "fr_tw" });
    ASSERT_EQ (panel->getRows().size(), 2u);
    EXPECT_EQ (panel->getRows().at ("fl_tw").stateLabel->getText(), text);
    EXPECT_EQ (panel->getRows().at ("fr_tw").stateLabel->getText(), "Idle");
    EXPECT_FALSE (panel->getRows().at ("fl_tw").showButton->getToggleState());
    EXPECT_TRUE (panel->getRows().at ("fr_tw").showButton->getToggleState());

    // A row made again while its channel is measured says so.
    click (*panel->getRows().at ("fr_tw").measureButton);
    ASSERT_TRUE (panel->isMeasuring());
    panel->setEnabledChannels ({ "fl_tw", "fr_tw", "sub_l" });
    EXPECT_EQ (panel->getRows().at ("fr_tw").stateLabel->getText(), "Measuring...");
    EXPECT_EQ (panel->getRows().at ("fl_tw").stateLabel->getText(), text);
    panel->stopActivity();
}

// Each result keeps the latency it was measured with. A tweeter measured before the
// loopback calibration (the driver's latency, far too large here: a negative delay) and
// an identical one at the same distance measured after it read the same once the
// calibration has corrected the first; before, the table mixed -3.19 ms and 2.15 ms and
// advised 5.3 ms. A result measured on another device set-up is flagged and left out of
// the advice until it is measured again.
TEST_F (SweepScreen, ResultsFollowTheLatencyBaseTheyWereMeasuredOn)
{
    ASSERT_NE (device, nullptr);
    device->inputLatency = 200;
    device->outputLatency = 200;
    panel->setEnabledChannels ({ "fl_tw", "fr_tw", "sub_l" });

    panel->outputBox.setSelectedId (2, juce::sendNotificationSync); // Out: 1
    click (*panel->getRows().at ("fl_tw").measureButton);
    driveRun (0, 100 + 149);
    ASSERT_EQ (panel->getStoredResults().count ("fl_tw"), 1u) << panel->statusLabel.getText();
    EXPECT_NEAR (panel->getStoredResults().at ("fl_tw").delayMs, (249 - 400) / 48.0, 0.005);
    EXPECT_TRUE (panel->adviceLabel.getText().startsWith ("Negative delays (red)")) << panel->adviceLabel.getText();

    click (panel->calibrateButton);
    driveRun (0, 100);
    ASSERT_EQ (panel->statusLabel.getText(), "Calibration complete: 2.083ms");
    // The earlier delay now stands on the calibration: 149 samples.
    EXPECT_NEAR (panel->getStoredResults().at ("fl_tw").delayMs, 149 / 48.0, 0.005);
    EXPECT_EQ (panel->getRows().at ("fl_tw").stateLabel->getText(),
               juce::String (panel->getStoredResults().at ("fl_tw").delayMs, 2) + "ms / SNR "
                   + juce::String (panel->getStoredResults().at ("fl_tw").snrDb, 1) + "dB  Out: 1");

    panel->outputBox.setSelectedId (3, juce::sendNotificationSync); // Out: 2
    click (*panel->getRows().at ("fr_tw").measureButton);
    driveRun (1, 100 + 149);
    ASSERT_EQ (panel->getStoredResults().count ("fr_tw"), 1u) << panel->statusLabel.getText();
    EXPECT_NEAR (panel->getStoredResults().at ("fr_tw").delayMs, 149 / 48.0, 0.005);
    EXPECT_NEAR (panel->getStoredResults().at ("fl_tw").delayMs, panel->getStoredResults().at ("fr_tw").delayMs, 0.01);
    EXPECT_EQ (panel->adviceLabel.getText(), "") << "identical tweeters at the same distance need no delay";

    // A subwoofer result of another interface, stored as measured there.
    auto other = panel->getStoredResults().at ("fr_tw");
    other.delayMs = 9.0f;
    other.latencyBase = { true, true, 3.0, "Other Interface", 48000.0, 256 };
    panel->storeResult ("sub_l", other);
    panel->updateDelayTable();
    const auto flagged = [this]
    {
        for (const auto& row : panel->getTableRows())
            if (row.id == "sub_l")
                return row.vsRefText;
        return juce::String();
    };
    EXPECT_EQ (flagged(), "Measure again");
    EXPECT_EQ (SweepPanel::TableModel::cellColour (panel->getTableRows()[2], 3), Palette::softRed);
    EXPECT_EQ (panel->adviceLabel.getText(),
               "Sub Left: measured on another latency base (device, rate, buffer or calibration) -- measure it again");

    // Measured again here, it takes part.
    panel->outputBox.setSelectedId (2, juce::sendNotificationSync); // Out: 1
    click (*panel->getRows().at ("sub_l").measureButton);
    driveRun (0, 100 + 245);
    ASSERT_NEAR (panel->getStoredResults().at ("sub_l").delayMs, 245 / 48.0, 0.005);
    EXPECT_NE (flagged(), "Measure again");
    EXPECT_TRUE (panel->adviceLabel.getText().startsWith ("FL Tweeter: add +2.00ms DSP delay")) << panel->adviceLabel.getText();
}

TEST_F (SweepScreen, NothingClippedAtTheSmallestWindow)
{
    // The screen's area in a window of 1100 x 700.
    panel->setSize (836, 528);
    const auto bounds = panel->getLocalBounds();
    std::vector<juce::Component*> strip { &panel->resetButton, &panel->calibrateButton, &panel->lengthBox,
                                          &panel->smoothingBox, &panel->phaseModeBox, &panel->outputBox,
                                          &panel->zeroOffsetLabel, &panel->zeroOffsetSlider, &panel->zeroAutoButton,
                                          &panel->zeroResetButton };
    for (auto* c : strip)
    {
        EXPECT_TRUE (bounds.contains (c->getBounds())) << c->getBounds().toString();
        for (auto* other : strip)
        {
            if (other != c)
            {
                EXPECT_FALSE (c->getBounds().intersects (other->getBounds()));
            }
        }
    }
    for (juce::Component* c : { (juce::Component*) &panel->statusLabel, (juce::Component*) &panel->channelViewport,
                                (juce::Component*) &panel->refBox, (juce::Component*) &panel->resultsTable,
                                (juce::Component*) &panel->adviceLabel, (juce::Component*) panel->impulseChart.get(),
                                (juce::Component*) panel->frequencyChart.get(), (juce::Component*) panel->phaseChart.get() })
    {
        EXPECT_TRUE (bounds.contains (c->getBounds())) << c->getBounds().toString();
        EXPECT_GE (c->getHeight(), 18);
    }
    EXPECT_GE (panel->channelViewport.getHeight(), 62) << "at least one whole channel row";
}

TEST_F (SweepScreen, TableShowsEveryColumnAndSixRowsAndAnEmptySetSaysWhatToDo)
{
    // The screen's area in a window of 1100 x 700.
    panel->setSize (836, 528);
    panel->loadResults ({ record ("fl_tw", 1.0f), record ("fr_tw", 1.2f), record ("fl_mr", 1.4f),
                          record ("fr_mr", 1.6f), record ("fl_wf", 1.8f), record ("sub_l", 2.0f) });
    ASSERT_EQ (panel->getTableRows().size(), 6u);

    // Channel, delay, vs Ref, SNR and polarity side by side, without a horizontal scroll.
    auto& header = panel->resultsTable.getHeader();
    EXPECT_LE (header.getTotalWidth(), panel->resultsTable.getVisibleContentWidth());
    for (int id = 1; id <= 5; ++id)
        EXPECT_GE (header.getColumnWidth (id), 36) << id;
    // Six rows under the header.
    EXPECT_GE (panel->resultsTable.getHeight(), panel->resultsTable.getHeaderHeight() + 6 * panel->resultsTable.getRowHeight());

    // No channel active: the screen says where to choose them.
    panel->loadResults ({});
    panel->setEnabledChannels ({});
    EXPECT_EQ (panel->adviceLabel.getText(), "No channels active -- choose the channels to measure on the Channels screen");
    panel->setEnabledChannels ({ "fl_tw" });
    EXPECT_TRUE (panel->adviceLabel.getText().isEmpty()) << panel->adviceLabel.getText();
}

// The analysis of a run happens on the analysis thread: while it is held up there, the
// message thread goes on dispatching (a timer keeps ticking), the screen still counts as
// measuring, and the result arrives when the analysis ends. A screen destroyed before its
// result arrives never hears of it.
namespace
{
    // Holds the analysis thread until released (or 30 s, so that a failing test cannot hang).
    struct AnalysisThreadHold
    {
        AnalysisThreadHold()
        {
            BackgroundAnalysis::post ([flag = released]
            {
                for (int i = 0; i < 3000 && ! flag->load(); ++i)
                    juce::Thread::sleep (10);
            });
        }
        ~AnalysisThreadHold() { release(); }
        void release() { released->store (true); }

        std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>> (false);
    };

    struct TickCounter : juce::Timer
    {
        void timerCallback() override { ++ticks; }
        int ticks = 0;
    };
}

TEST_F (SweepScreen, ResultArrivesWhileTheMessageThreadGoesOn)
{
    ASSERT_NE (device, nullptr);
    panel->setEnabledChannels ({ "fl_tw" });
    panel->outputBox.setSelectedId (2, juce::sendNotificationSync); // Out: 1

    AnalysisThreadHold hold;
    click (*panel->getRows().at ("fl_tw").measureButton);
    driveRun (0, 100 + 149, 1.0f, false, false);
    ASSERT_FALSE (panel->getRun().isRunning()) << "the run itself has ended";

    TickCounter timer;
    timer.startTimer (10);
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { return timer.ticks >= 5; }, 10000))
        << "the message thread dispatches while the analysis waits";
    EXPECT_TRUE (panel->isMeasuring());
    EXPECT_EQ (panel->getStoredResults().count ("fl_tw"), 0u);
    EXPECT_EQ (panel->getRows().at ("fl_tw").stateLabel->getText(), "Measuring...");

    hold.release();
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return ! panel->isMeasuring(); }, 10000));
    timer.stopTimer();
    ASSERT_EQ (panel->getStoredResults().count ("fl_tw"), 1u) << panel->statusLabel.getText();
    const auto& r = panel->getStoredResults().at ("fl_tw");
    EXPECT_GT (r.snrDb, 20.0f);
    EXPECT_EQ (panel->statusLabel.getText(), "Done: fl_tw (" + juce::String (r.delayMs, 2) + "ms)");
}

TEST_F (SweepScreen, ResultOfAScreenThatIsGoneIsDropped)
{
    ASSERT_NE (device, nullptr);
    panel->setEnabledChannels ({ "fl_tw" });
    panel->outputBox.setSelectedId (2, juce::sendNotificationSync); // Out: 1

    AnalysisThreadHold hold;
    click (*panel->getRows().at ("fl_tw").measureButton);
    driveRun (0, 100 + 149, 1.0f, false, false);
    ASSERT_TRUE (panel->isMeasuring());

    panel.reset();
    hold.release();
    BackgroundAnalysis::waitUntilIdle();
    testsupport::runPostedMessages(); // the finished analysis's message finds no screen
    SUCCEED();
}

// A change of smoothing or phase mode on long curves makes the display curves on the
// analysis thread, from the stored raw curves: the window goes on meanwhile and keeps
// the previous curves, whole; the newest change wins; and what happened to a channel in
// the meantime (measured again, reset, loaded) is never overwritten by curves made from
// what it held before.
namespace
{
    // A result of 32769 bins (a 64k-point deconvolution) whose curves change from bin to
    // bin, so that every smoothing and phase mode shows them differently. Three of them
    // are more than the screen redoes at once on the message thread.
    SweepResult longRecord (const juce::String& id, float delayMs, float tilt)
    {
        auto r = record (id, delayMs);
        r.magDb.resize (32769);
        r.phaseDeg.resize (32769);
        for (size_t k = 0; k < r.magDb.size(); ++k)
        {
            r.magDb[k] = tilt * (float) k / 32768.0f + (k % 2 == 0 ? 3.0f : -3.0f);
            r.phaseDeg[k] = 60.0f * std::sin (0.01f * (float) k) + (float) (k % 3) * 10.0f;
        }
        return r;
    }

    std::vector<SweepResult> longRecords()
    {
        return { longRecord ("fl_tw", 1.0f, 6.0f), longRecord ("fr_tw", 2.0f, -6.0f), longRecord ("sub_l", 3.0f, 0.0f) };
    }

    // Another car's: one channel in common with longRecords, measured differently.
    std::vector<SweepResult> otherLongRecords()
    {
        return { longRecord ("fr_tw", 5.0f, 12.0f), longRecord ("rl_tw", 4.0f, -2.0f), longRecord ("sub_r", 6.0f, 3.0f) };
    }

    // The record as the screen shows it with these settings, made at once.
    SweepPanel::ChannelResult displayed (const SweepResult& rec, float octaves, SweepPhaseMode mode)
    {
        auto r = importSweepResults ({ rec }).at (rec.id);
        reprocessSweepResult (r, octaves, mode);
        return r;
    }

    std::vector<float> fromBinOne (const std::vector<float>& v) { return { v.begin() + 1, v.end() }; }

    // The store and the magnitude and phase charts hold exactly `expected`'s display curves.
    void expectShown (SweepPanel& panel, const juce::String& id, const SweepPanel::ChannelResult& expected)
    {
        ASSERT_EQ (panel.getStoredResults().count (id), 1u) << id;
        const auto& stored = panel.getStoredResults().at (id);
        EXPECT_TRUE (stored.magDb == expected.magDb) << id;
        EXPECT_TRUE (stored.phaseDeg == expected.phaseDeg) << id;
        ASSERT_NE (panel.frequencyChart->findTrace (id), nullptr) << id;
        ASSERT_NE (panel.phaseChart->findTrace (id), nullptr) << id;
        EXPECT_TRUE (panel.frequencyChart->findTrace (id)->y == fromBinOne (expected.magDb)) << id;
        EXPECT_TRUE (panel.phaseChart->findTrace (id)->y == fromBinOne (expected.phaseDeg)) << id;
    }

    constexpr float sixth = 1.0f / 6.0f, third = 1.0f / 3.0f;
    constexpr auto arrivalRemoved = SweepPhaseMode::arrivalRemoved;
}

TEST_F (SweepScreen, SmoothingChangeOfLongCurvesLeavesTheMessageThreadFree)
{
    const auto list = longRecords();
    panel->loadResults (list);
    panel->finishDisplayUpdate();

    AnalysisThreadHold hold;
    panel->smoothingBox.setSelectedId (4, juce::sendNotificationSync); // 1/3 octave
    TickCounter timer;
    timer.startTimer (10);
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { return timer.ticks >= 5; }, 10000))
        << "the message thread dispatches while the curves are made";
    EXPECT_TRUE (panel->isUpdatingDisplay());
    for (const auto& rec : list)
        expectShown (*panel, rec.id, displayed (rec, sixth, arrivalRemoved));
    // What a session file is written from: the raw curves, whatever the display shows.
    const auto exchanged = panel->getResults();
    ASSERT_EQ (exchanged.size(), list.size());
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_TRUE (exchanged[i].magDb == list[i].magDb && exchanged[i].phaseDeg == list[i].phaseDeg) << list[i].id;

    hold.release();
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return ! panel->isUpdatingDisplay(); }, 10000));
    timer.stopTimer();
    for (const auto& rec : list)
        expectShown (*panel, rec.id, displayed (rec, third, arrivalRemoved));
}

TEST_F (SweepScreen, QuickChangesOfLongCurvesEndInTheLastOnesCurves)
{
    const auto list = longRecords();
    for (const bool held : { true, false })
    {
        SCOPED_TRACE (held ? "analysis thread held" : "analysis thread free");
        panel->smoothingBox.setSelectedId (3, juce::sendNotificationSync);
        panel->phaseModeBox.setSelectedId (1, juce::sendNotificationSync);
        panel->loadResults (list);

        auto hold = std::make_unique<AnalysisThreadHold>();
        if (! held)
            hold.reset();
        panel->smoothingBox.setSelectedId (1, juce::sendNotificationSync); // 1/48 octave
        panel->phaseModeBox.setSelectedId (2, juce::sendNotificationSync); // as measured
        panel->smoothingBox.setSelectedId (5, juce::sendNotificationSync); // 1/1 octave
        hold.reset();

        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return ! panel->isUpdatingDisplay(); }, 10000));
        for (const auto& rec : list)
            expectShown (*panel, rec.id, displayed (rec, 1.0f, SweepPhaseMode::asMeasured));
    }
}

TEST_F (SweepScreen, WhatHappensToChannelsWhileTheirCurvesAreMadeStays)
{
    const auto list = longRecords();
    const auto retake = longRecord ("fr_tw", 5.0f, 12.0f);
    const auto other = record ("sub_r", 4.0f);

    struct Case
    {
        const char* what;
        std::function<void (SweepPanel&)> meanwhile;
        std::vector<std::pair<SweepResult, float>> shownAfter; // record, its smoothing
    };
    const Case cases[] = {
        { "a channel measured again (stored as a finished run stores it)",
          [&] (SweepPanel& p)
          {
              p.storeResult ("fr_tw", displayed (retake, third, arrivalRemoved));
              p.refreshCharts();
          },
          { { list[0], third }, { retake, third }, { list[2], third } } },
        { "Reset", [] (SweepPanel& p) { click (p.resetButton); }, {} },
        { "other results loaded", [&] (SweepPanel& p) { p.loadResults ({ other }); }, { { other, third } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        panel->smoothingBox.setSelectedId (3, juce::sendNotificationSync);
        panel->loadResults (list);
        panel->finishDisplayUpdate();

        AnalysisThreadHold hold;
        panel->smoothingBox.setSelectedId (4, juce::sendNotificationSync); // 1/3 octave, made on the held thread
        c.meanwhile (*panel);
        hold.release();
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return ! panel->isUpdatingDisplay(); }, 10000));

        EXPECT_EQ (panel->getStoredResults().size(), c.shownAfter.size());
        for (auto* chart : { panel->impulseChart.get(), panel->frequencyChart.get(), panel->phaseChart.get() })
            EXPECT_EQ ((size_t) chart->getNumTraces(), c.shownAfter.size());
        for (const auto& [rec, octaves] : c.shownAfter)
        {
            expectShown (*panel, rec.id, displayed (rec, octaves, arrivalRemoved));
            EXPECT_EQ (panel->getStoredResults().at (rec.id).delayMs, rec.delayMs) << rec.id;
        }
    }
}

// The real case of the above: a run's analysis finishes while the change it overlapped is
// still being made for the result it replaces.
TEST_F (SweepScreen, AChannelMeasuredDuringAChangeKeepsTheNewMeasurement)
{
    ASSERT_NE (device, nullptr);
    panel->setEnabledChannels ({ "fl_tw" });
    panel->outputBox.setSelectedId (2, juce::sendNotificationSync); // Out: 1
    panel->loadResults (longRecords());                             // fl_tw at 1 ms
    panel->finishDisplayUpdate();

    AnalysisThreadHold hold;
    click (*panel->getRows().at ("fl_tw").measureButton);
    driveRun (0, 100 + 149, 1.0f, false, false);                     // its analysis waits, made for 1/6 octave
    panel->smoothingBox.setSelectedId (4, juce::sendNotificationSync); // then 1/3 octave, on the loaded fl_tw
    hold.release();
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return ! panel->isMeasuring() && ! panel->isUpdatingDisplay(); }, 10000));

    const auto& r = panel->getStoredResults().at ("fl_tw");
    EXPECT_NEAR (r.delayMs, 249 / 48.0, 0.005) << "the new measurement, not the loaded 1 ms";
    EXPECT_NE (r.rawMagDb.size(), 32769u);
    auto expected = r;
    reprocessSweepResult (expected, third, arrivalRemoved);
    EXPECT_TRUE (r.magDb == expected.magDb && r.phaseDeg == expected.phaseDeg) << "shown with the smoothing chosen meanwhile";
    EXPECT_TRUE (panel->frequencyChart->findTrace ("fl_tw")->y == fromBinOne (expected.magDb));
    expectShown (*panel, "fr_tw", displayed (longRecords()[1], third, arrivalRemoved));
}

// A report takes its picture of the screen right away: a change still being made is
// finished at once, and nothing of it arrives afterwards.
TEST_F (SweepScreen, APictureRightAfterAChangeShowsItsCurves)
{
    const auto list = longRecords();
    panel->loadResults (list);
    panel->finishDisplayUpdate();

    AnalysisThreadHold hold;
    panel->phaseModeBox.setSelectedId (2, juce::sendNotificationSync); // as measured
    panel->finishDisplayUpdate();
    EXPECT_FALSE (panel->isUpdatingDisplay());
    for (const auto& rec : list)
        expectShown (*panel, rec.id, displayed (rec, sixth, SweepPhaseMode::asMeasured));

    hold.release();
    BackgroundAnalysis::waitUntilIdle();
    testsupport::runPostedMessages();
    EXPECT_FALSE (panel->isUpdatingDisplay());

    // The same for a load: the picture shows the loaded curves, not the raw ones.
    AnalysisThreadHold again;
    const auto other = otherLongRecords();
    panel->loadResults (other);
    panel->finishDisplayUpdate();
    EXPECT_FALSE (panel->isUpdatingDisplay());
    EXPECT_EQ (panel->frequencyChart->getNumTraces(), (int) other.size());
    for (const auto& rec : other)
        expectShown (*panel, rec.id, displayed (rec, sixth, SweepPhaseMode::asMeasured));
}

// A load (a session opened) takes the same way: the store, what is exchanged and the
// table hold the loaded results at once, the previous channels leave the charts at once,
// and the loaded curves are made on the analysis thread while the window goes on.
TEST_F (SweepScreen, ALoadOfLongCurvesLeavesTheMessageThreadFree)
{
    // The session open before, charted at once: one channel in common with the load.
    panel->loadResults ({ record ("rr_tw", 200.0f), record ("fr_tw", 201.0f) });
    ASSERT_NE (panel->frequencyChart->findTrace ("rr_tw"), nullptr);
    ASSERT_GT (panel->impulseChart->getView().xMin, 3.0f);
    const auto list = longRecords();

    AnalysisThreadHold hold;
    panel->loadResults (list);
    TickCounter timer;
    timer.startTimer (10);
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { return timer.ticks >= 5; }, 10000))
        << "the message thread dispatches while the loaded curves are made";
    EXPECT_TRUE (panel->isUpdatingDisplay());

    const auto exchanged = panel->getResults();
    ASSERT_EQ (exchanged.size(), list.size());
    for (size_t i = 0; i < list.size(); ++i)
    {
        EXPECT_EQ (exchanged[i].id, list[i].id);
        EXPECT_EQ (exchanged[i].delayMs, list[i].delayMs);
        EXPECT_TRUE (exchanged[i].magDb == list[i].magDb && exchanged[i].phaseDeg == list[i].phaseDeg) << list[i].id;
    }
    ASSERT_EQ (panel->getTableRows().size(), list.size());
    EXPECT_EQ (panel->getTableRows().front().id, "fl_tw");
    EXPECT_EQ (panel->getTableRows().front().delayText, "1.00ms");
    for (auto* chart : { panel->impulseChart.get(), panel->frequencyChart.get(), panel->phaseChart.get() })
    {
        EXPECT_EQ (chart->findTrace ("rr_tw"), nullptr) << "no trace of the previous session";
        const auto* kept = chart->findTrace ("fr_tw");
        EXPECT_TRUE (kept == nullptr || ! kept->visible) << "no curve of the previous session shows";
    }
    // The impulse view already spans the loaded arrivals (1 to 3 ms), out of the previous one's view.
    EXPECT_LE (panel->impulseChart->getView().xMin, 1.0f);
    EXPECT_GE (panel->impulseChart->getView().xMax, 3.0f);

    hold.release();
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return ! panel->isUpdatingDisplay(); }, 10000));
    timer.stopTimer();
    for (auto* chart : { panel->impulseChart.get(), panel->frequencyChart.get(), panel->phaseChart.get() })
        EXPECT_EQ (chart->getNumTraces(), (int) list.size());
    for (const auto& rec : list)
        expectShown (*panel, rec.id, displayed (rec, sixth, arrivalRemoved));
}

// Loads and changes of the display in quick succession: whichever comes last decides,
// the results of the last load shown with the settings of the last change.
TEST_F (SweepScreen, TheLastLoadAndTheLastChangeDecideWhatIsShown)
{
    const auto first = longRecords(), second = otherLongRecords();
    struct Case
    {
        const char* what;
        std::function<void (SweepPanel&)> steps;
        const std::vector<SweepResult>* shown;
    };
    const Case cases[] = {
        { "a load, then a change of smoothing",
          [&] (SweepPanel& p)
          {
              p.loadResults (second);
              p.smoothingBox.setSelectedId (4, juce::sendNotificationSync); // 1/3 octave
          },
          &second },
        { "a change of smoothing, then a load during it",
          [&] (SweepPanel& p)
          {
              p.smoothingBox.setSelectedId (4, juce::sendNotificationSync);
              p.loadResults (second);
          },
          &second },
        { "a load, a change, and a load of the earlier results",
          [&] (SweepPanel& p)
          {
              p.loadResults (second);
              p.smoothingBox.setSelectedId (4, juce::sendNotificationSync);
              p.loadResults (first);
          },
          &first },
    };

    for (const auto& c : cases)
        for (const bool held : { true, false })
        {
            SCOPED_TRACE (juce::String (c.what) + (held ? ", analysis thread held" : ", analysis thread free"));
            panel->smoothingBox.setSelectedId (3, juce::sendNotificationSync); // 1/6 octave
            panel->loadResults (first);
            panel->finishDisplayUpdate();

            auto hold = std::make_unique<AnalysisThreadHold>();
            if (! held)
                hold.reset();
            c.steps (*panel);
            hold.reset();
            ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return ! panel->isUpdatingDisplay(); }, 10000));

            EXPECT_EQ (panel->getStoredResults().size(), c.shown->size());
            for (auto* chart : { panel->impulseChart.get(), panel->frequencyChart.get(), panel->phaseChart.get() })
                EXPECT_EQ ((size_t) chart->getNumTraces(), c.shown->size());
            for (const auto& rec : *c.shown)
            {
                expectShown (*panel, rec.id, displayed (rec, third, arrivalRemoved));
                EXPECT_EQ (panel->getStoredResults().at (rec.id).delayMs, rec.delayMs) << rec.id;
            }
        }
}

// A load replaces what the rows and the status line said about live measurements: each
// row shows the loaded figures of its channel (or "Idle" when the job has none for it),
// never the delay of the run the load replaced, and the status line names the load.
TEST_F (SweepScreen, ALoadLeavesNoLiveFigureStanding)
{
    ASSERT_NE (device, nullptr);
    struct LoadCase
    {
        const char* what;
        std::vector<SweepResult> job;
        const char* flRow;   // what the measured row then says
        const char* status;
    };
    const std::vector<LoadCase> cases {
        { "the measured channel loaded with another delay", { record ("fl_tw", -2.33f), record ("fr_tw", 1.5f, 30.0f) },
          "-2.33ms / SNR 40.0dB", "Loaded: 2 channels" },
        { "a job without the measured channel", { record ("fr_tw", 1.5f, 30.0f) }, "Idle", "Loaded: 1 channel" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        panel->setEnabledChannels ({ "fl_tw", "fr_tw" });
        panel->outputBox.setSelectedId (2, juce::sendNotificationSync); // Out: 1
        click (*panel->getRows().at ("fl_tw").measureButton);
        driveRun (0, 100 + 149);
        ASSERT_EQ (panel->getStoredResults().count ("fl_tw"), 1u) << panel->statusLabel.getText();
        const auto live = panel->getStoredResults().at ("fl_tw").delayMs;
        ASSERT_TRUE (panel->getRows().at ("fl_tw").stateLabel->getText().endsWith ("Out: 1"));
        ASSERT_TRUE (panel->statusLabel.getText().startsWith ("Done: fl_tw"));

        panel->loadResults (c.job);
        EXPECT_EQ (panel->getRows().at ("fl_tw").stateLabel->getText(), c.flRow);
        EXPECT_EQ (panel->getRows().at ("fr_tw").stateLabel->getText(), "1.50ms / SNR 30.0dB");
        EXPECT_EQ (panel->statusLabel.getText(), c.status);
        for (const auto& [id, row] : panel->getRows())
            EXPECT_FALSE (row.stateLabel->getText().contains (juce::String (live, 2))) << id;
    }
}
