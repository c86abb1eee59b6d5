#include "panels/sweep/SweepPanel.h"
#include "tests/support/JackEngineRig.h"
#include "tests/ui/ChartTestSupport.h"
#include "tests/ui/SweepTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

// A car whose path from the output to the microphone is a plain delay, measured on the
// time-alignment screen with its default 1 s sweep through JUCE's JACK device on the test
// run's dummy server and the virtual car: without smoothing, every bin from 20 Hz to
// 20 kHz reads within 0.3 dB of 0 dB (the screen's sweep read -1.6 dB at 20 Hz and
// +0.43 dB at 28 Hz there, and fell away above 19 kHz).

using TimeAlignmentFlatCarJack = testsupport::JackEngineTest;

TEST_F (TimeAlignmentFlatCarJack, AFlatCarReadsFlatFrom20HzTo20kHzWithTheOneSecondSweep)
{
    charttest::useProgramFonts();

    SweepPanel panel (*engine);
    panel.setSize (1230, 700);
    ASSERT_EQ (panel.lengthBox.getSelectedId(), 2); // 1 s, the default
    panel.smoothingBox.setSelectedId (6, juce::sendNotificationSync); // None
    ASSERT_EQ (panel.getSmoothingOctaves(), 0.0f);
    panel.setEnabledChannels ({ "fl_mw" });
    panel.outputBox.setSelectedId (2, juce::sendNotificationSync); // Out: 1

    // 2 ms is 96 samples at the server's 48 kHz: an exact delay, no interpolation.
    juce::String why;
    ASSERT_TRUE (car->start ("output out_1 delay_ms 2.00", server)) << car->lastLog;
    ASSERT_TRUE (sweeptest::measureThrough (panel, *panel.getRows().at ("fl_mw").measureButton, why)) << why;
    ASSERT_TRUE (car->stop());
    ASSERT_TRUE (panel.statusLabel.getText().startsWith ("Done: fl_mw")) << panel.statusLabel.getText();

    const auto& r = panel.getStoredResults().at ("fl_mw");
    ASSERT_GT (r.rawMagDb.size(), 16u);
    ASSERT_EQ (r.magDb.size(), r.rawMagDb.size());
    const double binHz = r.sampleRate / 2.0 / (double) (r.rawMagDb.size() - 1);
    double worst = 0.0, worstHz = 0.0;
    for (auto k = (std::size_t) std::ceil (20.0 / binHz); (double) k * binHz <= 20000.0; ++k)
    {
        // The curve the chart draws (no smoothing) is the raw one.
        ASSERT_FLOAT_EQ (r.magDb[k], r.rawMagDb[k]) << (double) k * binHz << " Hz";
        if (std::abs (r.rawMagDb[k]) > std::abs (worst))
        {
            worst = r.rawMagDb[k];
            worstHz = (double) k * binHz;
        }
    }
    EXPECT_LE (std::abs (worst), 0.3) << worst << " dB at " << worstHz << " Hz";
    std::printf ("[flat car, 1 s] 20 Hz-20 kHz worst %+.3f dB at %.1f Hz\n", worst, worstHz);

    panel.stopActivity();
}
