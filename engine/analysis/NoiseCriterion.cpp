/*
 * Sums a dB spectrum into octave-band levels and rates them against a table of limit curves. The
 * levels and the limits must keep the same band order, since the rating compares them by index. A
 * band left at -120 lies under every limit and so never decides the rating.
 */
#include "engine/analysis/NoiseCriterion.h"

#include "engine/dsp/DspHelpers.h"

#include <algorithm>
#include <cmath>

const std::array<NoiseCriterionCurve, 11> noiseCriterionCurves { {
    { 15, { 47, 36, 29, 22, 17, 14, 12, 11 } },
    { 20, { 51, 40, 33, 26, 22, 19, 17, 16 } },
    { 25, { 54, 44, 37, 31, 27, 24, 22, 21 } },
    { 30, { 57, 48, 41, 35, 31, 29, 28, 27 } },
    { 35, { 60, 52, 45, 40, 36, 34, 33, 32 } },
    { 40, { 64, 56, 50, 45, 41, 39, 38, 37 } },
    { 45, { 67, 60, 54, 49, 46, 44, 43, 42 } },
    { 50, { 71, 64, 58, 54, 51, 49, 48, 47 } },
    { 55, { 74, 67, 62, 58, 56, 54, 53, 52 } },
    { 60, { 77, 71, 67, 63, 61, 59, 58, 57 } },
    { 65, { 80, 75, 71, 68, 66, 64, 63, 62 } },
} };

namespace
{
    // Bin index of a frequency edge given in bins: truncated, held inside 1 .. n - 1.
    int edgeIndex (double bins, int n)
    {
        auto k = (long long) bins; // truncation towards zero
        if (k <= 0)
            k = 1;
        if (k > n - 1)
            k = n - 1;
        return (int) k;
    }
}

std::array<float, 8> octaveBandLevels (const std::vector<float>& dB, double rate)
{
    std::array<float, 8> levels;
    levels.fill (-120.0f);
    const int n = (int) dB.size();
    if (n <= 3 || rate <= 0.0)
        return levels;

    const double d = rate * 0.5 / (double) std::max (n - 1, 1);

    for (size_t band = 0; band < octaveBandCentres.size(); ++band)
    {
        const double c = octaveBandCentres[band];
        const int lo = edgeIndex ((c / std::sqrt (2.0)) / d, n);
        const int hi = edgeIndex ((c * std::sqrt (2.0)) / d, n);
        // Equal indices leave the band at -120, as for the 8 kHz band at a rate of 8000, where
        // both edges are held at n - 1.
        if (lo < hi)
            levels[band] = bandLevelDb (dB, lo, hi, BandLevel::powerSum);
    }
    return levels;
}

std::optional<int> rateNoiseCriterion (const std::array<float, 8>& levels)
{
    // Relies on the curves standing in rising order, so that the first fit is the lowest: a 30 dB
    // level in the fifth band breaks NC-25 (27) and fits NC-30 (31).
    for (const auto& curve : noiseCriterionCurves)
    {
        bool fits = true;
        for (size_t band = 0; band < levels.size(); ++band)
            if (levels[band] > curve.limitDb[band])
                fits = false;
        if (fits)
            return curve.nc;
    }
    return std::nullopt;
}
