#pragma once

#include "engine/tuning/LiveEQAnalysis.h"

#include <utility>
#include <vector>

// Boosts summed: equaliser bands given as (frequency Hz, gain dB) pairs, each a peaking
// section of the live equaliser's quality at its frequency, reach together more than any
// one of them where their bells overlap. Everything that hands bands to the live
// equaliser (the channel target's corrections, the bands sent to it) holds the boosts'
// sum within the boost limit with these. Pure functions, any thread.
namespace BoostSum
{
    // The highest level the boosts (the bands of positive gain) reach together between
    // 20 Hz and 20 kHz (a 1/48-octave grid and every band's own frequency), as peaking
    // sections of quality q. 0 for no boost or a sample rate that is not above 0.
    float peakDb (const std::vector<std::pair<float, float>>& bands, double q, double sampleRate);

    // Brings the boosts down together by one share of their gains until their sum
    // (peakDb) is at most limitDb; cuts are left as they are. Boosts already within the
    // limit are not touched.
    void holdWithin (std::vector<std::pair<float, float>>& bands, float limitDb, double q, double sampleRate);

    // The live equaliser's band gains for bands handed to it: each band goes to the ISO
    // centre nearest its frequency (gains meeting at one centre add up; a band without a
    // positive frequency or a finite gain is skipped), a cut reaches at most
    // LiveEQAnalysis::gainLimitDb, and the boosts, summed as the equaliser's sections
    // sound together, stay within LiveEQAnalysis::maxBoostDb.
    LiveEQAnalysis::Gains toEqualiserGains (const std::vector<std::pair<float, float>>& bands, double sampleRate);
}
