#pragma once

#include "engine/filters/CrossoverDesign.h"
#include "engine/tuning/ChannelTarget.h"
#include "engine/filters/PeakingBand.h"

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

// One channel's design in the crossover and parametric-EQ designer: a high-pass and a
// low-pass cascade and the channel's peaking bands, with the pure computations on it (its
// summed response as the designer draws it, whether it is configured). Message thread;
// the record itself is a plain value.
struct ChannelFilterSetting
{
    // Peaking bands a channel may hold: each is a filter section the audio thread runs.
    static constexpr int maxPeakingBands = 20;

    float hpHz = 0.0f;             // high-pass corner in Hz, 0 = off
    int hpSlope = 24;              // dB/oct, 6 ... 48
    CrossoverDesign::Family hpType = CrossoverDesign::linkwitzRiley;
    float lpHz = 0.0f;             // low-pass corner in Hz, 0 = off
    int lpSlope = 24;
    CrossoverDesign::Family lpType = CrossoverDesign::linkwitzRiley;
    std::vector<PeakingBand> peq;  // in the order added
};

// A channel counts as configured when either corner is above 0 (bands alone do not count).
bool isConfigured (const ChannelFilterSetting& setting) noexcept;

// Number of configured settings.
int countConfigured (const std::map<juce::String, ChannelFilterSetting>& settings) noexcept;

// The corners, slopes and families of a configured setting (its bands are not part of a
// band). False, with `out` untouched, when the setting is not configured.
bool toChannelTargetBand (const ChannelFilterSetting& setting, ChannelTarget::Band& out) noexcept;

// True while the setting holds fewer than maxPeakingBands bands.
bool canAddPeakingBand (const ChannelFilterSetting& setting) noexcept;

// Summed magnitude at f in dB: the high-pass and low-pass cascades (when their corners
// are above 0) and every peaking band in list order (CrossoverResponse.h).
float channelResponseDb (const ChannelFilterSetting& setting, float f) noexcept;

// Points of the designer's response grid: 0 Hz to half the sample rate.
constexpr int channelResponsePoints = 8193;

// The designer's response: 8193 points, point i at i * fs / 16384 Hz (fs = sampleRate,
// or 48000 when it is not above 0); point 0 is 0 dB. Both vectors are replaced.
void channelResponseCurve (const ChannelFilterSetting& setting, double sampleRate,
                           std::vector<float>& freqs, std::vector<float>& db);
