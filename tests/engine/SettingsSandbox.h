#pragma once

#include "engine/stores/ReferenceLevels.h"

#include <juce_core/juce_core.h>

namespace testsupport
{
    // The reference-level settings file used by this test process: a file in a temporary
    // folder of its own, bound on first use, so no test reads or writes the user's
    // ~/.config/Tolm. The folder is removed when the process ends.
    inline juce::File sandboxSettingsFile()
    {
        struct Sandbox
        {
            juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                    .getNonexistentChildFile ("tolm-settings-", {}, false);

            Sandbox()
            {
                folder.createDirectory();
                ReferenceLevels::getInstance().useSettingsFile (file());
            }

            ~Sandbox() { folder.deleteRecursively(); }

            juce::File file() const { return folder.getChildFile ("Tolm Reference Levels.settings"); }
        };

        static Sandbox sandbox;
        return sandbox.file();
    }
}
