#pragma once

#include "engine/signals/PinkNoiseFilter.h"

#include <juce_core/juce_core.h>

// The oscilloscope's test-signal generator: one of ten waveforms at a frequency of 20 Hz to
// 20 kHz, with an optional 5 Hz vibrato of +-0.5 %, at a fixed amplitude of 0.5 of full
// scale.
//
// Threads: one thread at a time. The owner keeps the user's settings in atomics and hands
// them to render() per block; the running state (phases, pink filter, random generator)
// belongs to the audio thread. prepare() runs only while render() cannot (before the audio
// callback is registered, or in audioDeviceAboutToStart). render() never allocates or
// locks.
//
// Each waveform is a function of the phase p = phase / 2 pi in [0, 1):
//   Sine      sin (phase)                Square    +1 for p < 1/2, else -1
//   Triangle  |2p - 1| * 2 - 1           Saw Up    1 - 2p (falls over the period)
//   Saw Down  2p - 1 (rises)             White     uniform in [-1, 1)
//   Pink      white through the pink filter (-3 dB per octave)
//   Mountain  six partials (1, 2, 3, 5, 7, 11) and two small non-harmonic ripples
//   Ocean     a signed squared sine with a ripple in 0.2 < p < 0.45
//   Volcano   a rise, a burst, an exponential decay and a tail
// The phase advances for every waveform, the noises included, so changing the waveform or
// the frequency never jumps in phase.
class ScopeGenerator
{
public:
    enum Waveform : int
    {
        sine, square, triangle, sawUp, sawDown, whiteNoise, pinkNoise, mountain, ocean, volcano,
        numWaveforms
    };

    struct Settings
    {
        int waveform = sine;
        float frequency = 1000.0f;
        bool vibrato = false;
    };

    static constexpr float amplitude = 0.5f;
    static constexpr double minFrequency = 20.0;
    static constexpr double maxFrequency = 20000.0;
    static constexpr float vibratoHz = 5.0f;
    static constexpr float vibratoDepth = 0.005f;

    // The item text of a waveform ("Sine" .. "Volcano"); empty outside 0..9.
    static juce::String waveformName (int waveform);

    // The one-sided skew of a 20 Hz .. 20 kHz frequency slider that puts 1000 Hz at the
    // middle of its travel.
    static double frequencySkewFactor();

    // "999Hz" below 1 kHz (whole hertz), "1.0kHz" from 1 kHz on (one decimal).
    static juce::String frequencyText (double hz);

    // The value (-1..1, before the amplitude) of a periodic waveform at phase 0..2 pi; 0
    // for the noises and for an index outside 0..9.
    static float periodicValue (int waveform, float phase) noexcept;

    // A generator seeded randomly (its white noise differs from run to run) or with seed.
    ScopeGenerator();
    explicit ScopeGenerator (juce::int64 seed);

    void prepare (double sampleRate) noexcept;
    double getSampleRate() const noexcept { return rate; }

    // Writes numSamples samples of the waveform times amplitude into destination and
    // advances the state.
    void render (const Settings& settings, float* destination, int numSamples) noexcept;

    float getPhase() const noexcept { return phase; }
    float getVibratoPhase() const noexcept { return vibratoPhase; }

private:
    double rate = 48000.0;
    float phase = 0.0f;
    float vibratoPhase = 0.0f;
    PinkNoiseFilter pink;
    juce::Random random;
};
