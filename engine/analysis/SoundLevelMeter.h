#pragma once

#include "engine/filters/WeightingFilter.h"

#include <array>
#include <atomic>
#include <cstdint>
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

    // Samples pushed since construction: a reading means something once a window is full.
    std::uint64_t samplesPushed() const noexcept { return pushed.load (std::memory_order_relaxed); }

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
    std::atomic<std::uint64_t> pushed { 0 };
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

// The meter screen's spectrum averaging: a low-pass per bin, the mean of the last frames,
// or none.
enum class SpectrumAveraging
{
    lowPass,
    fifo,
    off
};

// One amount of the meter's averaging: the cut-off of the low-pass and the number of
// frames the FIFO averages.
struct SpectrumAveragingAmount
{
    double lowPassHz;
    int fifoDepth;
};

// The amounts the meter offers, in the order of its box: "0.25Hz/4", "0.5Hz/8", "1Hz/16",
// "FIFO 32", "FIFO 64", "FIFO 100" (the FIFO-only amounts low-pass at 0.25 Hz).
inline constexpr std::array<SpectrumAveragingAmount, 6> spectrumAveragingAmounts { {
    { 0.25, 4 }, { 0.5, 8 }, { 1.0, 16 }, { 0.25, 32 }, { 0.25, 64 }, { 0.25, 100 } } };

// LPF coefficient of a cut-off at the meter's 15 Hz update rate: 1 - exp(-2 pi fc / 15),
// clamped to 0.01..0.99.
float lpfAveragingAlpha (double cutoffHz) noexcept;
// state = (1 - alpha) state + alpha spectrum; an empty state (or one of another length)
// becomes a copy of the spectrum.
void lpfAverageInto (std::vector<float>& state, const std::vector<float>& spectrum, float alpha);
