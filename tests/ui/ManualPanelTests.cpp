/*
 * Checks the manual from its text up to its pictures on the running program. The content tests
 * need no window: they build a panel from the information table and compare its chapters, callouts
 * and parsed descriptions with expected lists. The layout tests give the panel a fake picture
 * provider, then measure, paint and search the result for colours at positions worked out from the
 * layout's own helpers. The ManualScreen tests use one real window for the whole suite, whose
 * screens supply the pictures. That window keeps its state from one test to the next, the picture
 * cache included, so their order matters.
 */
#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "app/MainWindow.h"
#include "app/PanelInfoTable.h"
#include "guide/AutoFlowEvaluation.h"
#include "guide/AutoFlowSteps.h"
#include "guide/ManualContent.h"
#include "guide/ManualFigures.h"
#include "guide/ManualPanel.h"
#include "panels/realtime/RTAPanel.h"
#include "panels/workbench/SoundMeterPanel.h"
#include "panels/common/Palette.h"
#include "tests/ui/MessageLoop.h"
#include "tests/ui/PixelTestSupport.h"
#include "tests/ui/ShellAppSupport.h"
#include "tests/ui/ShellTestSupport.h"

#include <iostream>
#include <map>

// The built-in manual: its chapters and texts, the layout that measures and paints the
// same, the screen pictures with their numbered callouts (on the program's real screens),
// the lazy picture cache and its memory.

namespace
{
    using shelltest::utf8;
    using Block = ManualPanel::Block;

    // Turns a block into one comparable string: its kind, a colon, then its text, or for steps the
    // items joined by "|". A steps block with items C and D gives "steps:C|D". Callouts and panel
    // ids are left out, so tests that care about them compare those fields directly.
    juce::String blockSummary (const Block& b)
    {
        // Indexed by the numeric value of the block's kind, so the order here has to follow the
        // enumerators; a kind added in the middle would shift the names after it.
        static const char* names[] = { "heading", "subheading", "paragraph", "steps", "note", "example", "panelShot", "figure" };
        juce::String s (names[(int) b.kind]);
        if (b.kind == ManualPanel::steps)
            return s + ":" + b.items.joinIntoString ("|");
        return s + ":" + b.text;
    }

    juce::StringArray summaries (const std::vector<Block>& blocks)
    {
        juce::StringArray s;
        for (auto& b : blocks)
            s.add (blockSummary (b));
        return s;
    }

    // Every text a chapter shows, in one string per block.
    juce::StringArray textsOf (const ManualPanel::Chapter& chapter)
    {
        juce::StringArray texts { chapter.title };
        for (auto& b : chapter.blocks)
        {
            // Text, items and callouts are gathered whatever the kind of the block, so a search
            // for a forbidden word covers each of these fields without knowing which kind fills
            // which.
            texts.add (b.text);
            texts.addArray (b.items);
            for (auto& [button, description] : b.callouts)
                texts.add (button + " " + description);
        }
        return texts;
    }

    // Matches the whole title, number included, so "Device" does not find "8. Device". Returns -1
    // when there is no such chapter; check that before using the result as an index.
    int chapterIndex (const ManualPanel& panel, const juce::String& title)
    {
        const auto& chapters = panel.getChapters();
        for (size_t i = 0; i < chapters.size(); ++i)
            if (chapters[i].title == title)
                return (int) i;
        return -1;
    }

    // A screen picture of one flat colour with buttons at the given places.
    struct FakeScreens
    {
        // Places are in the coordinates of the requested picture, 1230 x 780 in these tests, not
        // in those of the scaled picture on the page.
        std::map<juce::String, juce::Rectangle<int>> buttons;
        // Screens whose capture is to fail.
        juce::StringArray nullFor;
        // One entry per request, in order and with repeats, so a picture taken twice shows up as a
        // second entry.
        juce::StringArray asked;

        // The returned function reads this struct through its pointer at each call. Buttons and
        // failing ids added later therefore still count, and the struct has to stay alive and in
        // place as long as the panel may ask for pictures.
        ManualPanel::ShotProvider provider()
        {
            return [this] (const juce::String& id, int w, int h, const juce::StringArray& texts)
            {
                // Noted before the failure check, so that failed requests are counted as well.
                asked.add (id);
                ManualPanel::PanelShot shot;
                if (nullFor.contains (id))
                    return shot;
                shot.image = juce::Image (juce::Image::ARGB, w, h, true);
                // The temporary Graphics ends with the statement, so the fill is finished before
                // the image is handed on. The fill is a dark plain colour: orange found on the
                // picture later can only be the manual's own marks.
                juce::Graphics (shot.image).fillAll (Palette::plotBackground);
                // A text without a place is simply left out of the map, which is how a button that
                // could not be found looks to the manual.
                for (auto& t : texts)
                    if (buttons.count (t) > 0)
                        shot.buttons[t] = buttons[t];
                return shot;
            };
        }
    };

    // The tolerance is wide so that softened edges of outlines and badges count too.
    bool isOrange (juce::Colour c) { return pixeltest::closeTo (c, Palette::orange, 40); }

    // A click as the user makes it: JUCE delivers triggerClick through the message queue.
    void click (juce::Button& button)
    {
        button.triggerClick();
        // Without running the queue here, the checks after a click would still see the state
        // before it.
        testsupport::runPostedMessages (3);
    }
}

//==============================================================================
TEST (ManualContent, ThirtyFiveChaptersInOrder)
{
    ManualPanel manual (panelInfoTable());
    juce::StringArray titles;
    for (auto& c : manual.getChapters())
        titles.add (c.title);

    const char* expected[] = {
        "1. 시작하기", "2. AUTO 모드로 따라 하기", "3. 마이크 설치", "4. 레벨 기준 잡기", "5. 그래프 읽는 법",
        "6. 크로스오버 이해", "7. 타임 얼라인먼트", "8. Device", "9. Channels", "10. Crossover / EQ",
        "11. Reference Level", "12. Sound Meter", "13. Pink Noise", "14. Channel Level Match", "15. L/R Level",
        "16. Stereo Image", "17. Dashboard Position", "18. Channel Center", "19. Time Alignment",
        "20. Crossover Align", "21. Delay Calculator", "22. Oscilloscope", "23. RTA Spectrum", "24. Target Curve",
        "25. SPL / Harman", "26. EQ Recommend", "27. Live EQ", "28. Waterfall / Phase", "29. Spectrogram",
        "30. Room Acoustics", "31. THD / IMD", "32. Distortion Sweep", "33. Impedance", "34. Save & Report",
        "35. 문제 해결" };
    juce::StringArray want;
    for (auto* t : expected)
        want.add (utf8 (t));
    EXPECT_EQ (titles, want);

    // A screen chapter: its title, its picture with the screen's callouts, its description
    // in blocks, its example last.
    for (int n = 8; n <= 34; ++n)
    {
        // Titles count from 1, indices from 0. Chapter 8 is at index 7 and belongs to panel 0 of
        // the list; chapter 34 is at index 33 and belongs to panel 26. That makes 27 screen
        // chapters between the guide chapters and the troubleshooting one.
        const auto& chapter = manual.getChapters()[(size_t) n - 1];
        const auto id = ManualPanel::chapterPanels()[n - 8];
        const auto* info = findPanelInfo (id);
        ASSERT_NE (info, nullptr) << id;
        ASSERT_GE (chapter.blocks.size(), 3u);
        EXPECT_EQ (blockSummary (chapter.blocks[0]), "heading:" + info->title);
        EXPECT_EQ (chapter.blocks[1].kind, ManualPanel::panelShot);
        EXPECT_EQ (chapter.blocks[1].panelId, id);
        EXPECT_EQ (chapter.blocks[1].callouts, buttonHelpFor (id));

        auto body = panelInfoToBlocks (info->description);
        const auto example = exampleFor (id);
        // Heading and picture make two blocks, then come the parsed description and at most one
        // example. The exact count means that an extra block anywhere in the chapter fails.
        EXPECT_EQ (chapter.blocks.size(), 2 + body.size() + (example.isNotEmpty() ? 1 : 0)) << id;
        if (example.isNotEmpty())
        {
            EXPECT_EQ (blockSummary (chapter.blocks.back()), "example:" + example);
        }
    }
}

TEST (ManualContent, AScreenWithoutInformationGetsNoChapterAndNoNumber)
{
    auto rows = panelInfoTable();
    // remove_if only moves the kept rows to the front; erase then cuts off the rest. The rows are
    // a copy, so the program's table keeps its two entries for the other tests.
    rows.erase (std::remove_if (rows.begin(), rows.end(), [] (const PanelInfo& r) { return r.id == "channels" || r.id == "session"; }),
                rows.end());
    ManualPanel manual (rows);
    const auto& chapters = manual.getChapters();
    ASSERT_EQ (chapters.size(), 33u);
    // Numbers close up behind a dropped chapter. Without "channels", which was 9, Crossover / EQ
    // moves from 10 to 9 and Impedance from 33 to 32. Without "session" as well, troubleshooting
    // follows directly as 33 instead of 35.
    EXPECT_EQ (chapters[8].title, "9. Crossover / EQ");
    EXPECT_EQ (chapters[31].title, "32. Impedance");
    EXPECT_EQ (chapters[32].title, utf8 ("33. 문제 해결"));

    // With no rows at all the 27 screen chapters vanish and 35 - 27 = 8 remain: the seven opening
    // chapters and troubleshooting, renumbered from 35 to 8.
    ManualPanel guideOnly (std::vector<PanelInfo> {});
    ASSERT_EQ (guideOnly.getChapters().size(), 8u);
    EXPECT_EQ (guideOnly.getChapters().back().title, utf8 ("8. 문제 해결"));
}

TEST (ManualContent, GuideChaptersSayWhatTheProgramDoes)
{
    ManualPanel manual (panelInfoTable());
    const auto& chapters = manual.getChapters();

    // The guided mode's chapter lists the step table's nineteen steps, by their titles.
    const auto& autoChapter = chapters[1];
    const auto stepsHeading = std::find_if (autoChapter.blocks.begin(), autoChapter.blocks.end(),
                                            [] (const Block& b) { return b.kind == ManualPanel::heading && b.text == utf8 ("19단계"); });
    ASSERT_NE (stepsHeading, autoChapter.blocks.end());
    // The list is the text of the block right after the heading, one step a line, and not the
    // items of a steps block.
    const auto lines = juce::StringArray::fromLines ((stepsHeading + 1)->text);
    ASSERT_EQ (lines.size(), 19);
    // Only the start of each line is compared, because a line may go on after the title, as the
    // ninth one does below.
    for (int i = 0; i < 19; ++i)
        EXPECT_TRUE (lines[i].startsWith (juce::String (i + 1) + ". " + utf8 (AutoFlow::steps()[(size_t) i].title))) << lines[i];
    EXPECT_TRUE (lines[8].endsWith (utf8 ("(문제가 있으면 6단계로 돌아가기)"))) << "the unit check goes back to the crossover";

    // No Windows wording, no seventeen steps, and the troubleshooting chapter last.
    for (auto& chapter : chapters)
        for (auto& text : textsOf (chapter))
            for (auto* word : { "Windows", "ASIO", "WASAPI", "17단계", "Tools >" })
                EXPECT_FALSE (text.contains (utf8 (word))) << chapter.title << ": " << text;

    // Line breaks and punctuation as written.
    EXPECT_EQ (chapters[0].blocks[0].text, utf8 ("시작하기 -- 처음 한 번만 읽으면 되는 장"));
    EXPECT_TRUE (chapters[0].blocks[1].text.contains ("\n"));
    EXPECT_EQ (chapters[3].blocks[2].kind, ManualPanel::panelShot);
    EXPECT_EQ (chapters[3].blocks[2].panelId, "reflevel");
    // This guide chapter has a callout list of its own: four entries, where the help for the same
    // screen has three. Changing the help for "reflevel" therefore does not change this chapter,
    // and the other way round.
    EXPECT_EQ (chapters[3].blocks[2].callouts.size(), 4u);
    EXPECT_EQ (chapters[3].blocks[2].callouts.back().first, "Reset to Defaults");
    EXPECT_EQ (chapters.back().blocks.front().text, utf8 ("자주 겪는 문제"));

    // The manual's own information names chapters that exist: every quoted text that
    // begins with a chapter number is a chapter's title.
    const auto info = findPanelInfo ("manual")->description;
    juce::StringArray titles;
    for (auto& c : chapters)
        titles.add (c.title);
    int named = 0;
    // Walks the text from one pair of quotes to the next. Since the position moves to the closing
    // quote and the search resumes behind it, the words between two quoted texts are never taken
    // for a quoted text themselves: in 'a' b 'c' only a and c are looked at.
    for (int at = info.indexOfChar ('\''); at >= 0; at = info.indexOfChar (at + 1, '\''))
    {
        const int end = info.indexOfChar (at + 1, '\'');
        // A last quote without a partner ends the walk.
        if (end < 0)
            break;
        const auto quoted = info.substring (at + 1, end);
        // Other quoted texts, which do not begin with a digit from 1 to 9, are passed over.
        if (quoted.isNotEmpty() && quoted[0] >= '1' && quoted[0] <= '9')
        {
            EXPECT_TRUE (titles.contains (quoted)) << quoted;
            ++named;
        }
        at = end;
    }
    // The exact count keeps the loop from passing by finding nothing. It has to change when the
    // information names more or fewer chapters.
    EXPECT_EQ (named, 2);
}

TEST (ManualContent, ButtonHelpAndExamplesByExactId)
{
    struct Case { const char* id; size_t callouts; bool example; };
    const Case cases[] = {
        { "device", 2, true },   { "channels", 2, false }, { "xover", 3, true },     { "reflevel", 3, false },
        { "levelmatch", 2, true }, { "imaging", 2, false }, { "pinknoise", 2, false }, { "sweep", 2, true },
        { "scope", 3, false },   { "soundmeter", 3, false }, { "rta", 4, true },     { "waterfall", 1, false },
        { "target", 1, false },  { "spl", 3, true },        { "liveeq", 4, true },   { "acoustics", 1, false },
        { "thd", 1, false },     { "impedance", 1, false }, { "delay_calc", 2, false }, { "eq_recommend", 2, false },
        { "distortion", 1, true }, { "xoveralign", 2, true }, { "session", 5, true },
        { "lr_level", 0, false }, { "dashpos", 0, false }, { "channelcenter", 0, false }, { "spectrogram", 0, false },
        { "channel_target", 0, false }, { "manual", 0, false }, { "", 0, false }, { "Target", 0, false },
        { "session ", 0, false }, { "SWEEP", 0, false },
    };
    // Added up from the expected column and not from the function's answers, so it guards the
    // table itself: a flag changed or a row with an example dropped shows up in the total.
    int withExample = 0;
    for (auto& c : cases)
    {
        // The last rows are near misses. "Target" and "SWEEP" differ only in case and "session "
        // only by a trailing space, and each gets nothing: ids are neither trimmed nor folded to
        // one case.
        EXPECT_EQ (buttonHelpFor (c.id).size(), c.callouts) << c.id;
        EXPECT_EQ (exampleFor (c.id).isNotEmpty(), c.example) << c.id;
        withExample += c.example ? 1 : 0;
        for (auto& [button, description] : buttonHelpFor (c.id))
            EXPECT_TRUE (button.isNotEmpty() && description.isNotEmpty()) << c.id;
    }
    EXPECT_EQ (withExample, 10);

    EXPECT_EQ (buttonHelpFor ("target")[0].first, "Apply Curve");
    EXPECT_EQ (buttonHelpFor ("session")[4].first, utf8 ("HTML 리포트 만들기..."));
    // The numbers of the example have to agree with each other: 6.25 - 4.21 = 2.04 ms, and the
    // delay goes to the left door, whose sound arrives first.
    EXPECT_EQ (exampleFor ("sweep"), utf8 ("예시) 좌측 도어 4.21 ms, 우측 도어 6.25 ms로 측정되면 차이는 2.04 ms입니다. 가까운 좌측에 2.04 ms 딜레이를 넣습니다."));
    EXPECT_TRUE (exampleFor ("device").startsWith (utf8 ("권장 예시) 드라이버 JACK, 샘플레이트 48 kHz, 버퍼 512 샘플.\n")));
}

// Chapter 2's example of the guidance quotes the guided mode's own lines: each one is a
// line that the step evaluation writes for a car that needs it.
TEST (ManualContent, ChapterTwoQuotesTheGuidedModesOwnLines)
{
    auto channel = [] (const char* id, float levelDb, float delayMs)
    {
        Session::Channel c;
        c.id = id;
        c.name = id;
        c.sampleRate = 48000.0;
        c.magDb.assign (2049, 0.0f);   // the curve is normalised; the level is kept apart
        c.levelDb = levelDb;
        c.delayMs = delayMs;
        c.snrDb = 40.0f;
        return c;
    };
    // Runs a single check of the guided mode on a session that holds only the given channels, and
    // returns the lines it writes. The first step with this kind of check is used.
    auto linesOf = [] (int kind, const std::vector<Session::Channel>& channels)
    {
        AutoFlow::Context context;
        context.session.channels = channels;
        for (auto& step : AutoFlow::steps())
            if (step.checkKind == kind)
                return AutoFlow::evaluate (step, context).details;
        // Reached when no step has this kind of check. The quotes that depend on it are then
        // missing from the program's lines and fail below.
        return juce::StringArray();
    };

    // The centre subwoofer is furthest, the left tweeter 2.40 ms nearer; the left
    // mid-woofer is wired the wrong way round; the right tweeter is 2.7 dB hotter than the
    // left one; the left side is 3.4 dB louder than the right.
    juce::StringArray programLines;
    // Each check gets only the channels its line needs. Here the arrival times are 5.0 and 2.6 ms,
    // which gives the 2.40 ms of the quote; the later calls hand over one inverted channel, then
    // levels 2.7 dB and 3.4 dB apart.
    programLines.addArray (linesOf (7, { channel ("sub_c", 0.0f, 5.0f), channel ("fl_tw", 0.0f, 2.6f) }));
    auto inverted = channel ("fl_mw", 0.0f, 0.0f);
    inverted.polarityCertain = true;
    inverted.polarityPositive = false;
    programLines.addArray (linesOf (6, { inverted }));
    programLines.addArray (linesOf (8, { channel ("fl_tw", 0.0f, 0.0f), channel ("fr_tw", 2.7f, 0.0f) }));
    programLines.addArray (linesOf (9, { channel ("fl_tw", 3.4f, 0.0f), channel ("fr_tw", 0.0f, 0.0f) }));

    const auto chapters = manualGuideChapters();
    const auto chapter = std::find_if (chapters.begin(), chapters.end(),
                                       [] (auto& c) { return c.title == utf8 ("2. AUTO 모드로 따라 하기"); });
    ASSERT_NE (chapter, chapters.end());
    int quoted = 0;
    for (auto& block : chapter->blocks)
    {
        if (block.kind != ManualPanel::example)
            continue;
        for (auto& line : juce::StringArray::fromLines (block.text))
        {
            if (! line.startsWith (utf8 ("· ")))
                continue;
            ++quoted;
            // Drops the bullet and the space after it. The string counts characters, not bytes, so
            // 2 is right although the bullet takes more than one byte in UTF-8.
            const auto quote = line.substring (2);
            EXPECT_TRUE (programLines.contains (quote)) << quote << "\n  is not one of the program's lines:\n"
                                                         << programLines.joinIntoString ("\n");
        }
    }
    // Guards against a changed bullet, which would leave the loop with nothing to compare.
    EXPECT_EQ (quoted, 5);
}

// The cases spell out the parser's rules. A line that opens with a bracket gives a subheading, and
// text behind the closing bracket starts a paragraph. A single digit with ")" and some text gives
// a step, with or without a space, so "2)x" is the step x while "10) B" stays text. A blank line
// ends a paragraph or note. After the tip header everything becomes notes, steps included, until
// the next bracket. Neighbouring steps share one block, so "1) A" and "2) B" become "steps:A|B".
TEST (ManualContent, DescriptionToBlocks)
{
    struct Case { const char* name; const char* description; std::vector<const char*> blocks; };
    const Case cases[] = {
        { "the example of the layout",
          "[개요]\nA\nB\n\n[측정법]\n1) C\n2) D\n\n[팁] E",
          { "subheading:개요", "paragraph:A\nB", "subheading:측정법", "steps:C|D", "note:E" } },
        { "a tip on its own line continues in notes until the next bracket",
          "[팁]\nE\nF\n\nG\n[다음]\nH",
          { "note:E\nF", "note:G", "subheading:다음", "paragraph:H" } },
        { "a tip does not number steps",
          "[팁] 1) E", { "note:1) E" } },
        { "two-digit numbers are text",
          "1) A\n10) B\n11) C", { "steps:A", "paragraph:10) B\n11) C" } },
        { "text after the bracketed header",
          "[Auto EQ] 목표 곡선에 맞춥니다.\n둘째 줄", { "subheading:Auto EQ", "paragraph:목표 곡선에 맞춥니다.\n둘째 줄" } },
        { "a header without its closing bracket",
          "[측정법 - 출력\n1) A", { "subheading:측정법 - 출력", "steps:A" } },
        { "a line ends the steps, a step ends the paragraph",
          "P\n1) A\n2)  B \nQ", { "paragraph:P", "steps:A|B", "paragraph:Q" } },
        { "too short to be a step",
          "1)\n  2)x  ", { "paragraph:1)", "steps:x" } },
        { "CR LF and CR line ends, spaces trimmed",
          "[개요]\r\n  A  \r\rB", { "subheading:개요", "paragraph:A", "paragraph:B" } },
        { "empty", "", {} },
    };
    for (auto& c : cases)
    {
        juce::StringArray want;
        for (auto* b : c.blocks)
            want.add (utf8 (b));
        // Comparing the joined lists checks number, order and text of the blocks at once, and a
        // failure prints both sequences in full.
        EXPECT_EQ (summaries (panelInfoToBlocks (utf8 (c.description))).joinIntoString (" / "), want.joinIntoString (" / ")) << c.name;
    }
}

//==============================================================================
TEST (ManualLayout, WidthsAndPictureSizes)
{
    // The text is 44 px narrower than the page but at least 120 px wide, so 164 is the last width
    // on the lower limit and 165 gives 121. The list is 34 px and the box 28 px narrower than the
    // text: 800 gives 766 and 772.
    struct WidthCase { int width, text, list, box; };
    for (auto c : { WidthCase { 0, 120, 86, 92 }, WidthCase { 100, 120, 86, 92 }, WidthCase { 164, 120, 86, 92 },
                    WidthCase { 165, 121, 87, 93 }, WidthCase { 844, 800, 766, 772 }, WidthCase { 2000, 1956, 1922, 1928 } })
    {
        const auto w = manualWidthsFor (c.width);
        EXPECT_EQ (w.text, c.text) << c.width;
        EXPECT_EQ (w.list, c.list) << c.width;
        EXPECT_EQ (w.box, c.box) << c.width;
    }

    // The picture takes the text's width up to 1040 px and keeps the proportions of 1230 x 780,
    // with the height rounded to the nearest pixel: 1040 x 780 / 1230 = 659.5 becomes 660, and 800
    // gives 507.3, so 507.
    struct PictureCase { int text, width, height; };
    for (auto c : { PictureCase { 2000, 1040, 660 }, PictureCase { 1040, 1040, 660 }, PictureCase { 800, 800, 507 },
                    PictureCase { 120, 120, 76 }, PictureCase { 615, 615, 390 }, PictureCase { 1039, 1039, 659 } })
    {
        EXPECT_EQ (manualPictureSize (c.text).getWidth(), c.width) << c.text;
        EXPECT_EQ (manualPictureSize (c.text).getHeight(), c.height) << c.text;
    }
}

TEST (ManualLayout, MeasuredHeightIsThePaintedHeight)
{
    // Heights depend on the font's metrics, so the fonts are set before anything is measured.
    pixeltest::useProgramFonts();
    ManualPanel manual (panelInfoTable());
    FakeScreens screens;
    screens.buttons[utf8 ("Play Reference Signal")] = { 40, 60, 200, 36 };
    manual.getPanelShot = screens.provider();

    // Every chapter at a common width, with pictures (fake) and without; a few at the
    // narrowest and a wide width.
    auto check = [&] (int index, int width)
    {
        manual.selectChapter (index);
        // Without a Graphics the layout only measures; with one it paints along the same path and
        // returns the height again. If the two differed, the end of a chapter would be cut off or
        // followed by a gap, since the content gets its size from the measured value.
        const int measured = manual.layoutContent (nullptr, width);
        // An image needs at least one row, even if a chapter measured nothing.
        juce::Image image (juce::Image::RGB, width, juce::jmax (1, measured), true);
        juce::Graphics g (image);
        EXPECT_EQ (manual.layoutContent (&g, width), measured) << manual.getChapters()[(size_t) index].title << " at " << width;
        return measured;
    };
    const int count = (int) manual.getChapters().size();
    for (int i = 0; i < count; ++i)
        check (i, 900);
    // Widths 100 and 164 both end at the lower limit of 120 px of text, where lines wrap the most.
    // At 1600 the text is 1556 px wide and the picture stops at its limit of 1040.
    for (int i : { 1, 3, 18, count - 1 })
        for (int width : { 100, 164, 1600 })
            check (i, width);

    // The content is sized by the same measure.
    manual.setSize (1300, 800);
    manual.selectChapter (3);
    const int w = manual.getContent().getWidth();
    EXPECT_EQ (w, 1300 - 258 - 20 - 12 - 8);
    // A chapter shorter than the viewport is stretched to fill it, hence the larger of the two
    // heights.
    EXPECT_EQ (manual.getContent().getHeight(), juce::jmax (manual.getContentViewport().getHeight(), manual.layoutContent (nullptr, w)));

    // A picture without callouts (L/R level) is followed by 24 px before the next block,
    // the subheading "개요", whose text starts 8 px further down.
    const int lr = chapterIndex (manual, "15. L/R Level");
    ASSERT_GE (lr, 0);
    manual.selectChapter (lr);
    ASSERT_EQ (manual.getChapters()[(size_t) lr].blocks[2].kind, ManualPanel::subheading);
    auto& content = manual.getContent();
    // The content is drawn by itself and not through the viewport, so rows that are scrolled out
    // of sight are in the image as well.
    const auto page = content.createComponentSnapshot (content.getLocalBounds(), true, 1.0f);
    const auto T = manualWidthsFor (content.getWidth()).text;
    // The picture's top edge: 18 px, the heading's height as it wraps at this text width, then 26
    // px. The heading is the screen's title without the chapter number. The later tests find their
    // pictures with the same sum.
    const int top = 18 + (int) manualTextLayout ("L/R Level", 26.0f, Palette::white, T, true).getHeight() + 26;
    const int below = top + manualPictureSize (T).getHeight();
    int firstBlue = -1;
    // Stops at the first row with the subheading's blue. If 80 rows hold none, firstBlue stays -1
    // and the lower limit below fails.
    for (int y = below; y < below + 80 && firstBlue < 0; ++y)
        if (pixeltest::countPixels (page, { 22, y, T, 1 }, [] (juce::Colour c) { return pixeltest::closeTo (c, Palette::accentBlue, 40); }) > 0)
            firstBlue = y;
    EXPECT_GE (firstBlue - below, 24 + 8);
    // The 8 px on top allow for the empty space between the top of a text line and the ink of its
    // letters.
    EXPECT_LE (firstBlue - below, 24 + 8 + 8);
}

TEST (ManualLayout, CalloutsKeepTheirNumbersWhenAButtonIsMissing)
{
    pixeltest::useProgramFonts();
    ManualPanel manual (panelInfoTable());
    FakeScreens screens;
    const juce::Rectangle<int> first { 100, 100, 200, 50 }, third { 600, 400, 200, 50 };
    screens.buttons[utf8 ("Play Reference Signal")] = first;
    screens.buttons[utf8 ("Calibrate Mic")] = third;     // "Start Mic Monitor" is not found
    manual.getPanelShot = screens.provider();
    manual.setSize (1300, 900);

    const int chapter = chapterIndex (manual, "11. Reference Level");
    ASSERT_GE (chapter, 0);
    manual.selectChapter (chapter);
    auto& content = manual.getContent();
    const auto picture = content.createComponentSnapshot (content.getLocalBounds(), true, 1.0f);
    pixeltest::savePng (picture, "manual-callouts-missing-second");

    const auto T = manualWidthsFor (content.getWidth()).text;
    const auto size = manualPictureSize (T);
    // From the picture's 1230 px to its width on the page. With a page 1002 px wide the text has
    // 958 px and the scale is about 0.78, so a button at x 100 is drawn at 22 + 78 = 100.
    const float s = (float) size.getWidth() / 1230.0f;
    const int top = 18 + (int) manualTextLayout ("Reference Level", 26.0f, Palette::white, T, true).getHeight() + 26;

    // A strip 4 px high just above the button's top edge, where the outline runs. It keeps 20 px
    // away from both ends, so that the badge on the corner cannot stand in for a missing outline.
    auto outlineTop = [&] (juce::Rectangle<int> r)
    {
        const int x = 22 + juce::roundToInt ((float) r.getX() * s), y = top + juce::roundToInt ((float) r.getY() * s);
        return juce::Rectangle<int> (x + 20, y - 4, juce::roundToInt ((float) r.getWidth() * s) - 40, 4);
    };
    // A 12 px square around the badge's centre, which lies 2 px left of and above the button's
    // scaled corner.
    auto badgeAt = [&] (juce::Rectangle<int> r)
    {
        const int x = 22 + juce::roundToInt ((float) r.getX() * s) - 2, y = top + juce::roundToInt ((float) r.getY() * s) - 2;
        return juce::Rectangle<int> (x - 6, y - 6, 12, 12);
    };
    EXPECT_GT (pixeltest::countPixels (picture, outlineTop (first), isOrange), 20);
    EXPECT_GT (pixeltest::countPixels (picture, outlineTop (third), isOrange), 20);
    EXPECT_GT (pixeltest::countPixels (picture, badgeAt (first), isOrange), 30);
    EXPECT_GT (pixeltest::countPixels (picture, badgeAt (third), isOrange), 30);

    // Nothing else orange on the picture: two outlines, two badges.
    const juce::Rectangle<int> pictureArea (22, top, size.getWidth(), size.getHeight());
    const int onPicture = pixeltest::countPixels (picture, pictureArea, isOrange);
    // Each area reaches from 16 px before the button's left and top edges to 14 px past its right
    // and bottom ones, enough for outline and badge together. The two buttons are far enough apart
    // for the areas not to overlap; otherwise pixels would be counted twice in the sum below.
    juce::Rectangle<int> markOne (badgeAt (first).getX() - 8, badgeAt (first).getY() - 8,
                                  juce::roundToInt ((float) first.getWidth() * s) + 30, juce::roundToInt ((float) first.getHeight() * s) + 30);
    juce::Rectangle<int> markThree (badgeAt (third).getX() - 8, badgeAt (third).getY() - 8,
                                    juce::roundToInt ((float) third.getWidth() * s) + 30, juce::roundToInt ((float) third.getHeight() * s) + 30);
    // Any orange outside the two areas, such as a mark for the button that was not found, makes
    // the total larger than the sum.
    EXPECT_EQ (onPicture, pixeltest::countPixels (picture, markOne, isOrange) + pixeltest::countPixels (picture, markThree, isOrange));

    // The legend lists all three, numbered 1, 2, 3: three badges at x = 34.
    int y = top + size.getHeight() + 12;
    const int Lw = manualWidthsFor (content.getWidth()).list;
    int k = 0;
    for (auto& [text, description] : buttonHelpFor ("reflevel"))
    {
        ++k;
        EXPECT_GT (pixeltest::countPixels (picture, { 28, y + 5, 12, 12 }, isOrange), 30) << "legend badge " << k;
        // Moves on by the height of the entry as it wraps at the list's width, plus 8 px. The text
        // has to be put together just as the manual does it, or the next badge is looked for in
        // the wrong place.
        y += (int) manualTextLayout ("\"" + text + "\"  -  " + description, 15.5f, Palette::bodyText, Lw, false).getHeight() + 8;
    }
    EXPECT_EQ (k, 3);
}

TEST (ManualLayout, PicturesAreAskedOnceAndAFailedOneShowsThePlaceholder)
{
    pixeltest::useProgramFonts();
    ManualPanel manual (panelInfoTable());
    FakeScreens screens;
    screens.nullFor.add ("device");

    // Chosen before a provider exists: nothing asked, the placeholder drawn.
    const int levels = chapterIndex (manual, utf8 ("4. 레벨 기준 잡기"));
    manual.selectChapter (levels);
    manual.getPanelShot = screens.provider();
    // Setting a provider asks for nothing by itself; only a layout or the choice of a chapter
    // does.
    EXPECT_TRUE (screens.asked.isEmpty());

    // The first layout asks for the selected chapter's picture, once.
    manual.setSize (1200, 800);
    EXPECT_EQ (screens.asked, juce::StringArray { "reflevel" });
    manual.setSize (1210, 800);
    manual.selectChapter (levels);
    manual.selectChapter (chapterIndex (manual, "11. Reference Level"));    // the same picture
    // Neither a new size, nor choosing the chapter again, nor another chapter with the same screen
    // leads to a second request, because pictures are kept by the screen's id.
    EXPECT_EQ (screens.asked.size(), 1);

    // A failed picture is kept as failed and shows the placeholder; never asked again.
    const int device = chapterIndex (manual, "8. Device");
    manual.selectChapter (device);
    manual.selectChapter (0);
    manual.selectChapter (device);
    EXPECT_EQ (screens.asked, (juce::StringArray { "reflevel", "device" }));
    // The entry with an invalid image is what marks the failure. Without an entry the picture
    // would count as not yet asked for, and each visit would try it again.
    ASSERT_EQ (manual.getPanelShots().count ("device"), 1u);
    EXPECT_FALSE (manual.getPanelShots().at ("device").image.isValid());

    auto& content = manual.getContent();
    const auto picture = content.createComponentSnapshot (content.getLocalBounds(), true, 1.0f);
    pixeltest::savePng (picture, "manual-missing-picture");
    const auto T = manualWidthsFor (content.getWidth()).text;
    const int top = 18 + (int) manualTextLayout ("Device", 26.0f, Palette::white, T, true).getHeight() + 26;
    const auto size = manualPictureSize (T);
    // About 20 px inside the picture's edges, so that whatever is drawn along the border does not
    // count.
    const juce::Rectangle<int> inner (40, top + 20, size.getWidth() - 40, size.getHeight() - 40);
    const int face = pixeltest::countPixels (picture, inner, [] (juce::Colour c) { return pixeltest::closeTo (c, Palette::faceGrey, 2); });
    // Nine tenths leaves room for the placeholder's text, which is looked for next.
    EXPECT_GT (face, inner.getWidth() * inner.getHeight() * 9 / 10) << "the placeholder's face fills the picture";
    EXPECT_GT (pixeltest::countPixels (picture, inner, [] (juce::Colour c) { return pixeltest::closeTo (c, Palette::dimText, 30); }), 50)
        << "with its text";
    EXPECT_EQ (pixeltest::countPixels (picture, inner, isOrange), 0) << "no marks without a picture";
}

//==============================================================================
namespace
{
    // The program's window, one for the suite.
    class ManualScreen : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            // Fonts and scratch settings come first, so that both are in place when the window and
            // its screens are built.
            shelltest::useProgramFonts();
            shelltest::useScratchSettings();
            window = new TolmApplication::MainWindow ("Tolm - Manual", false);
        }

        static void TearDownTestSuite()
        {
            // The window is held by a plain pointer, so it is deleted here, after the suite's last
            // test, and not left to the end of the program.
            delete window;
            window = nullptr;
        }

        // Valid only between set-up and tear-down of the suite.
        static MainComponent& main() { return *dynamic_cast<MainComponent*> (window->getContentComponent()); }

        // Shared by the tests, along with the selected chapter and the pictures already taken. The
        // test that expects exactly one request for "reflevel" must therefore run before the one
        // that visits every chapter; after it the picture would be cached and nothing would be
        // asked.
        static inline TolmApplication::MainWindow* window = nullptr;
    };

    // Whether a component and its parents up to (not including) `top` are all visible.
    bool visibleBelow (juce::Component& c, juce::Component& top)
    {
        // The top component itself is left out on purpose: a screen is captured while another one
        // is shown, so the panel is hidden although its buttons count as visible on it.
        for (auto* p = &c; p != nullptr && p != &top; p = p->getParentComponent())
            if (! p->isVisible())
                return false;
        return true;
    }
}

TEST_F (ManualScreen, EveryCalloutFindsItsButtonOnItsScreen)
{
    auto& m = main();
    const char* ids[] = { "device", "channels", "xover", "reflevel", "levelmatch", "imaging", "pinknoise", "sweep",
                          "scope", "soundmeter", "rta", "waterfall", "target", "spl", "liveeq", "acoustics", "thd",
                          "impedance", "delay_calc", "eq_recommend", "distortion", "xoveralign", "session" };
    int screens = 0;
    for (auto* id : ids)
    {
        const auto callouts = buttonHelpFor (id);
        ASSERT_FALSE (callouts.empty()) << id;
        ++screens;
        juce::StringArray texts;
        for (auto& c : callouts)
            texts.add (c.first);
        // The same size the manual asks for, so a button that the layout pushes out at this size
        // is noticed here.
        const auto shot = m.capturePanelShot (id, 1230, 780, texts);
        ASSERT_TRUE (shot.image.isValid()) << id;
        for (auto& text : texts)
        {
            const auto found = shot.buttons.find (text);
            if (found == shot.buttons.end())
            {
                // Noted without stopping, so one run lists every missing button of every screen.
                ADD_FAILURE() << id << ": no button \"" << text << "\"";
                continue;
            }
            EXPECT_FALSE (found->second.isEmpty()) << id << ": " << text;
            EXPECT_TRUE (shot.image.getBounds().contains (found->second)) << id << ": " << text << " at " << found->second.toString();
            // The shot holds only rectangles. The button itself is looked up again to see whether
            // it, or a parent inside the panel, is hidden.
            auto* button = MainComponent::findButtonByText (*m.findPanel (id), text);
            ASSERT_NE (button, nullptr);
            EXPECT_TRUE (visibleBelow (*button, *m.findPanel (id))) << id << ": \"" << text << "\" is hidden on the screen";
        }
    }
    EXPECT_EQ (screens, 23);
}

// A callout names a button by the text it rests at; the picture finds the button whatever
// it shows when the picture is taken (the sound meter runs from start-up and shows "Stop";
// the analyser shows "Clear Cal" once the microphone is calibrated).
TEST_F (ManualScreen, CalloutsFindTheirButtonsWhateverTheyShowNow)
{
    auto& m = main();
    auto* meter = dynamic_cast<SoundMeterPanel*> (m.findPanel ("soundmeter"));
    auto* rta = dynamic_cast<RTAPanel*> (m.findPanel ("rta"));
    ASSERT_NE (meter, nullptr);
    ASSERT_NE (rta, nullptr);

    // Takes a new picture for each question, so the answer reflects the button's text at that
    // moment.
    auto found = [&] (const char* id, const char* text)
    {
        const auto shot = m.capturePanelShot (id, 1230, 780, { text });
        const auto at = shot.buttons.find (text);
        return at != shot.buttons.end() && ! at->second.isEmpty();
    };
    EXPECT_EQ (buttonHelpFor ("soundmeter")[0].first, "Start");
    meter->startMeasurement();
    // Makes sure the button really shows another text; otherwise the next line would prove nothing
    // about finding it by "Start".
    EXPECT_EQ (meter->getStartButton().getButtonText(), "Stop");
    EXPECT_TRUE (found ("soundmeter", "Start")) << "running";
    meter->stopActivity();
    EXPECT_TRUE (found ("soundmeter", "Start")) << "stopped";

    rta->setCalibration (true, 100.0f);
    EXPECT_TRUE (found ("rta", "Calibrate")) << "calibrated";
    // Tests the other state and also leaves the shared window without a calibration for the tests
    // that follow.
    rta->setCalibration (false, 0.0f);
    EXPECT_TRUE (found ("rta", "Calibrate")) << "not calibrated";
}

TEST_F (ManualScreen, OpenedFromTheSidebarWithLazyPictures)
{
    auto& m = main();
    auto* manual = m.getManualPanel();
    ASSERT_NE (manual, nullptr);

    // Every capture the manual asks for is counted.
    juce::StringArray asked;
    // A copy of the window's own provider: the counting one below passes its requests on to it,
    // and it is put back at the end.
    auto real = manual->getPanelShot;
    ASSERT_TRUE ((bool) real);
    // Puts the provider back on every way out, a failed ASSERT included. The counting function
    // refers to local variables of this test, so leaving it in the shared panel would have the
    // next test call it after they are gone. Being declared after them, this object is destroyed
    // first.
    struct Restore
    {
        ManualPanel& panel;
        ManualPanel::ShotProvider provider;
        ~Restore() { panel.getPanelShot = provider; }
    } restore { *manual, real };
    manual->getPanelShot = [&] (const juce::String& id, int w, int h, const juce::StringArray& texts)
    {
        asked.add (id);
        EXPECT_EQ (w, 1230);
        EXPECT_EQ (h, 780);
        return real (id, w, h, texts);
    };

    // From the sidebar, on its first chapter (a guide chapter: no picture to take).
    click (*m.getSidebar()->findRow ("manual"));
    testsupport::runMessageLoopFor (50);
    ASSERT_EQ (m.getCurrentPanelId(), "manual");
    EXPECT_TRUE (manual->isShowing());
    EXPECT_EQ (manual->getSelectedChapter(), 0);
    EXPECT_TRUE (asked.isEmpty());
    pixeltest::savePng (m.createComponentSnapshot (m.getLocalBounds()), "manual-guide-chapter");

    // A screen chapter: the live picture of the reference-level screen with its callouts.
    const int reference = chapterIndex (*manual, "11. Reference Level");
    click (*manual->getChapterButton (reference));
    testsupport::runMessageLoopFor (50);
    EXPECT_EQ (manual->getSelectedChapter(), reference);
    EXPECT_TRUE (manual->getChapterButton (reference)->getToggleState());
    EXPECT_FALSE (manual->getChapterButton (0)->getToggleState());
    EXPECT_EQ (asked, juce::StringArray { "reflevel" });
    EXPECT_EQ (m.getCurrentPanelId(), "manual") << "taking the picture does not switch screens";
    // The screen was captured while hidden and has to stay hidden afterwards.
    EXPECT_FALSE (m.findPanel ("reflevel")->isVisible());
    pixeltest::savePng (m.createComponentSnapshot (m.getLocalBounds()), "manual-screen-chapter");

    const auto& shot = manual->getPanelShots().at ("reflevel");
    ASSERT_TRUE (shot.image.isValid());
    EXPECT_EQ (shot.image.getBounds(), juce::Rectangle<int> (0, 0, 1230, 780));
    EXPECT_EQ (shot.buttons.size(), 3u);

    // The picture is the screen as it looks: its button area matches a fresh capture.
    const auto fresh = m.capturePanelShot ("reflevel", 1230, 780, { "Calibrate Mic" });
    const auto button = fresh.buttons.at ("Calibrate Mic");
    EXPECT_EQ (shot.buttons.at ("Calibrate Mic"), button);
    // The manual keeps its pictures as RGB, without transparency, while a fresh capture may still
    // have some. The fresh pixel is therefore laid over the surface colour before the two are
    // compared, and a difference of 2 is allowed for rounding.
    int differing = 0;
    for (int y = button.getY(); y < button.getBottom(); ++y)
        for (int x = button.getX(); x < button.getRight(); ++x)
            if (! pixeltest::closeTo (shot.image.getPixelAt (x, y), pixeltest::blend (Palette::surface, fresh.image.getPixelAt (x, y)), 2))
                ++differing;
    EXPECT_EQ (differing, 0);

    // The marks on the manual's picture: orange where each found button lies.
    auto& content = manual->getContent();
    const auto page = content.createComponentSnapshot (content.getLocalBounds(), true, 1.0f);
    pixeltest::savePng (page, "manual-reference-level-page");
    const auto T = manualWidthsFor (content.getWidth()).text;
    const float s = (float) manualPictureSize (T).getWidth() / 1230.0f;
    const int top = 18 + (int) manualTextLayout ("Reference Level", 26.0f, Palette::white, T, true).getHeight() + 26;
    for (auto& [text, bounds] : shot.buttons)
    {
        // The strip above the button's top edge again, 14 px in from both ends to stay clear of
        // the badge, and at least 4 px wide so that a small button does not give an empty or
        // negative width.
        const juce::Rectangle<int> edge (22 + juce::roundToInt ((float) bounds.getX() * s) + 14, top + juce::roundToInt ((float) bounds.getY() * s) - 4,
                                         juce::jmax (4, juce::roundToInt ((float) bounds.getWidth() * s) - 28), 4);
        EXPECT_GT (pixeltest::countPixels (page, edge, isOrange), 10) << text;
    }

    // The guide chapter with the same picture and a second visit take no new picture.
    click (*manual->getChapterButton (3));
    click (*manual->getChapterButton (reference));
    // Index 3 is chapter 4, which shows the same screen as chapter 11.
    EXPECT_EQ (asked.size(), 1);

    // Troubleshooting, last.
    const int last = (int) manual->getChapters().size() - 1;
    click (*manual->getChapterButton (last));
    testsupport::runMessageLoopFor (50);
    EXPECT_EQ (manual->getChapters()[(size_t) last].title, utf8 ("35. 문제 해결"));
    EXPECT_EQ (asked.size(), 1);
    pixeltest::savePng (m.createComponentSnapshot (m.getLocalBounds()), "manual-troubleshooting");

    // The help button shows the manual's own information over it.
    click (m.getHelpButton());
    EXPECT_TRUE (m.getMenuInfo()->isVisible());
    EXPECT_EQ (m.getMenuInfo()->getTitle(), "User Manual");
    click (m.getHelpButton());

    // Leaving and coming back keeps the chapter.
    m.showPanel ("device");
    click (*m.getSidebar()->findRow ("manual"));
    // The panel is kept while other screens are shown, so its selection outlasts the change to
    // "device" and back.
    EXPECT_EQ (manual->getSelectedChapter(), last);
}

TEST_F (ManualScreen, AllPicturesCachedStayWithinTheirBound)
{
    auto& m = main();
    auto* manual = m.getManualPanel();
    m.showPanel ("manual");

    // Choosing a chapter is enough to have its picture taken. Pictures left by earlier tests stay
    // in the cache and are not taken again.
    for (int i = 0; i < (int) manual->getChapters().size(); ++i)
        manual->selectChapter (i);

    // One picture per screen chapter (the reference-level picture serves two chapters),
    // every one taken.
    ASSERT_EQ (manual->getPanelShots().size(), 27u);
    // The count alone would not do, since a failed capture has an entry as well.
    for (auto& [id, shot] : manual->getPanelShots())
        EXPECT_TRUE (shot.image.isValid()) << id;

    // Kept as RGB, three bytes a pixel (rows padded to four bytes): 27 x 3692 x 780 =
    // 77.8 MB, against 103.6 MB for ARGB.
    const size_t bound = 27u * (size_t) ((1230 * 3 + 3) & ~3) * 780u;
    // In the bound, adding 3 and clearing the two lowest bits rounds a row up to a multiple of
    // four: 1230 x 3 = 3690, plus 3 is 3693, which becomes 3692.
    const auto bytes = manual->cachedPictureBytes();
    EXPECT_LE (bytes, bound);
    // Printed on success too, so that growth below the bound can be seen in the test's output.
    std::cout << "[ manual ] 27 screen pictures kept: " << bytes << " bytes (" << juce::String ((double) bytes / 1.0e6, 1)
              << " MB)" << std::endl;
}
