#pragma once

#include "engine/tuning/EQRecommendation.h"
#include "engine/tuning/PassBand.h"
#include "tests/engine/CarDriverCases.h"

#include <cstdio>
#include <string>

// The EQ recommendation of a response on the car table's grid, with no target curve of
// the user's own, and its bands listed for a failure's message.
namespace cardrivers
{
    inline EQRecommendation::Result recommendOn (const std::vector<float>& db, int target, float maxGainDb = 6.0f)
    {
        EQRecommendation::Settings s;
        s.target = target;
        s.maxGainDb = maxGainDb;
        // A row is recommended on more than one target: its band is fitted once (keep) and
        // every later recommendation of the same curve takes that reading.
        PassBand::keep (db, EQRecommendation::binWidth (gridFreqs()), s.range);
        return EQRecommendation::recommend (gridFreqs(), db, {}, {}, s);
    }

    // The bands as a line for a failure's message.
    inline std::string listed (const std::vector<EQRecommendation::Band>& bands)
    {
        std::string s;
        for (const auto& b : bands)
        {
            char line[64];
            std::snprintf (line, sizeof line, " %.0f Hz %+.2f dB Q %.2f;", b.freq, b.gainDb, b.q);
            s += line;
        }
        return s;
    }
}
