#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

// How closely a response follows a target curve, the level matching done before scoring,
// and the level texts of the percent output-level sliders. Spectra are dB magnitudes on
// linear FFT bins from 0 Hz to sampleRate / 2 inclusive: bin k lies at
// k * sampleRate / 2 / (size - 1) Hz.

// Score 0..100 of the spectrum's shape against the target between 100 Hz and 10 kHz,
// both taken relative to their level at 1 kHz: 100 - 8.333333 * the RMS deviation in dB
// over 61 log-spaced points. 0 for an empty spectrum, a sample rate that is not positive,
// an unset target or a deviation that is not a number.
float computeHarmanScore (const std::vector<float>& spectrumDb, double sampleRate,
                          const std::function<float (float hz)>& targetDb);

// What a live view scores, one rule for every screen that scores one: a spectrum of the
// microphone (isSignal: a power spectrum per bin) becomes its fractional-octave band levels
// (bandLevelMagnitudeDb, 1/3 octave when octaveFraction is not positive), in which pink
// noise, falling 3 dB per octave bin by bin, is level, so that a car that plays it flat
// scores as flat; a transfer function (output over input) is scored as it is.
std::vector<float> liveScoredSpectrum (std::vector<float> spectrumDb, bool isSignal, float octaveFraction);

// Adds one offset to every value so that the spectrum's mean third-octave level over
// 25 points from 200 Hz to 5 kHz equals the reference's. Does nothing when either has
// fewer than 8 values, either rate is not positive, or the offset is not a finite number.
void matchBandLevel (std::vector<float>& spectrumDb, double sampleRate,
                     const std::vector<float>& referenceDb, double referenceSampleRate);

// dB of a percent level slider, whose gain is (percent / 100)^2: 20 log10 of that gain,
// with percent clamped to 0..100; -100 for a silent level, never below -100.
float percentToDb (double percent);

// "50%  -12.0 dB", or "0%  mute" when the level is -99 dB or lower.
juce::String formatLevelPercent (double percent);
