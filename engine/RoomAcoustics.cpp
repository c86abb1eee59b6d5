/*
 * Turns an impulse response into decay, clarity and speech figures. Backward integration gives a
 * decay curve in dB, and line fits to that curve give decay times; the octave-band path filters
 * the response first and then runs the same two steps on each band. The speech index works apart
 * from these: it masks bands in one shared spectrum, squares each band into an envelope and
 * measures how much slow modulation survives. The functions share no mutable state, so the only
 * order that matters is curve before fit.
 */
#include "engine/RoomAcoustics.h"

#include "engine/DoubleBiquad.h"
#include "engine/DspHelpers.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
    constexpr double pi = juce::MathConstants<double>::pi;
    constexpr double sqrt2 = 1.41421356237309504880;

    // Largest transform the speech index will make (2^30 points, about 6 hours at 48 kHz).
    constexpr int maxFftOrder = 30;

    // The thresholds are tested from the highest down, so each one needs only its lower bound: 0.6
    // gives "Good" and 0.59 gives "Fair". The words are string literals, so the pointer stays
    // valid after the call.
    const char* ratingFor (float sti)
    {
        if (sti >= 0.75f) return "Excellent";
        if (sti >= 0.6f)  return "Good";
        if (sti >= 0.45f) return "Fair";
        if (sti >= 0.3f)  return "Poor";
        return "Bad";
    }
}

std::vector<float> schroederDecayDb (const float* ir, int count, double /*sampleRate*/)
{
    if (ir == nullptr || count <= 0)
        return {};

    std::vector<float> curve ((size_t) count, 0.0f);

    double total = 0.0;
    for (int i = 0; i < count; ++i)
        total += (double) ir[i] * (double) ir[i];

    // Guards the division by total below. The all-zero curve returned here never reaches a
    // negative start level, so fitDecay reports it as invalid.
    if (total < 1e-30)
        return curve;

    double remaining = 0.0;
    // Summing from the end makes each value the energy from sample i onwards, sample i included,
    // in a single pass. For {2, 1, 0} the total is 5, and the curve is 0 dB, about -7 dB (1/5) and
    // -300 dB, where the added 1e-30 keeps the logarithm finite.
    for (int i = count - 1; i >= 0; --i)
    {
        remaining += (double) ir[i] * (double) ir[i];
        curve[(size_t) i] = (float) (10.0 * std::log10 (remaining / total + 1e-30));
    }

    return curve;
}

DecayFit fitDecay (const std::vector<float>& decayDb, double sampleRate, float startDb, float endDb,
                   int maxSamples)
{
    // The negated comparison also turns away a NaN sample rate. A negative maxSamples has to be
    // refused before the cast to size_t, which would make it huge.
    if (maxSamples < 0 || ! (sampleRate > 0.0))
        return {};

    const int n = (int) std::min<size_t> (decayDb.size(), (size_t) maxSamples);
    if (n < 8)
        return {};

    int start = -1;
    for (int i = 0; i < n; ++i)
    {
        if (decayDb[(size_t) i] <= startDb)
        {
            start = i;
            break;
        }
    }

    if (start < 0)
        return {};

    int end = -1;
    // The search starts at start, not at 0, so the fitted range cannot run backwards.
    for (int i = start; i < n; ++i)
    {
        if (decayDb[(size_t) i] <= endDb)
        {
            end = i;
            break;
        }
    }

    if (end < 0 || end - start < 4)
        return {};

    const double m = (double) (end - start + 1);
    double sumX = 0.0, sumY = 0.0, sumXX = 0.0, sumXY = 0.0, sumYY = 0.0;

    for (int k = start; k <= end; ++k)
    {
        // Time is in milliseconds from the start of the response. The offset affects only the
        // intercept, not the slope.
        const double x = k * 1000.0 / sampleRate;
        const double y = decayDb[(size_t) k];
        sumX += x;
        sumY += y;
        sumXX += x * x;
        sumXY += x * y;
        sumYY += y * y;
    }

    const double denominator = m * sumXX - sumX * sumX;
    if (std::abs (denominator) < 1e-9)
        return {};

    const double slope = (m * sumXY - sumX * sumY) / denominator; // dB per ms
    // A flat or rising line has no decay time. Written as a negation, the test rejects a NaN slope
    // too, and it keeps the division by slope below away from zero.
    if (! (slope < -1e-6))
        return {};

    const double intercept = (sumY - slope * sumX) / m;

    double sse = 0.0;
    for (int k = start; k <= end; ++k)
    {
        const double x = k * 1000.0 / sampleRate;
        const double r = decayDb[(size_t) k] - (slope * x + intercept);
        sse += r * r;
    }

    // Spread of the levels about their mean, the reference for the squared residuals in sse:
    // residuals of 2 against a spread of 100 give an rSquared of 0.98.
    const double sst = sumYY - sumY * sumY / m;

    DecayFit fit;
    // A slope of -0.1 dB per ms gives 600 ms, however short the fitted range was.
    fit.decayTimeMs = (float) (-60.0 / slope);
    fit.rSquared = sst > 1e-9 ? (float) std::clamp (1.0 - sse / sst, 0.0, 1.0) : 0.0f;
    fit.valid = true;
    return fit;
}

EnergyRatios energyRatios (const float* ir, int count, double sampleRate)
{
    if (ir == nullptr || count <= 0 || ! (sampleRate > 0.0))
        return {};

    // Clamping before the cast keeps the value within int range and makes a response shorter than
    // the boundary count as entirely early. At 48 kHz the boundaries are samples 2400 and 3840,
    // each of which is the first late one.
    const auto boundary = [count] (double samples)
    {
        return (int) std::clamp (std::trunc (samples), 0.0, (double) count);
    };

    const int k50 = boundary (sampleRate * 0.05);
    const int k80 = boundary (sampleRate * 0.08);

    double early50 = 0.0, late50 = 0.0, early80 = 0.0, late80 = 0.0, total = 0.0, moment = 0.0;

    for (int i = 0; i < count; ++i)
    {
        const double e = (double) ir[i] * (double) ir[i];
        (i < k50 ? early50 : late50) += e;
        (i < k80 ? early80 : late80) += e;
        total += e;
        moment += (i * 1000.0 / sampleRate) * e;
    }

    EnergyRatios r;
    // The same floor above and below makes a silent response come out as 0 dB instead of dividing
    // zero by zero.
    r.c50Db = (float) (10.0 * std::log10 ((early50 + 1e-30) / (late50 + 1e-30)));
    r.c80Db = (float) (10.0 * std::log10 ((early80 + 1e-30) / (late80 + 1e-30)));
    r.d50Pct = (float) (early50 * 100.0 / (total + 1e-30));
    r.tsMs = (float) (moment / (total + 1e-30));
    return r;
}

std::vector<BandDecay> octaveBandDecay (const float* ir, int count, double sampleRate, int maxSamples)
{
    std::vector<BandDecay> bands;

    if (ir == nullptr || count < 32 || ! (sampleRate > 0.0))
        return bands;

    std::vector<float> filtered ((size_t) count);

    for (const float centre : octaveBandCentres)
    {
        // The centres ascend, so the first one too high ends the loop. At 16 kHz the limit is 7200
        // Hz: the 4000 Hz band stays and the 8000 Hz band is left out.
        if (centre > 0.45 * sampleRate)
            break;

        // Made anew for each band, so no filter state carries over from the band before.
        DoubleBiquad first, second;
        first.setBandPass (centre, sampleRate, 1.4142);
        second.setBandPass (centre, sampleRate, 1.4142);

        for (int i = 0; i < count; ++i)
            filtered[(size_t) i] = (float) second.process (first.process (ir[i]));

        const auto curve = schroederDecayDb (filtered.data(), count, sampleRate);
        const auto t20 = fitDecay (curve, sampleRate, -5.0f, -25.0f, maxSamples);
        const auto t30 = fitDecay (curve, sampleRate, -5.0f, -35.0f, maxSamples);

        // A band whose fit failed is still listed, with a time of 0 and its flag false, so callers
        // have to check the flags.
        bands.push_back ({ centre, t20.decayTimeMs, t30.decayTimeMs, t20.valid, t30.valid });
    }

    return bands;
}

// One real recurrence runs over the samples and the complex value is formed only at the end, so
// freqHz need not fall on a transform bin. At 0 Hz the result is the size of the plain sum: for
// {1, 2}, s1 ends at 4 and s2 at 1, giving 3.
double goertzelMagnitude (const std::vector<double>& x, int count, double freqHz, double sampleRate)
{
    count = (int) std::min<size_t> ((size_t) std::max (count, 0), x.size());

    if (count <= 0 || ! (sampleRate > 0.0))
        return 0.0;

    const double w = 2.0 * pi * freqHz / sampleRate;
    const double cosW = std::cos (w);
    const double c = 2.0 * cosW;

    double s1 = 0.0, s2 = 0.0; // s(k-1), s(k-2)
    for (int k = 0; k < count; ++k)
    {
        const double s = x[(size_t) k] + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }

    const double re = s1 - cosW * s2;
    const double im = std::sin (w) * s2;
    return std::sqrt (re * re + im * im);
}

SpeechRating speechTransmissionIndex (const float* ir, int count, double sampleRate)
{
    if (ir == nullptr || count < 64 || ! (sampleRate > 0.0))
        return {};

    // Each band is cut out with a brick-wall mask in the frequency domain; the mask's
    // impulse response reaches back before time zero. Padding to at least twice the
    // length keeps that part from wrapping round onto the end of the response.
    const int order = std::max (1, fftOrderAtLeast (2 * (long long) count));

    // Has to come before the shift below, which would overflow an int for order 31.
    if (order > maxFftOrder)
        return {};

    const int size = 1 << order;
    const int half = size / 2;
    const double binHz = sampleRate / size;

    juce::dsp::FFT fft (order);

    // The real transform works in place and writes interleaved real and imaginary parts, hence two
    // floats per point.
    std::vector<float> spectrum ((size_t) size * 2, 0.0f);
    std::copy (ir, ir + count, spectrum.begin());
    fft.performRealOnlyForwardTransform (spectrum.data());

    std::vector<float> band ((size_t) size * 2);
    std::vector<double> envelope ((size_t) count);

    double total = 0.0;
    int bandsCounted = 0;

    for (const double centre : stiBandCentres)
    {
        // The band's upper edge must lie below half the sample rate. At 16 kHz the 8000 Hz band
        // reaches 11314 Hz and is skipped, which also leaves it out of the average.
        if (centre * sqrt2 > sampleRate / 2.0)
            continue;

        // The edges lie half an octave either side of the centre and are rounded outwards. With
        // 65536 points at 48 kHz the 1000 Hz band covers bins 965 to 1931, both included.
        const int lo = (int) std::clamp (std::floor (centre / sqrt2 / binHz), 0.0, (double) half);
        const int hi = (int) std::clamp (std::ceil (centre * sqrt2 / binHz), 0.0, (double) half);

        // The inverse transform below overwrites band, so it is cleared and refilled from the
        // untouched spectrum each time.
        std::fill (band.begin(), band.end(), 0.0f);
        std::copy (spectrum.begin() + 2 * lo, spectrum.begin() + 2 * (hi + 1), band.begin() + 2 * lo);
        fft.performRealOnlyInverseTransform (band.data());

        double power = 0.0;
        for (int k = 0; k < count; ++k)
        {
            const double y = band[(size_t) k];
            envelope[(size_t) k] = y * y;
            power += y * y;
        }

        // Power is the divisor for the modulation depths. A band without energy is skipped rather
        // than counted as 0, so it does not pull the average down.
        if (power < 1e-20)
            continue;

        double snrSum = 0.0;
        for (const double fm : stiModulationFrequencies)
        {
            // The envelope's transform at fm over its sum is the modulation depth that is left. A
            // depth of 0.5 gives 0 dB and so 0.5 in the index; a depth of 1 would give 90 dB and
            // is limited to 15.
            const double m = std::clamp (goertzelMagnitude (envelope, count, fm, sampleRate) / power, 1e-6, 1.0);
            snrSum += std::clamp (10.0 * std::log10 (m / (1.0 - m + 1e-9)), -15.0, 15.0);
        }

        const double index = std::clamp ((snrSum / (double) stiModulationFrequencies.size() + 15.0) / 30.0, 0.0, 1.0);
        total += index;
        ++bandsCounted;
    }

    if (bandsCounted == 0)
        return {};

    SpeechRating result;
    result.sti = (float) (total / bandsCounted);
    result.rating = ratingFor (result.sti);
    return result;
}
