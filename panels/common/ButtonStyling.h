#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The program's two action colours for buttons. They set only the button's own colours,
// so they work under any look and feel; each ends with a repaint of the button.

// Green with white text, whatever the toggle state.
void stylePrimaryButton (juce::TextButton& button);

// Red with white text, whatever the toggle state.
void styleStopButton (juce::TextButton& button);

// A start/stop toggle: a click flips the toggle state; green when off (ready to start),
// red when on (running). The caller reads the toggle state in its click handler.
void makeClickToggle (juce::TextButton& button);

// A mode button of a group whose handler chooses the mode: toggleable, but a click does
// not change its toggle state (the handler sets it); dark green with light green text
// when off, green with white text when on.
void styleModeToggle (juce::TextButton& button);

// A list row's Play button, whose handler decides what plays (a click does not change its
// toggle state): while it plays, on and red with white text and stopText; otherwise off,
// in styleModeToggle's colours, with playText. The text is set only when it changes.
void showPlayState (juce::TextButton& button, bool playing, const juce::String& playText, const juce::String& stopText);
