#pragma once

#include "engine/tuning/EQRecommendation.h"
#include "tests/engine/CarDriverCases.h"

// The EQ recommendation of a response on the car table's grid, with no target curve of
// the user's own.
namespace cardrivers
{
    inline EQRecommendation::Result recommendOn (const std::vector<float>& db, int target, float maxGainDb = 6.0f)
    {
        EQRecommendation::Settings s;
        s.target = target;
        s.maxGainDb = maxGainDb;
        return EQRecommendation::recommend (gridFreqs(), db, {}, {}, s);
    }
}
