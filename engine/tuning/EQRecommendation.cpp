#include "engine/tuning/EQRecommendation.h"

#include "engine/filters/CrossoverResponse.h"
#include "engine/dsp/DspHelpers.h"
#include "engine/tuning/TargetCurve.h"

#include <algorithm>
#include <cmath>

namespace EQRecommendation
{
    namespace
    {
        constexpr double defaultBinWidth = 48000.0 / 16384.0;
        constexpr double lowestHz = 30.0;
        constexpr double highestHz = 18000.0;
        constexpr double minSpacingOct = 1.0 / 6.0;

        struct Candidate
        {
            double freq;
            float dev;
            size_t index;
            DeviationSpan span;
        };
    }

    double binWidth (const std::vector<float>& measuredFreqs)
    {
        if (measuredFreqs.size() < 2)
            return defaultBinWidth;
        const double w = (double) measuredFreqs[1] - (double) measuredFreqs[0];
        return w > 0.0 && std::isfinite (w) ? w : defaultBinWidth;
    }

    std::vector<float> targetAtPoints (size_t numPoints, double binWidthHz, int target,
                                       const std::vector<float>& targetFreqs, const std::vector<float>& targetDb)
    {
        std::vector<float> t (numPoints, 0.0f);
        const bool haveCurve = ! targetDb.empty() && targetDb.size() == targetFreqs.size();

        if (target == currentTarget && haveCurve)
        {
            for (size_t i = 0; i < numPoints; ++i)
                t[i] = interpolateCurve (targetFreqs, targetDb, (float) ((double) i * binWidthHz));
        }
        else if (target != flat)
        {
            for (size_t i = 1; i < numPoints; ++i)
                t[i] = TargetCurve::defaultInCarDb ((float) ((double) i * binWidthHz));
        }
        return t;
    }

    float qForWidth (double widthOct)
    {
        if (! (widthOct > 0.0))
            return 10.0f;
        const double q = 1.0 / (2.0 * std::sinh (0.5 * std::log (2.0) * widthOct));
        return (float) juce::jlimit (0.5, 10.0, q);
    }

    DeviationSpan deviationSpan (const std::vector<float>& dev, size_t i, size_t lo, size_t hi, double binWidthHz)
    {
        const float peak = dev[i];
        const float half = 0.5f * peak;
        const auto inside = [&] (size_t j) { return peak > 0.0f ? dev[j] >= half : dev[j] <= half; };

        // Fractional point where dev crosses half between j (inside) and its neighbour.
        const auto crossing = [&] (size_t inner, size_t outer)
        {
            const float a = dev[inner], b = dev[outer];
            const double t = a != b ? juce::jlimit (0.0, 1.0, (double) ((a - half) / (a - b))) : 0.0;
            return (double) inner + t * ((double) outer - (double) inner);
        };

        size_t l = i;
        while (l > lo && inside (l - 1))
            --l;
        size_t r = i;
        while (r < hi && inside (r + 1))
            ++r;

        const double left = l > lo ? crossing (l, l - 1) : (double) lo;
        const double right = r < hi ? crossing (r, r + 1) : (double) hi;
        return { std::max (left, 0.5) * binWidthHz, std::max (right, 0.5) * binWidthHz };
    }

    juce::String noteForGain (float gainDb)
    {
        const float g = std::abs (gainDb);
        return g > 6.0f ? "Major correction" : (g > 3.0f ? "Moderate" : "Minor");
    }

    Result recommend (const std::vector<float>& measuredFreqs, const std::vector<float>& measuredDb,
                      const std::vector<float>& targetFreqs, const std::vector<float>& targetDb,
                      const Settings& settings)
    {
        Result result;
        const size_t m = measuredDb.size();
        if (m == 0)
            return result;

        const double bin = binWidth (measuredFreqs);
        const auto target = targetAtPoints (m, bin, settings.target, targetFreqs, targetDb);

        // The pass band: the points the recommendation looks at.
        const size_t lo = std::max<size_t> (1, (size_t) std::ceil (lowestHz / bin));
        const size_t hi = std::min (m - 1, (size_t) std::floor (highestHz / bin));

        // Level match: the mean difference over the pass band on a log-frequency scale
        // (each point weighted by 1 / f, so every octave counts alike).
        double sum = 0.0, weight = 0.0;
        for (size_t i = lo; i <= hi && lo <= hi; ++i)
        {
            const double d = (double) measuredDb[i] - (double) target[i];
            if (! std::isfinite (d))
                continue;
            const double w = 1.0 / (double) i;
            sum += w * d;
            weight += w;
        }
        const float offset = weight > 0.0 ? (float) (sum / weight) : 0.0f;
        result.levelOffsetDb = offset;

        std::vector<float> dev (m);
        for (size_t i = 0; i < m; ++i)
        {
            dev[i] = target[i] - (measuredDb[i] - offset);
            if (! std::isfinite (dev[i]))
                dev[i] = 0.0f;
        }

        // Local maxima of |dev| (a plateau gives every point of it).
        std::vector<Candidate> candidates;
        for (size_t i = 2; i + 3 <= m; ++i) // never the first two or last two points
        {
            const double f = (double) i * bin;
            if (f < lowestHz || f > highestHz)
                continue;
            const float d = std::abs (dev[i]);
            if (d >= settings.minDeviationDb && d >= std::abs (dev[i - 1]) && d >= std::abs (dev[i + 1]))
                candidates.push_back ({ f, dev[i], i, {} });
        }

        // Largest |dev| first; equal ones keep their order, lower frequency first.
        std::stable_sort (candidates.begin(), candidates.end(),
                          [] (const Candidate& a, const Candidate& b) { return std::abs (a.dev) > std::abs (b.dev); });

        // Bands that land on one feature would add their gains beyond the limit: keep
        // only the strongest point within 1/6 octave. A null is not boosted.
        std::vector<Candidate> chosen, nulls;
        const size_t maxBands = (size_t) std::max (0, settings.maxBands);
        // Within 1/6 octave of a band, or inside the half-gain span of its deviation (on
        // its skirt or on the same plateau).
        const auto near = [] (const std::vector<Candidate>& list, const Candidate& c)
        {
            return std::any_of (list.begin(), list.end(), [&c] (const Candidate& b)
                                { return std::abs (std::log2 (c.freq / b.freq)) <= minSpacingOct
                                      || (c.freq >= b.span.loHz && c.freq <= b.span.hiHz); });
        };
        for (auto& c : candidates)
        {
            if (chosen.size() >= maxBands)
                break;
            if (near (chosen, c) || near (nulls, c))
                continue;
            c.span = deviationSpan (dev, c.index, lo, hi, bin);
            if (c.dev > 0.0f && (c.span.widthOct() < narrowestBoostOct || c.dev > deepestBoostDb))
            {
                nulls.push_back (c);
                continue;
            }
            chosen.push_back (c);
        }
        result.nullsLeft = (int) nulls.size();

        std::sort (chosen.begin(), chosen.end(), [] (const Candidate& a, const Candidate& b) { return a.freq < b.freq; });

        const float maxCut = std::max (0.0f, settings.maxGainDb);
        const float maxBoost = std::min (maxCut, maxBoostDb);
        for (const auto& c : chosen)
        {
            Band band;
            band.freq = (float) c.freq;
            band.gainDb = juce::jlimit (-maxCut, maxBoost, c.dev);
            band.q = qForWidth (c.span.widthOct());
            band.note = noteForGain (band.gainDb);
            result.bands.push_back (band);
        }

        // The response the bands predict: each band's peaking bell at every point.
        result.predictedDb = measuredDb;
        for (const auto& band : result.bands)
        {
            const PeakingBand peak { band.freq, band.gainDb, band.q };
            for (size_t i = 1; i < m; ++i)
                result.predictedDb[i] += peakingResponseDb ((float) ((double) i * bin), peak);
        }
        return result;
    }

    juce::String toCsv (const std::vector<Band>& bands)
    {
        juce::String text ("Freq(Hz),Gain(dB),Q,Note\n");
        for (const auto& b : bands)
            text << juce::String ((juce::int64) b.freq) << "," << juce::String (b.gainDb, 2) << ","
                 << juce::String (b.q, 2) << "," << b.note << "\n";
        return text;
    }
}
