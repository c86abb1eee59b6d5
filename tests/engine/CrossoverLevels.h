#pragma once

#include "tests/engine/DataTableRows.h"

#include <cmath>
#include <string>
#include <vector>

// Reference magnitudes of crossover cascades, computed once with scipy
// (tests/data/make_crossover_levels.py).
struct CrossoverLevel
{
    int family = 0;
    int slope = 0;
    bool highPass = false;
    double cornerHz = 0.0;
    double sampleRate = 0.0;
    double freqHz = 0.0;
    double levelDb = 0.0;
};

inline std::vector<CrossoverLevel> loadCrossoverLevels()
{
    std::vector<CrossoverLevel> rows;
    forEachDataTableRow ("crossover_levels.txt", [&rows] (std::istringstream& fields)
    {
        CrossoverLevel r;
        int hp = 0;
        if (! (fields >> r.family >> r.slope >> hp >> r.cornerHz >> r.sampleRate >> r.freqHz >> r.levelDb))
            return;
        r.highPass = hp != 0;
        rows.push_back (r);
    });
    return rows;
}

// Allowed difference from the reference: rounding only (the Linkwitz-Riley Q of
// 0.70710677 differs from 1/sqrt(2) by about 1e-7 dB per section).
inline double crossoverLevelTolerance (double levelDb)
{
    return 1e-5 + 1e-9 * std::abs (levelDb);
}
