#include "engine/analysis/ToneDistortion.h"

#include "engine/dsp/DspHelpers.h"
#include "engine/dsp/RealFft.h"

#include <algorithm>
#include <cmath>

namespace
{
    // The fundamental must stand this far above the median bin (20 dB) ...
    constexpr float minimumRiseOverMedian = 10.0f;
    // ... and reach this amplitude (-90 dBFS).
    constexpr double minimumAmplitude = 3.1622776601683795e-5;

    // The windowed, zero-padded spectrum of one block.
    struct BlockSpectrum
    {
        std::vector<float> magnitude; // bins 0 .. L/2, 2 |X| / N
        double binHz = 0.0;
        double nyquist = 0.0;

        bool usable() const { return magnitude.size() > 2 && binHz > 0.0; }

        // First and last bin of the band of f: +-0.5 % of f, at least +-2 bins, never bin
        // 0. Empty (first > last) when the band lies outside the spectrum.
        std::pair<std::size_t, std::size_t> band (double hz) const
        {
            const double last = (double) (magnitude.size() - 1);
            const double centre = std::round (hz / binHz);
            if (! std::isfinite (centre) || centre < 0.0)
                return { 1, 0 };

            const double width = std::max (2.0, std::ceil (0.005 * hz / binHz));
            const double lo = std::max (1.0, centre - width);
            const double hi = std::min (centre + width, last);
            if (lo > hi)
                return { 1, 0 };
            return { (std::size_t) lo, (std::size_t) hi };
        }

        // Root of the summed squared magnitudes of the band of f; 0 for an empty band.
        float amplitude (double hz) const
        {
            const auto [lo, hi] = band (hz);
            double sum = 0.0;
            for (std::size_t j = lo; j <= hi; ++j)
                sum += (double) magnitude[j] * magnitude[j];
            return (float) std::sqrt (sum);
        }

        // The largest bin of the band of f; 0 for an empty band.
        float peak (double hz) const
        {
            const auto [lo, hi] = band (hz);
            float largest = 0.0f;
            for (std::size_t j = lo; j <= hi; ++j)
                largest = std::max (largest, magnitude[j]);
            return largest;
        }

        // True when the tone at hz can be measured: its largest bin at least 20 dB above
        // the median bin (noise or silence never is), and its amplitude (twice the largest
        // bin: the Hann window's coherent gain is 1/2) at least -90 dBFS.
        bool measurable (double hz) const
        {
            const float top = peak (hz);
            if (! std::isfinite (top) || 2.0 * (double) top < minimumAmplitude)
                return false;

            std::vector<float> bins (magnitude.begin() + 1, magnitude.end());
            const auto middle = bins.begin() + (std::ptrdiff_t) (bins.size() / 2);
            std::nth_element (bins.begin(), middle, bins.end());
            const float median = *middle;
            return std::isfinite (median) && top >= minimumRiseOverMedian * median;
        }
    };

    BlockSpectrum spectrumOf (const std::vector<float>& block, double sampleRate)
    {
        BlockSpectrum s;
        const std::size_t n = block.size();
        if (n < 16 || ! std::isfinite (sampleRate) || sampleRate <= 0.0)
            return s;

        const int order = fftOrderAtLeast ((long long) n);
        if (order > 24)
            return s;
        const std::size_t size = (std::size_t) 1 << order;

        std::vector<float> buffer (2 * size, 0.0f);
        const double step = 2.0 * juce::MathConstants<double>::pi / (double) n;
        for (std::size_t i = 0; i < n; ++i)
            buffer[i] = block[i] * (float) (0.5 * (1.0 - std::cos (step * (double) i)));

        RealFft::shared (order)->forwardInPlace (buffer.data());

        s.magnitude.resize (size / 2 + 1);
        const float scale = 2.0f / (float) n;
        for (std::size_t j = 0; j < s.magnitude.size(); ++j)
            s.magnitude[j] = scale * std::hypot (buffer[2 * j], buffer[2 * j + 1]);

        s.binHz = sampleRate / (double) size;
        s.nyquist = sampleRate / 2.0;
        return s;
    }

    // Fills totalPct from the components; not valid when anything came out not finite.
    ToneDistortion finish (std::vector<float> components, float reference)
    {
        ToneDistortion result;
        double sum = 0.0;
        for (float& c : components)
        {
            c = 100.0f * c / reference;
            sum += (double) c * c;
        }

        const float total = (float) std::sqrt (sum);
        if (! std::isfinite (total))
            return result;

        result.valid = true;
        result.totalPct = total;
        result.componentPct = std::move (components);
        return result;
    }

    bool usableFrequency (double hz, double nyquist)
    {
        return std::isfinite (hz) && hz > 0.0 && hz < nyquist;
    }
}

ToneDistortion analyseHarmonics (const std::vector<float>& newest, double sampleRate, double f1Hz)
{
    const auto spectrum = spectrumOf (newest, sampleRate);
    if (! spectrum.usable() || ! usableFrequency (f1Hz, spectrum.nyquist) || ! spectrum.measurable (f1Hz))
        return {};

    const float reference = spectrum.amplitude (f1Hz);
    if (! (reference >= 1e-9f))
        return {};

    std::vector<float> harmonics;
    for (int k = 2; k <= 10 && k * f1Hz <= spectrum.nyquist; ++k)
        harmonics.push_back (spectrum.amplitude (k * f1Hz));

    return finish (std::move (harmonics), reference);
}

ToneDistortion analyseIntermodulation (const std::vector<float>& newest, double sampleRate, double f1Hz, double f2Hz)
{
    const auto spectrum = spectrumOf (newest, sampleRate);
    if (! spectrum.usable() || ! usableFrequency (f1Hz, spectrum.nyquist) || ! usableFrequency (f2Hz, spectrum.nyquist)
        || ! spectrum.measurable (f1Hz))
        return {};

    const float reference = spectrum.amplitude (f1Hz);
    if (! (reference >= 1e-9f))
        return {};

    std::vector<float> orders;
    for (int n = 1; n <= 4; ++n)
    {
        const double upper = f1Hz + n * f2Hz;
        const double lower = f1Hz - n * f2Hz;
        const float u = upper >= spectrum.nyquist ? 0.0f : spectrum.amplitude (upper);
        const float l = lower <= 20.0 ? 0.0f : spectrum.amplitude (lower);
        orders.push_back (std::sqrt (u * u + l * l));
    }

    return finish (std::move (orders), reference);
}
