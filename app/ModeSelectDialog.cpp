/*
 * Puts the mode question on screen and turns a card click into one posted callback. The window
 * owns the content, while the content's onChoice holds only a safe pointer back, so the posted
 * choice can tell whether the window still exists. closeButtonPressed passes a close request on to
 * the application.
 */
#include "app/ModeSelectDialog.h"

#include "app/ModeSelectContent.h"
#include "platform/DestroyedWindowWatch.h"

#include <memory>

ModeWindow::ModeWindow (juce::Component* content)
    : juce::DocumentWindow ({}, juce::Colours::transparentBlack, 0, true)
{
    setUsingNativeTitleBar (false);
    setTitleBarHeight (0);
    setDropShadowEnabled (true);
    setContentOwned (content, true);
    centreWithSize (content->getWidth(), content->getHeight());
    setAlwaysOnTop (true);
    setVisible (true);
    destroyedWatch = std::make_unique<DestroyedWindowWatch> (*this, [this] { closeButtonPressed(); });
}

ModeWindow::~ModeWindow() = default;

void ModeWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

juce::BorderSize<int> ModeWindow::getBorderThickness()
{
    return {};
}

void ModeSelectDialog::show (std::function<void (bool autoMode)> onChosen)
{
    auto* content = new ModeSelectContent();
    auto* window = new ModeWindow (content);

    // A second click (or a quick double click) before the posted choice runs must not
    // delete the window twice or open a second main window: the first choice wins.
    auto chosen = std::make_shared<bool> (false);
    juce::Component::SafePointer<ModeWindow> safeWindow (window);

    content->onChoice = [onChosen, safeWindow, chosen] (bool autoMode)
    {
        if (*chosen)
            return;
        *chosen = true;

        // Deleting the window also deletes the content and the onChoice function now running, so
        // the deletion waits until the click has returned.
        juce::MessageManager::callAsync ([onChosen, safeWindow, autoMode]
        {
            if (safeWindow == nullptr)
                return;
            // onChosen is held by this posted function, so it outlives the window and runs once
            // the window is gone.
            delete safeWindow.getComponent();
            if (onChosen)
                onChosen (autoMode);
        });
    };
}
