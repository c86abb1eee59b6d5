#include "app/TolmApplication.h"

#include "app/MainWindow.h"

const juce::String TolmApplication::getApplicationName()    { return "Tolm"; }
const juce::String TolmApplication::getApplicationVersion() { return TOLM_VERSION_STRING; }
bool TolmApplication::moreThanOneInstanceAllowed()          { return false; }

void TolmApplication::initialise (const juce::String&)
{
    mainWindow = std::make_unique<MainWindow> (getApplicationName());
    mainWindow->setVisible (true);
}

void TolmApplication::shutdown()
{
    mainWindow = nullptr;
}

void TolmApplication::systemRequestedQuit()
{
    quit();
}

void TolmApplication::anotherInstanceStarted (const juce::String&)
{
    if (mainWindow != nullptr)
        mainWindow->toFront (true);
}
