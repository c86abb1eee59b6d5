#pragma once

#include <array>
#include <deque>
#include <functional>
#include <vector>

// The analysis behind the live equaliser: smoothing, banding, deviation from a target and
// the two steps of the automatic equaliser. Plain functions on dB spectra of linear FFT
// bins (bin k at k * binHz, the last bin at half the sample rate); no window needed.
namespace LiveEQAnalysis
{
    constexpr int numBands = 31;
    constexpr int numDisplayBands = 100;
    constexpr int framesPerStep = 30;
    constexpr float deadBandDb = 0.8f;
    constexpr float maxStepDb = 1.5f;
    constexpr float gainLimitDb = 12.0f;

    using Gains = std::array<float, numBands>;
    using TargetFunction = std::function<float (float hz)>;

    // The 100 display-band centres, 20 Hz .. 20 kHz (made once).
    const std::vector<float>& displayCentres();

    // Fractional-octave power-mean smoothing in place; nothing for octaves <= 0 or fewer
    // than 4 values. Bin 0 keeps its value.
    void smoothMagnitude (std::vector<float>& db, double sampleRate, float octaves);

    // The 100 display-band levels (power mean over each band's bins); -200 each for an
    // empty spectrum.
    std::vector<float> toDisplayBands (const std::vector<float>& db, double sampleRate);

    // Per ISO band: the band's level minus the 1 kHz band's, less the same difference of
    // the target. 31 zeros for fewer than 4 values or binHz <= 0.
    std::vector<float> computeBandDeviations (const std::vector<float>& db, double binHz, const TargetFunction& target);

    // The target at hz: the given curve when both lists are equally long and not empty,
    // otherwise 0 dB up to 2 kHz and -3 dB per octave above.
    float targetDbAt (float hz, const std::vector<float>& targetFreqs, const std::vector<float>& targetDb);

    // One automatic-EQ step on a transfer-function result: every band whose deviation is
    // at least the dead band moves by -0.7 x deviation (at most 1.5 dB), weighted by the
    // band's mean coherence mapped 0.3..0.7 -> 0..1, within +-12 dB. True when a gain moved.
    bool autoEqTransferStep (Gains& gains, const std::vector<float>& magnitudeDb, const std::vector<float>& coherence,
                             double sampleRate, const TargetFunction& target);

    // Analyser mode: appends the frames (keeping the newest 30 of each); at 30 frames
    // corrects the gains from the averaged microphone minus averaged reference (when the
    // reference's highest averaged bin is above -80 dB) and empties both lists. True when
    // a gain moved.
    bool autoEqAnalyserStep (Gains& gains, std::deque<std::vector<float>>& micFrames,
                             std::deque<std::vector<float>>& originFrames, const std::vector<float>& mic,
                             const std::vector<float>& origin, double binHz, const TargetFunction& target);
}
