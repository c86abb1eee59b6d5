/*
 * Turns loudspeaker distances into delays against a reference channel, using a speed of sound that
 * follows temperature, and writes the table as CSV.
 */
#include "engine/tuning/DistanceDelay.h"

#include <algorithm>
#include <iomanip>
#include <locale>
#include <sstream>

float speedOfSoundMPerMs (float tempC) noexcept
{
    return (tempC * 0.606f + 331.3f) / 1000.0f;
}

DistanceDelays computeDistanceDelays (const std::vector<float>& distancesCm, int referenceIndex, float tempC)
{
    DistanceDelays out;
    out.speedMPerMs = speedOfSoundMPerMs (tempC);
    // The speed is already set, so an empty list still returns it.
    if (distancesCm.empty())
        return out;

    const auto ref = juce::jlimit (0, (int) distancesCm.size() - 1, referenceIndex);
    const auto dRef = distancesCm[(size_t) ref];
    auto dMax = dRef;
    for (auto d : distancesCm)
        dMax = std::max (dMax, d);
    out.referenceIsFurthest = dRef + 0.01f >= dMax;

    out.delayMs.reserve (distancesCm.size());
    // At 20 degrees the speed is 0.34342 m/ms, so 100 cm against a 200 cm reference gives about
    // 2.912 ms; a channel further than the reference goes negative.
    for (auto d : distancesCm)
        out.delayMs.push_back ((dRef - d) / 100.0f / out.speedMPerMs);
    return out;
}

juce::String distanceDelayCsv (const juce::StringArray& names, const std::vector<float>& distancesCm,
                               const std::vector<float>& delayMs)
{
    std::ostringstream s;
    s.imbue (std::locale::classic());
    s << "Channel,Distance(cm),DelayToAdd(ms)\n";
    const auto n = std::min ({ (size_t) names.size(), distancesCm.size(), delayMs.size() });
    for (size_t i = 0; i < n; ++i)
    {
        // A stream of its own, because fixed and setprecision stay set and would change how later
        // distances are written.
        std::ostringstream delay;
        delay.imbue (std::locale::classic());
        delay << std::fixed << std::setprecision (3) << (double) delayMs[i];
        s << names[(int) i].toStdString() << ',' << distancesCm[i] << ',' << delay.str() << '\n';
    }
    return juce::String::fromUTF8 (s.str().c_str());
}
