#pragma once

#include <cstdint>
#include <vector>

// Synthetic listening sounds: one short sound per kind of driver (midwoofer, midrange,
// tweeter), built from decaying partials and a noise click, and the white-noise probe that
// is played through a left and a right driver to compare them.
//
// Every sound is mono float at the given sample rate, full scale +-1, and the same at every
// call: the noise comes from a 48-bit linear congruential generator (multiplier
// 25214903917, increment 11) started from a fixed seed in each routine. Lengths and fade
// lengths are single-precision factors widened to double before they multiply the sample
// rate, then truncated (0.48 s at 48 kHz is 23039 samples, a 20 ms fade 959).
//
// Pure functions, any thread. The make* routines allocate (not for the audio thread);
// addNoiseBurst does not.
//
// A sample rate that is not positive and finite, or that makes a length an int cannot
// hold, gives an empty sound.

// Adds a decaying click to buffer: the first difference of uniform white noise,
// gain * e^(-3 j / count) * (n[j] - n[j - 1]) at index trunc(startSec * sampleRate) + j,
// j = 0 .. count - 1, count = max(1, trunc(durationSec * sampleRate)). The generator
// starts from seed; indices outside the buffer consume no noise value. Nothing is added
// when a value is not finite or the sample rate is not positive.
void addNoiseBurst (std::vector<float>& buffer, double sampleRate, double startSec, double durationSec,
                    double gain, std::uint64_t seed);

// Sound kind 0: a 146.8 Hz note of 0.85 s with a falling thump and a 6 ms click.
std::vector<float> makeMidwooferSound (double sampleRate);

// Sound kind 1: a 440 Hz note of 0.48 s with slightly stretched partials and an 8 ms click.
std::vector<float> makeMidrangeSound (double sampleRate);

// Sound kind 2: a 3800 Hz note of 0.55 s with two beating partials and a 3 ms click.
std::vector<float> makeTweeterSound (double sampleRate);

// The sound of a kind (0 midwoofer, 1 midrange, any other tweeter), scaled so that its
// largest absolute sample is 0.85; left unscaled when its peak is 1e-6 or less.
std::vector<float> makeTestSound (int kind, double sampleRate);

// The centring probe: 0.6 s of white noise at 0.85 times full scale (not normalised), with
// a 4 ms raised-cosine rise and a 20 ms fall; its first and last samples are 0.
std::vector<float> makeProbe (double sampleRate);
