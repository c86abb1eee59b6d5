#include "tests/support/ForgetPrematureExitFile.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new testsupport::ForgetPrematureExitFile);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
