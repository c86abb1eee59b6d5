// The window answers while a report is made: a click sent during a 12-page report is
// handled within 100 ms, and the status line says, on the screen, that the chart pictures
// are being made before the work that takes them holds the window.
//
// Real windows under Xvfb; the click is the X server's own (XTest, as xdotool sends it)
// from a second connection on a thread of its own, timed from the moment the server has
// taken it.

#include "panels/common/DesktopFiles.h"
#include "panels/session/ReportPreview.h"
#include "panels/session/SessionPanel.h"
#include "tests/session/ReportJob.h"
#include "tests/support/Artifacts.h"
#include "tests/ui/MessageLoop.h"
#include "tests/ui/PixelTestSupport.h"
#include "tests/ui/XServerSupport.h"

#include <gtest/gtest.h>

namespace
{
    juce::String u8 (const char* text) { return juce::String::fromUTF8 (text); }

    // The Save & Report screen in a window, with a button of its own below it that notes
    // when it was clicked.
    class ScreenWindow : public juce::DocumentWindow
    {
    public:
        ScreenWindow() : juce::DocumentWindow ("report responsiveness", juce::Colours::black, 0, true)
        {
            content.addAndMakeVisible (panel);
            content.addAndMakeVisible (probe);
            panel.setBounds (0, 0, 920, 610);
            probe.setButtonText ("probe");
            probe.setBounds (10, 620, 200, 40);
            probe.onClick = [this] { clickedAt = juce::Time::getMillisecondCounterHiRes(); };
            content.setSize (920, 670);
            setUsingNativeTitleBar (false);
            setContentNonOwned (&content, true);
            setTopLeftPosition (40, 40);
            setVisible (true);
        }

        ~ScreenWindow() override { clearContentComponent(); }

        juce::Component content;
        SessionPanel panel;
        juce::TextButton probe;
        double clickedAt = 0.0;
    };

    struct ReportWhileClicking : public ::testing::Test
    {
        ReportWhileClicking()
        {
            pixeltest::useProgramFonts();
            DesktopFiles::setOverrides ([this] (const DesktopFiles::Request&) { return answer; }, [] (const juce::File&) {});
            window.panel.getSessionData = [] { return reportjob::smallJob(); };
            window.panel.getChartImages = [] { return reportjob::twentyTwoCharts(); };
            EXPECT_TRUE (testsupport::runMessageLoopUntil ([this] { return xserver::screenShows (window.content); }, 20000))
                << "the X server never showed the window as painted";
        }

        ~ReportWhileClicking() override
        {
            DesktopFiles::setOverrides ({}, {});
            folder.deleteRecursively();
        }

        juce::String status() const { return window.panel.statusLabel.getText(); }

        // Presses the button, clicks the probe once the report is under way (its second
        // page made) and pumps until the report is done and the click handled; returns how
        // long the click waited, in ms (-1 when it was never handled).
        double clickDuringReport (juce::TextButton& start, std::function<bool()> reportDone)
        {
            const auto underWay = u8 ("2 / 12");
            start.onClick();
            bool clicked = false;
            testsupport::runMessageLoopUntil ([&]
            {
                if (! clicked && status().contains (underWay))
                {
                    clicked = true;
                    clicker.clickAt (window.probe.getScreenBounds().getCentre());
                }
                return reportDone();
            }, 120000);
            EXPECT_TRUE (clicked) << "the report never showed its second page";
            EXPECT_TRUE (reportDone()) << status();
            // A click the report kept waiting arrives after it: wait for it, to tell a late
            // click from a lost one.
            if (clicked)
                testsupport::runMessageLoopUntil ([&] { return window.clickedAt > 0.0 && clicker.sentAt.load() > 0.0; }, 20000);
            if (window.clickedAt <= 0.0 || clicker.sentAt.load() <= 0.0)
                return -1.0;
            return window.clickedAt - clicker.sentAt.load();
        }

        ScreenWindow window;
        xserver::Clicker clicker;
        juce::File folder = testsupport::scratchDir ("report-click");
        juce::File answer = folder.getChildFile ("report.pdf");
    };
}

TEST_F (ReportWhileClicking, AClickDuringATwelvePagePdfIsHandledWithin100Ms)
{
    ASSERT_TRUE (clicker.available()) << "libXtst.so.6 (xdotool's) is missing";
    const auto waited = clickDuringReport (window.panel.pdfButton, [this] { return status().startsWith (u8 ("PDF를 저장했습니다 (12페이지)")); });
    EXPECT_GE (waited, 0.0) << "the click was not handled";
    EXPECT_LT (waited, 100.0);
    EXPECT_TRUE (answer.existsAsFile());
}

TEST_F (ReportWhileClicking, AClickDuringATwelvePagePreviewIsHandledWithin100Ms)
{
    ASSERT_TRUE (clicker.available()) << "libXtst.so.6 (xdotool's) is missing";
    const auto previewOpen = []
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)) != nullptr)
                return true;
        return false;
    };
    const auto waited = clickDuringReport (window.panel.previewButton, previewOpen);
    EXPECT_GE (waited, 0.0) << "the click was not handled";
    EXPECT_LT (waited, 100.0);

    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            dialog->exitModalState (0);
    testsupport::runMessageLoopFor (200);
}

// While the chart provider paints its pictures the window cannot paint: the status line
// has said so on the screen before (what the X server shows there has changed).
TEST_F (ReportWhileClicking, TheStatusLineShowsThatPicturesAreMadeBeforeTheyAre)
{
    const auto onScreen = [this] { return xserver::screenPixels (window.panel.statusLabel.getScreenBounds()); };

    const auto before = onScreen();
    ASSERT_FALSE (before.empty());
    std::vector<juce::uint32> during;
    juce::String statusDuring;
    window.panel.getChartImages = [&]
    {
        statusDuring = status();
        during = onScreen();
        return reportjob::twentyTwoCharts();
    };

    answer = juce::File();   // the dialog is closed without a choice
    const auto statusBefore = status();
    window.panel.pdfButton.onClick();
    EXPECT_EQ (statusDuring, u8 ("차트 그림을 만드는 중..."));
    EXPECT_NE (during, before) << "the status line was not painted before the pictures were taken";
    testsupport::runPostedMessages();
    EXPECT_EQ (status(), statusBefore);
}
