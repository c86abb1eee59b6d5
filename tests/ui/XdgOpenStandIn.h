#pragma once

#include "tests/support/Artifacts.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/ui/MessageLoop.h"

#include <juce_core/juce_core.h>

#include <algorithm>

#include <unistd.h>

// A stand-in xdg-open first on the PATH for the length of a test: it writes the number of
// its arguments and each argument, every one ended by a zero byte, to a record file. The
// environment variable TOLM_PWNED names a marker file that the test's hostile names touch
// when a shell reads them.
namespace xdgtest
{
    struct StandIn
    {
        StandIn()
        {
            const auto script = folder.getChildFile ("bin").getChildFile ("xdg-open");
            script.getParentDirectory().createDirectory();
            const auto rec = record.getFullPathName();
            script.replaceWithText ("#!/bin/sh\n"
                                    "{ printf '%s\\0' \"$#\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > '" + rec + ".tmp'\n"
                                    "mv '" + rec + ".tmp' '" + rec + "'\n",
                                    false, false, "\n");
            script.setExecutePermission (true);
            env.set ("PATH", script.getParentDirectory().getFullPathName() + ":"
                                 + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"));
            env.set ("TOLM_PWNED", marker.getFullPathName());
        }

        ~StandIn() { folder.deleteRecursively(); }

        // Runs launch (which should start xdg-open once) and returns the arguments the
        // stand-in was given; empty when it did not run within five seconds.
        template <typename Launch>
        juce::StringArray launchAndRecord (Launch&& launch)
        {
            record.deleteFile();
            if (! launch())
                return {};
            return waitForRecord();
        }

        // The arguments of the next run of the stand-in (waits up to five seconds).
        juce::StringArray waitForRecord()
        {
            if (! testsupport::runMessageLoopUntil ([this] { return record.existsAsFile(); }, 5000))
                return {};
            juce::MemoryBlock bytes;
            record.loadFileAsData (bytes);
            record.deleteFile();
            juce::StringArray fields;
            const auto* p = static_cast<const char*> (bytes.getData());
            const auto* end = p + bytes.getSize();
            while (p < end)
            {
                const auto* zero = std::find (p, end, '\0');
                fields.add (juce::String::fromUTF8 (p, (int) (zero - p)));
                p = zero + 1;
            }
            if (fields.isEmpty() || fields[0].getIntValue() != fields.size() - 1)
                return { "<malformed record>" };
            fields.remove (0);
            return fields;
        }

        juce::File folder = testsupport::scratchDir ("xdg-open");
        juce::File record = folder.getChildFile ("arguments");
        juce::File marker = folder.getChildFile ("pwned");
        testsupport::ScopedEnvironment env;
    };

    // Children of this process named xdg-open that have ended but were never waited for.
    inline int zombieChildren()
    {
        int count = 0;
        const auto self = (int) ::getpid();
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
        {
            const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
            // pid (comm) state ppid ...
            const auto close = stat.lastIndexOfChar (')');
            if (close < 0)
                continue;
            const auto comm = stat.substring (stat.indexOfChar ('(') + 1, close);
            const auto rest = juce::StringArray::fromTokens (stat.substring (close + 2), " ", {});
            if (rest.size() >= 2 && comm == "xdg-open" && rest[0] == "Z" && rest[1].getIntValue() == self)
                ++count;
        }
        return count;
    }
}
