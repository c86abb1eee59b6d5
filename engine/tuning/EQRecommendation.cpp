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

    float qForGain (float gainDb)
    {
        const float g = std::abs (gainDb);
        return g > 6.0f ? 2.0f : (g > 3.0f ? 1.5f : 1.0f);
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

        std::vector<float> dev (m);
        for (size_t i = 0; i < m; ++i)
            dev[i] = target[i] - measuredDb[i];

        // Local maxima of |dev| (a plateau gives every point of it).
        std::vector<Candidate> candidates;
        for (size_t i = 2; i + 3 <= m; ++i) // never the first two or last two points
        {
            const double f = (double) i * bin;
            if (f < lowestHz || f > highestHz)
                continue;
            const float d = std::abs (dev[i]);
            if (d >= settings.minDeviationDb && d >= std::abs (dev[i - 1]) && d >= std::abs (dev[i + 1]))
                candidates.push_back ({ f, dev[i] });
        }

        // Largest |dev| first; equal ones keep their order, lower frequency first.
        std::stable_sort (candidates.begin(), candidates.end(),
                          [] (const Candidate& a, const Candidate& b) { return std::abs (a.dev) > std::abs (b.dev); });

        // Bands that land on one feature would add their gains beyond the limit: keep
        // only the strongest point within 1/6 octave.
        std::vector<Candidate> chosen;
        const size_t maxBands = (size_t) std::max (0, settings.maxBands);
        for (const auto& c : candidates)
        {
            if (chosen.size() >= maxBands)
                break;
            const bool tooClose = std::any_of (chosen.begin(), chosen.end(), [&c] (const Candidate& b)
                                               { return std::abs (std::log2 (c.freq / b.freq)) <= minSpacingOct; });
            if (! tooClose)
                chosen.push_back (c);
        }

        std::sort (chosen.begin(), chosen.end(), [] (const Candidate& a, const Candidate& b) { return a.freq < b.freq; });

        const float maxGain = std::max (0.0f, settings.maxGainDb);
        for (const auto& c : chosen)
        {
            Band band;
            band.freq = (float) c.freq;
            band.gainDb = juce::jlimit (-maxGain, maxGain, c.dev);
            band.q = qForGain (band.gainDb);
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
