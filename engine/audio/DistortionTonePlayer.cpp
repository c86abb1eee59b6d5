/*
 * Computes one sine, or a mix of two, and writes the same sample to every output present.
 */
#include "engine/audio/DistortionTonePlayer.h"

#include "engine/dsp/DspHelpers.h"

#include <cmath>

namespace
{
    // 2 pi in float, as the phases wrap on it.
    constexpr float twoPi = juce::MathConstants<float>::twoPi;
}

void DistortionTonePlayer::render (float* const* outputs, int numOutputs, int numSamples) noexcept
{
    const float g = level.load();
    const int m = mode.load();
    const auto rate = (float) sampleRate();
    const float inc1 = f1Hz.load() * twoPi / rate;
    const float inc2 = f2Hz.load() * twoPi / rate;

    clearOutputs (outputs, numOutputs, numSamples);
    if (outputs == nullptr)
        numOutputs = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        // The weights 0.25 and 1 add up to 1.25, so the division keeps the mix's peak within g.
        const float s = m == intermodulation ? (0.25f * std::sin (phase1) + std::sin (phase2)) / 1.25f * g
                                             : std::sin (phase1) * g;
        for (int ch = 0; ch < numOutputs; ++ch)
            if (outputs[ch] != nullptr)
                outputs[ch][i] = s;
        // A phase left to grow would lose float precision; the wrapped one carries the tone on
        // into the next block.
        phase1 = std::fmod (phase1 + inc1, twoPi);
        phase2 = std::fmod (phase2 + inc2, twoPi);
    }
}
