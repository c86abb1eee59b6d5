#pragma once

#include "app/TolmApplication.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The main window: hosts the one MainComponent, sized from the primary display's user
// area; closing it quits the program.
class TolmApplication::MainWindow : public juce::DocumentWindow
{
public:
    MainWindow (const juce::String& name, bool autoMode);
    ~MainWindow() override;

    void closeButtonPressed() override;

    // The window size for a display user area: (width - 40) clamped to 1100..1440,
    // (height - 40) clamped to 700..900.
    static juce::Point<int> sizeForUserArea (juce::Rectangle<int> userArea);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
