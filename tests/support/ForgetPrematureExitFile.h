#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

namespace testsupport
{
    // GoogleTest creates the file that TEST_PREMATURE_EXIT_FILE names when a run starts and
    // deletes it when the run reaches its end; tests/run_to_the_end.sh fails a program that
    // leaves it behind. A test program that a test starts (this program again, with other
    // flags) would inherit the name and delete the file at its own end, and a parent that
    // then ended half-way would pass. So the name leaves the environment once the run has
    // started, before the first test: registered in each test program's main.
    class ForgetPrematureExitFile : public ::testing::Environment
    {
    public:
        void SetUp() override { unsetenv ("TEST_PREMATURE_EXIT_FILE"); }
    };
}
