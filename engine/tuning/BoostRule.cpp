/*
 * Judges whether a dip in a frequency response is a null that no boost should fill. A response
 * first becomes a grid of deviations in equal octave steps, against a given target or, through
 * shapeGrid, against its own pass band. inNull then finds the bottom of the dip near a frequency,
 * measures its width at half depth and leaves the verdict to isNull. nullBottomHz uses the same
 * search, so both speak of the same dip.
 */
#include "engine/tuning/BoostRule.h"

#include "engine/dsp/DspHelpers.h"

#include <algorithm>
#include <cmath>

namespace BoostRule
{
    bool isNull (double widthOct, float depthDb)
    {
        // A 4 dB dip 0.25 octave wide is a null, as is one of 8 dB and 0.8 octave; 5 dB at 0.8
        // octave is not. At exactly 6 dB only the narrow limit applies.
        return depthDb >= shallowestNullDb && (widthOct < narrowestBoostOct || (depthDb > deepestBoostDb && widthOct < broadestNullOct));
    }

    DeviationGrid deviationGrid (const std::vector<float>& responseDb, double binHz,
                                 const std::function<float (float hz)>& targetDb, double lowHz, double highHz)
    {
        DeviationGrid grid;
        // The negated comparisons also catch NaN. The empty grid returned makes inNull false and
        // nullBottomHz give back its hz.
        if (responseDb.size() < 2 || ! (binHz > 0.0) || ! (lowHz > 0.0) || ! (highHz > lowHz) || ! targetDb)
            return grid;
        // The slack keeps rounding in the repeated product from dropping the last point: 100 to
        // 200 Hz gives 49 points.
        for (double f = lowHz; f <= highHz * 1.0001; f *= std::exp2 (gridStepOct))
        {
            float a = bandAverage (responseDb, binHz, (float) f, nullResolutionOct);
            if (! std::isfinite (a))
            {
                // A bin that is not a number is left out, not read as a null.
                const double half = std::exp2 (0.5 * (double) nullResolutionOct);
                const auto last = (long) responseDb.size() - 1;
                // At 1000 Hz with 10 Hz bins the band runs from 971.5 to 1029.3 Hz, bins 97 to
                // 103. Clamping keeps the indices inside the response.
                const long lo = std::clamp ((long) std::lround (f / half / binHz), 0L, last);
                const long hi = std::clamp ((long) std::lround (f * half / binHz), 0L, last);
                double sum = 0.0;
                int count = 0;
                for (long i = lo; i <= hi; ++i)
                    if (std::isfinite (responseDb[(size_t) i]))
                    {
                        // The mean is taken over power, not dB: bins of 0 and -10 dB average to
                        // 0.55, about -2.6 dB.
                        sum += std::pow (10.0, 0.1 * (double) responseDb[(size_t) i]);
                        ++count;
                    }
                if (count > 0 && sum > 0.0)
                    a = (float) (10.0 * std::log10 (sum / count));
            }
            const float d = a - targetDb ((float) f);
            grid.hz.push_back ((float) f);
            grid.db.push_back (std::isfinite (d) ? d : -1000.0f);
        }
        return grid;
    }

    DeviationGrid shapeGrid (const std::vector<float>& responseDb, double binHz, const PassBand::Band& band,
                             double lowHz, double highHz)
    {
        // The lambda may hold band by reference because deviationGrid calls it only before
        // returning.
        return deviationGrid (responseDb, binHz, [&band] (float f)
        {
            return (float) (band.levelDb + PassBand::edgeDb (band.low, f, true) + PassBand::edgeDb (band.high, f, false));
        }, lowHz, highHz);
    }

    namespace
    {
        int bottomIndex (const DeviationGrid& grid, double hz)
        {
            const auto& freqs = grid.hz;
            const auto& deviation = grid.db;
            const int n = (int) freqs.size();
            if (n == 0 || ! (hz > 0.0))
                return -1;
            int bottom = -1;
            for (int j = 0; j < n; ++j)
                if (std::abs (std::log2 ((double) freqs[(size_t) j] / hz)) <= PassBand::boostInsideEdgeOct
                    && (bottom < 0 || deviation[(size_t) j] < deviation[(size_t) bottom]))
                    bottom = j;
            if (bottom < 0)
                return -1;
            // Downhill to the dip's own bottom.
            for (bool moved = true; moved;)
            {
                // Each move goes to a strictly lower point, so the walk ends; it stops on a flat
                // stretch and may leave the window around hz.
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
            return bottom;
        }
    }

    double nullBottomHz (const DeviationGrid& grid, double hz)
    {
        const int bottom = bottomIndex (grid, hz);
        return bottom < 0 ? hz : (double) grid.hz[(size_t) bottom];
    }

    bool inNull (const DeviationGrid& grid, double hz)
    {
        const auto& freqs = grid.hz;
        const auto& deviation = grid.db;
        const int n = (int) freqs.size();
        // A dip needs a bottom and a neighbour on either side.
        if (n < 3)
            return false;
        const int bottom = bottomIndex (grid, hz);
        if (bottom < 0)
            return false;
        const float depth = -deviation[(size_t) bottom];
        if (! (depth > 0.0f))
            return false;

        // Its width at half its depth, the crossings interpolated; a dip that runs to an
        // end of the grid is a shelf.
        const float half = -0.5f * depth;
        // The lower and upper crossing, as log2 of Hz, so that their difference is a width in
        // octaves.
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
            // For a 6 dB dip half is -3; with a = -4 and b = -2, t is 0.5 and the edge lies half a
            // step, 1/96 octave, beyond point j.
            const double t = b != a ? std::clamp (((double) half - a) / (b - a), 0.0, 1.0) : 0.0;
            edges[step > 0 ? 1 : 0] = std::log2 ((double) freqs[(size_t) j]) + t * step * gridStepOct;
        }
        return isNull (edges[1] - edges[0], depth);
    }
}
