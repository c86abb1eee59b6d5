/*
 * Computes a loudspeaker's impedance curve from two recordings and finds its resonance peak.
 * analyseImpedance pads and transforms both signals, divides the spectra bin by bin and hands the
 * finished curve to findImpedanceResonance. That function averages the linear bins onto a
 * logarithmic grid, so that a peak is judged by the same width in octaves at any frequency, and
 * then maps the peak it finds back to an index of the original curve. RangeMean serves both steps,
 * the averaging and the way back.
 */
#include "engine/analysis/Impedance.h"

#include "engine/dsp/DspHelpers.h"
#include "engine/dsp/RealFft.h"
#include "engine/dsp/WorkBuffer.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double lowestHz = 20.0;
    constexpr double highestHz = 20000.0;

    constexpr int gridPointsPerOctave = 48;
    constexpr int neighbourhood = 16;      // +-1/3 octave
    constexpr int shortestSide = 8;        // 1/6 octave near the ends of the grid
    constexpr float peakOverMinimum = 1.15f;

    // The mean of ohms over the points within [lowHz, highHz]; the value of the point
    // nearest to centreHz where no point lies in that range.
    struct RangeMean
    {
        // Held by reference: both vectors must outlive this object, and freqs must be ascending
        // for the binary searches.
        const std::vector<float>& freqs;
        const std::vector<float>& ohms;
        // The difference of two entries gives the sum over a range, so each grid point costs two
        // searches however many bins it covers.
        std::vector<double> prefix; // prefix[i] = sum of ohms[0 .. i-1]

        RangeMean (const std::vector<float>& f, const std::vector<float>& z)
            : freqs (f), ohms (z), prefix (z.size() + 1, 0.0)
        {
            for (std::size_t i = 0; i < z.size(); ++i)
                prefix[i + 1] = prefix[i] + (double) z[i];
        }

        std::size_t nearest (double hz) const
        {
            const auto it = std::lower_bound (freqs.begin(), freqs.end(), (float) hz);
            if (it == freqs.begin())
                return 0;
            if (it == freqs.end())
                return freqs.size() - 1;
            const auto i = (std::size_t) (it - freqs.begin());
            // A tie goes to the lower point: for 105 Hz between 100 and 110 Hz the comparison 5 <
            // 5 fails and 100 Hz is taken.
            return (double) freqs[i] - hz < hz - (double) freqs[i - 1] ? i : i - 1;
        }

        float operator() (double centreHz, double lowHz, double highHz) const
        {
            const auto first = (std::size_t) (std::lower_bound (freqs.begin(), freqs.end(), (float) lowHz) - freqs.begin());
            const auto end = (std::size_t) (std::upper_bound (freqs.begin(), freqs.end(), (float) highHz) - freqs.begin());
            if (end > first)
                return (float) ((prefix[end] - prefix[first]) / (double) (end - first));
            // This happens at low frequencies, where bins are sparse: around 20 Hz a grid cell is
            // only about 0.29 Hz wide and can fall between two bins.
            return ohms[nearest (centreHz)];
        }
    };
}

int findImpedanceResonance (const std::vector<float>& freqs, const std::vector<float>& ohms)
{
    if (freqs.size() != ohms.size() || freqs.empty())
        return -1;

    const double first = freqs.front(), last = freqs.back();
    if (! (first > 0.0) || ! (last > first) || ! std::isfinite (last))
        return -1;

    // One octave, 20 to 40 Hz, gives 48 steps and 49 points. The 1e-9 keeps the last point when
    // the logarithm comes out a hair too small.
    const int count = (int) std::floor (gridPointsPerOctave * std::log2 (last / first) + 1e-9) + 1;
    if (count < 16)
        return -1;

    const RangeMean mean (freqs, ohms);
    const double halfStep = std::exp2 (0.5 / gridPointsPerOctave);

    std::vector<double> gridHz ((std::size_t) count);
    std::vector<float> z ((std::size_t) count);
    for (int g = 0; g < count; ++g)
    {
        const double hz = first * std::exp2 ((double) g / gridPointsPerOctave);
        gridHz[(std::size_t) g] = hz;
        z[(std::size_t) g] = mean (hz, hz / halfStep, hz * halfStep);
    }

    const float zmin = *std::min_element (z.begin(), z.end());
    if (! (zmin > 0.0f))
        return -1;

    int best = -1;
    // Leaving out 8 points at each end also guarantees that the parabola below has a neighbour on
    // both sides. With 17 grid points only k = 8 is tried.
    for (int k = shortestSide; k < count - shortestSide; ++k)
    {
        const int lo = std::max (0, k - neighbourhood);
        const int hi = std::min (count - 1, k + neighbourhood);
        const float zk = z[(std::size_t) k];

        // The strict comparisons with both ends reject a flat curve and one that merely rises or
        // falls through the neighbourhood.
        if (! (zk > z[(std::size_t) lo] && zk > z[(std::size_t) hi] && zk >= peakOverMinimum * zmin))
            continue;
        // Equal values are let through, so a flat top yields several candidates; the strict
        // comparison below then keeps the lowest in frequency.
        if (std::any_of (z.begin() + lo, z.begin() + hi + 1, [zk] (float v) { return v > zk; }))
            continue;
        if (best < 0 || zk > z[(std::size_t) best])
            best = k;
    }

    if (best < 0)
        return -1;

    // Parabola through the peak and its neighbours, in grid steps (log frequency).
    const double offset = juce::jlimit (-0.5, 0.5, parabolicPeakOffset (z[(std::size_t) best - 1], z[(std::size_t) best],
                                                                        z[(std::size_t) best + 1]));
    // The offset is a fraction of a logarithmic step, hence the power of two: half a step up from
    // 50 Hz is about 50.36 Hz.
    const double peakHz = gridHz[(std::size_t) best] * std::exp2 (offset / gridPointsPerOctave);

    return (int) mean.nearest (peakHz);
}

ImpedanceCurve analyseImpedance (const std::vector<float>& speakerVolts, const std::vector<float>& referenceVolts,
                                 double sampleRate, double refOhms)
{
    ImpedanceCurve result;

    const std::size_t n = std::min (speakerVolts.size(), referenceVolts.size());
    if (n == 0 || ! std::isfinite (sampleRate) || sampleRate <= 0.0 || ! std::isfinite (refOhms) || refOhms <= 0.0)
        return result;

    // For n = 48000 the length 96000 is raised to 131072 = 2^17, which at 48 kHz puts the bins
    // about 0.366 Hz apart.
    const int order = fftOrderAtLeast ((long long) (2 * n));
    if (order > 30)
        return result;
    const std::size_t size = (std::size_t) 1 << order;

    // Bins 1 .. size/2 within the band.
    const double binHz = sampleRate / (double) size;
    // Bin 0 is left out by the lower bound of 1. In the 48 kHz example 20 / 0.366 = 54.6 makes bin
    // 55 the first; the 1e-9 keeps a bin that lies exactly on the band's edge despite rounding.
    const auto firstBin = (std::size_t) std::max (1.0, std::ceil (lowestHz / binHz - 1e-9));
    const auto lastBin = (std::size_t) std::min ((double) (size / 2), std::floor (highestHz / binHz + 1e-9));
    if (firstBin > lastBin)
        return result;

    const auto fft = RealFft::shared (order);

    // The samples, then the two spectra (bins 0 .. size/2), in buffers kept per thread.
    thread_local WorkBuffer<float> samplesBuffer, speakerBuffer, referenceBuffer;
    // One sample buffer serves both recordings in turn, so the first transform must be done before
    // the second copy. Each spectrum needs size + 2 floats for its size / 2 + 1 complex bins.
    float* const samples = samplesBuffer.get (size);
    float* const speaker = speakerBuffer.get (size + 2);
    float* const reference = referenceBuffer.get (size + 2);

    std::copy_n (speakerVolts.begin(), n, samples);
    // The buffer outlives the call, so its tail has to be cleared each time.
    std::fill (samples + n, samples + size, 0.0f);
    fft->forward (samples, speaker);
    std::copy_n (referenceVolts.begin(), n, samples);
    std::fill (samples + n, samples + size, 0.0f);
    fft->forward (samples, reference);

    const std::size_t points = lastBin - firstBin + 1;
    result.freqs.resize (points);
    result.ohms.resize (points);
    result.phaseDeg.resize (points);

    const double toDegrees = 180.0 / juce::MathConstants<double>::pi;
    for (std::size_t i = 0; i < points; ++i)
    {
        const std::size_t k = firstBin + i;
        const double ar = speaker[2 * k], ai = speaker[2 * k + 1];
        const double br = reference[2 * k], bi = reference[2 * k + 1];

        result.freqs[i] = (float) ((double) k * binHz);
        // The small terms avoid a division by zero for a silent reference; with both bins at zero
        // the result is refOhms.
        result.ohms[i] = (float) ((std::hypot (ar, ai) + 1e-12) / (std::hypot (br, bi) + 1e-12) * refOhms);
        // Phase of X1 / X2, i.e. of X1 * conj (X2).
        result.phaseDeg[i] = (float) (std::atan2 (ai * br - ar * bi, ar * br + ai * bi) * toDegrees);
    }

    // Samples that are not finite spoil the whole transform: no curve from them.
    if (! std::all_of (result.ohms.begin(), result.ohms.end(), [] (float v) { return std::isfinite (v); }))
        return {};

    result.zMinOhms = *std::min_element (result.ohms.begin(), result.ohms.end());
    // A curve without a resonance is still valid; only the index stays at -1.
    result.resonanceIndex = findImpedanceResonance (result.freqs, result.ohms);
    result.valid = true;
    return result;
}
