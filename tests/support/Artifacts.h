#pragma once

#include <juce_core/juce_core.h>

#include <unistd.h>

namespace testsupport
{
    // Folder in the build tree where tests leave pictures and other outputs for people
    // to look at (TOLM_ARTIFACT_DIR, else a temporary folder).
    inline juce::File artifactDir()
    {
        auto path = juce::SystemStats::getEnvironmentVariable ("TOLM_ARTIFACT_DIR", {});
        auto dir = path.isNotEmpty() ? juce::File (path)
                                     : juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tolm-artifacts");
        dir.createDirectory();
        return dir;
    }

    // A fresh empty folder for one test's files: named by the process too, so that two test
    // programs running the same test at the same microsecond never share (and empty) one.
    inline juce::File scratchDir (const juce::String& name)
    {
        auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("tolm-tests")
                       .getChildFile (name + "-" + juce::String ((int) ::getpid()) + "-"
                                      + juce::String (juce::Time::getHighResolutionTicks()));
        dir.deleteRecursively();
        dir.createDirectory();
        return dir;
    }
}
