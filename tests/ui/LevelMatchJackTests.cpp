#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "engine/stores/ReferenceLevels.h"
#include "tests/support/Artifacts.h"
#include "tests/support/JackTestSupport.h"
#include "tests/ui/MessageLoop.h"
#include "tests/ui/ShellAppSupport.h"
#include "tests/ui/ShellTestSupport.h"

// The channel level match in the whole program on JACK's dummy server and the virtual
// car: channels from the selector, levels whose differences are the car's output gains,
// and a row switch in mid-play that never saves a level mixed of two channels. Real time:
// kept short.

namespace
{
    // Presses Save every 25 ms until the row is saved (the screen refuses until a full
    // window of the playing channel is measured); false when it was not saved within
    // timeoutMs. refused counts the presses it refused.
    bool saveWhenReady (LevelMatchPanel& panel, const juce::String& id, int timeoutMs, int& refused)
    {
        auto& row = panel.rows[(size_t) panel.findRow (id)];
        row.hasSaved = false;
        refused = 0;
        for (int t = 0; t < timeoutMs / 25; ++t)
        {
            panel.saveRow (id);
            if (row.hasSaved)
                return true;
            ++refused;
            testsupport::runMessageLoopFor (25);
        }
        return false;
    }

    // Plays the row from its start and saves it once a full window of it was measured
    // (the screen refuses until then). A row that plays already is started again: after
    // the car was changed under it, its window would still hold the old car's sound for as
    // long as the server takes to run half a second of periods, which no fixed wait bounds
    // on a loaded machine.
    bool playAndSave (LevelMatchPanel& panel, const juce::String& id)
    {
        if (panel.isPlaying())
            panel.stopActivity();
        panel.playRow (id);
        int refused = 0;
        return saveWhenReady (panel, id, 10000, refused);
    }
}

TEST (LevelMatchJack, SavedDifferencesAreTheOutputGainsAndASwitchNeverMixes)
{
    if (const auto why = testsupport::jackSkipReason(); why.isNotEmpty())
        GTEST_SKIP() << why;
    shelltest::ProgramOnJack rig ("level-match-jack");
    ASSERT_EQ (rig.open(), "");
    auto& m = rig.program;
    auto* channels = dynamic_cast<ChannelsPanel*> (m->findPanel ("channels"));
    auto* panel = dynamic_cast<LevelMatchPanel*> (m->findPanel ("levelmatch"));
    ASSERT_NE (channels, nullptr);
    ASSERT_NE (panel, nullptr);

    // The selector's set reaches the screen through the shell.
    EXPECT_TRUE (panel->rows.empty());
    channels->setActiveChannels ({ "fl_tw", "fr_tw", "ce_tw" });
    ASSERT_EQ (panel->rows.size(), 3u);

    // Two outputs, 0 and -3 dB, through the same midrange high-pass (a steadier level
    // than the noise's lowest octaves give in half a second).
    const juce::String drivers = " biquad highpass 500 0.707";
    ASSERT_TRUE (rig.car.start ("output out_1 gain_db 0" + drivers + " output out_2 gain_db -3" + drivers, rig.server))
        << rig.car.lastLog;
    m->showPanel ("levelmatch");

    panel->controls.outputCombo.setSelectedId (2, juce::sendNotificationSync); // out 1
    ASSERT_TRUE (playAndSave (*panel, "fl_tw"));
    panel->controls.outputCombo.setSelectedId (3, juce::sendNotificationSync); // out 2
    ASSERT_TRUE (playAndSave (*panel, "fr_tw"));

    // The car again with output 2 at -6 dB, for the third channel.
    rig.car.stop();
    ASSERT_TRUE (rig.car.start ("output out_1 gain_db 0" + drivers + " output out_2 gain_db -6" + drivers, rig.server))
        << rig.car.lastLog;
    ASSERT_TRUE (playAndSave (*panel, "ce_tw"));

    auto saved = [&] (const char* id) { return panel->rows[(size_t) panel->findRow (id)].savedDb; };
    EXPECT_GT (saved ("fl_tw"), -60.0f) << "the noise is heard";
    EXPECT_NEAR (saved ("fr_tw") - saved ("fl_tw"), -3.0f, 0.3f);
    EXPECT_NEAR (saved ("ce_tw") - saved ("fl_tw"), -6.0f, 0.3f);
    panel->refRow ("fl_tw");
    EXPECT_EQ (panel->differenceText (panel->findRow ("ce_tw")).colour, juce::Colour (0xffff453a));
    testsupport::runMessageLoopFor (150);
    shelltest::savePng (m->findPanel ("levelmatch")->createComponentSnapshot (m->findPanel ("levelmatch")->getLocalBounds()),
                        "level-match-jack");

    // Mid-play switch from the loud channel (out 1) to a quiet one (out 2, now -20 dB):
    // Save, pressed again and again from the switch on, stores only the quiet channel's
    // level. One percent of the loud channel in its window would add 3 dB.
    rig.car.stop();
    ASSERT_TRUE (rig.car.start ("output out_1 gain_db 0" + drivers + " output out_2 gain_db -20" + drivers, rig.server))
        << rig.car.lastLog;
    ASSERT_TRUE (playAndSave (*panel, "ce_tw"));
    const auto quiet = saved ("ce_tw");
    EXPECT_NEAR (quiet - saved ("fl_tw"), -20.0f, 0.5f);
    panel->controls.outputCombo.setSelectedId (2, juce::sendNotificationSync);
    panel->playRow ("fl_tw");
    testsupport::runMessageLoopFor (700);
    panel->controls.outputCombo.setSelectedId (3, juce::sendNotificationSync);
    panel->playRow ("ce_tw");
    int refused = 0;
    ASSERT_TRUE (saveWhenReady (*panel, "ce_tw", 10000, refused));
    EXPECT_GE (refused, 15) << "no save before a full window of the new channel";
    EXPECT_NEAR (saved ("ce_tw"), quiet, 0.5f) << "a mixed window would be far louder";

    panel->stopActivity();
}
