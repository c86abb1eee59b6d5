/*
 * Shows the main window on the desktop, runs the message loop for 50 ms, destroys it and expects
 * no top-level window left.
 */
#include <gtest/gtest.h>

#include "app/MainWindow.h"
#include "tests/ui/MessageLoop.h"

TEST (MainWindow, OpensOnTheDesktopAndClosesCleanly)
{
    auto window = std::make_unique<MainWindow> ("Tolm");
    window->setVisible (true);
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_GT (window->getWidth(), 0);
    testsupport::runMessageLoopFor (50);
    window = nullptr;
    EXPECT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), 0);
}
