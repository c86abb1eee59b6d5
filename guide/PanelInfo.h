#pragma once

#include <juce_core/juce_core.h>

// The written guide of one screen: English title and Korean description (lines
// separated by a single line feed). The program's table of them is the shell's
// (app/PanelInfoTable.h); the manual reads rows handed to it.
struct PanelInfo
{
    juce::String id;
    juce::String title;
    juce::String description;
};
