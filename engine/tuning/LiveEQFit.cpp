/*
 * Finds gains for the graphic equaliser's bands that bring its summed response close to wanted
 * levels at given frequencies, while ceilings, floors and a limit on the summed boosts hold.
 * fitBells and fitAtCentres turn bells or per-band levels into a Problem and hand it to solve.
 * There a Model takes what depends on frequency alone, NLopt's SLSQP calls the objective and the
 * constraints, which share the Model's cached evaluation, and the outcome is tested on sections
 * designed by GraphicEqualiser. The optimiser's vector holds the free bands' boost parts, then
 * their cut parts, then, in a uniform fit, the bound t; the gradients and bounds are indexed in
 * that order.
 */
#include "engine/tuning/LiveEQFit.h"

#include "engine/dsp/DspHelpers.h"
#include "engine/filters/CrossoverDesign.h"
#include "engine/filters/CrossoverResponse.h"

#include <nlopt.h>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace LiveEQFit
{
    namespace
    {
        constexpr double pi = 3.14159265358979323846;
        // A small pull of every gain towards 0: bands the points do not pin stay flat, and a
        // band never boosts and cuts at once.
        constexpr double shrink = 1.0e-4;

        // One section's response in dB in double precision (the design the engine runs,
        // without its rounding to single precision). With u = (alpha A)^2 and v =
        // (alpha / A)^2, A = 10^(g / 40), the squared magnitudes of numerator and
        // denominator at a frequency are K + D u and K + D v, where K and D depend on the
        // band and the frequency alone: the response and its slope in g come cheap.
        struct Section
        {
            // Cosine of the band's design angle w, and sin (w) / (2 Q). Neither depends on the
            // gain, so both are set once per solve.
            double cw = 1.0, alpha = 0.0;

            // K at a frequency whose angle has cosine c1 and whose doubled angle has cosine c2. At
            // the band's own centre c1 equals cw and K comes to 0, which leaves u / v = A^4 as the
            // power ratio: exactly g dB there.
            double k (double c1, double c2) const
            {
                const double b1 = -2.0 * cw;
                return 2.0 + b1 * b1 + 4.0 * b1 * c1 + 2.0 * c2;
            }
        };

        struct Response
        {
            // The slope is in dB of response per dB of gain. D is never negative, so neither is
            // the slope: raising a gain lowers the response nowhere.
            double db = 0.0, slope = 0.0;
        };

        // The processor time the calling thread has used, in seconds: what bounds a fit's
        // work. A clock would bound it by whatever else the machine runs meanwhile, and a fit
        // preempted on a busy machine would stop short with another result.
        double threadCpuSeconds()
        {
            timespec t {};
            // Should the clock fail, 0 stays below any positive stopAt, and the fit is then
            // bounded by its count of evaluations alone.
            if (clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t) != 0)
                return 0.0;
            return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
        }

        inline Response sectionAt (double k, double d, double u, double v)
        {
            // K is 0 at a band's centre and rounding can push it slightly below; the floor keeps
            // the logarithm and the divisions finite.
            const double num = std::max (k + d * u, 1.0e-30), den = std::max (k + d * v, 1.0e-30);
            // u grows with g as 10^(g / 20) and v falls likewise, so the factors ln 10 cancel and
            // 0.5 remains. At the centre, with K = 0, the slope is 0.5 x (1 + 1) = 1: one dB of
            // gain gives one dB of response.
            return { 10.0 * std::log10 (num / den), 0.5 * d * (u / num + v / den) };
        }

        // What the callbacks share during one solve. Index i means the same frequency in hz, c1,
        // c2, dd, fixedDb and summed, and an i below fitPoints is also the index into
        // problem->points, so the points must go in before the check grid.
        struct Model
        {
            const Problem* problem = nullptr;
            double sampleRate = 48000.0;
            std::vector<int> bands;                  // the free bands
            std::vector<double> hz, c1, c2;          // every frequency evaluated: the points, then the check grid
            size_t fitPoints = 0;
            // The second sum takes only the positive gains of those bands, so a held boost uses up
            // part of maxBoostDb while a held cut gives none back.
            std::vector<double> fixedDb, fixedBoostDb; // the bands not free, summed
            std::vector<Section> sections;           // per free band
            double weightSum = 0.0;
            // Per fit point: how much more it counts in this round (see solve).
            std::vector<double> emphasis;
            // The largest miss is minimised (a bound t on every weighted point's miss, the
            // last variable) rather than the misses' squares.
            bool uniform = false;
            // Indices of the points with a positive weight; a uniform fit gives each of them two
            // constraints.
            std::vector<size_t> matched;
            std::vector<size_t> ceilings;            // points with a ceiling
            std::vector<size_t> floors;              // points with a floor

            // The values at the last x: per free band and frequency, the section's dB at the
            // band's gain and at its boost part, and their slopes.
            std::vector<double> lastX;
            // The first four are laid out as band j times the number of frequencies plus i; summed
            // and boosts hold one value per frequency, with the fixed bands included.
            std::vector<double> h, dh, hp, dhp, summed, boosts;
            int evaluations = 0;
            // The round's optimiser, stopped once the thread's processor time passes stopAt.
            nlopt_opt opt = nullptr;
            double stopAt = 0.0;

            size_t n() const { return bands.size(); }

            // kk uses the same band-by-frequency layout as h. dd is D = 2 (1 - cos 2w), which is
            // the same for every band.
            std::vector<double> kk, dd; // per free band and frequency, per frequency

            // Fills the cached responses for x, whose first 2n entries are the boost parts p and
            // the cut parts m, with the gain g = p - m. The split keeps the sum of boosts smooth:
            // it depends on p alone, where max (g, 0) would have a kink at 0 dB that a gradient
            // method handles badly.
            void evaluate (const double* x)
            {
                const size_t nb = n();
                // The objective and the constraints ask for the same x in turn, and the second of
                // them finds the values ready. Only the 2n band variables are compared, since t
                // does not enter the response.
                if (! lastX.empty() && std::equal (lastX.begin(), lastX.end(), x))
                    return;
                lastX.assign (x, x + 2 * nb);
                ++evaluations;
                // Only a request to stop: this evaluation still runs to its end, so the caller
                // reads complete values.
                if (opt != nullptr && threadCpuSeconds() >= stopAt)
                    nlopt_force_stop (opt);
                const size_t nf = hz.size();
                h.assign (nb * nf, 0.0);
                dh.assign (nb * nf, 0.0);
                hp.assign (nb * nf, 0.0);
                dhp.assign (nb * nf, 0.0);
                summed = fixedDb;
                boosts = fixedBoostDb;
                for (size_t j = 0; j < nb; ++j)
                {
                    const double p = x[j], m = x[nb + j], g = p - m;
                    const double alpha2 = sections[j].alpha * sections[j].alpha;
                    const double a = std::pow (10.0, g / 20.0), ap = std::pow (10.0, p / 20.0); // A^2
                    const double u = alpha2 * a, v = alpha2 / a, up = alpha2 * ap, vp = alpha2 / ap;
                    for (size_t i = 0; i < nf; ++i)
                    {
                        const double k = kk[j * nf + i], d = dd[i];
                        const auto r = sectionAt (k, d, u, v);
                        // Without a cut part the boost's response is the band's own, and the
                        // second logarithm is saved.
                        const auto rp = p == g ? r : sectionAt (k, d, up, vp);
                        h[j * nf + i] = r.db;
                        dh[j * nf + i] = r.slope;
                        hp[j * nf + i] = rp.db;
                        dhp[j * nf + i] = rp.slope;
                        summed[i] += r.db;
                        boosts[i] += rp.db;
                    }
                }
            }
        };

        double squares (unsigned nx, const double* x, double* grad, void* data);

        // The largest miss (the bound t) first; the squares only break ties.
        double objective (unsigned nx, const double* x, double* grad, void* data)
        {
            auto& m = *static_cast<Model*> (data);
            if (! m.uniform)
                return squares (nx, x, grad, data);
            constexpr double tie = 0.01;
            const double value = squares (nx, x, grad, data);
            if (grad != nullptr)
            {
                for (unsigned j = 0; j < nx; ++j)
                    grad[j] *= tie;
                // squares leaves this entry at 0 because its sums run over the band variables
                // alone; t itself enters the objective with slope 1.
                grad[nx - 1] = 1.0;
            }
            return x[nx - 1] + tie * value;
        }

        // The weighted mean of the squared misses, plus the cost of moving away from the start,
        // plus the shrink term. Dividing by weightSum keeps the balance between the three
        // independent of how many points there are.
        double squares (unsigned nx, const double* x, double* grad, void* data)
        {
            auto& m = *static_cast<Model*> (data);
            m.evaluate (x);
            const size_t nb = m.n(), nf = m.hz.size();
            double sum = 0.0;
            if (grad != nullptr)
                std::fill (grad, grad + nx, 0.0);
            for (size_t i = 0; i < m.fitPoints; ++i)
            {
                const auto& pt = m.problem->points[i];
                if (! (pt.weight > 0.0f))
                    continue;
                const double r = m.summed[i] - (double) pt.wantedDb;
                const double w = (double) pt.weight * m.emphasis[i] / m.weightSum;
                sum += w * r * r;
                if (grad != nullptr)
                    for (size_t j = 0; j < nb; ++j)
                    {
                        const double d = 2.0 * w * r * m.dh[j * nf + i];
                        grad[j] += d;
                        // The cut part enters the gain with a minus sign, so its derivative is the
                        // boost part's negated.
                        grad[nb + j] -= d;
                    }
            }
            const double move = (double) m.problem->moveCost;
            if (move > 0.0)
            {
                for (size_t j = 0; j < nb; ++j)
                {
                    const auto band = (size_t) m.bands[j];
                    const double cost = move * (double) m.problem->moveScale[band];
                    // The distance is taken from the band's starting gain, not from 0, and
                    // moveScale sets how dear each band's move is.
                    const double d = x[j] - x[nb + j] - (double) m.problem->start[band];
                    sum += cost * d * d;
                    if (grad != nullptr)
                    {
                        grad[j] += 2.0 * cost * d;
                        grad[nb + j] -= 2.0 * cost * d;
                    }
                }
            }
            for (size_t j = 0; j < 2 * nb; ++j)
            {
                // p and m are charged separately, which drives one of them to 0: p = 3, m = 1 and
                // p = 2, m = 0 both give 2 dB, but cost 10 and 4 times shrink.
                sum += shrink * x[j] * x[j];
                if (grad != nullptr)
                    grad[j] += 2.0 * shrink * x[j];
            }
            return sum;
        }

        // The ceilings at the points, then the boosts' sum at every frequency.
        void constraints (unsigned mc, double* result, unsigned nx, const double* x, double* grad, void* data)
        {
            auto& m = *static_cast<Model*> (data);
            m.evaluate (x);
            const size_t nb = m.n(), nf = m.hz.size();
            if (grad != nullptr)
                std::fill (grad, grad + (size_t) mc * nx, 0.0);
            size_t c = 0;
            for (const size_t i : m.ceilings)
            {
                result[c] = m.summed[i] - (double) m.problem->points[i].ceilingDb;
                if (grad != nullptr)
                    for (size_t j = 0; j < nb; ++j)
                    {
                        grad[c * nx + j] = m.dh[j * nf + i];
                        grad[c * nx + nb + j] = -m.dh[j * nf + i];
                    }
                ++c;
            }
            for (const size_t i : m.floors)
            {
                // The sign is turned round against the ceilings, so that a response below its
                // floor gives a positive, violated value.
                result[c] = (double) m.problem->points[i].floorDb - m.summed[i];
                if (grad != nullptr)
                    for (size_t j = 0; j < nb; ++j)
                    {
                        grad[c * nx + j] = -m.dh[j * nf + i];
                        grad[c * nx + nb + j] = m.dh[j * nf + i];
                    }
                ++c;
            }
            for (size_t i = 0; i < nf; ++i, ++c)
            {
                result[c] = m.boosts[i] - (double) m.problem->maxBoostDb;
                // Only the boost parts have a slope here. The cut parts' entries stay at the 0
                // filled in above, so a cut cannot pay for a neighbour's boost.
                if (grad != nullptr)
                    for (size_t j = 0; j < nb; ++j)
                        grad[c * nx + j] = m.dhp[j * nf + i];
            }
            if (m.uniform)
                for (const size_t i : m.matched)
                    for (const double sign : { 1.0, -1.0 })
                    {
                        // The two signs together say that the absolute miss is at most t. With a
                        // miss of -2 dB and t = 1.5 the rows read -3.5 and 0.5, and the second is
                        // violated until t reaches 2.
                        const double t = x[nx - 1];
                        result[c] = sign * (m.summed[i] - (double) m.problem->points[i].wantedDb) - t;
                        if (grad != nullptr)
                        {
                            for (size_t j = 0; j < nb; ++j)
                            {
                                grad[c * nx + j] = sign * m.dh[j * nf + i];
                                grad[c * nx + nb + j] = -sign * m.dh[j * nf + i];
                            }
                            grad[c * nx + nx - 1] = -1.0;
                        }
                        ++c;
                    }
        }

        // The check grid: 1/12 octave over the audible range and every band centre.
        std::vector<double> checkGrid (double sampleRate)
        {
            auto grid = logGrid (20.0, 20000.0, 12, sampleRate);
            for (const float c : thirdOctaveCentres())
                if ((double) c < 0.45 * sampleRate)
                    grid.push_back ((double) c);
            return grid;
        }

        // Judges finished gains on the engine's own sections rather than on the Model. A ceiling
        // may be passed by 0.05 dB, so small differences between the two do not trigger a rescale;
        // the boost peak gets no such slack.
        bool withinLimits (const Problem& problem, const Gains& gains, double sampleRate)
        {
            const auto sections = GraphicEqualiser::design (gains, sampleRate);
            for (const auto& pt : problem.points)
                if (pt.ceilingDb < noCeiling && GraphicEqualiser::responseDb (sections, pt.hz, sampleRate) > (double) pt.ceilingDb + 0.05)
                    return false;
            return boostPeakDb (gains, sampleRate) <= problem.maxBoostDb;
            return true;
        }
    }

    // Frequencies in equal steps of 1 / perOctave octave from lowHz, kept within 20 Hz, 20 kHz and
    // 0.45 of the sample rate. Empty when that leaves no range or perOctave is below 1.
    std::vector<double> logGrid (double lowHz, double highHz, int perOctave, double sampleRate)
    {
        std::vector<double> grid;
        const double top = std::min ({ highHz, 20000.0, 0.45 * sampleRate });
        const double low = std::max (lowHz, 20.0);
        if (! (top > low) || perOctave < 1)
            return grid;
        // The small addition keeps a whole number of steps from being rounded down: 20 to 40 Hz at
        // 12 per octave gives 12 steps, so 13 points.
        const int count = (int) std::floor (std::log2 (top / low) * perOctave + 1.0e-9);
        for (int i = 0; i <= count; ++i)
            grid.push_back (low * std::exp2 ((double) i / perOctave));
        // The top itself, where the steps stop short of it.
        if (grid.back() < top * (1.0 - 1.0e-6))
            grid.push_back (top);
        return grid;
    }

    // The highest level of the positive gains sounding together, cuts taken as 0. It can lie above
    // the largest single gain, since neighbouring bells overlap.
    float boostPeakDb (const Gains& gains, double sampleRate)
    {
        Gains boosts {};
        for (size_t i = 0; i < (size_t) numBands; ++i)
            boosts[i] = std::max (gains[i], 0.0f);
        // Boosts all below 0.05 dB count as none, which also spares the search below.
        if (std::all_of (boosts.begin(), boosts.end(), [] (float g) { return g < 0.05f; }))
            return 0.0f;
        const auto sections = GraphicEqualiser::design (boosts, sampleRate);
        const auto at = [&] (double f) { return GraphicEqualiser::responseDb (sections, f, sampleRate); };
        auto grid = logGrid (20.0, 20000.0, 48, sampleRate);
        for (const float c : thirdOctaveCentres())
            if ((double) c < 0.45 * sampleRate)
                grid.push_back ((double) c);
        // The highest grid point, then finer around the three highest (the sum's top lies
        // between grid points).
        std::vector<std::pair<double, double>> levels;
        for (const double f : grid)
            levels.emplace_back (at (f), f);
        const size_t top = std::min<size_t> (3, levels.size());
        // Three candidates rather than one, because the highest grid point need not sit beside the
        // highest true peak when several are nearly level.
        std::partial_sort (levels.begin(), levels.begin() + (std::ptrdiff_t) top, levels.end(),
                           [] (const auto& a, const auto& b) { return a.first > b.first; });
        double peak = levels.empty() ? 0.0 : std::max (0.0, levels.front().first);
        const double highest = std::min (20000.0, 0.45 * sampleRate);
        for (size_t k = 0; k < top; ++k)
            for (int step = -8; step <= 8; ++step)
            {
                // Steps of 1/384 octave up to 8 either way reach 1/48 octave, the distance to the
                // next grid point, so the gap on both sides is covered.
                const double f = levels[k].second * std::exp2 (step / 384.0);
                if (f >= 20.0 && f <= highest)
                    peak = std::max (peak, at (f));
            }
        return (float) peak;
    }

    // Fits the free bands and leaves the others at their start. The gains come back as the start
    // when the sample rate is not a positive finite number. The limits are applied twice: as
    // constraints in the fit, then on the designed sections, because a fit stopped by its budget
    // may end outside them.
    Result solve (const Problem& problem, double sampleRate)
    {
        Result result;
        result.gains = problem.start;
        if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
            return result;

        const auto& centres = thirdOctaveCentres();
        Model model;
        model.problem = &problem;
        model.sampleRate = sampleRate;
        for (int j = 0; j < numBands; ++j)
            if (problem.free[(size_t) j])
                model.bands.push_back (j);

        for (const auto& pt : problem.points)
            model.hz.push_back (pt.hz);
        model.fitPoints = model.hz.size();
        const auto grid = checkGrid (sampleRate);
        model.hz.insert (model.hz.end(), grid.begin(), grid.end());
        for (const double f : model.hz)
        {
            const double w = 2.0 * pi * f / sampleRate;
            model.c1.push_back (std::cos (w));
            model.c2.push_back (std::cos (2.0 * w));
        }
        for (size_t i = 0; i < problem.points.size(); ++i)
        {
            if (problem.points[i].weight > 0.0f)
                model.weightSum += (double) problem.points[i].weight;
            if (problem.points[i].ceilingDb < noCeiling)
                model.ceilings.push_back (i);
            if (problem.points[i].floorDb > -noCeiling)
                model.floors.push_back (i);
        }
        if (model.weightSum <= 0.0)
            model.weightSum = 1.0;

        // The bands held at their start, summed once.
        Gains fixed {}, fixedBoosts {};
        for (size_t j = 0; j < (size_t) numBands; ++j)
            if (! problem.free[j])
            {
                fixed[j] = problem.start[j];
                fixedBoosts[j] = std::max (problem.start[j], 0.0f);
            }
        // Free bands stand at 0 dB here and add nothing, so evaluate can start from these sums and
        // add the free bands alone.
        const auto fixedSections = GraphicEqualiser::design (fixed, sampleRate);
        const auto fixedBoostSections = GraphicEqualiser::design (fixedBoosts, sampleRate);
        for (const double f : model.hz)
        {
            model.fixedDb.push_back (GraphicEqualiser::responseDb (fixedSections, f, sampleRate));
            model.fixedBoostDb.push_back (GraphicEqualiser::responseDb (fixedBoostSections, f, sampleRate));
        }

        for (const int j : model.bands)
        {
            // The angle comes from the clamped frequency, while c1 and c2 above come from the true
            // one: a band moved by the clamp is evaluated where it actually sits.
            const double f = clampDesignFrequency ((double) centres[(size_t) j], sampleRate);
            const double w = 2.0 * pi * f / sampleRate;
            model.sections.push_back ({ std::cos (w), std::sin (w) / (2.0 * (double) GraphicEqualiser::bandQ) });
        }
        // Bands outside, frequencies inside: evaluate reads kk as j * nf + i, so the loops must
        // keep this order.
        for (const auto& section : model.sections)
            for (size_t i = 0; i < model.hz.size(); ++i)
                model.kk.push_back (section.k (model.c1[i], model.c2[i]));
        for (size_t i = 0; i < model.hz.size(); ++i)
            model.dd.push_back (2.0 * (1.0 - model.c2[i]));

        const size_t nb = model.n();
        if (nb > 0)
        {
            model.uniform = problem.uniform;
            for (size_t i = 0; i < model.fitPoints; ++i)
                if (problem.points[i].weight > 0.0f)
                    model.matched.push_back (i);
            const size_t nx = 2 * nb + (model.uniform ? 1 : 0);
            std::vector<double> lower (nx, 0.0), upper (nx), x (nx, 0.0);
            // t starts at its upper bound, so the pairs of constraints hold at the outset as long
            // as no miss exceeds 40 dB.
            if (model.uniform)
                upper[nx - 1] = x[nx - 1] = 40.0;
            for (size_t j = 0; j < nb; ++j)
            {
                const auto band = (size_t) model.bands[j];
                const double lo = (double) problem.lowDb[band], hi = (double) problem.highDb[band];
                // lowDb..highDb is split into ranges for the two parts. With -3..2 the boost part
                // gets 0..2 and the cut part 0..3; with -6..-2 the boost part is fixed at 0 and
                // the cut part gets 2..6. The caps highestDb, deepestDb, maxBoostDb and maxCutDb
                // win over the range, since each lower bound is cut to its upper one.
                upper[j] = std::min (std::max (0.0, (double) std::min (problem.highestDb[band], problem.maxBoostDb)), std::max (hi, 0.0));
                upper[nb + j] = std::min (std::max (0.0, (double) std::min (problem.deepestDb[band], problem.maxCutDb)), std::max (-lo, 0.0));
                lower[j] = std::min (std::max (lo, 0.0), upper[j]);
                lower[nb + j] = std::min (std::max (-hi, 0.0), upper[nb + j]);
                const double g = (double) problem.start[band];
                // A start outside its range is moved to the nearest bound, so the optimiser begins
                // inside its box.
                x[j] = std::clamp (std::max (g, 0.0), lower[j], upper[j]);
                x[nb + j] = std::clamp (std::max (-g, 0.0), lower[nb + j], upper[nb + j]);
            }

            // Least squares leaves its largest misses where the points are few; the worst
            // miss is what is heard. Rounds reweighted by each point's miss (the
            // points missed by more than missAimDb count more) bring the largest miss
            // down, towards the best uniform fit.
            const int rounds = model.uniform ? 1 : 4;
            constexpr double missAimDb = 0.5;
            model.emphasis.assign (model.fitPoints, 1.0);
            std::vector<double> best = x;
            double bestWorst = 1.0e30;
            for (int round = 0; round < rounds; ++round)
            {
                // Taken anew each round: as the emphasis grows, the sum grows with it, and the
                // data term keeps its weight against the shrink and move costs.
                model.weightSum = 0.0;
                for (size_t i = 0; i < model.fitPoints; ++i)
                    if (problem.points[i].weight > 0.0f)
                        model.weightSum += (double) problem.points[i].weight * model.emphasis[i];
                if (model.weightSum <= 0.0)
                    model.weightSum = 1.0;
                model.lastX.clear();

                nlopt_opt opt = nlopt_create (NLOPT_LD_SLSQP, (unsigned) nx);
                nlopt_set_lower_bounds (opt, lower.data());
                nlopt_set_upper_bounds (opt, upper.data());
                nlopt_set_min_objective (opt, objective, &model);
                const unsigned mc = (unsigned) (model.ceilings.size() + model.floors.size() + model.hz.size()
                                                + (model.uniform ? 2 * model.matched.size() : 0));
                std::vector<double> tolerances (mc, 1.0e-4);
                nlopt_add_inequality_mconstraint (opt, mc, constraints, &model, tolerances.data());
                nlopt_set_ftol_abs (opt, 1.0e-7);
                nlopt_set_xtol_abs1 (opt, 1.0e-4);
                nlopt_set_maxeval (opt, problem.maxEvaluations / rounds);
                model.opt = opt;
                model.stopAt = threadCpuSeconds() + problem.maxSeconds / rounds;
                double value = 0.0;
                auto tried = best;
                // The return code is not consulted: tried is judged by its own values below,
                // whether the optimiser converged or was stopped.
                nlopt_optimize (opt, tried.data(), &value);
                // Cleared before the optimiser is destroyed, because the evaluation below would
                // otherwise ask a destroyed one to stop.
                model.opt = nullptr;
                nlopt_destroy (opt);
                // Leaves best at the last accepted round, or at the clamped start when this was
                // the first.
                if (! std::all_of (tried.begin(), tried.end(), [] (double v) { return std::isfinite (v); }))
                    break;

                // This round's misses at its own point.
                model.evaluate (tried.data());
                double worst = 0.0;
                for (size_t i = 0; i < model.fitPoints; ++i)
                    if (problem.points[i].weight > 0.0f)
                        worst = std::max (worst, std::abs (model.summed[i] - (double) problem.points[i].wantedDb));
                // Reweighting may also make the largest miss worse, so a round replaces best only
                // when it lowers it. The next round starts from best either way.
                if (worst < bestWorst)
                {
                    bestWorst = worst;
                    best = tried;
                }
                if (worst <= missAimDb)
                    break;
                for (size_t i = 0; i < model.fitPoints; ++i)
                {
                    const double miss = std::abs (model.summed[i] - (double) problem.points[i].wantedDb) / missAimDb;
                    // The factors multiply from round to round. A point missed by 0.5 dB counts
                    // twice as much next time, one missed by 1 dB five times, and one that is met
                    // keeps its weight.
                    model.emphasis[i] *= 1.0 + miss * miss;
                }
            }

            for (size_t j = 0; j < nb; ++j)
            {
                const auto band = (size_t) model.bands[j];
                const double g = best[j] - best[nb + j];
                // The two parts become one gain again, held to what their bounds allow together: a
                // range of -3..2 gives back -3..2.
                result.gains[band] = std::isfinite (g) ? (float) std::clamp (g, lower[j] - upper[nb + j], upper[j] - lower[nb + j]) : problem.start[band];
            }
        }
        result.evaluations = model.evaluations;

        // The limits on the engine's own sections: the boosts the fit raised come down
        // together until they hold.
        if (! withinLimits (problem, result.gains, sampleRate))
        {
            const auto raised = result.gains;
            // Scales the free bands that boost; cuts and held bands stay as they are.
            const auto scaled = [&] (double share)
            {
                auto g = raised;
                for (size_t j = 0; j < (size_t) numBands; ++j)
                    if (problem.free[j] && g[j] > 0.0f)
                        g[j] = (float) (g[j] * share);
                return g;
            };
            // Bisection works because a smaller share lowers the response everywhere. 24 halvings
            // narrow the share to about 6e-8. The result uses within, the largest share found to
            // hold; if none does it stays 0 and the free boosts are dropped.
            double within = 0.0, past = 1.0;
            for (int i = 0; i < 24; ++i)
            {
                const double share = 0.5 * (within + past);
                (withinLimits (problem, scaled (share), sampleRate) ? within : past) = share;
            }
            result.gains = scaled (within);
        }

        // Measured after any scaling, so worstDb and boostPeakDb describe the gains returned and
        // not the optimiser's own end point.
        const auto sections = GraphicEqualiser::design (result.gains, sampleRate);
        for (const auto& pt : problem.points)
            if (pt.weight > 0.0f)
                result.worstDb = std::max (result.worstDb, (float) std::abs (GraphicEqualiser::responseDb (sections, pt.hz, sampleRate) - (double) pt.wantedDb));
        result.boostPeakDb = boostPeakDb (result.gains, sampleRate);
        return result;
    }

    double bellsDb (const std::vector<Bell>& bells, double hz)
    {
        double sum = 0.0;
        // A bell with a frequency or Q that is not positive, or a frequency or gain that is not
        // finite, is passed over. The others add in dB, as filters in series do.
        for (const auto& b : bells)
            if (b.hz > 0.0f && std::isfinite (b.hz) && std::isfinite (b.gainDb) && b.q > 0.0f)
                sum += (double) peakingResponseDb ((float) hz, PeakingBand { b.hz, b.gainDb, b.q });
        return sum;
    }

    double bellsThirdOctaveDb (const std::vector<Bell>& bells, double hz)
    {
        double sum = 0.0;
        // Nine samples 1/24 octave apart reach 1/6 octave to either side, a third of an octave in
        // all. Each is clamped before the mean, so a very deep narrow bell cannot pull the average
        // down by more than the equaliser could cut.
        for (int k = -4; k <= 4; ++k)
            sum += std::clamp (bellsDb (bells, hz * std::exp2 (k / 24.0)), -(double) maxCutDb, (double) maxBoostDb);
        return sum / 9.0;
    }

    // Translates a set of bells into band gains as a uniform fit, whose single round gets all 120
    // evaluations and 5 seconds.
    Result fitBells (const std::vector<Bell>& bells, double sampleRate)
    {
        Problem problem;
        problem.maxEvaluations = 120;
        problem.maxSeconds = 5.0;
        problem.uniform = true;
        problem.maxBoostDb = maxBoostDb;
        problem.maxCutDb = maxCutDb;
        problem.highestDb.fill (maxBoostDb);
        for (const double f : logGrid (20.0, 20000.0, 12, sampleRate))
        {
            // Third-octave bands make the correction as its third-octave average shows it
            // (a narrower band than theirs they cannot make); they rise above 0 dB only
            // where the correction itself boosts.
            Point pt;
            pt.hz = f;
            pt.wantedDb = (float) bellsThirdOctaveDb (bells, f);
            // The ceiling follows the bells themselves, not their average: averaging spreads a
            // boost past its edges, and without this the bands would rise beside it.
            pt.ceilingDb = (float) std::max (std::min (bellsDb (bells, f), (double) maxBoostDb), 0.0) + boostSlackDb;
            problem.points.push_back (pt);
        }
        // A band whose own centre the bands do not boost takes no boost.
        const auto& centres = thirdOctaveCentres();
        for (size_t j = 0; j < (size_t) numBands; ++j)
            if (! (bellsDb (bells, (double) centres[j]) > 0.0))
                problem.highestDb[j] = 0.0f;
        // Started from the curve at each centre, shared with its overlapping neighbours.
        for (size_t j = 0; j < (size_t) numBands; ++j)
            problem.start[j] = std::clamp ((float) (0.4 * bellsThirdOctaveDb (bells, (double) centres[j])), -maxCutDb, problem.highestDb[j]);
        return solve (problem, sampleRate);
    }

    // The band whose centre lies within 1 % of hz, or -1. A centre of 1000 Hz takes about 990 to
    // 1010 Hz, far less than the spacing of third-octave bands, so two cannot match.
    int bandAt (float hz)
    {
        const auto& centres = thirdOctaveCentres();
        for (int j = 0; j < numBands; ++j)
            if (std::abs (hz / centres[(size_t) j] - 1.0f) <= 0.01f)
                return j;
        return -1;
    }

    // Fits the bands named in wanted so that the summed response, neighbours included, meets each
    // level at its centre. Entries that match no band or are not finite are skipped, and bands in
    // neither list are not free.
    Result fitAtCentres (const std::vector<std::pair<float, float>>& wanted, double sampleRate,
                         const std::vector<std::pair<float, float>>& held)
    {
        Problem problem;
        problem.maxBoostDb = maxBoostDb;
        problem.maxCutDb = maxCutDb;
        problem.free.fill (false);
        for (const auto& [hz, db] : wanted)
        {
            const int band = bandAt (hz);
            if (band < 0 || ! std::isfinite (db))
                continue;
            problem.free[(size_t) band] = true;
            // A band moves only in the direction of its own level: one wanted at +4 dB may not
            // cut, and one at 0 dB or below may not boost, even to make up for a neighbour.
            problem.highestDb[(size_t) band] = db > 0.0f ? maxBoostDb : 0.0f;
            problem.deepestDb[(size_t) band] = db > 0.0f ? 0.0f : maxCutDb;
            Point pt;
            pt.hz = (double) thirdOctaveCentres()[(size_t) band];
            pt.wantedDb = std::clamp (db, -maxCutDb, maxBoostDb);
            problem.points.push_back (pt);
            // Half the level leaves room for what the neighbours add: +4 dB starts at 2 dB.
            problem.start[(size_t) band] = 0.5f * pt.wantedDb;
        }
        // Runs after wanted so that a band in both lists ends up held at its given gain. Its point
        // remains, and the free neighbours still work towards it.
        for (const auto& [hz, db] : held)
        {
            const int band = bandAt (hz);
            if (band < 0 || ! std::isfinite (db))
                continue;
            problem.free[(size_t) band] = false;
            problem.start[(size_t) band] = std::clamp (db, -maxCutDb, maxBoostDb);
        }
        // Without a usable wanted level nothing is fitted and a default Result comes back, which
        // does not carry the held gains.
        if (problem.points.empty())
            return {};
        return solve (problem, sampleRate);
    }
}
