#include "engine/tuning/EQRecommendation.h"

#include "engine/filters/CrossoverResponse.h"
#include "engine/dsp/DspHelpers.h"
#include "engine/tuning/BoostSum.h"
#include "engine/tuning/PassBand.h"
#include "engine/tuning/TargetCurve.h"

#include <nlopt.h>

#include <algorithm>
#include <cmath>

namespace EQRecommendation
{
    namespace
    {
        constexpr double defaultBinWidth = 48000.0 / 16384.0;
        constexpr double lowestHz = 30.0;
        constexpr double highestHz = 18000.0;
        // Neighbouring bands lie at least this far apart.
        constexpr double bandSpacingOct = 1.0 / 6.0;
        constexpr double minQ = 0.5, maxQ = 10.0;
        // A band may grow no sharper than this many times the Q of the response's own feature
        // where it was started (the Q of its width at half its size).
        constexpr double sharperThanSeed = 1.5;
        // The boosts' sum is held within the boost limit less this margin (for the points
        // between those it is checked on).
        constexpr double summedMarginDb = 0.01;
        // How much the squares a boost and a cut lose by cancelling each other weigh against
        // the squares left (leftSquares).
        constexpr double cancellingWeight = 1.0;
        // The optimiser's bounds: steps while bands are added, and for the last fit. Steps,
        // not time, so that the same response gets the same advice on any machine.
        constexpr int growSteps = 80, polishSteps = 300;
        // The fit's grid: this many points an octave (every measured point below that).
        constexpr double gridPerOct = 32.0;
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

        //==============================================================================
        // The problem the bands are fitted to: what the recommendation wants corrected at
        // every judged point, and where a boost may go.
        struct Problem
        {
            double bin = 0.0;
            std::vector<float> target;
            float offset = 0.0f;
            size_t lo = 1, hi = 0;          // the judged points lie within lo .. hi
            std::vector<float> wanted;      // per point: the correction wanted (0 where none may go)
            std::vector<bool> judged;       // per point: inside the pass band, finite
            std::vector<bool> mayBoostAt;   // per point: a boost may be centred here
            std::vector<size_t> grid;       // the fit's points: every point low down, gridPerOct an octave above
            std::vector<double> gridWeight; // the share of an octave each stands for
            std::vector<double> gridShape;  // the response's own deviation there (BoostRule::shapeGrid, + above)
            int nullsLeft = 0;
            bool filteredTop = false;       // the band ends at a low-pass filter's skirt (read or not)
        };

        // Where a filter's skirt ends: from its corner outward to where the filter is within
        // PassBand::skirtDb of its pass band. An edge not read has no filter to ask: its skirt reaches
        // inward from where the curve drops, a sixth of an octave at a time, while the curve
        // lies more than unreadSkirtDb under the band's level, an octave at most (a
        // first-order filter's, the widest).
        constexpr float unreadSkirtDb = 0.5f;
        double skirtEndHz (const PassBand::Edge& edge, bool highPass, const std::vector<float>& responseDb, double binHz,
                           float levelDb)
        {
            const double inward = highPass ? 1.0 : -1.0;
            if (edge.unread && ! edge.exists() && edge.dropHz > 0.0)
            {
                double f = edge.dropHz;
                for (int step = 0; step < 6 && PassBand::smoothedDb (responseDb, binHz, f) < levelDb - unreadSkirtDb; ++step)
                    f *= std::exp2 (inward / 6.0);
                return f;
            }
            if (! edge.exists())
                return highPass ? 0.0 : 1.0e9;
            return PassBand::skirtEndHz (edge, highPass);
        }

        Problem prepare (const std::vector<float>& measuredFreqs, const std::vector<float>& measuredDb,
                         const std::vector<float>& targetFreqs, const std::vector<float>& targetDb,
                         const Settings& settings)
        {
            Problem p;
            const size_t m = measuredDb.size();
            p.bin = binWidth (measuredFreqs);
            const double bin = p.bin;
            p.target = targetAtPoints (m, bin, settings.target, targetFreqs, targetDb);
            const auto& target = p.target;
            p.lo = std::max<size_t> (1, (size_t) std::ceil (lowestHz / bin));
            p.hi = std::min (m - 1, (size_t) std::floor (highestHz / bin));
            const size_t lo = p.lo, hi = p.hi;

            // Where the target and the measurement both hold: finite points, and for an
            // applied curve only between its first and last frequency.
            const bool curve = settings.target == currentTarget && ! targetDb.empty() && targetDb.size() == targetFreqs.size();
            std::vector<bool> valid (m, true);
            for (size_t i = 0; i < m; ++i)
            {
                const double f = (double) i * bin;
                valid[i] = std::isfinite (measuredDb[i]) && std::isfinite (target[i])
                        && (! curve || (f >= (double) targetFreqs.front() && f <= (double) targetFreqs.back()));
            }

            // The driver's pass band (PassBand): the level is matched over it, a margin inside
            // its edges; only what lies within it is judged. A response too short to read has
            // no band: it is judged whole, and nothing in it is boosted. A band read but not
            // valid (narrower than an octave between its bounds, as where a corner is not
            // pinned) still bounds what is judged: beyond it lie the filters' slopes, which
            // the whole curve's level would turn into cuts over the driver's own band.
            const auto band = PassBand::read (measuredDb, bin, settings.range);
            const auto inBand = [&band] (double f) { return band.contains (f); };
            std::vector<bool> matched (m);
            for (size_t i = 0; i < m; ++i)
                matched[i] = valid[i] && PassBand::insideEdges (band, (double) i * bin);
            if (std::none_of (matched.begin() + (std::ptrdiff_t) std::min (lo, m), matched.begin() + (std::ptrdiff_t) std::min (hi + 1, m),
                              [] (bool b) { return b; }))
                for (size_t i = 0; i < m; ++i)
                    matched[i] = valid[i] && inBand ((double) i * bin);
            p.offset = levelMatch (measuredDb, target, matched, lo, hi);

            // Inside the band the driver rolls off towards each edge at its own filter's
            // shape: that is no deviation to correct, so the target is shaped by those filters.
            // A deficit is taken no deeper than twice what the response on the null rule's
            // resolution shows against it (a dip finer than that resolution, a reflection's
            // comb high up, is no deficit a band fills; a dip it resolves keeps its depth).
            auto shaped = target;
            for (size_t i = 1; i < m && band.valid; ++i)
            {
                const double f = (double) i * bin;
                shaped[i] += (float) (PassBand::edgeDb (band.low, f, true) + PassBand::edgeDb (band.high, f, false));
            }
            const double top = std::min (highestHz, bin * (double) (m - 1));
            const auto shapedGrid = BoostRule::deviationGrid (measuredDb, bin, [&] (float f)
            {
                const double x = juce::jlimit (0.0, (double) (m - 1), (double) f / bin);
                const auto i = (size_t) x;
                const double t = x - (double) i;
                const float a = shaped[i], b = shaped[std::min (i + 1, m - 1)];
                return (float) ((double) a + t * ((double) b - (double) a)) + p.offset;
            }, lowestHz, top);
            const auto onGrid = [] (const BoostRule::DeviationGrid& g, double f)
            {
                if (g.hz.size() < 2 || ! (f > 0.0))
                    return 0.0f;
                const double x = juce::jlimit (0.0, (double) (g.hz.size() - 1), std::log2 (f / (double) g.hz.front()) / BoostRule::gridStepOct);
                const auto j = std::min ((size_t) x, g.hz.size() - 2);
                const double t = juce::jlimit (0.0, 1.0, x - (double) j);
                return (float) ((double) g.db[j] + t * ((double) g.db[j + 1] - (double) g.db[j]));
            };

            // The one null verdict: on the response's own shape, whatever the target.
            const auto shapeGrid = band.valid ? BoostRule::shapeGrid (measuredDb, bin, band, lowestHz, top) : BoostRule::DeviationGrid {};
            std::vector<float> nullBottoms;

            // No boost into a filter's skirt: from each corner out to where the filter is
            // within PassBand::skirtDb of its pass band.
            const double skirtLow = band.valid ? skirtEndHz (band.low, true, measuredDb, bin, band.levelDb) : 0.0;
            const double skirtHigh = band.valid ? skirtEndHz (band.high, false, measuredDb, bin, band.levelDb) : 1.0e9;

            // The fit's points, and what each wants: the deviation from the target; a deficit
            // only where a boost may go (PassBand::mayBoost, out of a null and the filters'
            // skirts) and only as far as the boost limit reaches, else nothing (a band must not
            // deepen it either).
            const float maxBoost = std::min (std::max (0.0f, settings.maxGainDb), maxBoostDb);
            p.wanted.assign (m, 0.0f);
            p.judged.assign (m, false);
            p.mayBoostAt.assign (m, false);
            bool boostHere = false, nullHere = false;
            size_t nextVerdict = lo;
            for (size_t i = lo; i <= hi && lo <= hi; ++i)
            {
                const double f = (double) i * bin;
                // The verdicts are taken on the fit's grid and held between.
                if (i >= nextVerdict)
                {
                    nextVerdict = std::max (i + 1, (size_t) std::ceil ((double) i * std::exp2 (1.0 / gridPerOct)));
                    p.grid.push_back (i);
                    p.gridWeight.push_back (std::log2 ((double) std::min (nextVerdict, hi + 1) / (double) i));
                    p.gridShape.push_back (onGrid (shapeGrid, f));
                    nullHere = band.valid && BoostRule::inNull (shapeGrid, f);
                    boostHere = band.valid && ! nullHere && PassBand::mayBoost (band, measuredDb, bin, f);
                }
                // Nothing is corrected in a filter's skirt: its roll-off is the crossover's.
                if (! valid[i] || ! inBand (f) || f <= skirtLow || f >= skirtHigh)
                    continue;
                p.judged[i] = true;
                const float r = shaped[i] - (measuredDb[i] - p.offset);
                p.mayBoostAt[i] = boostHere;
                if (r <= 0.0f)
                    p.wanted[i] = r;
                else if (boostHere)
                    p.wanted[i] = std::min ({ r, std::max (0.0f, -2.0f * onGrid (shapedGrid, f)), maxBoost });
                else if (nullHere && r >= settings.minDeviationDb && PassBand::mayBoost (band, measuredDb, bin, f))
                {
                    // A deficit left alone as a null: its bottom names it.
                    const auto bottom = (float) BoostRule::nullBottomHz (shapeGrid, f);
                    if (std::none_of (nullBottoms.begin(), nullBottoms.end(), [bottom] (float b)
                                      { return std::abs (std::log2 (bottom / b)) < 1.0 / 24.0; }))
                        nullBottoms.push_back (bottom);
                }
            }
            p.nullsLeft = (int) nullBottoms.size();
            p.filteredTop = band.valid && (band.high.exists() || band.high.unread);
            // Points not judged weigh nothing in the fit.
            for (size_t k = 0; k < p.grid.size(); ++k)
                if (! p.judged[p.grid[k]])
                    p.gridWeight[k] = 0.0;
            return p;
        }

        //==============================================================================
        // The bands as the optimiser sees them: per band the log2 of its centre, its gain
        // and ln of its Q; each band a boost or a cut throughout.
        struct Fit
        {
            const Problem& problem;
            std::vector<double> gridLog2Hz, gridHz2, gridWanted;
            std::vector<double> limitHz2;    // where the summed boosts are held within Max (Hz squared)
            std::vector<double> limitFixed;  // boosts of bands held where they are, at those points
            std::vector<int> signs;          // +1 boost, -1 cut, per band
            double maxBoost = 6.0;
            // Bands held where they are (their response already taken off gridWanted): their
            // boosts and cuts summed at each grid point, which the fitted bands' cancelling
            // is weighed against. Empty: none.
            std::vector<double> fixedBoosts, fixedCuts;
        };

        // One analog peaking bell (as peakingResponseDb) and its slopes by log2 of the
        // centre, the gain and ln Q.
        struct BellValue
        {
            double db, byCentre, byGain, byLnQ;
        };

        struct BellTerms
        {
            double invCentre2, a2, invQ2;
        };

        BellTerms terms (const double* v)
        {
            return { std::exp2 (-2.0 * v[0]), std::pow (10.0, v[1] / 20.0), std::exp (-2.0 * v[2]) };
        }

        BellValue bell (double hz2, const BellTerms& t)
        {
            constexpr double ln10 = 2.302585092994046, ln2 = 0.6931471805599453, k = 10.0 / ln10;
            const double x2 = hz2 * t.invCentre2;
            const double one = 1.0 - x2, base = one * one;
            const double a2 = t.a2;
            const double s = x2 * t.invQ2;
            const double n = base + a2 * s, d = base + s / a2;
            const double baseByU = -4.0 * x2 * one;
            BellValue b;
            b.db = k * std::log (n / d);
            b.byGain = k * (s * a2 / n + s / a2 / d) * ln10 / 20.0;
            b.byLnQ = k * (-2.0 * a2 * s / n + 2.0 * s / a2 / d);
            b.byCentre = -ln2 * k * ((baseByU + 2.0 * a2 * s) / n - (baseByU + 2.0 * s / a2) / d);
            return b;
        }

        std::vector<BellTerms> termsOf (unsigned n, const double* x)
        {
            std::vector<BellTerms> t (n / 3);
            for (unsigned j = 0; j < n / 3; ++j)
                t[j] = terms (x + 3 * j);
            return t;
        }

        // The weighted squares of what the bands leave on the fit's grid, and what the boosts
        // and the cuts spend undoing each other: at every point where both act, about the
        // square of the smaller of the two (2 B^2 C^2 / (B^2 + C^2) for boosts summed to B and
        // cuts to C: C^2 where the boost is much larger, B^2 at equal sizes, and smooth).
        // A bell's faint skirt under another band costs next to nothing; a boost and a cut
        // beside each other that make a slope or a narrow step out of two large bells nearly
        // cancelling (which a live equaliser's bands cannot follow) cost what they cancel.
        double leftSquares (unsigned n, const double* x, double* grad, void* data)
        {
            const auto& fit = *static_cast<const Fit*> (data);
            if (grad != nullptr)
                std::fill (grad, grad + n, 0.0);
            double sum = 0.0;
            const unsigned bands = n / 3;
            std::vector<BellValue> bells (bands);
            const auto t = termsOf (n, x);
            for (size_t k = 0; k < fit.gridLog2Hz.size(); ++k)
            {
                const double w = fit.problem.gridWeight[k];
                if (w <= 0.0)
                    continue;
                double eq = 0.0;
                double boosts = fit.fixedBoosts.empty() ? 0.0 : fit.fixedBoosts[k];
                double cuts = fit.fixedCuts.empty() ? 0.0 : fit.fixedCuts[k];
                for (unsigned j = 0; j < bands; ++j)
                {
                    bells[j] = bell (fit.gridHz2[k], t[j]);
                    eq += bells[j].db;
                    (fit.signs[j] > 0 ? boosts : cuts) += bells[j].db;
                }
                const double r = eq - fit.gridWanted[k];
                const double b2 = boosts * boosts, c2 = cuts * cuts, both = b2 + c2;
                const double cancelled = both > 1.0e-12 ? 2.0 * b2 * c2 / both : 0.0;
                sum += w * (r * r + cancellingWeight * cancelled);
                if (grad != nullptr)
                    for (unsigned j = 0; j < bands; ++j)
                    {
                        const double byOwn = both > 1.0e-12 ? (fit.signs[j] > 0 ? 4.0 * boosts * c2 * c2 : 4.0 * cuts * b2 * b2) / (both * both) : 0.0;
                        const double by = w * (2.0 * r + cancellingWeight * byOwn);
                        grad[3 * j] += by * bells[j].byCentre;
                        grad[3 * j + 1] += by * bells[j].byGain;
                        grad[3 * j + 2] += by * bells[j].byLnQ;
                    }
            }
            return sum;
        }

        // The boosts summed at each of the limit's points, less Max (at most 0).
        void summedBoosts (unsigned m, double* result, unsigned n, const double* x, double* grad, void* data)
        {
            const auto& fit = *static_cast<const Fit*> (data);
            if (grad != nullptr)
                std::fill (grad, grad + (size_t) m * n, 0.0);
            const auto t = termsOf (n, x);
            for (unsigned k = 0; k < m; ++k)
            {
                result[k] = fit.limitFixed[k] - fit.maxBoost;
                for (unsigned j = 0; j < n / 3; ++j)
                {
                    if (fit.signs[j] < 0)
                        continue;
                    const auto b = bell (fit.limitHz2[k], t[j]);
                    result[k] += b.db;
                    if (grad != nullptr)
                    {
                        grad[(size_t) k * n + 3 * j] = b.byCentre;
                        grad[(size_t) k * n + 3 * j + 1] = b.byGain;
                        grad[(size_t) k * n + 3 * j + 2] = b.byLnQ;
                    }
                }
            }
        }

        // Neighbouring bands (by centre) stay bandSpacingOct apart.
        struct Spacing
        {
            unsigned lower, upper;
        };
        double spacing (unsigned n, const double* x, double* grad, void* data)
        {
            const auto& s = *static_cast<const Spacing*> (data);
            if (grad != nullptr)
            {
                std::fill (grad, grad + n, 0.0);
                grad[3 * s.lower] = 1.0;
                grad[3 * s.upper] = -1.0;
            }
            return x[3 * s.lower] + bandSpacingOct * 1.01 - x[3 * s.upper];
        }

        using Bells = std::vector<double>; // three numbers a band (see Fit)

        // Every band fitted together (SLSQP: bounded, with the boosts' sum and the
        // spacing as constraints), within a bounded number of steps. The start is kept
        // where the optimiser finds nothing better that keeps the constraints.
        Bells fitTogether (Fit& fit, Bells x, const std::vector<std::pair<double, double>>& centreRange,
                           double maxCut, int maxSteps, const std::vector<double>& sharpestLnQ)
        {
            const auto n = (unsigned) x.size();
            if (n == 0)
                return x;
            // By centre, so that the spacing holds between neighbours.
            std::vector<size_t> order (n / 3);
            for (size_t j = 0; j < order.size(); ++j)
                order[j] = j;
            std::sort (order.begin(), order.end(), [&x] (size_t a, size_t b) { return x[3 * a] < x[3 * b]; });

            std::vector<double> lower (n), upper (n);
            for (unsigned j = 0; j < n / 3; ++j)
            {
                lower[3 * j] = centreRange[j].first;
                upper[3 * j] = centreRange[j].second;
                lower[3 * j + 1] = fit.signs[j] > 0 ? 0.0 : -maxCut;
                upper[3 * j + 1] = fit.signs[j] > 0 ? fit.maxBoost : 0.0;
                lower[3 * j + 2] = std::log (minQ);
                upper[3 * j + 2] = sharpestLnQ[j];
                for (unsigned v = 0; v < 3; ++v)
                    x[3 * j + v] = juce::jlimit (lower[3 * j + v], upper[3 * j + v], x[3 * j + v]);
            }
            const auto start = x;

            nlopt_opt opt = nlopt_create (NLOPT_LD_SLSQP, n);
            nlopt_set_lower_bounds (opt, lower.data());
            nlopt_set_upper_bounds (opt, upper.data());
            nlopt_set_min_objective (opt, leftSquares, &fit);
            const auto boosts = (int) std::count (fit.signs.begin(), fit.signs.end(), 1);
            const bool summed = boosts > 1 || (boosts == 1 && std::any_of (fit.limitFixed.begin(), fit.limitFixed.end(), [] (double v) { return v > 0.0; }));
            std::vector<double> tolerance (fit.limitHz2.size(), 1.0e-4);
            if (summed)
                nlopt_add_inequality_mconstraint (opt, (unsigned) fit.limitHz2.size(), summedBoosts, &fit, tolerance.data());
            std::vector<Spacing> spacings;
            spacings.reserve (order.size());
            for (size_t j = 1; j < order.size(); ++j)
                spacings.push_back ({ (unsigned) order[j - 1], (unsigned) order[j] });
            for (auto& s : spacings)
                nlopt_add_inequality_constraint (opt, spacing, &s, 1.0e-6);
            nlopt_set_ftol_rel (opt, 1.0e-5);
            nlopt_set_xtol_rel (opt, 1.0e-4);
            nlopt_set_maxeval (opt, maxSteps);
            double cost = 0.0;
            nlopt_optimize (opt, x.data(), &cost);
            nlopt_destroy (opt);

            // Kept only within the bounds and the constraints, and better than the start.
            bool kept = std::all_of (x.begin(), x.end(), [] (double v) { return std::isfinite (v); });
            for (unsigned v = 0; v < n && kept; ++v)
                kept = x[v] >= lower[v] - 1.0e-9 && x[v] <= upper[v] + 1.0e-9;
            for (auto& s : spacings)
                kept = kept && spacing (n, x.data(), nullptr, &s) <= 1.0e-3;
            if (kept && summed)
            {
                std::vector<double> sums (fit.limitHz2.size());
                summedBoosts ((unsigned) sums.size(), sums.data(), n, x.data(), nullptr, &fit);
                kept = std::all_of (sums.begin(), sums.end(), [] (double v) { return v <= 0.01; });
            }
            if (! kept || leftSquares (n, x.data(), nullptr, &fit) > leftSquares (n, start.data(), nullptr, &fit))
                return start;
            return x;
        }
        //==============================================================================
        // The bands' response at each point of the fit's grid.
        std::vector<double> onFitGrid (const Fit& fit, const Bells& x)
        {
            std::vector<double> eq (fit.gridLog2Hz.size(), 0.0);
            const auto t = termsOf ((unsigned) x.size(), x.data());
            for (size_t k = 0; k < eq.size(); ++k)
                for (const auto& band : t)
                    eq[k] += bell (fit.gridHz2[k], band).db;
            return eq;
        }

        double largestOnGrid (const Fit& fit, const std::vector<double>& eq)
        {
            double left = 0.0;
            for (size_t k = 0; k < eq.size(); ++k)
                if (fit.problem.gridWeight[k] > 0.0)
                    left = std::max (left, std::abs (fit.gridWanted[k] - eq[k]));
            return left;
        }

        // The stretch (log2 Hz) around grid point k where dev keeps its sign and at least half
        // its size there. Each point stands for the share of an octave around it. A deviation
        // that runs into an end of the judged band goes on beyond it: its span reaches as far
        // beyond as inside (a third of an octave at least), so its band sits at the end with
        // the Q of that whole width.
        template <typename Deviation>
        std::pair<double, double> halfSpan (const Fit& fit, Deviation dev, size_t k)
        {
            const auto& weight = fit.problem.gridWeight;
            const size_t n = fit.gridLog2Hz.size();
            const double at = dev (k);
            const auto inside = [&] (size_t q) { return weight[q] > 0.0 && dev (q) / at >= 0.5; };
            size_t a = k, b = k;
            while (a > 0 && inside (a - 1))
                --a;
            while (b + 1 < n && inside (b + 1))
                ++b;
            double lo2 = fit.gridLog2Hz[a] - 0.5 * (a > 0 ? fit.gridLog2Hz[a] - fit.gridLog2Hz[a - 1] : weight[a]);
            double hi2 = fit.gridLog2Hz[b] + 0.5 * weight[b];
            const double beyond = std::max (hi2 - lo2, BoostRule::narrowestBoostOct);
            if (b + 1 >= n || weight[b + 1] <= 0.0)
                hi2 += beyond;
            else if (a == 0 || weight[a - 1] <= 0.0)
                lo2 -= beyond;
            return { lo2, hi2 };
        }

        // The bands: started where the largest deviation left is (the middle of its
        // half-size span, the Q of that width, the gain left there), then all fitted
        // together; a band is added only while it takes a clear amount off what is left.
        Bells fitBands (const Problem& p, const Settings& settings)
        {
            const size_t m = p.wanted.size();
            const double maxCut = std::max (0.0, (double) settings.maxGainDb);
            const double maxBoost = std::min (maxCut, (double) maxBoostDb);
            const auto maxBands = (size_t) std::max (0, settings.maxBands);
            const double minDev = std::max (0.0, (double) settings.minDeviationDb);
            const size_t first = std::max<size_t> (2, p.lo);          // never the first two points
            const size_t last = m >= 3 ? std::min (p.hi, m - 3) : 0;  // nor the last two
            if (maxBands == 0 || first > last || p.grid.empty())
                return {};

            Fit fit { p, {}, {}, {}, {}, {}, {}, maxBoost - summedMarginDb, {}, {} };
            for (const auto i : p.grid)
            {
                fit.gridLog2Hz.push_back (std::log2 ((double) i * p.bin));
                fit.gridHz2.push_back (std::pow ((double) i * p.bin, 2.0));
                fit.gridWanted.push_back (p.wanted[i]);
            }
            for (double f = 20.0; f <= 20000.0; f *= std::exp2 (1.0 / 24.0))
                fit.limitHz2.push_back (f * f);
            fit.limitFixed.assign (fit.limitHz2.size(), 0.0);
            // Centres lie within the judged band (not in the filters' skirts, which the bands
            // do not correct; up to the judged range's top where no low-pass ends the band); a
            // cut may also sit up to a third of an octave below its bottom (an excess running
            // into the bottom, cabin gain, takes cuts centred there; never below the first two
            // points).
            size_t judgedFrom = last, judgedTo = first;
            for (size_t i = first; i <= last; ++i)
                if (p.judged[i])
                {
                    judgedFrom = std::min (judgedFrom, i);
                    judgedTo = std::max (judgedTo, i);
                }
            const size_t lowest = std::max (first, std::min (judgedFrom, last));
            const size_t highest = p.filteredTop ? std::max (lowest, std::min (last, judgedTo)) : last;
            const double lastLog2 = std::log2 ((double) highest * p.bin);
            const double firstLog2 = std::min (lastLog2, std::log2 (std::max (2.0 * p.bin, (double) lowest * p.bin / std::exp2 (1.0 / 3.0))));
            const auto n = fit.gridLog2Hz.size();
            const auto usable = [&] (size_t k) { return p.gridWeight[k] > 0.0 && p.grid[k] >= first && p.grid[k] <= last; };

            Bells x;
            std::vector<std::pair<double, double>> ranges;
            std::vector<double> sharpestLnQ;
            std::vector<double> spent; // log2 Hz of deviations no band took anything off
            auto eq = onFitGrid (fit, x);
            double cost = leftSquares (0, nullptr, nullptr, &fit);
            double left = largestOnGrid (fit, eq);
            // A band earns its place by taking off at least a Min-sized deviation over a
            // twelfth of an octave, or a quarter of Min off the largest deviation left.
            const double clearCost = minDev * minDev / 12.0;
            // A deviation worth a band is at least Min over a twelfth of an octave (area).
            const double worthwhileArea = minDev * bandSpacingOct * 0.5;
            // (Bounded in rounds too: a band pruned after a fit together may be tried again.)
            for (int misses = 0, rounds = 0; x.size() / 3 < maxBands && misses < 3 && rounds < 4 * (int) maxBands + 8; ++rounds)
            {
                // The seed: the deviation left of largest area (size times half-size width).
                size_t best = n;
                double bestArea = 0.0, bestLo = 0.0, bestHi = 0.0;
                for (size_t k = 0; k < n; ++k)
                {
                    const double r = fit.gridWanted[k] - eq[k];
                    if (! usable (k) || std::abs (r) < std::max (minDev, 1.0e-3) || (r > 0.0 && ! p.mayBoostAt[p.grid[k]]))
                        continue;
                    const double at = fit.gridLog2Hz[k];
                    if (std::any_of (spent.begin(), spent.end(), [at] (double c) { return std::abs (at - c) < 1.0 / 12.0; }))
                        continue;
                    const auto [lo2, hi2] = halfSpan (fit, [&] (size_t q) { return fit.gridWanted[q] - eq[q]; }, k);
                    // A point under half of a larger deviation it runs into lies on that
                    // deviation's skirt: it would give a band the whole feature's span (and
                    // more) and the Q of that. The larger deviation is seeded itself.
                    bool skirt = false;
                    for (size_t q = k; q > 0 && ! skirt && fit.gridLog2Hz[q - 1] >= lo2; --q)
                        skirt = p.gridWeight[q - 1] > 0.0 && std::abs (fit.gridWanted[q - 1] - eq[q - 1]) > 2.0 * std::abs (r);
                    for (size_t q = k + 1; q < n && ! skirt && fit.gridLog2Hz[q] <= hi2; ++q)
                        skirt = p.gridWeight[q] > 0.0 && std::abs (fit.gridWanted[q] - eq[q]) > 2.0 * std::abs (r);
                    if (skirt)
                        continue;
                    const double area = std::abs (r) * std::max (hi2 - lo2, 1.0 / 24.0);
                    if (area >= worthwhileArea && area > bestArea)
                        best = k, bestArea = area, bestLo = lo2, bestHi = hi2;
                }
                if (best == n)
                    break;

                // Its band goes at the middle of that span; where a band already lies within
                // bandSpacingOct, at the nearest free place beside the bands there, within a
                // band's reach of the span (a deviation larger than one band reaches takes
                // bands side by side).
                const double middle = juce::jlimit (firstLog2, lastLog2, 0.5 * (bestLo + bestHi));
                constexpr double reachOct = 2.0 * bandSpacingOct;
                const auto freeAt = [&] (double c)
                {
                    if (c < std::max (firstLog2, std::min (bestLo, middle) - reachOct) - 1.0e-9
                        || c > std::min (lastLog2, std::max (bestHi, middle) + reachOct) + 1.0e-9)
                        return false;
                    for (size_t j = 0; j < x.size() / 3; ++j)
                        if (std::abs (c - x[3 * j]) < bandSpacingOct)
                            return false;
                    return true;
                };
                double centre = middle;
                bool crowded = ! freeAt (middle);
                if (crowded)
                    for (size_t j = 0; j < x.size() / 3; ++j)
                        for (const double side : { -1.0, 1.0 })
                        {
                            const double c = x[3 * j] + side * (bandSpacingOct + 1.0 / 96.0);
                            if (freeAt (c) && (crowded || std::abs (c - middle) < std::abs (centre - middle)))
                                centre = c, crowded = false;
                        }
                if (crowded)
                {
                    spent.push_back (fit.gridLog2Hz[best]);
                    ++misses;
                    continue;
                }

                const double r = fit.gridWanted[best] - eq[best];
                const int sign = r > 0.0 ? 1 : -1;
                // A boost stays within the stretch where boosts may go around its seed.
                std::pair<double, double> range { firstLog2, lastLog2 };
                if (sign > 0)
                {
                    size_t a = best, b = best;
                    while (a > 0 && usable (a - 1) && p.mayBoostAt[p.grid[a - 1]])
                        --a;
                    while (b + 1 < n && usable (b + 1) && p.mayBoostAt[p.grid[b + 1]])
                        ++b;
                    range = { fit.gridLog2Hz[a], fit.gridLog2Hz[b] };
                }
                // Between its neighbours, bandSpacingOct from each.
                for (size_t j = 0; j < x.size() / 3; ++j)
                    (x[3 * j] < centre ? range.first : range.second)
                        = x[3 * j] < centre ? std::max (range.first, x[3 * j] + bandSpacingOct * 1.01)
                                            : std::min (range.second, x[3 * j] - bandSpacingOct * 1.01);
                if (range.first > range.second)
                {
                    spent.push_back (fit.gridLog2Hz[best]);
                    ++misses;
                    continue;
                }
                // The new band is fitted to what the others leave, then kept if it earns its place.
                Fit alone { p, fit.gridLog2Hz, fit.gridHz2, fit.gridWanted, fit.limitHz2, std::vector<double> (fit.limitHz2.size(), 0.0), { sign }, fit.maxBoost, {}, {} };
                for (size_t k = 0; k < n; ++k)
                    alone.gridWanted[k] -= eq[k];
                alone.fixedBoosts.assign (n, 0.0);
                alone.fixedCuts.assign (n, 0.0);
                for (size_t j = 0; j < x.size() / 3; ++j)
                {
                    const auto held = terms (x.data() + 3 * j);
                    auto& sums = fit.signs[j] > 0 ? alone.fixedBoosts : alone.fixedCuts;
                    for (size_t k = 0; k < n; ++k)
                        sums[k] += bell (fit.gridHz2[k], held).db;
                }
                for (size_t j = 0; j < x.size() / 3; ++j)
                    if (fit.signs[j] > 0)
                        for (size_t k = 0; k < alone.limitHz2.size(); ++k)
                            alone.limitFixed[k] += bell (alone.limitHz2[k], terms (x.data() + 3 * j)).db;
                const Bells seed { juce::jlimit (range.first, range.second, centre), juce::jlimit (-maxCut, maxBoost, r),
                                   std::log (qForWidth (bestHi - bestLo)) };
                // No sharper than the sharpest feature it corrects: sharperThanSeed times the Q
                // of the response's own feature there (where its own shape deviates that way by
                // at least half Min), or, where the correction wanted has a feature of its own
                // there (it stands out from the line between the ends of the span by at least
                // half Min, and so does the response's own shape where that deviates), the Q of
                // the span left; at an end of the judged band, sharperThanSeed times the Q of the
                // stretch the correction wanted runs over into it. What the other bands leave
                // between them on a smooth correction is no feature: only the broadest band
                // takes it (a narrow band fitted to that residue fights its neighbours, and a
                // live equaliser's third-octave bands cannot follow it).
                const bool own = -p.gridShape[best] * r > 0.0 && std::abs (p.gridShape[best]) >= 0.5 * minDev;
                double sharpestQ = minQ * sharperThanSeed;
                if (own)
                {
                    const auto feature = halfSpan (fit, [&] (size_t q) { return -p.gridShape[q]; }, best);
                    sharpestQ = qForWidth (feature.second - feature.first) * sharperThanSeed;
                }
                {
                    size_t a = best, b = best;
                    while (a > 0 && fit.gridLog2Hz[a - 1] >= bestLo && p.gridWeight[a - 1] > 0.0)
                        --a;
                    while (b + 1 < n && fit.gridLog2Hz[b + 1] <= bestHi && p.gridWeight[b + 1] > 0.0)
                        ++b;
                    // The span runs into an end of the judged band (halfSpan reaches beyond it).
                    const bool atEnd = a == 0 || p.gridWeight[a - 1] <= 0.0 || b + 1 >= n || p.gridWeight[b + 1] <= 0.0;
                    if (! atEnd && a < best && best < b)
                    {
                        const double t = (fit.gridLog2Hz[best] - fit.gridLog2Hz[a]) / (fit.gridLog2Hz[b] - fit.gridLog2Hz[a]);
                        const auto bumpOf = [&] (const auto& dev)
                        {
                            const double d = dev (best) - (dev (a) + t * (dev (b) - dev (a)));
                            return d * r > 0.0 && std::abs (d) >= 0.5 * minDev;
                        };
                        if (bumpOf ([&] (size_t q) { return fit.gridWanted[q]; }) && (! own || bumpOf ([&] (size_t q) { return -p.gridShape[q]; })))
                            sharpestQ = std::max (sharpestQ, (double) qForWidth (bestHi - bestLo));
                    }
                    else if (atEnd && fit.gridWanted[best] * r > 0.0)
                    {
                        // At an end of the judged band: the stretch the correction wanted itself
                        // runs over into that end.
                        const auto wanted = halfSpan (fit, [&] (size_t q) { return fit.gridWanted[q]; }, best);
                        sharpestQ = std::max (sharpestQ, qForWidth (wanted.second - wanted.first) * sharperThanSeed);
                    }
                }
                const double sharpest = std::log (std::min (maxQ, sharpestQ));
                const auto added = fitTogether (alone, seed, { range }, maxCut, growSteps, { sharpest });
                auto trial = x;
                trial.insert (trial.end(), added.begin(), added.end());
                fit.signs.push_back (sign);
                ranges.push_back (range);
                sharpestLnQ.push_back (sharpest);

                const auto earns = [&] (const Bells& b)
                {
                    const double c = leftSquares ((unsigned) b.size(), b.data(), nullptr, &fit);
                    return c < cost && (cost - c >= clearCost || left - largestOnGrid (fit, onFitGrid (fit, b)) >= 0.1 * minDev);
                };
                // Where it does not earn its place alone, all are fitted together once more
                // before the band is given up (the others may make room for it).
                if (! earns (trial))
                    trial = fitTogether (fit, trial, ranges, maxCut, growSteps, sharpestLnQ);
                const auto trialEq = onFitGrid (fit, trial);
                const double trialCost = leftSquares ((unsigned) trial.size(), trial.data(), nullptr, &fit);
                const double trialLeft = largestOnGrid (fit, trialEq);
                if (earns (trial))
                {
                    x = std::move (trial);
                    eq = trialEq;
                    cost = trialCost;
                    left = trialLeft;
                    misses = 0;
                    // A band the fit together brought under half Min frees its place (it
                    // would not be proposed); the new band brought there is a miss.
                    const double least = std::max (1.0e-3, 0.5 * minDev);
                    bool pruned = false;
                    const size_t newest = x.size() / 3 - 1;
                    for (size_t j = x.size() / 3; j-- > 0;)
                        if (std::abs (x[3 * j + 1]) < least)
                        {
                            if (j == newest)
                            {
                                spent.push_back (fit.gridLog2Hz[best]);
                                ++misses;
                            }
                            x.erase (x.begin() + (std::ptrdiff_t) (3 * j), x.begin() + (std::ptrdiff_t) (3 * j + 3));
                            fit.signs.erase (fit.signs.begin() + (std::ptrdiff_t) j);
                            ranges.erase (ranges.begin() + (std::ptrdiff_t) j);
                            sharpestLnQ.erase (sharpestLnQ.begin() + (std::ptrdiff_t) j);
                            pruned = true;
                        }
                    if (pruned)
                    {
                        eq = onFitGrid (fit, x);
                        cost = leftSquares ((unsigned) x.size(), x.data(), nullptr, &fit);
                        left = largestOnGrid (fit, eq);
                    }
                }
                else
                {
                    fit.signs.pop_back();
                    ranges.pop_back();
                    sharpestLnQ.pop_back();
                    spent.push_back (fit.gridLog2Hz[best]);
                    ++misses;
                }
            }
            x = fitTogether (fit, x, ranges, maxCut, polishSteps, sharpestLnQ);

            // A band of less than half Min is not proposed.
            Bells kept;
            for (size_t j = 0; j < x.size() / 3; ++j)
                if (std::abs (x[3 * j + 1]) >= std::max (1.0e-3, 0.5 * minDev))
                    kept.insert (kept.end(), x.begin() + (std::ptrdiff_t) (3 * j), x.begin() + (std::ptrdiff_t) (3 * j + 3));
            return kept;
        }

        // Boosts summed stay within the boost limit at every frequency (BoostSum, on the
        // analog bells the prediction sums); a boost brought below half Min is dropped.
        void holdBoosts (std::vector<Band>& bands, const Settings& settings)
        {
            const float maxBoost = std::min (std::max (0.0f, settings.maxGainDb), maxBoostDb);
            std::vector<BoostSum::Bell> bells;
            for (const auto& band : bands)
                bells.push_back ({ band.freq, band.gainDb, band.q });
            BoostSum::holdWithin (bells, (float) (maxBoost - 0.005), 0.0);
            for (size_t b = 0; b < bells.size(); ++b)
                bands[b].gainDb = bells[b].gainDb;
            bands.erase (std::remove_if (bands.begin(), bands.end(), [&settings] (const Band& band)
                                         { return band.gainDb > 0.0f && band.gainDb < 0.5f * settings.minDeviationDb; }),
                         bands.end());
            for (auto& band : bands)
                band.note = noteForGain (band.gainDb);
            std::sort (bands.begin(), bands.end(), [] (const Band& a, const Band& b) { return a.freq < b.freq; });
        }

        // The largest deviation the bands leave at any judged point, and where: what was
        // wanted there less what the bands do.
        std::pair<float, float> largestLeft (const Problem& p, const std::vector<float>& predictedDb,
                                             const std::vector<float>& measuredDb)
        {
            std::pair<float, float> left { 0.0f, 0.0f };
            for (size_t i = p.lo; i <= p.hi && p.lo <= p.hi; ++i)
            {
                if (! p.judged[i])
                    continue;
                const float d = std::abs (p.wanted[i] - (predictedDb[i] - measuredDb[i]));
                if (d > left.first)
                    left = { d, (float) ((double) i * p.bin) };
            }
            return left;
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
        const auto problem = prepare (measuredFreqs, measuredDb, targetFreqs, targetDb, settings);
        result.levelOffsetDb = problem.offset;
        result.nullsLeft = problem.nullsLeft;

        const auto bands = fitBands (problem, settings);
        for (size_t j = 0; j < bands.size() / 3; ++j)
        {
            Band b;
            b.freq = (float) std::exp2 (bands[3 * j]);
            b.gainDb = (float) bands[3 * j + 1];
            b.q = (float) std::exp (bands[3 * j + 2]);
            result.bands.push_back (b);
        }
        holdBoosts (result.bands, settings);

        result.predictedDb = measuredDb;
        for (const auto& band : result.bands)
        {
            const PeakingBand peak { band.freq, band.gainDb, band.q };
            for (size_t i = 1; i < m; ++i)
                result.predictedDb[i] += peakingResponseDb ((float) ((double) i * problem.bin), peak);
        }
        const auto left = largestLeft (problem, result.predictedDb, measuredDb);
        result.leftDb = left.first;
        result.leftHz = left.second;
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
