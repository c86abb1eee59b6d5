#include "engine/analysis/BackgroundAnalysis.h"
#include "panels/common/DesktopFiles.h"
#include "panels/session/ReportSteps.h"
#include "session/ReportPages.h"
#include "session/ReportText.h"
#include "tests/session/PpmImage.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/ui/ShellAppSupport.h"
#include "tests/ui/SweepTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

// A job end to end: two channels measured on the time-alignment screen of the whole
// program (JACK's dummy server, the virtual car between outputs and microphone), saved
// into the Documents folder of the user's home, the program made anew with the same
// home, the session loaded, and the PDF written: the loaded delays are the measured ones
// and the PDF's first page is the page that shows them.

namespace
{
    // Lets a report's chart pictures be made, its dialog complete and the file work it
    // starts on the analysis thread end.
    void settle (const SessionPanel* session = nullptr)
    {
        if (session != nullptr)
            testsupport::runMessageLoopUntil ([session] { return ! session->isMakingChartImages(); }, 60000);
        testsupport::runPostedMessages();
        BackgroundAnalysis::waitUntilIdle();
        testsupport::runPostedMessages();
        testsupport::runMessageLoopUntil ([] { return ReportSteps::jobsRunning() == 0; }, 60000);
        testsupport::runPostedMessages();
    }
}

TEST (ReportJack, MeasuredDelaysSurviveARestartAndReachThePdf)
{
    if (const auto why = testsupport::jackSkipReason(); why.isNotEmpty())
        GTEST_SKIP() << why;
    charttest::useProgramFonts();

    const auto home = testsupport::scratchDir ("report-home");
    const auto documents = home.getChildFile ("Documents");
    ASSERT_TRUE (documents.createDirectory());
    testsupport::ScopedEnvironment environment ("HOME", home.getFullPathName());

    // The dialogs accept the proposed file (or, to open, the file saved).
    juce::File saved;
    DesktopFiles::setOverrides ([&saved] (const DesktopFiles::Request& r) { return r.save ? r.start : saved; },
                                [] (const juce::File&) {});

    std::vector<SweepResult> measured;
    {
        shelltest::ProgramOnJack rig ("report-jack");
        ASSERT_EQ (rig.open(), "");
        auto& m = *rig.program;
        auto& sweep = *m.getSweepPanel();
        m.showPanel ("sweep");
        sweep.setEnabledChannels ({ "fl_tw", "fr_tw" });
        sweep.lengthBox.setSelectedId (1);   // 0.5 s sweeps

        ASSERT_TRUE (rig.car.start ("output out_1 delay_ms 3.10; output out_2 delay_ms 2.00", rig.server)) << rig.car.lastLog;
        juce::String why;
        sweep.outputBox.setSelectedId (2, juce::sendNotificationSync);   // Out: 1
        ASSERT_TRUE (sweeptest::measureThrough (sweep, *sweep.getRows().at ("fl_tw").measureButton, why)) << why;
        sweep.outputBox.setSelectedId (3, juce::sendNotificationSync);   // Out: 2
        ASSERT_TRUE (sweeptest::measureThrough (sweep, *sweep.getRows().at ("fr_tw").measureButton, why)) << why;
        rig.car.stop();
        measured = sweep.getResults();
        ASSERT_EQ (measured.size(), 2u) << sweep.statusLabel.getText();
        // The car's 1.10 ms between them (both carry the same device latency).
        EXPECT_NEAR (measured[0].delayMs - measured[1].delayMs, 1.10, 0.03);

        m.showPanel ("session");
        auto& session = *m.getSessionPanel();
        session.titleEditor.setText ("Road test", false);
        session.saveButton.onClick();
        settle();
        const auto files = documents.findChildFiles (juce::File::findFiles, false, "*.tolm");
        ASSERT_EQ (files.size(), 1) << session.statusLabel.getText();
        saved = files[0];
        EXPECT_TRUE (saved.getFileName().startsWith ("Road test ")) << saved.getFileName();
    }

    shelltest::ProgramOnJack rig ("report-jack-again");
    ASSERT_EQ (rig.open(), "");
    auto& m = *rig.program;
    auto& session = *m.getSessionPanel();
    m.showPanel ("session");
    session.loadButton.onClick();
    settle();
    EXPECT_EQ (session.titleEditor.getText(), "Road test");
    const auto loaded = m.getSweepPanel()->getResults();
    ASSERT_EQ (loaded.size(), 2u) << session.statusLabel.getText();
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ (loaded[i].id, measured[i].id);
        EXPECT_EQ (loaded[i].delayMs, measured[i].delayMs);
        EXPECT_EQ (loaded[i].snrDb, measured[i].snrDb);
    }

    session.pdfButton.onClick();
    settle (&session);
    const auto pdfs = documents.findChildFiles (juce::File::findFiles, false, "*.pdf");
    ASSERT_EQ (pdfs.size(), 1) << session.statusLabel.getText();
    EXPECT_EQ (session.statusLabel.getText(), juce::String::fromUTF8 ("PDF를 저장했습니다 (2페이지): ") + pdfs[0].getFullPathName());

    // The first page as the program draws it for this job shows both measured delays...
    auto record = m.sessionDataFromScreens();
    record.title = "Road test";
    record.app = "0.4.6";
    std::vector<Session::PageText> texts;
    const auto page = Session::renderReportPage (record, m.reportChartImages(), 0, &texts);
    for (const auto& r : measured)
    {
        const auto delay = Session::fixedText (r.delayMs, 2) + " ms";
        EXPECT_TRUE (std::any_of (texts.begin(), texts.end(), [&] (const auto& t) { return t.text == delay; })) << delay;
    }

    // ... and is the PDF's first page.
    const auto prefix = home.getChildFile ("page").getFullPathName();
    juce::ChildProcess render;
    ASSERT_TRUE (render.start (juce::StringArray { "pdftoppm", "-f", "1", "-l", "1", "-scale-to-x", "1240", "-scale-to-y", "1755",
                                                   pdfs[0].getFullPathName(), prefix }));
    render.waitForProcessToFinish (60000);
    ASSERT_EQ (render.getExitCode(), 0u);
    const auto back = sessiontest::readPpm (home.getChildFile ("page-1.ppm"));
    ASSERT_EQ (back.getBounds(), page.getBounds());
    EXPECT_LT (sessiontest::meanDifference (back, page), 1.5);

    DesktopFiles::setOverrides ({}, {});
    home.deleteRecursively();
}
