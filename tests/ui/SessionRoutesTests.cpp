#include "app/MainComponent.h"
#include "panels/common/DesktopFiles.h"
#include "session/ReportPages.h"
#include "tests/session/ReportJob.h"
#include "tests/support/Artifacts.h"
#include "tests/ui/MessageLoop.h"
#include "tests/ui/ShellAppSupport.h"
#include "tests/ui/ShellTestSupport.h"

#include <gtest/gtest.h>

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
