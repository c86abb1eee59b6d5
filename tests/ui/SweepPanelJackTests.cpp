#include "panels/setup/ChannelsPanel.h"
#include "panels/common/Palette.h"
#include "panels/sweep/SweepPanel.h"
#include "tests/support/JackEngineRig.h"
#include "tests/ui/ChartTestSupport.h"
#include "tests/ui/SweepTestSupport.h"

#include <gtest/gtest.h>

// The time alignment of three channels end to end, through the screens' own controls:
// the channel selector switches them on, the time-alignment screen calibrates the
// loopback and measures each through JUCE's JACK device on the test run's dummy server,
// with the virtual car between the outputs and the microphone. The server has two
// outputs, so the third channel is measured on a car restarted with another delay.

namespace
{
    void pressTile (ChannelsPanel& channels, charttest::Mouse& mouse, const juce::String& id)
    {
        auto* tile = channels.findTile (id);
        ASSERT_NE (tile, nullptr);
        mouse.click (channels.getLocalPoint (tile, tile->getLocalBounds().getCentre()).toFloat());
    }
}

using SweepPanelJack = testsupport::JackEngineTest;

TEST_F (SweepPanelJack, ThreeChannelsCalibratedAndMeasuredThroughTheScreen)
{
    charttest::useProgramFonts();

    // The shell's route from the selector to the screen.
    ChannelsPanel channels (*engine);
    channels.setSize (836, 528);
    SweepPanel panel (*engine);
    panel.setSize (1230, 700);
    panel.lengthBox.setSelectedId (1); // 0.5 s sweeps keep the test short
    channels.onActiveChannelsChanged = [&panel] (const std::set<juce::String>& ids) { panel.setEnabledChannels (ids); };
    panel.setEnabledChannels (channels.getActiveChannels());
    EXPECT_TRUE (panel.getRows().empty());
    {
        charttest::Mouse mouse (channels);
        for (auto id : { "fl_tw", "fr_tw", "sub_l" })
            pressTile (channels, mouse, id);
    }
    ASSERT_EQ (panel.getRows().size(), 3u);

    juce::String why;
    // The loopback: output 1 wired straight to the microphone input.
    panel.outputBox.setSelectedId (2, juce::sendNotificationSync); // Out: 1
    ASSERT_TRUE (car->start ("loopback out_1 in_1", server)) << car->lastLog;
    ASSERT_TRUE (sweeptest::measureThrough (panel, panel.calibrateButton, why)) << why;
    ASSERT_TRUE (panel.statusLabel.getText().startsWith ("Calibration complete: ")) << panel.statusLabel.getText();
    EXPECT_TRUE (panel.loopbackLabel.getText().endsWith ("ms (calibrated)")) << panel.loopbackLabel.getText();
    ASSERT_TRUE (car->stop());

    // The car: FL tweeter on output 1 after 3.10 ms, FR tweeter on output 2 after 2.00 ms.
    ASSERT_TRUE (car->start ("output out_1 delay_ms 3.10; output out_2 delay_ms 2.00", server)) << car->lastLog;
    ASSERT_TRUE (sweeptest::measureThrough (panel, *panel.getRows().at ("fl_tw").measureButton, why)) << why;
    panel.outputBox.setSelectedId (3, juce::sendNotificationSync); // Out: 2
    ASSERT_TRUE (sweeptest::measureThrough (panel, *panel.getRows().at ("fr_tw").measureButton, why)) << why;
    ASSERT_TRUE (car->stop());

    // The left subwoofer, on output 1 of a car restarted with 5.55 ms.
    ASSERT_TRUE (car->start ("output out_1 delay_ms 5.55", server)) << car->lastLog;
    panel.outputBox.setSelectedId (2, juce::sendNotificationSync);
    ASSERT_TRUE (sweeptest::measureThrough (panel, *panel.getRows().at ("sub_l").measureButton, why)) << why;
    ASSERT_TRUE (car->stop());

    // The table: the delays the car was given.
    const auto& rows = panel.getTableRows();
    ASSERT_EQ (rows.size(), 3u) << panel.statusLabel.getText();
    const struct { const char* id; double delayMs; } expected[] = { { "fl_tw", 3.10 }, { "fr_tw", 2.00 }, { "sub_l", 5.55 } };
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (expected[i].id);
        EXPECT_EQ (rows[i].id, expected[i].id);
        EXPECT_NEAR (panel.getStoredResults().at (expected[i].id).delayMs, expected[i].delayMs, 0.03);
        EXPECT_NEAR (rows[i].delayText.upToFirstOccurrenceOf ("ms", false, false).getDoubleValue(), expected[i].delayMs, 0.035);
        EXPECT_EQ (rows[i].polarityText, juce::String::fromUTF8 ("정상"));
    }
    EXPECT_EQ (rows[1].vsRefText, "Ref");

    // The advice: every channel to the furthest one.
    const auto lines = juce::StringArray::fromLines (panel.adviceLabel.getText());
    ASSERT_EQ (lines.size(), 3) << panel.adviceLabel.getText();
    const struct { const char* prefix; double ms; } advice[] = { { "FL Tweeter: add +", 2.45 }, { "FR Tweeter: add +", 3.55 } };
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_TRUE (lines[i].startsWith (advice[i].prefix)) << lines[i];
        EXPECT_TRUE (lines[i].endsWith ("ms DSP delay")) << lines[i];
        EXPECT_NEAR (lines[i].fromFirstOccurrenceOf ("+", false, false).getDoubleValue(), advice[i].ms, 0.06);
    }
    EXPECT_EQ (lines[2], "(Sub Left is furthest -- leave it at 0ms)");

    charttest::savePng (charttest::render (panel), "sweep-screen-three-channels");

    panel.stopActivity();
}

// A run that hears only noise fails with its reason in the failure colour and leaves the
// stored result as it was; without a loopback calibration the screen says that its delays
// carry the device's latency; a calibration outlives the screen (kept in the settings).
TEST_F (SweepPanelJack, NoiseIsRefusedAndTheLoopbackCalibrationIsKept)
{
    charttest::useProgramFonts();

    // Settings of this test's own, without a calibration from another test.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tolm-loopback-", {}, false);
    ASSERT_TRUE (folder.createDirectory());
    ReferenceLevels::getInstance().useSettingsFile (folder.getChildFile ("settings.settings"));
    struct Restore
    {
        juce::File folder;
        ~Restore()
        {
            ReferenceLevels::getInstance().useSettingsFile (testsupport::sandboxSettingsFile());
            folder.deleteRecursively();
        }
    } restore { folder };

    auto panel = std::make_unique<SweepPanel> (*engine);
    panel->setSize (1230, 700);
    panel->lengthBox.setSelectedId (1);
    panel->setEnabledChannels ({ "fl_tw" });
    panel->outputBox.setSelectedId (2, juce::sendNotificationSync); // Out: 1
    EXPECT_EQ (panel->loopbackLabel.getText(), "Loopback: not calibrated (using driver latency)");

    juce::String why;
    ASSERT_TRUE (car->start ("output out_1 delay_ms 2.00", server)) << car->lastLog;
    ASSERT_TRUE (sweeptest::measureThrough (*panel, *panel->getRows().at ("fl_tw").measureButton, why)) << why;
    ASSERT_TRUE (panel->statusLabel.getText().startsWith ("Done: fl_tw")) << panel->statusLabel.getText();
    // Not calibrated: the loopback line says so in the warning colour.
    EXPECT_EQ (panel->loopbackLabel.findColour (juce::Label::textColourId), Palette::amber);
    ASSERT_TRUE (car->stop());

    ASSERT_TRUE (car->start ("loopback out_1 in_1", server)) << car->lastLog;
    ASSERT_TRUE (sweeptest::measureThrough (*panel, panel->calibrateButton, why)) << why;
    ASSERT_TRUE (panel->statusLabel.getText().startsWith ("Calibration complete: ")) << panel->statusLabel.getText();
    ASSERT_TRUE (car->stop());

    // A new screen (as after a restart) takes up the calibration kept for this device.
    panel = std::make_unique<SweepPanel> (*engine);
    panel->setSize (1230, 700);
    panel->lengthBox.setSelectedId (1);
    panel->setEnabledChannels ({ "fl_tw" });
    panel->outputBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_TRUE (panel->loopbackLabel.getText().endsWith ("ms (calibrated)")) << panel->loopbackLabel.getText();

    ASSERT_TRUE (car->start ("output out_1 delay_ms 2.00", server)) << car->lastLog;
    ASSERT_TRUE (sweeptest::measureThrough (*panel, *panel->getRows().at ("fl_tw").measureButton, why)) << why;
    ASSERT_TRUE (panel->statusLabel.getText().startsWith ("Done: fl_tw")) << panel->statusLabel.getText();
    EXPECT_NEAR (panel->getStoredResults().at ("fl_tw").delayMs, 2.00, 0.03);
    EXPECT_EQ (panel->loopbackLabel.findColour (juce::Label::textColourId), Palette::softBlue);
    EXPECT_TRUE (panel->getRows().at ("fl_tw").stateLabel->getText().endsWith ("Out: 1"))
        << panel->getRows().at ("fl_tw").stateLabel->getText();

    // "Out: All" with the server's two outputs: a warning first, nothing played.
    panel->outputBox.setSelectedId (1, juce::sendNotificationSync);
    liveeqtest::click (*panel->getRows().at ("fl_tw").measureButton);
    EXPECT_FALSE (panel->isMeasuring());
    EXPECT_TRUE (panel->statusLabel.getText().startsWith ("Out: All plays all 2 outputs at once: fl_tw would get their sum"))
        << panel->statusLabel.getText();
    EXPECT_EQ (panel->statusLabel.findColour (juce::Label::textColourId), Palette::softRed);
    panel->outputBox.setSelectedId (2, juce::sendNotificationSync);
    ASSERT_TRUE (car->stop());

    // Only noise reaches the microphone (the output plays into nothing).
    ASSERT_TRUE (car->start ("noise_db -30", server)) << car->lastLog;
    ASSERT_TRUE (sweeptest::measureThrough (*panel, *panel->getRows().at ("fl_tw").measureButton, why)) << why;
    ASSERT_TRUE (car->stop());
    EXPECT_TRUE (panel->statusLabel.getText().startsWith ("Rejected: ")) << panel->statusLabel.getText();
    EXPECT_TRUE (panel->statusLabel.getText().endsWith (": fl_tw")) << panel->statusLabel.getText();
    EXPECT_EQ (panel->statusLabel.findColour (juce::Label::textColourId), Palette::softRed);
    EXPECT_NEAR (panel->getStoredResults().at ("fl_tw").delayMs, 2.00, 0.03); // the good result stays
    EXPECT_TRUE (panel->progressLabel.getText().isEmpty()) << panel->progressLabel.getText();

    panel->stopActivity();
}
