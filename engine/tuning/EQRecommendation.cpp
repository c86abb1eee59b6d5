#include "engine/tuning/EQRecommendation.h"

#include "engine/filters/CrossoverResponse.h"
#include "engine/dsp/DspHelpers.h"
#include "engine/tuning/BoostSum.h"
#include "engine/tuning/PassBand.h"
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
        // A deviation at least this wide may take several bands side by side.
        constexpr double wideDeviationOct = 1.0;
        // A band placed beside another on such a deviation is at least this wide.
        constexpr double besideBandOct = 2.0 / 3.0;
        // How far overlapping boosts may take the sum past the boost limit beside a centre.
        constexpr float overlapBoostDb = 0.5f;
        // The boosts' sum is held within the boost limit less this margin for the points
        // between those it is checked on.
        constexpr double summedMarginDb = 0.005;
        // A further cut moves inward by a twelfth of an octave at most this many times, and
        // never within this much of a band already chosen (one frequency, one band).
        constexpr int furtherCutSteps = 4;
        constexpr double oneFrequencyOct = 1.0 / 24.0;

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

        // The driver's pass band, read off the measurement (PassBand): the level is matched
        // over it (a sixth of an octave inside its edges, so neither the filters' skirts nor a
        // noise floor beyond them set it), only what lies within it is judged, and a deficit
        // is boosted only where the band allows (PassBand::mayBoost). A response too short to
        // read has no band: it is judged whole, and nothing in it is boosted.
        const auto passBand = PassBand::read (measuredDb, bin);
        const auto judged = [&passBand] (double f) { return ! passBand.valid || passBand.contains (f); };

        // Inside the band the driver rolls off towards each edge read at its own filter's
        // shape: that is no deficit either, so deficits and nulls are judged against the
        // chosen target shaped by those filters (the level and the cuts against the target).
        auto shaped = target;
        for (size_t i = 1; i < m && passBand.valid; ++i)
        {
            const auto f = (float) ((double) i * bin);
            if (passBand.low.exists())
                shaped[i] += highPassResponseDb (f, (float) passBand.low.hz, passBand.low.slope, passBand.low.type);
            if (passBand.high.exists())
                shaped[i] += lowPassResponseDb (f, (float) passBand.high.hz, passBand.high.slope, passBand.high.type);
        }
        std::vector<bool> matched (valid);
        for (size_t i = 0; i < m; ++i)
            matched[i] = valid[i] && (! passBand.valid || PassBand::insideEdges (passBand, (double) i * bin));
        if (std::none_of (matched.begin() + (std::ptrdiff_t) std::min (lo, m), matched.begin() + (std::ptrdiff_t) std::min (hi + 1, m),
                          [] (bool b) { return b; }))
            for (size_t i = 0; i < m; ++i)
                matched[i] = valid[i] && judged ((double) i * bin);

        const float offset = levelMatch (measuredDb, target, matched, lo, hi);
        result.levelOffsetDb = offset;

        // Every boost is judged by the one null rule (BoostRule::inNull) on the deviation of
        // the level-matched response from the target.
        const auto nullGrid = BoostRule::deviationGrid (measuredDb, bin, [&] (float f)
        {
            const double x = juce::jlimit (0.0, (double) (m - 1), (double) f / bin);
            const auto i = (size_t) x;
            const double t = x - (double) i;
            const float a = shaped[i], b = shaped[std::min (i + 1, m - 1)];
            return (float) ((double) a + t * ((double) b - (double) a)) + offset;
        }, lowestHz, std::min (highestHz, bin * (double) (m - 1)));
        // The deficit on the null rule's resolution at f: the grid interpolated (held
        // beyond its ends); 0 without a grid.
        const auto gridDeficit = [&nullGrid] (double f)
        {
            const auto& hz = nullGrid.hz;
            if (hz.size() < 2 || ! (f > 0.0))
                return 0.0f;
            const double x = juce::jlimit (0.0, (double) (hz.size() - 1), std::log2 (f / (double) hz.front()) / BoostRule::gridStepOct);
            const auto j = std::min ((size_t) x, hz.size() - 2);
            const double t = juce::jlimit (0.0, 1.0, x - (double) j);
            return -(float) ((double) nullGrid.db[j] + t * ((double) nullGrid.db[j + 1] - (double) nullGrid.db[j]));
        };

        // What is left to correct: the deviation less every chosen band's bell; outside the
        // pass band nothing, and a deficit only where a boost may go, and no deeper than
        // twice what the null rule's grid shows there (the response on its resolution
        // against the target shaped by the driver's filters): the driver's own roll-off and
        // a dip finer than that resolution (a reflection's comb high up) are no deficit a
        // band fills, while a dip it resolves keeps its own depth and shape.
        std::vector<float> residual (m, 0.0f);
        std::vector<bool> correctable (m, false);
        for (size_t i = lo; i <= hi && lo <= hi; ++i)
        {
            const double f = (double) i * bin;
            if (! valid[i] || ! judged (f))
                continue;
            const float r = target[i] - (measuredDb[i] - offset);
            correctable[i] = std::isfinite (r) && (r <= 0.0f || PassBand::mayBoost (passBand, measuredDb, bin, f));
            if (correctable[i])
                residual[i] = r > 0.0f ? std::min (r, std::max (0.0f, 2.0f * gridDeficit (f))) : r;
        }

        const auto inNull = [&nullGrid] (double f) { return BoostRule::inNull (nullGrid, f); };
        // The bottom of the dip around f as inNull finds it: the lowest point of the grid
        // within a sixth of an octave, then downhill.
        const auto nullBottom = [&nullGrid] (double f)
        {
            const auto& hz = nullGrid.hz;
            const auto& db = nullGrid.db;
            int bottom = -1;
            for (int j = 0; j < (int) hz.size(); ++j)
                if (std::abs (std::log2 ((double) hz[(size_t) j] / f)) <= 1.0 / 6.0 && (bottom < 0 || db[(size_t) j] < db[(size_t) bottom]))
                    bottom = j;
            if (bottom < 0)
                return f;
            for (bool moved = true; moved;)
            {
                moved = false;
                for (const int k : { bottom - 1, bottom + 1 })
                    if (k >= 0 && k < (int) hz.size() && db[(size_t) k] < db[(size_t) bottom])
                    {
                        bottom = k;
                        moved = true;
                    }
            }
            return (double) hz[(size_t) bottom];
        };

        const auto deviation = residual; // the car's own, before any band
        std::vector<float> open (m, 0.0f);

        const float maxCut = std::max (0.0f, settings.maxGainDb);
        const float maxBoost = std::min (maxCut, maxBoostDb);
        const size_t maxBands = (size_t) std::max (0, settings.maxBands);
        const size_t first = std::max<size_t> (2, lo);          // never the first two points
        const size_t last = m >= 3 ? std::min (hi, m - 3) : 0;  // nor the last two

        std::vector<Candidate> chosen, nulls;
        std::vector<size_t> spent; // peaks on which no band gains anything: skipped, blocking nothing
        const auto near = [] (const std::vector<Candidate>& list, double f, bool spans)
        {
            return std::any_of (list.begin(), list.end(), [f, spans] (const Candidate& b)
                                { return std::abs (std::log2 (f / b.freq)) <= minSpacingOct
                                      || (spans && f >= b.span.loHz && f <= b.span.hiHz); });
        };

        // The points on which a band's worth is weighed: about 48 an octave over the pass
        // band, each weighted by the share of an octave it stands for.
        std::vector<std::pair<size_t, double>> weighed;
        for (size_t i = lo; i <= hi && lo <= hi; )
        {
            const size_t next = std::max (i + 1, (size_t) std::ceil ((double) i * std::exp2 (1.0 / 48.0)));
            weighed.emplace_back (i, std::log2 ((double) std::min (next, hi + 1) / (double) i));
            i = next;
        }
        // The deviation area (dB x octaves) a bell takes off the residual: what it removes
        // less what it overshoots or adds where there was nothing to correct.
        const auto areaRemoved = [&] (const PeakingBand& b)
        {
            double removed = 0.0;
            for (const auto& [i, w] : weighed)
            {
                const double r = residual[i];
                removed += w * (std::abs (r) - std::abs (r - (double) peakingResponseDb ((float) ((double) i * bin), b)));
            }
            return removed;
        };
        // The gain a band at point k may have: the residual there, within the limits. Cuts
        // may add up where one cannot reach; a boost spends headroom, so no band's centre is
        // boosted by more than the boost limit, counting the bands that overlap there.
        const auto gainAt = [&] (size_t k, float sign)
        {
            const float applied = deviation[k] - residual[k];
            const float g = juce::jlimit (-maxCut, std::min (maxBoost, maxBoost - applied), residual[k]);
            return g * sign > 0.0f ? g : 0.0f;
        };
        // A deviation that runs into an edge of the pass band goes on beyond it: its span
        // is taken as reaching as far beyond the edge as it reaches inside (a third of an
        // octave at least), so its band sits at the edge with the Q of that whole width (a
        // narrow band there would correct only the part that happens to lie inside).
        const auto beyondEdges = [&] (DeviationSpan span)
        {
            const double beyond = std::exp2 (std::max (span.widthOct(), BoostRule::narrowestBoostOct));
            if (span.hiHz >= (double) hi * bin && span.loHz > 0.0)
                span.hiHz *= beyond;
            else if (span.loHz <= (double) lo * bin && span.hiHz > 0.0)
                span.loHz /= beyond;
            return span;
        };
        // A band worth placing takes off at least a Min-sized deviation a sixth of an octave wide.
        const double worthwhileArea = (double) settings.minDeviationDb * minSpacingOct * 0.5;

        // One band at a time, the one that removes the most: the deviation of largest area
        // (size times width in octaves) that is left, so a broad shelf-like deviation of a
        // few dB comes before a narrow spike. Its band sits in the middle of the deviation's
        // half-size span with the Q of that width and the gain left there, and is taken off
        // the residual before the next is chosen, so bands on one broad deviation add up to
        // it instead of over it. Where the middle is taken by a band already chosen, or a
        // band there would gain nothing, the band goes where within the span it removes the
        // most, with a Q no narrower than half the span asks; a peak on which no
        // band gains anything is passed over, and bands go on while any still does.
        for (size_t guard = 0; chosen.size() < maxBands && first <= last && guard < 8 * maxBands + 64; ++guard)
        {
            // What bands may still correct: the residual, where it asks for a boost no more
            // than the boost limit leaves there after the bands already chosen.
            for (size_t i = 0; i < m; ++i)
                open[i] = residual[i] > 0.0f ? std::min (residual[i], std::max (0.0f, maxBoost - (deviation[i] - residual[i])))
                                             : residual[i];

            Candidate best { 0.0, 0.0f, 0, {} };
            double bestArea = 0.0;
            bool bestAtEdge = false;
            for (size_t i = first; i <= last; ++i)
            {
                // At an edge of the pass band the neighbour beyond it does not count: a
                // deviation that goes on growing there peaks, within the band, at the edge.
                const bool atEdge = (i == last && last == hi) || (i == first && first == lo);
                const float d = std::abs (open[i]);
                if (d < settings.minDeviationDb
                    || ((! atEdge || i != first) && d < std::abs (open[i - 1]))
                    || ((! atEdge || i != last) && d < std::abs (open[i + 1])))
                    continue;
                // Only what the car deviates there, not the skirt of a band already chosen.
                if (std::abs (deviation[i]) < settings.minDeviationDb || deviation[i] * residual[i] <= 0.0f)
                    continue;
                const double f = (double) i * bin;
                if (near (nulls, f, true) || std::find (spent.begin(), spent.end(), i) != spent.end())
                    continue;
                const auto span = deviationSpan (open, i, lo, hi, bin);
                // A deviation still growing at the band's edge is the skirt of something
                // outside it unless the car's is broad (a shelf or tilt reaching into the band).
                if (atEdge && deviationSpan (deviation, i, lo, hi, bin).widthOct() < BoostRule::narrowestBoostOct)
                    continue;
                // What is left on a band already chosen is left alone, unless the car's
                // deviation there is so wide that one band cannot reach it: then another
                // goes beside it.
                if (near (chosen, f, false)
                    && beyondEdges (deviationSpan (deviation, i, lo, hi, bin)).widthOct() < wideDeviationOct)
                    continue;
                const double area = (double) d * std::max (span.widthOct(), 1.0 / 24.0);
                if (area > bestArea)
                {
                    bestArea = area;
                    best = { f, residual[i], i, span };
                    bestAtEdge = atEdge;
                }
            }
            if (bestArea <= 0.0)
                break;

            // A deficit in a null (BoostRule::inNull: judged at its true depth and width) is
            // left alone, and so is its span: no band goes on its skirts either.
            if (best.dev > 0.0f && inNull (best.freq))
            {
                // Its bottom, as the null rule finds it, names it (a dip met from either flank
                // is one null), and its span at half its depth there is left alone.
                const double bottomHz = nullBottom (best.freq);
                const auto bottom = juce::jlimit (lo, hi, (size_t) std::llround (bottomHz / bin));
                if (std::none_of (nulls.begin(), nulls.end(), [bottomHz] (const Candidate& b)
                                  { return std::abs (std::log2 (bottomHz / b.freq)) < oneFrequencyOct; }))
                    ++result.nullsLeft;
                nulls.push_back ({ bottomHz, best.dev, bottom, deviationSpan (residual, bottom, lo, hi, bin) });
                nulls.push_back (best);
                continue;
            }
            best.span = beyondEdges (best.span);

            const float sign = best.dev > 0.0f ? 1.0f : -1.0f;
            // Boosts add up where their bells overlap: beside its centre a boost may take the
            // sum past the boost limit by overlapBoostDb at most.
            const auto withinBoostLimit = [&] (PeakingBand b)
            {
                for (int pass = 0; pass < 10 && b.gainDb > 0.0f; ++pass)
                {
                    float most = -1.0e9f;
                    for (const auto& [i, w] : weighed)
                        most = std::max (most, deviation[i] - residual[i] + peakingResponseDb ((float) ((double) i * bin), b));
                    if (most <= maxBoost + overlapBoostDb)
                        break;
                    b.gainDb -= most - (maxBoost + overlapBoostDb) + 0.05f; // a margin for the points between those weighed
                }
                return b;
            };

            const size_t k = spanCentre (best.span, best.index, bin, first, last);
            PeakingBand bell { (float) ((double) k * bin), gainAt (k, sign), qForWidth (best.span.widthOct()) };
            size_t bandIndex = k;
            if (sign > 0.0f)
                bell = withinBoostLimit (bell);
            const bool taken = bell.gainDb * sign < 1.0e-3f || near (chosen, bell.freqHz, false)
                            || (sign > 0.0f && inNull (bell.freqHz));
            const bool heldBack = ! taken && sign > 0.0f && bell.gainDb < residual[k] - 0.01f;
            if (taken || heldBack)
            {
                // Elsewhere in the span: its points (about twelve an octave) and the peak,
                // each with the Q of one and a half times, once or half the span's width; a
                // boost held back by the limit goes where, and as wide as, it fills the most,
                // also with less than the whole gain it may have (a narrower deficit beside
                // it may then still be filled).
                double bestRemoved = worthwhileArea;
                if (taken)
                    bell.gainDb = 0.0f;
                else
                    bestRemoved = std::max (bestRemoved, areaRemoved (bell));
                const double loK = std::max ((double) first, best.span.loHz / bin);
                const double hiK = std::min ((double) last, best.span.hiHz / bin);
                const int steps = std::max (1, (int) std::ceil (12.0 * std::log2 (std::max (hiK, loK) / loK)));
                for (int s = 0; s <= steps + 1; ++s)
                {
                    const size_t at = s > steps ? best.index
                                                : juce::jlimit (first, last, (size_t) std::llround (loK * std::pow (hiK / loK, (double) s / steps)));
                    const float f = (float) ((double) at * bin);
                    const float g = gainAt (at, sign);
                    if (g * sign < 1.0e-3f || near (chosen, f, false) || (sign > 0.0f && inNull (f)))
                        continue;
                    for (const double share : { 1.5, 1.0, 0.5 })
                        for (const float part : { 1.0f, 0.75f })
                        {
                            if (part < 1.0f && ! heldBack)
                                continue;
                            auto trial = PeakingBand { f, g * part, qForWidth (std::max (best.span.widthOct() * share, besideBandOct)) };
                            if (sign > 0.0f)
                                trial = withinBoostLimit (trial);
                            if (trial.gainDb * sign < 1.0e-3f)
                                continue;
                            const double removed = areaRemoved (trial);
                            if (removed > bestRemoved)
                            {
                                bestRemoved = removed;
                                bell = trial;
                                bandIndex = at;
                            }
                        }
                }
            }
            // Where every band already within a sixth of an octave is a cut at its limit, the
            // deviation is deeper than one band may cut: a further cut goes on top of them
            // (cuts add up where one cannot reach). So it does where the deviation left runs
            // into the top or bottom of the judged band and the bands there leave it: an idle
            // band takes what is left. Half of a band's bell there lies beyond the points
            // weighed, so its worth is what it takes off the worst point within its reach. One
            // frequency holds one band: the further cut goes at the middle of the span, or
            // inward from it by a twelfth of an octave at a time (four steps at most), never
            // within a 24th of an octave of a band already chosen.
            if (taken && bell.gainDb == 0.0f && sign < 0.0f
                && (bestAtEdge
                    || std::none_of (chosen.begin(), chosen.end(), [&] (const Candidate& b)
                                     { return std::abs (std::log2 ((double) k * bin / b.freq)) <= minSpacingOct && b.dev > 0.01f - maxCut; })))
            {
                const auto worstWithin = [&] (const PeakingBand& b, bool after)
                {
                    float worst = 0.0f;
                    for (const auto& [i, w] : weighed)
                    {
                        const float r = peakingResponseDb ((float) ((double) i * bin), b);
                        if (std::abs (r) > 0.1f)
                            worst = std::max (worst, std::abs (residual[i] - (after ? r : 0.0f)));
                    }
                    return worst;
                };
                const double inward = (double) k * bin > std::sqrt ((double) first * (double) last) * bin ? -1.0 : 1.0;
                float bestLeft = 0.0f;
                for (int step = 0; step <= furtherCutSteps; ++step)
                {
                    const size_t at = juce::jlimit (first, last, (size_t) std::llround ((double) k * std::exp2 (inward * step / 12.0)));
                    const double f = (double) at * bin;
                    if (std::any_of (chosen.begin(), chosen.end(), [f] (const Candidate& b)
                                     { return std::abs (std::log2 (f / b.freq)) < oneFrequencyOct; }))
                        continue;
                    for (const double share : { 1.5, 1.0, 0.5 })
                    {
                        const PeakingBand trial { (float) f, gainAt (at, sign),
                                                  qForWidth (std::max (best.span.widthOct() * share, besideBandOct)) };
                        if (! (trial.gainDb * sign > 1.0e-3f))
                            continue;
                        const float gained = worstWithin (trial, false) - worstWithin (trial, true);
                        if (gained >= 0.5f * settings.minDeviationDb && gained > bestLeft + 1.0e-3f)
                        {
                            bestLeft = gained;
                            bell = trial;
                            bandIndex = at;
                        }
                    }
                }
            }
            // A band of less than half Min is not proposed.
            if (bell.gainDb * sign < std::max (1.0e-3f, 0.5f * settings.minDeviationDb))
            {
                spent.push_back (best.index); // nothing to gain here
                continue;
            }
            Band band;
            band.freq = bell.freqHz;
            band.gainDb = bell.gainDb;
            band.q = bell.q;
            band.note = noteForGain (band.gainDb);

            const PeakingBand peak { band.freq, band.gainDb, band.q };
            for (size_t i = 1; i < m; ++i)
                residual[i] -= peakingResponseDb ((float) ((double) i * bin), peak);
            chosen.push_back ({ (double) band.freq, band.gainDb, bandIndex, best.span });
            result.bands.push_back (band);
        }

        // Overlapping boosts add up: where their sum goes past the boost limit, the boosts
        // are brought down together by one share of their gains (BoostSum, the bells as the
        // prediction sums them), and a boost brought below half Min is no longer proposed.
        {
            std::vector<BoostSum::Bell> bells;
            for (const auto& band : result.bands)
                bells.push_back ({ band.freq, band.gainDb, band.q });
            BoostSum::holdWithin (bells, (float) (maxBoost - summedMarginDb), 0.0);
            for (size_t b = 0; b < bells.size(); ++b)
                result.bands[b].gainDb = bells[b].gainDb;
            result.bands.erase (std::remove_if (result.bands.begin(), result.bands.end(), [&settings] (const Band& band)
                                                { return band.gainDb > 0.0f && band.gainDb < 0.5f * settings.minDeviationDb; }),
                                result.bands.end());
            for (auto& band : result.bands)
                band.note = noteForGain (band.gainDb);
        }

        std::sort (result.bands.begin(), result.bands.end(), [] (const Band& a, const Band& b) { return a.freq < b.freq; });

        // The response the bands predict: each band's peaking bell at every point.
        result.predictedDb = measuredDb;
        for (const auto& band : result.bands)
        {
            const PeakingBand peak { band.freq, band.gainDb, band.q };
            for (size_t i = 1; i < m; ++i)
                result.predictedDb[i] += peakingResponseDb ((float) ((double) i * bin), peak);
        }

        // What the bands leave where they may correct: the points judged, but for a null's
        // span and a deficit no boost may fill.
        for (size_t i = lo; i <= hi && lo <= hi; ++i)
        {
            const double f = (double) i * bin;
            if (! correctable[i] || near (nulls, f, true))
                continue;
            const float left = std::abs (target[i] - (result.predictedDb[i] - offset));
            if (left > result.leftDb)
            {
                result.leftDb = left;
                result.leftHz = (float) f;
            }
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
