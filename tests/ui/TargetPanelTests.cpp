#include "panels/tuning/TargetPanel.h"
#include "tests/engine/SettingsSandbox.h"
#include "tests/ui/MessageLoop.h"
#include "tests/ui/TuningTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

// The target-curve screen through its controls: the curves it computes on its grid
// (against the curves' own formulas), the tilt, the custom editor and "Apply Curve".

namespace
{
    struct TargetPanelTest : public ::testing::Test
    {
        TargetPanelTest()
        {
            testsupport::sandboxSettingsFile();
            panel = std::make_unique<TargetPanel> (engine);
            panel->setSize (1230, 700);
        }

        void choose (int id) { panel->curveBox.setSelectedId (id, juce::sendNotificationSync); }

        AudioEngine engine;
        std::unique_ptr<TargetPanel> panel;
    };

    double log2d (double x) { return std::log2 (x); }
}

TEST_F (TargetPanelTest, StartsWithTheDefaultCurveOnItsGridAndAppliesNothing)
{
    ASSERT_EQ (panel->curveFreqs.size(), 301u);
    EXPECT_EQ (panel->curveFreqs.front(), 20.0f);
    EXPECT_EQ (panel->curveFreqs.back(), 20000.0f);
    EXPECT_NEAR (panel->curveFreqs[100], 200.0f, 0.01f);   // 100 points per decade
    EXPECT_NEAR (panel->curveFreqs[200], 2000.0f, 0.1f);

    const char* texts[] = { "Harman In-Car (default)", "Harman In-Car 2015", "Harman In-Car 2018", "Flat",
                            "House Curve (-1dB/oct)", "Bass Boost (+3dB)", "V-Shape (Smiley)", "Bruel & Kjaer (1974)",
                            "Diffuse Field (IEC 60318-4)", "X Curve (ISO 2969)", "Custom (Editable)" };
    const int ids[] = { 1, 8, 2, 3, 9, 4, 10, 5, 6, 7, 11 };
    ASSERT_EQ (panel->curveBox.getNumItems(), 11);
    for (int i = 0; i < 11; ++i)
    {
        EXPECT_EQ (panel->curveBox.getItemText (i), texts[i]);
        EXPECT_EQ (panel->curveBox.getItemId (i), ids[i]);
    }
    EXPECT_EQ (panel->curveBox.getSelectedId(), 1);
    EXPECT_EQ (panel->tiltLabel.getText(), "Tilt: 0.0 dB/oct");
    EXPECT_EQ (panel->statusLabel.getText(), "");
    EXPECT_FALSE (panel->customEditor->isVisible());
    EXPECT_FALSE (panel->resetButton.isVisible());

    // The chart shows the default curve: 0 dB from 200 Hz to 2 kHz, -9 dB at 20 kHz.
    EXPECT_TRUE (panel->display->hasTarget);
    EXPECT_EQ (panel->display->targetDb, panel->curveDb);
    EXPECT_EQ (panel->display->targetFreqs, panel->curveFreqs);
    for (int i = 100; i <= 200; ++i)
        EXPECT_NEAR (panel->curveDb[(size_t) i], 0.0f, 1e-5f) << panel->curveFreqs[(size_t) i];
    EXPECT_NEAR (panel->curveDb.back(), -9.0f, 1e-4f);
}

TEST_F (TargetPanelTest, EveryCurveAtTheEndsOfTheGrid)
{
    // Levels at 20 Hz and 20 kHz from each curve's own formula (below the bass knee the
    // rise is added to the knee level).
    struct Case { int id; double at20Hz, at20kHz; };
    const Case cases[] = {
        { 1, 2.0 + 3.0 * std::log10 (3.0), -9.0 },
        { 8, 2.0 + 2.0 * std::log10 (4.0), -2.0 * log2d (10.0) },
        { 2, 2.5 + 2.5 * std::log10 (5.0), -12.0 },
        { 3, 0.0, 0.0 },
        { 9, 0.0, -log2d (40.0) },
        { 4, 2.0 + 3.0 * std::log10 (3.0) + 3.0 * log2d (10.0), -9.0 },
        { 10, 5.0 + 5.0 * std::log10 (7.5), 3.0 + 2.0 * log2d (2.5) },
        { 5, 3.0, -10.0 },
        { 6, 0.0, -3.0 * log2d (2.5) },
        { 7, 0.0, -3.0 * log2d (10.0) },
        { 11, 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        choose (c.id);
        EXPECT_NEAR (panel->curveDb.front(), c.at20Hz, 1e-3);
        EXPECT_NEAR (panel->curveDb.back(), c.at20kHz, 1e-3);
        EXPECT_EQ (panel->display->targetDb, panel->curveDb);
    }

    // The diffuse-field curve peaks at +7 dB at 3 kHz (the grid's nearest points lie on
    // the two slopes of the peak).
    choose (6);
    const auto peak = std::max_element (panel->curveDb.begin(), panel->curveDb.end());
    EXPECT_NEAR (*peak, 7.0f, 0.35f);
    EXPECT_NEAR (panel->curveFreqs[(size_t) (peak - panel->curveDb.begin())], 3000.0f, 100.0f);
}

TEST_F (TargetPanelTest, TiltPivotsAtOneKilohertz)
{
    choose (3);
    panel->tiltSlider.setValue (1.0, juce::sendNotificationSync);
    EXPECT_EQ (panel->tiltLabel.getText(), "Tilt: 1.0 dB/oct");
    EXPECT_NEAR (panel->curveDb.front(), -5.64f, 0.005f);   // log2 (0.02)
    EXPECT_NEAR (panel->curveDb.back(), 4.32f, 0.005f);     // log2 (20)

    panel->tiltSlider.setValue (-2.5, juce::sendNotificationSync);
    EXPECT_EQ (panel->tiltLabel.getText(), "Tilt: -2.5 dB/oct");
    choose (1);
    EXPECT_NEAR (panel->curveDb.back(), -9.0 - 2.5 * log2d (20.0), 1e-3);
    EXPECT_NEAR (panel->curveDb[200], -2.5 * log2d (2.0), 1e-3); // 2 kHz, where the shape is 0
}

TEST_F (TargetPanelTest, CustomEditorIsInterpolatedInLogFrequencyAndKeptAcrossChoices)
{
    choose (11);
    EXPECT_TRUE (panel->customEditor->isVisible());
    EXPECT_TRUE (panel->resetButton.isVisible());
    for (auto v : panel->curveDb)
        EXPECT_EQ (v, 0.0f);

    // +6 dB on the 2 kHz band, as a drag on the editor reports it.
    const auto& centres = panel->customEditor->getCentres();
    const int band = (int) (std::find (centres.begin(), centres.end(), 2000.0f) - centres.begin());
    ASSERT_LT (band, 31);
    auto gains = panel->customEditor->getGains();
    gains[(size_t) band] = 6.0f;
    panel->customEditor->setGains (gains);
    panel->customEditor->onChange (band, 6.0f);

    EXPECT_NEAR (panel->curveDb[200], 6.0f, 1e-3f); // the grid's 2 kHz point
    for (size_t i = 0; i < panel->curveFreqs.size(); ++i)
    {
        const double f = panel->curveFreqs[i];
        double expected = 0.0;
        if (f > centres[(size_t) band - 1] && f <= 2000.0)
            expected = 6.0 * std::log (f / centres[(size_t) band - 1]) / std::log (2000.0 / centres[(size_t) band - 1]);
        else if (f > 2000.0 && f < centres[(size_t) band + 1])
            expected = 6.0 * (1.0 - std::log (f / 2000.0) / std::log (centres[(size_t) band + 1] / 2000.0));
        EXPECT_NEAR (panel->curveDb[i], expected, 1e-3) << f;
    }

    // The edit stays with the editor while another curve is chosen.
    choose (3);
    EXPECT_FALSE (panel->customEditor->isVisible());
    EXPECT_NEAR (panel->curveDb[200], 0.0f, 1e-6f);
    choose (11);
    EXPECT_NEAR (panel->curveDb[200], 6.0f, 1e-3f);

    panel->resetButton.triggerClick();
    testsupport::runMessageLoopFor (5);
    for (auto g : panel->customEditor->getGains())
        EXPECT_EQ (g, 0.0f);
    for (auto v : panel->curveDb)
        EXPECT_EQ (v, 0.0f);
}

TEST_F (TargetPanelTest, ApplySendsTheCurveEveryTime)
{
    std::vector<std::pair<std::vector<float>, std::vector<float>>> sent;
    panel->onCurveApplied = [&] (const std::vector<float>& f, const std::vector<float>& db) { sent.push_back ({ f, db }); };

    choose (5);
    panel->tiltSlider.setValue (0.5, juce::sendNotificationSync);
    EXPECT_TRUE (sent.empty()) << "choosing and tilting change only this screen";

    panel->applyButton.triggerClick();
    testsupport::runMessageLoopFor (5);
    panel->applyButton.triggerClick();
    testsupport::runMessageLoopFor (5);
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (sent[0].first, panel->curveFreqs);
    EXPECT_EQ (sent[0].second, panel->curveDb);
    EXPECT_EQ (sent[1], sent[0]);
    EXPECT_EQ (panel->statusLabel.getText(), "Curve applied to RTA and Live EQ");

    // Another tilt: the curve shown is no longer the one applied, and the text goes; back
    // at the applied curve it would be true again, but only Apply says so.
    panel->tiltSlider.setValue (1.0, juce::sendNotificationSync);
    EXPECT_EQ (panel->statusLabel.getText(), "");
    panel->applyButton.triggerClick();
    testsupport::runMessageLoopFor (5);
    EXPECT_EQ (panel->statusLabel.getText(), "Curve applied to RTA and Live EQ");
    choose (1);
    EXPECT_EQ (panel->statusLabel.getText(), "");

    // Without a receiver the button still reports.
    TargetPanel alone (engine);
    alone.applyCurve();
    EXPECT_EQ (alone.statusLabel.getText(), "Curve applied to RTA and Live EQ");
}

TEST_F (TargetPanelTest, FitsTheSmallestWindowAndDrawsTheCurve)
{
    pixeltest::useProgramFonts();
    panel->setSize (tuningtest::smallestWidth, tuningtest::smallestHeight);
    tuningtest::expectControlsInside (*panel);
    choose (11);
    tuningtest::expectControlsInside (*panel);
    EXPECT_GE (panel->display->getHeight(), 200) << "the chart keeps room beside the editor";

    choose (1);
    panel->setSize (1230, 700);
    auto image = tuningtest::snapshot (*panel);
    pixeltest::savePng (image, "target-panel");
    // The target line crosses the plot.
    const auto plot = panel->display->getPlotArea() + panel->display->getPosition();
    EXPECT_GT (pixeltest::countPixels (image, plot, [] (juce::Colour c) { return c.getBrightness() > 0.5f; }), 300);
}
