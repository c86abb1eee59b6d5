#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// Shared pieces of the fuzz targets: a scratch folder of the process's own, a way to put
// the input in a file there, and a check that aborts (so that libFuzzer records the input)
// with a message.
namespace fuzzsupport
{
    inline juce::File scratchFolder()
    {
        static const juce::File folder = []
        {
            // The reference-level store writes its settings here too, never into the user's.
            auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("tolm-fuzz-" + juce::String ((int) getpid()));
            f.createDirectory();
            return f;
        }();
        return folder;
    }

    inline juce::File writeInput (const juce::String& name, const uint8_t* data, size_t size)
    {
        auto f = scratchFolder().getChildFile (name);
        f.replaceWithData (data, size);
        return f;
    }

    [[noreturn]] inline void fail (const char* what)
    {
        std::fprintf (stderr, "FUZZ CHECK FAILED: %s\n", what);
        std::abort();
    }

    inline void check (bool condition, const char* what)
    {
        if (! condition)
            fail (what);
    }
}
