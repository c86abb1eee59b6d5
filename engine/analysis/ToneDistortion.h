#pragma once

#include <vector>

// Harmonic and intermodulation distortion of a steady test signal, from the newest half
// second of a microphone capture.
//
// Both analyses window the block with a periodic Hann window (divisor N, the block
// length), zero-pad it to the next power of two L and take one real FFT; bin j has the
// magnitude 2 |X[j]| / N and lies at j * sampleRate / L Hz. The amplitude of a component
// at f is the root of the summed squared magnitudes of the bins within +-0.5 % of f (at
// least +-2 bins; bin 0 never counts).
//
// A result is reported only for a measurable tone: the largest bin of F1's band must
// stand at least 20 dB above the median of all bins and F1's amplitude must reach
// -90 dBFS (a full-scale sine is 0 dBFS). Otherwise, for silence, noise, an empty block or
// frequencies that do not fit the sample rate, the record is not valid and holds nothing.
//
// Pure functions: any thread, no state; each call makes its own buffers and uses the
// engine's shared FFT objects.

struct ToneDistortion
{
    bool valid = false;               // false: no measurable tone
    float totalPct = 0;               // THD (H2..H10) or IMD (IM1..IM4), percent
    std::vector<float> componentPct;  // H2, H3, ... or IM1..IM4, percent, in order
};

// Harmonics 2 .. 10 of the tone f1Hz relative to it, stopping at the first harmonic above
// half the sample rate (a harmonic exactly at half the rate is kept). totalPct is the root
// sum of squares of the components.
ToneDistortion analyseHarmonics (const std::vector<float>& newest, double sampleRate, double f1Hz);

// SMPTE intermodulation: the sidebands f1Hz +- n * f2Hz, n = 1 .. 4, of the high tone f1Hz
// modulated by the low tone f2Hz, relative to the high tone. Each order combines both
// sidebands (root sum of squares); an upper sideband at or above half the sample rate and
// a lower one at or below 20 Hz count as 0.
ToneDistortion analyseIntermodulation (const std::vector<float>& newest, double sampleRate, double f1Hz, double f2Hz);
