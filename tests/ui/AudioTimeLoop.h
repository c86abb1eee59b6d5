#pragma once

// Waiting for audio rather than for the wall clock in tests through the test run's JACK
// server: on a loaded machine its periods come late, so a second of the wall clock can hold
// far less than a second of audio.

#include "tests/support/JackTestSupport.h"
#include "tests/ui/MessageLoop.h"

namespace testsupport
{
    // Pumps the message loop until the open device of manager has run ms more of audio;
    // false when that took longer than ms plus timeoutMs of the wall clock.
    inline bool runMessageLoopForAudio (juce::AudioDeviceManager& manager, int ms, int timeoutMs = 10000)
    {
        AudioClock clock (manager);
        return runMessageLoopUntil ([&] { return clock.seconds() * 1000.0 >= (double) ms; }, ms + timeoutMs);
    }
}
