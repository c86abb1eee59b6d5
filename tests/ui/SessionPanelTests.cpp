#include "engine/analysis/BackgroundAnalysis.h"
#include "engine/analysis/WritesInProgress.h"
#include "panels/common/Palette.h"
#include "panels/common/DesktopFiles.h"
#include "panels/session/ReportPreview.h"
#include "panels/session/ReportSteps.h"
#include "panels/session/SessionPanel.h"
#include "platform/Fonts.h"
#include "platform/FocusMark.h"
#include "session/DurableFile.h"
#include "session/ReportPages.h"
#include "session/SessionFile.h"
#include "tests/session/ReportJob.h"
#include "tests/support/Artifacts.h"
#include "tests/ui/MessageLoop.h"
#include "tests/ui/PixelTestSupport.h"
#include "tests/ui/ShellTestSupport.h"
#include "tests/ui/XServerSupport.h"
#include "tests/ui/XdgOpenStandIn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <mutex>
#include <regex>

// The Save & Report screen through its buttons, with the desktop's dialogs replaced: each
// refusal, the proposed names and patterns, extension forcing, saving and loading, the
// record and charts taken when a button is pressed; and the report preview's paging.

namespace
{
    using shelltest::utf8;

    struct SessionScreen : public ::testing::Test
    {
        SessionScreen()
        {
            shelltest::useProgramFonts();
            DesktopFiles::setOverrides ([this] (const DesktopFiles::Request& r)
                                        {
                                            requests.push_back (r);
                                            if (whileOpen)
                                                whileOpen();
                                            return answer;
                                        },
                                        [this] (const juce::File& f) { opened.push_back (f); });
            panel.getSessionData = [this] { return record; };
            panel.getChartImages = [this] { ++chartRequests; return charts; };
            panel.setSize (920, 610);
        }

        ~SessionScreen() override
        {
            DesktopFiles::setOverrides ({}, {});
            folder.deleteRecursively();
        }

        // Presses a button and lets its dialog (if any), its file work and its report steps
        // complete.
        void press (juce::TextButton& button)
        {
            button.onClick();
            testsupport::runPostedMessages();
            EXPECT_TRUE (testsupport::runMessageLoopUntil ([this] { return ! panel.isFileWorkRunning() && ReportSteps::jobsRunning() == 0; },
                                                           60000));
            testsupport::runPostedMessages();
        }

        juce::String status() const { return panel.statusLabel.getText(); }
        void setStatusForTest (const juce::String& text) { panel.statusLabel.setText (text, juce::dontSendNotification); }

        SessionPanel panel;
        Session::Data record;
        ChartImages charts;
        int chartRequests = 0;
        std::vector<DesktopFiles::Request> requests;
        std::vector<juce::File> opened;
        juce::File answer;
        std::function<void()> whileOpen;
        juce::File folder = testsupport::scratchDir ("session-screen");
    };

    juce::TextButton& buttonOf (SessionPanel& p, int i)
    {
        juce::TextButton* all[] = { &p.previewButton, &p.pdfButton, &p.saveButton, &p.loadButton, &p.htmlButton, &p.csvButton };
        return *all[i];
    }
}

TEST_F (SessionScreen, WithNothingMeasuredEveryActionButLoadingIsRefused)
{
    panel.getSessionData = nullptr;
    panel.getChartImages = nullptr;
    const std::vector<std::pair<juce::TextButton*, const char*>> refusals {
        { &panel.saveButton, "저장할 측정 결과가 없습니다. 먼저 측정을 하세요." },
        { &panel.pdfButton, "PDF로 만들 측정 결과가 없습니다." },
        { &panel.htmlButton, "리포트로 만들 측정 결과가 없습니다." },
        { &panel.csvButton, "내보낼 표가 없습니다." },
        { &panel.previewButton, "미리 볼 측정 결과가 없습니다. 먼저 측정을 하세요." },
    };
    for (const auto& [button, message] : refusals)
    {
        press (*button);
        EXPECT_EQ (status(), utf8 (message));
    }
    EXPECT_TRUE (requests.empty());

    panel.setVisible (true);
    EXPECT_EQ (panel.summaryLabel.getText(), utf8 ("저장 대상\n· 측정된 채널: 0개\n· 왜율 측정: 없음\n· 실내 음향: 없음\n"
                                                   "· 측정 기준: 출력 0.0 dBFS · 마이크 보정 없음"));

    // Loading is never refused: it opens the Documents folder.
    press (panel.loadButton);
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].title, utf8 ("측정 세션 불러오기"));
    EXPECT_EQ (requests[0].pattern, "*.tolm");
    EXPECT_FALSE (requests[0].save);
    EXPECT_EQ (requests[0].start, DesktopFiles::documentsFolder());
}

TEST_F (SessionScreen, SummaryOfEightChannels)
{
    for (int i = 0; i < 8; ++i)
        record.channels.push_back (reportjob::channel ("c" + juce::String (i), "C" + juce::String (i), 1.0f, 20.0f, true, true));
    record.distortion.valid = true;
    record.outputRefDBFS = -12.25f;
    record.micCalibrated = true;
    record.micCalOffset = -3.04f;
    panel.setVisible (true);
    EXPECT_EQ (panel.summaryLabel.getText(), utf8 ("저장 대상\n· 측정된 채널: 8개  (C0, C1, C2, C3, C4, C5 외 2)\n· 왜율 측정: 있음\n"
                                                   "· 실내 음향: 없음\n· 측정 기준: 출력 -12.2 dBFS · 마이크 보정 -3.0 dB"));
}

// Every save-type action: its dialog's title, pattern and proposed file, the extension
// forced on the chosen name, the status line, and the file opened afterwards.
TEST_F (SessionScreen, DialogsNamesAndExtensions)
{
    record.acoustics.valid = true;   // results, but no table
    record.channels = { reportjob::channel ("fl_tw", "FL", 1.0f, 20.0f, true, true) };
    panel.titleEditor.setText ("  Kim / Sonata  ", false);

    const auto today = juce::Time::getCurrentTime().formatted ("%Y%m%d");
    struct Case
    {
        juce::TextButton* button;
        const char* title;
        const char* pattern;
        juce::String proposedStart;     // the proposed file name starts with this
        const char* chosen;
        const char* written;
        const char* statusStart;
        const char* statusEnd;
        bool opens;
    };
    const std::vector<Case> cases {
        { &panel.saveButton, "측정 세션 저장", "*.tolm", "Kim  Sonata " + today + "-", "job.txt", "job.tolm", "저장했습니다: ", "", false },
        { &panel.pdfButton, "PDF로 저장", "*.pdf", "Kim  Sonata " + today + ".pdf", "report.PDF", "report.PDF", "PDF를 저장했습니다 (1페이지): ", "", true },
        { &panel.pdfButton, "PDF로 저장", "*.pdf", "Kim  Sonata " + today + ".pdf", "report", "report.pdf", "PDF를 저장했습니다 (1페이지): ", "", true },
        { &panel.htmlButton, "HTML 리포트 저장", "*.html", "Kim  Sonata " + today + ".html", "page.htm", "page.html", "리포트를 만들었습니다: ",
          "   (브라우저에서 열고 인쇄 → PDF로 저장하면 됩니다)", true },
        { &panel.csvButton, "CSV 내보내기", "*.csv", "Tolm.csv", "table", "table.csv", "CSV를 저장했습니다: ", "", false },
    };
    for (const auto& c : cases)
    {
        requests.clear();
        opened.clear();
        answer = folder.getChildFile (c.chosen);
        press (*c.button);
        ASSERT_EQ (requests.size(), 1u) << c.title;
        const auto& r = requests[0];
        EXPECT_EQ (r.title, utf8 (c.title));
        EXPECT_EQ (r.pattern, c.pattern);
        EXPECT_TRUE (r.save);
        EXPECT_TRUE (r.start.getFileName().startsWith (c.proposedStart)) << r.start.getFileName() << " for " << c.title;
        EXPECT_EQ (r.start.getParentDirectory(), DesktopFiles::documentsFolder());

        const auto written = folder.getChildFile (c.written);
        EXPECT_TRUE (written.existsAsFile()) << c.written;
        EXPECT_EQ (status(), utf8 (c.statusStart) + written.getFullPathName() + utf8 (c.statusEnd));
        EXPECT_EQ (opened.size(), c.opens ? 1u : 0u) << c.title;
        if (! opened.empty())
        {
            EXPECT_EQ (opened[0], written);
        }
    }
    EXPECT_TRUE (folder.getChildFile ("report.PDF").loadFileAsString().startsWith ("%PDF-1.4"));

    // Cancelling a dialog leaves the status line and writes nothing.
    const auto before = status();
    answer = juce::File();
    for (int i = 1; i < 6; ++i)
        press (buttonOf (panel, i));
    EXPECT_EQ (status(), before);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 5);

    // A title of only spaces counts as empty.
    panel.titleEditor.setText ("   ", false);
    requests.clear();
    press (panel.saveButton);
    press (panel.pdfButton);
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_TRUE (requests[0].start.getFileName().startsWith ("Tolm measurement " + today + "-"));
    EXPECT_EQ (requests[1].start.getFileName(), "Tolm report " + today + ".pdf");

    // Acoustics only: reports, but no table for the CSV.
    record.channels.clear();
    press (panel.csvButton);
    EXPECT_EQ (status(), utf8 ("내보낼 표가 없습니다."));
}

// The record and the chart pictures are both those of the moment the button was pressed,
// whatever is measured while the dialog is open.
TEST_F (SessionScreen, RecordAndChartsAreTakenWhenTheButtonIsPressed)
{
    record = reportjob::smallJob();
    charts = reportjob::fourCharts();
    whileOpen = [this]
    {
        record.channels.push_back (reportjob::channel ("x", "Late", 9.0f, 1.0f, true, true));
        charts.clear();
    };

    answer = folder.getChildFile ("job.tolm");
    press (panel.saveButton);
    Session::Data saved;
    juce::String error;
    ASSERT_TRUE (Session::load (saved, answer, error)) << error;
    EXPECT_EQ (saved.channels.size(), 3u);

    record = reportjob::smallJob();
    charts = reportjob::fourCharts();
    chartRequests = 0;
    answer = folder.getChildFile ("job.pdf");
    press (panel.pdfButton);
    EXPECT_EQ (chartRequests, 1);
    EXPECT_EQ (status(), utf8 ("PDF를 저장했습니다 (3페이지): ") + answer.getFullPathName());
}

// A saved report is opened through the program's one launcher: its full path reaches
// xdg-open as the one argument, whatever the name holds, from the screen's buttons and
// from the preview's.
TEST_F (SessionScreen, SavedReportsReachXdgOpenAsTheirOneArgument)
{
    xdgtest::StandIn standIn;
    DesktopFiles::setOverrides ([this] (const DesktopFiles::Request& r) { requests.push_back (r); return answer; }, {});
    record = reportjob::smallJob();

    const char* const names[] = { "shell $(touch $TOLM_PWNED) test", "back`touch $TOLM_PWNED`tick",
                                  "q\"; touch $TOLM_PWNED; \"", "it's; mine",
                                  "\xec\xb8\xa1\xec\xa0\x95 \xeb\xa6\xac\xed\x8f\xac\xed\x8a\xb8", "-leading" };
    for (const char* name : names)
    {
        for (const auto* extension : { "pdf", "html" })
        {
            SCOPED_TRACE (utf8 (name) + "." + extension);
            answer = folder.getChildFile (utf8 (name) + "." + extension);
            answer.deleteFile();
            press (juce::String (extension) == "pdf" ? panel.pdfButton : panel.htmlButton);
            EXPECT_EQ (standIn.waitForRecord(), juce::StringArray { answer.getFullPathName() }) << status();
            EXPECT_TRUE (answer.existsAsFile());
            EXPECT_FALSE (standIn.marker.exists()) << "a shell read the name";
        }
    }

    // The preview's own buttons.
    press (panel.previewButton);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([] { return shelltest::findTopLevel<juce::DialogWindow>() != nullptr; }, 10000));
    auto* window = shelltest::findTopLevel<juce::DialogWindow>();
    auto* preview = dynamic_cast<ReportPreview*> (window->getContentComponent());
    ASSERT_NE (preview, nullptr);
    for (auto* button : { &preview->pdfButton, &preview->htmlButton })
    {
        answer = folder.getChildFile (utf8 ("preview $(touch $TOLM_PWNED) \"x\"") + (button == &preview->pdfButton ? ".pdf" : ".html"));
        answer.deleteFile();
        button->onClick();
        EXPECT_EQ (standIn.waitForRecord(), juce::StringArray { answer.getFullPathName() }) << preview->statusLabel.getText();
        EXPECT_FALSE (standIn.marker.exists()) << "a shell read the name";
    }
    window->exitModalState (0);
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([] { return shelltest::findTopLevel<juce::DialogWindow>() == nullptr; }, 5000));
}

// A job title of 90 Korean syllables (270 bytes of UTF-8) goes through every save button:
// each proposed name is cut so that it and its extension fit the file system's 255 bytes,
// and the file is written under it. A name the user types that is too long is refused
// with a message about the name.
TEST_F (SessionScreen, ANinetySyllableTitleSavesThroughEveryButton)
{
    record = reportjob::smallJob();
    juce::String title;
    for (int i = 0; i < 90; ++i)
        title << juce::String::charToString ((juce::juce_wchar) (0xac00 + 53 * i));
    ASSERT_EQ (title.getNumBytesAsUTF8(), 270u);
    panel.titleEditor.setText (title, false);

    // The dialog is answered with the name it proposes.
    whileOpen = [this] { answer = folder.getChildFile (requests.back().start.getFileName()); };
    const auto done = [this] (const char* prefix) { return status().startsWith (utf8 (prefix)); };

    struct Case { juce::TextButton* button; const char* extension; const char* success; };
    const Case cases[] = { { &panel.saveButton, ".tolm", "저장했습니다: " }, { &panel.pdfButton, ".pdf", "PDF를 저장했습니다" },
                           { &panel.htmlButton, ".html", "리포트를 만들었습니다: " }, { &panel.csvButton, ".csv", "CSV를 저장했습니다: " } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.extension);
        requests.clear();
        press (*c.button);
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return done (c.success); }, 20000)) << status();
        const auto name = answer.getFileName();
        EXPECT_TRUE (answer.existsAsFile()) << name;
        EXPECT_LE (name.getNumBytesAsUTF8(), 255u);
        EXPECT_TRUE (name.endsWith (c.extension));
        if (juce::String (c.extension) != ".csv")
            { EXPECT_TRUE (name.startsWith (title.substring (0, 70))) << name; }
    }

    // The preview's two buttons (its PDF has the name the screen's PDF was saved under:
    // that one is taken away first, so that no question comes).
    whileOpen = [this]
    {
        answer = folder.getChildFile (requests.back().start.getFileName());
        answer.deleteFile();
    };
    press (panel.previewButton);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([] { return shelltest::findTopLevel<juce::DialogWindow>() != nullptr; }, 20000));
    auto* window = shelltest::findTopLevel<juce::DialogWindow>();
    auto* preview = dynamic_cast<ReportPreview*> (window->getContentComponent());
    ASSERT_NE (preview, nullptr);
    for (auto* button : { &preview->pdfButton, &preview->htmlButton })
    {
        button->onClick();
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return preview->statusLabel.getText().contains (utf8 ("저장했습니다: ")); }, 20000))
            << preview->statusLabel.getText();
        EXPECT_TRUE (answer.existsAsFile());
        EXPECT_LE (answer.getFileName().getNumBytesAsUTF8(), 255u);
        preview->statusLabel.setText ({}, juce::dontSendNotification);
    }

    // The user's own name of 100 syllables: the name is too long, whatever the button.
    whileOpen = nullptr;
    const auto tooLong = utf8 ("파일 이름이 너무 깁니다. 더 짧은 이름으로 저장하세요.");
    answer = folder.getChildFile (title + title.substring (0, 10));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.extension);
        setStatusForTest ({});
        press (*c.button);
        testsupport::runMessageLoopUntil ([&] { return status() == tooLong; }, 20000);
        EXPECT_EQ (status(), tooLong);
    }
    for (auto* button : { &preview->pdfButton, &preview->htmlButton })
    {
        preview->statusLabel.setText ({}, juce::dontSendNotification);
        button->onClick();
        testsupport::runMessageLoopUntil ([&] { return preview->statusLabel.getText() == tooLong; }, 20000);
        EXPECT_EQ (preview->statusLabel.getText(), tooLong);
    }
    window->exitModalState (0);
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([] { return shelltest::findTopLevel<juce::DialogWindow>() == nullptr; }, 5000));
}

namespace
{
    juce::TextButton* alertButton (juce::AlertWindow& window, const juce::String& text)
    {
        for (auto* child : window.getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
                return b;
        return nullptr;
    }
}

// Saving over an existing file asks first, in the program's own Korean question, about the
// name that will be written (the extension forced): "취소" writes nothing and leaves the
// status line, "덮어쓰기" replaces the file.
TEST_F (SessionScreen, OverwritingAFileAsksInKorean)
{
    record = reportjob::smallJob();
    struct Case { juce::TextButton* button; const char* extension; };
    const Case cases[] = { { &panel.saveButton, ".tolm" }, { &panel.pdfButton, ".pdf" },
                           { &panel.htmlButton, ".html" }, { &panel.csvButton, ".csv" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.extension);
        const auto target = folder.getChildFile (juce::String ("job") + c.extension);
        ASSERT_TRUE (target.replaceWithText ("old"));
        answer = folder.getChildFile ("job");   // typed without the extension

        // Cancelled by its button and by the Return key (the safe answer is the default),
        // replaced by its button only.
        enum class Answer { cancel, returnKey, replace };
        for (const auto choice : { Answer::cancel, Answer::returnKey, Answer::replace })
        {
            const bool replace = choice == Answer::replace;
            setStatusForTest ("before");
            press (*c.button);
            juce::AlertWindow* question = nullptr;
            ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return (question = shelltest::findTopLevel<juce::AlertWindow>()) != nullptr; }, 5000));
            EXPECT_EQ (question->getName(), utf8 ("파일 덮어쓰기"));
            EXPECT_EQ (question->getDescription(), utf8 ("같은 이름의 파일이 이미 있습니다.\n") + target.getFileName()
                                                      + utf8 ("\n\n덮어쓰면 지금 파일의 내용은 사라집니다. 덮어쓸까요?"));
            EXPECT_EQ (question->getNumButtons(), 2);
            EXPECT_EQ (alertButton (*question, "Overwrite"), nullptr);
            auto* button = alertButton (*question, utf8 (replace ? "덮어쓰기" : "취소"));
            ASSERT_NE (button, nullptr);
            if (choice == Answer::returnKey)
                EXPECT_TRUE (static_cast<juce::Component*> (question)->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
            else
                button->triggerClick();
            ASSERT_TRUE (testsupport::runMessageLoopUntil ([] { return shelltest::findTopLevel<juce::AlertWindow>() == nullptr; }, 5000));

            if (replace)
            {
                ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return status().contains (target.getFullPathName()); }, 20000)) << status();
                EXPECT_NE (target.loadFileAsString(), "old");
            }
            else
            {
                testsupport::runPostedMessages();
                EXPECT_EQ (status(), "before");
                EXPECT_EQ (target.loadFileAsString(), "old");
            }
        }
    }

    // A file that does not exist yet is written without a question.
    answer = folder.getChildFile ("new.tolm");
    press (panel.saveButton);
    EXPECT_EQ (shelltest::findTopLevel<juce::AlertWindow>(), nullptr);
    EXPECT_TRUE (answer.existsAsFile());
}

// The question's real window under the X server, keys typed on the server's keyboard:
// JUCE puts the keyboard focus on a box's first button, and a focused button takes Return
// before the box's shortcuts, so Return once replaced the file. Return, Space and Escape
// keep it, also after a click on the box and with the pointer over "덮어쓰기"; only a
// click on "덮어쓰기" replaces it.
TEST_F (SessionScreen, KeysAtTheOverwriteQuestionKeepTheFile)
{
    using Key = xserver::Keyboard::Key;
    xserver::Keyboard keyboard;
    xserver::Pointer pointer;
    if (! keyboard.available() || ! pointer.available())
        GTEST_SKIP() << "XTest is not available";

    record = reportjob::smallJob();
    const auto target = folder.getChildFile ("kept.tolm");
    ASSERT_TRUE (target.replaceWithText ("old"));
    answer = target;

    // Opens the question and waits until the X server shows its window; the pointer rests
    // on the box's text.
    const auto ask = [&]
    {
        setStatusForTest ("before");
        press (panel.saveButton);
        juce::AlertWindow* question = nullptr;
        EXPECT_TRUE (testsupport::runMessageLoopUntil ([&]
        {
            question = shelltest::findTopLevel<juce::AlertWindow>();
            return question != nullptr && xserver::windowPosition (*question).has_value();
        }, 5000));
        if (question != nullptr)
        {
            // The keyboard's first stop in the box, where JUCE puts the focus when the box
            // or its window gains it (under a window manager Return then goes there).
            auto traverser = question->createKeyboardFocusTraverser();
            EXPECT_EQ (traverser->getDefaultComponent (question), alertButton (*question, utf8 ("취소")));
            pointer.moveTo (question->getScreenBounds().getCentre().withY (question->getScreenY() + 60));
        }
        testsupport::runPostedMessages();
        return question;
    };
    const auto questionGone = [] { return testsupport::runMessageLoopUntil ([] { return shelltest::findTopLevel<juce::AlertWindow>() == nullptr; }, 5000); };
    const auto fileKept = [&]
    {
        testsupport::runPostedMessages();
        EXPECT_TRUE (testsupport::runMessageLoopUntil ([this] { return ! panel.isFileWorkRunning(); }, 20000));
        EXPECT_EQ (status(), "before");
        EXPECT_EQ (target.loadFileAsString(), "old");
    };

    struct Case { const char* what; Key key; bool clickBoxFirst; bool pointerOnReplace; };
    const Case cases[] = {
        { "Return", Key::returnKey, false, false },
        { "Return after a click on the box", Key::returnKey, true, false },
        { "Return with the pointer on 덮어쓰기", Key::returnKey, false, true },
        { "Escape", Key::escape, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto* question = ask();
        ASSERT_NE (question, nullptr);
        if (c.clickBoxFirst)
        {
            pointer.press();
            pointer.release();
        }
        if (c.pointerOnReplace)
            pointer.moveTo (alertButton (*question, utf8 ("덮어쓰기"))->getScreenBounds().getCentre());
        testsupport::runPostedMessages();
        keyboard.tap (c.key);
        ASSERT_TRUE (questionGone()) << "the key did not answer the question";
        fileKept();
    }

    // Space answers nothing; Escape, which the server delivers after it, then closes the
    // question: a Space that had chosen "덮어쓰기" would have replaced the file by now.
    {
        SCOPED_TRACE ("Space");
        auto* question = ask();
        ASSERT_NE (question, nullptr);
        keyboard.tap (Key::space);
        keyboard.tap (Key::escape);
        ASSERT_TRUE (questionGone());
        fileKept();
    }

    // A click on "덮어쓰기" replaces the file.
    auto* question = ask();
    ASSERT_NE (question, nullptr);
    pointer.moveTo (alertButton (*question, utf8 ("덮어쓰기"))->getScreenBounds().getCentre());
    pointer.press();
    pointer.release();
    ASSERT_TRUE (questionGone());
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return status().contains (target.getFullPathName()); }, 20000)) << status();
    EXPECT_NE (target.loadFileAsString(), "old");
}

namespace
{
    // The X server shows the focus mark (the default look and feel's ring in the accent
    // blue) on the button: at least as many pixels of that exact colour as the button is
    // wide (the ring runs 2 pixels deep along both long edges).
    bool showsFocusMark (juce::Component& button)
    {
        const auto pixels = xserver::screenPixels (button.getScreenBounds());
        const auto marked = std::count_if (pixels.begin(), pixels.end(),
                                           [] (juce::uint32 p) { return (p & 0xffffffu) == (FocusMark::argb & 0xffffffu); });
        return marked >= button.getWidth();
    }
}

// Tab and Shift+Tab move the keyboard focus between the question's buttons, and the box
// shows where it is: the focused button carries the mark from the moment the box opens
// (on "취소"), and the mark follows the keys. Return presses exactly one button, the marked
// one; Escape keeps the file wherever the mark is. The box once drew no mark, so the focus
// moved to "덮어쓰기" unseen, and it let "취소"'s own Return shortcut fire beside the focused
// "덮어쓰기", so Return after a Tab pressed both buttons. Each button's presses are counted;
// the file is replaced only when the marked button is "덮어쓰기" and Return answers.
TEST_F (SessionScreen, TheOverwriteQuestionMarksTheFocusedButtonAndReturnPressesOnlyIt)
{
    using Key = xserver::Keyboard::Key;
    xserver::Keyboard keyboard;
    if (! keyboard.available())
        GTEST_SKIP() << "XTest is not available";

    record = reportjob::smallJob();
    const auto target = folder.getChildFile ("marked.tolm");
    answer = target;

    struct Case { const char* what; std::vector<Key> keys; bool onReplace; Key answerKey; };
    const Case cases[] = {
        { "Tab, Escape", { Key::tab }, true, Key::escape },
        { "Shift+Tab, Escape", { Key::shiftTab }, true, Key::escape },
        { "Tab, Tab, Return", { Key::tab, Key::tab }, false, Key::returnKey },
        { "Tab, Shift+Tab, Return", { Key::tab, Key::shiftTab }, false, Key::returnKey },
        { "Tab, Return", { Key::tab }, true, Key::returnKey },
        { "Shift+Tab, Return", { Key::shiftTab }, true, Key::returnKey },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (target.replaceWithText ("old"));
        setStatusForTest ("before");
        press (panel.saveButton);
        juce::AlertWindow* question = nullptr;
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&]
        {
            question = shelltest::findTopLevel<juce::AlertWindow>();
            return question != nullptr && xserver::windowPosition (*question).has_value();
        }, 5000));
        auto* cancel = alertButton (*question, utf8 ("취소"));
        auto* replace = alertButton (*question, utf8 ("덮어쓰기"));
        ASSERT_NE (cancel, nullptr);
        ASSERT_NE (replace, nullptr);
        int cancelPresses = 0, replacePresses = 0;
        for (auto [button, presses] : { std::pair { cancel, &cancelPresses }, std::pair { replace, &replacePresses } })
            button->onClick = [presses, answerBox = button->onClick] { ++*presses; answerBox(); };
        EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { return showsFocusMark (*cancel); }, 5000))
            << "no mark on the focused 취소";
        EXPECT_FALSE (showsFocusMark (*replace));

        for (const auto key : c.keys)
            keyboard.tap (key);
        auto* marked = c.onReplace ? replace : cancel;
        auto* other = c.onReplace ? cancel : replace;
        // The focus first: the screen is read once the keys have been handled.
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&]
        {
            return marked->hasKeyboardFocus (false) && showsFocusMark (*marked) && ! showsFocusMark (*other);
        }, 5000)) << "the mark is not on " << marked->getButtonText();

        keyboard.tap (c.answerKey);
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([] { return shelltest::findTopLevel<juce::AlertWindow>() == nullptr; }, 5000))
            << "the key did not answer the question";
        testsupport::runPostedMessages();
        const bool replaced = c.onReplace && c.answerKey == Key::returnKey;
        if (c.answerKey == Key::returnKey)
        {
            EXPECT_EQ (cancelPresses, c.onReplace ? 0 : 1);
            EXPECT_EQ (replacePresses, c.onReplace ? 1 : 0);
        }
        else
        {
            EXPECT_EQ (replacePresses, 0);
        }
        if (replaced)
        {
            ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return status().contains (target.getFullPathName()); }, 20000)) << status();
            EXPECT_NE (target.loadFileAsString(), "old");
        }
        else
        {
            ASSERT_TRUE (testsupport::runMessageLoopUntil ([this] { return ! panel.isFileWorkRunning(); }, 20000));
            EXPECT_EQ (status(), "before");
            EXPECT_EQ (target.loadFileAsString(), "old");
        }
    }
}

namespace
{
    // The voluntary context switches of this process's thread of the given name so far
    // (each a wake-up after the thread blocked); -1 when there is no such thread.
    long wakeUpsOfThread (const juce::String& name)
    {
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        {
            if (task.getChildFile ("comm").loadFileAsString().trim() != name)
                continue;
            juce::StringArray lines;
            lines.addLines (task.getChildFile ("status").loadFileAsString());
            for (const auto& line : lines)
                if (line.startsWith ("voluntary_ctxt_switches:"))
                    return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
        }
        return -1;
    }
}

// The report thread, idle, sleeps until a job comes: over a second without jobs it does
// not wake (it once woke every 200 ms for as long as the program ran).
TEST (ReportSteps, AnIdleReportThreadDoesNotWake)
{
    bool done = false;
    ReportSteps::renderPages (1, [] (int) { return juce::Image (juce::Image::RGB, 8, 8, true); },
                              [&done] (std::vector<juce::Image>, const juce::String&) { done = true; }, {});
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&done] { return done; }, 10000));

    const auto before = wakeUpsOfThread ("Tolm Reports");
    ASSERT_GE (before, 0) << "the report thread is named so";
    // The quantity measured is what happens over a stretch of time: one second.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    testsupport::runMessageLoopUntil ([start] { return juce::Time::getMillisecondCounterHiRes() - start >= 1000.0; }, 5000);
    EXPECT_LE (wakeUpsOfThread ("Tolm Reports") - before, 1);
}

TEST (ReportSteps, PagesAreMadeOffTheMessageThreadAndSayHowFarTheWorkIs)
{
    // A long report never holds the message thread: the call returns at once, the pages are
    // made in order on another thread, and their progress and the result arrive on the
    // message thread (the Save & Report screen shows the progress in its status line).
    for (const bool pdf : { false, true })
    {
        SCOPED_TRACE (pdf ? "PDF" : "preview");
        std::mutex lock;
        std::vector<int> made;
        bool madeOnMessageThread = false;
        // Each page waits until the call has returned (bounded): a call that waited for a
        // page would find its page still waiting.
        juce::WaitableEvent callReturned (true);
        std::atomic<bool> pageBeforeTheCallReturned { false };
        const auto page = [&] (int i)
        {
            if (! callReturned.wait (10000))
                pageBeforeTheCallReturned = true;
            const std::lock_guard<std::mutex> guard (lock);
            made.push_back (i);
            madeOnMessageThread = madeOnMessageThread || juce::MessageManager::getInstance()->isThisTheMessageThread();
            juce::Image image (juce::Image::RGB, 124, 175, true);
            image.clear (image.getBounds(), juce::Colours::white);
            return image;
        };
        std::vector<juce::String> events;
        bool reportedOffTheMessageThread = false;
        const auto onMessageThread = [&] { reportedOffTheMessageThread |= ! juce::MessageManager::getInstance()->isThisTheMessageThread(); };
        const auto progress = [&] (int done, int total) { onMessageThread(); events.push_back (juce::String (done) + "/" + juce::String (total)); };
        const auto file = testsupport::scratchDir ("report-steps").getChildFile ("steps.pdf");

        if (pdf)
            ReportSteps::writePdf (3, page, file, [&] (bool written, const juce::String&) { onMessageThread(); events.push_back (written ? "written" : "failed"); },
                                   progress);
        else
            ReportSteps::renderPages (3, page, [&] (std::vector<juce::Image> pages, const juce::String&) { onMessageThread(); events.push_back ("pages " + juce::String ((int) pages.size())); },
                                      progress);
        callReturned.signal();
        EXPECT_EQ (ReportSteps::jobsRunning(), 1);

        EXPECT_TRUE (testsupport::runMessageLoopUntil ([&events] { return ! events.empty() && (events.back().startsWith ("written") || events.back().startsWith ("pages")); }, 10000));
        EXPECT_EQ (events, (std::vector<juce::String> { "1/3", "2/3", "3/3", pdf ? "written" : "pages 3" }));
        EXPECT_EQ (made, (std::vector<int> { 0, 1, 2 }));
        EXPECT_FALSE (pageBeforeTheCallReturned.load()) << "the call waited for a page";
        EXPECT_FALSE (madeOnMessageThread);
        EXPECT_FALSE (reportedOffTheMessageThread);
        EXPECT_EQ (ReportSteps::jobsRunning(), 0);
        if (pdf)
            { EXPECT_TRUE (file.existsAsFile()); }
        file.getParentDirectory().deleteRecursively();
    }
}

// The report thread's own typefaces draw the pages exactly as the program's shared ones do.
TEST (ReportSteps, PagesDrawnWithUnsharedFacesAreTheSame)
{
    shelltest::useProgramFonts();
    auto job = reportjob::smallJob();
    job.notes = utf8 ("메모 \xe2\x88\x92 \xf0\x9f\x9a\x97 notes");   // a sign from the second face, a pictograph from the third
    const auto charts = reportjob::fourCharts();
    const Session::ReportFaces faces { Fonts::unsharedSansTypeface (false), Fonts::unsharedSansTypeface (true) };
    for (int index = 0; index < Session::reportPageCount (job, charts); ++index)
    {
        SCOPED_TRACE (index);
        const auto shared = Session::renderReportPage (job, charts, index);
        juce::Image own;
        {
            const Session::ReportFacesInUse use (faces);
            own = Session::renderReportPage (job, charts, index);
        }
        ASSERT_EQ (own.getBounds(), shared.getBounds());
        int differing = 0;
        for (int y = 0; y < own.getHeight(); ++y)
            for (int x = 0; x < own.getWidth(); ++x)
                differing += own.getPixelAt (x, y) != shared.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0);
    }
}

TEST_F (SessionScreen, SaveThenLoadGivesTheTextsAndChannelsBack)
{
    record = reportjob::smallJob();
    panel.titleEditor.setText (utf8 ("  쏘나타 작업  "), false);
    panel.vehicleEditor.setText ("DN8", false);
    panel.engineerEditor.setText (utf8 ("김민수"), false);
    panel.notesEditor.setText (utf8 ("  첫 줄\n둘째 줄  "), false);
    answer = folder.getChildFile ("job.tolm");
    press (panel.saveButton);
    ASSERT_TRUE (answer.existsAsFile()) << status();

    for (auto* editor : { &panel.titleEditor, &panel.vehicleEditor, &panel.engineerEditor, &panel.notesEditor })
        editor->setText ("other", false);
    record.channels.clear();
    std::vector<Session::Data> loaded;
    panel.onSessionLoaded = [&] (const Session::Data& d) { loaded.push_back (d); record.channels = d.channels; };
    press (panel.loadButton);

    EXPECT_EQ (panel.titleEditor.getText(), utf8 ("쏘나타 작업"));
    EXPECT_EQ (panel.vehicleEditor.getText(), "DN8");
    EXPECT_EQ (panel.engineerEditor.getText(), utf8 ("김민수"));
    EXPECT_EQ (panel.notesEditor.getText(), utf8 ("  첫 줄\n둘째 줄  "));
    ASSERT_EQ (loaded.size(), 1u);
    ASSERT_EQ (loaded[0].channels.size(), 3u);
    EXPECT_EQ (loaded[0].channels[1].name, "Front Right TW");
    EXPECT_FLOAT_EQ (loaded[0].channels[1].delayMs, 3.25f);
    EXPECT_TRUE (std::regex_match (status().toStdString(),
                                   std::regex (utf8 ("불러왔습니다: job.tolm   측정 채널 3개   \\(측정일 \\d{4}-\\d\\d-\\d\\dT[^)]+\\)").toStdString())))
        << status();
    EXPECT_TRUE (panel.summaryLabel.getText().contains (utf8 ("측정된 채널: 3개")));

    // A file of another format leaves the editors alone and says why.
    auto text = answer.loadFileAsString().replace ("\"format\": 1", "\"format\": 2");
    const auto other = folder.getChildFile ("other.tolm");
    ASSERT_TRUE (other.replaceWithText (text));
    Session::Data ignored;
    juce::String expected;
    ASSERT_FALSE (Session::load (ignored, other, expected));
    answer = other;
    press (panel.loadButton);
    EXPECT_EQ (status(), expected);
    EXPECT_EQ (panel.titleEditor.getText(), utf8 ("쏘나타 작업"));
    EXPECT_EQ (loaded.size(), 1u);
}

TEST_F (SessionScreen, PictureOfTheScreen)
{
    record = reportjob::smallJob();
    panel.titleEditor.setText (record.title, false);
    panel.vehicleEditor.setText (record.vehicle, false);
    panel.engineerEditor.setText (record.engineer, false);
    panel.notesEditor.setText (record.notes, false);
    panel.setVisible (true);
    const auto image = shelltest::snapshot (panel);
    pixeltest::savePng (image, "session-screen");

    // The two cards on black, and the primary button green.
    EXPECT_EQ (image.getPixelAt (2, 2), juce::Colour (0xff000000));
    EXPECT_EQ (image.getPixelAt (14, 300).withAlpha ((juce::uint8) 255), juce::Colour (0xff1c1c1e));
    EXPECT_TRUE (pixeltest::closeTo (image.getPixelAt (panel.previewButton.getX() + 6, panel.previewButton.getBottom() - 6),
                                     juce::Colour (0xff30d158), 24));
    EXPECT_EQ (panel.titleEditor.getBounds().getY(), 50 + 18);
}

// The report's pages drawn in the program's faces, for people to look at.
TEST (ReportPagePictures, FirstPageAndAContinuedPage)
{
    shelltest::useProgramFonts();
    const auto small = Session::renderReportPages (reportjob::smallJob(), reportjob::fourCharts());
    pixeltest::savePng (small[0], "report-page-1");
    pixeltest::savePng (small[1], "report-page-2-charts");
    const auto big = Session::renderReportPages (reportjob::bigJob(), {});
    ASSERT_GE (big.size(), 3u);
    pixeltest::savePng (big[1], "report-long-job-page-2");
}

TEST (ReportPreviewPaging, ButtonsLabelWheelAndNarrowWindow)
{
    shelltest::useProgramFonts();
    ReportPreview preview (reportjob::smallJob(), reportjob::fourCharts());
    ASSERT_EQ (preview.pages.size(), 3u);
    EXPECT_EQ (preview.getWidth(), 900);
    EXPECT_EQ (preview.pageLabel.getText(), "1 / 3");
    EXPECT_FALSE (preview.prevButton.isEnabled());
    EXPECT_TRUE (preview.nextButton.isEnabled());

    juce::MouseWheelDetails down {};
    down.deltaY = -0.2f;
    const auto event = shelltest::mouseEventAt (preview, { 400.0f, 400.0f });
    for (int i = 0; i < 3; ++i)
        preview.mouseWheelMove (event, down);
    EXPECT_EQ (preview.pageLabel.getText(), "3 / 3");
    EXPECT_FALSE (preview.nextButton.isEnabled());
    EXPECT_TRUE (preview.prevButton.isEnabled());

    juce::MouseWheelDetails small {};
    small.deltaY = 0.04f;
    preview.mouseWheelMove (event, small);
    EXPECT_EQ (preview.currentPage, 2);
    preview.prevButton.onClick();
    EXPECT_EQ (preview.pageLabel.getText(), "2 / 3");

    // The page on show is drawn at the page's aspect inside the page area.
    preview.showPage (0);
    const auto area = preview.pageArea();
    EXPECT_NEAR (area.getWidth() / area.getHeight(), 1240.0f / 1755.0f, 0.002f);
    EXPECT_FLOAT_EQ (area.getHeight(), 980.0f - 92.0f);
    const auto image = shelltest::snapshot (preview);
    pixeltest::savePng (image, "report-preview");
    EXPECT_EQ (image.getPixelAt ((int) area.getCentreX(), (int) area.getY() + 8), juce::Colour (0xffffffff));
    EXPECT_EQ (image.getPixelAt (3, 500), juce::Colour (0xff000000));

    // 300 pixels wide: the toolbar shrinks in order, nothing negative, the page fits 280.
    preview.setSize (300, 600);
    for (auto* c : preview.getChildren())
    {
        EXPECT_GE (c->getWidth(), 0);
        EXPECT_LE (c->getRight(), 300 - 10 + 1);
    }
    EXPECT_EQ (preview.prevButton.getWidth(), 80);
    EXPECT_EQ (preview.pageLabel.getWidth(), 90);
    EXPECT_LE (preview.pageArea().getWidth(), 280.0f);

    // One page: both page buttons off.
    ReportPreview single (Session::Data(), {});
    EXPECT_EQ (single.pageLabel.getText(), "1 / 1");
    EXPECT_FALSE (single.prevButton.isEnabled());
    EXPECT_FALSE (single.nextButton.isEnabled());
    EXPECT_TRUE (ReportPreview::defaultFileName (Session::Data()) == "Tolm report " + juce::Time::getCurrentTime().formatted ("%Y%m%d"));
}

TEST_F (SessionScreen, PreviewOpensItsWindowAndSavesThePagesShown)
{
    record = reportjob::smallJob();
    charts = reportjob::fourCharts();
    press (panel.previewButton);
    EXPECT_EQ (status(), utf8 ("미리보기 창에서 PDF 또는 HTML로 바로 저장할 수 있습니다."));
    EXPECT_EQ (chartRequests, 1);

    auto* window = shelltest::findTopLevel<juce::DialogWindow>();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), utf8 ("리포트 미리보기"));
    auto* preview = dynamic_cast<ReportPreview*> (window->getContentComponent());
    ASSERT_NE (preview, nullptr);
    EXPECT_EQ (preview->pages.size(), 3u);

    answer = folder.getChildFile ("preview");
    preview->pdfButton.onClick();
    testsupport::runPostedMessages();
    testsupport::runMessageLoopUntil ([] { return ReportSteps::jobsRunning() == 0; }, 60000);
    const auto written = folder.getChildFile ("preview.pdf");
    EXPECT_EQ (preview->statusLabel.getText(), utf8 ("PDF를 저장했습니다: ") + written.getFullPathName());
    EXPECT_EQ (requests.back().title, utf8 ("PDF로 저장"));
    EXPECT_EQ (opened.back(), written);

    // The same job as an HTML report.
    const auto openedBefore = opened.size();
    preview->htmlButton.onClick();
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { return opened.size() > openedBefore && ReportSteps::jobsRunning() == 0; }, 60000))
        << preview->statusLabel.getText();
    const auto html = folder.getChildFile ("preview.html");
    EXPECT_EQ (preview->statusLabel.getText(), utf8 ("HTML을 저장했습니다: ") + html.getFullPathName());
    EXPECT_EQ (requests.back().title, utf8 ("HTML로 저장"));
    EXPECT_EQ (opened.back(), html);
    EXPECT_TRUE (html.loadFileAsString().startsWithIgnoreCase ("<!DOCTYPE html>"));

    window->exitModalState (0);
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([] { return shelltest::findTopLevel<juce::DialogWindow>() == nullptr; }, 5000));
}

// A file whose channels the time-alignment screen cannot all take: the status line says
// how many of how many were loaded, and names each left out.
TEST_F (SessionScreen, LoadNamesEveryChannelLeftOut)
{
    answer = folder.getChildFile ("dropped.tolm");
    ASSERT_TRUE (answer.replaceWithText (R"({"format":1,"createdAt":"2026-12-01T10:00:00.000+09:00","channels":[)"
                                         R"({"id":"fl_tw","name":"FL TW","sampleRate":48000},{"id":"fl_wf","name":"FL WF","sampleRate":1000000},)"
                                         R"({"id":"sub_l","name":"Sub L","sampleRate":4000},{"id":"fl_tw","name":"FL TW 2","sampleRate":48000}]})"));
    std::vector<Session::Data> loaded;
    panel.onSessionLoaded = [&] (const Session::Data& d) { loaded.push_back (d); };
    press (panel.loadButton);
    ASSERT_EQ (loaded.size(), 1u) << status();
    ASSERT_EQ (loaded[0].channels.size(), 1u);
    EXPECT_EQ (status(), utf8 ("불러왔습니다: dropped.tolm   측정 채널 4개 중 1개를 불러왔습니다 - 뺀 채널: "
                               "FL TW: 같은 채널 (fl_tw)이 파일 뒤쪽에 다시 있음, FL WF: 표본율 1.0e6 Hz (8000-768000 Hz 밖), "
                               "Sub L: 표본율 4000.0 Hz (8000-768000 Hz 밖)   (측정일 2026-12-01T10:00:00.000+09:00)"));
}

// Saving and loading run on the analysis thread: the status line says what is going on,
// the editors and the screens keep their state until the loaded record is complete, and
// a second save or load is refused meanwhile.
TEST_F (SessionScreen, FileWorkRunsOffTheMessageThreadAndRefusesASecond)
{
    record = reportjob::smallJob();
    panel.titleEditor.setText ("Job 1", false);
    answer = folder.getChildFile ("job.tolm");
    press (panel.saveButton);
    ASSERT_TRUE (answer.existsAsFile()) << status();
    panel.titleEditor.setText ("other", false);

    bool preparedOnMessageThread = true;
    int consumed = 0;
    panel.prepareSessionLoad = [&] (Session::Data& d) -> std::function<void()>
    {
        preparedOnMessageThread = juce::MessageManager::existsAndIsCurrentThread();
        const auto n = d.channels.size();
        return [&consumed, n] { consumed = (int) n; };
    };

    // The analysis thread held up: the load waits behind it.
    auto release = std::make_shared<juce::WaitableEvent>();
    BackgroundAnalysis::post ([release] { release->wait (20000); });
    panel.loadButton.onClick();
    testsupport::runPostedMessages();
    EXPECT_TRUE (panel.isFileWorkRunning());
    EXPECT_EQ (status(), utf8 ("세션을 불러오는 중... job.tolm"));
    EXPECT_EQ (panel.titleEditor.getText(), "other") << "nothing changes before the record is complete";
    EXPECT_EQ (consumed, 0);

    const auto dialogs = requests.size();
    for (auto* button : { &panel.saveButton, &panel.loadButton })
    {
        button->onClick();
        testsupport::runPostedMessages();
        EXPECT_EQ (status(), utf8 ("세션 파일을 저장하거나 불러오는 중입니다. 끝난 뒤에 다시 하세요."));
    }
    EXPECT_EQ (requests.size(), dialogs) << "a refused action opens no dialog";

    release->signal();
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([this] { return ! panel.isFileWorkRunning(); }, 20000));
    EXPECT_FALSE (preparedOnMessageThread);
    EXPECT_EQ (consumed, 3);
    EXPECT_EQ (panel.titleEditor.getText(), "Job 1");
    EXPECT_TRUE (status().startsWith (utf8 ("불러왔습니다: job.tolm   측정 채널 3개"))) << status();
}

namespace
{
    // Pixels whose colour differs between two pictures of one size.
    int differingPixels (const juce::Image& a, const juce::Image& b)
    {
        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return n;
    }
}

// Emoji a user types (a car, a speaker, a note; a face) are drawn with a glyph of their own
// on the report pages and in the editors, never as the empty box of a missing glyph: the
// same text with a character no face has (the box) looks different.
TEST (Pictographs, EmojiAreDrawnOnReportPagesAndInEditorsNotAsBoxes)
{
    shelltest::useProgramFonts();
    const auto box = juce::String::charToString ((juce::juce_wchar) 0x10fffd);
    for (const juce::juce_wchar c : { 0x1f697, 0x1f50a, 0x1f3b5, 0x1f600 })
    {
        const auto emoji = juce::String::charToString (c);
        SCOPED_TRACE (emoji.toStdString());
        EXPECT_TRUE (Fonts::hasGlyph (Fonts::sans (14.0f), c));
        EXPECT_TRUE (Fonts::hasGlyph (Fonts::sans (14.0f, true), c));

        // The report's first page, with the emoji or the box in its title.
        Session::Data withEmoji, withBox;
        withEmoji.title = utf8 ("차량 ") + emoji;
        withBox.title = utf8 ("차량 ") + box;
        withEmoji.createdAt = withBox.createdAt = "2026-12-14T10:00:00.000+09:00";
        const auto page = Session::renderReportPage (withEmoji, {}, 0);
        const auto boxed = Session::renderReportPage (withBox, {}, 0);
        EXPECT_GT (differingPixels (page.getClippedImage ({ 0, 0, 1240, 260 }), boxed.getClippedImage ({ 0, 0, 1240, 260 })), 40);

        // An editor of the Save & Report screen's look.
        juce::TextEditor editor;
        editor.setFont (Fonts::sans (13.0f));
        editor.setSize (200, 30);
        editor.setText (emoji, false);
        const auto typed = shelltest::snapshot (editor);
        editor.setText (box, false);
        EXPECT_GT (differingPixels (typed, shelltest::snapshot (editor)), 10);
    }
}

namespace
{
    // Whether the last durable write replaced its target from the message thread.
    std::atomic<int> replacedOnMessageThread { -1 };
    void noteReplacingThread (const juce::File&)
    {
        replacedOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread() ? 1 : 0;
    }
}

// The reports take the job without its curves (no report prints one, and a large job's
// are hundreds of megabytes to copy on the message thread), and the PDF and HTML reports
// and the CSV table are written (and flushed) on the report thread.
TEST_F (SessionScreen, ReportsTakeTheJobWithoutItsCurves)
{
    int withCurves = 0;
    panel.getSessionData = [&withCurves] { ++withCurves; return reportjob::smallJob(); };
    panel.getSessionSummary = [] { return reportjob::smallJob(); };
    charts = reportjob::fourCharts();
    Session::setBeforeReplaceHook (noteReplacingThread);

    const std::tuple<juce::TextButton*, const char*, int> reports[] = {
        { &panel.pdfButton, "pdf", 0 }, { &panel.htmlButton, "html", 0 }, { &panel.csvButton, "csv", 0 } };
    for (const auto& [button, extension, onMessageThread] : reports)
    {
        SCOPED_TRACE (extension);
        answer = folder.getChildFile (juce::String ("report.") + extension);
        replacedOnMessageThread = -1;
        press (*button);
        EXPECT_TRUE (answer.existsAsFile()) << status();
        EXPECT_TRUE (status().contains (answer.getFullPathName())) << status();
        EXPECT_EQ (replacedOnMessageThread.load(), onMessageThread);
    }
    Session::setBeforeReplaceHook (nullptr);

    press (panel.previewButton);
    auto* window = shelltest::findTopLevel<juce::DialogWindow>();
    ASSERT_NE (window, nullptr);
    window->exitModalState (0);
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([] { return shelltest::findTopLevel<juce::DialogWindow>() == nullptr; }, 5000));
    EXPECT_EQ (withCurves, 0);
}

// A save or a load whose job throws (no memory for a large job's curves: std::bad_alloc)
// says that it failed, what failed and why, in the failure colour: a save is never called
// saved ("저장했습니다") without its file, and its write counts as failed, so the close box
// does not quit on it; a load never stays at "불러오는 중" and leaves the screens as they were.
TEST_F (SessionScreen, ASaveOrALoadThatThrowsSaysThatItFailed)
{
    record = reportjob::smallJob();
    panel.getSessionSummary = [this] { return record; };
    panel.getSessionDataLater = [] { return std::function<Session::Data()> ([]() -> Session::Data { throw std::bad_alloc(); }); };
    answer = folder.getChildFile ("job.tolm");
    const int failuresBefore = WritesInProgress::failures();
    press (panel.saveButton);
    EXPECT_FALSE (answer.existsAsFile());
    EXPECT_EQ (status(), utf8 ("세션을 저장하지 못했습니다 (메모리가 부족합니다): ") + answer.getFullPathName());
    EXPECT_EQ (panel.statusLabel.findColour (juce::Label::textColourId), Palette::red);
    EXPECT_EQ (WritesInProgress::failures(), failuresBefore + 1);
    EXPECT_TRUE (WritesInProgress::list().isEmpty());

    // The same save without the throw: saved, in the status line's grey.
    panel.getSessionDataLater = nullptr;
    press (panel.saveButton);
    ASSERT_TRUE (answer.existsAsFile()) << status();
    EXPECT_EQ (status(), utf8 ("저장했습니다: ") + answer.getFullPathName());
    EXPECT_EQ (panel.statusLabel.findColour (juce::Label::textColourId), Palette::dimText);
    EXPECT_EQ (WritesInProgress::failures(), failuresBefore + 1);

    int applied = 0;
    panel.titleEditor.setText ("kept", false);
    panel.onSessionLoaded = [&applied] (const Session::Data&) { ++applied; };
    panel.prepareSessionLoad = [] (Session::Data&) -> std::function<void()> { throw std::bad_alloc(); };
    press (panel.loadButton);
    EXPECT_FALSE (panel.isFileWorkRunning());
    EXPECT_EQ (status(), utf8 ("세션을 불러오지 못했습니다 (메모리가 부족합니다): job.tolm"));
    EXPECT_EQ (panel.statusLabel.findColour (juce::Label::textColourId), Palette::red);
    EXPECT_EQ (panel.titleEditor.getText(), "kept");
    EXPECT_EQ (applied, 0);

    // A later load goes through.
    panel.prepareSessionLoad = nullptr;
    press (panel.loadButton);
    EXPECT_EQ (applied, 1);
    EXPECT_TRUE (status().startsWith (utf8 ("불러왔습니다: job.tolm"))) << status();
}

// A report job that throws on the report thread (no memory for a page) ends as a failure
// with what failed and why; the write counts as failed and the thread goes on with the
// next job.
TEST (ReportSteps, AJobThatThrowsEndsAsAFailure)
{
    const auto folder = testsupport::scratchDir ("report-steps-throw");
    const auto file = folder.getChildFile ("report.pdf");
    const ReportSteps::PageSource throwing = [] (int) -> juce::Image { throw std::bad_alloc(); };
    const int failuresBefore = WritesInProgress::failures();

    bool ended = false;
    bool written = true;
    juce::String error;
    ReportSteps::writePdf (2, throwing, file, [&] (bool w, const juce::String& e) { ended = true; written = w; error = e; });
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return ended && ReportSteps::jobsRunning() == 0; }, 20000));
    EXPECT_FALSE (written);
    EXPECT_EQ (error, utf8 ("PDF를 저장하지 못했습니다 (메모리가 부족합니다): ") + file.getFullPathName());
    EXPECT_FALSE (file.exists());
    testsupport::runMessageLoopUntil ([] { return WritesInProgress::list().isEmpty(); }, 5000);
    EXPECT_EQ (WritesInProgress::failures(), failuresBefore + 1);

    ended = false;
    std::vector<juce::Image> pages { juce::Image (juce::Image::RGB, 4, 4, true) };
    ReportSteps::renderPages (2, throwing, [&] (std::vector<juce::Image> made, const juce::String& e) { ended = true; pages = std::move (made); error = e; });
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return ended && ReportSteps::jobsRunning() == 0; }, 20000));
    EXPECT_TRUE (pages.empty());
    EXPECT_EQ (error, utf8 ("미리보기를 만들지 못했습니다 (메모리가 부족합니다)"));
    folder.deleteRecursively();
}
