#pragma once

#include <cstdint>

// Tells from a device's count of audio callbacks, looked at now and then, whether a device
// that claims to play has stopped calling back: an audio interface unplugged, or a sound
// server that no longer answers, leaves such a device "open" and "playing" for ever.
//
// A device counts as stalled once looks that span at least stallSeconds all found the same
// count while it played. The span starts at the first look that found the count unchanged,
// not at the last look that saw it move: after a long pause of the looking thread (or of
// the whole machine) the first look may come before the audio thread has had its turn, and
// must not count the pause. So a stall is reported between stallSeconds and stallSeconds
// plus one look interval after the last callback. A device that is not playing (stopped
// by the program, or not started yet) never stalls, and its pause does not count once it
// plays again. Once stalled it stays so until restart.
//
// A plain value: the caller owns the thread rules (the message thread, in WatchedAudioDevice).
class CallbackStallWatch
{
public:
    // How long a playing device may go without a callback. Above the 2 s for which JUCE's
    // ALSA thread waits for a device in one go, and above the longest gap a loaded machine
    // made here (a JACK dummy server late by up to 2 s with -t 2000).
    static constexpr double defaultStallSeconds = 3.0;

    explicit CallbackStallWatch (double stallSecondsToUse = defaultStallSeconds) noexcept : stallSeconds (stallSecondsToUse) {}

    // The device (re)started with this count: forgets what was seen before.
    void restart (std::uint64_t count) noexcept;

    // One look at the device: playing, the callbacks counted so far, the time in seconds
    // (any monotonic clock). Returns hasStalled().
    bool look (bool playing, std::uint64_t count, double nowSeconds) noexcept;

    bool hasStalled() const noexcept { return stalled; }

    const double stallSeconds;

private:
    std::uint64_t lastCount = 0;
    bool seenCount = false;
    bool unchanged = false;
    double unchangedSince = 0.0;
    bool stalled = false;
};
