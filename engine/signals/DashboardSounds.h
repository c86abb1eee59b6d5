#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <vector>

// What the dashboard listening screen plays: the five listening points across the
// dashboard (each also a pan position), the constant-power pan law, the five stereo
// clips (one short musical phrase of the program's own placed at each point) and their
// decoding from the bytes embedded in the program.
//
// Pure functions, message thread (they allocate; decodeClip and makeClip take tens of
// milliseconds).
namespace DashboardSounds
{
    constexpr int numPoints = 5;

    // Pan position of a point in percent: -100, -50, 0, +50, +100 from left to right
    // (a point outside 0 .. 4 counts as the rightmost).
    float panPercent (int point) noexcept;

    // Constant-power pan: p clamped to -100 .. +100, theta = (p / 100 + 1) pi / 4 (pi / 4 in
    // single precision), left = cos theta, right = sin theta.
    void panGains (float panPercent, float& left, float& right) noexcept;

    // Length of the clips in seconds.
    constexpr double clipSeconds = 13.5;
    // The interaural delay of a point at either end (ms); a point in between has its share.
    constexpr double endDelayMs = 0.6;

    // The phrase of the clips, mono, trunc(clipSeconds x rate) samples, peak 0.5: a plucked
    // melody over a bass line and a ticking hat, 100 beats a minute. Notes, plucks and
    // ticks come from fixed seeds, so every call gives the same samples. Empty for a rate
    // that is not positive and finite.
    std::vector<float> makePhrase (double sampleRate);

    // The phrase placed at point: panned with panGains (panPercent (point)) and the far
    // side delayed by round(endDelayMs |p| / 100 x rate / 1000) whole samples. 2 channels
    // (0 left, 1 right) of the phrase's length.
    juce::AudioBuffer<float> makeClip (int point, double sampleRate);

    // Decodes an audio file held in memory (any of JUCE's basic formats) for playback at
    // rate: read whole (at most 2 channels); resampled with a 5-point Lagrange
    // interpolator to ceil(length x rate / file rate) samples when the rates differ by
    // 0.5 Hz or more (not when rate <= 0); a mono file is copied to both channels. Always
    // 2 channels; 0 samples when the bytes do not decode, hold no samples, or hold more
    // than ten minutes.
    juce::AudioBuffer<float> decodeClip (const void* data, std::size_t size, double sampleRate);
}
