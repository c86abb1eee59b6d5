#pragma once

// Collects what a test writes to stderr, so that the one JUCE assertion a test expects (JUCE's
// JACK device asserts on the shutdown notice of a server that went away) does not fail the
// run, while every other line still reaches the output.

#include <juce_core/juce_core.h>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace testsupport
{
    // Collects what is written to stderr (fd 2) while it lives. finish() restores stderr
    // and writes the collected text back, except JUCE assertion lines from the named
    // source file, which it reports as expected.
    class StderrCapture
    {
    public:
        StderrCapture()
        {
            std::fflush (stderr);
            saved = dup (2);
            const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2 (fd, 2);
            ::close (fd);
        }

        ~StderrCapture() { finish ({}); }

        void finish (const juce::String& expectedAssertionSource)
        {
            if (saved < 0)
                return;
            std::fflush (stderr);
            dup2 (saved, 2);
            ::close (saved);
            saved = -1;

            juce::StringArray lines;
            lines.addLines (file.loadFileAsString());
            file.deleteFile();
            for (auto& line : lines)
            {
                if (expectedAssertionSource.isNotEmpty() && line.startsWith ("JUCE Assertion failure in " + expectedAssertionSource))
                    std::fprintf (stderr, "(expected here) JUCE's JACK device asserted on the server's shutdown notice: %s\n",
                                  line.fromFirstOccurrenceOf (" in ", false, false).toRawUTF8());
                else
                    std::fprintf (stderr, "%s\n", line.toRawUTF8());
            }
        }

    private:
        juce::File file = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tolm-stderr", ".txt");
        int saved = -1;
    };
}
