#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class DestroyedWindowWatch;

// The start-up question: guided AUTO mode or manual mode.
class ModeSelectDialog
{
public:
    // Opens the borderless, always-on-top mode window and returns at once. The first card
    // clicked wins: its choice is posted to the message queue, where the window is
    // deleted and then onChosen is called (true = AUTO, false = manual) - at most once,
    // and only while the window still exists. A system close request quits the program.
    static void show (std::function<void (bool autoMode)> onChosen);
};

// The mode window: a transparent borderless window around a ModeSelectContent, deleted
// at shutdown when the program quits while it is open. A close request, or the
// destruction of its window by another client, quits the program.
class ModeWindow : public juce::DocumentWindow,
                   public juce::DeletedAtShutdown
{
public:
    explicit ModeWindow (juce::Component* content);
    ~ModeWindow() override;

    void closeButtonPressed() override;

    // Borderless: the content fills the whole window.
    juce::BorderSize<int> getBorderThickness() override;

private:
    std::unique_ptr<DestroyedWindowWatch> destroyedWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModeWindow)
};
