#include "engine/audio/AudioEngine.h"
#include "panels/sweep/WaterfallPanel.h"
#include "tests/ui/ChartTestSupport.h"
#include "tests/ui/MessageLoop.h"
#include "tests/ui/SweepTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

// The decay and phase view through its public operations: what the step and span boxes
// make of the impulse response, silence and empty data, the phase views of known
// systems and the heat map's colours.

namespace
{
    constexpr double rate = 48000.0;
    constexpr int numBins = 8193; // a 16384-point spectrum, 0 Hz .. 24 kHz

    // A decaying 1 kHz ring of a given length (samples).
    std::vector<float> ringingIr (int length)
    {
        std::vector<float> ir ((size_t) length);
        for (int i = 0; i < length; ++i)
            ir[(size_t) i] = (float) (std::exp (-i / (0.02 * rate)) * std::cos (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate));
        ir[0] = 1.0f;
        return ir;
    }

    double binHz (int k) { return k * rate / (2.0 * (numBins - 1)); }

    double wrapDeg (double d) { return std::remainder (d, 360.0); }

    // A first-order low-pass at fc (minimum phase), optionally followed by a pure delay.
    void lowPassResponse (double fc, double delayMs, std::vector<float>& magDb, std::vector<float>& phaseDeg)
    {
        magDb.assign (numBins, 0.0f);
        phaseDeg.assign (numBins, 0.0f);
        for (int k = 0; k < numBins; ++k)
        {
            const double f = binHz (k), x = fc > 0.0 ? f / fc : 0.0;
            magDb[(size_t) k] = (float) (-10.0 * std::log10 (1.0 + x * x));
            phaseDeg[(size_t) k] = (float) wrapDeg (-std::atan (x) * 180.0 / juce::MathConstants<double>::pi - 360.0 * f * delayMs / 1000.0);
        }
    }

    struct WaterfallPanelTest : public sweeptest::ScreenTest<WaterfallPanel>
    {
        WaterfallPanelTest() : ScreenTest (1230, 700) {}

        void choose (juce::ComboBox& box, int id) { box.setSelectedId (id, juce::sendNotificationSync); }
    };
}

TEST_F (WaterfallPanelTest, StartsEmptyWithItsControls)
{
    auto& p = *panel;
    EXPECT_EQ (p.stepBox.getText(), "10 ms");
    EXPECT_EQ (p.spanBox.getText(), "500 ms");
    EXPECT_EQ (p.phaseBox.getText(), juce::String::fromUTF8 ("측정 위상"));
    ASSERT_EQ (p.stepBox.getNumItems(), 4);
    EXPECT_EQ (p.stepBox.getItemText (3), "50 ms");
    EXPECT_EQ (p.spanBox.getItemText (3), "2000 ms");
    EXPECT_EQ (p.phaseBox.getItemText (2), juce::String::fromUTF8 ("초과위상"));
    EXPECT_EQ (p.statusLabel.getText(), "Load IR from Time Alignment panel");
    EXPECT_FALSE (p.phaseStrip->showCoherence);
    EXPECT_TRUE (p.waterfall->getRows().empty());

    p.computeWaterfall();
    EXPECT_EQ (p.statusLabel.getText(), "No IR data. Run Time Alignment first.");
}

// The boxes' step and span reach the slicing: hop, FFT size, lowest frequency and the
// number of slices; changing a box alone recomputes nothing until "Refresh".
TEST_F (WaterfallPanelTest, StepAndSpanChooseTheSlicing)
{
    struct Case { int stepId, spanId; size_t rows; int fft; float lowHz; const char* status; };
    const Case cases[] = {
        { 2, 2, 50, 2048, 46.875f, "50 slices  |  10 ms/slice  |  2048-pt window (46.875 Hz min)" },
        { 1, 1, 40, 1024, 93.75f, "40 slices  |  5 ms/slice  |  1024-pt window (93.75 Hz min)" },
        { 4, 3, 20, 8192, 20.0f, "20 slices  |  50 ms/slice  |  8192-pt window (20 Hz min)" },
        { 3, 4, 100, 4096, 23.4375f, "100 slices  |  20 ms/slice  |  4096-pt window (23.4375 Hz min)" },
    };
    auto& p = *panel;
    p.setData (ringingIr (96000), rate, {}, {});
    for (const auto& c : cases)
    {
        const auto before = p.statusLabel.getText();
        choose (p.stepBox, c.stepId);
        choose (p.spanBox, c.spanId);
        if (c.stepId != 2 || c.spanId != 2)
        {
            EXPECT_EQ (p.statusLabel.getText(), before) << "a box alone recomputes nothing";
        }
        p.refreshButton.triggerClick();
        testsupport::runMessageLoopFor (10);
        EXPECT_EQ (p.statusLabel.getText(), c.status);
        EXPECT_EQ (p.waterfall->getRows().size(), c.rows) << c.status;
        ASSERT_EQ (p.waterfall->getFreqs().size(), 61u);
        EXPECT_FLOAT_EQ (p.waterfall->getFreqs().front(), c.lowHz);
        EXPECT_NEAR (p.waterfall->getFreqs().back(), 20000.0f, 0.05f);
        EXPECT_FLOAT_EQ (p.waterfall->times.getMax(), (float) c.rows * (float) p.waterfall->stepMs);
    }
}

TEST_F (WaterfallPanelTest, ShortResponseEndsTheSliceListEarly)
{
    auto& p = *panel;
    p.setData (ringingIr (300), rate, {}, {});
    EXPECT_EQ (p.waterfall->getRows().size(), 1u);
    EXPECT_TRUE (p.statusLabel.getText().startsWith ("1 slices  |  10 ms/slice"));
    // The only row holds the loudest cell.
    const auto& row = p.waterfall->getRows()[0];
    EXPECT_FLOAT_EQ (*std::max_element (row.begin(), row.end()), 0.0f);
}

// Silence is no map at all (not a normalised full-scale one); an empty response keeps
// the map of the last measurement.
TEST_F (WaterfallPanelTest, SilenceShowsNoDataAndAnEmptyResponseKeepsTheMap)
{
    auto& p = *panel;
    p.setData (ringingIr (48000), rate, {}, {});
    ASSERT_EQ (p.waterfall->getRows().size(), 50u);

    p.setData (std::vector<float> (48000, 0.0f), rate, {}, {});
    EXPECT_TRUE (p.waterfall->getRows().empty());
    EXPECT_EQ (p.statusLabel.getText(), "No data: the impulse response is silent.");
    const auto image = charttest::render (*p.waterfall);
    const auto plot = p.waterfall->getPlotArea();
    EXPECT_EQ (charttest::countColour (image, plot, juce::Colour (waterfallLevelColour (1.0f)), 10), 0)
        << "no loudest-level cells for silence";

    p.setData (ringingIr (48000), rate, {}, {});
    ASSERT_EQ (p.waterfall->getRows().size(), 50u);
    p.setData ({}, rate, {}, {});
    EXPECT_EQ (p.statusLabel.getText(), "No IR data. Run Time Alignment first.");
    EXPECT_EQ (p.waterfall->getRows().size(), 50u);
}

// The phase box: measured phase without a delay label; the minimum and excess phase of
// known systems with the median excess delay (a pure 0.5 ms delay after a minimum-phase
// low-pass; the low-pass alone has no excess phase).
TEST_F (WaterfallPanelTest, PhaseViewsAndTheExcessDelayLabel)
{
    auto& p = *panel;
    std::vector<float> mag, phase;
    lowPassResponse (2000.0, 0.5, mag, phase);
    p.setData ({ 1.0f, 0.5f }, rate, mag, phase);
    EXPECT_EQ (p.phaseStrip->getPhase(), phase);
    EXPECT_TRUE (p.delayLabel.getText().isEmpty());

    choose (p.phaseBox, 3);
    ASSERT_TRUE (p.delayLabel.getText().startsWith (juce::String::fromUTF8 ("지연 보정 +")));
    const float delay = p.delayLabel.getText().fromFirstOccurrenceOf ("+", false, false).getFloatValue();
    EXPECT_NEAR (delay, 0.5f, 0.01f);
    // Excess phase of a pure delay: -360 f tau at 1 kHz (bin 341.33: take 341).
    EXPECT_NEAR (wrapDeg (p.phaseStrip->getPhase()[341] - (-360.0 * binHz (341) * 0.0005)), 0.0, 3.0);

    choose (p.phaseBox, 2);
    const double x = binHz (341) / 2000.0;
    EXPECT_NEAR (p.phaseStrip->getPhase()[341], -std::atan (x) * 180.0 / juce::MathConstants<double>::pi, 3.0);
    EXPECT_TRUE (p.delayLabel.getText().startsWith (juce::String::fromUTF8 ("지연 보정 +0.5")));

    lowPassResponse (2000.0, 0.0, mag, phase);
    p.setData ({ 1.0f }, rate, mag, phase);
    const auto text = p.delayLabel.getText();
    ASSERT_TRUE (text.startsWith (juce::String::fromUTF8 ("지연 보정 "))) << text;
    EXPECT_NEAR (text.fromFirstOccurrenceOf (" ", false, false).fromFirstOccurrenceOf (" ", false, false).getFloatValue(),
                 0.0f, 0.01f) << text;
    EXPECT_TRUE (text.endsWith (" ms"));

    // Fewer than 8 bins: no valid analysis, the measured phase and no delay.
    p.setData ({ 1.0f }, rate, { 0, 0, 0, 0 }, { 0, -10, -20, -30 });
    EXPECT_EQ (p.phaseStrip->getPhase(), (std::vector<float> { 0, -10, -20, -30 }));
    EXPECT_TRUE (p.delayLabel.getText().isEmpty());

    // No phase clears the strip.
    p.setData ({ 1.0f }, rate, {}, {});
    EXPECT_TRUE (p.phaseStrip->getPhase().empty());
    EXPECT_TRUE (p.delayLabel.getText().isEmpty());

    EXPECT_EQ (formatExcessDelayLabel (0.0f), juce::String::fromUTF8 ("지연 보정 +0.000 ms"));
    EXPECT_EQ (formatExcessDelayLabel (-0.25f), juce::String::fromUTF8 ("지연 보정 -0.250 ms"));
}

// The loudest cell (0 dB) is drawn in the map's top colour (0.271, 0.955, 0.500 of 255
// from the polynomial at a = 1); cells at or below -60 dB in its bottom colour (0.267,
// 0.005, 0.329 at a = 0).
TEST_F (WaterfallPanelTest, HeatMapColours)
{
    auto& d = *panel->waterfall;
    d.setSize (700, 300);
    std::vector<float> freqs { 100.0f, 1000.0f, 10000.0f };
    d.setData ({ { 0.0f, -80.0f, -30.0f }, { -80.0f, -80.0f, -80.0f } }, freqs, 10.0f);
    const auto image = charttest::render (d);
    const auto top = juce::Colour ((juce::uint8) 69, (juce::uint8) 243, (juce::uint8) 127);
    const auto bottom = juce::Colour ((juce::uint8) 68, (juce::uint8) 1, (juce::uint8) 83);
    const float xLow = 0.5f * (d.freqToX (100.0f) + d.freqToX (1000.0f));
    const float xHigh = 0.5f * (d.freqToX (1000.0f) + d.freqToX (10000.0f));
    const float yFirst = d.timeToY (5.0f), ySecond = d.timeToY (15.0f);
    EXPECT_TRUE (charttest::closeTo (image.getPixelAt ((int) xLow, (int) yFirst), top, 2));
    EXPECT_TRUE (charttest::closeTo (image.getPixelAt ((int) xHigh, (int) yFirst), bottom, 2));
    EXPECT_TRUE (charttest::closeTo (image.getPixelAt ((int) xLow, (int) ySecond), bottom, 2));
}

TEST_F (WaterfallPanelTest, EveryControlFitsTheSmallestWindowAndSnapshot)
{
    auto& p = *panel;
    p.setBounds (0, 0, 1100 - 180, 700 - 90);
    for (auto* c : p.getChildren())
    {
        EXPECT_FALSE (c->getBounds().isEmpty()) << c->getName();
        EXPECT_TRUE (p.getLocalBounds().contains (c->getBounds())) << c->getName();
    }
    EXPECT_EQ (p.refreshButton.getBounds(), juce::Rectangle<int> (8, 8, 86, 34));
    EXPECT_EQ (p.statusLabel.getX(), 6 + 90 + 90 + 90 + 120 + 130 + 2);

    std::vector<float> mag, phase;
    lowPassResponse (3000.0, 0.3, mag, phase);
    choose (p.phaseBox, 3);
    p.setSize (1230, 700);
    p.setData (ringingIr (24000), rate, mag, phase);
    charttest::savePng (p.createComponentSnapshot (p.getLocalBounds()), "waterfall-panel");
}
