#include "engine/tuning/BoostRule.h"

#include "engine/dsp/DspHelpers.h"

#include <algorithm>
#include <cmath>

namespace BoostRule
{
    bool isNull (double widthOct, float depthDb)
    {
        return depthDb > 0.0f && (widthOct < narrowestBoostOct || (depthDb > deepestBoostDb && widthOct < broadestNullOct));
    }

    DeviationGrid deviationGrid (const std::vector<float>& responseDb, double binHz,
                                 const std::function<float (float hz)>& targetDb, double lowHz, double highHz)
    {
        DeviationGrid grid;
        if (responseDb.size() < 2 || ! (binHz > 0.0) || ! (lowHz > 0.0) || ! (highHz > lowHz) || ! targetDb)
            return grid;
        for (double f = lowHz; f <= highHz * 1.0001; f *= std::exp2 (gridStepOct))
        {
            const float d = bandAverage (responseDb, binHz, (float) f, nullResolutionOct) - targetDb ((float) f);
            grid.hz.push_back ((float) f);
            grid.db.push_back (std::isfinite (d) ? d : -1000.0f);
        }
        return grid;
    }

    bool inNull (const DeviationGrid& grid, double hz)
    {
        const auto& freqs = grid.hz;
        const auto& deviation = grid.db;
        const int n = (int) freqs.size();
        if (n < 3 || ! (hz > 0.0))
            return false;
        int bottom = -1;
        for (int j = 0; j < n; ++j)
            if (std::abs (std::log2 ((double) freqs[(size_t) j] / hz)) <= 1.0 / 6.0
                && (bottom < 0 || deviation[(size_t) j] < deviation[(size_t) bottom]))
                bottom = j;
        if (bottom < 0)
            return false;
        // Downhill to the dip's own bottom.
        for (bool moved = true; moved;)
        {
            moved = false;
            for (const int step : { -1, +1 })
            {
                const int k = bottom + step;
                if (k >= 0 && k < n && deviation[(size_t) k] < deviation[(size_t) bottom])
                {
                    bottom = k;
                    moved = true;
                }
            }
        }
        const float depth = -deviation[(size_t) bottom];
        if (! (depth > 0.0f))
            return false;

        // Its width at half its depth, the crossings interpolated; a dip that runs to an
        // end of the grid is a shelf.
        const float half = -0.5f * depth;
        double edges[2] {};
        for (const int step : { -1, +1 })
        {
            int j = bottom;
            while (j + step >= 0 && j + step < n && deviation[(size_t) (j + step)] <= half)
                j += step;
            const int k = j + step;
            if (k < 0 || k >= n)
                return false;
            const double a = deviation[(size_t) j], b = deviation[(size_t) k];
            const double t = b != a ? std::clamp (((double) half - a) / (b - a), 0.0, 1.0) : 0.0;
            edges[step > 0 ? 1 : 0] = std::log2 ((double) freqs[(size_t) j]) + t * step * gridStepOct;
        }
        return isNull (edges[1] - edges[0], depth);
    }

    namespace
    {
        constexpr int pointsPerOct = 24;
        constexpr int slopeSpan = 4; // slopes over a sixth of an octave

        // Index of the grid point where a roll-off at the end 'end' of the level curve
        // starts, walking towards 'inward' (+1 or -1); -1 when that end is no roll-off.
        int rollOffStart (const std::vector<float>& level, int end, int inward)
        {
            const int n = (int) level.size();
            const auto inside = [n] (int j) { return j >= 0 && j < n; };
            // The continuous rise from the end inward (a tenth of a dB of ripple allowed).
            int top = end;
            while (inside (top + inward) && level[(size_t) (top + inward)] >= level[(size_t) top] - 0.1f)
                top += inward;
            if (level[(size_t) top] - level[(size_t) end] < rollOffFallDb)
                return -1;

            const auto slope = [&] (int j) // dB per octave rising inward from j
            {
                const int k = std::clamp (j + inward * slopeSpan, 0, n - 1);
                return k == j ? 0.0f : (level[(size_t) k] - level[(size_t) j]) * (float) pointsPerOct / (float) std::abs (k - j);
            };
            int steepest = end;
            for (int j = end; j != top; j += inward)
                if (slope (j) > slope (steepest))
                    steepest = j;
            if (slope (steepest) < rollOffSlopeDbPerOct)
                return -1;
            // A filter goes on falling right to the end; a level floor that rises into a
            // peak or a bump is no roll-off.
            for (int j = end; j != steepest; j += inward)
                if (slope (j) < passBandSlopeDbPerOct)
                    return -1;

            // Inward from the steepest point while the fall still grows steeper than the pass
            // band's, at most to the top of the rise.
            int start = steepest;
            while (start != top && slope (start) >= passBandSlopeDbPerOct)
                start += inward;
            return start;
        }
    }

    Range boostRange (const std::vector<float>& responseDb, double binHz, double fromHz, double toHz)
    {
        Range range;
        if (responseDb.size() < 16 || ! (binHz > 0.0) || ! (fromHz > 0.0) || ! (toHz > fromHz))
            return range;
        const double top = std::min (toHz, binHz * (double) (responseDb.size() - 1));
        if (! (top > fromHz))
            return range;

        std::vector<double> grid;
        for (double f = fromHz; f <= top; f *= std::exp2 (1.0 / pointsPerOct))
            grid.push_back (f);
        if (grid.size() < (size_t) (4 * slopeSpan))
            return range;
        std::vector<float> level (grid.size());
        for (size_t j = 0; j < grid.size(); ++j)
        {
            level[j] = bandAverage (responseDb, binHz, (float) grid[j], 1.0f / 6.0f);
            if (! std::isfinite (level[j]))
                return range; // a curve that cannot be read is judged whole
        }

        const int last = (int) grid.size() - 1;
        const int low = rollOffStart (level, 0, +1);
        const int high = rollOffStart (level, last, -1);
        if (low >= 0 && high >= 0 && low >= high)
            return range; // no pass band between two roll-offs: nothing to tell apart
        if (low >= 0)
            range.lowHz = grid[(size_t) low];
        if (high >= 0)
            range.highHz = grid[(size_t) high];
        return range;
    }
}
