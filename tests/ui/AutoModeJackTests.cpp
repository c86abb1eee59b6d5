#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "tests/ui/AutoModeTestSupport.h"
#include "tests/ui/ShellAppSupport.h"
#include "tests/ui/ShellTestSupport.h"
#include "tests/ui/SweepTestSupport.h"

// The guided mode judging real measurements: the whole program on the test run's JACK
// server, the virtual car with its left tweeter wired the wrong way round and 1.10 ms
// further away than the right one. The channel-selection, polarity and time-alignment
// steps are judged from what the time-alignment screen measured.

using namespace automodetest;
using AutoFlow::Verdict;

TEST (AutoModeJack, JudgesChannelsPolarityAndTimeAlignmentOfACarWithOneInvertedDriver)
{
    if (const auto why = testsupport::jackSkipReason(); why.isNotEmpty())
        GTEST_SKIP() << why;
    shelltest::useProgramFonts();
    shelltest::ProgramOnJack rig ("auto-mode-jack");
    ASSERT_EQ (rig.open(), "");
    auto& m = *rig.program;
    auto& sweep = *m.getSweepPanel();

    m.getChannelsPanel()->setActiveChannels ({ "fl_tw", "fr_tw" });
    ASSERT_EQ (sweep.getRows().size(), 2u);
    sweep.lengthBox.setSelectedId (1, juce::sendNotificationSync); // 0.5 s sweeps

    ASSERT_TRUE (rig.car.start ("output out_1 delay_ms 3.10 polarity -1; output out_2 delay_ms 2.00", rig.server)) << rig.car.lastLog;
    m.showPanel ("sweep");
    juce::String why;
    sweep.outputBox.setSelectedId (2, juce::sendNotificationSync); // Out: 1
    ASSERT_TRUE (sweeptest::measureThrough (sweep, *sweep.getRows().at ("fl_tw").measureButton, why)) << why;
    sweep.outputBox.setSelectedId (3, juce::sendNotificationSync); // Out: 2
    ASSERT_TRUE (sweeptest::measureThrough (sweep, *sweep.getRows().at ("fr_tw").measureButton, why)) << why;
    ASSERT_TRUE (rig.car.stop());
    ASSERT_EQ (sweep.getResults().size(), 2u) << sweep.statusLabel.getText();

    m.startAutoMode();
    auto judge = [&] (int step) -> Verdict
    {
        pickStep (m, step);
        closeEveryModal();
        judgeStep (m);
        auto* guide = newestGuide();
        return guide != nullptr ? guide->getVerdict() : Verdict {};
    };

    const auto channels = judge (4);
    EXPECT_EQ (channels.state, Verdict::ok);
    EXPECT_EQ (channels.headline, juce::String::fromUTF8 ("2개 채널이 선택되었습니다."));

    // The inverted left tweeter fails the required step, which stays current.
    const auto polarity = judge (7);
    EXPECT_EQ (polarity.state, Verdict::fail);
    EXPECT_EQ (polarity.headline, juce::String::fromUTF8 ("역상 1개, 판정 불가 0개 — 고친 뒤 다시 측정하세요."));
    ASSERT_EQ (polarity.details.size(), 1);
    EXPECT_EQ (polarity.details[0], juce::String::fromUTF8 ("프론트 좌측 트위터 : 역상 → DSP에서 이 채널의 극성을 반전(Invert)하세요"));
    EXPECT_EQ (m.getCurrentAutoStep(), 7);
    EXPECT_EQ (m.getAutoStepStates()[7], Verdict::fail);

    // The left tweeter is the furthest: the right one gets 1.10 ms (37.7 cm at 343 m/s).
    const auto timing = judge (12);
    EXPECT_EQ (timing.state, Verdict::warn) << timing.headline;
    ASSERT_EQ (timing.details.size(), 2) << timing.details.joinIntoString ("\n");
    EXPECT_EQ (timing.details[0], juce::String::fromUTF8 ("기준(가장 먼 유닛): 프론트 좌측 트위터  —  지연 0 ms 유지"));
    const auto line = timing.details[1];
    EXPECT_TRUE (line.startsWith (juce::String::fromUTF8 ("프론트 우측 트위터 : DSP 지연 "))) << line;
    const double ms = line.fromFirstOccurrenceOf (juce::String::fromUTF8 ("지연 "), false, false).getDoubleValue();
    const double cm = line.fromFirstOccurrenceOf (juce::String::fromUTF8 ("거리차 "), false, false).getDoubleValue();
    EXPECT_NEAR (ms, 1.10, 0.03) << line;
    EXPECT_NEAR (cm, ms * 34.3, 0.005 * 34.3 + 0.05) << line; // both texts rounded

    closeEveryModal();
    m.getSweepPanel()->stopActivity();
}
