#include "panels/sweep/SweepPanel.h"
#include "panels/sweep/WaterfallPanel.h"
#include "panels/sweep/XoverAlignPanel.h"
#include "tests/support/JackEngineRig.h"
#include "tests/ui/ChartTestSupport.h"
#include "tests/ui/SweepTestSupport.h"

#include <gtest/gtest.h>

// A two-way front measured end to end and aligned: the virtual car plays a midwoofer
// (fourth-order Linkwitz-Riley low-pass at 2.5 kHz) on output 1 and a tweeter (the
// matching high-pass) on output 2, the tweeter 0.30 ms late. The time-alignment screen
// measures both through JUCE's JACK device on the test run's dummy server; the decay
// view gets each result as the shell hands it on; the crossover-alignment screen then
// recommends B's extra delay and polarity.

namespace
{
    constexpr double lateMs = 0.30;

    // The car: both drivers 2 ms away (a fractional delay needs some samples of room),
    // the tweeter 0.30 ms further, with its polarity.
    juce::String twoWayFront (bool tweeterInverted)
    {
        return "output out_1 delay_ms 2.0 biquad lowpass 2500 0.70710678 biquad lowpass 2500 0.70710678; "
               "output out_2 delay_ms "
               + juce::String (2.0 + lateMs, 2) + " biquad highpass 2500 0.70710678 biquad highpass 2500 0.70710678"
               + (tweeterInverted ? " polarity -1" : "");
    }
}

using XoverAlignJack = testsupport::JackEngineTest;

TEST_F (XoverAlignJack, TwoWayFrontMeasuredAndAligned)
{
    charttest::useProgramFonts();

    SweepPanel sweep (*engine);
    sweep.setSize (1230, 700);
    sweep.lengthBox.setSelectedId (1); // 0.5 s sweeps keep the test short
    sweep.setEnabledChannels ({ "fl_mw", "fl_tw" });
    ASSERT_EQ (sweep.getRows().size(), 2u);

    // The shell's routes 9 and 7.
    WaterfallPanel waterfall (*engine);
    waterfall.setSize (1230, 700);
    int resultsHandedOn = 0;
    sweep.onResult = [&] (const std::vector<float>& ir, double rate, const std::vector<float>& mag, const std::vector<float>& phase)
    {
        ++resultsHandedOn;
        waterfall.setData (ir, rate, mag, phase);
    };
    XoverAlignPanel align;
    align.setSize (1230, 700);
    align.getMeasured = [&sweep]
    {
        std::vector<XoverAlignPanel::Measured> list;
        for (const auto& r : sweep.getResults())
            list.push_back ({ r.id, r.name, r.colour, r.magDb, r.phaseDeg, r.sampleRate, r.delayMs, r.levelDb });
        return list;
    };

    juce::String why;
    const auto measureFront = [&] (bool inverted)
    {
        ASSERT_TRUE (car->start (twoWayFront (inverted), server)) << car->lastLog;
        sweep.outputBox.setSelectedId (2, juce::sendNotificationSync); // Out: 1
        ASSERT_TRUE (sweeptest::measureThrough (sweep, *sweep.getRows().at ("fl_mw").measureButton, why)) << why;
        sweep.outputBox.setSelectedId (3, juce::sendNotificationSync); // Out: 2
        ASSERT_TRUE (sweeptest::measureThrough (sweep, *sweep.getRows().at ("fl_tw").measureButton, why)) << why;
        ASSERT_TRUE (car->stop());
    };

    // The recommendation on top of the time-alignment delays: B's net shift against A
    // is (A's delay - B's delay) + the recommended delay, which must take the 0.30 ms
    // back out.
    const auto checkAlignment = [&] (bool expectInverted)
    {
        align.refreshChannels();
        ASSERT_EQ (align.measured.size(), 2u);
        EXPECT_EQ (align.comboA.getText(), align.measured[0].name);
        EXPECT_EQ (align.measured[0].id, "fl_mw");
        EXPECT_EQ (align.measured[1].id, "fl_tw");
        liveeqtest::click (align.autoAlignButton);
        const auto& stored = sweep.getStoredResults();
        const double net = (double) stored.at ("fl_mw").delayMs - (double) stored.at ("fl_tw").delayMs
                         + align.delaySlider.getValue();
        EXPECT_NEAR (net, -lateMs, 0.03) << align.resultLabel.getText() << " A " << stored.at ("fl_mw").delayMs
                                         << " B " << stored.at ("fl_tw").delayMs;
        EXPECT_EQ (align.bInverted, expectInverted) << align.resultLabel.getText();
        EXPECT_EQ (align.resultLabel.getText().contains (juce::String::fromUTF8 ("+ 극성 반전")), expectInverted)
            << align.resultLabel.getText();
    };

    measureFront (false);
    if (HasFatalFailure())
        return;
    EXPECT_EQ (resultsHandedOn, 2); // each run is handed on
    EXPECT_FALSE (waterfall.waterfall->getRows().empty()) << waterfall.statusLabel.getText();
    checkAlignment (false);
    charttest::savePng (charttest::render (align), "xoveralign-jack-two-way");
    charttest::savePng (charttest::render (waterfall), "waterfall-jack-tweeter");

    measureFront (true);
    if (HasFatalFailure())
        return;
    checkAlignment (true);

    sweep.stopActivity();
}
