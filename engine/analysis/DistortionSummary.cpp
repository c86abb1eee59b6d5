/*
 * Reduces the curves of a distortion sweep to a few figures and writes them as text. The octave
 * table looks up one analysed point per centre frequency and decides whether its value is a
 * reading or only a limit; the cell text follows the flags set there. Headline figures go through
 * distortionWorst, whose kind steers both their text and the high-order hint. Limits are rounded
 * in one place, distortionLimitText.
 */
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

        // The centre is stored before this test, so a column without a value still carries its
        // frequency.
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

        // For 1000 Hz this accepts points strictly between 750 and 1250 Hz. The negated comparison
        // also turns away a distance that is NaN.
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
        // Only the value curves had their lengths checked above, so the index is tested here
        // against the noise flags and limits; a missing entry means no flag or no limit.
        const auto read = [nearest] (const std::vector<float>& values, const std::vector<bool>& atNoise,
                                     const std::vector<float>& limits, float& value, bool& limited, bool& measured)
        {
            value = values[nearest];
            limited = nearest < atNoise.size() && atNoise[nearest];
            // A positive limit replaces the reading even where the noise flag is not set: a
            // reading of 0.12 with a limit of 0.30 becomes 0.30, marked as limited.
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

namespace
{
    // Fixed notation with a point whatever the locale.
    juce::String fixed (double value, int decimals)
    {
        return juce::String (value, decimals);
    }
}

juce::String distortionLimitText (float limitPct, int decimals)
{
    // Rounded up, so that the distortion stays below what is written (a float's last bit
    // above a whole unit of the last decimal does not count).
    const double unit = std::pow (10.0, decimals);
    // With 2 decimals a limit of 0.301 makes 30.1 units and is written <0.31, while 0.3f, stored
    // slightly above 0.3, stays at <0.30 because of the 1e-3.
    const double units = std::max (1.0, std::ceil ((double) limitPct * unit - 1e-3));
    return "<" + fixed (units / unit, decimals);
}

juce::String distortionPointText (float valuePct, float limitPct, bool atNoise, int decimals)
{
    if (limitPct > 0.0f)
        return distortionLimitText (limitPct, decimals);
    // Without a limit, a positive value at the noise serves as the limit itself; a zero gives a
    // dash, flagged or not.
    if (atNoise || ! (valuePct > 0.0f))
        return atNoise && valuePct > 0.0f ? distortionLimitText (valuePct, decimals) : juce::String ("-");
    return fixed (valuePct, decimals);
}

juce::String distortionCellText (const DistortionOctaveCell& cell, bool rubBuzz)
{
    const bool measured = rubBuzz ? cell.rubBuzzMeasured : cell.thdMeasured;
    if (! cell.hasValue || ! measured)
        return "-";
    const float value = rubBuzz ? cell.rubBuzzPct : cell.thdPct;
    if (! (rubBuzz ? cell.rubBuzzAtNoise : cell.thdAtNoise))
        return fixed (value, 2);
    return distortionLimitText (value, 2);
}

DistortionWorst distortionWorst (float worstPct, float worstHz, float limitPct)
{
    DistortionWorst w;
    // A worst value equal to the limit counts as below it.
    if (worstPct > 0.0f && ! (worstPct <= limitPct))
    {
        w.kind = DistortionWorst::Kind::reading;
        w.pct = worstPct;
        w.hz = worstHz;
    }
    else if (limitPct > 0.0f)
    {
        w.kind = DistortionWorst::Kind::belowLimit;
        w.pct = limitPct;
    }
    return w;
}

juce::String distortionWorstText (const DistortionWorst& worst)
{
    switch (worst.kind)
    {
        case DistortionWorst::Kind::reading:
            return fixed (worst.pct, 2) + "% @ " + juce::String ((juce::int64) worst.hz) + " Hz";
        case DistortionWorst::Kind::belowLimit:
            return distortionLimitText (worst.pct, 2).replace ("<", "< ") + "%";
        case DistortionWorst::Kind::none:
        default:
            return juce::String::fromUTF8 ("측정 한계 아래");
    }
}

bool distortionHighOrderHint (const SweepDistortion& result)
{
    const auto rub = distortionWorstRubBuzz (result);
    const auto thd = distortionWorstThd (result);
    // A THD known only as a limit counts as 0, which leaves the 1 % test to decide. With a rub &
    // buzz reading of 1.5, a THD reading of 2.5 gives the hint (1.5 > 1.25) and one of 4 does not.
    const float thdPct = thd.kind == DistortionWorst::Kind::reading ? thd.pct : 0.0f;
    return rub.kind == DistortionWorst::Kind::reading && rub.pct > 1.0f && rub.pct > 0.5f * thdPct;
}
