#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <vector>

// The arithmetic and the judgements of the output reference level and the microphone
// calibration: the gain that makes the engine's pink noise play at a given RMS level, the
// calibrator offset and when it is refused, the microphone meter's peak hold and clip
// flag, and the guidance texts that compare levels with their targets.
//
// Free functions on plain values; no state, any thread (the meter step runs on the audio
// thread and allocates nothing).
namespace ReferenceCalibration
{
    // Thresholds of the judgements.
    constexpr float quietInputDbfs = -80.0f;   // below: no usable input
    constexpr float clipPeakDbfs = -1.0f;      // a calibration is refused at or above this peak
    constexpr float clipSample = 0.999f;       // a sample this large marks the input as clipped
    constexpr float inputOnTargetDb = 1.5f;    // input level within this of its target is on target
    constexpr float splOnTargetDb = 1.0f;      // measured SPL within this of its target is on target
    constexpr float peakFallPerBlockDb = 0.5f; // the held peak falls this much per audio block
    constexpr float clipWarningDbfs = -12.0f;  // reference levels above this may clip on noise peaks

    // Linear gain that plays a signal of RMS level sourceRmsDbfs at referenceDbfs RMS:
    // 10^((referenceDbfs - sourceRmsDbfs) / 20); 0 when the difference is -100 dB or less
    // (or not a number).
    float referenceGain (float referenceDbfs, float sourceRmsDbfs) noexcept;

    // A calibration against an acoustic calibrator of calibratorSpl dB SPL, with the input
    // measuring inputDbfs RMS and peakDbfs peak.
    struct Calibration
    {
        bool accepted = false;
        float offsetDb = 0.0f;   // calibratorSpl - inputDbfs when accepted
        juce::String status;     // the status line for the user
    };

    // What the input must be for a calibration: the calibrator's steady tone alone. Pink
    // noise (the screen's own reference, a car's system) measured as if it were the
    // calibrator would put the offset off by the noise's level against 94 dB.
    constexpr float calibratorHz = 1000.0f;       // the calibrator's frequency
    constexpr float minToneShare = 0.9f;          // of the input's power within a third of an octave of it
    constexpr float maxLevelSpreadDb = 0.5f;      // the level's spread over the last readings
    constexpr int minLevelReadings = 8;           // readings the spread is taken over, at least

    // The share (0..1) of a power spectrum's energy (dB per bin, bin k at k * binHz; bin
    // 0 left out) within a third of an octave of hz. 0 for an empty or silent spectrum.
    float toneShare (const std::vector<float>& spectrumDb, double binHz, float hz);

    // Spread (largest less smallest) of level readings in dB; infinity for fewer than
    // minLevelReadings or any reading that is not a number.
    float levelSpread (const std::vector<float>& readingsDb);

    // What is heard while the calibration is asked for.
    struct Hearing
    {
        bool ownSignalPlaying = false;  // the screen plays its reference signal
        float toneShare = 0.0f;         // toneShare of the input's spectrum at calibratorHz
        float levelSpreadDb = 0.0f;     // levelSpread of the recent level readings
    };

    // Refused, with the reason, when not listening, the input is too quiet or clips, the
    // screen's own signal plays, the input is not the calibrator's tone or its level is
    // not steady; the stored offset is then kept by the caller.
    Calibration calibrate (bool listening, float inputDbfs, float peakDbfs, bool clipped, float calibratorSpl,
                           const Hearing& hearing);

    // The text of a stored calibration: "Calibrated:   offset +124.0 dB      0 dBFS = 124.0
    // dB SPL" or the not-calibrated line.
    juce::String calibrationText (bool calibrated, float offsetDb);

    // One line of guidance and its colour (ARGB).
    struct Guide
    {
        juce::String text;
        std::uint32_t colour = 0;
    };

    // How the microphone input level inputDbfs compares with the input target.
    Guide inputGuide (bool listening, float inputDbfs, bool clipped, float targetDbfs);

    // How the SPL measured while the reference plays at referenceDbfs compares with the
    // target SPL (the microphone level plus the calibration offset).
    Guide referenceGuide (bool playing, bool calibrated, float inputDbfs, float offsetDb,
                          float referenceDbfs, float targetSpl);

    // The microphone meter's per-block peak hold and clip flag, published for the message
    // thread. update runs on the audio thread; reset where no block is processed.
    struct PeakMeter
    {
        std::atomic<float> peakHoldDb { -120.0f };
        std::atomic<bool> clipped { false };

        void reset() noexcept;
        // Takes one block: the held peak follows a higher block peak at once and otherwise
        // falls by peakFallPerBlockDb; a sample of magnitude clipSample or more sets the
        // clip flag until reset.
        void update (const float* samples, int count) noexcept;
    };
}
