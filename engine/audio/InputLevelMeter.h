#pragma once

#include "engine/audio/BlockRmsMeter.h"
#include "engine/stores/ReferenceCalibration.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

// The level of one input while a screen watches it: the RMS over a sliding window
// (BlockRmsMeter) and the held peak with its clip flag (ReferenceCalibration::PeakMeter).
// The outputs stay silent. The device and reference-level screens' monitors use it.
//
// Threads:
//  - Message thread: construction, registering and removing the callback, reset (only
//    while the callback is not registered), the readings (atomics).
//  - Audio thread: audioDeviceIOCallbackWithContext: the channel (one atomic load per
//    block, clamped to the inputs) into both meters. No lock, no allocation.
//  - audioDeviceAboutToStart runs where no block does: it publishes the rate and starts the
//    window afresh for windowSeconds at that rate.
class InputLevelMeter : public juce::AudioIODeviceCallback
{
public:
    InputLevelMeter (const std::atomic<int>& channel, double windowSeconds);

    float levelDb() const noexcept { return rms.levelDb.load(); }
    float peakHoldDb() const noexcept { return peak.peakHoldDb.load(); }
    bool clipped() const noexcept { return peak.clipped.load(); }
    double sampleRate() const noexcept { return deviceRate.load(); }

    // Both meters back to their start (the window keeps its length). Only while the
    // callback is not registered.
    void reset();

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}

private:
    const std::atomic<int>& channel;
    const double windowSeconds;
    BlockRmsMeter rms;
    ReferenceCalibration::PeakMeter peak;
    std::atomic<double> deviceRate { 48000.0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputLevelMeter)
};
