// The window manager's atoms on the tests' bare X server (testsupport::WindowManagerAtoms),
// made before any test opens a window and kept until the tests end.

#include "tests/support/WindowManagerAtoms.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
    class WindowManagerAtomsEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override { atoms = std::make_unique<testsupport::WindowManagerAtoms>(); }
        void TearDown() override { atoms = nullptr; }

    private:
        std::unique_ptr<testsupport::WindowManagerAtoms> atoms;
    };

    [[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment (new WindowManagerAtomsEnvironment());
}
