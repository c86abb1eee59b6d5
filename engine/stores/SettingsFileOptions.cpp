/*
 * Builds the options from which JUCE derives a settings file's place and behaviour;
 * applicationName alone tells one file from another.
 */
#include "engine/stores/SettingsFileOptions.h"

juce::PropertiesFile::Options settingsFileOptions (const juce::String& applicationName)
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = ".settings";
   #if JUCE_LINUX || JUCE_BSD
    // JUCE takes this folder relative to the home directory here, hence the ".config" part.
    options.folderName = ".config/Tolm";
   #else
    options.folderName = "Tolm";
   #endif
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}
