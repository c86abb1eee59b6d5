/*
 * Works in two stages: one function turns a row layout into a bin range per row, the other reduces
 * a spectrum to one level per row through those ranges. The ranges depend only on the layout, so
 * one set serves any number of spectra of that layout.
 */
#include "engine/analysis/SpectrogramRows.h"

#include <algorithm>
#include <cmath>

std::vector<SpectrogramRowBins> spectrogramRowBins (int rows, double topHz, double bottomHz, double binHz, int bins)
{
    std::vector<SpectrogramRowBins> result;
    if (rows < 2 || bins < 1 || ! (topHz > 0.0) || ! (bottomHz > 0.0) || ! (binHz > 0.0)
        || ! std::isfinite (topHz / bottomHz) || ! std::isfinite (binHz))
        return result;

    const double step = std::log (topHz / bottomHz) / (rows - 1);   // ln of the ratio between neighbouring rows
    const auto rowHz = [&] (double row) { return topHz * std::exp (-step * row); };
    // Clamps while still a double, so the cast to int never sees a value out of range.
    const auto clampBin = [&] (double k) { return (int) std::clamp (k, 0.0, (double) (bins - 1)); };

    result.resize ((std::size_t) rows);
    for (int i = 0; i < rows; ++i)
    {
        // Bins from the lower edge (inclusive) to the upper edge (exclusive), the edges
        // halfway to the neighbouring rows.
        const double lowerEdge = rowHz (i + 0.5);
        const double upperEdge = rowHz (i - 0.5);
        const double first = std::ceil (lowerEdge / binHz);
        // Taking ceil minus one leaves out the upper edge, so neighbouring rows share no bin
        // there: 400 to 100 Hz in 3 rows with 50 Hz bins gives 6..11, 3..5 and 2..2.
        const double last = std::ceil (upperEdge / binHz) - 1.0;
        auto& r = result[(std::size_t) i];
        if (last >= first)
        {
            r.first = clampBin (first);
            r.last = clampBin (last);
        }
        else
        {
            r.first = r.last = clampBin (std::round (rowHz (i) / binHz));
        }
    }
    return result;
}

void spectrogramRowLevels (const std::vector<float>& spectrum, const std::vector<SpectrogramRowBins>& rows,
                           std::vector<float>& levels)
{
    levels.resize (rows.size());
    const int n = (int) spectrum.size();
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        // The inner max keeps the clamp bounds ordered for an empty spectrum, whose rows then get
        // -1000.
        const int first = std::clamp (rows[i].first, 0, std::max (0, n - 1));
        const int last = std::clamp (rows[i].last, first, std::max (0, n - 1));
        float strongest = n > 0 ? spectrum[(std::size_t) first] : -1000.0f;
        for (int k = first + 1; k <= last; ++k)
            strongest = std::max (strongest, spectrum[(std::size_t) k]);
        levels[i] = strongest;
    }
}
