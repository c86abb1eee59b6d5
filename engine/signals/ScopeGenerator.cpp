/*
 * Renders test waveforms block by block from a running phase in radians. Each sample gets its
 * frequency, takes a value from the periodic shapes or the noise path, is scaled, and moves the
 * phase on. Both noises draw from one random generator, and the pink one also keeps filter states
 * between blocks. The sample rate set beforehand turns frequency into phase steps.
 */
#include "engine/signals/ScopeGenerator.h"

#include <cmath>

namespace
{
    // The single-precision constants the waveforms are defined with.
    constexpr float twoPi = juce::MathConstants<float>::twoPi;
    constexpr float pi = juce::MathConstants<float>::pi;

    struct Partial { int harmonic; double amplitude; };
    constexpr Partial mountainPartials[] { { 1, 0.5 }, { 2, 0.3 }, { 3, 0.2 }, { 5, 0.12 }, { 7, 0.07 }, { 11, 0.04 } };
}

juce::String ScopeGenerator::waveformName (int waveform)
{
    static const char* const names[] { "Sine", "Square", "Triangle", "Saw Up", "Saw Down",
                                       "White Noise", "Pink Noise", "Mountain", "Ocean", "Volcano" };
    return waveform >= 0 && waveform < numWaveforms ? juce::String (names[waveform]) : juce::String();
}

double ScopeGenerator::frequencySkewFactor()
{
    // Solves ((1000 - min) / (max - min))^skew = 0.5; with 980 / 19980 the skew is about 0.23.
    return std::log (0.5) / std::log ((1000.0 - minFrequency) / (maxFrequency - minFrequency));
}

juce::String ScopeGenerator::frequencyText (double hz)
{
    if (hz >= 1000.0)
        return juce::String (hz / 1000.0, 1) + "kHz";
    // The cast truncates, so 999.9 shows as 999Hz and never as 1000Hz.
    return juce::String ((int) hz) + "Hz";
}

float ScopeGenerator::periodicValue (int waveform, float ph) noexcept
{
    const float p = ph / twoPi;
    switch (waveform)
    {
        case sine:     return std::sin (ph);
        case square:   return ph < pi ? 1.0f : -1.0f;
        case triangle: return std::abs (2.0f * p - 1.0f) * 2.0f - 1.0f;
        case sawUp:    return 1.0f - 2.0f * p;
        case sawDown:  return 2.0f * p - 1.0f;

        case mountain:
        {
            double v = 0.0;
            for (const auto& partial : mountainPartials)
            {
                const float kPhase = (float) partial.harmonic * ph;
                v += partial.amplitude * std::sin ((double) kPhase + partial.harmonic * 0.31415 * (double) pi);
            }
            v += 0.01 * std::sin (41.3 * (double) ph) + 0.018 * std::sin (23.7 * (double) ph);
            return (float) v;
        }

        case ocean:
        {
            const float s = std::sin (ph);
            // Squaring loses the sign, so it is put back: s = -0.5 gives -0.25.
            const auto o = (float) ((double) s * (double) s * (s >= 0.0f ? 1.0 : -1.0));
            if (p > 0.2f && p < 0.45f)
                return o + 0.25f * std::sin (8.0f * ph + 0.9424779f);
            return o;
        }

        case volcano:
        {
            const float rise = p < 0.15f ? p / 0.15f : 0.0f;
            const float decay = (p >= 0.15f && p < 0.9f) ? std::exp (-4.5f * (p - 0.15f) / 0.75f) : 0.0f;
            const float tail = p >= 0.9f ? 0.08f * std::sin (11.0f * ph + 1.2f) : 0.0f;
            const float burst = (p > 0.14f && p < 0.22f) ? 0.35f * std::sin (6.0f * ph) : 0.0f;
            // Maps a sum of 0..1.5 onto -1..1. At p = 0.5 only the decay is active, exp(-2.1) =
            // 0.122, which gives about -0.84.
            return (decay + rise + tail + burst) / 1.5f * 2.0f - 1.0f;
        }

        default: return 0.0f;
    }
}

ScopeGenerator::ScopeGenerator() = default; // juce::Random() seeds itself randomly

ScopeGenerator::ScopeGenerator (juce::int64 seed) : random (seed) {}

void ScopeGenerator::prepare (double sampleRate) noexcept
{
    // A zero, negative or NaN rate keeps the previous one, so render never divides by zero.
    if (sampleRate > 0.0)
        rate = sampleRate;
}

void ScopeGenerator::render (const Settings& settings, float* destination, int numSamples) noexcept
{
    if (destination == nullptr)
        return;

    const auto rateF = (float) rate;
    const float vibratoStep = 31.415928f / rateF; // 2 pi * 5 Hz per sample
    const float base = juce::jlimit ((float) minFrequency, (float) maxFrequency, settings.frequency);

    for (int i = 0; i < numSamples; ++i)
    {
        float f = base;
        // The vibrato phase moves only while vibrato is on, so switching it back on resumes the
        // sweep where it stopped.
        if (settings.vibrato)
        {
            f = base * (1.0f + vibratoDepth * std::sin (vibratoPhase));
            vibratoPhase = std::fmod (vibratoPhase + vibratoStep, twoPi);
        }
        // Radians per sample: 1000 Hz at 48 kHz gives about 0.131, or 48 samples per period.
        const float increment = f * twoPi / rateF;

        float value;
        if (settings.waveform == whiteNoise)
            value = (float) nextWhiteNoise (random);
        else if (settings.waveform == pinkNoise)
            value = pink.next (nextWhiteNoise (random));
        else
            value = periodicValue (settings.waveform, phase);

        destination[i] = value * amplitude;
        // Wrapping keeps the phase small enough for single precision and inside the 0..2 pi range
        // that periodicValue expects.
        phase = std::fmod (phase + increment, twoPi);
    }
}
