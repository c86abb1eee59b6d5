#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A question box whose Return presses exactly one button: the one that has the keyboard
// focus, the one the look and feel marks with its focus ring. The box opens with the focus
// (and the mark) on the safe button; Tab and Shift+Tab move both to another button.
//
// A framework message box lets a button's Return shortcut fire beside the focused button,
// which takes Return itself: with the focus moved to "덮어쓰기", Return pressed both it and
// "취소". Here no button has a Return shortcut; the focused button takes Return, and a
// Return that reaches the box with the focus on no button (its window has just gained the
// focus, say) presses the safe button, which has the box's first keyboard stop. Escape
// presses the safe button too; Space answers nothing.
//
// Message thread.
class SafeQuestionBox : public juce::AlertWindow
{
public:
    SafeQuestionBox (const juce::String& title, const juce::String& message, juce::MessageBoxIconType icon);

    // Adds a button; the safe one (answered by Escape, and by Return unless the focus is
    // on another button) once.
    void addAnswer (const juce::String& text, int result, bool isSafe = false);

    // Shows the box modally (deleted when answered) with the focus on the safe button.
    void ask (std::function<void (int result)> answer);

    bool keyPressed (const juce::KeyPress& key) override;

private:
    juce::Button* safeButton() const;
    juce::Button* focusedButton() const;

    int safeResult = 0;
};
