/*
 * Answers questions about one channel's setting and computes its curve by adding the dB responses
 * of its stages, since gains in series multiply. A corner above 0 switches its cascade on; peaking
 * bands count in the curve even when both corners are off.
 */
#include "engine/filters/ChannelFilterSetting.h"

#include "engine/filters/CrossoverResponse.h"

#include <cmath>

bool isConfigured (const ChannelFilterSetting& setting) noexcept
{
    return setting.hpHz > 0.0f || setting.lpHz > 0.0f;
}

int countConfigured (const std::map<juce::String, ChannelFilterSetting>& settings) noexcept
{
    int count = 0;
    for (const auto& entry : settings)
        if (isConfigured (entry.second))
            ++count;
    return count;
}

bool toChannelTargetBand (const ChannelFilterSetting& setting, ChannelTarget::Band& out) noexcept
{
    if (! isConfigured (setting))
        return false;

    // One corner is enough to get here, so the other may be copied in its off state.
    out.hpHz = setting.hpHz;
    out.lpHz = setting.lpHz;
    out.hpSlope = setting.hpSlope;
    out.lpSlope = setting.lpSlope;
    out.hpType = setting.hpType;
    out.lpType = setting.lpType;
    return true;
}

bool canAddPeakingBand (const ChannelFilterSetting& setting) noexcept
{
    return setting.peq.size() < (size_t) ChannelFilterSetting::maxPeakingBands;
}

float channelResponseDb (const ChannelFilterSetting& setting, float f) noexcept
{
    float total = 0.0f;
    if (setting.hpHz > 0.0f)
        total += highPassResponseDb (f, setting.hpHz, setting.hpSlope, setting.hpType);
    if (setting.lpHz > 0.0f)
        total += lowPassResponseDb (f, setting.lpHz, setting.lpSlope, setting.lpType);
    for (const auto& band : setting.peq)
        total += peakingResponseDb (f, band);
    return total;
}

void channelResponseCurve (const ChannelFilterSetting& setting, double sampleRate,
                           std::vector<float>& freqs, std::vector<float>& db)
{
    // An infinite or NaN rate also falls back, as it would spoil every frequency of the grid.
    const double fs = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 48000.0;
    // 8193 points span 8192 intervals: at 48000 Hz the step is 2.9296875 Hz and the last point
    // lands on 24000.
    const double step = fs / (2.0 * (channelResponsePoints - 1));

    freqs.assign ((size_t) channelResponsePoints, 0.0f);
    db.assign ((size_t) channelResponsePoints, 0.0f);
    // Starts at 1, so 0 Hz keeps the assigned 0 dB even with a high-pass on.
    for (int i = 1; i < channelResponsePoints; ++i)
    {
        const float f = (float) (i * step);
        freqs[(size_t) i] = f;
        db[(size_t) i] = channelResponseDb (setting, f);
    }
}
