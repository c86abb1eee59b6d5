/*
 * Shapes white noise by summing six one-pole recursions, a direct term and a term delayed by one
 * sample. Filling a block draws one white value per sample, and consecutive blocks continue from
 * the same states until a reset clears them.
 */
#include "engine/signals/PinkNoiseFilter.h"

float PinkNoiseFilter::next (double white) noexcept
{
    b0 = 0.99886 * b0 + 0.0555179 * white;
    b1 = 0.99332 * b1 + 0.0750759 * white;
    b2 = 0.969 * b2 + 0.153852 * white;
    b3 = 0.8665 * b3 + 0.3104856 * white;
    b4 = 0.55 * b4 + 0.5329522 * white;
    b5 = -0.7616 * b5 - 0.016898 * white;

    // b6 is the previous sample's feed-through term.
    const double out = (b0 + b1 + b2 + b3 + b4 + b5 + b6 + 0.5362 * white) * 0.11;
    b6 = 0.115926 * white;

    return (float) out;
}

void PinkNoiseFilter::reset() noexcept
{
    b0 = b1 = b2 = b3 = b4 = b5 = b6 = 0.0;
}

double nextWhiteNoise (juce::Random& random) noexcept
{
    const auto bits = (juce::uint32) random.nextInt();
    // 0 gives -1, 2^31 gives 0, and 2^32 - 1 lands just below 1.
    return (double) bits / 4294967296.0 * 2.0 - 1.0;
}

void PinkNoiseFilter::fill (juce::Random& random, float* destination, int numSamples, double gain) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        destination[i] = (float) ((double) next (nextWhiteNoise (random)) * gain);
}
