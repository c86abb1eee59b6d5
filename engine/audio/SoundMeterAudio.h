#pragma once

#include "engine/analysis/SoundLevelMeter.h"
#include "engine/audio/PinkNoisePlayer.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

class TransferFunctionWorker;

// The sound meter's audio path: the microphone block weighted into the level meter, and the
// bench: pink noise (0.18 x the Kellet filter's) on one output or every output while the
// generator is on, with the noise or an input as the worker's reference beside the
// microphone. Silent outputs otherwise.
//
// Threads:
//  - Message thread: construction, the bench's settings (bench's atomics; playing is the
//    generator), the meter's weighting and readings, registering and removing the
//    callback, the destructor (after removal).
//  - Audio thread: audioDeviceIOCallbackWithContext: meter.pushBlock and the bench's
//    block (see PinkNoisePlayer). No lock, no allocation.
//  - audioDeviceAboutToStart runs where no block does: it designs the weighting filters
//    for the device's rate, sizes the bench's blocks and gives the worker the rate.
class SoundMeterAudio : public juce::AudioIODeviceCallback
{
public:
    static constexpr double benchGain = 0.18;

    // worker: owned elsewhere and alive as long as this.
    SoundMeterAudio (const std::atomic<int>& micChannel, TransferFunctionWorker& worker);

    SoundLevelMeter meter;
    PinkNoisePlayer bench;

    // The rate the meter was prepared for (48000 before a device started).
    double sampleRate() const noexcept { return meter.getSampleRate(); }

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}

private:
    const std::atomic<int>& micChannel;
    TransferFunctionWorker& worker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundMeterAudio)
};
