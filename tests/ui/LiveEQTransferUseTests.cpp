#include "panels/common/AudioFileChooser.h"
#include "panels/realtime/LiveEQPanel.h"
#include "panels/realtime/RTAPanel.h"
#include "panels/realtime/SPLPanel.h"
#include "tests/ui/LiveEQTestSupport.h"

#include <gtest/gtest.h>

// The three screens that take a use of the engine's transfer-function worker (live
// equaliser, SPL meter, analyser in its transfer-function mode), driven in a long
// random order of starting, stopping, switching the transfer view, leaving and choosing
// a file: the engine's count always equals the uses the screens say they hold, and is
// zero once every screen is stopped.

TEST (TransferFunctionUseCounting, AnyOrderOfActionsLeavesTheCountBalanced)
{
    testsupport::sandboxSettingsFile();
    AudioEngine engine;
    LiveEQPanel liveEq (engine);
    SPLPanel spl (engine);
    RTAPanel rta (engine);
    liveEq.stopTimer();

    // The chooser path is taken with "cancel" (a real file would make every stop wait for
    // the transport); the file path itself is covered by the live equaliser's own tests.
    setAudioFileChooserOverride ([] { return juce::File(); });

    juce::Random random (20240611);
    for (int step = 0; step < 300; ++step)
    {
        switch (random.nextInt (11))
        {
            case 0: liveeqtest::click (liveEq.playButton); break;
            case 1: liveeqtest::click (liveEq.transferButton); break;
            case 2: liveEq.stopActivity(); break;
            case 3: liveEq.browseForFile(); testsupport::runMessageLoopFor (2); break;
            case 4: liveeqtest::click (spl.startButton); break;
            case 5: liveeqtest::click (spl.transferButton); break;
            case 6: spl.stopActivity(); break;
            case 7: liveeqtest::click (rta.playButton); break;
            case 8: rta.modeCombo.setSelectedId (rta.modeCombo.getSelectedId() == 2 ? 1 : 2, juce::sendNotificationSync); break;
            case 9: rta.stopActivity(); break;
            default: engine.stop(); break;   // a screen without a use stops the engine
        }

        const int held = (liveEq.transferUse.isHeld() ? 1 : 0) + (spl.transferUse.isHeld() ? 1 : 0)
                         + (rta.running && rta.transferMode ? 1 : 0);
        ASSERT_EQ (engine.transferFunctionUsers, held) << "step " << step;
        ASSERT_EQ (engine.transferFunction->isEnabled(), held > 0) << "step " << step;
    }

    liveEq.stopActivity();
    spl.stopActivity();
    rta.stopActivity();
    EXPECT_EQ (engine.transferFunctionUsers, 0);
    EXPECT_FALSE (engine.transferFunction->isEnabled());
    setAudioFileChooserOverride ({});
}
