#include "panels/setup/LevelMatchPanel.h"
#include "tests/ui/ChartTestSupport.h"
#include "tests/ui/LevelScreensTestSupport.h"
#include "tests/ui/MessageLoop.h"
#include "tests/ui/ShellTestSupport.h"

#include <gtest/gtest.h>

// Channel level match: rows from the active set, Play / Save / Ref / Clear, differences
// and their colours, a row switch that never saves a mixed level, an output the device
// lacks, leaving and returning, and the layout in the smallest window.

namespace
{
    struct LevelMatchScreen : public leveltest::ScreenTest<LevelMatchPanel>
    {
        LevelMatchScreen() : ScreenTest ({ 1.0f, 0.5f }) {} // output 2 is 6.02 dB down
    };
}

TEST_F (LevelMatchScreen, RowsFollowTheActiveSetInTableOrder)
{
    EXPECT_EQ (panel.rows.size(), 19u) << "all channels until the shell gives the set";
    panel.setEnabledChannels ({});
    EXPECT_TRUE (panel.rows.empty());

    panel.setEnabledChannels ({ "sub_l", "fl_tw", "ce_tw" });
    ASSERT_EQ (panel.rows.size(), 3u);
    EXPECT_EQ (panel.rows[0].id, "ce_tw") << "centre first, subwoofers last";
    EXPECT_EQ (panel.rows[2].id, "sub_l");
    EXPECT_EQ (panel.listContent->getHeight(), std::max (56 * 3, panel.viewport.getHeight()));

    // A new set while a row plays: the noise stops, the microphone stays on, and the saved
    // value of a channel that stays active is kept.
    panel.playRow ("fl_tw");
    EXPECT_TRUE (panel.isMicRunning()) << "Play starts the microphone";
    panel.saveRow ("ce_tw");
    panel.setEnabledChannels ({ "fl_tw", "ce_tw" });
    EXPECT_FALSE (panel.isPlaying());
    EXPECT_FALSE (panel.controls.probe.isPlaying());
    EXPECT_TRUE (panel.isMicRunning());
    EXPECT_TRUE (panel.rows[0].hasSaved);

    // The same Play again stops the noise, not the microphone.
    panel.playRow ("fl_tw");
    panel.playRow ("fl_tw");
    EXPECT_FALSE (panel.isPlaying());
    EXPECT_TRUE (panel.isMicRunning());
    EXPECT_EQ (panel.rows[1].play->getButtonText(), "Play");
}

TEST_F (LevelMatchScreen, DifferencesFromTheReferenceAndTheirColours)
{
    panel.setEnabledChannels ({ "fl_tw", "fl_mr", "fl_mw", "fl_wf", "fr_tw" });
    struct Case { const char* id; float db; const char* text; juce::uint32 colour; };
    const Case cases[] { { "fl_mr", -19.5f, "+0.5", 0xffff9f0a }, { "fl_mw", -20.2f, "-0.2", 0xff30d158 },
                         { "fl_wf", -21.0f, "-1.0", 0xffff9f0a }, { "fr_tw", -17.0f, "+3.0", 0xffff453a } };
    auto set = [&] (const char* id, float db)
    {
        auto& r = panel.rows[(size_t) panel.findRow (id)];
        r.currentDb = db;
        panel.saveRow (id);
    };
    set ("fl_tw", -20.0f);
    for (auto& c : cases)
        set (c.id, c.db);

    EXPECT_EQ (panel.differenceText (panel.findRow ("fl_mr")).text, "saved") << "no reference yet";
    panel.refRow ("fl_tw");
    for (auto& c : cases)
    {
        const auto d = panel.differenceText (panel.findRow (c.id));
        EXPECT_EQ (d.text, c.text) << c.id;
        EXPECT_EQ (d.colour, juce::Colour (c.colour)) << c.id;
    }
    EXPECT_EQ (panel.differenceText (panel.findRow ("fl_tw")).text, "saved");
    panel.timerCallback();
    EXPECT_EQ (panel.refLabel.getText(), "Ref: FL Tweeter  -20.0 dBFS");
    shelltest::savePng (shelltest::snapshot (panel), "level-match-differences");

    // Ref again: no reference.
    panel.refRow ("fl_tw");
    EXPECT_EQ (panel.refIndex, -1);

    // Clear: live levels stay (grey), no saved value, no reference.
    panel.refRow ("fl_tw");
    panel.clear();
    EXPECT_EQ (panel.refIndex, -1);
    for (auto& r : panel.rows)
    {
        EXPECT_FALSE (r.hasSaved);
        EXPECT_FALSE (r.ref->getToggleState());
    }
    EXPECT_EQ (panel.shownDb (panel.findRow ("fr_tw")), -17.0f);
    EXPECT_EQ (panel.differenceText (0).text, "");
}

TEST_F (LevelMatchScreen, SaveOnARowNeverPlayedStoresNothingMeasured)
{
    panel.setEnabledChannels ({ "fl_tw" });
    EXPECT_EQ (LevelMatchPanel::levelText (panel.shownDb (0)), "--");
    panel.saveRow ("fl_tw");
    EXPECT_TRUE (panel.rows[0].hasSaved);
    EXPECT_EQ (panel.rows[0].savedDb, -120.0f);
    EXPECT_EQ (LevelMatchPanel::levelText (panel.shownDb (0)), "--");
    EXPECT_EQ (LevelMatchPanel::levelText (-23.44f), "-23.4");
    EXPECT_EQ (LevelMatchPanel::levelText (-119.0f), "--");
}

TEST_F (LevelMatchScreen, SwitchingRowsNeverSavesAMixedLevel)
{
    ASSERT_NE (car.device, nullptr);
    panel.setEnabledChannels ({ "fl_tw", "fr_tw" });
    const auto fl = panel.findRow ("fl_tw"), fr = panel.findRow ("fr_tw");

    // Both rows hear the same stretch of noise (same seed, same time after Play), so only
    // the outputs' gains differ.
    auto restartNoise = [this] { panel.controls.probe.random.setSeed (7); panel.controls.probe.pink.reset(); };
    panel.controls.outputCombo.setSelectedId (2, juce::sendNotificationSync); // output 1
    restartNoise();
    panel.playRow ("fl_tw");
    tick (0.8);
    panel.saveRow ("fl_tw");
    ASSERT_TRUE (panel.rows[(size_t) fl].hasSaved);
    const auto loud = panel.rows[(size_t) fl].savedDb;
    EXPECT_GT (loud, -45.0f);

    // The other row on output 2: until a full window of its own noise, "--" and no Save.
    panel.controls.outputCombo.setSelectedId (3, juce::sendNotificationSync);
    restartNoise();
    panel.playRow ("fr_tw");
    EXPECT_EQ (panel.rows[(size_t) fl].play->getButtonText(), "Play");
    EXPECT_EQ (panel.rows[(size_t) fr].play->getButtonText(), "Stop");
    for (int t = 0; t < 5; ++t)
    {
        tick (0.1);
        EXPECT_EQ (LevelMatchPanel::levelText (panel.shownDb (fr)), "--");
        panel.saveRow ("fr_tw");
        EXPECT_FALSE (panel.rows[(size_t) fr].hasSaved) << "a mixed window is never saved";
    }
    tick (0.3);
    panel.saveRow ("fr_tw");
    ASSERT_TRUE (panel.rows[(size_t) fr].hasSaved);
    EXPECT_NEAR (panel.rows[(size_t) fr].savedDb - loud, -6.02f, 0.01f) << "output 2 is 6.02 dB down";

    // A saved row played again keeps showing its saved value; Save stores the new one.
    panel.refRow ("fl_tw");
    EXPECT_EQ (panel.differenceText (fr).colour, juce::Colour (0xffff453a));
    shelltest::savePng (shelltest::snapshot (panel), "level-match-playing");
}

TEST_F (LevelMatchScreen, AnOutputTheDeviceLacksPlaysNothingWhileTheMeterMeasures)
{
    ASSERT_NE (car.device, nullptr);
    panel.setEnabledChannels ({ "fl_tw" });
    panel.controls.outputCombo.setSelectedId (4, juce::sendNotificationSync); // output 3 of two
    panel.playRow ("fl_tw");
    auto out = car.run (0.9); // a full period of the noise and the settling time
    for (auto& o : out)
        for (auto v : o)
            ASSERT_EQ (v, 0.0f);
    panel.timerCallback();
    EXPECT_FALSE (panel.controls.isMeasuring (0)) << "the meter measured (silence)";
    EXPECT_EQ (LevelMatchPanel::levelText (panel.shownDb (0)), "--");
}

TEST_F (LevelMatchScreen, LeavingAndReturningKeepsRowsAndSavedValues)
{
    car.engine.running = true; // the engine's own noise
    panel.setEnabledChannels ({ "fl_tw", "fr_tw" });
    panel.playRow ("fl_tw");
    EXPECT_FALSE (car.engine.running.load()) << "the engine's signal stops while the screen plays";
    tick (0.9); // a full period of the noise (0.68 s) after the settling time
    panel.saveRow ("fl_tw");
    panel.refRow ("fl_tw");

    panel.stopActivity();
    EXPECT_TRUE (car.engine.running.load()) << "and comes back afterwards";
    EXPECT_FALSE (panel.isMicRunning());
    EXPECT_FALSE (panel.isPlaying());
    EXPECT_EQ (panel.controls.startMicButton.getButtonText(), "Start Mic");
    EXPECT_EQ (panel.rows.size(), 2u);
    EXPECT_TRUE (panel.rows[0].hasSaved || panel.rows[1].hasSaved);
    EXPECT_GE (panel.refIndex, 0);
    car.engine.running = false;
}

TEST_F (LevelMatchScreen, EveryControlInsideTheSmallestWindow)
{
    panel.setEnabledChannels ({ "fl_tw", "fr_tw", "sub_l" });
    for (auto* c : { (juce::Component*) &panel.controls.startMicButton, (juce::Component*) &panel.controls.clearButton,
                     (juce::Component*) &panel.controls.outputCombo, (juce::Component*) &panel.viewport,
                     (juce::Component*) panel.spectrum.get() })
    {
        EXPECT_FALSE (c->getBounds().isEmpty());
        EXPECT_TRUE (panel.getLocalBounds().contains (c->getBounds())) << c->getBounds().toString();
    }
    for (auto& r : panel.rows)
        for (auto* b : { r.play.get(), r.save.get(), r.ref.get() })
        {
            EXPECT_EQ (b->getWidth() > 0, true);
            EXPECT_TRUE (panel.listContent->getLocalBounds().contains (b->getBounds()));
        }
}

// Ticking one more channel on the Channels screen keeps the levels saved so far and the
// reference; a channel switched off loses its own.
TEST_F (LevelMatchScreen, ChangingTheActiveSetKeepsTheLevelsOfChannelsThatStay)
{
    panel.setEnabledChannels ({ "fl_tw", "fr_tw" });
    for (const auto& [id, db] : { std::pair { "fl_tw", -20.0f }, std::pair { "fr_tw", -21.5f } })
    {
        panel.rows[(size_t) panel.findRow (id)].currentDb = db;
        panel.saveRow (id);
    }
    panel.refRow ("fl_tw");

    panel.setEnabledChannels ({ "fl_tw", "fl_mr", "fr_tw" });
    ASSERT_EQ (panel.rows.size(), 3u);
    EXPECT_EQ (panel.differenceText (panel.findRow ("fr_tw")).text, "-1.5");
    EXPECT_EQ (panel.refIndex, panel.findRow ("fl_tw"));
    EXPECT_TRUE (panel.rows[(size_t) panel.findRow ("fl_tw")].ref->getToggleState());
    EXPECT_FALSE (panel.rows[(size_t) panel.findRow ("fl_mr")].hasSaved);

    panel.setEnabledChannels ({ "fr_tw" });
    ASSERT_EQ (panel.rows.size(), 1u);
    EXPECT_TRUE (panel.rows[0].hasSaved);
    EXPECT_EQ (panel.refIndex, -1);
    panel.setEnabledChannels ({ "fl_tw", "fr_tw" });
    EXPECT_FALSE (panel.rows[(size_t) panel.findRow ("fl_tw")].hasSaved) << "switched off, its level went";
}

// The unit "Hz" stands in the margin right of the plot, clear of the last frequency label
// ("20k"), at the screen's size in the largest and the smallest window.
TEST_F (LevelMatchScreen, FrequencyUnitStandsClearOfTheLastLabel)
{
    for (const auto size : { juce::Point<int> (1600 - 264, 1000 - 172), juce::Point<int> (1100 - 264, 700 - 172) })
    {
        SCOPED_TRACE (size.toString().toStdString());
        panel.setSize (size.x, size.y);
        auto& chart = *panel.spectrum;
        const auto picture = charttest::render (chart);
        const auto plot = chart.getPlotArea();
        const auto runs = charttest::textRuns (picture, plot.getBottom() + 2, plot.getBottom() + 22);
        ASSERT_GE (runs.size(), 3u);
        const auto unit = runs.back(), last = runs[runs.size() - 2];
        EXPECT_GT (unit.getStart(), plot.getRight()) << "Hz drawn from x " << unit.getStart();
        EXPECT_LT (unit.getLength(), 20) << "Hz runs into the label before it";
        EXPECT_LE (last.getEnd(), plot.getRight() + 12) << "the last frequency label";
    }
}
