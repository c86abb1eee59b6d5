/*
 * Tests three views of the guided mode on their own: the guide dialog for one step, the status bar
 * and the list of all steps. Layout and drawing tests build a view directly, give it a size and
 * read texts, bounds or the pixels of a snapshot. The tests of closing open real modal dialogs;
 * clicks and window deletion go through the message loop there, so they run that loop before they
 * look at the outcome. Helpers at the top look up steps, build verdicts, find the open dialog and
 * prepare pictures for pixel checks.
 */
#include <gtest/gtest.h>

#include "guide/AutoGuideContent.h"
#include "guide/AutoStatusBar.h"
#include "guide/AutoStepList.h"
#include "guide/ManualFigures.h"
#include "panels/common/Palette.h"
#include "tests/ui/MessageLoop.h"
#include "tests/ui/ShellTestSupport.h"

using namespace shelltest;
using AutoFlow::Verdict;

namespace
{
    // The id must exist in the flow: indexOf gives -1 for an unknown one, which the cast would
    // turn into a huge index.
    const AutoFlow::Step& step (const char* id) { return AutoFlow::steps()[(size_t) AutoFlow::indexOf (id)]; }

    // Builds a verdict by hand, so that a view can be tested without any measurement. Headline and
    // details are passed as UTF-8 literals because the texts are Korean.
    Verdict verdictWith (Verdict::State state, const char* headline, std::initializer_list<const char*> details)
    {
        Verdict v;
        v.state = state;
        v.headline = utf8 (headline);
        for (auto* d : details)
            v.details.add (utf8 (d));
        return v;
    }

    // The newest open dialog window with this kind of content, or null.
    template <typename Content>
    juce::DialogWindow* openDialogWith()
    {
        // Asking for a modal window matters as much as the content type: a dialog that has been
        // dismissed but not deleted yet no longer counts as open. The callbacks below rely on this
        // to tell whether the dialog closed before they were called.
        for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
            if (auto* w = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (w->isCurrentlyModal() && dynamic_cast<Content*> (w->getContentComponent()) != nullptr)
                    return w;
        return nullptr;
    }

    void closeEveryModal()
    {
        // Each pass ends the modal state of the foremost component, which brings the next one to
        // the front, until none is left. The short run of the message loop afterwards lets closing
        // work that was posted to it finish before the next test.
        while (auto* modal = juce::Component::getCurrentlyModalComponent())
            modal->exitModalState (0);
        testsupport::runMessageLoopFor (20);
    }

    // The body paints no background of its own: its picture as the dialog's black shows it.
    juce::Image onBlack (const juce::Image& picture)
    {
        // The picture is drawn with its own alpha over an opaque backdrop, so a translucent fill
        // becomes the blended colour that is seen on screen and can be compared with a plain one.
        juce::Image image (juce::Image::ARGB, picture.getWidth(), picture.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (Palette::black);
        g.drawImageAt (picture, 0, 0);
        return image;
    }

    // The lowest row of the image with a pixel other than black.
    int lowestInkRow (const juce::Image& image)
    {
        // Goes from the bottom up and stops at the first row that differs from black by more than
        // the tolerance of 3. An entirely black image gives -1.
        for (int y = image.getHeight(); --y >= 0;)
            for (int x = 0; x < image.getWidth(); ++x)
                if (! closeTo (image.getPixelAt (x, y), Palette::black, 3))
                    return y;
        return -1;
    }
}

//==============================================================================
TEST (AutoGuideContent, SizeComesFromTheDisplaysUserArea)
{
    struct Case { int w, h, contentW, contentH; };
    // The expected heights fit the user area less 80, held between 500 and 860: 728 gives 648 and
    // 620 gives 540, while 1040 would give 960 and is cut to 860, and 560 would give 480 and is
    // raised to 500. The width stops at 1020.
    const Case cases[] = { { 1920, 1040, 1020, 860 }, { 1366, 728, 1020, 648 }, { 800, 560, 760, 500 }, { 1080, 620, 1020, 540 } };
    for (auto& c : cases)
    {
        const auto size = AutoGuideContent::sizeForUserArea ({ 0, 0, c.w, c.h });
        EXPECT_EQ (size.getWidth(), c.contentW) << c.w << " x " << c.h;
        EXPECT_EQ (size.getHeight(), c.contentH) << c.w << " x " << c.h;
    }
}

TEST (AutoGuideContent, ButtonsDependOnTheStepAlone)
{
    struct Case { const char* id; const char* confirm; const char* later; bool back; };
    // The rows cover a step with and without a panel, each both required and optional. A panel
    // turns the confirm text into "go to this screen", being required turns the later text into
    // "later (required step)", and only unitcheck has a back target.
    const Case cases[] = {
        { "prep",      "확인했습니다",     "나중에 (필수 단계)", false },
        { "device",    "이 화면으로 이동", "나중에 (필수 단계)", false },
        { "noise",     "이 화면으로 이동", "건너뛰기",           false },
        { "mic_seat",  "확인했습니다",     "건너뛰기",           false },
        { "unitcheck", "이 화면으로 이동", "나중에 (필수 단계)", true },
    };
    for (auto& c : cases)
    {
        // The state changes none of the texts or colours while the last constructor argument is
        // left out; the loop further down passes true for it and gets the other pair of texts.
        for (auto state : { Verdict::notJudged, Verdict::ok, Verdict::fail })
        {
            SCOPED_TRACE (juce::String (c.id) + " " + juce::String ((int) state));
            AutoGuideContent content (step (c.id), AutoFlow::indexOf (c.id), 19, verdictWith (state, "", {}));
            EXPECT_EQ (content.getConfirmButton().getButtonText(), utf8 (c.confirm));
            EXPECT_EQ (content.getLaterButton().getButtonText(), utf8 (c.later));
            EXPECT_EQ (content.getBackButton().isVisible(), c.back);
            // Checked for steps without a back target too, where the button has its text but stays
            // hidden.
            EXPECT_EQ (content.getBackButton().getButtonText(), utf8 ("크로스오버로 돌아가기"));
            EXPECT_EQ (content.getConfirmButton().findColour (juce::TextButton::buttonColourId), Palette::green);
            EXPECT_EQ (content.getLaterButton().findColour (juce::TextButton::buttonColourId), Palette::faceGrey);
        }
    }

    // After a verdict that lets the installer go on, the buttons say what the driver's
    // callbacks then do: the first moves on, the second keeps the step, for every step.
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        AutoGuideContent content (step (c.id), AutoFlow::indexOf (c.id), 19, verdictWith (Verdict::warn, "", {}), true);
        EXPECT_EQ (content.getConfirmButton().getButtonText(), utf8 ("다음 단계로 ▶"));
        EXPECT_EQ (content.getLaterButton().getButtonText(), utf8 ("이 단계에 머물기"));
        EXPECT_EQ (content.getBackButton().isVisible(), c.back);
    }

    // The index is zero-based and the counter shown is one-based, so 8 reads as 9 / 19. The
    // "required" suffix is missing for the optional noise step.
    AutoGuideContent unit (step ("unitcheck"), 8, 19, {});
    EXPECT_EQ (unit.getCounterText(), utf8 ("단계 9 / 19   ·   필수"));
    AutoGuideContent noise (step ("noise"), 3, 19, {});
    EXPECT_EQ (noise.getCounterText(), utf8 ("단계 4 / 19"));
}

TEST (AutoGuideContent, ButtonLayoutAt760Wide)
{
    AutoGuideContent unit (step ("unitcheck"), 8, 19, {});
    unit.setSize (760, 500);
    // The numbers hang together: confirm ends at 548 + 190 = 738, which leaves a margin of 22 as
    // on the left, and back ends at 538, 10 px before confirm. The buttons end 12 px above the
    // bottom edge, and the viewport ends at 73 + 361 = 434, 12 px above the buttons.
    EXPECT_EQ (unit.getConfirmButton().getBounds(), juce::Rectangle<int> (548, 446, 190, 42));
    EXPECT_EQ (unit.getBackButton().getBounds(), juce::Rectangle<int> (338, 446, 200, 42));
    EXPECT_EQ (unit.getLaterButton().getBounds(), juce::Rectangle<int> (22, 446, 190, 42));
    EXPECT_EQ (unit.getViewport().getBounds(), juce::Rectangle<int> (0, 73, 760, 361));

    AutoGuideContent prep (step ("prep"), 0, 19, {});
    prep.setSize (760, 500);
    // A hidden back button leaves the other two exactly where they are with it.
    EXPECT_EQ (prep.getConfirmButton().getBounds(), juce::Rectangle<int> (548, 446, 190, 42));
    EXPECT_EQ (prep.getLaterButton().getBounds(), juce::Rectangle<int> (22, 446, 190, 42));

    // Too small a content gives empty rectangles, never negative ones.
    prep.setSize (30, 60);
    // Two side margins of 22 px are already more than the 30 px of width, and 60 px of height is
    // less than the 73 px above the viewport, so plain subtraction would go below zero here.
    EXPECT_GE (prep.getViewport().getHeight(), 0);
    EXPECT_EQ (prep.getConfirmButton().getWidth(), 0);
}

TEST (AutoGuideContent, BodyHoldsTextFigureAndVerdictWithoutClipping)
{
    // Line breaks and so the height of the body depend on the font, which is why the fonts are set
    // before a content is built.
    useProgramFonts();
    // box tells whether a verdict box is expected. It follows from the verdict having something to
    // say, not from its state: the noise row is notJudged but has a headline, and gets a box.
    struct Case { const char* id; Verdict verdict; bool box; };
    const Case cases[] = {
        { "prep", {}, false },
        { "device", {}, false },
        { "timealign", verdictWith (Verdict::warn, "아래 값을 DSP에 넣고, 넣은 뒤 다시 한 번 측정해 확인하세요.",
                                    { "기준(가장 먼 유닛): 프론트 우측 트위터  —  지연 0 ms 유지",
                                      "프론트 좌측 트위터 : DSP 지연 2.00 ms 입력   (거리차 68.6 cm)",
                                      "서브우퍼 좌 : DSP 지연 1.00 ms 입력   (거리차 34.3 cm)" }), true },
        { "noise", verdictWith (Verdict::notJudged, "Sound Meter에서 'Start'를 눌러 몇 초 재면 여기서 판정합니다.", {}), true },
        { "polarity", verdictWith (Verdict::fail, "측정된 채널이 없습니다. Time Alignment에서 채널별로 스윕을 재생하세요.", {}), true },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        AutoGuideContent content (step (c.id), AutoFlow::indexOf (c.id), 19, c.verdict);
        content.setSize (760, 500);
        EXPECT_EQ (content.showsVerdict(), c.box);

        auto& body = content.getBody();
        EXPECT_EQ (body.getWidth(), 748);
        const auto picture = onBlack (snapshot (body));
        savePng (picture, juce::String ("auto-guide-body-") + c.id);

        // Everything painted lies inside the body, with the margin the layout keeps.
        const int lowest = lowestInkRow (picture);
        // Together the bounds keep the last painted row between 79 and 13 rows short of the body's
        // height; for a body 1000 px high that is row 921 to 987. Text cut off at the bottom
        // breaks the upper bound, a height estimated too large the lower one.
        EXPECT_GT (lowest, 0);
        EXPECT_LT (lowest, body.getHeight() - 12) << "painted down to " << lowest << " of " << body.getHeight();
        EXPECT_GT (lowest, body.getHeight() - 80) << "no large empty tail";

        // The verdict box in the state's colour: filled at alpha 0x1f over black, below
        // everything else.
        if (c.box)
        {
            // The box is the last thing painted, so the lowest row with ink belongs to it, and
            // five rows higher is clear of its bottom edge. More than 600 of the 748 pixels there
            // must have the fill colour, which leaves room for the margins at the sides.
            const auto fill = blend (Palette::black, AutoFlow::stateColour (c.verdict.state).withAlpha ((juce::uint8) 0x1f));
            const int boxRow = lowest - 5;
            EXPECT_GT (countPixels (picture, { 0, boxRow, picture.getWidth(), 1 }, [&] (juce::Colour p) { return closeTo (p, fill, 2); }), 600)
                << "row " << boxRow;
        }
    }

    // A verdict adds its headline, 27 px per detail and 40 px to the body.
    AutoGuideContent plain (step ("timealign"), 12, 19, {});
    AutoGuideContent judged (step ("timealign"), 12, 19, cases[2].verdict);
    // For the three details this is 81 + 40 + 18 = 139 px. The 18 stands for a headline of one
    // line; a headline that wraps takes more, hence "at least".
    EXPECT_GE (judged.bodyHeightFor (760) - plain.bodyHeightFor (760), 3 * 27 + 40 + 18);
}

TEST (AutoGuideContent, HeaderShowsCounterTitleAndRule)
{
    useProgramFonts();
    AutoGuideContent content (step ("device"), 1, 19, {});
    content.setSize (760, 500);
    const auto picture = snapshot (content);
    savePng (picture, "auto-guide-device");
    // The wide tolerance of 60 and the low count allow for antialiased glyphs, whose edge pixels
    // mix the text colour with the background.
    EXPECT_GT (countPixels (picture, { 22, 12, 300, 20 }, [] (juce::Colour c) { return closeTo (c, Palette::accentBlue, 60); }), 20)
        << "counter in blue";
    EXPECT_GT (countPixels (picture, { 22, 32, 400, 28 }, [] (juce::Colour c) { return c.getBrightness() > 0.8f; }), 50) << "title in white";
    // The rule is row 72, directly above the viewport, which starts at 73; x 380 is the middle of
    // the 760 px.
    EXPECT_TRUE (closeTo (picture.getPixelAt (380, 72), Palette::lineGrey, 2));
}

TEST (AutoGuideContent, ButtonsCloseTheDialogThenCallTheirCallback)
{
    useProgramFonts();
    // A click closes the dialog, so each button gets a newly opened one and its own counters.
    for (int which = 0; which < 3; ++which)
    {
        SCOPED_TRACE (which);
        int calls[3] = {};
        // Can only go from true to false, and only inside a callback. It would stay true if no
        // callback ran, so it means something only together with the counts.
        bool closedFirst = true;
        AutoGuideContent::show (step ("unitcheck"), 8, 19, {},
                                [&] { ++calls[0]; closedFirst = closedFirst && openDialogWith<AutoGuideContent>() == nullptr; },
                                [&] { ++calls[1]; closedFirst = closedFirst && openDialogWith<AutoGuideContent>() == nullptr; },
                                [&] { ++calls[2]; closedFirst = closedFirst && openDialogWith<AutoGuideContent>() == nullptr; });
        auto* dialog = openDialogWith<AutoGuideContent>();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getName(), utf8 ("AUTO 모드 안내"));
        auto* content = dynamic_cast<AutoGuideContent*> (dialog->getContentComponent());
        // Same order as the callbacks given to show, so that the index which names both the button
        // and its counter.
        juce::TextButton* buttons[] = { &content->getConfirmButton(), &content->getLaterButton(), &content->getBackButton() };
        // Becomes null when the window is deleted, whereas the raw pointer would dangle and could
        // not be tested.
        juce::Component::SafePointer<juce::DialogWindow> safe (dialog);
        // triggerClick only posts the click, so nothing happens until the message loop runs.
        buttons[which]->triggerClick();
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return safe == nullptr; }, 2000)) << "the window goes";
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (calls[i], i == which ? 1 : 0);
        EXPECT_TRUE (closedFirst);
    }

    // Esc closes it without a call; an empty callback only closes.
    int calls = 0;
    AutoGuideContent::show (step ("prep"), 0, 19, {}, [&] { ++calls; }, [&] { ++calls; }, {});
    juce::Component::SafePointer<juce::DialogWindow> safe (openDialogWith<AutoGuideContent>());
    ASSERT_NE (safe, nullptr);
    // Goes through the Component base, where keyPressed is public; the call is virtual and still
    // reaches the dialog's own handling of Esc.
    static_cast<juce::Component*> (safe.getComponent())->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return safe == nullptr; }, 2000));
    EXPECT_EQ (calls, 0);
    closeEveryModal();
}

// The verdict of the channel-target step (a long guide text and a figure above it) sits
// below the visible part of the body; the dialog opens scrolled so that the whole verdict
// box shows, on the test display (1600 x 1000) and at the size a 1366 x 768 screen gives,
// and the window stays on the screen.
TEST (AutoGuideContent, TheVerdictIsScrolledIntoViewWhenItAppears)
{
    useProgramFonts();
    const auto verdict = verdictWith (Verdict::warn, "평균 74점, 가장 낮은 채널 66점. 아래 값을 넣으면 더 좋아집니다.",
                                      { "프론트 좌측 트위터 : 66점  → 먼저 3.56 kHz -4.5 dB",
                                        "프론트 우측 트위터 : 71점  → 먼저 3.20 kHz -3.0 dB",
                                        "프론트 좌측 미드우퍼 : 78점  → 먼저 220 Hz +2.5 dB",
                                        "프론트 우측 미드우퍼 : 81점  (손댈 곳 없음)" });
    // An ASSERT inside this lambda leaves the lambda alone, and the test goes on with its next
    // check.
    auto expectShown = [] (AutoGuideContent& content, const char* where)
    {
        const auto box = content.getVerdictBoxBounds();
        ASSERT_FALSE (box.isEmpty()) << where;
        const auto shown = content.getViewport().getViewArea();
        // Guards the test itself: if the box fitted without scrolling, the check after it would
        // pass even when nothing scrolls.
        EXPECT_GT (box.getBottom(), content.getViewport().getMaximumVisibleHeight()) << where << ": the verdict reaches below the fold";
        EXPECT_TRUE (shown.contains (box)) << where << ": box " << box.toString() << ", shown " << shown.toString();
    };

    AutoGuideContent::show (step ("chtarget"), 11, 19, verdict, {}, {}, {});
    testsupport::runMessageLoopFor (50);
    auto* dialog = openDialogWith<AutoGuideContent>();
    ASSERT_NE (dialog, nullptr);
    auto& content = *dynamic_cast<AutoGuideContent*> (dialog->getContentComponent());
    expectShown (content, "on the test display");
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    EXPECT_TRUE (display->userArea.contains (dialog->getScreenBounds())) << dialog->getScreenBounds().toString();

    // On a 1366 x 768 screen: the window (the content and the title bar around it) fits,
    // and the verdict still shows.
    const juce::Rectangle<int> small (0, 0, 1366, 768);
    const auto size = AutoGuideContent::sizeForUserArea (small);
    // No window of the small size is opened. The space its frame needs is taken from the real
    // dialog, as the window's size less that of its content.
    const int frameW = dialog->getWidth() - content.getWidth(), frameH = dialog->getHeight() - content.getHeight();
    EXPECT_LE (size.getWidth() + frameW, small.getWidth());
    EXPECT_LE (size.getHeight() + frameH, small.getHeight());
    AutoGuideContent smallContent (step ("chtarget"), 11, 19, verdict);
    // No message loop runs between this and the check, so the content has to scroll to the verdict
    // while it is being resized, even outside a window.
    smallContent.setSize (size.getWidth(), size.getHeight());
    expectShown (smallContent, "1366 x 768");

    // Without a verdict the guide opens at its top.
    AutoGuideContent plain (step ("chtarget"), 11, 19, {});
    EXPECT_TRUE (plain.getVerdictBoxBounds().isEmpty());
    EXPECT_EQ (plain.getViewport().getViewPositionY(), 0);
    closeEveryModal();
}

//==============================================================================
TEST (AutoStatusBar, LabelsAndPreviousButtonFollowTheStep)
{
    AutoStatusBar bar;
    EXPECT_EQ (bar.getState(), Verdict::notJudged);
    EXPECT_TRUE (bar.getStepLabel().getText().isEmpty());

    // Index 0 has no step before it, so the previous button is off; index 1 must switch it on
    // again.
    bar.setStep (0, 19, utf8 (step ("prep").title), true);
    EXPECT_FALSE (bar.getPreviousButton().isEnabled());
    EXPECT_EQ (bar.getStepLabel().getText(), utf8 ("단계 1 / 19  ·  필수"));

    bar.setStep (1, 19, utf8 (step ("device").title), true);
    EXPECT_TRUE (bar.getPreviousButton().isEnabled());
    EXPECT_EQ (bar.getStepLabel().getText(), utf8 ("단계 2 / 19  ·  필수"));
    EXPECT_EQ (bar.getTitleLabel().getText(), utf8 ("마이크와 인터페이스 선택"));

    bar.setStep (3, 19, utf8 (step ("noise").title), false);
    EXPECT_EQ (bar.getStepLabel().getText(), utf8 ("단계 4 / 19"));

    EXPECT_EQ (bar.getNextButton().getButtonText(), utf8 ("확인하고 다음 ▶"));
    EXPECT_EQ (bar.getNextButton().findColour (juce::TextButton::buttonColourId), Palette::green);
    EXPECT_EQ (bar.getExitButton().findColour (juce::TextButton::buttonColourId), Palette::faceGrey);
}

TEST (AutoStatusBar, LayoutFromTheRight)
{
    AutoStatusBar bar;
    bar.setSize (1000, 56);
    struct Case { juce::Component* c; juce::Rectangle<int> bounds; };
    // Placed from the right edge inwards: exit ends at 984, 16 px from the edge, and 6 px separate
    // neighbouring buttons, such as next ending at 874 before exit at 880. The title takes what is
    // left between the step label and the previous button, less a gap of 14.
    const Case wide[] = {
        { &bar.getExitButton(),     { 880, 8, 104, 40 } },
        { &bar.getNextButton(),     { 704, 8, 170, 40 } },
        { &bar.getGuideButton(),    { 562, 8, 136, 40 } },
        { &bar.getStepsButton(),    { 456, 8, 100, 40 } },
        { &bar.getPreviousButton(), { 364, 8, 86, 40 } },
        { &bar.getStepLabel(),      { 16, 8, 140, 40 } },
        { &bar.getTitleLabel(),     { 156, 8, 194, 40 } },
    };
    for (auto& c : wide)
        EXPECT_EQ (c.c->getBounds(), c.bounds) << c.c->getName();

    bar.setSize (200, 56);
    EXPECT_EQ (bar.getExitButton().getWidth(), 104);
    // Exit keeps its full 104 px and starts at 80. Next would end 6 px before it, at 74, and is
    // cut at the left margin of 16, which leaves 58 px; everything further left gets no width.
    EXPECT_EQ (bar.getNextButton().getBounds(), juce::Rectangle<int> (16, 8, 58, 40));
    for (juce::Component* c : { (juce::Component*) &bar.getGuideButton(), (juce::Component*) &bar.getStepsButton(),
                                (juce::Component*) &bar.getPreviousButton(), (juce::Component*) &bar.getStepLabel(),
                                (juce::Component*) &bar.getTitleLabel() })
        EXPECT_EQ (c->getWidth(), 0);
}

TEST (AutoStatusBar, StripeShowsTheStateAndButtonsCallTheirMembers)
{
    useProgramFonts();
    AutoStatusBar bar;
    bar.setSize (1000, 56);
    for (auto state : { Verdict::ok, Verdict::warn, Verdict::fail, Verdict::notJudged })
    {
        bar.setState (state);
        const auto picture = snapshot (bar);
        // x 1 lies in the stripe at the left edge. The second point, in row 2, is above the
        // buttons, which start at row 8, so it shows the bar's own background whatever the state.
        EXPECT_TRUE (closeTo (picture.getPixelAt (1, 28), AutoFlow::stateColour (state), 3)) << (int) state;
        EXPECT_TRUE (closeTo (picture.getPixelAt (500, 2), Palette::surface, 3));
    }

    // Unset callbacks do nothing; set ones are called once per click.
    for (auto* b : { &bar.getPreviousButton(), &bar.getNextButton(), &bar.getGuideButton(), &bar.getStepsButton(), &bar.getExitButton() })
        b->onClick();

    int counts[5] = {};
    // Set after the buttons got their handlers, so a handler has to read the member at the time of
    // the click instead of keeping an early copy.
    bar.onPrevious = [&] { ++counts[0]; };
    bar.onNext = [&] { ++counts[1]; };
    bar.onShowGuide = [&] { ++counts[2]; };
    bar.onShowSteps = [&] { ++counts[3]; };
    bar.onExit = [&] { ++counts[4]; };
    juce::TextButton* buttons[] = { &bar.getPreviousButton(), &bar.getNextButton(), &bar.getGuideButton(), &bar.getStepsButton(), &bar.getExitButton() };
    for (int i = 0; i < 5; ++i)
    {
        buttons[i]->onClick();
        // After click i the counters up to i stand at 1 and the later ones at 0, which catches
        // both a swapped and a doubled call.
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ (counts[k], k <= i ? 1 : 0) << i << " " << k;
    }
}

//==============================================================================
TEST (AutoStepList, RowsShowEveryStepWithItsStateAndTheCurrentOne)
{
    useProgramFonts();
    std::vector<Verdict::State> states (19, Verdict::notJudged);
    states[3] = Verdict::fail;
    states[5] = Verdict::ok;
    auto viewport = AutoStepList::makeContent (8, states, {});
    EXPECT_EQ (viewport->getWidth(), 720);
    EXPECT_EQ (viewport->getHeight(), 760);
    auto* rows = dynamic_cast<AutoStepList::Rows*> (viewport->getViewedComponent());
    ASSERT_NE (rows, nullptr);
    EXPECT_EQ (rows->getWidth(), 700);
    // 19 rows of 40 px plus 8 px above and below make 776, which is more than the viewport's 760,
    // so the list scrolls. Row i starts at 8 + 40 * i, so row 2 starts at 88.
    EXPECT_EQ (rows->getHeight(), 776);
    ASSERT_EQ (rows->getNumRows(), 19);

    EXPECT_EQ (rows->getRowButton (8).getButtonText(), utf8 ("9.  유닛별 소리 확인   (필수)"));
    EXPECT_EQ (rows->getRowButton (3).getButtonText(), utf8 ("4.  차 안 소음 확인"));
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ (rows->getRowButton (i).findColour (juce::TextButton::buttonColourId).getARGB(),
                   i == 8 ? 0x470a84ffu : 0xff2c2c2eu) << i;
    EXPECT_EQ (rows->getRowButton (2).getBounds(), juce::Rectangle<int> (30, 88, 658, 34));

    const auto picture = snapshot (*rows);
    savePng (picture, "auto-step-list");
    for (int i = 0; i < 19; ++i)
    {
        // The dots show the state alone, so the current row 8, which is not judged, has the same
        // dim dot as its neighbours.
        const auto expected = i == 3 ? Palette::softRed : i == 5 ? Palette::emerald : Palette::dimText;
        EXPECT_TRUE (closeTo (picture.getPixelAt (15, 40 * i + 28), expected, 3)) << "dot " << i;
    }

    // A shorter state list paints the missing dots grey.
    auto shortList = AutoStepList::makeContent (0, { Verdict::fail }, {});
    const auto shortPicture = snapshot (*shortList->getViewedComponent());
    EXPECT_TRUE (closeTo (shortPicture.getPixelAt (15, 28), Palette::softRed, 3));
    // Row 7 has no entry in the one-element list, so the painting must check the list's size
    // before it reads a state.
    EXPECT_TRUE (closeTo (shortPicture.getPixelAt (15, 40 * 7 + 28), Palette::dimText, 3));
}

TEST (AutoStepList, PickingARowClosesTheListThenCallsOnce)
{
    useProgramFonts();
    std::vector<int> picks;
    bool closedFirst = true;
    AutoStepList::show (2, std::vector<Verdict::State> (19, Verdict::notJudged), [&] (int i)
    {
        picks.push_back (i);
        closedFirst = closedFirst && openDialogWith<juce::Viewport>() == nullptr;
    });
    // The list's dialog holds a plain Viewport, so that is the content type to look for; the rows
    // are the component it scrolls.
    juce::Component::SafePointer<juce::DialogWindow> dialog (openDialogWith<juce::Viewport>());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), utf8 ("AUTO 모드 — 전체 단계"));
    auto* rows = dynamic_cast<AutoStepList::Rows*> (dynamic_cast<juce::Viewport*> (dialog->getContentComponent())->getViewedComponent());
    rows->getRowButton (10).triggerClick();
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return dialog == nullptr; }, 2000));
    // One pick with the zero-based index, although the button itself is labelled from 1.
    EXPECT_EQ (picks, std::vector<int> { 10 });
    EXPECT_TRUE (closedFirst);

    AutoStepList::show (2, {}, [&] (int i) { picks.push_back (i); });
    dialog = openDialogWith<juce::Viewport>();
    ASSERT_NE (dialog, nullptr);
    static_cast<juce::Component*> (dialog.getComponent())->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return dialog == nullptr; }, 2000));
    // The 1 is the pick from the first dialog; the lambda of this one adds to the same vector.
    EXPECT_EQ (picks.size(), 1u) << "Esc picks nothing";
    closeEveryModal();
}
