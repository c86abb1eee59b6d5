#include "engine/analysis/DistortionSummary.h"

#include <cmath>

std::array<DistortionOctaveCell, 8> distortionOctaveTable (const SweepDistortion& result)
{
    std::array<DistortionOctaveCell, 8> table;

    const auto& freqs = result.freqs;
    const bool consistent = result.thdPct.size() == freqs.size() && result.rubBuzzPct.size() == freqs.size();

    for (std::size_t c = 0; c < table.size(); ++c)
    {
        auto& cell = table[c];
        const float centre = distortionOctaveCentres[c];
        cell.centreHz = centre;

        if (! consistent || freqs.empty())
            continue;

        std::size_t nearest = 0;
        float distance = std::abs (freqs[0] - centre);
        for (std::size_t i = 1; i < freqs.size(); ++i)
        {
            const float d = std::abs (freqs[i] - centre);
            if (d < distance)
            {
                distance = d;
                nearest = i;
            }
        }

        if (! (distance < 0.25f * centre))
            continue;
        if (result.strongFromHz > 0.0f && centre < result.strongFromHz)
            continue;
        // Below the frequency from which the sweep separates the harmonics, a nearby
        // point would stand for a frequency that was not measured.
        if (result.cleanFromHz > 0.0f && centre < result.cleanFromHz)
            continue;

        cell.hasValue = true;
        cell.pointIndex = (int) nearest;
        cell.thdPct = result.thdPct[nearest];
        cell.rubBuzzPct = result.rubBuzzPct[nearest];
        cell.thdAtNoise = nearest < result.thdAtNoise.size() && result.thdAtNoise[nearest];
        cell.rubBuzzAtNoise = nearest < result.rubBuzzAtNoise.size() && result.rubBuzzAtNoise[nearest];
    }

    return table;
}

bool distortionHighOrderHint (const SweepDistortion& result)
{
    return result.worstRubPct > 1.0f && result.worstRubPct > 0.5f * result.worstThdPct;
}
