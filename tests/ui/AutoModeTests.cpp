#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "app/ModeSelectContent.h"
#include "guide/AutoGuideContent.h"
#include "guide/AutoStatusBar.h"
#include "guide/AutoStepList.h"
#include "panels/realtime/PinkNoisePanel.h"
#include "panels/workbench/SoundMeterPanel.h"
#include "tests/support/FakeAudioDevice.h"
#include "tests/ui/MessageLoop.h"
#include "tests/ui/ShellAppSupport.h"
#include "tests/ui/ShellTestSupport.h"
#include "tests/ui/AutoModeTestSupport.h"

// The guided mode driven through the real main component, its screens, the guide dialogs
// and the status bar, as the user answers them.

#include <algorithm>
#include <cmath>
#include <vector>

using namespace shelltest;
using namespace automodetest;
using AutoFlow::Verdict;

namespace
{
    class AutoMode : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            useProgramFonts();
            useScratchSettings();
            main = new MainComponent();
        }

        static void TearDownTestSuite()
        {
            delete main;
            main = nullptr;
            testsupport::runMessageLoopFor (20);
        }

        void SetUp() override
        {
            closeEveryModal();
            if (main->isAutoMode())
                bar().getExitButton().onClick();
            main->getChannelsPanel()->setActiveChannels ({});
            main->showPanel ("device");
        }

        void TearDown() override { closeEveryModal(); }

        static AutoStatusBar& bar() { return *main->getAutoStatusBar(); }
        static void pickStep (int index) { automodetest::pickStep (*main, index); }

        static void expectOnStep (int index)
        {
            const auto& step = AutoFlow::steps()[(size_t) index];
            EXPECT_EQ (main->getCurrentAutoStep(), index);
            auto* guide = newestGuide();
            ASSERT_NE (guide, nullptr) << "a guide for " << step.id;
            EXPECT_STREQ (guide->getStep().id, step.id);
            EXPECT_TRUE (bar().getStepLabel().getText().startsWith (utf8 ("단계 ") + juce::String (index + 1) + " / 19"));
            EXPECT_EQ (bar().getTitleLabel().getText(), utf8 (step.title));
            EXPECT_EQ (bar().getPreviousButton().isEnabled(), index > 0);
            EXPECT_EQ (bar().getState(), main->getAutoStepStates()[(size_t) index]) << "the bar shows the step's last verdict";
            if (juce::String (step.panel).isNotEmpty())
            {
                EXPECT_EQ (main->getCurrentPanelId(), step.panel);
            }
        }

        static inline MainComponent* main = nullptr;
    };
}

TEST_F (AutoMode, WalksThroughEveryStepAndEndsWithTheCompletionBox)
{
    main->getChannelsPanel()->setActiveChannels ({ "fl_tw", "fr_tw" });
    const int starts = main->getAutoModeStarts();
    main->setSize (1440, 900);
    const auto fullArea = main->getPanelArea();
    main->startAutoMode();
    EXPECT_EQ (main->getAutoModeStarts(), starts + 1);
    ASSERT_TRUE (main->isAutoMode());
    ASSERT_NE (main->getAutoStatusBar(), nullptr);
    EXPECT_TRUE (bar().isVisible());

    // The bar takes the band under the shortened panel area.
    const auto area = main->getPanelArea();
    EXPECT_EQ (area.getHeight(), fullArea.getHeight() - 64);
    EXPECT_EQ (bar().getBounds(), juce::Rectangle<int> (area.getX(), area.getBottom() + 8, area.getWidth(), 56));

    bool wentBack = false;
    for (int i = 0; i < 19;)
    {
        SCOPED_TRACE (AutoFlow::steps()[(size_t) i].id);
        expectOnStep (i);
        auto* guide = newestGuide();
        ASSERT_NE (guide, nullptr);
        ASSERT_EQ (openGuides().size(), 1u) << "one guide at a time";

        if (i == 1)
        {
            // "이 화면으로 이동" shows the step's screen and stays; the guide comes back on asking.
            main->showPanel ("rta");
            answer (guide->getConfirmButton());
            EXPECT_EQ (main->getCurrentPanelId(), "device");
            EXPECT_EQ (main->getCurrentAutoStep(), 1);
            EXPECT_EQ (newestGuide(), nullptr);
            click (bar().getGuideButton());
            ASSERT_NE (newestGuide(), nullptr);
            guide = newestGuide();
        }
        if (i == 8 && ! wentBack)
        {
            // The unit check goes back to the crossover step.
            wentBack = true;
            ASSERT_TRUE (guide->getBackButton().isVisible());
            answer (guide->getBackButton());
            i = 5;
            continue;
        }
        answer (guide->getLaterButton());
        ++i;
    }

    // Past the last step: the mode ends with the completion box, the last screen stays.
    EXPECT_TRUE (wentBack);
    EXPECT_FALSE (main->isAutoMode());
    EXPECT_FALSE (bar().isVisible());
    EXPECT_EQ (main->getCurrentAutoStep(), 18);
    EXPECT_EQ (main->getCurrentPanelId(), "session");
    EXPECT_EQ (main->getPanelArea(), fullArea);
    EXPECT_EQ (newestGuide(), nullptr);
    auto* box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), utf8 ("AUTO 모드 완료"));
    for (auto state : main->getAutoStepStates())
        EXPECT_EQ (state, Verdict::notJudged) << "skipped steps stay unjudged";
}

TEST_F (AutoMode, AFailedRequiredStepStaysUntilTheUserMovesOn)
{
    main->startAutoMode();
    pickStep (4); // "channels", required, with no channel switched on
    expectOnStep (4);
    answer (newestGuide()->getLaterButton());
    pickStep (4);
    closeEveryModal();

    judgeStep (*main);
    auto* guide = newestGuide();
    ASSERT_NE (guide, nullptr);
    EXPECT_STREQ (guide->getStep().id, "channels");
    EXPECT_EQ (guide->getVerdict().state, Verdict::fail);
    EXPECT_EQ (guide->getVerdict().headline, utf8 ("선택된 채널이 없습니다."));
    EXPECT_EQ (main->getCurrentAutoStep(), 4);
    EXPECT_EQ (bar().getState(), Verdict::fail);
    EXPECT_EQ (main->getAutoStepStates()[4], Verdict::fail);

    // Its first button opens the screen and stays on the step.
    main->showPanel ("rta");
    answer (guide->getConfirmButton());
    EXPECT_EQ (main->getCurrentPanelId(), "channels");
    EXPECT_EQ (main->getCurrentAutoStep(), 4);
    EXPECT_EQ (newestGuide(), nullptr);

    // Switched on, the step passes and the guide's first button moves on.
    main->getChannelsPanel()->setActiveChannels ({ "fl_tw", "fr_tw", "sub_l" });
    judgeStep (*main);
    guide = newestGuide();
    ASSERT_NE (guide, nullptr);
    EXPECT_EQ (guide->getVerdict().state, Verdict::ok);
    EXPECT_EQ (guide->getVerdict().headline, utf8 ("3개 채널이 선택되었습니다."));
    EXPECT_EQ (guide->getConfirmButton().getButtonText(), utf8 ("다음 단계로 ▶")) << "it says that it moves on";
    EXPECT_EQ (main->getAutoStepStates()[4], Verdict::ok);
    answer (guide->getConfirmButton());
    expectOnStep (5);

    // The crossover step: channels without a crossover are counted. After a verdict that
    // lets the installer go on, the second button keeps the step (to mend the warning and
    // check again) and says so; it used to read "나중에 (필수 단계)" and move on like the first.
    const auto guidesBefore = openGuides().size();   // the step's own guide is still open
    judgeStep (*main);
    guide = newestGuide();
    ASSERT_NE (guide, nullptr);
    EXPECT_EQ (guide->getVerdict().state, Verdict::warn);
    EXPECT_EQ (guide->getVerdict().headline, utf8 ("3개 채널에 크로스오버가 설정되지 않았습니다."));
    EXPECT_EQ (guide->getConfirmButton().getButtonText(), utf8 ("다음 단계로 ▶"));
    EXPECT_EQ (guide->getLaterButton().getButtonText(), utf8 ("이 단계에 머물기"));
    main->showPanel ("rta");
    answer (guide->getLaterButton());
    EXPECT_EQ (main->getCurrentAutoStep(), 5);
    EXPECT_EQ (main->getCurrentPanelId(), "xover");
    EXPECT_EQ (openGuides().size(), guidesBefore) << "no guide of another step opens";
    EXPECT_EQ (main->getAutoStepStates()[5], Verdict::warn);
    judgeStep (*main);
    guide = newestGuide();
    ASSERT_NE (guide, nullptr);
    answer (guide->getConfirmButton());
    expectOnStep (6);

    // The step list shows the recorded states.
    click (bar().getStepsButton());
    auto* manager = juce::ModalComponentManager::getInstance();
    auto* w = dynamic_cast<juce::DialogWindow*> (manager->getModalComponent (0));
    ASSERT_NE (w, nullptr);
    auto* rows = dynamic_cast<juce::Viewport*> (w->getContentComponent())->getViewedComponent();
    const auto picture = snapshot (*rows);
    EXPECT_TRUE (closeTo (picture.getPixelAt (15, 40 * 4 + 28), AutoFlow::stateColour (Verdict::ok), 3));
    EXPECT_TRUE (closeTo (picture.getPixelAt (15, 40 * 5 + 28), AutoFlow::stateColour (Verdict::warn), 3));
    EXPECT_TRUE (closeTo (picture.getPixelAt (15, 40 * 3 + 28), AutoFlow::stateColour (Verdict::notJudged), 3));
}

// What the program says of itself is what it does: the start card's promise about a failed
// required step, the status bar's stripe beside the step list's dot, and the EQ step that
// the program does not judge.
TEST_F (AutoMode, KeepsThePromisesItMakes)
{
    // The start card promises to lead to the screen that fixes a failed required step (it
    // does not promise that the step cannot be left for later: it can).
    const auto cardTexts = ModeSelectContent::displayTexts();
    EXPECT_TRUE (cardTexts.contains (utf8 ("필수 단계가 틀리면 고칠 화면부터 안내")));
    for (auto& text : cardTexts)
        EXPECT_FALSE (text.contains (utf8 ("못 넘어감"))) << text;

    main->startAutoMode();
    pickStep (4); // "channels", required, with no channel switched on
    closeEveryModal();
    judgeStep (*main);
    auto* guide = newestGuide();
    ASSERT_NE (guide, nullptr);
    EXPECT_EQ (guide->getVerdict().state, Verdict::fail);
    EXPECT_EQ (guide->getConfirmButton().getButtonText(), utf8 ("이 화면으로 이동"));
    answer (guide->getConfirmButton());
    EXPECT_EQ (main->getCurrentPanelId(), "channels");
    EXPECT_EQ (main->getCurrentAutoStep(), 4);
    click (bar().getGuideButton());
    answer (newestGuide()->getLaterButton());
    EXPECT_EQ (main->getCurrentAutoStep(), 5) << "a failed required step can be left for later";

    // Back at the failed step, the stripe is red, as its dot in the step list.
    click (bar().getPreviousButton());
    expectOnStep (4);
    EXPECT_EQ (bar().getState(), Verdict::fail);
    const auto stripe = snapshot (bar()).getPixelAt (2, bar().getHeight() / 2);
    EXPECT_TRUE (closeTo (stripe, AutoFlow::stateColour (Verdict::fail), 3)) << stripe.toString();

    // The EQ step is required and has no rule: its guide says so, and asking moves on
    // without a verdict.
    closeEveryModal();
    pickStep (16);
    ASSERT_NE (newestGuide(), nullptr);
    EXPECT_STREQ (newestGuide()->getStep().id, "eq");
    EXPECT_TRUE (juce::String::fromUTF8 (newestGuide()->getStep().body).contains (utf8 ("이 단계는 앱이 판정하지 않습니다")));
    closeEveryModal();
    judgeStep (*main);
    expectOnStep (17);
    EXPECT_EQ (main->getAutoStepStates()[16], Verdict::notJudged);
}

TEST_F (AutoMode, StepsWithoutAJudgementMoveOnAtOnce)
{
    main->startAutoMode();
    closeEveryModal();

    // "prep" has no rule: the next step's guide follows without a verdict dialog.
    judgeStep (*main);
    expectOnStep (1);
    EXPECT_EQ (newestGuide()->getVerdict().state, Verdict::notJudged);
    EXPECT_TRUE (newestGuide()->getVerdict().headline.isEmpty());
    EXPECT_EQ (openGuides().size(), 1u);
    EXPECT_EQ (main->getAutoStepStates()[0], Verdict::notJudged);

    // Left/right with nothing measured: its rule has nothing to judge yet, so the step
    // stays and its guide says what to measure first; "건너뛰기" moves on.
    closeEveryModal();
    pickStep (15);
    closeEveryModal();
    judgeStep (*main);
    auto* guide = newestGuide();
    ASSERT_NE (guide, nullptr);
    EXPECT_STREQ (guide->getStep().id, "leftright");
    EXPECT_EQ (guide->getVerdict().state, Verdict::notJudged);
    EXPECT_EQ (guide->getVerdict().headline, utf8 ("좌/우 채널이 모두 측정되면 여기서 자동으로 비교합니다."));
    EXPECT_EQ (main->getCurrentAutoStep(), 15);
    EXPECT_EQ (guide->getConfirmButton().getButtonText(), utf8 ("이 화면으로 이동"));
    answer (guide->getLaterButton());
    expectOnStep (16);

    // "◀ 이전" goes back one step.
    closeEveryModal();
    click (bar().getPreviousButton());
    expectOnStep (15);
}

TEST_F (AutoMode, DialogsOfAModeLeftOrRestartedDoNothing)
{
    main->startAutoMode();
    auto* first = newestGuide();
    ASSERT_NE (first, nullptr);

    // Left with the guide still open: its buttons only close it.
    bar().getExitButton().onClick();
    EXPECT_FALSE (main->isAutoMode());
    EXPECT_FALSE (bar().isVisible());
    answer (first->getLaterButton());
    EXPECT_EQ (main->getCurrentAutoStep(), 0);
    EXPECT_EQ (newestGuide(), nullptr) << "no next guide";
    EXPECT_FALSE (main->isAutoMode());
    EXPECT_EQ (main->getCurrentPanelId(), "device");

    // Restarted with an old guide and an old step list open.
    main->startAutoMode();
    auto* oldGuide = newestGuide();
    ASSERT_NE (oldGuide, nullptr);
    click (bar().getStepsButton());
    auto* manager = juce::ModalComponentManager::getInstance();
    auto* listWindow = dynamic_cast<juce::DialogWindow*> (manager->getModalComponent (0));
    ASSERT_NE (listWindow, nullptr);
    auto* oldRows = dynamic_cast<AutoStepList::Rows*> (dynamic_cast<juce::Viewport*> (listWindow->getContentComponent())->getViewedComponent());
    ASSERT_NE (oldRows, nullptr);

    main->startAutoMode();
    auto* current = newestGuide();
    ASSERT_NE (current, nullptr);
    ASSERT_NE (current, oldGuide);

    answer (oldGuide->getLaterButton());
    EXPECT_EQ (main->getCurrentAutoStep(), 0);
    answer (oldRows->getRowButton (10));
    EXPECT_EQ (main->getCurrentAutoStep(), 0);
    EXPECT_EQ (newestGuide(), current) << "nothing new opened";

    // The guide of the running mode still works.
    answer (current->getLaterButton());
    expectOnStep (1);
}

// The noise step's judgement knows whether the sound meter measures: entering the step
// starts the meter and the snapshot says it runs (so that a step checked before the
// meter's first reading of this visit says it is measuring, not to press Start); once
// the meter is stopped the snapshot says so, and entering the step again runs it again.
TEST_F (AutoMode, TheNoiseStepKnowsWhetherTheMeterRuns)
{
    auto* meter = dynamic_cast<SoundMeterPanel*> (main->findPanel ("soundmeter"));
    ASSERT_NE (meter, nullptr);
    main->startAutoMode();
    closeEveryModal();

    struct Case { const char* name; bool stopMeter; };
    const Case cases[] = { { "entered", false }, { "the meter stopped", true }, { "entered again", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        pickStep (3);
        closeEveryModal();
        ASSERT_EQ (main->getCurrentPanelId(), "soundmeter");
        ASSERT_TRUE (meter->isRunning()) << "entering the step starts the meter";
        if (c.stopMeter)
            meter->stopActivity();
        EXPECT_EQ (main->buildAutoContext().noiseMeterRunning, ! c.stopMeter);
    }
    meter->stopActivity();
}

// The left/right step's recipe: play pink noise with one side muted in the DSP, save the
// curve, the same for the other side, and lay the two curves over each other. The step
// opens a screen that does all of it: it plays pink noise of its own on every output from
// its Start button and keeps each curve its Snapshot button saves, drawn together. Before,
// it opened the analyser, whose Play in that view plays nothing and whose transfer view
// plays pink noise but hides its snapshots.
TEST_F (AutoMode, LeftRightStepOpensAScreenWhereItsRecipeWorks)
{
    main->startAutoMode();
    const int index = AutoFlow::indexOf ("leftright");
    pickStep (index);
    auto* guide = newestGuide();
    ASSERT_NE (guide, nullptr);
    ASSERT_STREQ (guide->getStep().id, "leftright");
    const auto body = juce::String::fromUTF8 (guide->getStep().body);
    EXPECT_TRUE (body.contains (utf8 ("핑크노이즈로 재생"))) << body;
    EXPECT_TRUE (body.contains ("'Snapshot'")) << body;
    closeEveryModal();

    const juce::String panelId (AutoFlow::steps()[(size_t) index].panel);
    EXPECT_EQ (main->getCurrentPanelId(), panelId) << "the step's screen is the one the shell shows";
    auto* screen = dynamic_cast<PinkNoisePanel*> (main->findPanel (panelId));
    ASSERT_NE (screen, nullptr) << panelId << " plays no pink noise of its own or keeps no curves";
    testsupport::runMessageLoopFor (15);
    // Shown: the button and every parent up to the main component visible.
    const auto shown = [] (juce::Component* c)
    {
        for (; c != nullptr && c != main; c = c->getParentComponent())
            if (! c->isVisible())
                return false;
        return c == main;
    };
    for (juce::Button* b : { (juce::Button*) &screen->startButton, (juce::Button*) &screen->snapshotButton })
        EXPECT_TRUE (shown (b)) << b->getButtonText();
    EXPECT_EQ (screen->snapshotButton.getButtonText(), "Snapshot");

    // Start plays pink noise on every output.
    screen->startButton.triggerClick();
    testsupport::runMessageLoopFor (15);
    EXPECT_TRUE (screen->running);
    testsupport::FakeAudioDevice device (48000.0, 256);
    screen->noise.audioDeviceAboutToStart (&device);
    std::vector<float> left (512, 0.0f), right (512, 0.0f);
    float* outs[] = { left.data(), right.data() };
    screen->noise.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, 512, {});
    float peak = 0.0f;
    for (size_t i = 0; i < left.size(); ++i)
    {
        EXPECT_EQ (left[i], right[i]);
        peak = std::max (peak, std::abs (left[i]));
    }
    EXPECT_GT (peak, 0.01f);

    // Each Snapshot keeps a curve, the earlier ones stay drawn beside it.
    screen->liveSpectrum.assign (8193, -40.0f);
    screen->snapshotButton.triggerClick();
    screen->liveSpectrum.assign (8193, -43.0f);
    screen->snapshotButton.triggerClick();
    testsupport::runMessageLoopFor (5);
    ASSERT_EQ (screen->snapshots.size(), 2u);
    EXPECT_EQ (screen->display->traces[(size_t) PinkNoisePanel::firstSnapshotTrace].values, screen->snapshots[0]);
    EXPECT_EQ (screen->display->traces[(size_t) PinkNoisePanel::firstSnapshotTrace + 1].values, screen->snapshots[1]);
    screen->stopActivity();
}
