#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The options of every small settings file of the program: an XML file named after
// applicationName with the suffix ".settings", in ~/.config/Tolm on Linux (the "Tolm"
// folder of the user's application data elsewhere), per user, case-sensitive keys,
// saved 3 s after a change, no inter-process lock.
juce::PropertiesFile::Options settingsFileOptions (const juce::String& applicationName);
