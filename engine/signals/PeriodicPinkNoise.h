#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Pink noise that repeats every `length` samples: each FFT bin of one period from lowHz to
// highHz carries exactly the power of a -3 dB per octave slope, with a phase drawn from a
// generator of the given seed, and the other bins nothing. The RMS over any whole period
// of it, and of what a linear system (a car) makes of it once the system has settled, is
// then the same wherever the period starts: a level read over one period repeats to the
// background noise, where a half second of random noise scatters by a decibel and more
// through a car's low-frequency resonances.
//
// length is rounded up to a power of two (at least 16); the result is scaled to `rms`.
// Empty for a rate or a band that leaves no bin. Any thread but the audio thread
// (allocates; makes an FFT plan on first use of a size).
std::vector<float> makePeriodicPinkNoise (int length, double sampleRate, double lowHz, double highHz, double rms,
                                          juce::int64 seed);
