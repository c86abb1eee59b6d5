#pragma once

// The gains the channel target sends to the live equaliser for a list of corrections,
// given as (centre, deviation) pairs: each correction asks for the opposite of its
// deviation, and the gains are solved together at the rate the curve was measured at.

#include "engine/tuning/ChannelTarget.h"

#include <utility>
#include <vector>

namespace channeltargettest
{
    inline std::vector<std::pair<float, float>> sentGains (const std::vector<std::pair<float, float>>& deviations, double measuredAt)
    {
        std::vector<ChannelTarget::Correction> corrections;
        for (const auto& [hz, deviation] : deviations)
        {
            ChannelTarget::Correction c;
            c.frequencyHz = hz;
            c.deviationDb = deviation;
            c.gainDb = -deviation;
            corrections.push_back (c);
        }
        ChannelTarget::fitCorrectionGains (corrections, measuredAt);
        std::vector<std::pair<float, float>> sent;
        for (const auto& c : corrections)
            sent.emplace_back (c.frequencyHz, c.gainDb);
        return sent;
    }
}
