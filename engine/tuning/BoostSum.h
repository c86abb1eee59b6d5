#pragma once

#include <utility>
#include <vector>

// Boosts summed: equaliser bands, each a peaking section at its frequency, reach together
// more than any one of them where their bells overlap. Everything that proposes or hands
// on bands (the EQ recommendation, the channel target's corrections, the bands sent to
// the live equaliser) holds the boosts' sum within the boost limit with these. Pure
// functions, any thread.
namespace BoostSum
{
    // One band: a peaking section of its own quality.
    struct Bell
    {
        float hz = 0.0f;
        float gainDb = 0.0f;
        float q = 1.0f;
    };

    // The highest level the boosts (the bands of positive gain) reach together between
    // 20 Hz and 20 kHz (a 1/48-octave grid and every band's own frequency). The sections
    // are the digital peaking sections at sampleRate (the grid then ends below half of it),
    // or for a sampleRate of 0 the analog prototype (peakingResponseDb), as the EQ
    // recommendation predicts its bands. 0 for no boost or a sampleRate below 0.
    float peakDb (const std::vector<Bell>& bells, double sampleRate);

    // Brings the boosts down together by one share of their gains until their sum
    // (peakDb) is at most limitDb; cuts are left as they are. Boosts already within the
    // limit are not touched.
    void holdWithin (std::vector<Bell>& bells, float limitDb, double sampleRate);

    // The same for (frequency Hz, gain dB) pairs, every band of quality q, as digital
    // sections (a sampleRate not above 0 gives 0 and holds nothing).
    float peakDb (const std::vector<std::pair<float, float>>& bands, double q, double sampleRate);
    void holdWithin (std::vector<std::pair<float, float>>& bands, float limitDb, double q, double sampleRate);
}
