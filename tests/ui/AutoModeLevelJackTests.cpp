#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "tests/ui/AutoModeTestSupport.h"
#include "tests/ui/ShellAppSupport.h"
#include "tests/ui/ShellTestSupport.h"
#include "tests/ui/SweepTestSupport.h"

// The guided mode's level steps judging real measurements: the whole program on the test
// run's JACK server, the virtual car's left and right mid-woofers (behind the same
// low-pass) measured on the time-alignment screen, the right one 6 dB, then 2 dB, hotter.
// The level-match step (11) and the left/right step (16) read the channels' measured
// levels; before, they read the curves, which the analysis references to 0 dB, and said
// "0.0 dB" whatever the difference.

using namespace automodetest;
using AutoFlow::Verdict;

namespace
{
    juce::String u (const char* text) { return juce::String::fromUTF8 (text); }
}

TEST (AutoModeJack, LevelStepsJudgeTheMeasuredLevelDifference)
{
    if (const auto why = testsupport::jackSkipReason(); why.isNotEmpty())
        GTEST_SKIP() << why;
    shelltest::useProgramFonts();
    shelltest::ProgramOnJack rig ("auto-mode-level-jack");
    ASSERT_EQ (rig.open(), "");
    auto& m = *rig.program;
    auto& sweep = *m.getSweepPanel();

    m.getChannelsPanel()->setActiveChannels ({ "fl_mw", "fr_mw" });
    ASSERT_EQ (sweep.getRows().size(), 2u);
    sweep.lengthBox.setSelectedId (1, juce::sendNotificationSync); // 0.5 s sweeps
    m.startAutoMode();

    struct Case
    {
        double hotterDb;
        Verdict::State leftRight;
        const char* leftRightHeadline; // up to the number
    };
    const Case cases[] = {
        { 6.0, Verdict::warn, "좌/우 평균 레벨 차이가 " },
        { 2.0, Verdict::ok, "좌/우 평균 레벨 차이 " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hotterDb);
        const auto lowPass = juce::String (" biquad lowpass 3000 0.7071068 biquad lowpass 3000 0.7071068");
        const auto config = "output out_1 delay_ms 3.0 gain_db -12" + lowPass + "; output out_2 delay_ms 2.5 gain_db "
                            + juce::String (-12.0 + c.hotterDb, 1) + lowPass;
        ASSERT_TRUE (rig.car.start (config, rig.server)) << rig.car.lastLog;
        closeEveryModal();
        m.showPanel ("sweep");
        juce::String why;
        sweep.outputBox.setSelectedId (2, juce::sendNotificationSync); // Out: 1
        ASSERT_TRUE (sweeptest::measureThrough (sweep, *sweep.getRows().at ("fl_mw").measureButton, why)) << why;
        sweep.outputBox.setSelectedId (3, juce::sendNotificationSync); // Out: 2
        ASSERT_TRUE (sweeptest::measureThrough (sweep, *sweep.getRows().at ("fr_mw").measureButton, why)) << why;
        ASSERT_TRUE (rig.car.stop());
        ASSERT_EQ (sweep.getResults().size(), 2u) << sweep.statusLabel.getText();

        auto judge = [&] (int step) -> Verdict
        {
            pickStep (m, step);
            closeEveryModal();
            judgeStep (m);
            auto* guide = newestGuide();
            return guide != nullptr ? guide->getVerdict() : Verdict {};
        };

        // Step 11: the right mid-woofer is turned down by the difference, the left one is
        // the reference.
        const auto level = judge (10);
        EXPECT_EQ (level.state, Verdict::ok) << level.headline;
        EXPECT_TRUE (level.headline.startsWith (u ("채널 간 차이 "))) << level.headline;
        EXPECT_TRUE (level.headline.endsWith (u (" dB. 아래 값을 DSP에 넣으면 맞습니다 (내리는 방향입니다).")));
        EXPECT_NEAR (numberAfter (level.headline, u ("채널 간 차이 ")), c.hotterDb, 0.2) << level.headline;
        ASSERT_EQ (level.details.size(), 2) << level.details.joinIntoString ("\n");
        EXPECT_EQ (level.details[0], u ("프론트 좌측 미드우퍼 : 그대로 (기준)"));
        EXPECT_TRUE (level.details[1].startsWith (u ("프론트 우측 미드우퍼 : DSP 게인 -"))) << level.details[1];
        EXPECT_NEAR (numberAfter (level.details[1], u ("DSP 게인 ")), -c.hotterDb, 0.2) << level.details[1];

        // Step 16: a warning above 3 dB (turn the right side down), ok within.
        const auto lr = judge (15);
        EXPECT_EQ (lr.state, c.leftRight) << lr.headline;
        EXPECT_TRUE (lr.headline.startsWith (u (c.leftRightHeadline))) << lr.headline;
        EXPECT_NEAR (numberAfter (lr.headline, u (c.leftRightHeadline)), c.hotterDb, 0.2) << lr.headline;
        if (c.leftRight == Verdict::warn)
        {
            EXPECT_TRUE (lr.headline.endsWith (u (" dB입니다."))) << lr.headline;
            ASSERT_EQ (lr.details.size(), 2) << lr.details.joinIntoString ("\n");
            EXPECT_TRUE (lr.details[0].startsWith (u ("오른쪽이 더 큽니다 — DSP에서 오른쪽 그룹을 "))) << lr.details[0];
            EXPECT_NEAR (numberAfter (lr.details[0], u ("오른쪽 그룹을 ")), c.hotterDb, 0.2) << lr.details[0];
        }
        else
        {
            EXPECT_TRUE (lr.headline.endsWith (u (" dB — 3 dB 안쪽입니다."))) << lr.headline;
            EXPECT_TRUE (lr.details.isEmpty());
        }
    }

    closeEveryModal();
    m.getSweepPanel()->stopActivity();
}
