/*
 * Gathers the strings the program can show into two parallel lists, the text and where it came
 * from, then asks the default face in regular and bold whether it has a glyph for each character.
 * Components are built and walked but not painted, so the first test is a lookup rather than a
 * picture comparison. The second test renders a few signs and compares pixels, which ties the
 * lookup's answer to what is really drawn. Fonts have to be installed before either test asks for
 * a face.
 */
#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "app/ModeSelectContent.h"
#include "app/PanelInfoTable.h"
#include "engine/io/PlayableAudioFile.h"
#include "guide/AutoGuideContent.h"
#include "guide/AutoStatusBar.h"
#include "guide/AutoStepList.h"
#include "guide/ManualFigures.h"
#include "guide/ManualPanel.h"
#include "platform/FallbackTypeface.h"
#include "platform/Fonts.h"
#include "session/ReportPages.h"
#include "tests/session/ReportJob.h"
#include "tests/ui/ScreenWalk.h"
#include "tests/ui/ShellAppSupport.h"
#include "tests/ui/ShellTestSupport.h"

#include <map>

// Every character of the program's own texts has a glyph in the faces they are drawn
// with: JUCE draws a "missing glyph" box for any other, and has no fallback of its own.
// The texts are gathered generically (every registry row, every component of every
// registered screen after construction, the shell), plus the messages listed here.

namespace
{
    // Every descendant, shown or not (a hidden control shows its text later).
    void addTextsOfTree (juce::Component& c, juce::StringArray& texts, juce::StringArray& sources)
    {
        // The component's own texts go in before its children's, and both lists are handed down
        // the same recursion. Callers pair them by position, so a text must be appended together
        // with its source.
        screenwalk::addOwnTexts (c, texts, sources);
        for (auto* child : c.getChildren())
            addTextsOfTree (*child, texts, sources);
    }

    // The engine's reasons for refusing files: missing, empty, not audio, truncated.
    juce::StringArray fileRefusals()
    {
        // The files are made in a scratch folder and opened for real, so the list holds the
        // engine's current wording and follows it when a message changes.
        const auto folder = testsupport::scratchDir ("glyph-files");
        juce::StringArray reasons;
        auto refuse = [&] (const juce::File& file)
        {
            // Only the message matters here: the result of opening is dropped and the error string
            // is kept.
            juce::String error;
            openPlayableAudioFile (file, error);
            reasons.add (error);
        };
        refuse (folder.getChildFile ("missing.wav"));
        auto empty = folder.getChildFile ("empty.wav");
        empty.replaceWithData ("", 0);
        refuse (empty);
        auto text = folder.getChildFile ("notes.wav");
        text.replaceWithText ("not audio at all\n");
        refuse (text);
        auto truncated = folder.getChildFile ("truncated.wav");
        const char header[] = "RIFF\x24\x00\x01\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x80\xbb\x00\x00\x00\x77\x01\x00\x02\x00\x10\x00data\x00\x00\x01\x00";
        // The array contains zero bytes, so its length comes from sizeof rather than a string
        // function; the 1 taken off is the literal's closing zero.
        truncated.replaceWithData (header, sizeof (header) - 1);
        refuse (truncated);
        // No playback runs in this test, so these two messages are put together by hand from the
        // reader's reasons and the prefix.
        reasons.add ("Playback stopped: " + SndfileReader::damageReason());
        reasons.add ("Playback stopped: " + SndfileReader::loudPlaybackReason());
        return reasons;
    }
}

// Works in two stages: collect everything first, then check it in one loop per weight. A new
// source of text only needs another add call before the check.
TEST (ProgramTexts, EveryCharacterHasAGlyphInTheDefaultFaces)
{
    // Both calls come before MainComponent is constructed, so the shell and its screens are built
    // with these fonts and settings already in place.
    shelltest::useProgramFonts();
    shelltest::useScratchSettings();

    // Index i in one list belongs to index i in the other. A StringArray answers an index past its
    // end with an empty string, so a missing source would not crash but would blur or shift the
    // labels in the failure report.
    juce::StringArray texts, sources;
    auto add = [&] (const juce::String& text, const juce::String& source)
    {
        texts.add (text);
        sources.add (source);
    };

    MainComponent main;
    main.setSize (1440, 900);

    for (auto& row : main.getRegistry().getRows())
        for (auto* text : { &row.sidebarLabel, &row.section, &row.title, &row.guideTitle, &row.guide })
            add (*text, "registry row " + row.id);
    // Texts can be joined freely because the check looks at single characters; only the excerpt in
    // a failure message shows the joined form.
    for (auto& tab : main.getRegistry().getTabs())
        add (tab.label + tab.number, "tab " + tab.label);
    for (auto& info : panelInfoTable())
        add (info.title + info.description, "information of " + info.id);

    screenwalk::forEachScreen (main, [&] (const ScreenRegistry::Row& row, juce::Component& screen, const ScreenHooks::Refusal* refusal)
    {
        // The walk appends texts to the shared list but sources to this fresh one, so the screen's
        // name can be put in front of each source. With 40 texts already gathered and 3 added,
        // texts 40 to 42 take screenSources 0 to 2.
        juce::StringArray screenSources;
        const int before = texts.size();
        addTextsOfTree (screen, texts, screenSources);
        for (int i = before; i < texts.size(); ++i)
            sources.add ("screen " + row.id + ", " + screenSources[i - before]);
        if (refusal != nullptr)
            add (refusal->title + refusal->message, "refusal of " + row.id);
    });
    {
        juce::StringArray shellSources;
        const int before = texts.size();
        addTextsOfTree (main, texts, shellSources);
        for (int i = before; i < texts.size(); ++i)
            sources.add ("shell, " + shellSources[i - before]);
    }

    // Messages that no component holds until they are needed.
    for (auto& text : ModeSelectContent::displayTexts())
        add (text, "mode window");
    for (auto& text : fileRefusals())
        add (text, "file refusal");
    add (MainComponent::footerText (true, 48000.0, 256), "footer");

    // The guided mode: its steps, their judgements (of an empty snapshot), the guide of
    // every step, the status bar, the step list and the figures.
    {
        // Filled by the bar, both guides of each step and the step list, then moved to the main
        // lists in one go once all of them have been walked.
        juce::StringArray treeTexts, treeSources;
        AutoStatusBar bar;
        bar.setStep (0, 19, "", true);
        addTextsOfTree (bar, treeTexts, treeSources);
        for (auto& step : AutoFlow::steps())
        {
            add (juce::String::fromUTF8 (step.title) + juce::String::fromUTF8 (step.body), juce::String ("step ") + step.id);
            const auto verdict = AutoFlow::evaluate (step, {});
            add (verdict.headline + verdict.details.joinIntoString ({}), juce::String ("verdict of ") + step.id);
            AutoGuideContent guide (step, 0, 19, verdict);
            add (guide.getCounterText(), "guide counter");
            addTextsOfTree (guide, treeTexts, treeSources);
            // The same step and verdict with the last flag set, so wording that appears in just
            // one of the two forms is gathered as well.
            AutoGuideContent movingOn (step, 0, 19, verdict, true);
            addTextsOfTree (movingOn, treeTexts, treeSources);
        }
        auto list = AutoStepList::makeContent (0, {}, {});
        addTextsOfTree (*list, treeTexts, treeSources);
        for (int i = 0; i < treeTexts.size(); ++i)
            add (treeTexts[i], "guided mode, " + treeSources[i]);
        // The captions are fetched by index, 0 to 7; the bound is written by hand and has to
        // follow the number of figures.
        for (int i = 0; i < 8; ++i)
            add (manualFigureCaption (i), "figure caption");
        for (auto* text : { u8"← 차량 앞", u8"앰프 → 스피커", u8"볼륨 · 크로스오버", u8"※ 국내 차량(좌핸들) 기준 그림입니다 -- 운전석이 차량 왼쪽.",
                            u8"AUTO 모드 안내", u8"AUTO 모드 — 전체 단계", u8"AUTO 모드 완료" })
            add (juce::String::fromUTF8 ((const char*) text), "guided mode");
    }
    // Copies of messages with sample values filled in. Nothing links them to the code that shows
    // them, so a message reworded with new characters has to be updated here too. They go through
    // fromUTF8 because a plain char pointer given to juce::String is taken as ASCII.
    for (auto* text : { u8"확인", u8"취소", u8"−100%", u8"Load failed: a.wav — ",
                        u8"탐색 한계 ±3.00 ms에서 최적 — 더 큰 지연이 맞을 수 있어 권장하지 않습니다. Time Alignment에서 두 채널의 도달 시간을 먼저 맞추고 다시 측정하세요.",
                        u8"Measure again", u8": measured on another latency base (device, rate, buffer or calibration) -- measure it again",
                        u8"신호 없음 -- 입력과 출력 연결을 확인하세요",
                        u8"Rejected: impulse only 12.8 dB above the noise (needs 20 dB): fl_tw",
                        u8"Noise floor too high: the decay stands only 12 dB above the noise (needs 35 dB) -- raise the level or quieten the car",
                        u8"저장할 측정 결과가 없습니다. 먼저 측정을 하세요.", u8"PDF로 만들 측정 결과가 없습니다.",
                        u8"리포트로 만들 측정 결과가 없습니다.", u8"내보낼 표가 없습니다.",
                        u8"미리 볼 측정 결과가 없습니다. 먼저 측정을 하세요.",
                        u8"미리보기 창에서 PDF 또는 HTML로 바로 저장할 수 있습니다.",
                        u8"불러왔습니다: a.tolm   측정 채널 2개   (측정일 )", u8"저장했습니다: ", u8"CSV를 저장했습니다: ",
                        u8"PDF를 저장했습니다 (3페이지): ", u8"HTML을 저장했습니다: ", u8"표시할 페이지가 없습니다.",
                        u8"리포트를 만들었습니다: /a.html   (브라우저에서 열고 인쇄 → PDF로 저장하면 됩니다)",
                        u8"PDF로 만들 페이지가 없습니다.", u8"페이지 이미지를 변환하지 못했습니다.",
                        u8"PDF 파일을 저장할 수 없습니다. 경로와 쓰기 권한을 확인하세요.", u8"리포트 미리보기",
                        u8"디스크에 빈 공간이 없어 파일을 저장하지 못했습니다: /a.csv",
                        u8"측정 파일이 중간에 끝납니다 (33바이트까지만 있음). 저장이나 복사가 끝나지 않은 잘린 파일입니다.",
                        u8"채널별 측정 기준 85.0 dB SPL (일부 채널 모름) 3.4 dB 오프셋 (umik.txt) 모름 채널마다 다름",
                        u8"FL WF.levelDb: float 범위를 넘는 수 1e39 → 모름" })
        add (juce::String::fromUTF8 ((const char*) text), "message");
    // The channel-target screen's status lines and its correction box.
    for (auto* text : { u8"소리가 너무 작습니다 — 소음보다 9.5 dB 클 뿐입니다 (채점에는 12 dB 이상 필요). 출력을 올리고 다시 재세요.",
                        u8"신호가 소음보다 14 dB 큽니다. 점수는 나오지만, 출력을 조금 더 올리면 더 정확합니다.",
                        u8"측정 중입니다. 잠시만 기다려 주세요... 차 안 소음을 먼저 재고 있습니다. 조용히 해주세요...   -71.3 dBFS",
                        u8"'핑크노이즈 재생'을 눌러 고른 채널을 측정하세요. 잴 채널을 하나 이상 눌러 주세요.",
                        u8"스윕 합산(추정) · 측정에서 읽은 대역   HP 없음 · LP 1.25kHz   채점 구간 20 ~ 12.5kHz   ·  목표 레벨 +2.5 dB",
                        u8"유닛 평균 76점  ·  측정된 유닛 3개 출력 2개 FL + FR 외 3개",
                        u8"이렇게 맞추세요 측정이 너무 조용해서 무엇을 고쳐야 할지 알 수 없습니다.",
                        u8"출력이나 앰프 게인을 올려 신호가 차 안 소음보다 충분히 커지게 한 뒤 다시 재세요.",
                        u8"DSP에서 이 채널의 아래 밴드를 그만큼 올리거나 내리세요. 고칠 때마다 점수가 바로 움직입니다.",
                        u8"고른 채널들에 공통으로 걸 보정입니다. 한 유닛만의 문제라면 그 유닛만 골라 다시 재세요.",
                        u8"지금 이 대역이 큽니다 지금 이 대역이 작습니다 고칠 곳이 없습니다. 이대로 두세요.",
                        u8"핑크노이즈를 재생하면 고칠 곳이 여기에 나옵니다. 기타 프론트 좌측 미드우퍼 서브우퍼 중앙 센터 트위터 리어 우측 미드레인지" })
        add (juce::String::fromUTF8 ((const char*) text), "channel target");

    // The manual: every text its chapters draw (titles, blocks, list entries, callouts and
    // their legend lines), its labels and the placeholder of a missing picture.
    {
        ManualPanel manual (panelInfoTable());
        for (auto& chapter : manual.getChapters())
        {
            add (chapter.title, "manual chapter title");
            for (auto& block : chapter.blocks)
            {
                add (block.text, "manual, " + chapter.title);
                for (auto& item : block.items)
                    add (item, "manual list, " + chapter.title);
                // Rebuilds the legend line with its quotes and dash, so the joining characters are
                // checked along with the two parts.
                for (auto& [button, description] : block.callouts)
                    add ("\"" + button + "\"  -  " + description, "manual legend, " + chapter.title);
            }
        }
        for (auto* text : { u8"알아두기", u8"예시", u8"목차", u8"화면 그림을 준비하지 못했습니다.\n사이드바에서 해당 메뉴를 직접 열어 확인하세요." })
            add (juce::String::fromUTF8 ((const char*) text), "manual");
    }

    // Every text the report pages draw (their face is the program's default one).
    for (const auto& job : { reportjob::smallJob(), reportjob::bigJob() })
    {
        // Created anew for each job, so one report's texts are not added again with the next. The
        // pages count from 0, hence the 1 added for the label.
        std::vector<Session::PageText> pageTexts;
        Session::renderReportPages (job, reportjob::fourCharts(), &pageTexts);
        for (const auto& t : pageTexts)
            add (t.text, "report page " + juce::String (t.page + 1));
    }

    // Guards the gathering itself: with hardly any texts the glyph loop would find nothing missing
    // and pass without having tested much.
    ASSERT_GT (texts.size(), 200);

    // Each missing character once, with the first text it came in.
    std::map<juce::juce_wchar, juce::String> missing;
    int checked = 0;
    // Regular runs first and a character is recorded once, so an entry marked "bold, " means the
    // regular face has that glyph and only the bold one lacks it.
    for (const bool bold : { false, true })
    {
        const auto font = Fonts::sans (14.0f, bold);
        for (int i = 0; i < texts.size(); ++i)
            for (auto c : texts[i])
            {
                // Control characters such as the line feed (0x0A) steer the layout and need no
                // glyph.
                if (c < 0x20)
                    continue;
                // Counts every character looked at, repeats included and once per weight, so the
                // 10000 expected below is about 5000 characters of text.
                ++checked;
                if (missing.count (c) == 0 && ! Fonts::hasGlyph (font, c))
                    missing[c] = (bold ? "bold, " : "") + sources[i] + ": " + texts[i].substring (0, 60);
            }
    }

    EXPECT_GT (checked, 10000);
    // ADD_FAILURE does not stop the test, so one run lists all missing characters, in code point
    // order. Short codes are padded: 0xb7 prints as U+00b7.
    for (auto& [c, where] : missing)
        ADD_FAILURE() << "no glyph for U+" << juce::String::toHexString ((int) c).paddedLeft ('0', 4) << " ("
                      << juce::String::charToString (c) << ") in " << where;
}

// Checks by pixels what the test above takes from hasGlyph.
TEST (ProgramTexts, SignsTheKoreanFaceLacksAreDrawnNotBoxed)
{
    shelltest::useProgramFonts();
    const auto font = Fonts::sans (20.0f);
    // U+10FFFD is the last private-use code point, which ordinary faces leave without a glyph, so
    // its picture serves as the reference for the box. It must contain ink, or differing from it
    // would prove nothing.
    const auto box = shelltest::renderText (juce::String::charToString (0x10fffd), font);
    ASSERT_GT (shelltest::inkCount (box), 0);

    // U+2212 and a few other signs: ink, and not the box.
    for (juce::juce_wchar c : { 0x2212, 0x2192, 0x2248 })
    {
        const auto image = shelltest::renderText (juce::String::charToString (c), font);
        // Ink alone could be the box and a difference alone could be a blank picture, so both are
        // required; hasGlyph must then agree with what was drawn.
        EXPECT_GT (shelltest::inkCount (image), 0) << std::hex << c;
        EXPECT_FALSE (shelltest::sameImage (image, box)) << std::hex << c;
        EXPECT_TRUE (Fonts::hasGlyph (font, c)) << std::hex << c;
    }

    // The minus sign is drawn about as wide as a plus; everything else still comes from
    // the Korean face.
    const auto widthOf = [&] (const char* text) { return font.getStringWidthFloat (juce::String::fromUTF8 (text)); };
    // The tolerance is 35% of the plus sign's width: for a plus 10 pixels wide, a minus from 6.5
    // to 13.5 passes.
    EXPECT_NEAR (widthOf (u8"−"), widthOf ("+"), 0.35f * widthOf ("+"));
    // Supplying the extra signs must not change which typeface the font itself reports.
    EXPECT_EQ (font.getTypefacePtr()->getName(), Fonts::sansSerifTypefaceName());
    // Asks for the Korean face by name instead of through Fonts::sans, to confirm the gap that
    // gives the checks above their point.
    EXPECT_FALSE (FallbackTypeface::hasGlyph (*juce::Font ("NanumGothic", 20.0f, 0).getTypefacePtr(), 0x2212))
        << "the Korean face has the minus sign now; the fallback may be unnecessary";
    // Saved for viewing only; no expectation depends on this picture.
    const auto minus = shelltest::renderText (juce::String::fromUTF8 (u8"−100%"), font);
    pixeltest::savePng (minus, "glyph-minus-100-percent");
}
