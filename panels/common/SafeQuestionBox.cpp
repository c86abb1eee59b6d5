/*
 * Shows a modal question, remembers which result is the safe one and finds buttons by that result
 * or by their focus. The answers have to be added before ask, which looks for the safe button
 * among those present. keyPressed covers a Return that no button consumed and leaves other keys to
 * AlertWindow.
 */
#include "panels/common/SafeQuestionBox.h"

#include "panels/common/SafeAnswer.h"

SafeQuestionBox::SafeQuestionBox (const juce::String& title, const juce::String& message, juce::MessageBoxIconType icon)
    : juce::AlertWindow (title, message, icon)
{
    setDescription (message);
    setEscapeKeyCancels (true);
}

void SafeQuestionBox::addAnswer (const juce::String& text, int result, bool isSafe)
{
    if (! isSafe)
    {
        addButton (text, result);
        return;
    }
    // Kept for ask and keyPressed; a second safe answer would replace it while both buttons kept
    // Escape.
    safeResult = result;
    addButton (text, result, juce::KeyPress (juce::KeyPress::escapeKey));
}

void SafeQuestionBox::ask (std::function<void (int result)> answer)
{
    // The last argument makes the box delete itself when dismissed, so it must be created with new
    // and not be touched after the answer.
    enterModalState (true, juce::ModalCallbackFunction::create ([answer = std::move (answer)] (int result)
                                                                {
                                                                    if (answer)
                                                                        answer (result);
                                                                }),
                     true);
    // Comes after enterModalState, which hands out the initial focus itself.
    SafeAnswer::focusSafeButton (*this, safeResult);
}

juce::Button* SafeQuestionBox::safeButton() const
{
    for (auto* child : getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getCommandID() == safeResult)
            return button;
    return nullptr;
}

juce::Button* SafeQuestionBox::focusedButton() const
{
    for (auto* child : getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->hasKeyboardFocus (false))
            return button;
    return nullptr;
}

bool SafeQuestionBox::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::returnKey))
    {
        // A focused button takes Return before the box; this is a Return with the focus
        // on no button.
        auto* button = focusedButton();
        if (button == nullptr)
            button = safeButton();
        if (button != nullptr)
        {
            // The click is delivered asynchronously, so the box is not dismissed while this
            // handler still runs.
            button->triggerClick();
            return true;
        }
    }
    return juce::AlertWindow::keyPressed (key);
}
