#pragma once

#include <vector>

// The level of a driver over its own pass band, from its measured magnitude: the level
// that two drivers of different kinds (a subwoofer behind a low-pass, a mid-woofer, a
// tweeter behind a high-pass, a band-pass woofer) are compared by when their gains are
// matched, so that it does not depend on where the filters put their skirts.
//
// magnitudeDb: n bins from 0 Hz to sampleRate / 2 (a sweep result's raw magnitude). Only
// 20 Hz .. 20 kHz (at most 0.45 of the sample rate) is read, after a third-octave
// smoothing, on a logarithmic frequency scale (each octave weighs the same):
//  - the pass band is where the curve stands within passBandWithinDb of the level its
//    loudest octave reaches (a narrow peak, such as a cabin mode, does not set it);
//  - the level is the one the curve meets or exceeds over a quarter of that band: the top
//    of its plateau, which the slopes of its filters (up to 6 dB down inside the band) do
//    not pull down, and where a response that ripples is read near its upper envelope
//    for every driver alike.
// The result is in the units of magnitudeDb (add the result's levelDb for the level as
// recorded). False, and nothing written, for fewer than 8 bins, a sample rate that is not
// positive, or a curve holding a value that is not a number.
//
// Pure; any thread.
constexpr float passBandWithinDb = 6.0f;

bool passBandLevelDb (const std::vector<float>& magnitudeDb, double sampleRate, float& levelDb);
