#pragma once

#include "engine/tuning/LiveScoreAverage.h"

#include <cstdint>
#include <vector>

// The band levels a live view scores, averaged over time (LiveScoreAverage): those of the
// view's curve alone (a transfer function, or a microphone without a played signal), or
// in the analyser view those of the microphone less those of what the engine plays,
// both averaged alike, as the transfer-function view scores their ratio. The played
// signal's own shape (the generator's, a file's) and the bands' edges on the bin grid are
// then no deviation of the car's, and the same car scores the same in both views.
//
// Message thread (any one thread); not for the audio thread (it allocates).
class LiveScoreLevels
{
public:
    // Forgets every frame (a view change, a quiet microphone, a stop).
    void reset();

    // Adds one frame covering frameSeconds of new signal: curveDb, the view's curve as it
    // is shown (smoothed by smoothingOctaves; a power spectrum per bin when isSignal, else
    // a transfer function), and playedDb, the played signal's power spectrum per bin
    // (unsmoothed, as many bins as curveDb), or null to score the curve alone. Changing
    // between the two starts the average afresh.
    void add (const std::vector<float>& curveDb, bool isSignal, const std::vector<float>* playedDb,
              float smoothingOctaves, double frameSeconds);

    // Whether the average covers enough time to be scored (LiveScoreAverage::isSettled).
    bool isSettled() const noexcept { return curve.isSettled(); }

    // The averaged band levels to score, in dB per bin; empty before the first frame.
    std::vector<float> levelsDb() const;

    // The new signal in an analyser frame that ends at endSample: the samples since the
    // end of the last frame taken (lastEndSample, updated), at most one window of
    // fftSize, in seconds; 0 for a rate that is not positive or a frame that is not newer.
    static double freshSeconds (std::uint64_t endSample, std::uint64_t& lastEndSample, int fftSize, double sampleRate);

private:
    LiveScoreAverage curve, played;
    bool againstPlayed = false;
};
