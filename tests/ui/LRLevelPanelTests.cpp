#include "panels/setup/LRLevelPanel.h"
#include "tests/ui/LevelScreensTestSupport.h"
#include "tests/ui/MessageLoop.h"
#include "tests/ui/ShellTestSupport.h"

#include <gtest/gtest.h>

// Left/right level: six fixed rows, each with its own output choice, value texts, Save
// and Clear, a row switch that never saves a mixed level, and the layout in the smallest
// window.

namespace
{
    struct LRLevelScreen : public leveltest::ScreenTest<LRLevelPanel>
    {
        LRLevelScreen() : ScreenTest ({ 1.0f, 0.25f }) {} // output 2 is 12.04 dB down

        LRLevelPanel::Row& row (const char* id) { return panel.rows[(size_t) panel.findRow (id)]; }
    };
}

TEST_F (LRLevelScreen, SixRowsThatStartEmpty)
{
    ASSERT_EQ (panel.rows.size(), 6u);
    const char* names[] { "Front Left", "Front Right", "Rear Left", "Rear Right", "Center", "Subwoofer" };
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ (panel.rows[i].name, names[i]);
        EXPECT_EQ (panel.rows[i].play->getButtonText(), juce::String ("Play ") + names[i]);
        EXPECT_EQ (panel.rows[i].value->getText(), "--");
    }
    EXPECT_EQ (panel.shownLevel (-1), -120.0f);
    EXPECT_EQ (panel.shownLevel (6), -120.0f);
}

TEST_F (LRLevelScreen, EachRowKeepsItsOwnOutput)
{
    panel.playRow ("fl");
    EXPECT_TRUE (panel.isMicRunning());
    EXPECT_EQ (row ("fl").play->getButtonText(), "Stop Front Left");
    panel.controls.outputCombo.setSelectedId (2, juce::sendNotificationSync); // output 1 while Front Left plays
    EXPECT_EQ (row ("fl").savedOutput, 0);
    panel.playRow ("fl"); // stop
    EXPECT_FALSE (panel.controls.probe.isPlaying());

    panel.playRow ("rl");
    EXPECT_EQ (panel.controls.outputCombo.getSelectedId(), 1) << "Rear Left's own choice: every output";
    EXPECT_EQ (panel.controls.probe.playingOutput(), NoiseLevelProbe::everyOutput);
    panel.playRow ("fl");
    EXPECT_EQ (panel.controls.outputCombo.getSelectedId(), 2);
    EXPECT_EQ (panel.controls.probe.playingOutput(), 0);

    // A choice made while nothing plays is replaced by the row's own on Play.
    panel.playRow ("fl");
    panel.controls.outputCombo.setSelectedId (3, juce::sendNotificationSync);
    panel.playRow ("rr");
    EXPECT_EQ (panel.controls.probe.playingOutput(), NoiseLevelProbe::everyOutput);
}

TEST_F (LRLevelScreen, SavedLevelsAndARowSwitchThatNeverMixes)
{
    ASSERT_NE (car.device, nullptr);
    auto restartNoise = [this] { panel.controls.probe.random.setSeed (11); panel.controls.probe.pink.reset(); };

    panel.controls.outputCombo.setSelectedId (1, juce::sendNotificationSync);
    restartNoise();
    panel.playRow ("fl");
    panel.controls.outputCombo.setSelectedId (2, juce::sendNotificationSync);
    tick (0.8);
    panel.saveRow ("fl");
    ASSERT_TRUE (row ("fl").hasSaved);
    const auto loud = row ("fl").saved;
    EXPECT_EQ (row ("fl").value->getText(), juce::String (loud, 1) + " dB");

    restartNoise();
    panel.playRow ("fr");
    panel.controls.outputCombo.setSelectedId (3, juce::sendNotificationSync);
    for (int t = 0; t < 5; ++t)
    {
        tick (0.1);
        EXPECT_EQ (row ("fr").value->getText(), "--");
        panel.saveRow ("fr");
        EXPECT_FALSE (row ("fr").hasSaved) << "a mixed window is never saved";
    }
    tick (0.3);
    panel.saveRow ("fr");
    ASSERT_TRUE (row ("fr").hasSaved);
    EXPECT_NEAR (row ("fr").saved - loud, -12.04f, 0.01f);

    // A saved row played again shows its live level; "saved  Out" stays drawn below.
    panel.playRow ("fl");
    EXPECT_EQ (row ("fl").value->getText(), "--") << "its own noise is not measured yet";
    tick (0.8);
    EXPECT_NE (row ("fl").value->getText(), "--");
    shelltest::savePng (shelltest::snapshot (panel), "lr-level-saved");

    // Clear while a row plays: the next tick writes the live level again.
    panel.clear();
    EXPECT_FALSE (row ("fr").hasSaved);
    EXPECT_EQ (row ("fr").value->getText(), "--");
    tick (0.1);
    EXPECT_NE (row ("fl").value->getText(), "--");
    EXPECT_EQ (row ("fr").value->getText(), "--");

    // With the microphone off, Save still copies the row's level.
    panel.stopActivity();
    const auto last = row ("fl").level;
    panel.saveRow ("fl");
    EXPECT_EQ (row ("fl").saved, last);
}

TEST_F (LRLevelScreen, EveryRowInsideTheSmallestWindow)
{
    for (auto& r : panel.rows)
        for (auto* c : { (juce::Component*) r.play.get(), (juce::Component*) r.save.get(), (juce::Component*) r.value.get() })
        {
            EXPECT_FALSE (c->getBounds().isEmpty());
            EXPECT_TRUE (panel.getLocalBounds().contains (c->getBounds())) << c->getBounds().toString();
        }
    EXPECT_GE (panel.spectrum->getPlotArea().getHeight(), 100) << "a readable plot, not only a tall component";
    EXPECT_LE (panel.rowTop (5) + panel.cardHeight(), panel.getHeight());
}
