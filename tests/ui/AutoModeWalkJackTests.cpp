#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "engine/stores/ReferenceLevels.h"
#include "panels/setup/LevelMatchPanel.h"
#include "panels/sweep/DistortionPanel.h"
#include "panels/tuning/XoverPanel.h"
#include "panels/workbench/SoundMeterPanel.h"
#include "tests/ui/AudioTimeLoop.h"
#include "tests/ui/AutoModeTestSupport.h"
#include "tests/ui/ShellAppSupport.h"
#include "tests/ui/ShellTestSupport.h"
#include "tests/ui/SweepTestSupport.h"

// A newcomer walks the guided mode from its first step to its last, on the whole program
// on the test run's JACK server with the virtual car: each step's guide is answered, its
// screen used, "확인하고 다음 ▶" asked, and the verdict followed as the installer would, the
// car changed as the installer changes the DSP. The car: two mid-woofers behind the same
// low-pass, the right one wired the wrong way round, 6 dB hotter and 0.5 ms nearer; the
// cabin's noise at 41 dB SPL; the left one's cone a little non-linear. Every judged step
// reads what was measured; the delays entered and measured again are kept.

using namespace automodetest;
using AutoFlow::Verdict;

namespace
{
    juce::String u (const char* text) { return juce::String::fromUTF8 (text); }

    // Plays a row of the level-match screen and saves its level once the screen has a
    // whole window of it (it refuses until then); false when not saved within 10 s.
    bool playAndSave (LevelMatchPanel& panel, const juce::String& id)
    {
        panel.playRow (id);
        testsupport::runMessageLoopFor (900);
        auto& row = panel.rows[(size_t) panel.findRow (id)];
        for (int t = 0; t < 400 && ! row.hasSaved; ++t)
        {
            panel.saveRow (id);
            if (! row.hasSaved)
                testsupport::runMessageLoopFor (25);
        }
        return row.hasSaved;
    }
}

TEST (AutoModeJack, ANewcomerWalksEveryStepJudgedFromWhatWasMeasured)
{
    if (const auto why = testsupport::jackSkipReason(); why.isNotEmpty())
        GTEST_SKIP() << why;
    shelltest::useProgramFonts();
    shelltest::ProgramOnJack rig ("auto-walk-jack");

    // The microphone as the reference-level screen leaves it after a calibrator's 94 dB:
    // dB SPL = dBFS + 100.
    auto& levels = ReferenceLevels::getInstance();
    levels.micCalibrated = true;
    levels.micCalOffset = 100.0f;
    ASSERT_EQ (rig.open(), "");
    auto& m = *rig.program;
    auto& sweep = *m.getSweepPanel();
    auto* meter = dynamic_cast<SoundMeterPanel*> (m.findPanel ("soundmeter"));
    ASSERT_NE (meter, nullptr);

    // What the installer has set in the car's DSP so far.
    struct Dsp
    {
        int rightPolarity = -1;
        double rightGainDb = 6.0;
        double rightDelayMs = 2.5;   // the left arrives at 3.0 ms
    } dsp;
    auto startCar = [&]
    {
        const juce::String lowPass (" biquad lowpass 3000 0.7071068 biquad lowpass 3000 0.7071068");
        const auto config = "noise_db -59; output out_1 delay_ms 3.0 gain_db -12" + lowPass + " poly 0.2 0.1"
                            + "; output out_2 delay_ms " + juce::String (dsp.rightDelayMs, 2) + " gain_db "
                            + juce::String (-12.0 + dsp.rightGainDb, 1) + " polarity " + juce::String (dsp.rightPolarity) + lowPass;
        rig.car.stop();
        return rig.car.start (config, rig.server);
    };
    ASSERT_TRUE (startCar()) << rig.car.lastLog;

    auto measureBothChannels = [&]
    {
        juce::String why;
        sweep.lengthBox.setSelectedId (1, juce::sendNotificationSync); // 0.5 s sweeps
        sweep.outputBox.setSelectedId (2, juce::sendNotificationSync); // Out: 1
        EXPECT_TRUE (sweeptest::measureThrough (sweep, *sweep.getRows().at ("fl_mw").measureButton, why)) << why;
        sweep.outputBox.setSelectedId (3, juce::sendNotificationSync); // Out: 2
        EXPECT_TRUE (sweeptest::measureThrough (sweep, *sweep.getRows().at ("fr_mw").measureButton, why)) << why;
        EXPECT_EQ (sweep.getResults().size(), 2u) << sweep.statusLabel.getText();
    };

    m.startAutoMode();

    // The step's guide opens as the step begins: its first button shows the step's screen.
    auto beginStep = [&] (const char* id)
    {
        const int index = AutoFlow::indexOf (id);
        const auto& step = AutoFlow::steps()[(size_t) index];
        ASSERT_EQ (m.getCurrentAutoStep(), index) << id;
        auto* guide = newestGuide();
        ASSERT_NE (guide, nullptr) << id;
        ASSERT_STREQ (guide->getStep().id, id);
        EXPECT_FALSE (guide->showsVerdict());
        answer (guide->getConfirmButton());
        if (juce::String (step.panel).isNotEmpty())
        {
            EXPECT_EQ (m.getCurrentPanelId(), step.panel) << id;
        }
    };
    // "확인하고 다음 ▶": the verdict the guide shows, or notJudged when the mode moved on at once.
    auto check = [&]() -> Verdict
    {
        const int before = m.getCurrentAutoStep();
        judgeStep (m);
        auto* guide = newestGuide();
        if (guide == nullptr || m.getCurrentAutoStep() != before)
            return {};
        EXPECT_TRUE (guide->showsVerdict());
        return guide->getVerdict();
    };
    // The verdict lets the installer go on: "다음 단계로 ▶".
    auto goOn = [&]
    {
        auto* guide = newestGuide();
        ASSERT_NE (guide, nullptr);
        EXPECT_EQ (guide->getConfirmButton().getButtonText(), u ("다음 단계로 ▶"));
        EXPECT_EQ (guide->getLaterButton().getButtonText(), u ("이 단계에 머물기"));
        const int before = m.getCurrentAutoStep();
        answer (guide->getConfirmButton());
        EXPECT_EQ (m.getCurrentAutoStep(), before + 1);
    };
    auto unjudgedStep = [&] (const char* id)
    {
        SCOPED_TRACE (id);
        beginStep (id);
        const int index = AutoFlow::indexOf (id);
        EXPECT_EQ (check().state, Verdict::notJudged);
        EXPECT_EQ (m.getCurrentAutoStep(), index + 1) << "a step without a rule moves on at once";
    };

    // 1. Preparation: nothing to judge.
    unjudgedStep ("prep");

    // 2. The device: the JACK server's device with its rate and inputs.
    beginStep ("device");
    auto v = check();
    EXPECT_EQ (v.state, Verdict::ok) << v.headline;
    EXPECT_TRUE (v.headline.contains ("48.0 kHz")) << v.headline;
    goOn();

    // 3. The reference level: the calibrated microphone.
    beginStep ("reflevel");
    v = check();
    EXPECT_EQ (v.state, Verdict::ok) << v.headline;
    EXPECT_TRUE (v.headline.contains (u ("마이크 보정 100.0 dB"))) << v.headline;
    goOn();

    // 4. The cabin's noise, read during this visit: 41 dB SPL (Z weighted).
    beginStep ("noise");
    EXPECT_TRUE (meter->isRunning()) << "the step starts the meter";
    meter->getWeightingBox().setSelectedId (1, juce::sendNotificationSync); // Z
    EXPECT_TRUE (testsupport::runMessageLoopForAudio (m.getEngine().deviceManager, 600));
    testsupport::runMessageLoopFor (100);
    v = check();
    EXPECT_EQ (v.state, Verdict::ok) << v.headline;
    EXPECT_NEAR (numberAfter (v.headline, u ("배경 소음 ")), 41.0, 0.7) << v.headline;
    goOn();
    EXPECT_FALSE (meter->isRunning()) << "leaving its screen stops the meter";

    // 5. The channels fitted in the car.
    beginStep ("channels");
    m.getChannelsPanel()->setActiveChannels ({ "fl_mw", "fr_mw" });
    v = check();
    EXPECT_EQ (v.state, Verdict::ok);
    EXPECT_EQ (v.headline, u ("2개 채널이 선택되었습니다."));
    goOn();

    // 6. Their crossover, as set in the DSP.
    beginStep ("xover");
    auto* xover = m.getXoverPanel();
    for (const char* id : { "fl_mw", "fr_mw" })
    {
        xover->selectChannel (id);
        xover->hpFreqSlider.setValue (60.0, juce::sendNotificationSync);
        xover->lpFreqSlider.setValue (3000.0, juce::sendNotificationSync);
    }
    v = check();
    EXPECT_EQ (v.state, Verdict::ok) << v.headline;
    EXPECT_EQ (v.headline, u ("2개 채널에 크로스오버가 설정되었습니다."));
    goOn();

    // 7. The microphone before each unit: no rule.
    unjudgedStep ("mic_near");

    // 8. Polarity: the right mid-woofer wired the wrong way round fails the required step,
    // which stays; inverted in the DSP and measured again, it passes.
    beginStep ("polarity");
    measureBothChannels();
    v = check();
    EXPECT_EQ (v.state, Verdict::fail) << v.headline;
    EXPECT_EQ (v.headline, u ("역상 1개, 판정 불가 0개 — 고친 뒤 다시 측정하세요."));
    ASSERT_EQ (v.details.size(), 1) << v.details.joinIntoString ("\n");
    EXPECT_EQ (v.details[0], u ("프론트 우측 미드우퍼 : 역상 → DSP에서 이 채널의 극성을 반전(Invert)하세요"));
    EXPECT_EQ (newestGuide()->getConfirmButton().getButtonText(), u ("이 화면으로 이동"));
    answer (newestGuide()->getConfirmButton());
    EXPECT_EQ (m.getCurrentAutoStep(), AutoFlow::indexOf ("polarity"));
    EXPECT_EQ (m.getCurrentPanelId(), "sweep");
    dsp.rightPolarity = 1;
    ASSERT_TRUE (startCar()) << rig.car.lastLog;
    measureBothChannels();
    v = check();
    EXPECT_EQ (v.state, Verdict::ok) << v.headline;
    EXPECT_EQ (v.headline, u ("2개 채널 모두 정상 극성입니다."));
    goOn();

    // 9. Each unit's distortion: the left mid-woofer's sweep, judged from its figures.
    beginStep ("unitcheck");
    auto* distortion = m.getDistortionPanel();
    distortion->lengthBox.setSelectedId (1, juce::sendNotificationSync);   // 1 s
    distortion->outputBox.setSelectedId (2, juce::sendNotificationSync);   // Out: 1
    distortion->startSweep();
    ASSERT_TRUE (distortion->isMeasuring()) << distortion->statusLabel.getText();
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return ! distortion->isMeasuring(); }, 15000));
    const auto& figures = distortion->getResult();
    ASSERT_TRUE (figures.valid) << distortion->statusLabel.getText();
    v = check();
    EXPECT_NE (v.state, Verdict::notJudged) << v.headline;
    ASSERT_GE (v.details.size(), 3) << v.details.joinIntoString ("\n");
    EXPECT_EQ (v.details[0], u ("측정 채널: Out: 1"));
    // The worst THD as the screen read it, or the sweep's limit when nothing stood above it.
    if (v.details[1].startsWith (u ("최대 THD < ")))
        EXPECT_LT (figures.worstThdPct, numberAfter (v.details[1], u ("최대 THD < ")) + 0.006) << v.details[1];
    else
        EXPECT_NEAR (numberAfter (v.details[1], u ("최대 THD ")), figures.worstThdPct, 0.006) << v.details[1];
    goOn();

    // 10. The microphone back at the seat: no rule.
    unjudgedStep ("mic_seat");

    // 11. Level match: the levels the sweeps measured, then the screen's own readings,
    // which the step asks for: the right one 6 dB down; the installer enters it.
    beginStep ("levelmatch");
    v = check();
    EXPECT_EQ (v.state, Verdict::ok) << v.headline;
    EXPECT_NEAR (numberAfter (v.headline, u ("채널 간 차이 ")), 6.0, 0.3) << v.headline;
    ASSERT_EQ (v.details.size(), 2) << v.details.joinIntoString ("\n");
    EXPECT_EQ (v.details[0], u ("프론트 좌측 미드우퍼 : 그대로 (기준)"));
    EXPECT_NEAR (numberAfter (v.details[1], u ("DSP 게인 ")), -6.0, 0.3) << v.details[1];
    answer (newestGuide()->getLaterButton());   // "이 단계에 머물기": to the screen
    auto* levelMatch = dynamic_cast<LevelMatchPanel*> (m.findPanel ("levelmatch"));
    ASSERT_NE (levelMatch, nullptr);
    EXPECT_EQ (m.getCurrentPanelId(), "levelmatch");
    levelMatch->controls.outputCombo.setSelectedId (2, juce::sendNotificationSync); // out 1
    ASSERT_TRUE (playAndSave (*levelMatch, "fl_mw"));
    levelMatch->controls.outputCombo.setSelectedId (3, juce::sendNotificationSync); // out 2
    ASSERT_TRUE (playAndSave (*levelMatch, "fr_mw"));
    levelMatch->stopActivity();
    const float screenDifference = levelMatch->rows[(size_t) levelMatch->findRow ("fr_mw")].savedDb
                                   - levelMatch->rows[(size_t) levelMatch->findRow ("fl_mw")].savedDb;
    EXPECT_NEAR (screenDifference, 6.0f, 0.6f);
    v = check();
    EXPECT_EQ (v.state, Verdict::ok) << v.headline;
    ASSERT_EQ (v.details.size(), 2) << v.details.joinIntoString ("\n");
    EXPECT_EQ (v.details[0], u ("프론트 좌측 미드우퍼 : 그대로 (기준)"));
    EXPECT_NEAR (numberAfter (v.details[1], u ("DSP 게인 ")), -screenDifference, 0.051) << v.details[1];
    dsp.rightGainDb = 0.0;
    ASSERT_TRUE (startCar()) << rig.car.lastLog;
    goOn();

    // 12. Each channel against the target: both scored, each with its score.
    beginStep ("chtarget");
    v = check();
    EXPECT_NE (v.state, Verdict::notJudged) << v.headline;
    EXPECT_EQ (v.details.size(), 2) << v.details.joinIntoString ("\n");
    for (const auto& line : v.details)
        EXPECT_TRUE (line.startsWith (u ("프론트 좌측 미드우퍼 : ")) || line.startsWith (u ("프론트 우측 미드우퍼 : "))) << line;
    goOn();

    // 13. Time alignment, measured again with the level set: the right one gets 0.50 ms.
    // The installer stays on the step, enters the delay, measures again: aligned, and the
    // delay now set is to be kept, not undone.
    beginStep ("timealign");
    measureBothChannels();
    v = check();
    EXPECT_EQ (v.state, Verdict::warn) << v.headline;
    ASSERT_EQ (v.details.size(), 2) << v.details.joinIntoString ("\n");
    EXPECT_EQ (v.details[0], u ("기준(가장 먼 유닛): 프론트 좌측 미드우퍼  —  지연 0 ms 유지"));
    EXPECT_TRUE (v.details[1].startsWith (u ("프론트 우측 미드우퍼 : DSP 지연 "))) << v.details[1];
    EXPECT_NEAR (numberAfter (v.details[1], u ("DSP 지연 ")), 0.50, 0.03) << v.details[1];
    answer (newestGuide()->getLaterButton());   // "이 단계에 머물기"
    EXPECT_EQ (m.getCurrentAutoStep(), AutoFlow::indexOf ("timealign"));
    EXPECT_EQ (m.getCurrentPanelId(), "sweep");
    dsp.rightDelayMs = 3.0;
    ASSERT_TRUE (startCar()) << rig.car.lastLog;
    measureBothChannels();
    v = check();
    EXPECT_EQ (v.state, Verdict::ok) << v.headline << "\n" << v.details.joinIntoString ("\n");
    EXPECT_EQ (v.headline, u ("모든 채널의 도달 시간이 0.05 ms 안으로 맞았습니다. 정렬 완료입니다."));
    ASSERT_EQ (v.details.size(), 1);
    EXPECT_FALSE (v.details[0].contains (u ("0 ms 유지"))) << v.details[0];
    EXPECT_TRUE (v.details[0].startsWith (u ("지금 DSP에 넣어 둔 지연값을 그대로 두세요"))) << v.details[0];
    goOn();

    // 14., 15. Centring and the crossover sum: no rule.
    unjudgedStep ("chcenter");
    unjudgedStep ("xoversum");

    // 16. Left against right, from the last measurement: matched now.
    beginStep ("leftright");
    v = check();
    EXPECT_EQ (v.state, Verdict::ok) << v.headline;
    EXPECT_LT (numberAfter (v.headline, u ("좌/우 평균 레벨 차이 ")), 0.5) << v.headline;
    goOn();

    // 17.-19. EQ, listening and the report: not judged; past the last one the mode ends.
    unjudgedStep ("eq");
    unjudgedStep ("listen");
    beginStep ("verify");
    judgeStep (m);
    EXPECT_FALSE (m.isAutoMode());
    auto* box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), u ("AUTO 모드 완료"));

    // The step list's record: every judged step passed in the end, the others unjudged.
    const auto& states = m.getAutoStepStates();
    for (const char* id : { "device", "reflevel", "noise", "channels", "xover", "polarity", "levelmatch", "timealign", "leftright" })
        EXPECT_EQ (states[(size_t) AutoFlow::indexOf (id)], Verdict::ok) << id;
    for (const char* id : { "prep", "mic_near", "mic_seat", "chcenter", "xoversum", "eq", "listen", "verify" })
        EXPECT_EQ (states[(size_t) AutoFlow::indexOf (id)], Verdict::notJudged) << id;

    closeEveryModal();
    sweep.stopActivity();
    levels.micCalibrated = false;
    levels.micCalOffset = 0.0f;
}
