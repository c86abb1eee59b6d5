/*
 * Computes chart curves in dB directly from the ratio of frequency to corner, with no sample rate
 * involved. The two cascade functions share one template that takes the order and the Qs from the
 * crossover design code and adds up the section formulas passed to it; the peaking band has its
 * own formula.
 */
#include "engine/filters/CrossoverResponse.h"

#include "engine/filters/CrossoverDesign.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float minPeakingQ = 0.05f; // as AudioEngine::setChannelFilters designs it

    // The negation makes a NaN corner count as off.
    bool isOff (float fc) noexcept { return ! (fc > 0.0f); }

    // x = f / fc and the second-order denominator (1 - x^2)^2 + x^2 / Q^2, kept above 1e-20.
    float secondOrderDenominator (float x, float q) noexcept
    {
        const float oneMinusX2 = 1.0f - x * x;
        // At x = 1 the first term vanishes and 1 / Q^2 remains, so Q 0.7071 gives 2, or -3.01 dB
        // for either section type. The floor prevents a division by zero.
        return std::max (1e-20f, oneMinusX2 * oneMinusX2 + x * x / (q * q));
    }

    template <typename SecondOrder, typename FirstOrder>
    float cascadeDb (float f, float fc, int slope, int family, SecondOrder second, FirstOrder first) noexcept
    {
        if (isOff (fc))
            return 0.0f;

        const int order = crossoverOrderForSlope (slope);
        float total = 0.0f;
        // Decibels add where gains multiply. A Butterworth slope of 18 has order 3: one section
        // with Q 1 (0 dB at the corner) plus the first-order one (-3.01 dB).
        for (int k = 0; k < order / 2; ++k)
            total += second (f, fc, (float) crossoverSectionQ (family, order, k));
        if (order % 2 != 0)
            total += first (f, fc);
        return total;
    }
}

float lowPass2Db (float f, float fc, float q) noexcept
{
    if (isOff (fc))
        return 0.0f;
    const float x = f / fc;
    return 10.0f * std::log10 (1.0f / secondOrderDenominator (x, q));
}

float highPass2Db (float f, float fc, float q) noexcept
{
    if (isOff (fc))
        return 0.0f;
    const float x = f / fc;
    const float x2 = x * x;
    return 10.0f * std::log10 (x2 * x2 / secondOrderDenominator (x, q));
}

float lowPass1Db (float f, float fc) noexcept
{
    if (isOff (fc))
        return 0.0f;
    const float x = f / fc;
    return -10.0f * std::log10 (1.0f + x * x);
}

float highPass1Db (float f, float fc) noexcept
{
    if (isOff (fc))
        return 0.0f;
    const float x = f / fc;
    return 10.0f * std::log10 (x * x / (x * x + 1.0f));
}

float lowPassResponseDb (float f, float fc, int slope, int family) noexcept
{
    return cascadeDb (f, fc, slope, family, lowPass2Db, lowPass1Db);
}

float highPassResponseDb (float f, float fc, int slope, int family) noexcept
{
    return cascadeDb (f, fc, slope, family, highPass2Db, highPass1Db);
}

float peakingResponseDb (float f, const PeakingBand& band) noexcept
{
    if (! (band.freqHz > 0.0f) || ! std::isfinite (band.gainDb))
        return 0.0f;

    // A NaN or infinite Q also becomes the minimum, since max alone would not handle both.
    const float q = std::isfinite (band.q) ? std::max (band.q, minPeakingQ) : minPeakingQ;
    // The divisor is 40 because a enters twice: at the centre the power ratio is a^4, so +6 dB
    // gives a = 1.413 and a ratio of 3.98. A negative gain swaps the roles of num and den,
    // mirroring the curve.
    const float a = std::pow (10.0f, band.gainDb / 40.0f);
    const float x = f / band.freqHz;
    const float oneMinusX2 = 1.0f - x * x;
    const float base = oneMinusX2 * oneMinusX2;
    const float num = a * x / q;
    const float den = x / (a * q);
    return 10.0f * std::log10 ((base + num * num) / (base + den * den));
}
