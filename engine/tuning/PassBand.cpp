#include "engine/tuning/PassBand.h"

#include "engine/dsp/FastMath.h"
#include "engine/filters/CrossoverResponse.h"

#include <nlopt.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>

namespace PassBand
{
    namespace
    {
        //==============================================================================
        // The response on the fitting grid: log2 of each point's frequency and its level.

        struct Grid
        {
            std::vector<double> oct;    // log2 (Hz)
            std::vector<double> warped; // log2 (tan (pi f / fs)): the bilinear transform's frequency
            std::vector<double> db;
            double sampleRate = 0.0;
            double lowOct = 0.0, highOct = 0.0; // the measurement's range, log2 (Hz)
            double pivotOct = 0.0;              // the middle of the grid
            double loudDb = 0.0;                // the loud end of the curve (see fitModel)

            size_t size() const noexcept { return oct.size(); }
        };

        // The power mean of the finite bins from lo to hi; not a number when none is.
        double powerMean (const std::vector<float>& responseDb, long lo, long hi)
        {
            double sum = 0.0;
            int count = 0;
            for (long i = lo; i <= hi; ++i)
                if (std::isfinite (responseDb[(size_t) i]))
                {
                    sum += std::pow (10.0, responseDb[(size_t) i] / 10.0);
                    ++count;
                }
            return count > 0 && sum > 0.0 ? 10.0 * std::log10 (sum / count) : std::nan ("");
        }

        // The level at hz: the power mean of the bins within widthOct, or where fewer than
        // minSmoothedBins lie there (coarse bins low down), the level interpolated on a log
        // scale between the nearest finite bins either side (a mean of one or two bins is the
        // level a tenth of an octave off hz, several dB on a filter's slope). Not a number
        // where there is no such bin.
        constexpr long minSmoothedBins = 6;
        double smoothedAt (const std::vector<float>& responseDb, double binHz, double hz, double widthOct)
        {
            const long last = (long) responseDb.size() - 1;
            const long lo = std::max (1L, (long) std::ceil (hz * std::exp2 (-widthOct / 2.0) / binHz));
            const long hi = std::min (last, (long) std::floor (hz * std::exp2 (widthOct / 2.0) / binHz));
            if (hi - lo + 1 >= minSmoothedBins)
            {
                const double mean = powerMean (responseDb, lo, hi);
                if (std::isfinite (mean))
                    return mean;
            }
            long below = std::min (last, (long) std::floor (hz / binHz)), above = below + 1;
            while (below >= 1 && ! std::isfinite (responseDb[(size_t) below]))
                --below;
            while (above <= last && ! std::isfinite (responseDb[(size_t) above]))
                ++above;
            if (below < 1 || above > last)
                return std::nan ("");
            const double t = std::log2 (hz / ((double) below * binHz)) / std::log2 ((double) above / (double) below);
            return (1.0 - t) * responseDb[(size_t) below] + t * responseDb[(size_t) above];
        }

        bool makeGrid (const std::vector<float>& responseDb, double binHz, const Range& range, Grid& grid)
        {
            if (responseDb.size() < 16 || ! (binHz > 0.0) || ! std::isfinite (binHz))
                return false;
            // A level louder than any a measurement holds (500 dB) is no response: refused
            // whole. (Deep skirts, far under, are the filters'.)
            if (std::any_of (responseDb.begin(), responseDb.end(), [] (float v) { return std::isfinite (v) && v > 500.0f; }))
                return false;
            grid.sampleRate = 2.0 * binHz * (double) (responseDb.size() - 1);
            const double nyquist = grid.sampleRate / 2.0;
            const double lowHz = std::max (range.lowHz > 0.0 ? range.lowHz : 20.0, binHz);
            const double highHz = std::min (range.highHz > 0.0 ? range.highHz : 20000.0, nyquist / std::exp2 (fitSmoothingOct));
            if (! (highHz > 2.0 * lowHz))
                return false;
            grid.lowOct = std::log2 (std::max (range.lowHz, 1.0));
            grid.highOct = std::log2 (std::max (range.highHz, range.lowHz + 1.0));
            const int n = (int) std::floor (std::log2 (highHz / lowHz) * gridPerOct) + 1;
            for (int k = 0; k < n; ++k)
            {
                const double hz = lowHz * std::exp2 ((double) k / gridPerOct);
                const double db = smoothedAt (responseDb, binHz, hz, fitSmoothingOct);
                if (! std::isfinite (db))
                    continue;
                grid.oct.push_back (std::log2 (hz));
                grid.warped.push_back (std::log2 (std::tan (M_PI * hz / grid.sampleRate)));
                grid.db.push_back (db);
            }
            if (grid.size() < 2 * (size_t) gridPerOct)
                return false;
            grid.pivotOct = 0.5 * (grid.oct.front() + grid.oct.back());
            return true;
        }

        //==============================================================================
        // The model's terms.

        struct Shape
        {
            int order;     // dB per octave / 6
            bool linkwitz; // two Butterworths of half the order
            // A designed filter the shapes above do not make: the crossover's own cascade
            // (CrossoverResponse) of this slope and family. Never read, only held.
            int designedSlope = 0;
            int designedFamily = 0;
        };
        // The shapes a reading tries, then the designed filters none of them makes exactly
        // (the crossover designs a Linkwitz-Riley as sections of Q 0.707, so that only its
        // 6, 12 and 24 dB/octave are among the shapes read; Butterworths of five and seven
        // orders; every Bessel past the first order).
        constexpr Shape shapes[] = { { 1, false }, { 2, false }, { 2, true }, { 3, false }, { 4, false },
                                     { 4, true },  { 6, false }, { 8, false }, { 8, true },
                                     { 3, true, 18, 0 }, { 5, true, 30, 0 }, { 6, true, 36, 0 }, { 7, true, 42, 0 }, { 8, true, 48, 0 },
                                     { 5, false, 30, 1 }, { 7, false, 42, 1 },
                                     { 2, false, 12, 2 }, { 3, false, 18, 2 }, { 4, false, 24, 2 }, { 5, false, 30, 2 },
                                     { 6, false, 36, 2 }, { 7, false, 42, 2 }, { 8, false, 48, 2 } };
        constexpr int numShapes = (int) std::size (shapes);
        constexpr int numReadShapes = 9;

        // -10 log10 (1 + 2^t), without overflow: from a table of 128 steps a unit of t, linearly
        // interpolated (within 0.0001 dB of the fast logarithm it is made of), as the fit
        // evaluates it millions of times.
        constexpr double fallReach = 40.0, fallSteps = 128.0;
        struct FallTable
        {
            std::vector<double> db;
            FallTable()
            {
                db.resize ((size_t) (2.0 * fallReach * fallSteps) + 2);
                for (size_t k = 0; k < db.size(); ++k)
                {
                    const double t = (double) k / fallSteps - fallReach;
                    db[k] = -4.3429448190 * (double) fastmath::fastLog (1.0f + fastmath::fastExp ((float) (t * 0.69314718056)));
                }
            }
        };
        const FallTable& fallTable()
        {
            static const FallTable table;
            return table;
        }
        double softFallDb (double t)
        {
            if (t >= fallReach)
                return -3.0102999566 * t;
            if (t <= -fallReach)
                return 0.0;
            const double x = (t + fallReach) * fallSteps;
            const auto k = (size_t) x;
            const double f = x - (double) k;
            const auto& db = fallTable().db;
            return db[k] + f * (db[k + 1] - db[k]);
        }

        // A shape's level at log2 x, x = fc / f for a high-pass, f / fc for a low-pass.
        double shapeDb (const Shape& shape, double lx)
        {
            if (shape.designedSlope > 0)
                return (double) lowPassResponseDb ((float) std::exp2 (std::clamp (lx, -60.0, 60.0)), 1.0f, shape.designedSlope,
                                                   shape.designedFamily);
            return shape.linkwitz ? 2.0 * softFallDb (shape.order * lx) : softFallDb (2.0 * shape.order * lx);
        }

        // A first-order low shelf of gainDb at log2 (f / fc) = lr, half its gain at fc.
        double lowShelfDb (double gainDb, double lr)
        {
            const double a = std::pow (10.0, gainDb / 20.0), r2 = std::exp2 (std::clamp (2.0 * lr, -200.0, 200.0));
            return 10.0 * std::log10 ((r2 + a) / (r2 + 1.0 / a));
        }

        // The analogue peaking bell of gainDb and quality q at log2 (f / f0) = lx.
        double exactBellDb (double gainDb, double q, double lx)
        {
            const double a = std::pow (10.0, gainDb / 40.0), x2 = std::exp2 (std::clamp (2.0 * lx, -200.0, 200.0));
            const double base = (1.0 - x2) * (1.0 - x2);
            return 10.0 * std::log10 ((base + a * a * x2 / (q * q)) / (base + x2 / (a * a * q * q)));
        }

        // Every shape's level, and a shelf's and a peak's at each gain the scans try, at whole steps of the
        // grid (corners scanned lie on the grid's steps, so a scan takes no logarithm).
        constexpr int tableReach = 24 * gridPerOct;
        constexpr double scanGains[] = { -15.0, -12.0, -9.0, -6.0, -3.0, 3.0, 6.0, 9.0, 12.0, 15.0 };
        constexpr int numScanGains = (int) std::size (scanGains);
        // A peak's quality as the scans try it (the fit then takes any within its bounds).
        constexpr double scanQs[] = { 1.0, 2.0, 4.0 };
        constexpr int numScanQs = (int) std::size (scanQs);

        struct StepTable
        {
            std::vector<double> shape, shelf, bell;
            StepTable()
            {
                shape.resize ((size_t) numShapes * (2 * tableReach + 1));
                shelf.resize ((size_t) numScanGains * (2 * tableReach + 1));
                bell.resize ((size_t) numScanGains * numScanQs * (2 * tableReach + 1));
                for (int m = -tableReach; m <= tableReach; ++m)
                {
                    const double lx = (double) m / gridPerOct;
                    for (int s = 0; s < numShapes; ++s)
                        shape[(size_t) (s * (2 * tableReach + 1) + m + tableReach)] = shapeDb (shapes[s], lx);
                    for (int k = 0; k < numScanGains; ++k)
                    {
                        shelf[(size_t) (k * (2 * tableReach + 1) + m + tableReach)] = lowShelfDb (scanGains[k], lx);
                        for (int j = 0; j < numScanQs; ++j)
                            bell[(size_t) ((k * numScanQs + j) * (2 * tableReach + 1) + m + tableReach)] = exactBellDb (scanGains[k], scanQs[j], lx);
                    }
                }
            }
            static int index (double lx) { return std::clamp ((int) std::lround (lx * gridPerOct), -tableReach, tableReach) + tableReach; }
            double shapeAt (int s, double lx) const { return shape[(size_t) (s * (2 * tableReach + 1) + index (lx))]; }
            double shelfAt (int k, double lx) const { return shelf[(size_t) (k * (2 * tableReach + 1) + index (lx))]; }
            double bellAt (int k, int j, double lx) const { return bell[(size_t) ((k * numScanQs + j) * (2 * tableReach + 1) + index (lx))]; }
        };

        const StepTable& stepTable()
        {
            static const StepTable table;
            return table;
        }

        // Which terms the model holds; filters by shape index (-1 none).
        struct Terms
        {
            bool tilt = false, lowShelf = false, highShelf = false, floor = false, peak = false;
            int hp = -1, lp = -1;
            bool hpWarped = false, lpWarped = false;
            bool hpFixed = false, lpFixed = false, peakFixed = false;

            int count() const noexcept
            {
                return (int) tilt + (int) lowShelf + (int) highShelf + (int) floor + (int) peak + (int) (hp >= 0) + (int) (lp >= 0);
            }
        };

        // The continuous parameters; corners as log2 (Hz).
        struct Params
        {
            double level = 0.0, tilt = 0.0;
            double lowGain = 0.0, lowCorner = 0.0, highGain = 0.0, highCorner = 0.0;
            double hp = 0.0, lp = 0.0, floor = -200.0;
            double peakGain = 0.0, peakCentre = 0.0, peakLogQ = 0.0; // a bell: dB, log2 (Hz), ln Q
        };

        struct Fit
        {
            Terms terms;
            Params p;
            double cost = 1.0e300; // mean of the soft loss
        };

        // What a set of parameters costs to evaluate once rather than at every point.
        struct Prepared
        {
            double lowA = 1.0, highA = 1.0;     // the shelves' gains as amplitudes
            double hpWarp = 0.0, lpWarp = 0.0;  // log2 (tan (pi fc / fs)) of warped filters
            double peakA = 1.0, peakQ = 1.0;    // the bell's gain as sqrt (amplitude), its Q
        };

        double warpedCornerOct (const Grid& g, double corner)
        {
            const double fc = std::min (std::exp2 (corner), 0.499 * g.sampleRate);
            return std::log2 (std::tan (M_PI * fc / g.sampleRate));
        }

        Prepared prepare (const Grid& g, const Terms& t, const Params& p)
        {
            Prepared q;
            if (t.lowShelf) q.lowA = std::pow (10.0, p.lowGain / 20.0);
            if (t.highShelf) q.highA = std::pow (10.0, p.highGain / 20.0);
            if (t.hp >= 0 && t.hpWarped) q.hpWarp = warpedCornerOct (g, p.hp);
            if (t.lp >= 0 && t.lpWarped) q.lpWarp = warpedCornerOct (g, p.lp);
            if (t.peak)
            {
                q.peakA = std::pow (10.0, p.peakGain / 40.0);
                q.peakQ = std::exp (p.peakLogQ);
            }
            return q;
        }

        double shelfDb (double a, double lr)
        {
            const float r2 = fastmath::fastExp ((float) (std::clamp (2.0 * lr, -100.0, 100.0) * 0.69314718056));
            return 4.3429448190 * (double) fastmath::fastLog ((r2 + (float) a) / (r2 + (float) (1.0 / a)));
        }

        // A peaking bell of amplitude a^2 and quality q at log2 (f / f0) = lx (the analogue
        // peaking filter's |H|^2).
        double bellDb (double a, double q, double lx)
        {
            const double x2 = (double) fastmath::fastExp ((float) (std::clamp (2.0 * lx, -60.0, 60.0) * 0.69314718056));
            const double base = (1.0 - x2) * (1.0 - x2);
            return 4.3429448190 * (double) fastmath::fastLog ((float) ((base + a * a * x2 / (q * q)) / (base + x2 / (a * a * q * q))));
        }

        // A filter's level at grid point i (warpOct: the warped corner, for a warped filter).
        double filterDb (const Grid& g, size_t i, int shape, bool warped, double corner, bool highPass, double warpOct)
        {
            const double lx = warped ? g.warped[i] - warpOct : g.oct[i] - corner;
            return shapeDb (shapes[shape], highPass ? -lx : lx);
        }

        double filterDb (const Grid& g, size_t i, int shape, bool warped, double corner, bool highPass)
        {
            return filterDb (g, i, shape, warped, corner, highPass, warped ? warpedCornerOct (g, corner) : 0.0);
        }

        // The model without its floor at grid point i.
        double signalDb (const Grid& g, const Terms& t, const Params& p, const Prepared& q, size_t i)
        {
            const double o = g.oct[i];
            double db = p.level;
            if (t.tilt) db += p.tilt * (o - g.pivotOct);
            if (t.lowShelf) db += shelfDb (q.lowA, o - p.lowCorner);
            if (t.highShelf) db += shelfDb (q.highA, p.highCorner - o);
            if (t.peak) db += bellDb (q.peakA, q.peakQ, o - p.peakCentre);
            if (t.hp >= 0) db += filterDb (g, i, t.hp, t.hpWarped, p.hp, true, q.hpWarp);
            if (t.lp >= 0) db += filterDb (g, i, t.lp, t.lpWarped, p.lp, false, q.lpWarp);
            return db;
        }

        double signalDb (const Grid& g, const Terms& t, const Params& p, size_t i)
        {
            return signalDb (g, t, p, prepare (g, t, p), i);
        }

        // signalDb at every grid point into out, term by term: each term's loop is plain
        // arithmetic the compiler turns into SIMD code, and each point's sum is taken in
        // signalDb's order (the same value to the last bit).
        void signalOver (const Grid& g, const Terms& t, const Params& p, const Prepared& q, double* out)
        {
            const size_t n = g.size();
            const double* oct = g.oct.data();
            for (size_t i = 0; i < n; ++i)
                out[i] = p.level;
            if (t.tilt)
                for (size_t i = 0; i < n; ++i)
                    out[i] += p.tilt * (oct[i] - g.pivotOct);
            if (t.lowShelf)
                for (size_t i = 0; i < n; ++i)
                    out[i] += shelfDb (q.lowA, oct[i] - p.lowCorner);
            if (t.highShelf)
                for (size_t i = 0; i < n; ++i)
                    out[i] += shelfDb (q.highA, p.highCorner - oct[i]);
            if (t.peak)
                for (size_t i = 0; i < n; ++i)
                    out[i] += bellDb (q.peakA, q.peakQ, oct[i] - p.peakCentre);
            if (t.hp >= 0)
                for (size_t i = 0; i < n; ++i)
                    out[i] += filterDb (g, i, t.hp, t.hpWarped, p.hp, true, q.hpWarp);
            if (t.lp >= 0)
                for (size_t i = 0; i < n; ++i)
                    out[i] += filterDb (g, i, t.lp, t.lpWarped, p.lp, false, q.lpWarp);
        }

        double withFloor (double signal, double floor)
        {
            const double top = std::max (signal, floor);
            const float below = (float) std::min (std::abs (signal - floor), 80.0);
            return top + 4.3429448190 * (double) fastmath::fastLog (1.0f + fastmath::fastExp (-0.23025850930f * below));
        }

        // Least squares with a soft tail: a miss of r dB costs about r^2 / 2 up to softDb, then
        // grows only as |r| (a peak, a null or a comb's notch pulls the model less; a filter's
        // skirt missed by tens of dB still counts in full).
        constexpr double softDb = 1.0;
        double loss (double r)
        {
            const double x = r / softDb;
            return softDb * softDb * (std::sqrt (1.0 + x * x) - 1.0);
        }
        // The loss as a residual in dB (the RMS, for small misses).
        double residualDb (double cost) { return std::sqrt (2.0 * std::max (0.0, cost)); }

        double costOf (const Grid& g, const Terms& t, const Params& p)
        {
            // The optimisers call this millions of times a read: the signal goes into a buffer
            // kept by the thread.
            thread_local std::vector<double> signal;
            signal.resize (g.size());
            signalOver (g, t, p, prepare (g, t, p), signal.data());
            double sum = 0.0;
            if (t.floor)
                for (size_t i = 0; i < g.size(); ++i)
                    sum += loss (g.db[i] - withFloor (signal[i], p.floor));
            else
                for (size_t i = 0; i < g.size(); ++i)
                    sum += loss (g.db[i] - signal[i]);
            return sum / (double) g.size();
        }

        //==============================================================================
        // The optimiser: the free parameters packed for NLopt, with their bounds.

        // A single step in the response is a low shelf (the level above it) or a high shelf (the
        // level below it) alike: bass-side steps (a baffle step, cabin gain) are taken as low
        // shelves, treble-side ones (a horn's rise, a roll-off) as high shelves, overlapping by
        // an octave about 1 kHz.
        const double lowShelfTopOct = std::log2 (1000.0) + 0.5, highShelfBottomOct = std::log2 (1000.0) - 0.5;
        // A shelf is a step between two levels, both of them measured: its corner lies at
        // least an octave inside the range (a curve still falling at the range's end is a
        // filter's slope, not a shelf's).
        constexpr double shelfInsideOct = 1.0;
        // The deepest shelf read in place of an unpinned gentle filter: a deeper step is the
        // filter's (a stop band no boost fills).
        constexpr double shelfForFilterDb = 15.5;
        // A shelf's gain: cabin gain reaches about 15 dB.
        constexpr double maxShelfDb = 20.0;
        // A tilt is a gentle lean of the band; one of 6 dB an octave with a first-order
        // filter at one end is the same curve as a first-order filter at the other.
        constexpr double maxTiltDbPerOct = 4.0;
        // A peak (or a broad dip) inside the band: a bell whose centre lies a third of an octave
        // or more inside the range, of Q 0.8 .. 8. It is a deviation the model leaves, not a
        // shape of the band: it moves neither the level nor the allowance, but a treble peak
        // is not read as a shelf nor its skirt as a filter's.
        constexpr double peakInsideOct = 1.0 / 3.0;
        constexpr double minPeakQ = 0.8, maxPeakQ = 8.0;
        // The part of the residual a peak added to the grown model must take away.
        constexpr double peakTakesAway = 0.4;

        struct Packing
        {
            std::vector<double*> slots;
            std::vector<double> lower, upper, step;
        };

        Packing pack (const Grid& g, const Terms& t, Params& p)
        {
            Packing k;
            const double lo = g.oct.front(), hi = g.oct.back();
            double yMin = g.db[0], yMax = g.db[0];
            for (const double v : g.db)
            {
                yMin = std::min (yMin, v);
                yMax = std::max (yMax, v);
            }
            const auto add = [&] (double& v, double a, double b, double s)
            {
                v = std::clamp (v, a, b);
                k.slots.push_back (&v);
                k.lower.push_back (a);
                k.upper.push_back (b);
                k.step.push_back (s);
            };
            add (p.level, yMin - 20.0, yMax + 20.0, 1.0);
            if (t.tilt) add (p.tilt, -maxTiltDbPerOct, maxTiltDbPerOct, 0.5);
            if (t.lowShelf) { add (p.lowGain, -maxShelfDb, maxShelfDb, 2.0); add (p.lowCorner, std::min (lo + shelfInsideOct, lowShelfTopOct), lowShelfTopOct, 0.25); }
            if (t.highShelf) { add (p.highGain, -maxShelfDb, maxShelfDb, 2.0); add (p.highCorner, highShelfBottomOct, std::max (hi - shelfInsideOct, highShelfBottomOct), 0.25); }
            if (t.hp >= 0 && ! t.hpFixed) add (p.hp, lo - 1.0, hi, 0.2);
            if (t.lp >= 0 && ! t.lpFixed) add (p.lp, lo, std::min (hi + 1.0, std::log2 (0.49 * g.sampleRate)), 0.2);
            if (t.floor) add (p.floor, yMin - 30.0, yMax, 3.0);
            if (t.peak && ! t.peakFixed)
            {
                add (p.peakGain, -maxShelfDb, maxShelfDb, 2.0);
                add (p.peakCentre, lo + peakInsideOct, std::max (lo + peakInsideOct, hi - peakInsideOct), 0.25);
                add (p.peakLogQ, std::log (minPeakQ), std::log (maxPeakQ), 0.3);
            }
            return k;
        }

        struct Objective
        {
            const Grid* grid;
            const Terms* terms;
            Params* params;
            Packing* packing;
        };

        double objective (unsigned n, const double* x, double*, void* data)
        {
            auto& o = *static_cast<Objective*> (data);
            for (unsigned j = 0; j < n; ++j)
                *o.packing->slots[j] = x[j];
            return costOf (*o.grid, *o.terms, *o.params);
        }

        // Optimises the fit's continuous parameters from where they stand.
        void optimise (const Grid& g, Fit& fit, int maxEval = 250)
        {
            Params p = fit.p;
            auto k = pack (g, fit.terms, p);
            const unsigned n = (unsigned) k.slots.size();
            std::vector<double> x (n);
            for (unsigned j = 0; j < n; ++j)
                x[j] = *k.slots[j];
            Objective o { &g, &fit.terms, &p, &k };
            nlopt_opt opt = nlopt_create (n >= 2 ? NLOPT_LN_BOBYQA : NLOPT_LN_NELDERMEAD, n);
            nlopt_set_lower_bounds (opt, k.lower.data());
            nlopt_set_upper_bounds (opt, k.upper.data());
            nlopt_set_initial_step (opt, k.step.data());
            nlopt_set_min_objective (opt, objective, &o);
            nlopt_set_xtol_abs1 (opt, 1.0e-3);
            nlopt_set_ftol_rel (opt, 1.0e-5);
            nlopt_set_maxeval (opt, maxEval);
            double best = 0.0;
            const auto result = nlopt_optimize (opt, x.data(), &best);
            nlopt_destroy (opt);
            if (result < 0 && ! std::isfinite (best))
                return;
            for (unsigned j = 0; j < n; ++j)
                *k.slots[j] = x[j];
            const double cost = costOf (g, fit.terms, p);
            if (cost <= fit.cost || ! std::isfinite (fit.cost))
            {
                fit.p = p;
                fit.cost = cost;
            }
        }

        //==============================================================================
        // Growing the model: each candidate term is placed by a scan (the rest held, the
        // level shifted to suit), the best few optimised whole, and the best of those kept
        // where it earns its place.

        // The level shift that suits a signal best where the floor does not hide it.
        double levelShift (const Grid& g, const std::vector<double>& signal, const Terms& t, double floor)
        {
            double sum = 0.0;
            int count = 0;
            for (size_t i = 0; i < g.size(); ++i)
                if (! t.floor || signal[i] > floor + 10.0)
                {
                    sum += g.db[i] - signal[i];
                    ++count;
                }
            return count > 0 ? sum / count : 0.0;
        }

        // The cost of a fit whose signal (without its floor) is given, the level shifted to suit.
        double scanCost (const Grid& g, std::vector<double>& signal, const Terms& t, double floor, double& shift)
        {
            shift = levelShift (g, signal, t, floor);
            double sum = 0.0;
            for (size_t i = 0; i < g.size(); ++i)
            {
                const double s = signal[i] + shift;
                sum += loss (g.db[i] - (t.floor ? withFloor (s, floor) : s));
            }
            return sum / (double) g.size();
        }

        // Where the floor lies if there is one: the low fiftieth of the curve.
        double floorGuess (const Grid& g)
        {
            std::vector<double> v = g.db;
            const size_t k = v.size() / 50;
            std::nth_element (v.begin(), v.begin() + (std::ptrdiff_t) k, v.end());
            return v[k];
        }

        // The candidates for one more term, each placed by a scan: the filters of every shape
        // (with the floor, where there is none yet, tried along: a slope into the floor is
        // no filter without it), the shelves, the tilt and the floor.
        enum Kind : unsigned
        {
            highPassKind = 1, lowPassKind = 2, lowShelfKind = 4, highShelfKind = 8, tiltKind = 16, floorKind = 32,
            peakKind = 64, anyKind = 127
        };

        enum class Seeds { best, perCorner, perGain };
        std::vector<Fit> candidates (const Grid& g, const Fit& fit, unsigned kinds = anyKind, Seeds seeds = Seeds::best)
        {
            std::vector<Fit> out;
            std::vector<double> base (g.size()), signal (g.size());
            const auto q = prepare (g, fit.terms, fit.p);
            for (size_t i = 0; i < g.size(); ++i)
                base[i] = signalDb (g, fit.terms, fit.p, q, i);
            const double lo = g.oct.front(), hi = g.oct.back();
            const auto& table = stepTable();
            const double guess = floorGuess (g);
            // A floor is tried only where the low end of the curve lies well under its loud end.
            const bool floorLikely = guess < g.loudDb - 30.0;

            const auto consider = [&] (Fit f, auto&& termDb, const std::vector<std::array<double, 2>>& settings, auto&& apply,
                                       bool withFloor = true)
            {
                for (const bool addFloor : { false, true })
                {
                    if (addFloor && (fit.terms.floor || ! withFloor || ! floorLikely || ! (kinds & floorKind)))
                        continue;
                    Fit c = f;
                    if (addFloor)
                    {
                        c.terms.floor = true;
                        c.p.floor = guess;
                    }
                    Fit best = c;
                    best.cost = 1.0e300;
                    std::vector<std::pair<double, Fit>> perGain;
                    for (size_t k = 0; k < settings.size(); ++k)
                    {
                        const auto& s = settings[k];
                        for (size_t i = 0; i < g.size(); ++i)
                            signal[i] = base[i] + termDb (i, s);
                        double shift = 0.0;
                        const double cost = scanCost (g, signal, c.terms, c.p.floor, shift);
                        if (cost < best.cost)
                        {
                            best = c;
                            apply (best.p, s);
                            best.p.level += shift;
                            best.cost = cost;
                        }
                        // Seeds::perCorner: the best setting at each corner is a candidate of its
                        // own (the rest held, a wrong corner can scan best). Seeds::perGain: the
                        // best corner for each gain (a step the held filters already follow in
                        // part scans best small, and its true size only once they move).
                        if (seeds == Seeds::perCorner && (k + 1 == settings.size() || settings[k + 1][0] != s[0]))
                        {
                            out.push_back (best);
                            best.cost = 1.0e300;
                        }
                        if (seeds == Seeds::perGain)
                        {
                            auto at = std::find_if (perGain.begin(), perGain.end(), [&] (const auto& e) { return e.first == s[1]; });
                            if (at == perGain.end())
                                at = perGain.insert (perGain.end(), { s[1], Fit {} });
                            if (cost < at->second.cost)
                            {
                                at->second = c;
                                apply (at->second.p, s);
                                at->second.p.level += shift;
                                at->second.cost = cost;
                            }
                        }
                    }
                    if (seeds == Seeds::best)
                        out.push_back (best);
                    for (auto& e : perGain)
                        out.push_back (e.second);
                }
            };

            std::vector<std::array<double, 2>> corners;
            for (double c = lo - 1.0; c <= hi + 1.0; c += 1.0 / 3.0)
                corners.push_back ({ c, 0.0 });
            if (fit.terms.hp < 0 && (kinds & highPassKind))
                for (int s = 0; s < numReadShapes; ++s)
                {
                    Fit f = fit;
                    f.terms.hp = s;
                    consider (f, [&] (size_t i, const std::array<double, 2>& c) { return table.shapeAt (s, c[0] - g.oct[i]); },
                              corners, [] (Params& p, const std::array<double, 2>& c) { p.hp = c[0]; });
                }
            // Warping matters only for corners high enough up (above a twentieth of the rate).
            std::vector<std::array<double, 2>> warpedCorners;
            for (const auto& c : corners)
                if (std::exp2 (c[0]) > 0.05 * g.sampleRate && std::exp2 (c[0]) < 0.49 * g.sampleRate)
                    warpedCorners.push_back ({ c[0], warpedCornerOct (g, c[0]) });
            if (fit.terms.lp < 0 && (kinds & lowPassKind))
                for (int s = 0; s < numReadShapes; ++s)
                    for (const bool warped : { false, true })
                    {
                        if (warped && warpedCorners.empty())
                            continue;
                        Fit f = fit;
                        f.terms.lp = s;
                        f.terms.lpWarped = warped;
                        consider (f, [&] (size_t i, const std::array<double, 2>& c)
                                  { return warped ? filterDb (g, i, s, true, c[0], false, c[1]) : table.shapeAt (s, g.oct[i] - c[0]); },
                                  warped ? warpedCorners : corners, [] (Params& p, const std::array<double, 2>& c) { p.lp = c[0]; });
                    }
            const auto shelves = [&] (double from, double to)
            {
                std::vector<std::array<double, 2>> settings;
                for (double c = from; c <= to; c += 1.0 / 3.0)
                    for (int k = 0; k < numScanGains; ++k)
                        settings.push_back ({ c, (double) k });
                return settings;
            };
            if (! fit.terms.lowShelf && (kinds & lowShelfKind))
            {
                Fit f = fit;
                f.terms.lowShelf = true;
                consider (f, [&] (size_t i, const std::array<double, 2>& s) { return table.shelfAt ((int) s[1], g.oct[i] - s[0]); },
                          shelves (std::min (lo + shelfInsideOct, lowShelfTopOct), std::min (hi, lowShelfTopOct)),
                          [] (Params& p, const std::array<double, 2>& s) { p.lowCorner = s[0]; p.lowGain = scanGains[(int) s[1]]; }, false);
            }
            if (! fit.terms.highShelf && (kinds & highShelfKind))
            {
                Fit f = fit;
                f.terms.highShelf = true;
                consider (f, [&] (size_t i, const std::array<double, 2>& s) { return table.shelfAt ((int) s[1], s[0] - g.oct[i]); },
                          shelves (std::max (lo, highShelfBottomOct), std::max (hi - shelfInsideOct, highShelfBottomOct)),
                          [] (Params& p, const std::array<double, 2>& s) { p.highCorner = s[0]; p.highGain = scanGains[(int) s[1]]; }, false);
            }
            if (! fit.terms.tilt && (kinds & tiltKind))
            {
                Fit f = fit;
                f.terms.tilt = true;
                std::vector<std::array<double, 2>> tilts;
                for (double t = -maxTiltDbPerOct; t <= maxTiltDbPerOct; t += 0.5)
                    tilts.push_back ({ t, 0.0 });
                consider (f, [&] (size_t i, const std::array<double, 2>& t) { return t[0] * (g.oct[i] - g.pivotOct); },
                          tilts, [] (Params& p, const std::array<double, 2>& t) { p.tilt = t[0]; }, false);
            }
            if (! fit.terms.peak && (kinds & peakKind))
            {
                Fit f = fit;
                f.terms.peak = true;
                std::vector<std::array<double, 2>> settings;
                for (double c = lo + peakInsideOct; c <= hi - peakInsideOct; c += 1.0 / 4.0)
                    for (int k = 0; k < numScanGains; ++k)
                        for (int j = 0; j < numScanQs; ++j)
                            settings.push_back ({ c, (double) (k * numScanQs + j) });
                consider (f, [&] (size_t i, const std::array<double, 2>& s)
                          { return table.bellAt ((int) s[1] / numScanQs, (int) s[1] % numScanQs, g.oct[i] - s[0]); },
                          settings, [] (Params& p, const std::array<double, 2>& s)
                          {
                              p.peakCentre = s[0];
                              p.peakGain = scanGains[(int) s[1] / numScanQs];
                              p.peakLogQ = std::log (scanQs[(int) s[1] % numScanQs]);
                          }, false);
            }
            // The floor alone (consider's own pass with the floor added).
            if (! fit.terms.floor && (kinds & floorKind))
                consider (fit, [] (size_t, const std::array<double, 2>&) { return 0.0; }, { { 0.0, 0.0 } },
                          [] (Params&, const std::array<double, 2>&) {});
            return out;
        }

        // The largest systematic miss: the mean of what the model leaves over two thirds of an
        // octave, at its largest (endsOnly: within endOct of either end of the range). The
        // ripple of cabin modes and noise cancel there; a shape the model lacks does not.
        constexpr double endOct = 1.5;
        double structureDb (const Grid& g, const Fit& fit, bool endsOnly = false)
        {
            const int w = (2 * gridPerOct) / 3;
            std::vector<double> r (g.size());
            const auto q = prepare (g, fit.terms, fit.p);
            for (size_t i = 0; i < g.size(); ++i)
            {
                const double sig = signalDb (g, fit.terms, fit.p, q, i);
                r[i] = g.db[i] - (fit.terms.floor ? withFloor (sig, fit.p.floor) : sig);
            }
            double worst = 0.0, sum = 0.0;
            for (size_t i = 0; i < r.size(); ++i)
            {
                sum += r[i];
                if (i >= (size_t) w)
                    sum -= r[i - (size_t) w];
                if (i + 1 < (size_t) w)
                    continue;
                const bool atAnEnd = g.oct[i] <= g.oct.front() + endOct || g.oct[i + 1 - (size_t) w] >= g.oct.back() - endOct;
                if (! endsOnly || atAnEnd)
                    worst = std::max (worst, std::abs (sum / w));
            }
            return worst;
        }

        // Whether a fit with more terms (after) earns them against one with fewer (before): the
        // residual drops by a clear part, or a systematic miss goes.
        bool earns (const Grid& g, const Fit& before, const Fit& after)
        {
            const double b = residualDb (before.cost), a = residualDb (after.cost);
            if (a >= b)
                return false;
            // A filter's corner trades with the in-band terms and bends to a peak's skirt: a
            // filter must earn twice the drop another term must, or take away a systematic
            // miss at an end of the range (a slope still falling there, under a comb or
            // cabin modes that keep the residual high).
            const bool filter = (after.terms.hp >= 0 && before.terms.hp < 0) || (after.terms.lp >= 0 && before.terms.lp < 0);
            // A peak (three parameters, and it can follow a slope's or a lobe's bend) earns as
            // much as a filter must.
            const bool peak = after.terms.peak && ! before.terms.peak;
            const double scale = filter || peak ? 2.0 : 1.0;
            if (a <= b * (1.0 - scale * earnRelative) && b - a >= scale * earnDb)
                return true;
            if (filter)
                return a <= b * (1.0 - earnRelative / 5.0)
                       && structureDb (g, before, true) - structureDb (g, after, true) >= 2.0 * earnStructureDb;
            // A systematic miss that goes earns a term too, where the residual drops as well
            // (a comb's nulls leave systematic misses that no term of the model removes).
            return a <= b * (1.0 - earnRelative / 3.0)
                   && structureDb (g, before) - structureDb (g, after) >= earnStructureDb;
        }

        bool fitsWithin (const Grid& g, const Fit& fit)
        {
            return residualDb (fit.cost) <= fitToleranceDb && structureDb (g, fit) <= 0.5 * earnStructureDb;
        }

        // Tries every other shape for a filter the fit holds, its corner scanned near where
        // it stands, and keeps the shape that fits best.
        void refineShapes (const Grid& g, Fit& fit)
        {
            for (const bool highPass : { true, false })
            {
                const int current = highPass ? fit.terms.hp : fit.terms.lp;
                if (current < 0 || (highPass ? fit.terms.hpFixed : fit.terms.lpFixed))
                    continue;
                std::vector<Fit> tried;
                for (int s = 0; s < numReadShapes; ++s)
                    for (const bool warped : { false, true })
                    {
                        if (highPass && warped)
                            continue;
                        Fit f = fit;
                        (highPass ? f.terms.hp : f.terms.lp) = s;
                        (highPass ? f.terms.hpWarped : f.terms.lpWarped) = warped;
                        if (f.terms.hp == fit.terms.hp && f.terms.lp == fit.terms.lp && f.terms.lpWarped == fit.terms.lpWarped)
                            continue;
                        double& corner = highPass ? f.p.hp : f.p.lp;
                        const double centre = corner;
                        Fit best = f;
                        for (double d = -1.0; d <= 1.0; d += 1.0 / 12.0)
                        {
                            Fit c = f;
                            (highPass ? c.p.hp : c.p.lp) = centre + d;
                            c.cost = costOf (g, c.terms, c.p);
                            if (c.cost < best.cost || d == -1.0)
                                best = c;
                        }
                        tried.push_back (best);
                    }
                std::sort (tried.begin(), tried.end(), [] (const Fit& a, const Fit& b) { return a.cost < b.cost; });
                for (size_t k = 0; k < std::min<size_t> (2, tried.size()); ++k)
                {
                    optimise (g, tried[k]);
                    if (tried[k].cost < fit.cost)
                        fit = tried[k];
                }
            }
        }

        // Whether the fit's shelves stand clear of the range's ends: a shelf pressed against the
        // outer bound of its corner is the curve still falling there (a filter's slope, which
        // the shelf only follows in part), not a step between two measured levels.
        bool shelvesInside (const Grid& g, const Fit& f)
        {
            constexpr double clear = 1.0 / 24.0;
            if (f.terms.lowShelf && f.p.lowCorner <= std::min (g.oct.front() + shelfInsideOct, lowShelfTopOct) + clear)
                return false;
            if (f.terms.highShelf && f.p.highCorner >= std::max (g.oct.back() - shelfInsideOct, highShelfBottomOct) - clear)
                return false;
            // No shelf rises beyond a filter towards the filter's side (a low-pass under a
            // treble shelf that lifts what the filter takes away: a peak, read as two terms).
            if (f.terms.highShelf && f.p.highGain > 0.0 && f.terms.lp >= 0 && f.p.lp < f.p.highCorner)
                return false;
            if (f.terms.lowShelf && f.p.lowGain > 0.0 && f.terms.hp >= 0 && f.p.hp > f.p.lowCorner)
                return false;
            return true;
        }

        int parameters (const Terms& t)
        {
            return 1 + (int) t.tilt + 2 * (int) t.lowShelf + 2 * (int) t.highShelf + (int) t.floor + 3 * (int) t.peak
                   + (int) (t.hp >= 0 && ! t.hpFixed) + (int) (t.lp >= 0 && ! t.lpFixed);
        }

        // The best fit that adds one term of the kinds given (scanned, the best fitted placements
        // optimised). everyGain: a first shelf's best placement at every gain is fitted too
        // (where the model as grown already fits closely, its filters may have followed a step
        // in part, a subwoofer's cabin gain or a shelf above a gentle high-pass, and a step's
        // true size scans badly with them held).
        Fit withTerm (const Grid& g, const Fit& fit, unsigned kinds, size_t fitted = 1, bool everyGain = false)
        {
            auto cands = candidates (g, fit, kinds, fitted > 1 ? Seeds::perCorner : Seeds::best);
            std::sort (cands.begin(), cands.end(), [] (const Fit& a, const Fit& b) { return a.cost < b.cost; });
            if (everyGain && (kinds & (lowShelfKind | highShelfKind)) && ! fit.terms.tilt && ! fit.terms.lowShelf && ! fit.terms.highShelf)
            {
                auto steps = candidates (g, fit, kinds & (lowShelfKind | highShelfKind), Seeds::perGain);
                // (The smallest steps scan best with the filters held: the corners' own seeds
                // are those already.)
                const double smallest = scanGains[numScanGains / 2];
                steps.erase (std::remove_if (steps.begin(), steps.end(), [&] (const Fit& c)
                                             { return std::abs (c.terms.lowShelf ? c.p.lowGain : c.p.highGain) <= smallest; }),
                             steps.end());
                std::sort (steps.begin(), steps.end(), [] (const Fit& a, const Fit& b) { return a.cost < b.cost; });
                cands.resize (std::min (fitted, cands.size()));
                cands.insert (cands.end(), steps.begin(), steps.end());
                fitted = cands.size();
            }
            // A shelf the optimiser pressed against a range's end is no reading: the best of
            // those standing clear is taken first.
            Fit best, bestInside;
            for (size_t k = 0; k < std::min (fitted, cands.size()); ++k)
            {
                Fit c = cands[k];
                optimise (g, c);
                if (c.cost < best.cost)
                    best = c;
                if (c.cost < bestInside.cost && shelvesInside (g, c))
                    bestInside = c;
            }
            return bestInside.cost < 1.0e299 ? bestInside : best;
        }

        // Whether a fit's high-pass went below the audible range where the one it came from stood
        // in it: a shelf that pushed the filter there stands in for it (a first-order slope,
        // and a deep shelf above a filter of no consequence, fit alike to the range's end), a
        // deficit down to the bottom, which is no reading.
        bool highPassLeft (const Fit& from, const Fit& f)
        {
            return from.terms.hp >= 0 && f.terms.hp >= 0 && ! from.terms.hpFixed && std::exp2 (from.p.hp) >= subsonicHz
                   && std::exp2 (f.p.hp) < subsonicHz;
        }

        // The fit with its terms as they now stand, its parameters optimised again from where
        // they are (after a term is taken out).
        Fit refitted (const Grid& g, Fit fit)
        {
            fit.cost = costOf (g, fit.terms, fit.p);
            optimise (g, fit);
            return fit;
        }

        // Whether the model as grown fits within twice the tolerance: there its filters may
        // have followed a step in part, so a first shelf is also fitted from every gain (see
        // withTerm).
        bool fitsClosely (const Fit& fit) { return residualDb (fit.cost) <= 2.0 * fitToleranceDb; }

        // The in-band terms chosen again, the filters and floor as grown: every set of tilt and
        // shelves is fitted (a shelf and a tilt stand in for each other in part, so growing
        // one term at a time can take the wrong one), and the simplest set that the best does
        // not beat by a clear amount wins.
        void chooseInBandTerms (const Grid& g, Fit& fit, bool tryAway = true)
        {
            const bool closely = fitsClosely (fit);
            constexpr unsigned kinds[] = { tiltKind, lowShelfKind, highShelfKind };
            constexpr int numKinds = 3;
            std::vector<Fit> fits;
            // A floor, or a low-pass's warping below a twentieth of the rate (which bends only
            // the stop band tens of dB down), that the growth took where a steep slope's end
            // met the in-band terms it had then is tried away too: the true terms may fit only
            // without it.
            const bool unwarp = fit.terms.lp >= 0 && fit.terms.lpWarped && ! fit.terms.lpFixed
                                && std::exp2 (fit.p.lp) < 0.05 * g.sampleRate;
            for (const int away : { 0, 1, 2, 3 })
            {
                if (((away & 1) && ! fit.terms.floor) || ((away & 2) && ! unwarp) || (away != 0 && ! tryAway))
                    continue;
                Fit base = fit;
                base.terms.tilt = base.terms.lowShelf = base.terms.highShelf = false;
                base.terms.floor = base.terms.floor && ! (away & 1);
                base.terms.lpWarped = base.terms.lpWarped && ! (away & 2);
                base.p.tilt = 0.0;
                base = refitted (g, base);
                // Each set grown from the set without its last term.
                const size_t first = fits.size();
                fits.push_back (base);
                for (unsigned set = 1; set < (1u << numKinds); ++set)
                {
                    int last = numKinds - 1;
                    while (! (set & (1u << last)))
                        --last;
                    fits.push_back (withTerm (g, fits[first + (set & ~(1u << last))], kinds[last], 2, closely));
                }
            }
            fits.erase (std::remove_if (fits.begin(), fits.end(), [&] (const Fit& f)
                                        { return ! (f.cost < 1.0e299) || ! shelvesInside (g, f) || highPassLeft (fit, f); }),
                        fits.end());
            if (shelvesInside (g, fit))
                fits.push_back (fit);
            if (fits.empty())
                return;
            const auto best = *std::min_element (fits.begin(), fits.end(), [] (const Fit& a, const Fit& b) { return a.cost < b.cost; });
            Fit chosen = best;
            for (const auto& f : fits)
                if (parameters (f.terms) < parameters (chosen.terms) && ! earns (g, f, best))
                    chosen = f;
            fit = chosen;
        }

        Shape shapeOfFilter (const Filter& filter)
        {
            const int order = std::clamp (filter.slope / 6, 1, 8);
            return { filter.type == linkwitzRiley ? std::max (2, order + order % 2) : order, filter.type == linkwitzRiley };
        }

        int shapeIndex (const Shape& shape)
        {
            for (int s = 0; s < numReadShapes; ++s)
                if (shapes[s].order == shape.order && shapes[s].linkwitz == shape.linkwitz)
                    return s;
            return -1;
        }

        // The shape a designed filter is held as: the crossover's own response (a read
        // shape where one makes it exactly).
        int designedShapeIndex (const Filter& filter)
        {
            const int order = std::clamp (filter.slope / 6, 1, 8);
            const int family = filter.type == linkwitzRiley ? 0 : filter.type == butterworth ? 1 : 2;
            if (order == 1 || family == 1 || (family == 0 && (order == 2 || order == 4)))
            {
                // A first order of any family, a Butterworth, and a Linkwitz-Riley of one
                // section of Q 0.707 (a second-order Butterworth) or of two (the square of one).
                if (const int s = shapeIndex ({ order, family == 0 && order == 4 }); s >= 0)
                    return s;
            }
            for (int s = numReadShapes; s < numShapes; ++s)
                if (shapes[s].designedSlope == 6 * order && shapes[s].designedFamily == family)
                    return s;
            return -1;
        }

        // Whether a peak the fit took is one to read: a peak, not a dip (a dip stays a deficit
        // the null rule judges), half an octave or more clear of the filters' corners (where it
        // cannot trade with one), and no shelf pressed against its bound.
        bool peakStandsClear (const Grid& g, const Fit& f)
        {
            const double c = f.p.peakCentre;
            return f.terms.peak && f.p.peakGain > 0.0 && (f.terms.hp < 0 || c >= f.p.hp + 0.5)
                   && (f.terms.lp < 0 || c <= f.p.lp - 0.5) && shelvesInside (g, f);
        }

        // A gentle high-pass the growth placed where a bass shelf and a steeper high-pass below
        // it are the reading (the first term grown follows the step and the slope together, and
        // no later term can move it off): the filter taken out, the shelf fitted in its place,
        // and the filter placed again below it; where that does not read, the shelf fitted
        // beside the filter, of its other family. Kept where it earns its two more parameters.
        // (At the treble end a falling shelf and a peak's far side are read as a peak: see
        // fitModel.)
        bool reseatHighPassBehindShelf (const Grid& g, Fit& fit)
        {
            const int s = fit.terms.hp;
            if (s < 0 || shapes[s].order > 2 || fit.terms.hpFixed || fit.terms.lowShelf)
                return false;
            // A high-pass placed again below the audible range leaves the step to the range's
            // end a shelf alone, a deficit down to the bottom: the gentle filter stays.
            const auto reads = [&] (const Fit& f)
            {
                return f.cost < 1.0e299 && shelvesInside (g, f) && earns (g, fit, f) && f.terms.hp >= 0 && std::exp2 (f.p.hp) >= subsonicHz;
            };
            Fit best;
            Fit less = fit;
            less.terms.hp = -1;
            const Fit shelf = withTerm (g, refitted (g, less), lowShelfKind, 2, fitsClosely (fit));
            if (shelf.cost < 1.0e299 && shelvesInside (g, shelf))
            {
                Fit again = withTerm (g, shelf, highPassKind, 2);
                if (again.cost < 1.0e299)
                {
                    refineShapes (g, again);
                    if (reads (again))
                        best = again;
                }
            }
            // Where that does not read (no shelf fits below a corner within an octave of the
            // range's end), the shelf is fitted beside the filter instead, of the filter's other
            // family of the same slope (a Linkwitz-Riley's roll-off, 6 dB down at its corner,
            // follows a Butterworth's 3 dB and a shelf's first part alike), and its shape
            // chosen again.
            const int other = shapeIndex ({ shapes[s].order, ! shapes[s].linkwitz });
            if (other >= 0 && ! (best.cost < 1.0e299))
            {
                Fit base = fit;
                base.terms.hp = other;
                base = refitted (g, base);
                // The shelf added to the terms as grown; where that does not read, every set
                // of in-band terms chosen again (a tilt grown beside the filter may stand in
                // for the shelf).
                for (int pass = 0; pass < 2 && ! (best.cost < 1.0e299); ++pass)
                {
                    Fit beside = base;
                    if (pass == 0)
                        beside = withTerm (g, base, lowShelfKind, 2, fitsClosely (fit));
                    else
                        chooseInBandTerms (g, beside, false);
                    if (! beside.terms.lowShelf || ! (beside.cost < 1.0e299))
                        continue;
                    refineShapes (g, beside);
                    if (reads (beside))
                        best = beside;
                }
            }
            if (! (best.cost < 1.0e299))
                return false;
            fit = best;
            return true;
        }

        // A single step is a low shelf or a high shelf alike (a high shelf of gain G is the
        // level raised by G and a low shelf of -G, exactly): a step below 1 kHz is taken as a
        // low shelf, one above as a high shelf, so that the level is the plateau on the
        // band's side of it (a baffle step's treble, a horn's bass) whichever the fit took.
        void stepOnItsSide (Fit& fit, bool bassSteps = true)
        {
            const double kHz = std::log2 (1000.0);
            if (bassSteps && fit.terms.highShelf && ! fit.terms.lowShelf && fit.p.highCorner < kHz)
            {
                fit.terms.highShelf = false;
                fit.terms.lowShelf = true;
                fit.p.lowCorner = fit.p.highCorner;
                fit.p.lowGain = -fit.p.highGain;
                fit.p.level += fit.p.highGain;
            }
            else if (fit.terms.lowShelf && ! fit.terms.highShelf && fit.p.lowCorner > kHz)
            {
                fit.terms.lowShelf = false;
                fit.terms.highShelf = true;
                fit.p.highCorner = fit.p.lowCorner;
                fit.p.highGain = -fit.p.lowGain;
                fit.p.level += fit.p.lowGain;
            }
        }

        // A rising bass shelf over a high-pass below it (a subwoofer's cabin gain over its own
        // roll-off) cancel each other in part: neither earns its place alone, and the growth
        // stalls, or takes a peak or a filter's wrong shape for the pair. Where the growth
        // stalls short of the tolerance with no high-pass, the two are tried together: the
        // shelf from its best placement at each rising gain, the high-pass placed under it,
        // the filters' shapes chosen again. True, with the pair in best, where it earns them.
        bool pairEarns (const Grid& g, const Fit& fit, Fit& best)
        {
            if (fitsWithin (g, fit) || fit.terms.count() == 0 || fit.terms.hp >= 0 || fit.terms.hpFixed || fit.terms.lowShelf)
                return false;
            Fit pair;
            for (const auto& shelf : candidates (g, fit, lowShelfKind, Seeds::perGain))
            {
                if (! (shelf.p.lowGain > 0.0) || shelf.terms.floor != fit.terms.floor)
                    continue;
                const Fit c = withTerm (g, shelf, highPassKind, 1);
                if (c.cost < pair.cost)
                    pair = c;
            }
            if (! (pair.cost < 1.0e299))
                return false;
            refineShapes (g, pair);
            if (! shelvesInside (g, pair) || ! earns (g, fit, pair))
                return false;
            best = pair;
            return true;
        }

        // The model fitted over the grid: the filters fixed where given.
        Fit fitModel (Grid& g, const Filter* fixedLow, const Filter* fixedHigh)
        {
            Fit fit;
            // A first level: the median of what lies within 20 dB of the loud end of the curve,
            // so that a floor under a short band does not set it. Over a floor (the curve's
            // low end 30 dB or more under its loudest half octave) the loud end is that half
            // octave: a band shorter than the floor around it is still the band.
            {
                std::vector<double> v = g.db;
                std::sort (v.begin(), v.end());
                const double loudest = v[v.size() - 1 - std::min (v.size() - 1, (size_t) (gridPerOct / 2))];
                const double loud = floorGuess (g) < loudest - 30.0 ? loudest : v[(size_t) (0.95 * (double) (v.size() - 1))];
                std::vector<double> core;
                for (const double x : v)
                    if (x >= loud - 20.0)
                        core.push_back (x);
                fit.p.level = core[core.size() / 2];
                g.loudDb = loudest;
            }
            for (const auto& [filter, highPass] : { std::pair { fixedLow, true }, std::pair { fixedHigh, false } })
            {
                if (filter == nullptr)
                    continue;
                const int s = designedShapeIndex (*filter);
                (highPass ? fit.terms.hp : fit.terms.lp) = s >= 0 ? s : 5;
                (highPass ? fit.terms.hpFixed : fit.terms.lpFixed) = true;
                (highPass ? fit.p.hp : fit.p.lp) = std::log2 (filter->hz);
            }
            fit.cost = costOf (g, fit.terms, fit.p);
            // Over a floor the level alone would sink into it: it waits for the filters.
            if (! (floorGuess (g) < g.loudDb - 30.0))
                optimise (g, fit);

            for (int round = 0; round < 7; ++round)
            {
                if (fitsWithin (g, fit))
                    break;
                // The best placed candidate of each kind is fitted whole, so that a kind the
                // scan places badly (the rest held) still gets its chance.
                // Both filters are tried together too: from a level alone, each explains only
                // its own end of a band.
                Fit best, bestHighPass, bestLowPass;
                std::vector<Fit> tried;
                for (const unsigned kind : { highPassKind, lowPassKind, lowShelfKind, highShelfKind, tiltKind, floorKind })
                {
                    auto cands = candidates (g, fit, kind);
                    // A filter with the floor and one without are fitted each.
                    for (const bool withFloor : { false, true })
                    {
                        Fit c;
                        for (const auto& k : cands)
                            if ((k.terms.floor != fit.terms.floor) == withFloor && k.cost < c.cost)
                                c = k;
                        if (! (c.cost < 1.0e299))
                            continue;
                        // The filters as placed by the scan, for the pair below.
                        auto& placed = kind == highPassKind ? bestHighPass : kind == lowPassKind ? bestLowPass : best;
                        if (&placed != &best && (withFloor || ! (placed.cost < 1.0e299)))
                            placed = c;
                        optimise (g, c);
                        // The filter's shape too (the scan held the rest, which shifts it).
                        if (kind == highPassKind || kind == lowPassKind)
                            refineShapes (g, c);
                        tried.push_back (c);
                        if (c.cost < best.cost)
                            best = c;
                    }
                }
                // Over a floor, a band the scans (each filter on its own) do not find: filters
                // at the ends of the stretch within 20 dB of the loud end, over the floor.
                if (fit.terms.hp < 0 && fit.terms.lp < 0 && ! fit.terms.hpFixed && ! fit.terms.lpFixed
                    && floorGuess (g) < g.loudDb - 30.0)
                {
                    size_t first = g.size(), last = 0;
                    for (size_t i = 0; i < g.size(); ++i)
                        if (g.db[i] >= g.loudDb - 20.0)
                        {
                            first = std::min (first, i);
                            last = i;
                        }
                    if (first < last)
                    {
                        Fit band = fit;
                        band.terms.floor = true;
                        band.p.floor = floorGuess (g);
                        band.p.level = g.loudDb;
                        if (first > 0)
                        {
                            band.terms.hp = 5;
                            band.p.hp = g.oct[first];
                        }
                        if (last + 1 < g.size())
                        {
                            band.terms.lp = 5;
                            band.p.lp = g.oct[last];
                        }
                        band.cost = costOf (g, band.terms, band.p);
                        optimise (g, band);
                        refineShapes (g, band);
                        if (band.cost < best.cost && earns (g, fit, band))
                            best = band;
                        tried.push_back (band);
                    }
                }
                if (bestHighPass.terms.hp >= 0 && bestLowPass.terms.lp >= 0)
                {
                    Fit both = bestHighPass;
                    both.terms.lp = bestLowPass.terms.lp;
                    both.terms.lpWarped = bestLowPass.terms.lpWarped;
                    both.terms.floor = both.terms.floor || bestLowPass.terms.floor;
                    both.p.lp = bestLowPass.p.lp;
                    both.p.floor = std::min (both.terms.floor ? both.p.floor : 1.0e9, bestLowPass.terms.floor ? bestLowPass.p.floor : 1.0e9);
                    both.p.level = 0.5 * (bestHighPass.p.level + bestLowPass.p.level);
                    both.cost = costOf (g, both.terms, both.p);
                    optimise (g, both);
                    if (both.cost < best.cost && earns (g, fit, both))
                        best = both;
                    tried.push_back (both);
                }
                // Of candidates that fit alike, the one with fewer parameters: a shelf (corner
                // and gain) must beat a filter (a corner) by what a term must earn.
                if (! shelvesInside (g, best))
                {
                    best = Fit {};
                    for (const auto& c : tried)
                        if (shelvesInside (g, c) && c.cost < best.cost)
                            best = c;
                }
                for (const auto& c : tried)
                    if (shelvesInside (g, c) && parameters (c.terms) < parameters (best.terms) && earns (g, fit, c)
                        && residualDb (best.cost) > residualDb (c.cost) * (1.0 - earnRelative))
                        best = c;
                if (! earns (g, fit, best) && ! pairEarns (g, fit, best))
                    break;
                fit = best;
                refineShapes (g, fit);
            }
            chooseInBandTerms (g, fit);
            const Fit chosen = fit;
            refineShapes (g, fit);
            if (highPassLeft (chosen, fit))
                fit = chosen;
            if (fit.terms.hp != chosen.terms.hp || fit.terms.lp != chosen.terms.lp)
                chooseInBandTerms (g, fit);
            if (reseatHighPassBehindShelf (g, fit))
                chooseInBandTerms (g, fit);
            // A treble step the growth took as a low shelf is seen as the treble shelf it is
            // below. (Only that way round here: a bass step taken as a low shelf could then
            // slide down and stand in for the high-pass when the terms are weighed at the end.)
            stepOnItsSide (fit, false);
            // A treble shelf the growth took for what is a peak (a treble peak read as a rising
            // shelf, or its far side as a falling one, the high-pass's corner then trading with
            // it): the peak in the shelf's place, placed afresh on the model without the shelf,
            // is the reading where it fits at least as well, is a peak (not a dip: a dip stays
            // a deficit the null rule judges) and stands half an octave or more clear of the
            // filters' corners (where it cannot trade with one). A shelf is kept only where it
            // is the better fit: a peak leaves the curve above it at the level below it, which
            // no shelf follows.
            // A gentle low-pass over the peak's far side (the high-pass over its near side) is
            // taken for a peak the same way.
            if (! fit.terms.peak)
                for (const bool shelf : { true, false })
                {
                    if (shelf ? ! fit.terms.highShelf
                              : fit.terms.lp < 0 || fit.terms.lpFixed || shapes[fit.terms.lp].order > 2)
                        continue;
                    if (fit.terms.peak)
                        break;
                    Fit less = fit;
                    if (shelf)
                        less.terms.highShelf = false;
                    else
                        less.terms.lp = -1;
                    less = refitted (g, less);
                    Fit alt = withTerm (g, less, peakKind, 3);
                    // The high-pass may have followed the peak's near side up: the peak placed
                    // with the high-pass taken out, and the high-pass placed again below it.
                    if (less.terms.hp >= 0 && ! less.terms.hpFixed)
                    {
                        Fit open = less;
                        open.terms.hp = -1;
                        const Fit peak = withTerm (g, refitted (g, open), peakKind, 3);
                        if (peak.terms.peak)
                        {
                            Fit again = withTerm (g, peak, highPassKind, 2);
                            if (again.terms.hp >= 0 && again.cost < alt.cost)
                                alt = again;
                        }
                    }
                    if (! alt.terms.peak)
                        continue;
                    refineShapes (g, alt);
                    if (peakStandsClear (g, alt) && alt.cost <= fit.cost)
                        fit = alt;
                }
            // A treble peak no shelf or filter stood in for (the growth adds none of its own:
            // a peak would follow a slope's bend as well): added where the model misses by
            // more than the tolerance, on the same terms as above, and where it earns its
            // place.
            if (! fit.terms.peak && ! fitsWithin (g, fit))
            {
                Fit alt = withTerm (g, fit, peakKind, 3);
                if (alt.terms.peak)
                {
                    refineShapes (g, alt);
                    if (peakStandsClear (g, alt) && earns (g, fit, alt))
                        fit = alt;
                }
            }
            // Every term must still earn its place in the model as grown: one that does not
            // goes (the simpler model wins), and the rest are fitted again.
            for (bool dropped = true; dropped;)
            {
                dropped = false;
                for (int term = 0; term < 7 && ! dropped; ++term)
                {
                    Fit less = fit;
                    auto& t = less.terms;
                    switch (term)
                    {
                        case 0: if (! t.tilt) continue; t.tilt = false; less.p.tilt = 0.0; break;
                        case 1: if (! t.lowShelf) continue; t.lowShelf = false; break;
                        case 2: if (! t.highShelf) continue; t.highShelf = false; break;
                        case 3: if (t.hp < 0 || t.hpFixed) continue; t.hp = -1; break;
                        case 4: if (t.lp < 0 || t.lpFixed) continue; t.lp = -1; break;
                        case 5: if (! t.floor) continue; t.floor = false; break;
                        default: if (! t.peak) continue; t.peak = false; break;
                    }
                    less = refitted (g, less);
                    // The other filter's shape may have bent to the one taken out (a low-pass
                    // under the high-pass's corner shaping the slope with it): its shapes tried
                    // again.
                    if ((term == 3 && t.lp >= 0) || (term == 4 && t.hp >= 0))
                        refineShapes (g, less);
                    if (shelvesInside (g, less) && ! earns (g, less, fit))
                    {
                        fit = less;
                        dropped = true;
                    }
                }
            }
            stepOnItsSide (fit);
            return fit;
        }

        //==============================================================================
        // Reading the fitted model: edges, their pinning, the level.

        double filterAloneDb (const Grid& g, int shape, bool warped, double corner, bool highPass, double hz)
        {
            Grid one;
            one.sampleRate = g.sampleRate;
            one.oct = { std::log2 (hz) };
            one.warped = { std::log2 (std::tan (M_PI * std::min (hz, 0.499 * g.sampleRate) / g.sampleRate)) };
            return filterDb (one, 0, shape, warped, corner, highPass);
        }

        // The cost of the fit with one filter's corner moved by shiftOct and held there.
        double costMoved (const Grid& g, const Fit& fit, bool highPass, double shiftOct)
        {
            Fit moved = fit;
            (highPass ? moved.p.hp : moved.p.lp) += shiftOct;
            (highPass ? moved.terms.hpFixed : moved.terms.lpFixed) = true;
            // A peak stays where it was read: moved beside the corner it would follow the
            // slope, and any corner would seem to fit.
            moved.terms.peakFixed = true;
            moved.cost = costOf (g, moved.terms, moved.p);
            optimise (g, moved, 150);
            return moved.cost;
        }

        Edge edgeOf (const Grid& g, const Fit& fit, bool highPass)
        {
            Edge e;
            const int s = highPass ? fit.terms.hp : fit.terms.lp;
            if (s < 0 || (highPass ? fit.terms.hpFixed : fit.terms.lpFixed))
                return e;
            const bool warped = highPass ? fit.terms.hpWarped : fit.terms.lpWarped;
            const double corner = highPass ? fit.p.hp : fit.p.lp, hz = std::exp2 (corner);
            if (highPass && hz < subsonicHz)
                return e;
            // A "floor" within a fillable deficit of the level is the low step of a steep shelf:
            // the filter's slope ends in it inside the band, no edge.
            if (fit.terms.floor && fit.p.floor > fit.p.level - unfillableDeficitDb)
                return e;
            e.slope = 6 * shapes[s].order;
            e.type = shapes[s].linkwitz ? linkwitzRiley : butterworth;
            e.warped = warped;
            e.source = Source::measured;
            e.fitRmsDb = (float) residualDb (fit.cost);
            e.fitLevelDb = (float) fit.p.level;
            // Where the filter is edgeDropDb down.
            double drop = hz;
            for (int k = 0; k < 8 * gridPerOct; ++k)
            {
                const double f = hz * std::exp2 ((highPass ? 1.0 : -1.0) * (double) k / (4 * gridPerOct));
                if (filterAloneDb (g, s, warped, corner, highPass, f) >= -edgeDropDb)
                {
                    drop = f;
                    break;
                }
            }
            e.dropHz = drop;

            auto reason = UnreadReason::none;
            const double lo = g.oct.front(), hi = g.oct.back();
            // Enough of the slope measured: a sixth of an octave of the range beyond the corner.
            if ((highPass && corner < lo + pinOct) || (! highPass && corner > hi - pinOct))
                reason = UnreadReason::outsideRange;
            else if (fit.terms.floor)
            {
                // The slope a sixth of an octave beyond the corner stands out of the floor.
                const double beyond = hz * std::exp2 ((highPass ? -1.0 : 1.0) * 2.0 * pinOct);
                Grid one;
                one.sampleRate = g.sampleRate;
                one.pivotOct = g.pivotOct;
                one.oct = { std::log2 (beyond) };
                one.warped = { std::log2 (std::tan (M_PI * std::min (beyond, 0.499 * g.sampleRate) / g.sampleRate)) };
                if (signalDb (one, fit.terms, fit.p, 0) < fit.p.floor + 3.0)
                    reason = UnreadReason::inFloor;
            }
            // Whether the fit holds the corner moved by shiftOct nearly as well: the rise in the
            // summed squares under pinRatio times what the model leaves at a point (no less
            // than pinFloorDb: the smoothing's own bias on a steep slope).
            const double rms = std::max (residualDb (fit.cost), pinFloorDb);
            const auto plausible = [&] (double shiftOct)
            {
                const double rise = 2.0 * (costMoved (g, fit, highPass, shiftOct) - fit.cost) * (double) g.size();
                return rise < pinRatio * rms * rms;
            };
            const double inward = highPass ? 1.0 : -1.0;
            double bound = corner;
            if (reason == UnreadReason::none && (plausible (pinOct) || plausible (-pinOct)))
            {
                reason = UnreadReason::notPinned;
                // The band ends at the innermost corner the fit still allows (up to an octave
                // in): no boost goes where the filter may already be falling.
                for (double d = pinOct; d <= 1.0 + 1.0e-9 && plausible (inward * d); d += pinOct)
                    bound = corner + inward * d;
                // A gentle slope under a lobe (a reflection's comb lifting the band's end): the
                // corner lies somewhere under it; the band ends no further out than the lobe's
                // top, the highest point of the curve (over two thirds of an octave) within
                // three quarters of an octave inside the corner.
                const int w = (2 * gridPerOct) / 3;
                double top = -1.0e300, topOct = bound;
                for (size_t i = 0; i + (size_t) w <= g.size(); ++i)
                {
                    double sum = 0.0;
                    for (size_t k = i; k < i + (size_t) w; ++k)
                        sum += g.db[k];
                    const double at = 0.5 * (g.oct[i] + g.oct[i + (size_t) w - 1]);
                    const double in = inward * (at - corner);
                    if (in >= 0.0 && in <= 0.75 && sum / w > top)
                    {
                        top = sum / w;
                        topOct = at;
                    }
                }
                if (inward * (topOct - bound) > 0.0)
                    bound = topOct;
            }
            if (reason != UnreadReason::none)
            {
                e.hz = 0.0;
                e.unread = true;
                e.reason = reason;
                e.source = Source::none;
                e.dropHz = std::exp2 (std::clamp (bound, g.lowOct, g.highOct));
                e.reachHz = e.dropHz;
                return e;
            }
            e.hz = hz;
            return e;
        }

        Model modelOf (const Grid& g, const Fit& fit)
        {
            Model m;
            m.levelDb = fit.p.level;
            m.tiltDbPerOct = fit.terms.tilt ? fit.p.tilt : 0.0;
            m.pivotHz = std::exp2 (g.pivotOct);
            if (fit.terms.lowShelf) m.lowShelf = { std::exp2 (fit.p.lowCorner), fit.p.lowGain };
            if (fit.terms.highShelf) m.highShelf = { std::exp2 (fit.p.highCorner), fit.p.highGain };
            if (fit.terms.peak) m.peak = { std::exp2 (fit.p.peakCentre), fit.p.peakGain, std::exp (fit.p.peakLogQ) };
            m.hasFloor = fit.terms.floor;
            if (m.hasFloor) m.floorDb = fit.p.floor;
            m.rmsDb = residualDb (fit.cost);
            m.terms = fit.terms.count();
            return m;
        }

        // The band's level: the model's level between its shelves (above a bass-side step, below
        // a treble-side one: see stepOnItsSide), the tilt taken at the middle of that stretch
        // of the band. A shelf is a deviation from the level, as cabin gain, a baffle step, a
        // horn's rise or a roll-off is, however much of the band it spans.
        float levelOf (const Band& band)
        {
            const double lo = std::log2 (band.low.boundHz() > 0.0 ? std::max (band.low.boundHz(), band.fromHz) : band.fromHz);
            const double hi = std::max (lo, std::log2 (band.high.boundHz() > 0.0 ? std::min (band.high.boundHz(), band.toHz) : band.toHz));
            const auto& m = band.model;
            const double from = m.lowShelf.exists() ? std::clamp (std::log2 (m.lowShelf.hz), lo, hi) : lo;
            const double to = m.highShelf.exists() ? std::clamp (std::log2 (m.highShelf.hz), lo, hi) : hi;
            const double middle = 0.5 * (from + std::max (from, to));
            return (float) (m.levelDb + m.tiltDbPerOct * (middle - std::log2 (m.pivotHz)));
        }

        bool narrow (const Band& band)
        {
            const double lo = band.low.boundHz(), hi = band.high.boundHz();
            return lo > 0.0 && hi > 0.0 && std::log2 (hi / lo) < minBandOct;
        }

        //==============================================================================
        // Readings kept (keep): the band read off a curve, by the curve's values (a 64-bit
        // hash of their bits and their count), its bins and its range.
        struct Reading
        {
            std::uint64_t hash = 0;
            size_t size = 0;
            double binHz = 0.0, lowHz = 0.0, highHz = 0.0;
            Band band;
            bool readable = false;
        };

        std::uint64_t hashOf (const std::vector<float>& v)
        {
            // MurmurHash3's 64-bit mixing over the values' bits, eight bytes at a time, and its
            // finaliser: every bit of every value reaches every bit of the hash.
            const auto rotl = [] (std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); };
            std::uint64_t h = 0x9e3779b97f4a7c15ull;
            for (size_t i = 0; i < v.size(); i += 2)
            {
                std::uint64_t word = 0;
                std::memcpy (&word, v.data() + i, i + 1 < v.size() ? sizeof word : sizeof (float));
                word = rotl (word * 0x87c37b91114253d5ull, 31) * 0x4cf5ad432745937full;
                h = rotl (h ^ word, 27) * 5 + 0x52dce729;
            }
            h ^= v.size();
            h = (h ^ (h >> 33)) * 0xff51afd7ed558ccdull;
            h = (h ^ (h >> 33)) * 0xc4ceb9fe1a85ec53ull;
            return h ^ (h >> 33);
        }

        struct Readings
        {
            std::mutex lock;
            std::vector<Reading> kept;    // the last taken or kept at the end
            std::vector<Reading> passing; // keepPassing's, likewise
        };

        Readings& readings()
        {
            static Readings r;
            return r;
        }

        bool sameReading (const Reading& r, std::uint64_t hash, size_t size, double binHz, const Range& range)
        {
            return r.hash == hash && r.size == size && r.binHz == binHz && r.lowHz == range.lowHz && r.highHz == range.highHz;
        }

        // The reading kept for the curve, if any (moved to the end: the last taken).
        bool keptReading (std::uint64_t hash, size_t size, double binHz, const Range& range, Band& band, bool& readable)
        {
            auto& r = readings();
            const std::lock_guard<std::mutex> held (r.lock);
            for (auto* table : { &r.kept, &r.passing })
            {
                auto it = std::find_if (table->begin(), table->end(),
                                        [&] (const Reading& k) { return sameReading (k, hash, size, binHz, range); });
                if (it == table->end())
                    continue;
                band = it->band;
                readable = it->readable;
                std::rotate (it, it + 1, table->end());
                return true;
            }
            return false;
        }

        Band fitBand (const std::vector<float>& responseDb, double binHz, const Range& range,
                      const Filter* fixedLow, const Filter* fixedHigh, bool& readable);

        // fitBand without fixed filters, taken from the readings kept where the curve has one.
        Band readBand (const std::vector<float>& responseDb, double binHz, const Range& range, bool& readable)
        {
            Band band;
            if (keptReading (hashOf (responseDb), responseDb.size(), binHz, range, band, readable))
                return band;
            return fitBand (responseDb, binHz, range, nullptr, nullptr, readable);
        }

        thread_local std::uint64_t fitsHere = 0;

        Band fitBand (const std::vector<float>& responseDb, double binHz, const Range& range,
                      const Filter* fixedLow, const Filter* fixedHigh, bool& readable)
        {
            ++fitsHere;
            Band band;
            Grid g;
            readable = makeGrid (responseDb, binHz, range, g);
            if (! readable)
                return band;
            auto fit = fitModel (g, fixedLow, fixedHigh);
            band.low = edgeOf (g, fit, true);
            band.high = edgeOf (g, fit, false);
            // A gentle filter whose corner the fit cannot pin, at an end with no shelf, may
            // be a shelf whose far side the measurement's own roll-off bends on: the shelf
            // in its place, when it fits at least as well and is no deeper than
            // shelfForFilterDb, is the reading (a deficit to boost, not an edge).
            // Only at the treble end: at the bass end a first-order high-pass under cabin modes
            // fits a shelf as well, and a boost below a driver's high-pass may harm it.
            for (const bool highPass : { false })
            {
                const auto& e = highPass ? band.low : band.high;
                const int shape = highPass ? fit.terms.hp : fit.terms.lp;
                if (! e.unread || e.reason != UnreadReason::notPinned || shape < 0 || e.slope > 12
                    || (highPass ? fit.terms.hpFixed || fit.terms.lowShelf : fit.terms.lpFixed || fit.terms.highShelf))
                    continue;
                Fit alt = fit;
                const double lo = g.oct.front(), hi = g.oct.back();
                if (highPass)
                {
                    alt.terms.hp = -1;
                    alt.terms.lowShelf = true;
                    alt.p.lowCorner = std::clamp (std::log2 (std::max (e.dropHz, 1.0)), std::min (lo + shelfInsideOct, lowShelfTopOct), lowShelfTopOct);
                    alt.p.lowGain = -6.0;
                }
                else
                {
                    alt.terms.lp = -1;
                    alt.terms.highShelf = true;
                    alt.p.highCorner = std::clamp (std::log2 (std::max (e.dropHz, 1.0)), highShelfBottomOct, std::max (hi - shelfInsideOct, highShelfBottomOct));
                    alt.p.highGain = -6.0;
                }
                alt.cost = costOf (g, alt.terms, alt.p);
                optimise (g, alt);
                if (shelvesInside (g, alt) && residualDb (alt.cost) <= residualDb (fit.cost)
                    && std::abs (highPass ? alt.p.lowGain : alt.p.highGain) <= shelfForFilterDb)
                {
                    fit = alt;
                    band.low = edgeOf (g, fit, true);
                    band.high = edgeOf (g, fit, false);
                }
            }
            band.model = modelOf (g, fit);
            band.fromHz = std::exp2 (g.oct.front());
            band.toHz = std::exp2 (g.oct.back());
            band.levelDb = levelOf (band);
            band.valid = ! narrow (band);
            return band;
        }

        Edge knownEdge (const Filter& filter, Source source)
        {
            Edge e;
            if (! (filter.hz > 0.0) || ! std::isfinite (filter.hz))
                return e;
            e.hz = filter.hz;
            e.source = source;
            e.slope = filter.slope;
            e.type = filter.type;
            return e;
        }
    }

    const char* reasonName (UnreadReason reason) noexcept
    {
        switch (reason)
        {
            case UnreadReason::none: return "";
            case UnreadReason::outsideRange: return "outside the range";
            case UnreadReason::inFloor: return "in the noise floor";
            case UnreadReason::notPinned: return "not pinned";
        }
        return "";
    }

    bool Band::contains (double hz) const noexcept
    {
        const double lowHz = low.boundHz(), highHz = high.boundHz();
        return (lowHz <= 0.0 || hz >= lowHz) && (highHz <= 0.0 || hz <= highHz);
    }

    Band read (const std::vector<float>& responseDb, double binHz, const Range& range)
    {
        bool readable = false;
        return readBand (responseDb, binHz, range, readable);
    }

    std::uint64_t fitsOnThisThread() noexcept { return fitsHere; }

    namespace
    {
        void keepIn (std::vector<Reading> Readings::*table, size_t most, const std::vector<float>& responseDb, double binHz,
                     const Range& range)
        {
            const auto hash = hashOf (responseDb);
            Band band;
            bool readable = false;
            if (keptReading (hash, responseDb.size(), binHz, range, band, readable))
                return;
            // Fitted without the lock: another thread may read or keep meanwhile.
            Reading reading { hash, responseDb.size(), binHz, range.lowHz, range.highHz, {}, false };
            reading.band = fitBand (responseDb, binHz, range, nullptr, nullptr, reading.readable);

            auto& r = readings();
            const std::lock_guard<std::mutex> held (r.lock);
            auto& kept = r.*table;
            const auto same = [&] (const Reading& k) { return sameReading (k, hash, responseDb.size(), binHz, range); };
            if (std::any_of (r.kept.begin(), r.kept.end(), same) || std::any_of (r.passing.begin(), r.passing.end(), same))
                return;
            if (kept.size() >= most)
                kept.erase (kept.begin());
            kept.push_back (std::move (reading));
        }
    }

    void keep (const std::vector<float>& responseDb, double binHz, const Range& range)
    {
        keepIn (&Readings::kept, keptReadings, responseDb, binHz, range);
    }

    void keepPassing (const std::vector<float>& responseDb, double binHz, const Range& range)
    {
        keepIn (&Readings::passing, passingReadings, responseDb, binHz, range);
    }

    bool levelOf (const std::vector<float>& magnitudeDb, double sampleRate, const Range& range, float& levelDb)
    {
        if (magnitudeDb.size() < 2 || ! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
            return false;
        bool readable = false;
        const auto band = readBand (magnitudeDb, sampleRate / 2.0 / (double) (magnitudeDb.size() - 1), range, readable);
        if (! readable || ! std::isfinite (band.levelDb))
            return false;
        levelDb = band.levelDb;
        return true;
    }

    bool recordedLevelOf (std::optional<float> recordedDb, const std::vector<float>& magnitudeDb, double sampleRate,
                          const Range& range, float& levelDb)
    {
        float passBand = 0.0f;
        if (! recordedDb.has_value() || ! std::isfinite (*recordedDb) || ! levelOf (magnitudeDb, sampleRate, range, passBand))
            return false;
        levelDb = *recordedDb + passBand;
        return true;
    }

    double modelDb (const Band& band, double hz, bool withFilters)
    {
        if (band.model.terms == 0 && band.model.levelDb == 0.0)
            return 0.0;
        const auto& m = band.model;
        const double o = std::log2 (hz);
        double db = m.levelDb + m.tiltDbPerOct * (o - std::log2 (m.pivotHz));
        if (m.lowShelf.exists()) db += lowShelfDb (m.lowShelf.gainDb, o - std::log2 (m.lowShelf.hz));
        if (m.highShelf.exists()) db += lowShelfDb (m.highShelf.gainDb, std::log2 (m.highShelf.hz) - o);
        if (withFilters)
            db += edgeDb (band.low, hz, true) + edgeDb (band.high, hz, false);
        return db;
    }

    double skirtEndHz (const Edge& edge, bool highPass, double withinDb)
    {
        if (! edge.exists())
            return 0.0;
        const double inward = highPass ? 1.0 : -1.0;
        double f = edge.hz;
        for (int step = 0; step < 48 * 4; ++step, f *= std::exp2 (inward / 48.0))
            if (edgeDb (edge, f, highPass) >= -withinDb)
                break;
        // A measured filter is known to a sixth of an octave in its corner and no better in its
        // shape: its skirt is taken to reach boostInsideEdgeOct further in.
        return edge.source == Source::measured ? f * std::exp2 (inward * boostInsideEdgeOct) : f;
    }

    double edgeDb (const Edge& edge, double hz, bool highPass)
    {
        if (! edge.exists() || ! (hz > 0.0))
            return 0.0;
        if (edge.source == Source::measured)
        {
            const int s = shapeIndex (shapeOfFilter ({ edge.hz, edge.slope, edge.type }));
            const double lx = std::log2 (hz / edge.hz);
            return shapeDb (shapes[s >= 0 ? s : 5], highPass ? -lx : lx);
        }
        return highPass ? highPassResponseDb ((float) hz, (float) edge.hz, edge.slope, edge.type)
                        : lowPassResponseDb ((float) hz, (float) edge.hz, edge.slope, edge.type);
    }

    Band make (const std::vector<float>& responseDb, double binHz, const Known& known)
    {
        Band band;
        const bool haveResponse = ! responseDb.empty();
        if (haveResponse)
        {
            const bool low = known.designedLow.hz > 0.0 && std::isfinite (known.designedLow.hz);
            const bool high = known.designedHigh.hz > 0.0 && std::isfinite (known.designedHigh.hz);
            bool readable = false;
            band = low || high ? fitBand (responseDb, binHz, known.range, low ? &known.designedLow : nullptr,
                                          high ? &known.designedHigh : nullptr, readable)
                               : readBand (responseDb, binHz, known.range, readable);
            if (! readable)
                return band;
        }

        const auto choose = [] (const Filter& designed, const Edge& measured, const Filter& usual)
        {
            if (designed.hz > 0.0)
                return knownEdge (designed, Source::designed);
            // An edge read as not read still bounds the band where the fit put its corner:
            // the measurement says more than the usual band of the driver's kind.
            if (measured.exists() || measured.unread)
                return measured;
            return knownEdge (usual, Source::assumed);
        };
        band.low = choose (known.designedLow, band.low, known.usualLow);
        band.high = choose (known.designedHigh, band.high, known.usualHigh);

        if (! haveResponse)
        {
            band.valid = true;
            return band;
        }
        band.levelDb = levelOf (band);
        band.valid = ! narrow (band);
        return band;
    }

    float smoothedDb (const std::vector<float>& responseDb, double binHz, double hz)
    {
        if (responseDb.size() < 2 || ! (binHz > 0.0) || ! (hz > 0.0))
            return std::nanf ("");
        const long last = (long) responseDb.size() - 1;
        const long lo = std::clamp ((long) std::lround (hz * std::exp2 (-smoothingOct / 2.0) / binHz), 0L, last);
        const long hi = std::clamp ((long) std::lround (hz * std::exp2 (smoothingOct / 2.0) / binHz), 0L, last);
        return (float) powerMean (responseDb, lo, hi);
    }

    bool insideEdges (const Band& band, double hz) noexcept
    {
        const double inset = std::exp2 (boostInsideEdgeOct);
        // An edge that could not be placed still bounds the band where the fit put its corner.
        const double low = band.low.boundHz(), high = band.high.boundHz();
        if (low > 0.0 && hz < low * inset)
            return false;
        if (high > 0.0 && hz > high / inset)
            return false;
        return true;
    }

    bool mayBoost (const Band& band, const std::vector<float>& responseDb, double binHz, double hz)
    {
        if (! band.valid || ! insideEdges (band, hz))
            return false;
        if (responseDb.empty())
            return true;
        const float l = smoothedDb (responseDb, binHz, hz);
        // A shelf or tilt of the model is a deficit of the band itself: the depth is taken
        // from what the model says there, not from the band's level.
        const double reference = band.model.terms > 0 ? std::min ((double) band.levelDb, modelDb (band, hz, false)) : (double) band.levelDb;
        return std::isfinite (l) && (double) l >= reference - (double) unfillableDeficitDb;
    }
}
