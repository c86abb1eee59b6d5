#include "engine/analysis/DistortionSummary.h"

#include <algorithm>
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
        const auto read = [nearest] (const std::vector<float>& values, const std::vector<bool>& atNoise,
                                     const std::vector<float>& limits, float& value, bool& limited, bool& measured)
        {
            value = values[nearest];
            limited = nearest < atNoise.size() && atNoise[nearest];
            if (nearest < limits.size() && limits[nearest] > 0.0f)
            {
                value = limits[nearest];
                limited = true;
            }
            // At the noise with nothing to bound it: no harmonic of the group was measured.
            measured = ! (limited && ! (value > 0.0f));
        };
        read (result.thdPct, result.thdAtNoise, result.thdLimitPct, cell.thdPct, cell.thdAtNoise, cell.thdMeasured);
        read (result.rubBuzzPct, result.rubBuzzAtNoise, result.rubBuzzLimitPct, cell.rubBuzzPct, cell.rubBuzzAtNoise,
              cell.rubBuzzMeasured);
    }

    return table;
}

juce::String distortionCellText (const DistortionOctaveCell& cell, bool rubBuzz)
{
    const bool measured = rubBuzz ? cell.rubBuzzMeasured : cell.thdMeasured;
    if (! cell.hasValue || ! measured)
        return "-";
    const float value = rubBuzz ? cell.rubBuzzPct : cell.thdPct;
    if (! (rubBuzz ? cell.rubBuzzAtNoise : cell.thdAtNoise))
        return juce::String (value, 2);
    // Rounded up, so that the distortion stays below what is written (a float's last bit
    // above a whole hundredth does not count).
    const double hundredths = std::max (1.0, std::ceil ((double) value * 100.0 - 1e-3));
    return "<" + juce::String (hundredths / 100.0, 2);
}

bool distortionHighOrderHint (const SweepDistortion& result)
{
    return result.worstRubPct > 1.0f && result.worstRubPct > 0.5f * result.worstThdPct;
}
