#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Distances from each loudspeaker to the listening position turned into the delay each
// channel needs to arrive together with a reference channel. Any thread; no state.

// Speed of sound in metres per millisecond at tempC degrees Celsius:
// (T x 0.606 + 331.3) / 1000, in single precision.
float speedOfSoundMPerMs (float tempC) noexcept;

struct DistanceDelays
{
    std::vector<float> delayMs;      // per channel: (dRef - d) / 100 / c; positive = wait for the reference
    float speedMPerMs = 0.0f;
    bool referenceIsFurthest = true; // dRef + 0.01 cm >= every distance
};

// distancesCm: one per channel; referenceIndex is limited to the channels. Empty input
// gives an empty result.
DistanceDelays computeDistanceDelays (const std::vector<float>& distancesCm, int referenceIndex, float tempC);

// The table as CSV: "Channel,Distance(cm),DelayToAdd(ms)", then one line per channel:
// name, distance in the general number form, delay with 3 decimals; every line ends with
// "\n", numbers always with ".". Rows beyond the shortest of the three lists are left out.
juce::String distanceDelayCsv (const juce::StringArray& names, const std::vector<float>& distancesCm,
                               const std::vector<float>& delayMs);
