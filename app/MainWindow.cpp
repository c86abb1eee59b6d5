#include "app/MainWindow.h"
#include "panels/common/Palette.h"

#include "app/MainComponent.h"

TolmApplication::MainWindow::MainWindow (const juce::String& name, bool autoMode)
    : juce::DocumentWindow (name, Palette::windowBackground, juce::DocumentWindow::allButtons, true)
{
    setUsingNativeTitleBar (true);
    setContentOwned (new MainComponent(), true);
    setResizable (true, true);
    setResizeLimits (1100, 700, 3840, 2160);

    juce::Point<int> size (1440, 900);
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        size = sizeForUserArea (display->userArea);
    centreWithSize (size.x, size.y);
    setVisible (true);

    if (autoMode)
    {
        // The guided mode starts after the window is on screen and start-up has finished.
        juce::Component::SafePointer<juce::Component> content (getContentComponent());
        juce::MessageManager::callAsync ([content]
        {
            if (auto* main = dynamic_cast<MainComponent*> (content.getComponent()))
                main->startAutoMode();
        });
    }
}

TolmApplication::MainWindow::~MainWindow() = default;

juce::Point<int> TolmApplication::MainWindow::sizeForUserArea (juce::Rectangle<int> userArea)
{
    return { juce::jlimit (1100, 1440, userArea.getWidth() - 40),
             juce::jlimit (700, 900, userArea.getHeight() - 40) };
}

void TolmApplication::MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}
