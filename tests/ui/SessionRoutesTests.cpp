#include "app/MainComponent.h"
#include "engine/analysis/BackgroundAnalysis.h"
#include "panels/common/DesktopFiles.h"
#include "panels/session/ReportSteps.h"
#include "engine/stores/MicCalibration.h"
#include "engine/stores/ReferenceLevels.h"
#include "session/HtmlReport.h"
#include "session/ReportPages.h"
#include "session/ReportText.h"
#include "session/SessionConversions.h"

#include "session/SessionFile.h"
#include "tests/session/ReportJob.h"
#include "tests/support/Artifacts.h"
#include "tests/ui/MessageLoop.h"
#include "tests/ui/ShellAppSupport.h"
#include "tests/ui/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

// The shell's side of saving and reporting: the record assembled from the screens, a
// loaded record's channels back on the time-alignment screen, the reports' chart pictures
// and the panel pictures they are made from.

namespace
{
    using shelltest::utf8;

    // Runs the message loop until the screen's file work (a save or a load) has ended.
    void sessionFileWorkDone (SessionPanel& panel)
    {
        testsupport::runPostedMessages();
        EXPECT_TRUE (testsupport::runMessageLoopUntil ([&panel] { return ! panel.isFileWorkRunning(); }, 60000));
        testsupport::runPostedMessages();
    }

    std::vector<SweepResult> twoChannels()
    {
        std::vector<SweepResult> list;
        for (auto [id, name, delay] : { std::tuple { "fl_tw", "FL Tweeter", 1.25f }, std::tuple { "fr_tw", "FR Tweeter", 2.75f } })
        {
            SweepResult r;
            r.id = id;
            r.name = name;
            r.colour = 0xff30d158;
            r.ir.assign (256, 0.0f);
            r.ir[12] = 1.0f;
            r.magDb.assign (1025, -6.0f);
            r.phaseDeg.assign (1025, 0.0f);
            r.delayMs = delay;
            r.snrDb = 40.0f;
            list.push_back (r);
        }
        return list;
    }

    struct SessionRoutes : public ::testing::Test
    {
        SessionRoutes()
        {
            shelltest::useProgramFonts();
            shelltest::useScratchSettings();
            main.setVisible (true);
        }

        ~SessionRoutes() override { DesktopFiles::setOverrides ({}, {}); }

        static juce::StringArray captions (const ChartImages& charts)
        {
            juce::StringArray c;
            for (const auto& [caption, image] : charts)
            {
                c.add (caption);
                EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 1230, 700)) << caption;
            }
            return c;
        }

        MainComponent main;
    };
}

TEST_F (SessionRoutes, PanelShots)
{
    auto& session = *main.getSessionPanel();
    main.showPanel ("session");
    const auto shown = session.getBounds();

    for (const auto& [id, w, h] : { std::tuple { "manual", 1230, 780 }, std::tuple { "session", 0, 700 },
                                    std::tuple { "session", 920, -1 }, std::tuple { "nosuchpanel", 100, 100 } })
    {
        const auto shot = main.capturePanelShot (id, w, h, { utf8 ("세션 저장...") });
        EXPECT_FALSE (shot.image.isValid()) << id;
        EXPECT_TRUE (shot.buttons.empty()) << id;
    }
    EXPECT_EQ (session.getBounds(), shown);

    // The visible screen at another size: the button found where that layout puts it (the
    // right card's second row), an unknown text not found; the screen keeps its place.
    const auto shot = main.capturePanelShot ("session", 920, 610, { utf8 ("세션 저장..."), "No such button" });
    ASSERT_TRUE (shot.image.isValid());
    EXPECT_EQ (shot.image.getBounds(), juce::Rectangle<int> (0, 0, 920, 610));
    ASSERT_EQ (shot.buttons.size(), 1u);
    EXPECT_EQ (shot.buttons.at (utf8 ("세션 저장...")), juce::Rectangle<int> (478, 96, 150, 36));
    EXPECT_TRUE (session.isVisible());
    EXPECT_EQ (session.getBounds(), shown);

    // A hidden screen stays hidden.
    auto* sweep = main.findPanel ("sweep");
    ASSERT_FALSE (sweep->isVisible());
    EXPECT_TRUE (main.capturePanelShot ("sweep", 1230, 700, {}).image.isValid());
    EXPECT_FALSE (sweep->isVisible());

    // Depth first: a text two buttons show maps to the first in child order.
    juce::Component root, group;
    juce::TextButton first ("Same"), second ("Same"), other ("Other");
    root.addAndMakeVisible (group);
    group.addAndMakeVisible (other);
    group.addAndMakeVisible (first);
    root.addAndMakeVisible (second);
    EXPECT_EQ (MainComponent::findButtonByText (root, "Same"), &first);
    EXPECT_EQ (MainComponent::findButtonByText (root, "Missing"), nullptr);
}

TEST_F (SessionRoutes, ChartPicturesFollowTheResults)
{
    EXPECT_TRUE (main.reportChartImages().empty());

    main.getSweepPanel()->loadResults (twoChannels());
    auto* align = main.getXoverAlignPanel();
    ASSERT_TRUE (align->measured.empty());   // never shown: its list was never pulled
    EXPECT_EQ (captions (main.reportChartImages()), juce::StringArray ("Time Alignment", "Crossover Align"));
    EXPECT_EQ (align->measured.size(), 2u);  // pulled afresh before its picture

    main.getAcousticsPanel()->result.valid = true;
    EXPECT_EQ (captions (main.reportChartImages()), juce::StringArray ("Time Alignment", "Crossover Align", "Room Acoustics"));

    main.getDistortionPanel()->result.valid = true;
    EXPECT_EQ (captions (main.reportChartImages()),
               juce::StringArray ("Time Alignment", "Crossover Align", "Distortion Sweep", "Room Acoustics"));

    main.getSweepPanel()->loadResults ({});
    EXPECT_EQ (captions (main.reportChartImages()), juce::StringArray ("Distortion Sweep", "Room Acoustics"));
}

// The program's report buttons make the chart pictures a piece per timer tick after the
// press, so that the window reads its input between them (a large job's screens take tens
// of milliseconds each to paint): the same pictures as made at once, and another report
// button pressed meanwhile starts nothing.
TEST_F (SessionRoutes, ReportPicturesAreMadeInStepsAsTheyAreAtOnce)
{
    main.getSweepPanel()->loadResults (twoChannels());
    main.getAcousticsPanel()->result.valid = true;
    main.getDistortionPanel()->result.valid = true;
    main.showPanel ("session");

    ChartImages stepped;
    bool done = false;
    main.makeReportChartImages ([&] (ChartImages charts) { stepped = std::move (charts); done = true; });
    EXPECT_FALSE (done);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&done] { return done; }, 60000));
    EXPECT_EQ (captions (stepped), captions (main.reportChartImages()));
    EXPECT_EQ (captions (stepped), juce::StringArray ("Time Alignment", "Crossover Align", "Distortion Sweep", "Room Acoustics"));

    // Through the buttons: the PDF's dialog comes once the pictures are made, once.
    auto& panel = *main.getSessionPanel();
    std::vector<DesktopFiles::Request> dialogs;
    DesktopFiles::setOverrides ([&dialogs] (const DesktopFiles::Request& r) { dialogs.push_back (r); return juce::File(); },
                                [] (const juce::File&) {});
    const auto statusBefore = panel.statusLabel.getText();
    panel.pdfButton.onClick();
    EXPECT_TRUE (panel.isMakingChartImages());
    EXPECT_EQ (panel.statusLabel.getText(), utf8 ("차트 그림을 만드는 중..."));
    EXPECT_TRUE (dialogs.empty());
    for (auto* other : { &panel.previewButton, &panel.htmlButton, &panel.pdfButton })
        other->onClick();
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&panel] { return ! panel.isMakingChartImages(); }, 60000));
    testsupport::runPostedMessages();
    ASSERT_EQ (dialogs.size(), 1u);
    EXPECT_EQ (dialogs[0].title, utf8 ("PDF로 저장"));
    EXPECT_EQ (ReportSteps::jobsRunning(), 0);   // no preview was started meanwhile
    EXPECT_EQ (panel.statusLabel.getText(), statusBefore);
}

// A screen's picture is painted a piece at a time (its own paint, each child, what is
// painted over them), the window answering between the pieces: the same pixels as JUCE's
// snapshot of the screen at that size, for every screen a report pictures.
TEST_F (SessionRoutes, ScreenPicturesPaintedInPiecesAreTheScreensOwnSnapshot)
{
    main.getSweepPanel()->loadResults (twoChannels());
    main.getAcousticsPanel()->result.valid = true;
    main.getDistortionPanel()->result.valid = true;
    main.getXoverAlignPanel()->refreshChannels();
    main.showPanel ("session");

    for (const auto* id : { "sweep", "xoveralign", "distortion", "acoustics", "session" })
    {
        SCOPED_TRACE (id);
        auto* panel = main.findPanel (id);
        ASSERT_NE (panel, nullptr);
        const auto bounds = panel->getBounds();
        const bool visible = panel->isVisible();
        auto wholeSnapshot = [&]
        {
            panel->setVisible (false);
            panel->setBounds (0, 0, 1230, 700);
            auto image = panel->createComponentSnapshot ({ 0, 0, 1230, 700 }, false, 1.0f);
            panel->setBounds (bounds);
            panel->setVisible (visible);
            return image;
        };
        // Painted once at that size first: the time-alignment charts keep what a first paint
        // makes, and draw a repaint of the same view from it (to within a unit of colour).
        wholeSnapshot();
        const auto stepped = main.capturePanelShot (id, 1230, 700, {}).image;
        EXPECT_EQ (panel->getBounds(), bounds);
        EXPECT_EQ (panel->isVisible(), visible);
        const auto whole = wholeSnapshot();

        ASSERT_TRUE (stepped.isValid());
        ASSERT_EQ (stepped.getBounds(), whole.getBounds());
        ASSERT_EQ (stepped.getFormat(), whole.getFormat());
        int differing = 0;
        for (int y = 0; y < whole.getHeight(); ++y)
            for (int x = 0; x < whole.getWidth(); ++x)
                if (stepped.getPixelAt (x, y) != whole.getPixelAt (x, y) && ++differing < 4)
                    ADD_FAILURE() << "at " << x << ", " << y << ": " << stepped.getPixelAt (x, y).toDisplayString (true) << " in pieces, "
                                  << whole.getPixelAt (x, y).toDisplayString (true) << " whole";
        EXPECT_EQ (differing, 0);
    }
}

// The pieces of a picture are painted a step each: the window laying the screen out or
// showing it between two steps is where the screen belongs afterwards, and the picture
// keeps its own layout.
TEST_F (SessionRoutes, AScreenLaidOutBetweenThePiecesOfItsPictureKeepsTheWindowsPlace)
{
    main.getSweepPanel()->loadResults (twoChannels());
    auto* sweep = main.findPanel ("sweep");
    ASSERT_FALSE (sweep->isVisible());
    const auto whole = main.capturePanelShot ("sweep", 1230, 700, {}).image;

    PanelShot shot;
    auto steps = main.panelShotSteps ("sweep", 1230, 700, {}, {}, [&shot] (PanelShot made) { shot = std::move (made); });
    ASSERT_GT (steps.size(), 3u);
    steps.front()();
    steps.pop_front();
    EXPECT_FALSE (sweep->isVisible());
    const juce::Rectangle<int> placed (3, 5, 700, 400);
    sweep->setBounds (placed);    // as the window lays its screens out
    sweep->setVisible (true);     // and shows one
    for (auto& step : steps)
        step();
    EXPECT_EQ (sweep->getBounds(), placed);
    EXPECT_TRUE (sweep->isVisible());
    ASSERT_TRUE (shot.image.isValid());
    EXPECT_EQ (shot.image.getBounds(), whole.getBounds());
}

TEST_F (SessionRoutes, RecordNamesTheOutputTheDistortionWasMeasuredOn)
{
    auto& distortion = *main.getDistortionPanel();
    distortion.result.valid = true;
    distortion.result.worstThdPct = 1.5f;
    distortion.resultChannelName = "Out 2";
    distortion.outputBox.setSelectedItemIndex (0, juce::dontSendNotification);
    ASSERT_NE (distortion.outputBox.getText(), "Out 2");

    main.getSweepPanel()->loadResults (twoChannels());
    const auto d = main.getSessionPanel()->getSessionData();
    EXPECT_TRUE (d.distortion.valid);
    EXPECT_EQ (d.distortion.channelName, "Out 2");
    EXPECT_FLOAT_EQ (d.distortion.worstThdPct, 1.5f);
    ASSERT_EQ (d.channels.size(), 2u);
    EXPECT_EQ (d.channels[0].name, "FL Tweeter");
    EXPECT_TRUE (d.title.isEmpty());
}

// Saved from one program, loaded into another: the time-alignment screen shows the saved
// channels and the editors the saved texts.
TEST_F (SessionRoutes, SaveAndLoadAcrossPrograms)
{
    const auto folder = testsupport::scratchDir ("session-routes");
    const auto file = folder.getChildFile ("car.tolm");
    DesktopFiles::setOverrides ([file] (const DesktopFiles::Request&) { return file; }, [] (const juce::File&) {});

    main.getSweepPanel()->loadResults (twoChannels());
    auto& panel = *main.getSessionPanel();
    panel.titleEditor.setText ("Job 7", false);
    panel.saveButton.onClick();
    sessionFileWorkDone (panel);
    ASSERT_TRUE (file.existsAsFile()) << panel.statusLabel.getText();

    MainComponent other;
    auto& otherPanel = *other.getSessionPanel();
    otherPanel.loadButton.onClick();
    sessionFileWorkDone (otherPanel);
    EXPECT_EQ (otherPanel.titleEditor.getText(), "Job 7");
    const auto loaded = other.getSweepPanel()->getResults();
    ASSERT_EQ (loaded.size(), 2u);
    EXPECT_EQ (loaded[0].id, "fl_tw");
    EXPECT_FLOAT_EQ (loaded[0].delayMs, 1.25f);
    EXPECT_FLOAT_EQ (loaded[1].delayMs, 2.75f);
    EXPECT_TRUE (otherPanel.statusLabel.getText().startsWith (utf8 ("불러왔습니다: car.tolm   측정 채널 2개")));
    folder.deleteRecursively();
}

// A job reloaded and saved again keeps its distortion and room-acoustics results and its
// measurement time, in the file and in every report, until a new measurement replaces them.
TEST_F (SessionRoutes, ReloadKeepsTheDistortionAndRoomBlocks)
{
    const auto folder = testsupport::scratchDir ("session-reload");
    auto target = std::make_shared<juce::File> (folder.getChildFile ("first.tolm"));
    DesktopFiles::setOverrides ([target] (const DesktopFiles::Request&) { return *target; }, [] (const juce::File&) {});
    const auto settle = [] (SessionPanel& panel) { sessionFileWorkDone (panel); };

    main.getSweepPanel()->loadResults (twoChannels());
    auto& distortion = *main.getDistortionPanel();
    distortion.result.valid = true;
    distortion.result.freqs = { 100.0f, 1000.0f };
    distortion.result.thdPct = { 1.0f, 2.0f };
    distortion.result.rubBuzzPct = { 0.1f, 0.2f };
    distortion.result.worstThdPct = 2.5f;
    distortion.resultChannelName = "Out 1";
    auto& acoustics = *main.getAcousticsPanel();
    acoustics.result.valid = true;
    acoustics.result.t20Ms = 350.0f;
    acoustics.result.bandCentres = { 125.0f, 250.0f };
    acoustics.result.bandT20Ms = { 400.0f, 380.0f };
    main.getSessionPanel()->saveButton.onClick();
    settle (*main.getSessionPanel());
    ASSERT_TRUE (target->existsAsFile()) << main.getSessionPanel()->statusLabel.getText();

    MainComponent other;
    auto& panel = *other.getSessionPanel();
    panel.loadButton.onClick();
    settle (panel);
    *target = folder.getChildFile ("second.tolm");
    panel.saveButton.onClick();
    settle (panel);
    ASSERT_TRUE (target->existsAsFile()) << panel.statusLabel.getText();

    // The second file holds the first one's blocks and measurement time.
    const auto first = folder.getChildFile ("first.tolm").loadFileAsString();
    const auto second = target->loadFileAsString();
    const auto blocks = [] (const juce::String& t) { return t.fromFirstOccurrenceOf ("\"distortion\"", true, false); };
    const auto createdAt = [] (const juce::String& t)
    {
        return t.fromFirstOccurrenceOf ("\"createdAt\": \"", false, false).upToFirstOccurrenceOf ("\"", false, false);
    };
    ASSERT_TRUE (blocks (first).contains ("\"acoustics\""));
    EXPECT_EQ (blocks (second), blocks (first));
    EXPECT_EQ (createdAt (second), createdAt (first));

    // Every report: the first page shows both blocks and the job's measurement time beside
    // the report's own; no picture of another job's screens.
    const auto record = panel.getSessionData();
    std::vector<Session::PageText> texts;
    Session::renderReportPage (record, {}, 0, &texts);
    const auto shows = [&texts] (const juce::String& text)
    {
        return std::any_of (texts.begin(), texts.end(), [&] (const Session::PageText& t) { return t.text.contains (text); });
    };
    EXPECT_TRUE (shows (utf8 ("왜율")));
    EXPECT_TRUE (shows (utf8 ("실내 음향")));
    EXPECT_TRUE (shows (utf8 ("측정 ") + Session::formatDate (createdAt (first)) + utf8 ("   ·   작성 ")));
    EXPECT_EQ (captions (other.reportChartImages()), juce::StringArray ("Time Alignment", "Crossover Align"));

    // A new distortion measurement replaces the loaded block; the room block stays.
    auto& otherDistortion = *other.getDistortionPanel();
    otherDistortion.result = {};
    otherDistortion.result.valid = true;
    otherDistortion.result.worstThdPct = 9.0f;
    ++otherDistortion.resultCount;
    const auto after = panel.getSessionData();
    EXPECT_FLOAT_EQ (after.distortion.worstThdPct, 9.0f);
    EXPECT_TRUE (after.acoustics.valid);
    EXPECT_FLOAT_EQ (after.acoustics.t20Ms, 350.0f);
    folder.deleteRecursively();
}

namespace
{
    // The reference levels and calibration of a record, for comparing two.
    struct Reference
    {
        float outputRefDBFS, targetSPL, inputTargetDBFS, micCalOffset;
        bool micCalibrated;
        juce::String micCalFile;

        static Reference of (const Session::Reference& d)
        {
            return { d.outputRefDBFS, d.targetSPL, d.inputTargetDBFS, d.micCalOffset, d.micCalibrated, d.micCalFile };
        }
        bool operator== (const Reference& o) const
        {
            return outputRefDBFS == o.outputRefDBFS && targetSPL == o.targetSPL && inputTargetDBFS == o.inputTargetDBFS
                   && micCalOffset == o.micCalOffset && micCalibrated == o.micCalibrated && micCalFile == o.micCalFile;
        }
        friend std::ostream& operator<< (std::ostream& s, const Reference& r)
        {
            return s << r.outputRefDBFS << "/" << r.targetSPL << "/" << r.inputTargetDBFS << " cal " << r.micCalibrated << " "
                     << r.micCalOffset << " '" << r.micCalFile << "'";
        }
    };

    // The program's own reference levels for one test, put back afterwards.
    struct ProgramReference
    {
        explicit ProgramReference (Reference r) : before (current())
        {
            set (r);
        }
        ~ProgramReference() { set (before); }

        static Reference current()
        {
            auto& l = ReferenceLevels::getInstance();
            return { l.outputRefDBFS.load(), l.targetSPL.load(), l.inputTargetDBFS.load(), l.micCalOffset.load(),
                     l.micCalibrated.load(), MicCalibration::getInstance().getFileName() };
        }
        static void set (const Reference& r)
        {
            auto& l = ReferenceLevels::getInstance();
            l.outputRefDBFS = r.outputRefDBFS;
            l.targetSPL = r.targetSPL;
            l.inputTargetDBFS = r.inputTargetDBFS;
            l.micCalOffset = r.micCalOffset;
            l.micCalibrated = r.micCalibrated;
        }

        Reference before;
    };

    // A job of two channels measured with this reference, at a time of its own.
    Session::Data jobWith (const Reference& r, const juce::String& createdAt)
    {
        Session::Data d;
        for (const auto& c : twoChannels())
            d.channels.push_back (Session::channelFromSweepResult (c));
        d.outputRefDBFS = r.outputRefDBFS;
        d.targetSPL = r.targetSPL;
        d.inputTargetDBFS = r.inputTargetDBFS;
        d.micCalOffset = r.micCalOffset;
        d.micCalibrated = r.micCalibrated;
        d.micCalFile = r.micCalFile;
        d.createdAt = createdAt;
        d.title = "Old job";
        return d;
    }
}

// A reloaded job is the job as it was measured: its reference levels, calibration and
// measurement time are in the summary, every report and the next save, whatever the
// program's own settings, until a new time-alignment measurement replaces its channels.
TEST_F (SessionRoutes, ReloadKeepsTheJobsReferenceUntilItsChannelsAreMeasuredAgain)
{
    const Reference program { -20.0f, 85.0f, -18.0f, 0.0f, false, {} };
    const ProgramReference levels (program);
    ASSERT_TRUE (MicCalibration::getInstance().getFileName().isEmpty());

    const auto folder = testsupport::scratchDir ("session-reference");
    auto target = std::make_shared<juce::File>();
    DesktopFiles::setOverrides ([target] (const DesktopFiles::Request&) { return *target; }, [] (const juce::File&) {});
    const juce::String measuredAt ("2025-03-01T10:00:00.000+09:00");

    const Reference jobs[] = { { -12.0f, 90.0f, -24.0f, 3.25f, true, utf8 ("측정마이크 보정.txt") },
                               { 0.0f, 0.0f, 0.0f, 0.0f, false, {} } };
    for (const auto& job : jobs)
    {
        SCOPED_TRACE (testing::PrintToString (job));
        MainComponent m;
        auto& panel = *m.getSessionPanel();
        *target = folder.getChildFile ("job.tolm");
        juce::String error;
        ASSERT_TRUE (Session::save (jobWith (job, measuredAt), *target, error)) << error;
        panel.loadButton.onClick();
        sessionFileWorkDone (panel);
        ASSERT_EQ (m.getSweepPanel()->getResults (false).size(), 2u) << panel.statusLabel.getText();

        const auto record = panel.getSessionData();
        EXPECT_EQ (Reference::of (record), job);
        EXPECT_EQ (record.createdAt, measuredAt);

        // The summary, the report pages and the HTML page say what the job was measured with.
        const auto summary = panel.summaryLabel.getText();
        const auto html = Session::htmlDocument (record, {}, juce::Time::getCurrentTime());
        std::vector<Session::PageText> texts;
        Session::renderReportPage (record, {}, 0, &texts);
        const auto onPage = [&texts] (const juce::String& text)
        {
            return std::any_of (texts.begin(), texts.end(), [&] (const Session::PageText& t) { return t.text == text; });
        };
        EXPECT_TRUE (summary.contains (utf8 ("출력 ") + Session::fixedText (job.outputRefDBFS, 1) + " dBFS")) << summary;
        EXPECT_TRUE (onPage (Session::fixedText (job.targetSPL, 1) + " dB SPL"));
        EXPECT_TRUE (html.contains (Session::fixedText (job.inputTargetDBFS, 1) + " dBFS"));
        if (job.micCalibrated)
        {
            EXPECT_TRUE (summary.contains (utf8 ("마이크 보정 3."))) << summary;
            EXPECT_FALSE (summary.contains (utf8 ("마이크 보정 없음"))) << summary;
            EXPECT_TRUE (html.contains (utf8 (" dB 오프셋 / ") + job.micCalFile));
            EXPECT_TRUE (onPage (job.micCalFile));
            EXPECT_FALSE (onPage (utf8 ("없음")));
        }

        // Saved again: the job's reference and time, not the program's.
        *target = folder.getChildFile ("again.tolm");
        target->deleteFile();   // a new file: no question about overwriting
        panel.saveButton.onClick();
        sessionFileWorkDone (panel);
        Session::Data again;
        ASSERT_TRUE (Session::load (again, *target, error)) << error << panel.statusLabel.getText();
        EXPECT_EQ (Reference::of (again), job);
        EXPECT_EQ (again.createdAt, measuredAt);

        // A channel measured now: the job holds today's measurement with the program's
        // reference, dated when it is saved or reported.
        auto* sweep = m.getSweepPanel();
        sweep->storeResult ("fl_tw", sweep->getStoredResults().at ("fl_tw"));
        const auto measured = panel.getSessionData();
        EXPECT_EQ (Reference::of (measured), program);
        EXPECT_TRUE (measured.createdAt.isEmpty()) << measured.createdAt;
    }
    folder.deleteRecursively();
}

// Channels measured now beside loaded ones measured with another reference or calibration:
// the record can hold one reference, so it says that they differ, and the summary, the
// report pages and the HTML page name none (neither the loaded channels' calibration nor
// the program's); the next save keeps that and reads back so. Loaded channels all measured
// again, or measured with the program's own reference, are one reference as before.
TEST_F (SessionRoutes, NewChannelsBesideLoadedOnesOfAnotherReferenceAreReportedAsMixed)
{
    const Reference program { -20.0f, 85.0f, -18.0f, 0.0f, false, {} };
    const ProgramReference levels (program);
    const Reference calibrated { -12.0f, 90.0f, -24.0f, 3.25f, true, utf8 ("UMIK-1 보정.txt") };
    const auto folder = testsupport::scratchDir ("session-mixed");
    auto target = std::make_shared<juce::File>();
    DesktopFiles::setOverrides ([target] (const DesktopFiles::Request&) { return *target; }, [] (const juce::File&) {});
    const auto differs = utf8 ("채널마다 다름");

    struct Case { const char* what; Reference job; std::vector<const char*> measured; bool mixed; };
    const Case cases[] = {
        { "one of two channels measured again", calibrated, { "fl_tw" }, true },
        { "a channel the job lacks measured", calibrated, { "ce_tw" }, true },
        { "both channels measured again", calibrated, { "fl_tw", "fr_tw" }, false },
        { "the job's reference is the program's", program, { "fl_tw" }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MainComponent m;
        auto& panel = *m.getSessionPanel();
        *target = folder.getChildFile ("job.tolm");
        juce::String error;
        ASSERT_TRUE (Session::save (jobWith (c.job, "2025-03-01T10:00:00.000+09:00"), *target, error)) << error;
        panel.loadButton.onClick();
        sessionFileWorkDone (panel);
        auto* sweep = m.getSweepPanel();
        ASSERT_EQ (sweep->getStoredResults().size(), 2u) << panel.statusLabel.getText();
        const auto anyResult = sweep->getStoredResults().begin()->second;
        for (auto* id : c.measured)
            sweep->storeResult (id, anyResult);

        const auto record = panel.getSessionData();
        EXPECT_EQ (record.referenceMixed, c.mixed);
        EXPECT_EQ (Reference::of (record), program);   // the newest measurement's

        const auto summary = SessionPanel::summaryText (record);
        const auto html = Session::htmlDocument (record, {}, juce::Time::getCurrentTime());
        std::vector<Session::PageText> texts;
        Session::renderReportPage (record, {}, 0, &texts);
        // A text on the page, on one line or wrapped over the lines of its cell (each
        // further line below the one before at the same left edge).
        const auto onPage = [&texts] (const juce::String& text)
        {
            const auto whole = text.removeCharacters (" ");
            for (size_t i = 0; i < texts.size(); ++i)
            {
                juce::String drawn = texts[i].text.removeCharacters (" ");
                for (size_t k = i + 1; drawn.length() < whole.length() && k < texts.size(); ++k)
                    if (texts[k].area.getX() == texts[i].area.getX() && texts[k].area.getY() > texts[k - 1].area.getY()
                        && texts[k].page == texts[i].page)
                        drawn << texts[k].text.removeCharacters (" ");
                    else
                        break;
                if (texts[i].text == text || (drawn == whole && texts[i].text.isNotEmpty()))
                    return true;
            }
            return false;
        };
        EXPECT_EQ (summary.contains (differs), c.mixed) << summary;
        EXPECT_EQ (onPage (differs), c.mixed);
        EXPECT_EQ (html.contains (differs), c.mixed);
        EXPECT_EQ (onPage (utf8 ("채널별 측정 기준")), c.mixed);
        EXPECT_EQ (html.contains (utf8 ("채널별 측정 기준")), c.mixed);
        if (c.mixed)
        {
            // Every item differs: no shared value is claimed, and each channel is named with
            // its own, in the summary, the pages and the HTML page.
            EXPECT_FALSE (summary.contains (utf8 ("마이크 보정 없음")) || summary.contains (utf8 ("출력 -"))) << summary;
            EXPECT_FALSE (onPage (calibrated.micCalFile));
            for (const auto& ch : record.channels)
            {
                SCOPED_TRACE (ch.id);
                const bool measuredNow = std::any_of (c.measured.begin(), c.measured.end(),
                                                      [&ch] (const char* id) { return ch.id == id; });
                const juce::String output (measuredNow ? "-20.0 dBFS" : "-12.0 dBFS");
                const auto mic = measuredNow ? utf8 ("없음")
                                             : Session::fixedText (3.25f, 1) + utf8 (" dB 오프셋 (UMIK-1 보정.txt)");
                const juce::StringArray row { ch.name, output, measuredNow ? "85.0 dB SPL" : "90.0 dB SPL",
                                              measuredNow ? "-18.0 dBFS" : "-24.0 dBFS", mic };
                EXPECT_TRUE (html.contains ("<tr><td>" + row.joinIntoString ("</td><td>") + "</td></tr>")) << html;
                for (const auto& cell : row)
                    EXPECT_TRUE (onPage (cell)) << cell;
                EXPECT_TRUE (summary.contains (output + ": ") && summary.contains (mic + ": ")) << summary;
            }
        }

        // Saved and opened again: still told apart.
        *target = folder.getChildFile ("again.tolm");
        target->deleteFile();
        panel.saveButton.onClick();
        sessionFileWorkDone (panel);
        Session::Data again;
        ASSERT_TRUE (Session::load (again, *target, error)) << error << panel.statusLabel.getText();
        EXPECT_EQ (again.referenceMixed, c.mixed);
        EXPECT_EQ (target->loadFileAsString().contains ("\"mixed\""), c.mixed);

        // Each channel keeps what it was measured with where they differ: the loaded ones
        // their own levels and calibration, the new ones the program's.
        const auto eachKeepsItsOwn = [&] (const Session::Data& saved)
        {
            for (const auto& ch : saved.channels)
            {
                SCOPED_TRACE (ch.id);
                if (! c.mixed)
                {
                    EXPECT_FALSE (ch.reference.has_value());
                    continue;
                }
                const bool measuredNow = std::any_of (c.measured.begin(), c.measured.end(),
                                                      [&ch] (const char* id) { return ch.id == id; });
                ASSERT_TRUE (ch.reference.has_value());
                EXPECT_EQ (Reference::of (*ch.reference), measuredNow ? program : c.job);
            }
        };
        eachKeepsItsOwn (again);

        MainComponent reopened;
        reopened.getSessionPanel()->loadButton.onClick();
        sessionFileWorkDone (*reopened.getSessionPanel());
        EXPECT_EQ (reopened.getSessionPanel()->getSessionData().referenceMixed, c.mixed);
        EXPECT_EQ (Reference::of (reopened.getSessionPanel()->getSessionData()), program);

        // Reopened and saved again: still each its own.
        *target = folder.getChildFile ("third.tolm");
        target->deleteFile();
        reopened.getSessionPanel()->saveButton.onClick();
        sessionFileWorkDone (*reopened.getSessionPanel());
        Session::Data third;
        ASSERT_TRUE (Session::load (third, *target, error)) << error;
        EXPECT_EQ (third.referenceMixed, c.mixed);
        eachKeepsItsOwn (third);
    }
    folder.deleteRecursively();
}

// A new distortion or room measurement after a reload: the job is today's (its reference
// stays the loaded channels').
TEST_F (SessionRoutes, NewMeasurementAfterAReloadIsDatedNow)
{
    const ProgramReference levels ({ -20.0f, 85.0f, -18.0f, 0.0f, false, {} });
    const auto folder = testsupport::scratchDir ("session-dated");
    const auto file = folder.getChildFile ("job.tolm");
    const auto again = folder.getChildFile ("again.tolm");
    auto target = std::make_shared<juce::File> (file);
    DesktopFiles::setOverrides ([target] (const DesktopFiles::Request&) { return *target; }, [] (const juce::File&) {});
    const juce::String measuredAt ("2025-03-01T10:00:00.000+09:00");
    const Reference job { -12.0f, 90.0f, -24.0f, 3.25f, true, utf8 ("보정.txt") };
    juce::String error;
    ASSERT_TRUE (Session::save (jobWith (job, measuredAt), file, error)) << error;

    const std::pair<const char*, std::function<void (MainComponent&)>> measurements[] = {
        { "distortion", [] (MainComponent& m)
          {
              auto& d = *m.getDistortionPanel();
              d.result.valid = true;
              d.result.worstThdPct = 1.0f;
              ++d.resultCount;
          } },
        { "room", [] (MainComponent& m)
          {
              auto& a = *m.getAcousticsPanel();
              a.result.valid = true;
              a.result.t20Ms = 300.0f;
              ++a.resultCount;
          } },
    };
    for (const auto& [what, measure] : measurements)
    {
        SCOPED_TRACE (what);
        MainComponent m;
        auto& panel = *m.getSessionPanel();
        *target = file;
        panel.loadButton.onClick();
        sessionFileWorkDone (panel);
        ASSERT_EQ (panel.getSessionData().createdAt, measuredAt) << panel.statusLabel.getText();

        measure (m);
        const auto record = panel.getSessionData();
        EXPECT_TRUE (record.createdAt.isEmpty()) << record.createdAt;
        EXPECT_EQ (Reference::of (record), job);

        // The report is dated when it is written, and the next save when it is saved.
        std::vector<Session::PageText> texts;
        Session::renderReportPage (record, {}, 0, &texts);
        for (const auto& t : texts)
            EXPECT_FALSE (t.text.contains (Session::formatDate (measuredAt))) << t.text;
        const auto before = juce::Time::getCurrentTime();
        *target = again;
        again.deleteFile();
        panel.saveButton.onClick();
        sessionFileWorkDone (panel);
        Session::Data saved;
        ASSERT_TRUE (Session::load (saved, again, error)) << error;
        const auto savedAt = juce::Time::fromISO8601 (saved.createdAt);
        EXPECT_GE (savedAt.toMilliseconds(), before.toMilliseconds() - 1000) << saved.createdAt;
    }
    folder.deleteRecursively();
}

// The guided mode judges the job as it is without copying its curves: the context's
// channels carry none, and the magnitudes it judges by are the time-alignment screen's own.
TEST_F (SessionRoutes, TheGuidedModeJudgesTheJobWithoutCopyingItsCurves)
{
    auto measured = twoChannels();
    for (auto& r : measured)
        r.levelDb = -20.0f;  // measured at a known level: the guide compares only those
    main.getSweepPanel()->loadResults (measured);
    const auto c = main.buildAutoContext();
    ASSERT_EQ (c.session.channels.size(), 2u);
    const auto& store = main.getSweepPanel()->getStoredResults();
    for (const auto& ch : c.session.channels)
    {
        EXPECT_TRUE (ch.ir.empty() && ch.magDb.empty() && ch.phaseDeg.empty()) << ch.id;
        ASSERT_EQ (c.magnitudes.count (ch.id), 1u) << ch.id;
        EXPECT_TRUE (c.magnitudes.at (ch.id).sharesWith (store.at (ch.id).rawMagDb)) << ch.id;
        EXPECT_EQ (AutoFlow::channelMagnitude (c, ch).size(), 1025u);
        float level = 0.0f;
        EXPECT_TRUE (AutoFlow::measuredLevel (c, ch, level)) << ch.id;
    }
}

// Crafted files through the whole load path (the screen's button, its file work, the
// time-alignment screen): the status line says what was loaded, left out and repaired, or
// why the file was refused, and its count is what the time-alignment screen then holds.
TEST_F (SessionRoutes, CraftedFilesLoadAsTheStatusLineSays)
{
    const auto hostile = juce::File (TOLM_TEST_DATA_DIR).getChildFile ("hostile").getChildFile ("session");
    const auto folder = testsupport::scratchDir ("session-crafted");
    const auto tooLarge = folder.getChildFile ("too-large.tolm");
    ASSERT_TRUE (tooLarge.create());
    ASSERT_EQ (truncate (tooLarge.getFullPathName().toRawUTF8(), Session::maxFileBytes + 1), 0);
    auto chosen = std::make_shared<juce::File>();
    DesktopFiles::setOverrides ([chosen] (const DesktopFiles::Request&) { return *chosen; }, [] (const juce::File&) {});

    const auto notASession = utf8 ("측정 파일 형식이 아닙니다.");
    const auto measured = utf8 ("   (측정일 2026-12-01T10:00:00.000+09:00)");
    struct Case
    {
        juce::File file;
        juce::String status;
        size_t held;
    };
    const Case cases[] = {
        { hostile.getChildFile ("channels-damaged-curves.tolm"),
          utf8 ("불러왔습니다: channels-damaged-curves.tolm   측정 채널 6개 중 6개를 불러왔습니다 - 고친 값 6개: "
                "FL WF.magDb/phaseDeg: 길이가 다름 (3개와 2개) → 비웠습니다, FR TW.magDb/phaseDeg: magDb Base64로 읽을 수 없음 → 비웠습니다, "
                "FR WF.magDb/phaseDeg: ±300 dB 또는 ±1000000도를 넘는 값이 있음 → 비웠습니다, "
                "Sub L.magDb/phaseDeg: phaseDeg Base64로 읽을 수 없음 → 비웠습니다, Sub R.ir: Base64로 읽을 수 없어 비웠습니다 외 1개")
              + measured, 6 },
        { hostile.getChildFile ("number-long-fraction.tolm"), utf8 ("불러왔습니다: number-long-fraction.tolm   측정 채널 1개") + measured, 1 },
        { hostile.getChildFile ("number-two-exponents.tolm"), notASession, 1 },
        { hostile.getChildFile ("channels-1m-empty.tolm"),
          notASession + utf8 (" 값이 1048576개보다 많습니다 (채널 하나는 1024개로 셉니다)."), 1 },
        { tooLarge, utf8 ("파일이 너무 큽니다. 측정 파일은 832.9 MiB (873,355,944바이트)까지 읽습니다."), 1 },
    };

    auto& panel = *main.getSessionPanel();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        *chosen = c.file;
        panel.loadButton.onClick();
        sessionFileWorkDone (panel);
        EXPECT_EQ (panel.statusLabel.getText(), c.status);
        const auto held = main.getSweepPanel()->getResults (false);
        ASSERT_EQ (held.size(), c.held) << "a refused file leaves the screen as it was";
        if (c.file.getFileName() == "number-long-fraction.tolm")
            { EXPECT_EQ (held[0].sampleRate, 44100.0) << "read whole, not from its tail"; }
    }
    folder.deleteRecursively();
}

// A job's channel may hold its delay, polarity and level without any curve. Loaded, it
// is one of the job's channels everywhere: in the status line's count, the delay table,
// the summary and every report, and the next save writes it (it once stayed in the delay
// table while the summary and the save left it out without a word); the file saved loads
// back the same.
TEST_F (SessionRoutes, AChannelWithoutCurvesIsKeptFromLoadToSave)
{
    const auto source = juce::File (TOLM_TEST_DATA_DIR).getChildFile ("hostile").getChildFile ("session")
                            .getChildFile ("channels-without-curves.tolm");
    const auto folder = testsupport::scratchDir ("session-no-curves");
    auto chosen = std::make_shared<juce::File> (source);
    DesktopFiles::setOverrides ([chosen] (const DesktopFiles::Request&) { return *chosen; }, [] (const juce::File&) {});

    // What the file says of each channel (sub_l has no curve members at all, ce_tw empty
    // ones beside an impulse response).
    struct Expected
    {
        const char* id;
        const char* name;             // the file's own, not the channel table's
        double sampleRate;
        float delayMs, snrDb;
        std::optional<float> levelDb; // empty: not known (the file holds none)
        bool polarityPositive, polarityCertain;
        size_t irSize, bins;
    };
    const Expected expected[] = {
        { "ce_tw", "Center TW", 48000.0, 2.0f, 30.0f, std::nullopt, false, true, 3, 0 },
        { "fl_tw", "FL TW", 48000.0, 1.5f, 40.0f, std::nullopt, true, true, 0, 3 },
        { "sub_l", "Sub L", 44100.0, 3.25f, 20.5f, -4.5f, false, false, 0, 0 },
    };
    const auto holdsTheJob = [&expected] (MainComponent& m, const juce::String& file)
    {
        SCOPED_TRACE (file);
        auto& panel = *m.getSessionPanel();
        EXPECT_EQ (panel.statusLabel.getText(),
                   utf8 ("불러왔습니다: ") + file + utf8 ("   측정 채널 3개   (측정일 2026-12-01T10:00:00.000+09:00)"));
        const auto& table = m.getSweepPanel()->getTableRows();
        ASSERT_EQ (table.size(), 3u);
        EXPECT_TRUE (panel.summaryLabel.getText().contains (utf8 ("· 측정된 채널: 3개"))) << panel.summaryLabel.getText();
        const auto record = panel.getSessionData();
        ASSERT_EQ (record.channels.size(), 3u) << "every report takes this record";
        for (size_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ (table[i].id, expected[i].id);
            EXPECT_EQ (record.channels[i].id, expected[i].id);
            EXPECT_EQ (record.channels[i].delayMs, expected[i].delayMs) << expected[i].id;
            EXPECT_EQ (record.channels[i].name, expected[i].name) << "a loaded channel keeps its own name";
        }
    };

    auto& panel = *main.getSessionPanel();
    panel.loadButton.onClick();
    sessionFileWorkDone (panel);
    holdsTheJob (main, source.getFileName());

    // The screens that measure by the curves offer only the channel that has them.
    const auto alignable = main.getXoverAlignPanel()->getMeasured();
    ASSERT_EQ (alignable.size(), 1u);
    EXPECT_EQ (alignable[0].id, "fl_tw");
    const auto scorable = main.getChannelTargetPanel()->getMeasured();
    ASSERT_EQ (scorable.size(), 1u);
    EXPECT_EQ (scorable[0].id, "fl_tw");

    // Saved, the file holds the three channels as the job had them.
    *chosen = folder.getChildFile ("again.tolm");
    panel.saveButton.onClick();
    sessionFileWorkDone (panel);
    Session::Data saved;
    juce::String error;
    ASSERT_TRUE (Session::load (saved, *chosen, error, nullptr, {}, Session::ChannelRules::asWritten)) << error;
    ASSERT_EQ (saved.channels.size(), 3u) << panel.statusLabel.getText();
    for (size_t i = 0; i < 3; ++i)
    {
        const auto& c = saved.channels[i];
        const auto& e = expected[i];
        SCOPED_TRACE (e.id);
        EXPECT_EQ (c.id, e.id);
        EXPECT_EQ (c.name, e.name);
        EXPECT_EQ (c.sampleRate, e.sampleRate);
        EXPECT_EQ (c.delayMs, e.delayMs);
        EXPECT_EQ (c.snrDb, e.snrDb);
        EXPECT_EQ (c.levelDb, e.levelDb);
        EXPECT_EQ (c.polarityPositive, e.polarityPositive);
        EXPECT_EQ (c.polarityCertain, e.polarityCertain);
        EXPECT_EQ (c.ir.size(), e.irSize);
        EXPECT_EQ (c.magDb.size(), e.bins);
        EXPECT_EQ (c.phaseDeg.size(), e.bins);
    }
    EXPECT_EQ (saved.channels[0].ir, (std::vector<float> { 0.0f, 1.0f, 0.5f }));

    // And that file, loaded into another window, is the same job.
    MainComponent other;
    auto& otherPanel = *other.getSessionPanel();
    otherPanel.loadButton.onClick();
    sessionFileWorkDone (otherPanel);
    holdsTheJob (other, "again.tolm");
    folder.deleteRecursively();
}

// The load's preparing step is a function of the record alone: it runs on the file job's
// thread without the window, and the step it returns does nothing once the window is gone
// (it once held the window's own pointer and reached its screens through it).
TEST_F (SessionRoutes, APreparedLoadOutlivesTheWindow)
{
    auto window = std::make_unique<MainComponent>();
    const auto prepare = window->getSessionPanel()->prepareSessionLoad;
    ASSERT_TRUE (prepare);

    // Two records prepared on a thread of their own.
    const auto preparedOnAWorker = [&prepare]
    {
        Session::Data record;
        for (const auto& r : twoChannels())
            record.channels.push_back (Session::channelFromSweepResult (r));
        std::function<void()> step;
        std::thread worker ([&] { step = prepare (record); });
        worker.join();
        EXPECT_TRUE (record.channels.empty() || record.channels[0].magDb.empty()) << "the curves were taken on the worker";
        return step;
    };
    const auto apply = preparedOnAWorker();
    const auto applyLater = preparedOnAWorker();
    ASSERT_TRUE (apply && applyLater);

    // Applied while the window exists, it reaches the time-alignment screen.
    apply();
    EXPECT_EQ (window->getSweepPanel()->getResults (false).size(), 2u);

    window.reset();
    applyLater();   // the window is gone: nothing happens
}

// A load that ends while a report's chart pictures are being painted (they take a timer
// tick per screen) waits for them: the report's record, taken at the press, and its
// pictures are of one job, and the loaded job reaches the screens once the pictures are made.
// The time-alignment screen names its channels from its own table, whatever names a file
// gives them: the jobs are told apart by their channels' ids, and in the report by the
// table's names of the loaded job's channels.
TEST_F (SessionRoutes, ALoadEndingDuringAReportWaitsForItsPictures)
{
    main.getSweepPanel()->loadResults (twoChannels());
    main.showPanel ("session");
    auto& panel = *main.getSessionPanel();

    const auto folder = testsupport::scratchDir ("load-during-report");
    const auto loaded = folder.getChildFile ("other.tolm");
    const auto report = folder.getChildFile ("report.html");
    {
        Session::Data other;
        for (auto [id, name] : { std::pair { "sub_l", "Other Sub L" }, std::pair { "sub_r", "Other Sub R" }, std::pair { "ce_tw", "Other Centre" } })
        {
            SweepResult r;
            r.id = id;
            r.name = name;
            r.ir.assign (256, 0.0f);
            r.ir[20] = 1.0f;
            r.magDb.assign (1025, -3.0f);
            r.phaseDeg.assign (1025, 0.0f);
            other.channels.push_back (Session::channelFromSweepResult (r));
        }
        juce::String error;
        ASSERT_TRUE (Session::save (other, loaded, error)) << error;
    }
    DesktopFiles::setOverrides ([&] (const DesktopFiles::Request& r) { return r.save ? report : loaded; }, [] (const juce::File&) {});

    // What the time-alignment screen held when each picture was made.
    juce::StringArray heldAtPictures;
    auto ids = [this]
    {
        juce::StringArray list;
        for (const auto& r : main.getSweepPanel()->getResults (false))
            list.add (r.id);
        list.sort (false);
        return list;
    };
    auto makePictures = panel.makeChartImages;
    panel.makeChartImages = [&, makePictures] (std::function<void (ChartImages)> done)
    {
        makePictures ([&, done] (ChartImages charts) { heldAtPictures = ids(); done (std::move (charts)); });
    };

    auto release = std::make_shared<juce::WaitableEvent>();
    BackgroundAnalysis::post ([release] { release->wait (20000); });
    panel.loadButton.onClick();
    testsupport::runPostedMessages();        // the dialog's answer: the load waits behind the held analysis thread
    ASSERT_TRUE (panel.isFileWorkRunning());
    panel.htmlButton.onClick();              // the report's record is taken now
    ASSERT_TRUE (panel.isMakingChartImages());
    release->signal();
    BackgroundAnalysis::waitUntilIdle();     // the load has ended; its result is on its way

    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&panel] { return ! panel.isMakingChartImages() && ! panel.isFileWorkRunning(); },
                                                   60000));
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&report] { return report.existsAsFile() && ReportSteps::jobsRunning() == 0; }, 60000))
        << panel.statusLabel.getText();
    testsupport::runPostedMessages();

    EXPECT_EQ (heldAtPictures, juce::StringArray ("fl_tw", "fr_tw")) << "the pictures show the loaded job";
    const auto page = report.loadFileAsString();
    EXPECT_TRUE (page.contains ("FL Tweeter") && page.contains ("FR Tweeter"));
    for (const auto* loadedName : { "Sub Left", "Sub Right", "Center Tweeter" })
        EXPECT_FALSE (page.contains (loadedName)) << "the report's record holds the loaded job's " << loadedName;
    EXPECT_EQ (ids(), juce::StringArray ("ce_tw", "sub_l", "sub_r")) << "the loaded job reached the screen";
    EXPECT_TRUE (panel.statusLabel.getText().startsWith (utf8 ("리포트를 만들었습니다")) || panel.statusLabel.getText().startsWith (utf8 ("불러왔습니다")))
        << panel.statusLabel.getText();
    folder.deleteRecursively();
}

// A loaded job reaches the screens that show the time-alignment screen's newest result:
// the decay view shows the loaded job's last channel (not "No IR data" beside a
// time-alignment screen that lists the loaded channels, nor the response of a run the
// load replaced), and a job without channels leaves it empty.
TEST_F (SessionRoutes, ALoadReachesTheDecayView)
{
    const auto folder = testsupport::scratchDir ("load-decay-view");
    const auto twoFile = folder.getChildFile ("two.tolm"), noneFile = folder.getChildFile ("none.tolm");
    {
        Session::Data two, none;
        auto list = twoChannels();
        list[1].ir.assign (300, 0.0f);
        list[1].ir[40] = -0.8f;
        list[1].ir[41] = 0.3f;
        for (const auto& r : list)
            two.channels.push_back (Session::channelFromSweepResult (r));
        juce::String error;
        ASSERT_TRUE (Session::save (two, twoFile, error)) << error;
        ASSERT_TRUE (Session::save (none, noneFile, error)) << error;
    }

    // A run measured live first: its response is on show.
    auto& waterfall = *main.getWaterfallPanel();
    const std::vector<float> liveIr { 0.0f, 1.0f, -0.5f, 0.25f };
    main.getSweepPanel()->onResult (liveIr, 48000.0, std::vector<float> (1025, -3.0f), std::vector<float> (1025, 0.0f));
    ASSERT_EQ (waterfall.ir, liveIr);

    struct LoadCase
    {
        juce::File file;
        std::size_t channels;
        std::vector<float> shownIr;   // the decay view's impulse response after the load
    };
    const std::vector<LoadCase> cases { { twoFile, 2, twoChannels()[1].ir }, { noneFile, 0, {} } };
    auto& panel = *main.getSessionPanel();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        DesktopFiles::setOverrides ([file = c.file] (const DesktopFiles::Request&) { return file; }, [] (const juce::File&) {});
        panel.loadButton.onClick();
        sessionFileWorkDone (panel);
        ASSERT_EQ (main.getSweepPanel()->getResults (false).size(), c.channels) << panel.statusLabel.getText();
        if (c.channels > 0)
        {
            EXPECT_EQ (waterfall.ir.size(), 300u);
            EXPECT_EQ (waterfall.ir[40], -0.8f) << "the last loaded channel";
            EXPECT_EQ (waterfall.magDb.size(), 1025u);
            EXPECT_NE (waterfall.statusLabel.getText(), "No IR data. Run Time Alignment first.");
            EXPECT_FALSE (waterfall.waterfall->getRows().empty());
        }
        else
        {
            EXPECT_TRUE (waterfall.ir.empty());
            EXPECT_TRUE (waterfall.magDb.empty());
            EXPECT_EQ (waterfall.statusLabel.getText(), "No IR data. Run Time Alignment first.");
            EXPECT_TRUE (waterfall.waterfall->getRows().empty());
        }
    }
    folder.deleteRecursively();
}
