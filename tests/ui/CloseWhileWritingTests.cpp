// Closing the main window while a file is being written: the program finishes the file
// (the window says what it waits for) and quits when it is complete, or, when the user
// chooses to quit without it, leaves the old file as it was. A load in progress is dropped
// at once.
//
// The whole program's window and screens under Xvfb, real files. Each write is held at its
// start (its thread kept busy by a gate) so that the close surely comes while it runs.

#include "app/MainComponent.h"
#include "app/MainWindow.h"
#include "engine/analysis/BackgroundAnalysis.h"
#include "panels/common/DesktopFiles.h"
#include "panels/session/ReportSteps.h"
#include "panels/session/SessionPanel.h"
#include "engine/analysis/WritesInProgress.h"
#include "session/DurableFile.h"
#include "platform/SingleInstanceLock.h"
#include "session/SessionConversions.h"
#include "session/SessionFile.h"
#include "tests/session/LargestJob.h"
#include "tests/session/ReportJob.h"
#include "tests/support/Artifacts.h"
#include "tests/ui/MessageLoop.h"
#include "tests/ui/ShellAppSupport.h"
#include "tests/ui/ShellTestSupport.h"
#include "tests/ui/XServerSupport.h"

#include <gtest/gtest.h>

namespace
{
    using shelltest::utf8;

    // Keeps the analysis thread (session files) or the report thread (PDF, HTML) busy
    // until opened, so that a job started meanwhile waits behind it.
    class ThreadGate
    {
    public:
        enum Thread { analysis, report };

        explicit ThreadGate (Thread t) : thread (t)
        {
            auto held = std::make_shared<juce::WaitableEvent>();
            gate = held;
            if (thread == analysis)
                BackgroundAnalysis::post ([held] { held->wait (-1); });
            else
                ReportSteps::renderPages (1, [held] (int) { held->wait (-1); return juce::Image(); }, [] (std::vector<juce::Image>, const juce::String&) {});
        }

        ~ThreadGate() { open(); }

        void open() { gate->signal(); }

        // Every job queued behind the gate has run (its result posted, not yet handled).
        void waitForTheQueue()
        {
            open();
            if (thread == analysis)
                BackgroundAnalysis::waitUntilIdle();
            else
                EXPECT_TRUE (testsupport::runMessageLoopUntil ([] { return ReportSteps::jobsRunning() == 0; }, 120000));
        }

    private:
        Thread thread;
        std::shared_ptr<juce::WaitableEvent> gate;
    };

    juce::TextButton* boxButton (juce::AlertWindow& box, const juce::String& text)
    {
        for (auto* child : box.getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
                return b;
        return nullptr;
    }

    std::string run (const juce::StringArray& command)
    {
        juce::ChildProcess process;
        if (! process.start (command))
            return {};
        return process.readAllProcessOutput().toStdString();
    }

    std::vector<SweepResult> twoChannels()
    {
        std::vector<SweepResult> list;
        for (auto id : { "fl_tw", "fr_tw" })
        {
            SweepResult r;
            r.id = id;
            r.name = id;
            r.ir.assign (256, 0.0f);
            r.ir[12] = 1.0f;
            r.magDb.assign (1025, -6.0f);
            r.phaseDeg.assign (1025, 0.0f);
            list.push_back (r);
        }
        return list;
    }

    // The three kinds of file written in the background: the button, the thread that
    // writes it, the extension, the word the waiting box names it by, and what a complete
    // file of the given job holds (empty when complete).
    struct Write
    {
        const char* what;
        juce::TextButton SessionPanel::* button;
        ThreadGate::Thread thread;
        const char* extension;
        const char* named;
        std::function<juce::String (const juce::File&, size_t channels)> incomplete;
    };

    juce::String sessionIncomplete (const juce::File& file, size_t channels)
    {
        Session::Data d;
        juce::String error;
        if (! Session::load (d, file, error))
            return error;
        if (d.channels.size() != channels)
            return "channels: " + juce::String ((int) d.channels.size());
        for (const auto& c : d.channels)
            if (c.magDb.empty() || c.magDb.size() != c.phaseDeg.size())
                return "curves of " + c.id;
        return {};
    }

    juce::String pdfIncomplete (const juce::File& file, size_t)
    {
        // qpdf checks the structure, pdfinfo counts the pages.
        const auto check = run ({ "qpdf", "--check", file.getFullPathName() });
        if (check.find ("No syntax or stream encoding errors found") == std::string::npos)
            return check;
        const auto info = juce::String (run ({ "pdfinfo", file.getFullPathName() }));
        if (! info.contains ("Pages:") || info.fromFirstOccurrenceOf ("Pages:", false, false).trim().getIntValue() != 12)
            return info;
        return {};
    }

    juce::String htmlIncomplete (const juce::File& file, size_t)
    {
        const auto text = file.loadFileAsString();
        if (! text.startsWith ("<!DOCTYPE html>") || ! text.trimEnd().endsWith ("</html>"))
            return "not a whole page: " + juce::String (text.length()) + " characters";
        int charts = 0;
        for (int i = text.indexOf ("data:image/png;base64,"); i >= 0; i = text.indexOf (i + 1, "data:image/png;base64,"))
            ++charts;
        if (charts != 22)
            return "charts: " + juce::String (charts);
        return {};
    }

    const Write writes[] = {
        { "session", &SessionPanel::saveButton, ThreadGate::analysis, "tolm", "세션을 저장하는 중", sessionIncomplete },
        { "PDF", &SessionPanel::pdfButton, ThreadGate::report, "pdf", "PDF", pdfIncomplete },
        { "HTML", &SessionPanel::htmlButton, ThreadGate::report, "html", "HTML", htmlIncomplete },
    };

    struct CloseWhileWriting : public ::testing::Test
    {
        CloseWhileWriting()
        {
            shelltest::useProgramFonts();
            shelltest::useScratchSettings();
            DesktopFiles::setOverrides ([this] (const DesktopFiles::Request&) { return answer; }, [] (const juce::File&) {});
            window = std::make_unique<TolmApplication::MainWindow> ("Tolm", false);
            main = dynamic_cast<MainComponent*> (window->getContentComponent());
            panel = main->getSessionPanel();
            panel->getChartImages = [] { return reportjob::twentyTwoCharts(); };
        }

        ~CloseWhileWriting() override
        {
            window = nullptr;
            BackgroundAnalysis::waitUntilIdle();
            testsupport::runMessageLoopUntil ([] { return ReportSteps::jobsRunning() == 0; }, 120000);
            testsupport::runPostedMessages();
            DesktopFiles::setOverrides ({}, {});
            folder.deleteRecursively();
        }

        // Presses the button and answers the question about overwriting the file with
        // "덮어쓰기" when it comes; returns once the write has begun.
        void startWrite (juce::TextButton& button)
        {
            button.onClick();
            ASSERT_TRUE (testsupport::runMessageLoopUntil ([&]
            {
                if (auto* question = shelltest::findTopLevel<juce::AlertWindow>())
                    if (auto* replace = boxButton (*question, utf8 ("덮어쓰기")))
                        replace->triggerClick();
                return ! WritesInProgress::list().isEmpty();
            }, 20000)) << panel->statusLabel.getText();
        }

        shelltest::ScopedTestApplication app;
        juce::File folder = testsupport::scratchDir ("close-while-writing");
        juce::File answer;
        std::unique_ptr<TolmApplication::MainWindow> window;
        MainComponent* main = nullptr;
        SessionPanel* panel = nullptr;
    };
}

// Closed while each file is written (the session file of the largest job): the window
// says what it waits for, the program quits only once the file is complete on disk.
TEST_F (CloseWhileWriting, TheProgramQuitsWhenTheFileIsComplete)
{
    for (const auto& w : writes)
    {
        SCOPED_TRACE (w.what);
        const bool largest = juce::String (w.what) == "session";
        main->getSweepPanel()->loadResults (largest ? reportjob::largestJob() : twoChannels());
        main->getSweepPanel()->finishDisplayUpdate();
        const size_t channels = main->getSweepPanel()->getResults (false).size();
        answer = folder.getChildFile (juce::String ("job.") + w.extension);
        const int quitsBefore = app->quitRequests;

        {
            ThreadGate gate (w.thread);
            startWrite (panel->*(w.button));
            window->closeButtonPressed();
            EXPECT_EQ (app->quitRequests, quitsBefore) << "quit while the file was being written";
            auto* box = window->getWaitBox();
            ASSERT_NE (box, nullptr);
            EXPECT_TRUE (box->isShowing());
            EXPECT_NE (boxButton (*box, utf8 ("저장하지 않고 닫기")), nullptr);
            testsupport::runPostedMessages();
            EXPECT_TRUE (box->getDescription().contains (utf8 (w.named))) << box->getDescription();
            EXPECT_TRUE (box->getDescription().contains (answer.getFileName())) << box->getDescription();
        }

        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return app->quitRequests > quitsBefore; }, 300000))
            << panel->statusLabel.getText();
        EXPECT_EQ (window->getWaitBox(), nullptr);
        EXPECT_EQ (w.incomplete (answer, channels), juce::String());
        main->getSweepPanel()->loadResults ({});
    }
}

// The user chooses to quit without the file: the old file stays as it was, and no
// temporary file is left beside it.
TEST_F (CloseWhileWriting, QuittingWithoutTheFileLeavesTheOldOne)
{
    main->getSweepPanel()->loadResults (twoChannels());
    for (const auto& w : writes)
    {
        SCOPED_TRACE (w.what);
        answer = folder.getChildFile (juce::String ("old.") + w.extension);
        ASSERT_TRUE (answer.replaceWithText ("the old file"));
        const int quitsBefore = app->quitRequests;

        ThreadGate gate (w.thread);
        startWrite (panel->*(w.button));
        window->closeButtonPressed();
        ASSERT_NE (window->getWaitBox(), nullptr);
        auto* quit = boxButton (*window->getWaitBox(), utf8 ("저장하지 않고 닫기"));
        ASSERT_NE (quit, nullptr);
        quit->triggerClick();
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return app->quitRequests > quitsBefore; }, 5000));

        gate.waitForTheQueue();
        EXPECT_EQ (answer.loadFileAsString(), "the old file");
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no).size(),
                   (int) (&w - writes) + 1);

        // A program that goes on (the test's) writes again when asked.
        window = std::make_unique<TolmApplication::MainWindow> ("Tolm", false);
        main = dynamic_cast<MainComponent*> (window->getContentComponent());
        panel = main->getSessionPanel();
        panel->getChartImages = [] { return reportjob::twentyTwoCharts(); };
        main->getSweepPanel()->loadResults (twoChannels());
    }
}

// A load is dropped at once: the program quits without waiting, and nothing of the file
// reaches the screens.
TEST_F (CloseWhileWriting, ALoadInProgressIsDroppedAtOnce)
{
    answer = folder.getChildFile ("job.tolm");
    {
        Session::Data job;
        for (const auto& r : twoChannels())
            job.channels.push_back (Session::channelFromSweepResult (r));
        job.title = "Loaded job";
        juce::String error;
        ASSERT_TRUE (Session::save (job, answer, error)) << error;
    }

    ThreadGate gate (ThreadGate::analysis);
    panel->loadButton.onClick();
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return panel->isFileWorkRunning(); }, 5000));
    window->closeButtonPressed();
    EXPECT_EQ (app->quitRequests, 1);
    EXPECT_EQ (window->getWaitBox(), nullptr);
    EXPECT_FALSE (panel->isFileWorkRunning());

    gate.waitForTheQueue();
    testsupport::runPostedMessages();
    EXPECT_TRUE (panel->titleEditor.isEmpty());
    EXPECT_TRUE (main->getSweepPanel()->getResults (false).empty());
}

// "닫지 않기": the box goes, the file is written, and the program stays open. While the
// box waits, the instance lock says that the program is ending (a launch meanwhile says
// so); once the user keeps it, that it runs.
TEST_F (CloseWhileWriting, TheUserMayKeepTheProgramOpen)
{
    const auto lockFile = folder.getChildFile ("instance.lock");
    SingleInstanceLock held (lockFile), launch (lockFile);
    ASSERT_EQ (held.acquire(), SingleInstanceLock::Outcome::acquired);

    main->getSweepPanel()->loadResults (twoChannels());
    answer = folder.getChildFile ("kept.pdf");
    {
        ThreadGate gate (ThreadGate::report);
        startWrite (panel->pdfButton);
        EXPECT_FALSE (launch.holderIsFinishing());
        window->closeButtonPressed();
        ASSERT_NE (window->getWaitBox(), nullptr);
        EXPECT_TRUE (launch.holderIsFinishing());
        auto* keep = boxButton (*window->getWaitBox(), utf8 ("닫지 않기"));
        ASSERT_NE (keep, nullptr);
        keep->triggerClick();
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return window->getWaitBox() == nullptr; }, 5000));
        EXPECT_FALSE (launch.holderIsFinishing());
    }
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([] { return WritesInProgress::list().isEmpty(); }, 120000));
    testsupport::runPostedMessages();
    EXPECT_EQ (pdfIncomplete (answer, 0), juce::String());
    EXPECT_EQ (app->quitRequests, 0);
}

namespace
{
    // Holds a write at its last step: its temporary file complete and flushed, the replace
    // not yet made. The test makes its choice meanwhile, then lets the write go on.
    juce::WaitableEvent atReplace, replaceMayGo;
    void holdBeforeReplace (const juce::File&)
    {
        atReplace.signal();
        replaceMayGo.wait (60000);
    }

    struct HoldAtReplace
    {
        HoldAtReplace()
        {
            atReplace.reset();
            replaceMayGo.reset();
            Session::setBeforeReplaceHook (holdBeforeReplace);
        }
        ~HoldAtReplace()
        {
            replaceMayGo.signal();
            Session::setBeforeReplaceHook (nullptr);
        }
    };
}

// "저장하지 않고 닫기" chosen while the file is being written (its bytes written and
// flushed, the replace still to come): the old file stays byte for byte, and no temporary
// file is left beside it. Each kind of file written in the background.
TEST_F (CloseWhileWriting, QuittingWithoutTheFileDuringItsWriteLeavesTheOldOne)
{
    struct Kind { const char* what; juce::TextButton SessionPanel::* button; const char* extension; };
    const Kind kinds[] = { { "session", &SessionPanel::saveButton, "tolm" }, { "PDF", &SessionPanel::pdfButton, "pdf" },
                           { "HTML", &SessionPanel::htmlButton, "html" }, { "CSV", &SessionPanel::csvButton, "csv" } };

    // Bytes no writer makes: any change shows.
    juce::MemoryBlock old;
    {
        juce::Random random (67);
        for (int i = 0; i < 10000; ++i)
        {
            const char byte = (char) random.nextInt (256);
            old.append (&byte, 1);
        }
    }

    main->getSweepPanel()->loadResults (twoChannels());
    for (const auto& k : kinds)
    {
        SCOPED_TRACE (k.what);
        answer = folder.getChildFile (juce::String ("old.") + k.extension);
        ASSERT_TRUE (answer.replaceWithData (old.getData(), old.getSize()));
        const int quitsBefore = app->quitRequests;

        {
            const HoldAtReplace hold;
            startWrite (panel->*(k.button));
            ASSERT_TRUE (testsupport::runMessageLoopUntil ([] { return atReplace.wait (0); }, 120000)) << panel->statusLabel.getText();

            window->closeButtonPressed();
            ASSERT_NE (window->getWaitBox(), nullptr);
            auto* quit = boxButton (*window->getWaitBox(), utf8 ("저장하지 않고 닫기"));
            ASSERT_NE (quit, nullptr);
            quit->triggerClick();
            ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return app->quitRequests > quitsBefore; }, 5000));
        }   // the write goes on

        BackgroundAnalysis::waitUntilIdle();
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([] { return ReportSteps::jobsRunning() == 0 && WritesInProgress::list().isEmpty(); },
                                                       120000));
        juce::MemoryBlock now;
        ASSERT_TRUE (answer.loadFileAsData (now));
        EXPECT_TRUE (now == old) << "the old file was replaced (" << (int) now.getSize() << " bytes now)";
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no).size(),
                   (int) (&k - kinds) + 1) << "a temporary file was left";

        // A program that goes on (the test's) writes again when asked.
        window = std::make_unique<TolmApplication::MainWindow> ("Tolm", false);
        main = dynamic_cast<MainComponent*> (window->getContentComponent());
        panel = main->getSessionPanel();
        panel->getChartImages = [] { return reportjob::twentyTwoCharts(); };
        main->getSweepPanel()->loadResults (twoChannels());
    }
}

// A save that fails while the program waits to close (its job threw: no memory for the
// curves) keeps the program open with the failure in the status line: the close box never
// takes a file that is not on disk for saved.
TEST_F (CloseWhileWriting, AWriteThatThrowsKeepsTheProgramOpen)
{
    main->getSweepPanel()->loadResults (twoChannels());
    panel->getSessionDataLater = [] { return std::function<Session::Data()> ([]() -> Session::Data { throw std::bad_alloc(); }); };
    answer = folder.getChildFile ("failing.tolm");
    {
        ThreadGate gate (ThreadGate::analysis);
        startWrite (panel->saveButton);
        window->closeButtonPressed();
        ASSERT_NE (window->getWaitBox(), nullptr);
    }
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([] { return WritesInProgress::list().isEmpty(); }, 120000));
    testsupport::runPostedMessages();
    EXPECT_EQ (app->quitRequests, 0) << "quit as if the file were complete";
    EXPECT_EQ (window->getWaitBox(), nullptr);
    EXPECT_FALSE (answer.exists());
    EXPECT_EQ (panel->statusLabel.getText(), utf8 ("세션을 저장하지 못했습니다 (메모리가 부족합니다): ") + answer.getFullPathName());
}

// Return typed on the X server's keyboard at the box (its real window, the pointer over
// it) keeps the program open and the file being written: JUCE's focus on the box's first
// button, "저장하지 않고 닫기", once made Return quit without the file.
TEST_F (CloseWhileWriting, ReturnAtTheBoxKeepsTheProgramAndTheFile)
{
    xserver::Keyboard keyboard;
    xserver::Pointer pointer;
    if (! keyboard.available() || ! pointer.available())
        GTEST_SKIP() << "XTest is not available";

    main->getSweepPanel()->loadResults (twoChannels());
    answer = folder.getChildFile ("kept-by-return.tolm");
    {
        ThreadGate gate (ThreadGate::analysis);
        startWrite (panel->saveButton);
        window->closeButtonPressed();
        auto* box = window->getWaitBox();
        ASSERT_NE (box, nullptr);
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return xserver::windowPosition (*box).has_value(); }, 5000));
        pointer.moveTo (box->getScreenBounds().getCentre().withY (box->getScreenY() + 60));
        testsupport::runPostedMessages();
        keyboard.tap (xserver::Keyboard::Key::returnKey);
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return window->getWaitBox() == nullptr; }, 5000));
        EXPECT_EQ (app->quitRequests, 0) << "Return quit without the file";
    }
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([] { return WritesInProgress::list().isEmpty(); }, 120000));
    testsupport::runPostedMessages();
    EXPECT_EQ (sessionIncomplete (answer, 2), juce::String());
    EXPECT_EQ (app->quitRequests, 0);
}

// The main window's X window destroyed by another client (`xdotool windowclose`, a window
// manager that fails) is a close: while a file is written the box names it over a window
// made again, and the program quits once the file is complete; with nothing being written
// it quits at once. The program once ran on with no window at all.
TEST_F (CloseWhileWriting, ADestroyedWindowIsAClose)
{
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return xserver::windowPosition (*window).has_value(); }, 5000));
    main->getSweepPanel()->loadResults (twoChannels());
    answer = folder.getChildFile ("destroyed.tolm");
    {
        ThreadGate gate (ThreadGate::analysis);
        startWrite (panel->saveButton);
        const auto destroyed = window->getPeer()->getNativeHandle();
        ASSERT_TRUE (xserver::destroyWindow (*window));
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return window->getWaitBox() != nullptr; }, 5000))
            << "the destroyed window went unnoticed";
        EXPECT_EQ (app->quitRequests, 0) << "quit while the file was being written";
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return xserver::windowPosition (*window).has_value(); }, 5000))
            << "no window again for the box";
        EXPECT_NE (window->getPeer()->getNativeHandle(), destroyed);
    }
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return app->quitRequests == 1; }, 120000));
    EXPECT_EQ (sessionIncomplete (answer, 2), juce::String());

    ASSERT_TRUE (xserver::destroyWindow (*window));
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return app->quitRequests == 2; }, 5000))
        << "the destroyed window went unnoticed";
}
