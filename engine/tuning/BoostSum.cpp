/*
 * Finds how high a set of overlapping boosts reaches when their responses in dB are added, and
 * scales the boosts down when that peak passes a limit. peakOfBoosts does the measuring by
 * evaluating every boost at every probe frequency, and holdWithin calls it again and again while
 * it searches for the largest gain share that fits. The overloads on pairs turn their bands into
 * bells of one quality and go through the same code. Nothing is kept between calls.
 */
#include "engine/tuning/BoostSum.h"

#include "engine/dsp/DspHelpers.h"
#include "engine/filters/Biquad.h"
#include "engine/filters/CrossoverResponse.h"

#include <algorithm>
#include <cmath>

namespace BoostSum
{
    namespace
    {
        constexpr int gridPerOctave = 48;

        // The boosts' sum at its highest with every boost's gain times scale.
        float peakOfBoosts (const std::vector<Bell>& bells, double scale, double sampleRate)
        {
            // Exactly 0 selects the analog prototypes, so callers must pass a true 0 for them and
            // not a tiny rate.
            const bool analog = sampleRate == 0.0;
            std::vector<Biquad> sections;
            std::vector<PeakingBand> prototypes;
            std::vector<double> at;
            for (const auto& b : bells)
            {
                // The negated comparisons also turn away a gain, frequency or quality that is not
                // a number, which a plain <= 0 test would let through.
                if (! (b.gainDb > 0.0f) || ! (b.hz > 0.0f) || ! std::isfinite (b.hz) || ! (b.q > 0.0f))
                    continue;
                if (analog)
                    prototypes.push_back ({ b.hz, (float) (b.gainDb * scale), b.q });
                else
                {
                    Biquad s;
                    s.setPeaking (b.hz, b.gainDb * scale, b.q, sampleRate);
                    sections.push_back (s);
                }
                // A narrow bell can peak between two grid points, so its own centre is probed as
                // well.
                at.push_back (b.hz);
            }
            if (at.empty())
                return 0.0f;

            // At 32 kHz the grid ends at 15680 Hz, while at 48 kHz the 20 kHz bound applies.
            const double top = analog ? 20000.0 : std::min (20000.0, sampleRate * 0.49);
            for (double f = 20.0; f <= top; f *= std::exp2 (1.0 / gridPerOctave))
                at.push_back (f);

            // Starting from 0 means the result is never negative, even where every probe sums
            // below 0.
            double peak = 0.0;
            for (const double f : at)
            {
                double sum = 0.0;
                for (const auto& s : sections)
                    sum += s.magnitudeDb (f, sampleRate);
                for (const auto& p : prototypes)
                    sum += peakingResponseDb ((float) f, p);
                peak = std::max (peak, sum);
            }
            return (float) peak;
        }

        std::vector<Bell> bellsOf (const std::vector<std::pair<float, float>>& bands, double q)
        {
            std::vector<Bell> bells;
            for (const auto& [f, g] : bands)
                bells.push_back ({ f, g, (float) q });
            return bells;
        }
    }

    float peakDb (const std::vector<Bell>& bells, double sampleRate)
    {
        if (! (sampleRate >= 0.0))
            return 0.0f;
        return peakOfBoosts (bells, 1.0, sampleRate);
    }

    void holdWithin (std::vector<Bell>& bells, float limitDb, double sampleRate)
    {
        if (! (sampleRate >= 0.0) || peakOfBoosts (bells, 1.0, sampleRate) <= limitDb)
            return;

        // The sum grows with the share: the largest share that keeps it within the limit.
        double lo = 0.0, hi = 1.0;
        // Thirty halvings narrow the share to about one part in a billion. lo is either 0 or a
        // share that passed the test, so applying lo and not hi keeps the limit. A single 12 dB
        // boost under a 6 dB limit ends near a share of 0.5.
        for (int i = 0; i < 30; ++i)
        {
            const double mid = 0.5 * (lo + hi);
            (peakOfBoosts (bells, mid, sampleRate) <= limitDb ? lo : hi) = mid;
        }
        for (auto& b : bells)
            if (b.gainDb > 0.0f)
                b.gainDb = (float) (b.gainDb * lo);
    }

    float peakDb (const std::vector<std::pair<float, float>>& bands, double q, double sampleRate)
    {
        if (! (sampleRate > 0.0) || ! (q > 0.0))
            return 0.0f;
        return peakDb (bellsOf (bands, q), sampleRate);
    }

    void holdWithin (std::vector<std::pair<float, float>>& bands, float limitDb, double q, double sampleRate)
    {
        if (! (sampleRate > 0.0) || ! (q > 0.0))
            return;
        auto bells = bellsOf (bands, q);
        holdWithin (bells, limitDb, sampleRate);
        // bellsOf makes one bell per band in the same order, skipping none, so the index matches.
        for (size_t i = 0; i < bands.size(); ++i)
            bands[i].second = bells[i].gainDb;
    }
}
