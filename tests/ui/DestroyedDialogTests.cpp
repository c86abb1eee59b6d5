// A dialog whose X window another client destroys (`xdotool windowclose`, a window manager
// that fails, an X error) ends as its cancel would, and the main window answers the mouse
// and the keyboard again. The framework ignores the destruction: the dialog, still modal,
// once kept the main window from every click and key for good.
//
// The program's main window and its dialogs as real windows under Xvfb, with the window
// helpers the application makes at start (not a watch of the test's own), the dialog's
// window destroyed from another X connection, the click and the key sent through the X
// server.

#include "app/MainComponent.h"
#include "app/MainWindow.h"
#include "engine/analysis/BackgroundAnalysis.h"
#include "panels/common/DesktopFiles.h"
#include "panels/session/ReportSteps.h"
#include "panels/session/SessionPanel.h"
#include "tests/session/ReportJob.h"
#include "tests/support/Artifacts.h"
#include "tests/ui/MessageLoop.h"
#include "tests/ui/ShellAppSupport.h"
#include "tests/ui/ShellTestSupport.h"
#include "tests/ui/XServerSupport.h"

#include <gtest/gtest.h>


namespace
{
    std::vector<SweepResult> destroyedDialogChannels()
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

    int modalComponents()
    {
        return juce::ModalComponentManager::getInstance()->getNumModalComponents();
    }

    struct DestroyedDialog : public ::testing::Test
    {
        DestroyedDialog()
        {
            shelltest::useProgramFonts();
            shelltest::useScratchSettings();
            DesktopFiles::setOverrides ({}, [] (const juce::File&) {});
            // As the program makes them at start, before its first window.
            app->startWindowHelpers();
            window = std::make_unique<TolmApplication::MainWindow> ("Tolm", false);
            main = dynamic_cast<MainComponent*> (window->getContentComponent());
            panel = main->getSessionPanel();
            panel->getChartImages = [] { return reportjob::twentyTwoCharts(); };
            main->getSweepPanel()->loadResults (destroyedDialogChannels());
            main->getSweepPanel()->finishDisplayUpdate();
            main->showPanel ("session");
        }

        ~DestroyedDialog() override
        {
            window = nullptr;
            BackgroundAnalysis::waitUntilIdle();
            testsupport::runMessageLoopUntil ([] { return ReportSteps::jobsRunning() == 0; }, 120000);
            testsupport::runPostedMessages();
            DesktopFiles::setOverrides ({}, {});
            folder.deleteRecursively();
        }

        shelltest::ScopedTestApplication app;
        juce::File folder = testsupport::scratchDir ("destroyed-dialog");
        std::unique_ptr<TolmApplication::MainWindow> window;
        MainComponent* main = nullptr;
        SessionPanel* panel = nullptr;
    };
}

// Each dialog of the session screen, its window destroyed while it is open: it ends as
// its cancel would (nothing loaded, nothing written, the old file kept, the preview
// closed), and the main window is blocked no more: a real click on one of its buttons
// fires it, and a real key reaches its title field once a click has given it the focus.
TEST_F (DestroyedDialog, TheDialogEndsAndTheMainWindowAnswers)
{
    using Key = xserver::Keyboard::Key;
    xserver::Keyboard keyboard;
    xserver::Pointer pointer;
    if (! keyboard.available() || ! pointer.available())
        GTEST_SKIP() << "XTest is not available";
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return xserver::windowPosition (*window).has_value(); }, 5000));

    const auto existing = folder.getChildFile ("existing.tolm");
    struct Case
    {
        const char* what;
        juce::TextButton SessionPanel::* button;
        bool answerExistingFile;   // the save dialog answered at once with a file that exists
        std::function<juce::Component*()> dialog;
    };
    const auto fileChooser = [] () -> juce::Component* { return shelltest::findTopLevel<juce::FileChooserDialogBox>(); };
    const Case cases[] = {
        { "세션 불러오기", &SessionPanel::loadButton, false, fileChooser },
        { "세션 저장", &SessionPanel::saveButton, false, fileChooser },
        { "파일 덮어쓰기", &SessionPanel::saveButton, true, [] () -> juce::Component* { return shelltest::findTopLevel<juce::AlertWindow>(); } },
        { "리포트 미리보기", &SessionPanel::previewButton, false, [] () -> juce::Component* { return shelltest::findTopLevel<juce::DialogWindow>(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (existing.replaceWithText ("old"));
        if (c.answerExistingFile)
            DesktopFiles::setOverrides ([existing] (const DesktopFiles::Request&) { return existing; }, [] (const juce::File&) {});
        else
            DesktopFiles::setOverrides ({}, [] (const juce::File&) {});
        panel->titleEditor.setText ("x", juce::dontSendNotification);
        main->grabKeyboardFocus();

        (panel->*(c.button)).onClick();
        juce::Component* dialog = nullptr;
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&]
        {
            dialog = c.dialog();
            return dialog != nullptr && xserver::windowPosition (*dialog).has_value();
        }, 60000)) << "the dialog did not open";
        ASSERT_TRUE (dialog->isCurrentlyModal());
        const auto statusBefore = panel->statusLabel.getText();

        ASSERT_TRUE (xserver::destroyWindow (*dialog));
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return modalComponents() == 0; }, 5000))
            << "the dialog stayed modal without its window";
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return c.dialog() == nullptr || ! c.dialog()->isOnDesktop(); }, 5000))
            << "the dialog stayed on its gone window";
        testsupport::runPostedMessages();
        EXPECT_FALSE (panel->isFileWorkRunning());
        EXPECT_EQ (panel->statusLabel.getText(), statusBefore);
        EXPECT_EQ (existing.loadFileAsString(), "old");
        EXPECT_FALSE (panel->titleEditor.isCurrentlyBlockedByAnotherModalComponent());

        // A click on a button of the main window fires it (its action stood in for here:
        // the test only asks whether the click arrives).
        auto& button = panel->csvButton;
        const auto action = button.onClick;
        int clicks = 0;
        button.onClick = [&clicks] { ++clicks; };
        pointer.moveTo (button.getScreenBounds().getCentre());
        pointer.press();
        pointer.release();
        EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { return clicks > 0; }, 5000))
            << "the click did not reach the main window's button";
        testsupport::runPostedMessages();
        button.onClick = action;
        EXPECT_EQ (clicks, 1);

        // A click on the title field gives it the keyboard focus, and a key typed on the
        // server's keyboard reaches it.
        pointer.moveTo (panel->titleEditor.getScreenBounds().getCentre());
        pointer.press();
        pointer.release();
        EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { return panel->titleEditor.hasKeyboardFocus (true); }, 5000))
            << "the click did not give the title field the focus";
        keyboard.tap (Key::space);
        EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { return panel->titleEditor.getText().length() == 2; }, 5000))
            << "the key did not reach the title field: " << panel->titleEditor.getText();
        EXPECT_TRUE (panel->titleEditor.getText().contains (" "));
    }
}
