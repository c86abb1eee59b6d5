/*
 * Runs a table of PCM hints and listed names through the two static functions of
 * WatchedDeviceType. For each row, hiddenNamesOf turns the hints into the names to hide, and
 * isHidden then judges one listed name against them. The hints are plain data written here, so the
 * result does not depend on the sound setup of the machine running the test.
 */
#include "engine/audio/WatchedDeviceType.h"

#include <gtest/gtest.h>

// Which names of JUCE's ALSA list the program hides: the JACK plugin's own PCM ("jack",
// as Debian's libasound2-plugins defines it in /etc/alsa/conf.d/50-jack.conf), under the
// name JUCE lists it by, and nothing else (a JACK-backed PCM of another name, such as the
// stall test's "tolm_test_jack", stays).

namespace
{
    using Hints = std::vector<WatchedDeviceType::PcmHint>;

    // Each entry is an id, then its description. The last description has a line break, which the
    // listed name in the table shows as "; ".
    const Hints desktopHints {
        { "null", "Discard all samples (playback) or generate zero samples (capture)" },
        { "jack", "JACK Audio Connection Kit" },
        { "pulse", "PulseAudio Sound Server" },
        { "tolm_test_jack", "Tolm test ALSA device" },
        { "default", "Default ALSA Output (currently PulseAudio Sound Server)" },
        { "sysdefault:CARD=PCH", "HDA Intel PCH, ALC3246 Analog\nDefault Audio Device" },
    };

    struct Case
    {
        const char* what;
        Hints hints;
        // The name after JUCE's joining and numbering, not the raw description from the hints.
        const char* listedName;
        bool hidden;
    };
}

TEST (WatchedDeviceTypeRule, HidesOnlyTheJackPluginsOwnPcm)
{
    // The listed name "jack" appears with both results: it is hidden when that PCM's description
    // is empty, but stays with desktopHints, where the description supplies the name instead. A
    // suffix counts only as a number in brackets: "(2)" is hidden, "(mine)" and "()" are not.
    const Case cases[] {
        { "the plugin's PCM on a desktop", desktopHints, "JACK Audio Connection Kit", true },
        { "a numbered twin of it", desktopHints, "JACK Audio Connection Kit (2)", true },
        { "a JACK-backed PCM of another name", desktopHints, "Tolm test ALSA device", false },
        { "the default device", desktopHints, "Default ALSA Output (currently PulseAudio Sound Server)", false },
        { "a sound card", desktopHints, "HDA Intel PCH, ALC3246 Analog; Default Audio Device", false },
        { "JUCE's own name for an unlisted default", desktopHints, "Default ALSA Output", false },
        { "a name that only starts like it", desktopHints, "JACK Audio Connection Kit (mine)", false },
        { "a name that only starts like it", desktopHints, "JACK Audio Connection Kit ()", false },
        { "a name that only contains it", desktopHints, "My JACK Audio Connection Kit", false },
        { "the id as a name when a PCM has no description", desktopHints, "jack", false },
        { "the plugin's PCM without a description: listed by its id", { { "jack", "" } }, "jack", true },
        { "its description over lines, joined as JUCE joins them", { { "jack", "JACK\nsecond line" } }, "JACK; second line", true },
        { "the description of another id", { { "jackd", "JACK Audio Connection Kit" } }, "JACK Audio Connection Kit", false },
        { "ids are case-sensitive in ALSA", { { "JACK", "JACK Audio Connection Kit" } }, "JACK Audio Connection Kit", false },
        { "no configuration at all", {}, "JACK Audio Connection Kit", false },
    };

    // EXPECT lets the remaining rows run after a failure. The message adds the listed name because
    // two rows share the same description.
    for (const auto& c : cases)
        EXPECT_EQ (WatchedDeviceType::isHidden (c.listedName, WatchedDeviceType::hiddenNamesOf (c.hints)), c.hidden)
            << c.what << ": \"" << c.listedName << "\"";
}
