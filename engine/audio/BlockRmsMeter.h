#pragma once

#include <atomic>
#include <vector>

// RMS level in dBFS of the newest windowSamples samples of one channel, over a sliding
// window kept as a running sum of squares (O(1) per sample whatever the window length).
//
// Threads: reset runs where nothing processes (in audioDeviceAboutToStart, before the
// first block of a run); process runs on the audio thread only and allocates nothing;
// levelDb is the only member read elsewhere (load it atomically).
struct BlockRmsMeter
{
    std::vector<float> ring;     // the newest N samples, N = window length
    int writePos = 0;            // index the next sample overwrites
    int filled = 0;              // samples received since reset, at most N
    double sumSquares = 0.0;     // running sum of the squares of ring
    std::atomic<float> levelDb { -120.0f };

    // Window of windowSamples zeros (at least 1), level -120.
    void reset (int windowSamples);

    // Feeds one block and publishes the level: 20 log10 (rms + 1e-10) over the samples
    // received so far while the window fills, over the window afterwards. Nothing for an
    // empty ring, a null pointer or count <= 0.
    void process (const float* samples, int count) noexcept;
};
