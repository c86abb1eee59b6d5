#pragma once

#include "engine/filters/WeightingFilter.h"

#include <atomic>
#include <memory>
#include <vector>

// Weighted sound-level meter over the last 50 ms of microphone samples.
//
// Thread rules:
// - prepare() runs while no block is delivered (the device's about-to-start call).
// - pushBlock() runs on the audio thread: it weights the block with the selected cascade
//   into a 65536-sample ring and keeps the raw samples beside it; it never allocates or
//   locks.
// - setWeighting() may run on any thread (atomic); readWindow() runs on the message
//   thread without a lock: a reading that overlaps a block write mixes old and new samples
//   of one window, nothing worse. The ring samples are relaxed atomics, so a slot the
//   writer reuses after a reader read it is no data race.
class SoundLevelMeter
{
public:
    static constexpr int ringSize = 65536;

    SoundLevelMeter();

    // Designs the Z, A and C cascades for the rate and clears their state.
    void prepare (double sampleRate);
    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }

    // 0 Z, 1 A, 2 C; clamped.
    void setWeighting (int index) noexcept;
    int getWeighting() const noexcept { return weightingIndex.load (std::memory_order_relaxed); }

    void pushBlock (const float* mic, int numSamples) noexcept;

    // Samples in the 50 ms window at the prepared rate (at most the ring).
    int windowSamples() const noexcept;

    struct Reading
    {
        float levelDb = -200.0f;   // 20 log10 (rms + 1e-10) of the weighted window, no offset
        float peakDbfs = -200.0f;  // peak of the raw (unweighted) window in dBFS
    };
    Reading readWindow() const;

private:
    std::unique_ptr<std::atomic<float>[]> weightedRing, rawRing;
    std::atomic<int> writePos { 0 };
    std::atomic<int> weightingIndex { WeightingCascade::aWeighting };
    std::atomic<double> sampleRate { 48000.0 };
    WeightingCascade cascades[3];
};

// " dB(Z)", " dB(A)" or " dB(C)" for a weighting index (clamped).
const char* weightingSuffix (int weightingIndex) noexcept;

// Calibration against a calibrator of referenceDb (94 dB). The uncalibrated reading must
// lie at or above -80 dBFS and the raw peak at or below -1 dBFS; otherwise the offset is
// refused and the current one kept.
enum class CalibrationCheck { accepted, tooQuiet, clipped };
struct CalibrationOutcome
{
    CalibrationCheck check = CalibrationCheck::accepted;
    float offsetDb = 0.0f;   // the new offset, or the current one when refused
};
CalibrationOutcome calibrationOffsetFor (const SoundLevelMeter::Reading& uncalibrated, float currentOffsetDb,
                                         float referenceDb = 94.0f);

// Spectrum averaging of the meter screen. Amount ids: 1 "0.25Hz/4", 2 "0.5Hz/8",
// 3 "1Hz/16", 4 "FIFO 32", 5 "FIFO 64", 6 "FIFO 100".
// LPF coefficient for a 15 Hz update rate: 1 - exp(-2 pi fc / 15), fc 0.5 / 1 / 0.25 Hz
// for ids 2 / 3 / others, clamped to 0.01..0.99.
float lpfAveragingAlpha (int amountId) noexcept;
// FIFO depth: 4, 8, 16, 32, 64 for ids 1..5, 100 otherwise.
int fifoAveragingDepth (int amountId) noexcept;
// state = (1 - alpha) state + alpha spectrum; an empty state (or one of another length)
// becomes a copy of the spectrum.
void lpfAverageInto (std::vector<float>& state, const std::vector<float>& spectrum, float alpha);
