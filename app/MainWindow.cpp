#include "app/MainWindow.h"

MainWindow::MainWindow (const juce::String& name)
    : DocumentWindow (name, juce::Colour (0xff1c1c1e), DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
    setResizable (true, true);
    centreWithSize (1280, 800);
}

void MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
