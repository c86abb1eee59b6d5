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

    namespace
    {
        // The level that leaves the least deviation to correct: the median of measured -
        // target over the valid points, each weighted by the share of an octave it covers
        // (1 / i). A region the target shapes on purpose (a bass rise, a treble tilt) or a
        // feature of the car moves a mean by its area; it moves the median only when it
        // covers half the band.
        float levelMatch (const std::vector<float>& measuredDb, const std::vector<float>& target,
                          const std::vector<bool>& valid, size_t lo, size_t hi)
        {
            std::vector<std::pair<double, double>> diffs; // (difference, weight)
            double total = 0.0;
            for (size_t i = lo; i <= hi && lo <= hi; ++i)
            {
                const double d = (double) measuredDb[i] - (double) target[i];
                if (! valid[i] || ! std::isfinite (d))
                    continue;
                diffs.emplace_back (d, 1.0 / (double) i);
                total += 1.0 / (double) i;
            }
            if (diffs.empty())
                return 0.0f;
            std::sort (diffs.begin(), diffs.end());
            double below = 0.0;
            for (size_t k = 0; k < diffs.size(); ++k)
            {
                below += diffs[k].second;
                if (below >= 0.5 * total)
                {
                    // Between two differences when the half falls exactly on their border.
                    if (below == 0.5 * total && k + 1 < diffs.size())
                        return (float) (0.5 * (diffs[k].first + diffs[k + 1].first));
                    return (float) diffs[k].first;
                }
            }
            return (float) diffs.back().first;
        }

        // The grid point nearest the middle of a span on a log-frequency axis.
        size_t spanCentre (const DeviationSpan& span, size_t peak, double bin, size_t first, size_t last)
        {
            if (! (span.loHz > 0.0 && span.hiHz >= span.loHz))
                return peak;
            const auto k = (size_t) std::llround (std::sqrt (span.loHz * span.hiHz) / bin);
            return juce::jlimit (first, last, k);
        }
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

        // Where the target and the measurement both hold: finite points, and for an applied
        // curve only between its first and last frequency (beyond them it is held, not known).
        const bool curve = settings.target == currentTarget && ! targetDb.empty() && targetDb.size() == targetFreqs.size();
        std::vector<bool> valid (m, true);
        for (size_t i = 0; i < m; ++i)
        {
            const double f = (double) i * bin;
            valid[i] = std::isfinite (measuredDb[i]) && std::isfinite (target[i])
                    && (! curve || (f >= (double) targetFreqs.front() && f <= (double) targetFreqs.back()));
        }

        const float offset = levelMatch (measuredDb, target, valid, lo, hi);
        result.levelOffsetDb = offset;

        // What is left to correct: the deviation less every chosen band's bell.
        std::vector<float> residual (m);
        for (size_t i = 0; i < m; ++i)
        {
            residual[i] = valid[i] ? target[i] - (measuredDb[i] - offset) : 0.0f;
            if (! std::isfinite (residual[i]))
                residual[i] = 0.0f;
        }

        const auto deviation = residual; // the car's own, before any band

        const float maxCut = std::max (0.0f, settings.maxGainDb);
        const float maxBoost = std::min (maxCut, maxBoostDb);
        const size_t maxBands = (size_t) std::max (0, settings.maxBands);
        const size_t first = std::max<size_t> (2, lo);          // never the first two points
        const size_t last = m >= 3 ? std::min (hi, m - 3) : 0;  // nor the last two

        std::vector<Candidate> chosen, nulls;
        const auto near = [] (const std::vector<Candidate>& list, double f, bool spans)
        {
            return std::any_of (list.begin(), list.end(), [f, spans] (const Candidate& b)
                                { return std::abs (std::log2 (f / b.freq)) <= minSpacingOct
                                      || (spans && f >= b.span.loHz && f <= b.span.hiHz); });
        };

        // One band at a time, the one that removes the most: the deviation of largest area
        // (size times width in octaves) that is left, so a broad shelf-like deviation of a
        // few dB comes before a narrow spike. Its band sits in the middle of the deviation's
        // half-size span with the Q of that width and the gain left there, and is taken off
        // the residual before the next is chosen, so bands on one broad deviation add up to
        // it instead of over it.
        for (size_t guard = 0; chosen.size() < maxBands && first <= last && guard < 4 * maxBands + 64; ++guard)
        {
            Candidate best { 0.0, 0.0f, 0, {} };
            double bestArea = 0.0;
            for (size_t i = first; i <= last; ++i)
            {
                // At an edge of the pass band the neighbour beyond it does not count: a
                // deviation that goes on growing there peaks, within the band, at the edge.
                const bool atEdge = (i == last && last == hi) || (i == first && first == lo);
                const float d = std::abs (residual[i]);
                if (d < settings.minDeviationDb
                    || ((! atEdge || i != first) && d < std::abs (residual[i - 1]))
                    || ((! atEdge || i != last) && d < std::abs (residual[i + 1])))
                    continue;
                // Only what the car deviates there, not the skirt of a band already chosen.
                if (std::abs (deviation[i]) < settings.minDeviationDb || deviation[i] * residual[i] <= 0.0f)
                    continue;
                const double f = (double) i * bin;
                if (near (chosen, f, false) || near (nulls, f, true))
                    continue;
                const auto span = deviationSpan (residual, i, lo, hi, bin);
                // A deviation still growing at the band's edge is the skirt of something
                // outside it unless the car's is broad (a shelf or tilt reaching into the band).
                if (atEdge && deviationSpan (deviation, i, lo, hi, bin).widthOct() < narrowestBoostOct)
                    continue;
                const double area = (double) d * std::max (span.widthOct(), 1.0 / 24.0);
                if (area > bestArea)
                {
                    bestArea = area;
                    best = { f, residual[i], i, span };
                }
            }
            if (bestArea <= 0.0)
                break;

            if (best.dev > 0.0f && (best.span.widthOct() < narrowestBoostOct || best.dev > deepestBoostDb))
            {
                nulls.push_back (best); // a null: left alone, and no band on its skirts
                continue;
            }

            const size_t k = spanCentre (best.span, best.index, bin, first, last);
            const float left = residual[k] * best.dev > 0.0f ? residual[k] : best.dev;
            Band band;
            band.freq = (float) ((double) k * bin);
            band.gainDb = juce::jlimit (-maxCut, maxBoost, left);
            band.q = qForWidth (best.span.widthOct());
            band.note = noteForGain (band.gainDb);
            if (std::abs (band.gainDb) < 1.0e-3f || near (chosen, band.freq, false))
            {
                nulls.push_back ({ best.freq, best.dev, best.index, best.span }); // nothing to gain here
                nulls.back().dev = 0.0f;
                continue;
            }

            const PeakingBand peak { band.freq, band.gainDb, band.q };
            for (size_t i = 1; i < m; ++i)
                residual[i] -= peakingResponseDb ((float) ((double) i * bin), peak);
            chosen.push_back ({ (double) band.freq, band.gainDb, k, best.span });
            result.bands.push_back (band);
        }
        result.nullsLeft = (int) std::count_if (nulls.begin(), nulls.end(), [] (const Candidate& c) { return c.dev > 0.0f; });

        std::sort (result.bands.begin(), result.bands.end(), [] (const Band& a, const Band& b) { return a.freq < b.freq; });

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
