/*
 * Turns a slope, corner and family into digital filter sections and evaluates the response of
 * those sections. The slope gives an order, the order gives a number of section pairs, and each
 * pair takes its Q from crossoverSectionQ before its coefficients are computed and normalised by
 * a0. The response functions read nothing but the finished design, so they describe the same
 * coefficients that a filter would run.
 */
#include "engine/filters/CrossoverDesign.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double pi = juce::MathConstants<double>::pi;

    // Section Q of the Bessel cascades, one row per order (1..8).
    constexpr int besselRows = 8;
    constexpr int besselMaxEntries = 4;
    // Shorter rows are zero-filled, and a Q of 0 would divide by zero in designCrossover.
    // besselEntries gives the used length of each row so that lookups stay off the padding.
    constexpr double besselQ[besselRows][besselMaxEntries] = {
        { 0.5774 },
        { 0.5774 },
        { 0.691 },
        { 0.5219, 0.8055 },
        { 0.5635, 0.9165 },
        { 0.5103, 0.6112, 1.0233 },
        { 0.5324, 0.6608, 1.1262 },
        { 0.506, 0.5596, 0.7109, 1.2258 },
    };
    constexpr int besselEntries[besselRows] = { 1, 1, 1, 2, 2, 3, 3, 4 };
}

double clampDesignFrequency (double freqHz, double sampleRate) noexcept
{
    // At 48000 Hz the ceiling is 23520 Hz. The outer max keeps it from falling below the 1 Hz
    // floor at tiny sample rates.
    const double fmax = std::max (1.0, 0.98 * (sampleRate * 0.5));
    // Written as a negated comparison so that NaN also takes this branch.
    if (! (freqHz >= 1.0))
        return 1.0;
    return std::min (freqHz, fmax);
}

int crossoverOrderForSlope (int slopeDbPerOct) noexcept
{
    return std::clamp (slopeDbPerOct / 6, 1, CrossoverDesign::maxOrder);
}

double crossoverSectionQ (int family, int order, int index) noexcept
{
    const int d = std::clamp (order, 1, CrossoverDesign::maxOrder);

    if (family == CrossoverDesign::linkwitzRiley)
        return 0.70710677;

    // For the sections in use the angle lies between pi/2 and pi, where the cosine is negative, so
    // the minus sign makes Q positive. Order 4 gives 1.307 for index 0 (angle 5 pi/8) and 0.541
    // for index 1 (7 pi/8).
    if (family == CrossoverDesign::butterworth)
        return -1.0 / (2.0 * std::cos (pi * (2.0 * (index + 1) + d - 1.0) / (2.0 * d)));

    const int row = d - 1;
    // An index past the end of the row repeats its last Q: order 3 gives 0.691 for every index.
    const int entry = std::clamp (index, 0, besselEntries[row] - 1);
    return besselQ[row][entry];
}

CrossoverDesign designCrossover (int family, int slopeDbPerOct, double cornerHz, double sampleRate,
                                 bool highPass) noexcept
{
    CrossoverDesign design;

    if (! (cornerHz > 0.0) || ! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return design;

    // An infinite corner passes the test above and is brought down to the ceiling here.
    const double f = clampDesignFrequency (cornerHz, sampleRate);
    if (f >= sampleRate * 0.5) // only at absurd rates (2 Hz or less), where no corner fits below Nyquist
        return design;

    const int order = crossoverOrderForSlope (slopeDbPerOct);
    const int pairs = std::min (order / 2, CrossoverDesign::maxSecondOrderSections);

    // f is below Nyquist, so w stays between 0 and pi. That keeps sinW and alpha positive, a0
    // above 1 and the tangent further down finite.
    const double w = 2.0 * pi * f / sampleRate;
    const double cosW = std::cos (w);
    const double sinW = std::sin (w);

    for (int i = 0; i < pairs; ++i)
    {
        const double q = crossoverSectionQ (family, order, i);
        const double alpha = sinW / (2.0 * q);
        const double a0 = 1.0 + alpha;

        auto& s = design.secondOrder[(size_t) i];
        if (highPass)
        {
            s.b0 = (1.0 + cosW) / 2.0 / a0;
            s.b1 = -(1.0 + cosW) / a0;
        }
        else
        {
            s.b0 = (1.0 - cosW) / 2.0 / a0;
            s.b1 = (1.0 - cosW) / a0;
        }
        // The numerators are symmetric. The high-pass ones sum to zero, which blocks DC, and the
        // low-pass ones sum to the denominator, which gives unity gain at DC.
        s.b2 = s.b0;
        s.a1 = -2.0 * cosW / a0;
        s.a2 = (1.0 - alpha) / a0;
    }
    design.numSecondOrder = pairs;

    // With the order limited to 8 an odd order leaves room for the first-order section.
    if (order % 2 != 0)
    {
        // Prewarped bilinear form: a corner at a quarter of the sample rate gives k = 1, hence b0
        // = b1 = 0.5 and a1 = 0 for the low-pass.
        const double k = std::tan (w / 2.0);
        auto& s = design.firstOrder;
        if (highPass)
        {
            s.b0 = 1.0 / (k + 1.0);
            s.b1 = -1.0 / (k + 1.0);
        }
        else
        {
            s.b0 = k / (k + 1.0);
            s.b1 = s.b0;
        }
        s.b2 = 0.0;
        s.a1 = (k - 1.0) / (k + 1.0);
        s.a2 = 0.0;
        design.hasFirstOrder = true;
    }

    return design;
}

std::complex<double> crossoverSectionResponse (const CrossoverDesign::Section& s, double freqHz, double sampleRate) noexcept
{
    if (! (sampleRate > 0.0))
        return { 1.0, 0.0 };

    const double omega = 2.0 * pi * freqHz / sampleRate;
    const std::complex<double> z1 = std::polar (1.0, -omega); // z^-1
    const std::complex<double> z2 = z1 * z1;
    const auto num = s.b0 + s.b1 * z1 + s.b2 * z2;
    const auto den = 1.0 + s.a1 * z1 + s.a2 * z2;
    return num / den;
}

std::complex<double> crossoverResponse (const CrossoverDesign& design, double freqHz, double sampleRate) noexcept
{
    std::complex<double> h { 1.0, 0.0 };
    for (int i = 0; i < design.numSections(); ++i)
        h *= crossoverSectionResponse (design.section (i), freqHz, sampleRate);
    return h;
}

double crossoverMagnitudeDb (const CrossoverDesign& design, double freqHz, double sampleRate) noexcept
{
    if (! (sampleRate > 0.0))
        return 0.0;

    double db = 0.0;
    // The small offset keeps the logarithm finite: a high-pass section at 0 Hz has zero gain and
    // reads as -600 dB.
    for (int i = 0; i < design.numSections(); ++i)
        db += 20.0 * std::log10 (std::abs (crossoverSectionResponse (design.section (i), freqHz, sampleRate)) + 1e-30);
    return db;
}
