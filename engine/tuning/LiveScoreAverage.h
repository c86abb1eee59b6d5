#pragma once

#include <vector>

// The scored band levels of a live view (liveScoredSpectrum of each frame) averaged in
// power over time, so that the score of a steady car holds still: one frame's band levels
// scatter by a dB or two with the noise, which every score counts as deviation.
//
// The frames are averaged with equal weights until they cover averagingSeconds, then with
// an exponential average of that time constant. A score is read from the average only once
// it covers settledSeconds: before that the scatter of the first frames would still move it
// by more than a point as frames come in.
//
// Message thread (any one thread); not for the audio thread (it allocates on first use).
class LiveScoreAverage
{
public:
    // Measured through the engine's analysers with pink noise on the virtual car (a
    // reverberant cabin scored against the played signal at 1/6 octave): averaged over
    // 0.5 s the score moved by up to a point from one second to the next, over 2 s by up
    // to 0.35, over 8 s by 0.1 at most and by 0.35 in 30 s; from 4 s on it lies within
    // 0.4 of its value after 30 s.
    static constexpr double averagingSeconds = 8.0;
    static constexpr double settledSeconds = 4.0;

    // Forgets every frame (a view change, a quiet microphone, a stop).
    void reset();

    // Adds one frame's scored levels (dB per bin) covering frameSeconds of new signal. A
    // frame of another size starts the average afresh; a frame that covers no new signal is
    // not added.
    void add (const std::vector<float>& scoredDb, double frameSeconds);

    double coveredSeconds() const noexcept { return covered; }
    bool isSettled() const noexcept { return covered >= settledSeconds; }

    // The averaged levels in dB; empty before the first frame.
    std::vector<float> levelsDb() const;

private:
    std::vector<double> power;
    double covered = 0.0;
    int frames = 0;
};
