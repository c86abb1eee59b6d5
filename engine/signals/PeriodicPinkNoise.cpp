/*
 * Builds one period of noise in the frequency domain. Bins inside the band get a magnitude falling
 * as 1/sqrt(f) and a random phase, an inverse FFT turns them into n samples, and a single gain
 * then sets the RMS. Because the period equals the FFT size, the last sample runs on smoothly into
 * the first.
 */
#include "engine/signals/PeriodicPinkNoise.h"

#include "engine/dsp/DspHelpers.h"
#include "engine/dsp/RealFft.h"

#include <cmath>

std::vector<float> makePeriodicPinkNoise (int length, double sampleRate, double lowHz, double highHz, double rms,
                                          juce::int64 seed)
{
    // Negating the whole condition also rejects NaN, since comparisons with NaN are false.
    if (! (sampleRate > 0.0 && std::isfinite (sampleRate) && lowHz > 0.0 && highHz > lowHz && std::isfinite (rms)))
        return {};

    const int order = std::max (4, fftOrderAtLeast ((long long) std::max (16, length)));
    const auto fft = RealFft::shared (order);
    const int n = fft->getSize();
    const double binHz = sampleRate / (double) n;

    auto spectrum = RealFft::allocate ((std::size_t) n + 2);
    juce::Random random (seed);
    int bins = 0;
    for (int k = 1; k < n / 2; ++k)
    {
        const double f = (double) k * binHz;
        if (f < lowHz || f > highHz)
            continue;
        // Power is the square, 1/f, so doubling f halves it: about -3 dB.
        const double magnitude = 1.0 / std::sqrt (f);
        const double phase = juce::MathConstants<double>::twoPi * random.nextDouble();
        spectrum[(std::size_t) (2 * k)] = (float) (magnitude * std::cos (phase));
        spectrum[(std::size_t) (2 * k + 1)] = (float) (magnitude * std::sin (phase));
        ++bins;
    }
    if (bins == 0)
        return {};

    auto samples = RealFft::allocate ((std::size_t) n);
    fft->inverse (spectrum.get(), samples.get());

    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) samples[(std::size_t) i] * (double) samples[(std::size_t) i];
    // Measured after the transform, so the inverse FFT's own scaling cancels out.
    const double scale = sum > 0.0 ? rms / std::sqrt (sum / (double) n) : 0.0;

    std::vector<float> out ((std::size_t) n);
    for (int i = 0; i < n; ++i)
        out[(std::size_t) i] = (float) (samples[(std::size_t) i] * scale);
    return out;
}
