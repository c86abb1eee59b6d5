#include "engine/tuning/PassBand.h"

#include "engine/dsp/DspHelpers.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace PassBand
{
    namespace
    {
        // Points of the response more than this under the level are left out of the fit of
        // an edge's filter shape (they are the floor, not the filter).
        constexpr float fitFloorDb = 40.0f;
        // The fit of an edge reaches this many octaves inside it: enough of the band to hold
        // the level, which a first-order slope alone leaves open (its corner and level trade).
        constexpr int fitInsideOct = 2;
        constexpr double lowestHz = 20.0, highestHz = 20000.0;

        struct Shape
        {
            int order;     // Butterworth order of one filter; a Linkwitz-Riley is two of them
            bool linkwitz;
        };
        constexpr Shape shapes[] = { { 1, false }, { 2, false }, { 3, false }, { 4, false }, { 6, false },
                                     { 8, false }, { 1, true },  { 2, true },  { 4, true } };

        // A shape's level at x = f / fc for a low-pass (fc / f for a high-pass), in dB.
        double shapeDb (const Shape& shape, double x)
        {
            const double one = -10.0 * std::log10 (1.0 + std::pow (x, 2 * shape.order));
            return shape.linkwitz ? 2.0 * one : one;
        }

        constexpr int numShapes = (int) std::size (shapes);
        // Corners tried: within an octave and a half of the drop, in half steps of the grid.
        constexpr int cornerReach = 3 * gridPerOct;
        constexpr int fitBeyondOct = 2;
        // A gentle shape's corner (this slope or less, dB per octave) is stated only where
        // fits over a shorter stretch inside or beyond the drop put it within steadyCornerOct
        // of the full fit's, and where the curve climbs back by no more than nullReturnDb
        // within nullSearchOct octaves beyond the drop (a null there).
        constexpr int gentleSlope = 18;
        constexpr double steadyCornerOct = 1.0 / 8.0;
        constexpr int nullSearchOct = 3;
        constexpr float nullReturnDb = 6.0f;
        // A measurement's own roll-off (a sweep's) lies below ownLowHz and above ownHighHz;
        // the usable range ends usableEndOct inside them. There a curve that still falls
        // endFallDb over endFallOct octaves, and endKeptFallDb over the outermost half
        // octave, falls as a filter does (see read).
        constexpr double ownLowHz = 25.0, ownHighHz = 19000.0;
        constexpr double usableEndOct = 1.0 / 6.0;
        constexpr double endFallOct = 1.5;
        constexpr float endFallDb = 3.5f;
        constexpr float endKeptFallDb = 0.9f;

        // Every shape's level at x = 2^(m / (2 gridPerOct)): the fit's corners lie on half
        // steps of the grid, so x only takes these values and no logarithm is taken per point.
        struct ShapeTable
        {
            static constexpr int reach = 2 * 12 * gridPerOct + 2 * cornerReach;
            std::vector<double> values;
            ShapeTable()
            {
                values.resize ((size_t) numShapes * (2 * reach + 1));
                for (int s = 0; s < numShapes; ++s)
                    for (int m = -reach; m <= reach; ++m)
                        values[(size_t) (s * (2 * reach + 1) + m + reach)] = shapeDb (shapes[s], std::exp2 ((double) m / (2 * gridPerOct)));
            }
            double db (int s, int m) const
            {
                m = std::clamp (m, -reach, reach);
                return values[(size_t) (s * (2 * reach + 1) + m + reach)];
            }
        };

        const ShapeTable& shapeTable()
        {
            static const ShapeTable table;
            return table;
        }

        float medianOf (std::vector<float> v)
        {
            if (v.empty())
                return 0.0f;
            std::nth_element (v.begin(), v.begin() + (std::ptrdiff_t) (v.size() / 2), v.end());
            return v[v.size() / 2];
        }

        bool readable (const std::vector<float>& responseDb, double binHz)
        {
            return responseDb.size() >= 16 && binHz > 0.0 && std::isfinite (binHz);
        }

        // The smoothed response on the reading grid; false when it cannot be read.
        bool smoothedGrid (const std::vector<float>& responseDb, double binHz, std::vector<double>& grid,
                           std::vector<float>& level)
        {
            grid.clear();
            level.clear();
            if (! readable (responseDb, binHz))
                return false;
            const double top = std::min (highestHz, binHz * (double) (responseDb.size() - 1) / std::exp2 (smoothingOct / 2.0));
            if (top < 4.0 * lowestHz)
                return false;
            for (int i = 0;; ++i)
            {
                // Exact powers of two apart, so that the shapes' table lines up with the grid.
                const double f = lowestHz * std::exp2 ((double) i / gridPerOct);
                if (f > top * 1.0000001)
                    break;
                const float l = bandAverage (responseDb, binHz, (float) f, smoothingOct);
                if (! std::isfinite (l))
                    return false;
                grid.push_back (f);
                level.push_back (l);
            }
            return grid.size() >= 2 * (size_t) gridPerOct;
        }

        float levelBetween (const std::vector<double>& grid, const std::vector<float>& level, double lowHz, double highHz)
        {
            std::vector<float> inside;
            for (size_t k = 0; k < grid.size(); ++k)
                if ((lowHz <= 0.0 || grid[k] >= lowHz) && (highHz <= 0.0 || grid[k] <= highHz))
                    inside.push_back (level[k]);
            return medianOf (std::move (inside));
        }

        // How far the level of the band is taken at an edge: the corner, or for an edge not
        // read where the curve last holds the band's level (the band may end further in).
        double levelBoundHz (const Edge& edge)
        {
            return (edge.hz > 0.0 || edge.reachHz <= 0.0) ? edge.boundHz() : edge.reachHz;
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

    bool Band::contains (double hz) const noexcept
    {
        const double lowHz = low.boundHz(), highHz = high.boundHz();
        return (lowHz <= 0.0 || hz >= lowHz) && (highHz <= 0.0 || hz <= highHz);
    }

    Band read (const std::vector<float>& responseDb, double binHz)
    {
        Band band;
        std::vector<double> grid;
        std::vector<float> level;
        if (! smoothedGrid (responseDb, binHz, grid, level))
            return band;
        const int n = (int) grid.size();
        // Above a fifth of the sample rate a digital filter's slope steepens (the bilinear
        // transform's warping) and no analogue shape follows it: the fits leave it out.
        const double warpFreeHz = 0.2 * 2.0 * binHz * (double) (responseDb.size() - 1);

        // A first level: the median of what lies within coreBelowDb of the loudest point.
        const auto loudestAt = std::max_element (level.begin(), level.end());
        const float loudest = *loudestAt;
        std::vector<float> core;
        for (const float v : level)
            if (v >= loudest - coreBelowDb)
                core.push_back (v);
        // A core narrower than an octave is a peak standing on the response, no pass band:
        // the first level is then the median of all of it.
        float passDb = core.size() < (size_t) (coreMinOct * gridPerOct) ? medianOf (level) : medianOf (core);
        const int start = (int) (loudestAt - level.begin());
        const auto& table = shapeTable();

        const auto at = [&] (int j) { return level[(size_t) std::clamp (j, 0, n - 1)]; };

        // A shape's level at grid point i for an edge (dir -1 a high-pass, +1 a low-pass).
        const auto edgeDb = [&] (const Edge& edge, int dir, size_t i)
        {
            if (! edge.exists())
                return 0.0;
            const Shape shape { edge.slope / (edge.type == linkwitzRiley ? 12 : 6), edge.type == linkwitzRiley };
            return shapeDb (shape, dir < 0 ? edge.hz / grid[i] : grid[i] / edge.hz);
        };

        // The filter shape that fits the curve best over a stretch around the drop at j, from
        // insideOct octaves inside to beyondOct beyond (points in the floor left out), with
        // the filter at the other end as found so far and the level free (a gentle filter's
        // skirt reaches into the band): its corner, slope and family, the level of the shape
        // and how closely it fits (the RMS of what is left).
        const auto fitCorner = [&] (int j, int dir, const Edge& other, int insideOct, int beyondOct)
        {
            Edge edge;
            const int from = std::max (0, std::min (j - dir * insideOct * gridPerOct, j + dir * beyondOct * gridPerOct));
            const int to = std::min (n - 1, std::max (j - dir * insideOct * gridPerOct, j + dir * beyondOct * gridPerOct));
            std::vector<double> rest;
            for (int i = from; i <= to; ++i)
                rest.push_back ((double) level[(size_t) i] - edgeDb (other, -dir, (size_t) i));
            double best = 1.0e30;
            for (int s = 0; s < numShapes; ++s)
                for (int k = -cornerReach; k <= cornerReach; ++k)
                {
                    // Corners within an octave and a half of the drop: where the level of
                    // the band near the edge differs from the median, the drop moves.
                    double sum = 0.0, sumSq = 0.0;
                    int count = 0;
                    for (int i = from; i <= to; ++i)
                    {
                        if (level[(size_t) i] < passDb - fitFloorDb || grid[(size_t) i] > warpFreeHz)
                            continue;
                        // x = fc / f for a high-pass, f / fc for a low-pass, in steps of the table.
                        const int m = dir < 0 ? 2 * (j - i) + k : 2 * (i - j) - k;
                        const double e = rest[(size_t) (i - from)] - table.db (s, m);
                        sum += e;
                        sumSq += e * e;
                        ++count;
                    }
                    if (count < 4)
                        continue;
                    const double variance = sumSq / count - (sum / count) * (sum / count);
                    if (variance < best)
                    {
                        best = variance;
                        edge.hz = grid[(size_t) j] * std::exp2 ((double) k / (2 * gridPerOct));
                        edge.slope = 6 * shapes[s].order * (shapes[s].linkwitz ? 2 : 1);
                        edge.type = shapes[s].linkwitz ? linkwitzRiley : butterworth;
                        edge.fitLevelDb = (float) (sum / count);
                    }
                }
            edge.fitRmsDb = (float) std::sqrt (std::max (0.0, best));
            return edge;
        };

        // Where a band whose edge is not read ends, for a drop at grid point j: at the drop,
        // unless the drop is the flank of a null beside the edge. Then the curve, going
        // outward, climbs back out of the null by more than nullReturnDb to a lobe within
        // unfillableDeficitDb of the level, and beyond the lobe falls away as a filter does
        // (never back by more than edgeReturnDb over two octaves, edgeFallDb down an octave
        // beyond): the null lies inside the band (a reflection's first null just inside a
        // steep high-pass), and the band ends where the curve drops edgeDropDb under the lobe.
        // A gentle slope's lobes beyond the corner rise and fall with the comb, or fall too
        // slowly: the drop stays.
        const auto boundPastNull = [&] (int j, int dir)
        {
            float lowest = level[(size_t) j];
            int lobe = -1;
            for (int k = j; k >= 0 && k < n && std::abs (k - j) <= nullSearchOct * gridPerOct; k += dir)
            {
                lowest = std::min (lowest, level[(size_t) k]);
                if (level[(size_t) k] - lowest > nullReturnDb)
                {
                    while (k + dir >= 0 && k + dir < n && level[(size_t) (k + dir)] >= level[(size_t) k])
                        k += dir;
                    lobe = k;
                    break;
                }
            }
            if (lobe < 0 || level[(size_t) lobe] < passDb - unfillableDeficitDb)
                return j;
            const float top = level[(size_t) lobe];
            float least = top;
            for (int k = lobe; k >= 0 && k < n && std::abs (k - lobe) <= fitBeyondOct * gridPerOct; k += dir)
            {
                least = std::min (least, level[(size_t) k]);
                if (level[(size_t) k] - least > edgeReturnDb)
                    return j;
            }
            if (at (lobe + dir * gridPerOct) > top - edgeFallDb)
                return j;
            int end = lobe;
            while (end + dir >= 0 && end + dir < n && level[(size_t) (end + dir)] >= top - edgeDropDb)
                end += dir;
            return end;
        };

        // A gentle fall beyond the drop at j (gentleSlope or less over the second octave
        // beyond: the first holds the knee of a steep filter, whose corner lies beyond the
        // drop; over what there is of the first where the curve ends within two octaves; with
        // less than half an octave beyond, the drop is the measurement's own end, no filter's)
        // reaches the band's drop line further out than the filter's corner: under the lobe
        // a reflection's comb lifts the bass by (up to 5 dB over the band's median, its
        // first null inside), or below a short band whose median the slope itself pulls
        // down (a subwoofer behind a first-order low-pass). Where under the lobe the corner
        // lies is not known: the band ends at the lobe's top, the highest point within two
        // octaves inside the drop (not past the loudest point), when the comb's null lies
        // inside it (the curve falls edgeDropDb under the top before it climbs over it); else
        // where the curve falls edgeDropDb under that top. A steep fall, or a top more than
        // edgeDropDb over the band's level (a resonance inside the band, higher than a comb's
        // lobe stands over the median it lifts), ends the band at the drop; the band never
        // ends beyond it.
        const auto boundUnderLobe = [&] (int j, int dir)
        {
            const int beyond = std::clamp (j + dir * gridPerOct, 0, n - 1), further = j + dir * 2 * gridPerOct;
            const int room = std::abs (beyond - j);
            if (2 * room < gridPerOct)
                return j;
            const float fall = further >= 0 && further < n ? at (beyond) - at (further)
                                                           : (at (j) - at (beyond)) * (float) gridPerOct / (float) room;
            if (fall > (float) gentleSlope)
                return j;
            int top = j;
            for (int k = j; k >= 0 && k < n && std::abs (k - j) <= 2 * gridPerOct; k -= dir)
            {
                if (level[(size_t) k] > level[(size_t) top])
                    top = k;
                if (k == start)
                    break;
            }
            const float peak = level[(size_t) top];
            if (peak > passDb + edgeDropDb)
                return j;
            for (int k = top; k >= 0 && k < n && level[(size_t) k] <= peak; k -= dir)
                if (level[(size_t) k] < peak - edgeDropDb)
                    return top;
            int end = top;
            while (end != j && level[(size_t) (end + dir)] >= peak - edgeDropDb)
                end += dir;
            return end;
        };

        // An edge not read at the drop j: the level reaches to the drop (past a null beside
        // it), the band ends there or, for a gentle fall, where the fall begins.
        const auto notRead = [&] (Edge& edge, int j, int dir)
        {
            const int reach = boundPastNull (j, dir);
            edge.hz = 0.0;
            edge.source = Source::none;
            edge.unread = true;
            edge.reachHz = grid[(size_t) reach];
            edge.dropHz = grid[(size_t) (reach != j ? reach : boundUnderLobe (j, dir))];
        };

        // Whether the curve at the end of the usable range still falls away as a filter's
        // slope does: edgeFallDb or more under the level at the end (or beyond it), endFallDb
        // under where it lies endFallOct octaves inside, and still endKeptFallDb under where it
        // lies half an octave inside. Each level is the mean over a third of an octave, against
        // the noise of a live curve; the stretches are whole half octaves, so that the ripple
        // of cabin modes (a half octave apart) cancels. A first-order slope an octave beyond
        // its corner falls about 5 dB over the octave and a half and 2 dB over the last half
        // octave; a bass shelf flattens out towards the end (a steep one falls over the octave
        // and a half, but hardly over the last half octave), and the measurement's own roll-off
        // lies beyond the end.
        const auto fallsAtTheEnd = [&] (int dir)
        {
            const double endHz = dir < 0 ? ownLowHz * std::exp2 (usableEndOct) : ownHighHz / std::exp2 (usableEndOct);
            int end = dir < 0 ? 0 : n - 1;
            while (end - dir >= 0 && end - dir < n
                   && (dir < 0 ? grid[(size_t) end] < endHz * 0.9999999 : grid[(size_t) end] > endHz * 1.0000001))
                end -= dir;
            const int w = gridPerOct / 3, span = (int) std::lround (endFallOct * gridPerOct);
            const auto meanFrom = [&] (int from)
            {
                double sum = 0.0;
                for (int k = 0; k < w; ++k)
                    sum += level[(size_t) (from - dir * k)];
                return sum / w;
            };
            const int last = end - dir * (span + w - 1);
            if (last < 0 || last >= n)
                return false;
            const double outer = meanFrom (end), inner = meanFrom (end - dir * span);
            const double half = meanFrom (end - dir * gridPerOct / 2);
            float deepest = level[(size_t) (end - dir * (w - 1))];
            for (int k = end - dir * (w - 1); k >= 0 && k < n; k += dir)
                deepest = std::min (deepest, level[(size_t) k]);
            return deepest <= passDb - edgeFallDb && inner - outer >= endFallDb && half - outer >= endKeptFallDb;
        };

        const auto findEdge = [&] (int dir, const Edge& other)
        {
            Edge edge;
            const float drop = passDb - edgeDropDb;
            for (int j = start; j + dir >= 0 && j + dir < n; j += dir)
            {
                if (! (level[(size_t) j] >= drop && level[(size_t) (j + dir)] < drop))
                    continue;
                bool stays = true;
                for (int k = j + dir; k >= 0 && k < n && std::abs (k - j) <= 2 * gridPerOct; k += dir)
                    stays = stays && level[(size_t) k] < drop + edgeReturnDb;
                const int octave = j + dir * gridPerOct, twoOctaves = j + dir * 2 * gridPerOct;
                const bool room = octave >= 0 && octave < n;
                const bool falls = ! room || at (octave) <= passDb - edgeFallDb;
                const bool goesOn = ! room || at (octave) <= passDb - floorDb || at (twoOctaves) <= at (octave) - keptFallDb
                                    || std::min (at (octave), at (twoOctaves)) <= passDb - unfillableDeficitDb
                                    || twoOctaves < 0 || twoOctaves >= n;
                if (stays && falls && goesOn)
                {
                    edge = fitCorner (j, dir, other, fitInsideOct, fitBeyondOct);
                    edge.source = Source::measured;
                    edge.dropHz = grid[(size_t) j];
                    // A gentle slope's corner and level trade: a reflection's comb bends the
                    // curve near the edge and the best shape's corner moves an octave or more,
                    // with a good fit. Such a corner is stated only when the curve pins it:
                    // no null beyond the edge (the curve climbing back out of one; its flank
                    // steepens the slope and moves the corner outward), and the same corner
                    // whichever shorter stretch around the edge is fitted.
                    // A corner is pinned only by curve beyond it: half an octave of points
                    // the fit could use (not in the floor, not warped) past the corner.
                    int outermost = -1;
                    for (int k = j; k >= 0 && k < n && std::abs (k - j) <= fitBeyondOct * gridPerOct; k += dir)
                        if (level[(size_t) k] >= passDb - fitFloorDb && grid[(size_t) k] <= warpFreeHz)
                            outermost = k;
                    bool steady = edge.exists() && outermost >= 0
                                  && (double) dir * std::log2 (grid[(size_t) outermost] / edge.hz) >= 0.5;
                    if (edge.slope <= gentleSlope)
                    {
                        float lowest = level[(size_t) j];
                        for (int k = j; k >= 0 && k < n && std::abs (k - j) <= nullSearchOct * gridPerOct; k += dir)
                        {
                            if (level[(size_t) k] < passDb - fitFloorDb)
                                break;
                            lowest = std::min (lowest, level[(size_t) k]);
                            steady = steady && level[(size_t) k] - lowest <= nullReturnDb;
                        }
                        for (const auto [inside, beyond] : { std::pair { fitInsideOct, 1 }, std::pair { 1, fitBeyondOct } })
                        {
                            const auto again = fitCorner (j, dir, other, inside, beyond);
                            steady = steady && std::abs (std::log2 (again.hz / edge.hz)) <= steadyCornerOct;
                        }
                    }
                    if (edge.fitRmsDb > unreadFitRmsDb || ! steady)
                    {
                        // The curve falls away here, but no filter's shape follows it, or the
                        // curve does not pin a gentle shape's corner (a reflection's comb on the
                        // slope): where the corner lies is not known.
                        notRead (edge, j, dir);
                    }
                    return edge;
                }
            }
            // No drop qualified, yet the curve may still fall away: a reflection's null next
            // to the edge takes the curve under the drop line before the filter does, and the
            // comb's next lobe climbs back over it (the drop does not stay), so every crossing
            // fails. Where the curve's last octave lies deeper under the level than a boost
            // fills (not only the measurement's own roll-off at its very end), the end is
            // not open: it is an edge not read, its drop where the curve last reaches the
            // drop line. (Left open, the band took in the whole skirt and its median level
            // fell 5 - 9 dB.) So is an end where a gentle slope lies only a little under the
            // drop line around its corner (a first-order high-pass on a live curve: an octave
            // beyond the drop the curve is not yet edgeFallDb down), but keeps falling as a
            // filter does to the end of the usable range (fallsAtTheEnd). (Left open, 25 Hz
            // was boosted +6 dB, where the filter has the driver 8 dB down.)
            const int outer = dir < 0 ? 0 : n - 1;
            float outermostOctave = level[(size_t) outer];
            for (int k = outer; k >= 0 && k < n && std::abs (k - outer) < gridPerOct; k -= dir)
                outermostOctave = std::max (outermostOctave, level[(size_t) k]);
            if (outermostOctave < passDb - unfillableDeficitDb || fallsAtTheEnd (dir))
            {
                int last = start;
                for (int k = start; k >= 0 && k < n; k += dir)
                    if (level[(size_t) k] >= drop)
                        last = k;
                notRead (edge, last, dir);
            }
            return edge;
        };

        for (int round = 0; round < 3; ++round)
        {
            band.low = findEdge (-1, band.high);
            band.high = findEdge (+1, band.low);
            if (band.low.boundHz() > 0.0 || band.high.boundHz() > 0.0)
                passDb = levelBetween (grid, level, levelBoundHz (band.low), levelBoundHz (band.high));
        }
        band.levelDb = passDb;
        band.fromHz = grid.front();
        band.toHz = grid.back();
        band.valid = true;
        return band;
    }

    Band make (const std::vector<float>& responseDb, double binHz, const Known& known)
    {
        Band band;
        const bool haveResponse = ! responseDb.empty();
        if (haveResponse)
        {
            band = read (responseDb, binHz);
            if (! band.valid)
                return band;
        }

        const auto choose = [] (const Filter& designed, const Edge& measured, const Filter& usual)
        {
            if (designed.hz > 0.0)
                return knownEdge (designed, Source::designed);
            // An edge read as not read still bounds the band where the curve drops: the
            // measurement says more than the usual band of the driver's kind.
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
        std::vector<double> grid;
        std::vector<float> level;
        if (smoothedGrid (responseDb, binHz, grid, level))
        {
            const float l = levelBetween (grid, level, levelBoundHz (band.low), levelBoundHz (band.high));
            // A band that holds none of the grid (edges crossed) keeps the level read.
            if (std::any_of (grid.begin(), grid.end(), [&] (double f) { return band.contains (f); }))
                band.levelDb = l;
        }
        return band;
    }

    float smoothedDb (const std::vector<float>& responseDb, double binHz, double hz)
    {
        if (responseDb.size() < 2 || ! (binHz > 0.0))
            return std::nanf ("");
        return bandAverage (responseDb, binHz, (float) hz, smoothingOct);
    }

    bool insideEdges (const Band& band, double hz) noexcept
    {
        const double inset = std::exp2 (boostInsideEdgeOct);
        // An edge that could not be placed still bounds the band where the curve drops.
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
        return std::isfinite (l) && l >= band.levelDb - unfillableDeficitDb;
    }
}
