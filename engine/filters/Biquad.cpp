/*
 * Designs, runs and evaluates one second-order section. The setters write only coefficients, so a
 * section can be retuned while its past inputs and outputs carry on; process advances that state,
 * and the response methods read the coefficients alone.
 */
#include "engine/filters/Biquad.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace
{
    constexpr double pi = juce::MathConstants<double>::pi;
}

void Biquad::setPassThrough() noexcept
{
    b0 = 1.0f;
    b1 = b2 = a1 = a2 = 0.0f;
}

void Biquad::setPeaking (double freqHz, double gainDb, double q, double sampleRate) noexcept
{
    if (! std::isfinite (gainDb) || std::abs (gainDb) < 0.05 || ! std::isfinite (q) || ! (q > 0.0)
        || ! std::isfinite (sampleRate) || ! (sampleRate > 0.0))
    {
        setPassThrough();
        return;
    }

    const double f = clampDesignFrequency (freqHz, sampleRate);
    const double w = 2.0 * pi * f / sampleRate;
    // Square root of the linear gain, because the bell peaks at a * a: +6 dB gives a = 1.413 and a
    // peak of 1.995.
    const double a = std::pow (10.0, gainDb / 40.0);
    const double alpha = std::sin (w) / (2.0 * q);
    const double a0 = 1.0 + alpha / a;

    b0 = (float) ((1.0 + alpha * a) / a0);
    b1 = (float) (-2.0 * std::cos (w) / a0);
    b2 = (float) ((1.0 - alpha * a) / a0);
    a1 = b1;
    a2 = (float) ((1.0 - alpha / a) / a0);
}

void Biquad::setCoefficients (const CrossoverDesign::Section& s) noexcept
{
    b0 = (float) s.b0;
    b1 = (float) s.b1;
    b2 = (float) s.b2;
    a1 = (float) s.a1;
    a2 = (float) s.a2;
}

void Biquad::process (float* samples, int numSamples) noexcept
{
    // The state lives in locals for the loop; same arithmetic as process (float).
    float sx1 = x1, sx2 = x2, sy1 = y1, sy2 = y2;

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];
        const float y = b0 * x + b1 * sx1 + b2 * sx2 - a1 * sy1 - a2 * sy2;
        sx2 = sx1;
        sx1 = x;
        sy2 = sy1;
        sy1 = y;
        samples[i] = y;
    }

    // Written back so that the next block continues from this one's last two samples.
    x1 = sx1;
    x2 = sx2;
    y1 = sy1;
    y2 = sy2;
}

std::complex<double> Biquad::response (double freqHz, double sampleRate) const noexcept
{
    if (! (sampleRate > 0.0))
        return { 1.0, 0.0 };

    // z1 is a one-sample delay at this frequency; at 0 Hz it is 1, leaving (b0 + b1 + b2) / (1 +
    // a1 + a2).
    const double omega = 2.0 * pi * freqHz / sampleRate;
    const std::complex<double> z1 = std::polar (1.0, -omega);
    const std::complex<double> z2 = z1 * z1;
    const auto num = (double) b0 + (double) b1 * z1 + (double) b2 * z2;
    const auto den = 1.0 + (double) a1 * z1 + (double) a2 * z2;
    return num / den;
}

double Biquad::magnitudeDb (double freqHz, double sampleRate) const noexcept
{
    // The small offset keeps the logarithm finite: a zero response reads -600 dB.
    return 20.0 * std::log10 (std::abs (response (freqHz, sampleRate)) + 1e-30);
}
