#pragma once

#include "tests/engine/DataTableRows.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

// Octave-band T20 of reverberant tails, computed once with scipy
// (tests/data/make_decay_band_t20.py): the virtual car's tails ("car") and white-noise
// tails the tests build with whiteTail ("white").
struct DecayBandT20
{
    std::string kind;
    double t60 = 0.0;
    unsigned seed = 0;
    float centreHz = 0.0f;
    float t20Ms = 0.0f;
};

inline std::vector<DecayBandT20> loadDecayBandT20()
{
    std::vector<DecayBandT20> rows;
    forEachDataTableRow ("decay_band_t20.txt", [&rows] (std::istringstream& fields)
    {
        DecayBandT20 r;
        if (fields >> r.kind >> r.t60 >> r.seed >> r.centreHz >> r.t20Ms)
            rows.push_back (r);
    });
    return rows;
}

// The reference T20 of one band; 0 when the table has none.
inline float referenceBandT20 (const std::vector<DecayBandT20>& rows, const std::string& kind, double t60, unsigned seed, float centreHz)
{
    for (const auto& r : rows)
        if (r.kind == kind && std::abs (r.t60 - t60) < 1e-9 && r.seed == seed && r.centreHz == centreHz)
            return r.t20Ms;
    return 0.0f;
}

// A white-noise tail decaying 60 dB in t60 that carries 1/20 of the energy of a unit direct
// sound at sample 0 (the reference's tail is the same without the direct sound).
inline std::vector<float> whiteTailAfterADirectSound (double t60, unsigned seed, double sampleRate)
{
    std::uint64_t state = seed;
    const auto uniform = [&state]
    {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return (double) ((z ^ (z >> 31)) >> 11) * (1.0 / 9007199254740992.0);
    };
    const double tau = t60 * sampleRate / (6.0 * std::log (10.0));
    std::vector<float> x ((size_t) (sampleRate * (t60 * 70.0 / 60.0 + 0.2)));
    for (size_t i = 1; i < x.size(); ++i)
        x[i] = (float) (std::sqrt (3.0) * (2.0 * uniform() - 1.0) * std::sqrt (0.05 / tau) * std::exp (-0.5 * (double) i / tau));
    x[0] = 1.0f;
    return x;
}
