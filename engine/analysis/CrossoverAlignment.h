#pragma once

#include "engine/tuning/ChannelTarget.h"

#include <juce_core/juce_core.h>

#include <vector>

// Alignment of two crossover partners A and B (tweeter and midrange, midwoofer and
// subwoofer): the band where both play, the acoustic sum of the two with an extra delay
// and a polarity for B, and the delay (within +-3 ms) and polarity that make that sum
// largest in the band.
//
// Inputs are a channel's magnitude (dB) and phase (degrees) on linear bins from 0 Hz to
// sampleRate / 2 inclusive (bin k of n at k * sampleRate / (2 (n - 1)) Hz), as the
// time-alignment results hand them out: phase relative to each channel's own arrival, so
// a recommended delay comes on top of the delays found there. A positive delay delays B.
//
// Pure functions on plain values; meant for the message thread, safe on any thread.
namespace CrossoverAlignment
{
    // Points of the common grid: 20 Hz .. 20 kHz, logarithmic.
    inline constexpr int gridPoints = 320;

    // The delay search: -3.00 .. +3.00 ms in steps of 0.01 ms.
    inline constexpr int searchSteps = 300;
    inline constexpr float searchStepMs = 0.01f;
    inline constexpr float searchLimitMs = searchSteps * searchStepMs;

    // A channel on the common grid: three vectors of gridPoints values, or all empty.
    struct Resampled
    {
        std::vector<float> freqHz;
        std::vector<float> mag;      // linear magnitude
        std::vector<float> phaseRad; // radians

        bool empty() const noexcept { return freqHz.empty(); }
    };

    // Nearest bin (round(f / binHz), limited to 1 .. n - 1) at each grid frequency, where
    // n = min(|magnitudeDb|, |phaseDeg|). Empty for n < 4 or a sample rate that is not
    // positive and finite.
    Resampled resampleResponse (const std::vector<float>& magnitudeDb, const std::vector<float>& phaseDeg,
                                double sampleRate);

    // The band where both play: from the first to the last grid point at which A and B
    // both lie within 15 dB of their own maximum and within 10 dB of each other (points in
    // between need not qualify). No band (0, 0) without such a point; a single point is
    // no band either.
    struct OverlapBand
    {
        float lowHz = 0.0f;
        float highHz = 0.0f;

        bool exists() const noexcept { return lowHz < highHz; }
    };

    OverlapBand findOverlapBand (const Resampled& a, const Resampled& b);

    // Mean of |a + s b e^(-j 2 pi f tau)| over the grid points with lowHz <= f <= highHz,
    // s = -1 when inverted; -1e9 when A and B differ in length, are empty, or no point
    // lies in the band.
    float sumMetric (const Resampled& a, const Resampled& b, float tauMs, bool inverted, const OverlapBand& band);

    // Gain in dB of the sum with delay and polarity over the sum as measured (delay 0,
    // polarity as measured), in the band.
    float sumGainDb (const Resampled& a, const Resampled& b, float tauMs, bool inverted, const OverlapBand& band);

    // The chart's curves on A's grid, in dB (20 log10 (x + 1e-9)); all empty when A and B
    // differ in length or are empty.
    struct SumCurves
    {
        std::vector<float> freqHz;
        std::vector<float> aDb;
        std::vector<float> bDb;
        std::vector<float> correctedDb;   // |a + s b(tau)|: with B's delay and polarity
        std::vector<float> uncorrectedDb; // |a + b|: as measured
    };

    SumCurves sumCurves (const Resampled& a, const Resampled& b, float tauMs, bool inverted);

    // The automatic alignment's choice. Not valid (every other field at its default) when
    // either channel is empty or there is no overlap band.
    struct Recommendation
    {
        bool valid = false;
        float delayMs = 0.0f; // extra delay for B, -3 .. +3 ms, a multiple of 0.01 ms
        bool inverted = false;
        float gainDb = 0.0f;  // sum in the band over the sum as measured
        OverlapBand band;
        float limitMs = searchLimitMs; // the search ran from -limitMs to +limitMs
        bool atSearchLimit = false;    // the best delay lies at the limit: a larger one may be better
    };

    // The search limit for two channels whose arrivals differ by arrivalGapMs: at least
    // searchLimitMs, widened to the gap plus 1 ms (the delay that lines up their arrivals
    // and a little beyond), in whole steps.
    float searchLimitFor (float arrivalGapMs);

    // Group delay in ms of a response at hz: minus the slope of its phase over the grid
    // points around hz (two on each side). 0 for an empty response or hz off the grid.
    float groupDelayMsAt (const Resampled& r, float hz);

    // The search limit for a pair: searchLimitFor of their arrival gap plus the crossover's
    // group delay at the crossover frequency (the larger of the two drivers' group delays,
    // or of their difference, at the overlap band's centre), so that the delay that lines
    // up their phases at the crossover lies inside. At most 50 ms.
    float searchLimitFor (const Resampled& a, const Resampled& b, float arrivalGapMs);

    // Tries polarity as measured, then inverted (unless polarityAsMeasured), each with every
    // delay from -limitMs to +limitMs (searchStepMs apart) in rising order, keeping a
    // strictly better sum: ties keep the polarity as measured and the most negative delay.
    Recommendation autoAlign (const Resampled& a, const Resampled& b, float limitMs = searchLimitMs,
                              bool polarityAsMeasured = false);

    // What the crossover says of a pair's sum: its two filters at the shared corner (A's
    // low-pass at B's high-pass, or B's low-pass at A's high-pass, within a sixth of an
    // octave). Linkwitz-Riley or Butterworth of the same family and order N on both sides
    // put the two halves N x 90 degrees apart at every frequency: in phase for N a
    // multiple of 4 (LR24, LR48, BW24, BW48). Anything else (other orders, Bessel, mixed
    // families or slopes, no shared corner) is not known to sum in phase.
    bool crossoverSumsInPhase (const ChannelTarget::Band& a, const ChannelTarget::Band& b);

    // Whether the polarity of B is settled and must not be flipped: both drivers' polarity
    // judged, the same, and the crossover summing in phase.
    bool polaritySettled (bool aJudged, bool aPositive, bool bJudged, bool bPositive, bool crossoverInPhase);

    // Texts of the screen's result label.

    // The selection check: "서로 다른 두 채널을 선택하세요." or "Time Alignment에서 두 개
    // 이상의 채널을 측정하세요." for an unusable choice of item ids (1-based indices into
    // the measured list, 0 for none), empty when the choice is usable.
    juce::String selectionMessage (int itemIdA, int itemIdB, int measuredCount);

    // "겹침 대역 1234~4567 Hz      현재 설정 합산 이득 2.1 dB", plus "  (B 극성 반전)" when
    // inverted.
    juce::String formatCurrentSetting (const OverlapBand& band, float gainDb, bool inverted);

    // "권장: <B> 에 지연 -0.30 ms (극성 그대로)   →  겹침 대역 1234~4567 Hz 합산 +2.1 dB"
    // (" + 극성 반전" in place of " (극성 그대로)" when inverted). Empty for an invalid
    // recommendation. When the best delay lies at the search limit no value is advised:
    // "탐색 한계 ±4.73 ms에서 최적 — 더 큰 지연이 맞을 수 있어 권장하지 않습니다. ..." with
    // what to do instead.
    juce::String formatRecommendation (const juce::String& channelBName, const Recommendation& r);

    // The line that goes with a recommendation: its delay adds to the time-alignment delays.
    juce::String addsToTimeAlignmentNote();
}
