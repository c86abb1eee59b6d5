#include "engine/analysis/TimeAlignment.h"

#include "engine/dsp/DspHelpers.h"
#include "engine/stores/MicCalibration.h"
#include "engine/dsp/RealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace
{
    // The level the magnitude is referenced to: its value at 1 kHz when the channel plays
    // there, otherwise the mean of its pass band (see the header).
    float referenceLevel (const std::vector<float>& magDb, double fs, std::size_t bin1k)
    {
        const std::size_t last = magDb.size() - 1;
        const double binHz = fs / 2.0 / (double) std::max<std::size_t> (last, 1);

        std::vector<float> smoothed (magDb);
        smoothMagnitudeDb (smoothed, 1.0f / 3.0f);

        const auto first = (std::size_t) std::ceil (20.0 / binHz);
        const auto top = std::min (last, (std::size_t) std::floor (std::min (20000.0, fs / 2.0) / binHz));
        if (first > top)
            return magDb[bin1k];

        const float maximum = *std::max_element (smoothed.begin() + (long) first, smoothed.begin() + (long) top + 1);
        if (smoothed[bin1k] >= maximum - 20.0f)
            return magDb[bin1k];

        double sum = 0.0;
        int count = 0;
        for (std::size_t k = first; k <= top; ++k)
        {
            if (smoothed[k] >= maximum - 10.0f)
            {
                sum += smoothed[k];
                ++count;
            }
        }
        return count > 0 ? (float) (sum / count) : magDb[bin1k];
    }
}

TimeAlignment analyseTimeAlignment (const std::vector<float>& recording, const LogSweep& sweep, double latencyMs)
{
    TimeAlignment result;
    const double fs = sweep.sampleRate;
    result.sampleRate = fs;

    if (! (std::isfinite (fs) && fs > 0.0) || ! std::isfinite (latencyMs))
        return result;

    if (! std::all_of (recording.begin(), recording.end(), [] (float v) { return std::isfinite (v); }))
        return result;

    const auto impulse = deconvolveSweep (recording, sweep);
    if (! impulse.valid || impulse.ir.empty())
        return result;

    const auto& h = impulse.ir;
    const auto N = h.size();
    const auto D = (std::size_t) impulse.peakIndex;

    // A recording without any signal.
    if (! (std::abs (h[D]) > 0.0f))
        return result;

    // The peak refined by a parabola through its neighbours, in double precision (a float
    // holds only 1/64 sample at an index near 200000).
    double p = (double) D;
    if (D > 0 && D < N - 1)
        p += parabolicPeakOffset (std::abs ((double) h[D - 1]), std::abs ((double) h[D]), std::abs ((double) h[D + 1]));

    // The sweep convolved with its inverse peaks at index L - 1.
    const double L = (double) std::max<std::size_t> (1, sweep.sweep.size());
    const double arrivalMs = (p - (L - 1.0)) * 1000.0 / fs;

    // Impulse response from 5 ms before the peak to 250 ms after it.
    const auto w5 = (std::size_t) (0.005 * fs);
    const auto w250 = (std::size_t) (0.25 * fs);
    const std::size_t start = D > w5 ? D - w5 : 0;
    const std::size_t end = std::min (D + w250, N);
    std::vector<float> ir (h.begin() + (long) start, h.begin() + (long) end);
    const std::size_t idx = D - start;

    const auto polarity = judgePolarity (ir, idx, fs);
    result.polarityPositive = polarity.positive;
    result.polarityConfidence = polarity.confidence;

    float largest = 0.0f;
    for (float s : ir)
        largest = std::max (largest, std::abs (s));
    if (largest > 0.0f)
        for (auto& s : ir)
            s /= largest;

    result.arrivalMs = (float) arrivalMs;
    result.delayMs = (float) (arrivalMs - latencyMs);

    // Peak against everything from 20 ms after it to the end of ir (the room's decay
    // included).
    const std::size_t t0 = idx + (std::size_t) (0.02 * fs);
    if (t0 < ir.size())
    {
        double sum = 0.0;
        for (std::size_t t = t0; t < ir.size(); ++t)
            sum += (double) ir[t] * ir[t];
        const double rms = std::sqrt (sum / (double) (ir.size() - t0));
        result.snrDb = (float) (20.0 * std::log10 (std::abs (ir[idx]) / (rms + 1e-10)));
    }

    // Spectrum of ir with short half-Hann fades at both ends.
    {
        const std::size_t n = ir.size();
        const auto fftSize = N;
        juce::HeapBlock<float> x (2 * fftSize, true);
        std::copy_n (ir.begin(), std::min (n, fftSize), x.get());

        const std::size_t a = std::min (n / 8, w5);
        for (std::size_t j = 0; j < a; ++j)
            x[j] *= (float) (0.5 * (1.0 - std::cos (juce::MathConstants<double>::pi * (double) j / (double) a)));

        const std::size_t b = std::min (n / 4, w250 / 4);
        for (std::size_t j = 0; j < b; ++j)
            x[n - b + j] *= (float) (0.5 * (1.0 + std::cos (juce::MathConstants<double>::pi * (double) j / (double) b)));

        RealFft::shared (fftOrderAtLeast ((long long) fftSize))->forwardInPlace (x.get());

        const std::size_t bins = fftSize / 2 + 1;
        result.rawMagDb.resize (bins);
        result.rawPhaseDeg.resize (bins);
        for (std::size_t k = 0; k < bins; ++k)
        {
            const double re = x[2 * k], im = x[2 * k + 1];
            result.rawMagDb[k] = (float) (20.0 * std::log10 (std::sqrt (re * re + im * im) + 1e-10));
            result.rawPhaseDeg[k] = (float) (std::atan2 (im, re) * 180.0 / juce::MathConstants<double>::pi);
        }
    }

    const double peakOffsetMs = (p - (double) start) * 1000.0 / fs;
    result.peakOffsetMs = (float) peakOffsetMs;
    addDelayToPhase (result.rawPhaseDeg, fs, peakOffsetMs);

    MicCalibration::getInstance().applyTo (result.rawMagDb, fs);

    const std::size_t half = std::max<std::size_t> (N / 2, 1);
    const auto bin1k = std::min ((std::size_t) (1000.0 / (fs / 2.0 / (double) half)), N / 2);
    const float reference = referenceLevel (result.rawMagDb, fs, bin1k);
    for (auto& m : result.rawMagDb)
        m -= reference;

    result.ir = std::move (ir);
    result.valid = true;
    return result;
}

PolarityJudgement judgePolarity (const std::vector<float>& ir, std::size_t idx, double fs)
{
    PolarityJudgement j;
    if (idx >= ir.size() || ! (fs > 0.0))
        return j;

    const float v = ir[idx];
    const std::size_t lo = idx - std::min (idx, (std::size_t) (0.001 * fs));
    const std::size_t hi = std::min (idx + (std::size_t) (0.002 * fs), ir.size());
    const bool peakAboveZero = v > 0.0f;
    float opposite = 0.0f;
    for (std::size_t i = lo; i < hi; ++i)
        if ((ir[i] > 0.0f) != peakAboveZero)
            opposite = std::max (opposite, std::abs (ir[i]));

    j.positive = v >= 0.0f;
    j.confidence = std::abs (v) > 1e-12f ? 1.0f - opposite / std::abs (v) : 0.0f;
    return j;
}
