#include "tests/support/ForgetPrematureExitFile.h"

#include "engine/audio/AudioDeviceOpening.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <juce_gui_basics/juce_gui_basics.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new testsupport::ForgetPrematureExitFile);
    juce::ScopedJuceInitialiser_GUI juce;
    const int result = RUN_ALL_TESTS();
    // An audio device opening that a test left waiting for a driver that never answered
    // (its failure is reported) still runs on its thread: the static destructors it may
    // use are not run under it.
    if (! AudioDeviceOpening::waitForLeftOpenings (0))
        std::_Exit (result);
    return result;
}
