/*
 * Cuts an impulse response into overlapping or adjoining windowed slices, turns each into a row of
 * dB values on a logarithmic frequency grid, and supplies the texts, colours and phase curve shown
 * with that map. The slicing is worked out first and decides hop, slice count, FFT size and lowest
 * frequency; the map carries the last two on to the summary text. The phase view is independent of
 * the map and takes magnitude and phase spectra instead. Unusable input yields a default record or
 * an empty text rather than an error.
 */
#include "engine/analysis/Waterfall.h"

#include "engine/dsp/DspHelpers.h"

#include "engine/dsp/RealFft.h"
#include "engine/dsp/WorkBuffer.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace
{
    constexpr int smallestFft = 1024;
    constexpr int largestFft = 8192;
    constexpr double gridTopHz = 20000.0;

    // Shortest decimal text that reads back as the same float ("10", "46.875").
    juce::String shortestText (float value)
    {
        char text[64];
        // to_chars writes no terminating zero, so the length has to be passed on explicitly.
        const auto end = std::to_chars (text, text + sizeof (text), value).ptr;
        return juce::String (text, (size_t) (end - text));
    }
}

WaterfallSlicing waterfallSlicing (double sampleRate, float stepMs, float spanMs)
{
    // The comparisons below are negated so that NaN, which fails every comparison, is rejected as
    // well.
    WaterfallSlicing s;
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate) || ! (stepMs > 0.0f) || ! std::isfinite (stepMs)
        || ! (spanMs > 0.0f) || ! std::isfinite (spanMs))
        return s;

    // Truncation keeps whole samples: 5 ms at 44100 Hz is 220.5, giving a hop of 220.
    const double hop = std::trunc ((double) stepMs * 0.001 * sampleRate);
    const double slices = std::trunc ((double) spanMs / (double) stepMs);
    // Capping the hop at a quarter of the int range keeps 4 * hopSamples below from overflowing.
    // The checks run on doubles because converting an out-of-range double to int is undefined.
    if (hop < 1.0 || hop > (double) std::numeric_limits<int>::max() / 4 || slices < 1.0
        || slices > (double) std::numeric_limits<int>::max())
        return s;

    s.hopSamples = (int) hop;
    s.maxSlices = (int) slices;

    // At 48 kHz a 10 ms step has a hop of 480, so 1920 samples are wanted and n becomes 2048. A 50
    // ms step wants 9600 but stops at 8192.
    int n = 1;
    while (n < 4 * s.hopSamples && n < largestFft)
        n <<= 1;
    s.fftSize = std::clamp (n, smallestFft, largestFft);

    // With 2048 points at 48 kHz this is 46.875 Hz; with 8192 points bin 2 lies near 11.7 Hz, so
    // 20 Hz applies.
    s.lowestHz = (float) std::max (20.0, 2.0 * sampleRate / s.fftSize);
    s.valid = true;
    return s;
}

WaterfallMap computeWaterfall (const std::vector<float>& ir, double sampleRate, float stepMs, float spanMs)
{
    WaterfallMap map;
    const auto slicing = waterfallSlicing (sampleRate, stepMs, spanMs);
    if (ir.empty() || ! slicing.valid)
        return map;

    const int n = slicing.fftSize;
    const int hop = slicing.hopSamples;
    const auto length = (std::int64_t) ir.size();

    // Grid frequencies and the bin each reads.
    std::vector<float> freqs ((size_t) waterfallGridPoints);
    std::vector<int> bins ((size_t) waterfallGridPoints);
    const double binHz = sampleRate / n;
    for (int j = 0; j < waterfallGridPoints; ++j)
    {
        const double f = (double) slicing.lowestHz
                         * std::pow (gridTopHz / (double) slicing.lowestHz, j / (double) (waterfallGridPoints - 1));
        freqs[(size_t) j] = (float) f;
        // The lower limit keeps the 0 Hz bin out. The upper one matters when half the sample rate
        // is below 20 kHz: grid points beyond it all read the last bin.
        bins[(size_t) j] = (int) std::clamp (std::trunc ((double) freqs[(size_t) j] / binHz), 1.0, (double) (n / 2));
    }

    const auto fft = RealFft::shared (fftOrderAtLeast (n));
    // A slice and its spectrum, in buffers kept per thread between calls.
    thread_local WorkBuffer<float> samplesBuffer, spectrumBuffer;
    float* const samples = samplesBuffer.get ((size_t) n);
    // n real samples give n / 2 + 1 complex bins, stored as interleaved real and imaginary parts,
    // hence n + 2 floats.
    float* const buffer = spectrumBuffer.get ((size_t) n + 2);
    std::vector<float> window;
    const auto fullWindow = hannWindow ((std::size_t) n, true);

    std::vector<std::vector<float>> rows;
    rows.reserve ((size_t) std::min<std::int64_t> (slicing.maxSlices, (length + hop - 1) / hop));

    float loudest = -std::numeric_limits<float>::infinity();
    // The 64-bit counter keeps s * hop from overflowing for long spans.
    for (std::int64_t s = 0; s < slicing.maxSlices && s * hop < length; ++s)
    {
        const auto start = (size_t) (s * hop);
        const int count = (int) std::min<std::int64_t> (length - (std::int64_t) start, n);
        const std::vector<float>* w = &fullWindow;
        // Only slices reaching past the end of the response are shorter; a window of their own
        // length still tapers them to near zero at the last sample.
        if (count != n)
        {
            window = hannWindow ((std::size_t) count, true);
            w = &window;
        }

        for (int k = 0; k < count; ++k)
            samples[(size_t) k] = (*w)[(size_t) k] * ir[start + (size_t) k];
        // The buffer is reused, so without this a short slice would be transformed together with
        // samples left from an earlier one.
        std::fill (samples + count, samples + n, 0.0f);

        fft->forward (samples, buffer);

        std::vector<float> row ((size_t) waterfallGridPoints);
        for (int j = 0; j < waterfallGridPoints; ++j)
        {
            const auto b = (size_t) bins[(size_t) j];
            const float re = buffer[2 * b], im = buffer[2 * b + 1];
            const float magnitude = std::sqrt (re * re + im * im);
            // A NaN magnitude (NaN in the response) becomes the floor.
            const float db = 20.0f * std::log10 (magnitude > 1e-10f ? magnitude : 1e-10f);
            row[(size_t) j] = db;
            // Since NaN was floored above, loudest can become infinite but not NaN; an infinite
            // value is refused after the loop.
            loudest = std::max (loudest, db);
        }
        rows.push_back (std::move (row));
    }

    // Silence would otherwise be lifted to a full-scale map.
    if (rows.empty() || ! (loudest >= waterfallSilenceDb) || ! std::isfinite (loudest))
        return map;

    for (auto& row : rows)
        for (auto& v : row)
            v -= loudest;

    // The map is filled only once nothing can fail, so the early returns hand back defaults.
    map.rows = std::move (rows);
    map.freqs = std::move (freqs);
    map.stepMs = stepMs;
    map.fftSize = n;
    map.lowestHz = slicing.lowestHz;
    map.valid = true;
    return map;
}

juce::String formatWaterfallSummary (const WaterfallMap& map)
{
    if (! map.valid)
        return {};

    return juce::String ((int) map.rows.size()) + " slices  |  " + shortestText (map.stepMs) + " ms/slice  |  "
           + juce::String (map.fftSize) + "-pt window (" + shortestText (map.lowestHz) + " Hz min)";
}

uint32_t waterfallLevelColour (float a)
{
    const double x = std::isfinite (a) ? std::clamp ((double) a, 0.0, 1.0) : 0.0;

    // Cubics in nested form: a = 0 gives red 68, green 1, blue 83, and a = 1 gives 69, 243, 127.
    const double r = ((1.22 - 1.22 * x) * x + 0.004) * x + 0.267;
    const double g = (1.398 - (0.725 - 0.277 * x) * x) * x + 0.005;
    const double b = (1.747 - (3.534 - 1.958 * x) * x) * x + 0.329;

    // The clamp keeps a channel within its 8 bits, so it cannot spill into its neighbour when
    // shifted.
    const auto channel = [] (double v) { return (uint32_t) std::clamp ((int) (v * 255.0), 0, 255); };
    return 0xff000000u | (channel (r) << 16) | (channel (g) << 8) | channel (b);
}

WaterfallPhaseView waterfallPhaseView (const std::vector<float>& magnitudeDb, const std::vector<float>& phaseDeg,
                                       double sampleRate, WaterfallPhaseMode mode)
{
    WaterfallPhaseView view;
    if (phaseDeg.empty())
        return view;

    if (mode == WaterfallPhaseMode::minimum || mode == WaterfallPhaseMode::excess)
    {
        auto analysis = analysePhase (magnitudeDb, phaseDeg, sampleRate);
        if (analysis.valid)
        {
            const bool minimum = mode == WaterfallPhaseMode::minimum;
            view.curve = minimum ? WaterfallPhaseView::Curve::minimum : WaterfallPhaseView::Curve::excess;
            view.phaseDeg = std::move (minimum ? analysis.minimumPhaseDeg : analysis.excessPhaseDeg);
            // The curve is still shown when the median delay is not finite; only the label is left
            // empty.
            view.showsDelay = std::isfinite (analysis.medianExcessDelay);
            view.medianExcessDelayMs = view.showsDelay ? analysis.medianExcessDelay : 0.0f;
            return view;
        }
    }

    // Reached for the measured mode and also when the analysis was not valid, so curve tells the
    // caller what is really shown, which may differ from the mode asked for.
    view.curve = WaterfallPhaseView::Curve::measured;
    view.phaseDeg = phaseDeg;
    return view;
}

juce::String formatExcessDelayLabel (float medianExcessDelayMs)
{
    if (! std::isfinite (medianExcessDelayMs))
        return {};

    // The sign is written by hand so that -0 reads "+0.000" and a value that rounds to
    // zero from below keeps its minus sign.
    const bool positive = medianExcessDelayMs >= 0.0f;
    // The absolute value prevents a second minus sign: -0.25 becomes "-" followed by "0.250".
    return juce::String::fromUTF8 ("지연 보정 ") + (positive ? "+" : "-")
           + juce::String (std::abs ((double) medianExcessDelayMs), 3) + " ms";
}
