#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The audio-file chooser of the playing screens: JUCE's asynchronous FileChooser with the
// title "Select an audio file to play" and the playable patterns. holder keeps the chooser
// alive (a new one replaces and destroys the old); done gets the chosen file, or an empty
// File when the user cancelled. Message thread only.
void chooseAudioFile (std::unique_ptr<juce::FileChooser>& holder, std::function<void (const juce::File&)> done);

// Tests: while set, chooseAudioFile does not open a dialog but posts done with what this
// returns. Set an empty function to restore the real chooser.
void setAudioFileChooserOverride (std::function<juce::File()> replacement);
