#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>

// What the test programs promise about their own runs (see ForgetPrematureExitFile.h and
// tests/run_to_the_end.sh).

// A child process of a test never learns the name of the file that marks this run as not
// yet ended, so it cannot delete it.
TEST (TestProgram, ChildProcessesDoNotInheritTheRunsEndMarker)
{
    EXPECT_EQ (std::getenv ("TEST_PREMATURE_EXIT_FILE"), nullptr);

    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { "/usr/bin/env" }));
    const auto output = child.readAllProcessOutput();
    EXPECT_TRUE (output.contains ("PATH=")) << output;
    EXPECT_FALSE (output.contains ("TEST_PREMATURE_EXIT_FILE")) << output;
}

// Run by ctest under run_to_the_end.sh, which must fail it (WILL_FAIL): this program runs
// itself as a child, whose run ends normally, and then ends half-way with exit code 0.
TEST (TestProgram, DISABLED_StartsItselfAsAChildThenEndsHalfWay)
{
    juce::ChildProcess child;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    ASSERT_TRUE (child.start (juce::StringArray { self, "--gtest_filter=TestProgram.ChildProcessesDoNotInheritTheRunsEndMarker" }));
    child.readAllProcessOutput();
    ASSERT_EQ (child.getExitCode(), 0u);
    std::fflush (nullptr);
    std::_Exit (0);
}
