#include "engine/tuning/BoostSum.h"

#include "engine/dsp/DspHelpers.h"
#include "engine/filters/Biquad.h"

#include <algorithm>
#include <cmath>

namespace BoostSum
{
    namespace
    {
        constexpr int gridPerOctave = 48;

        float peakOfBoosts (const std::vector<std::pair<float, float>>& bands, double scale, double q, double sampleRate)
        {
            std::vector<Biquad> sections;
            std::vector<double> at;
            for (const auto& [f, g] : bands)
            {
                if (! (g > 0.0f) || ! (f > 0.0f) || ! std::isfinite (f))
                    continue;
                Biquad b;
                b.setPeaking (f, g * scale, q, sampleRate);
                sections.push_back (b);
                at.push_back (f);
            }
            if (sections.empty())
                return 0.0f;

            const double top = std::min (20000.0, sampleRate * 0.49);
            for (double f = 20.0; f <= top; f *= std::exp2 (1.0 / gridPerOctave))
                at.push_back (f);

            double peak = 0.0;
            for (const double f : at)
            {
                double sum = 0.0;
                for (const auto& s : sections)
                    sum += s.magnitudeDb (f, sampleRate);
                peak = std::max (peak, sum);
            }
            return (float) peak;
        }
    }

    float peakDb (const std::vector<std::pair<float, float>>& bands, double q, double sampleRate)
    {
        if (! (sampleRate > 0.0) || ! (q > 0.0))
            return 0.0f;
        return peakOfBoosts (bands, 1.0, q, sampleRate);
    }

    void holdWithin (std::vector<std::pair<float, float>>& bands, float limitDb, double q, double sampleRate)
    {
        if (! (sampleRate > 0.0) || ! (q > 0.0) || peakOfBoosts (bands, 1.0, q, sampleRate) <= limitDb)
            return;

        // The sum grows with the share: the largest share that keeps it within the limit.
        double lo = 0.0, hi = 1.0;
        for (int i = 0; i < 30; ++i)
        {
            const double mid = 0.5 * (lo + hi);
            (peakOfBoosts (bands, mid, q, sampleRate) <= limitDb ? lo : hi) = mid;
        }
        for (auto& [f, g] : bands)
            if (g > 0.0f)
                g = (float) (g * lo);
    }

    LiveEQAnalysis::Gains toEqualiserGains (const std::vector<std::pair<float, float>>& bands, double sampleRate)
    {
        using namespace LiveEQAnalysis;
        Gains gains {};
        const auto& centres = thirdOctaveCentres();
        for (const auto& [f, g] : bands)
        {
            if (! (f > 0.0f) || ! std::isfinite (f) || ! std::isfinite (g))
                continue;
            size_t best = 0;
            float bestDistance = 1.0e30f;
            for (size_t i = 0; i < (size_t) numBands; ++i)
            {
                const float d = std::abs (std::log2 (centres[i] / f));
                if (d < bestDistance)
                {
                    bestDistance = d;
                    best = i;
                }
            }
            gains[best] += g;
        }

        std::vector<std::pair<float, float>> atCentres;
        for (size_t i = 0; i < (size_t) numBands; ++i)
            atCentres.emplace_back (centres[i], std::clamp (gains[i], -gainLimitDb, gainLimitDb));
        holdWithin (atCentres, maxBoostDb, equaliserBandQ, sampleRate > 0.0 ? sampleRate : 48000.0);
        for (size_t i = 0; i < (size_t) numBands; ++i)
            gains[i] = atCentres[i].second;
        return gains;
    }
}
