/*
 * Designs the weighting cascade from analogue poles and evaluates its gain. designWeightingFilter
 * first empties the cascade, then appends sections in order, and last rescales the first section
 * using the response of the whole cascade, so that step must follow the appends.
 */
#include "engine/filters/WeightingFilter.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <complex>

namespace
{
void appendSection (WeightingCascade& c, double n0, double n1, double n2, double d0, double d1, double d2)
{
    // A full cascade or a vanishing d0 leaves everything unchanged, count included.
    if (c.count >= (int) c.sections.size() || std::abs (d0) < 1e-30)
        return;

    auto& s = c.sections[(size_t) c.count];
    s.b0 = (float) (n0 / d0);
    s.b1 = (float) (n1 / d0);
    s.b2 = (float) (n2 / d0);
    s.a1 = (float) (d1 / d0);
    s.a2 = (float) (d2 / d0);
    ++c.count;
}

std::complex<double> cascadeResponse (const WeightingCascade& c, double freqHz, double sampleRate)
{
    std::complex<double> h (1.0, 0.0);
    for (int i = 0; i < c.count; ++i)
        h *= c.sections[(size_t) i].response (freqHz, sampleRate);
    return h;
}
} // namespace

double WeightingCascade::magnitudeDb (double freqHz, double sampleRate) const noexcept
{
    // The offset keeps a zero gain finite, at -6000 dB.
    return 20.0 * std::log10 (std::abs (cascadeResponse (*this, freqHz, sampleRate)) + 1e-300);
}

void designWeightingFilter (WeightingCascade& c, int type, double sampleRate)
{
    c.type = type;
    for (auto& s : c.sections)
    {
        s.setPassThrough();
        s.resetState();
    }
    c.count = 0;

    // An early return keeps the requested type in c.type while count stays 0.
    if ((type != WeightingCascade::aWeighting && type != WeightingCascade::cWeighting)
        || ! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return;

    // The bilinear transform replaces s by k (1 - z^-1) / (1 + z^-1), so s + w becomes (k + w) +
    // (w - k) z^-1 over 1 + z^-1. The denominators below are products of such factors. warp shifts
    // each pole frequency beforehand to offset the transform's frequency compression.
    const double k = 2.0 * sampleRate;
    constexpr double pi = juce::MathConstants<double>::pi;
    auto warp = [&] (double f) { return k * std::tan (pi * f / sampleRate); };
    const double w1 = warp (20.598997), w2 = warp (107.65265), w3 = warp (737.86223), w4 = warp (12194.217);
    const double k2 = k * k;

    // s^2 / (s + w1)^2
    appendSection (c, k2, -2.0 * k2, k2, (k + w1) * (k + w1), 2.0 * (k + w1) * (w1 - k), (w1 - k) * (w1 - k));

    if (type == WeightingCascade::aWeighting)
    {
        // s^2 / (s + w4)^2
        appendSection (c, k2, -2.0 * k2, k2, (k + w4) * (k + w4), 2.0 * (k + w4) * (w4 - k), (w4 - k) * (w4 - k));
        // 1 / ((s + w2)(s + w3))
        appendSection (c, 1.0, 2.0, 1.0, (k + w3) * (k + w2),
                       (w3 - k) * (k + w2) + (k + w3) * (w2 - k), (w3 - k) * (w2 - k));
    }
    else
    {
        // 1 / (s + w4)^2
        appendSection (c, 1.0, 2.0, 1.0, (k + w4) * (k + w4), 2.0 * (w4 - k) * (k + w4), (w4 - k) * (w4 - k));
    }

    // The sections omit constant gain factors, so the gain at 1 kHz is measured and divided out
    // here. Scaling just the b coefficients leaves the poles alone.
    const double g = std::abs (cascadeResponse (c, 1000.0, sampleRate));
    if (g > 1e-12)
    {
        auto& s = c.sections[0];
        s.b0 = (float) (s.b0 / g);
        s.b1 = (float) (s.b1 / g);
        s.b2 = (float) (s.b2 / g);
    }
}
