#include "panels/sweep/ImpedancePanel.h"
#include "panels/charts/ImpedanceDisplay.h"
#include "panels/common/Palette.h"
#include "engine/signals/LogSweep.h"
#include "tests/ui/ChartTestSupport.h"
#include "tests/ui/SweepTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

// The impedance screen without an audio device: its analysis of known recordings, its
// texts and refusals, and its chart's view.

namespace
{
    struct ImpedancePanelTest : public sweeptest::ScreenTest<ImpedancePanel>
    {
        ImpedancePanelTest() : ScreenTest (836, 528)
        {
            drive = makeLogSweep (48000.0, 2000, 20.0, 20000.0).sweep;
            drive.resize (drive.size() + 14400, 0.0f);
        }

        std::vector<float> drive;
    };
}

TEST_F (ImpedancePanelTest, StartsIdleWithItsTexts)
{
    EXPECT_EQ (panel->refLabel.getText(), "R_ref: 10.0 Ohm");
    EXPECT_TRUE (panel->measureButton.isEnabled());
    EXPECT_FALSE (panel->stopButton.isEnabled());
    EXPECT_TRUE (panel->statusLabel.getText().isEmpty());

    panel->refSlider.setValue (8.2, juce::sendNotificationSync);
    EXPECT_EQ (panel->refLabel.getText(), "R_ref: 8.2 Ohm");
    EXPECT_NEAR (panel->refOhms, 8.2f, 1e-5f);

    // Leaving without a run changes nothing.
    panel->stopActivity();
    EXPECT_TRUE (panel->statusLabel.getText().isEmpty());

    // Without a device the helper refuses.
    panel->startMeasurement();
    EXPECT_EQ (panel->statusLabel.getText(), "No audio device is open");
    EXPECT_TRUE (panel->measureButton.isEnabled());
}

TEST_F (ImpedancePanelTest, AResistorEqualToTheReferenceReadsFlat)
{
    std::vector<float> half (drive.size());
    for (std::size_t i = 0; i < drive.size(); ++i)
        half[i] = 0.5f * drive[i];
    panel->analyse (half, half, 48000.0);

    const auto& c = panel->getCurve();
    ASSERT_TRUE (c.valid);
    EXPECT_EQ (panel->resultLabel.getText(), "Fs: no resonance in the swept range  |  Z_min = 10.0 Ohm");
    EXPECT_EQ (panel->statusLabel.getText(), "Done");
    EXPECT_EQ (panel->display->autoTop, 32.0f);
    EXPECT_EQ (panel->display->freqs.size(), c.freqs.size());
}

TEST_F (ImpedancePanelTest, AResonanceIsFoundAndDrawn)
{
    // |Z| = R_ref * |H| with a +12 dB peak at 50 Hz: a resonance of 40 ohm.
    auto coeffs = juce::IIRCoefficients::makePeakFilter (48000.0, 50.0, 3.0, 4.0f);
    juce::IIRFilter filter;
    filter.setCoefficients (coeffs);
    auto speaker = drive;
    filter.processSamples (speaker.data(), (int) speaker.size());
    panel->analyse (speaker, drive, 48000.0);

    const auto& c = panel->getCurve();
    ASSERT_TRUE (c.valid);
    ASSERT_GE (c.resonanceIndex, 0);
    EXPECT_NEAR (c.freqs[(std::size_t) c.resonanceIndex], 50.0f, 1.0f);
    EXPECT_TRUE (panel->resultLabel.getText().startsWith ("Fs = 5"));
    EXPECT_TRUE (panel->resultLabel.getText().endsWith ("  |  Z_min = 10.0 Ohm"));
    EXPECT_NEAR (panel->display->autoTop, 44.0f, 0.5f);

    const auto image = charttest::render (*panel);
    charttest::savePng (image, "impedance-panel");
    EXPECT_GT (charttest::countColour (image, panel->display->getBounds(), juce::Colour (0xff64d2ff), 10), 300);

    // The phase curve has its scale (-90 to +90 degrees) in the right margin, in its colour.
    const auto plot = panel->display->getPlotArea().toNearestInt() + panel->display->getPosition();
    const juce::Rectangle<int> margin (plot.getRight() + 1, plot.getY(), panel->display->getRight() - plot.getRight() - 1, plot.getHeight());
    EXPECT_GT (charttest::countColour (image, margin, Palette::yellow, 80), 40);
}

TEST_F (ImpedancePanelTest, SilentReferenceOrNoSignal)
{
    panel->analyse (drive, std::vector<float> (drive.size(), 0.0f), 48000.0);
    EXPECT_EQ (panel->statusLabel.getText(), "Needs 2 input channels: CH1 = speaker, CH2 = across R_ref");
    EXPECT_EQ (panel->resultLabel.getText(), "No reference channel -- cannot compute impedance");
    EXPECT_FALSE (panel->getCurve().valid);

    auto broken = drive;
    broken[100] = std::numeric_limits<float>::quiet_NaN();
    panel->analyse (broken, drive, 48000.0);
    EXPECT_EQ (panel->statusLabel.getText(), "No usable signal recorded -- check the input device and channels");
    EXPECT_TRUE (panel->resultLabel.getText().isEmpty());
}

TEST_F (ImpedancePanelTest, ChartViewLimits)
{
    auto& d = *panel->display;
    d.setCurve ({ 20.0f, 100.0f, 20000.0f }, { 5.0f, 50.0f, 8.0f }, { 0.0f, 30.0f, 10.0f });
    EXPECT_EQ (d.ohms.getMax(), 55.0f);
    for (int i = 0; i < 60; ++i)
    {
        d.zoomFrequency (1.25f);
        d.zoomOhms (1.25f);
    }
    EXPECT_GE (d.frequencies.getMinHz(), 10.0f);
    EXPECT_LE (d.frequencies.getMaxHz(), 24000.0f);
    EXPECT_GE (d.ohms.getMin(), 0.0f);
    EXPECT_LE (d.ohms.getMax(), 4000.0f);
    for (int i = 0; i < 200; ++i)
    {
        d.zoomFrequency (0.8f);
        d.zoomOhms (0.8f);
    }
    EXPECT_GE (d.frequencies.getMaxHz(), d.frequencies.getMinHz() * 1.05f * 0.9999f);
    EXPECT_GE (d.ohms.getMax(), d.ohms.getMin() + 0.9999f);

    d.resetView();
    EXPECT_EQ (d.gridStep(), 7.0f);           // round (55 / 4) / 2
    const auto ohm = juce::String::fromUTF8 (" \xce\xa9");
    EXPECT_EQ (d.ohmsLabel (14.0f), "14" + ohm);
    d.ohms.set (d.ohms.getMin(), 2.0f);
    EXPECT_EQ (d.gridStep(), 0.5f);
    EXPECT_EQ (d.ohmsLabel (1.5f), "1.5" + ohm);
    EXPECT_EQ (d.ohmsLabel (1.0f), "1.0" + ohm);

    charttest::Mouse mouse (d);
    d.resetView();
    const auto plot = d.getPlotArea();
    mouse.drag (plot.getCentre(), plot.getCentre() + juce::Point<float> (0.0f, plot.getHeight() / 2.0f));
    EXPECT_NEAR (d.ohms.getMin(), 27.5f, 0.6f);   // dragged down by half the range
    mouse.doubleClick (plot.getCentre());
    EXPECT_EQ (d.ohms.getMin(), 0.0f);
    EXPECT_EQ (d.frequencies.getMaxHz(), 20000.0f);
}

// A drag moves the frequency view by the decades under the mouse (three decades over the
// 500 pixel plot: 100 px is 0.6 decade) and the ohms view by the ohms under it, each held
// to its limits: 10 .. 24000 Hz, at least 5 % wide; 0 .. 4000 ohm, at least 1 ohm high.
TEST (ImpedanceDisplay, DragPansBothAxesWithinTheirLimits)
{
    charttest::useProgramFonts();
    ImpedanceDisplay d;
    d.setSize (600, 300); // plot 50, 10, 500 x 256; view 20 .. 20000 Hz, 0 .. 32 ohm
    ASSERT_EQ (d.getPlotArea(), juce::Rectangle<float> (50.0f, 10.0f, 500.0f, 256.0f));

    struct Case { float dx, dy, loHz, hiHz, loOhms, hiOhms; };
    const Case cases[] = {
        { 50.0f, 0.0f, 10.023745f, 10023.745f, 0.0f, 32.0f },   // 0.3 decade lower, inside the limits
        { 100.0f, 0.0f, 10.0f, 5023.7729f, 0.0f, 32.0f },      // the lower end stops at 10 Hz, the upper end moves on
        { 1000.0f, 0.0f, 10.0f, 10.5f, 0.0f, 32.0f },          // far past it: 10 .. 10.5 Hz
        { -50.0f, 0.0f, 39.905246f, 24000.0f, 0.0f, 32.0f },   // 0.3 decade higher: the upper end stops at 24 kHz
        { -500.0f, 0.0f, 19000.0f, 24000.0f, 0.0f, 32.0f },    // three decades higher: the lower end stops at 19 kHz
        { 0.0f, 128.0f, 20.0f, 20000.0f, 16.0f, 48.0f },       // down by half the plot: half the ohms range higher
        { 0.0f, -256.0f, 20.0f, 20000.0f, 0.0f, 1.0f },        // up by the whole plot: held at 0, at least 1 ohm high
    };

    charttest::Mouse mouse (d);
    const juce::Point<float> from { 300.0f, 138.0f };
    for (const auto& c : cases)
    {
        d.resetView();
        mouse.drag (from, from + juce::Point<float> (c.dx, c.dy));
        EXPECT_NEAR (d.frequencies.getMinHz(), c.loHz, c.loHz * 1e-4f) << c.dx << ", " << c.dy;
        EXPECT_NEAR (d.frequencies.getMaxHz(), c.hiHz, c.hiHz * 1e-4f) << c.dx << ", " << c.dy;
        EXPECT_NEAR (d.ohms.getMin(), c.loOhms, 1e-3f) << c.dx << ", " << c.dy;
        EXPECT_NEAR (d.ohms.getMax(), c.hiOhms, 1e-3f) << c.dx << ", " << c.dy;
    }
}

// Zooming once about the middle of 20 .. 20000 Hz (632 Hz): in to 0.8 of the decades, out
// to 1.25 of them, which reaches past both limits.
TEST (ImpedanceDisplay, FrequencyZoomIsHeldToTheLimits)
{
    struct Case { float factor, loHz, hiHz; };
    for (auto c : { Case { 0.8f, 39.90525f, 10023.745f }, Case { 1.25f, 10.0f, 24000.0f } })
    {
        ImpedanceDisplay d;
        d.setSize (600, 300);
        d.zoomFrequency (c.factor);
        EXPECT_NEAR (d.frequencies.getMinHz(), c.loHz, c.loHz * 1e-4f) << c.factor;
        EXPECT_NEAR (d.frequencies.getMaxHz(), c.hiHz, c.hiHz * 1e-4f) << c.factor;
    }
}

TEST_F (ImpedancePanelTest, EveryControlInsideTheSmallestScreenArea)
{
    for (auto* c : panel->getChildren())
    {
        EXPECT_TRUE (panel->getLocalBounds().contains (c->getBounds()));
        EXPECT_GT (c->getWidth(), 0);
    }
}
