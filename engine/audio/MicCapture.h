#pragma once

#include "engine/audio/CaptureRing.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>
#include <vector>

// A continuous recording of the microphone for a screen that reads its newest stretch (a
// level, an analysis), and the device's rate. The outputs play what render writes:
// silence here, a signal in a derived player.
//
// Threads:
//  - Message thread: construction, registering and removing the callback, the copies
//    (copyNewest never waits for the writer), the destructor (after removal).
//  - Audio thread: audioDeviceIOCallbackWithContext: render, then the microphone channel
//    (micChannel, one atomic load per block, clamped to the inputs) into the ring. No
//    lock, no allocation.
//  - audioDeviceAboutToStart runs where no block does (before the first, or while the
//    device restarts): it publishes the rate and sizes the ring for keepSeconds at that
//    rate, so each start of the device begins with an empty recording.
class MicCapture : public juce::AudioIODeviceCallback
{
public:
    // keepSeconds 0: no recording, only the rate and the count of blocks.
    MicCapture (const std::atomic<int>& micChannel, double keepSeconds);

    // The device's rate as of its last start (48000 before, or for a device without one).
    double sampleRate() const noexcept { return deviceRate.load(); }
    // Blocks the callback has served.
    std::uint64_t blocksServed() const noexcept { return blocks.load (std::memory_order_relaxed); }

    // The recording (see CaptureRing): the newest min(n, kept, written) samples, oldest first.
    int copyNewest (std::vector<float>& out, int n) { return ring.copyNewest (out, n); }
    std::uint64_t samplesWritten() const noexcept { return ring.samplesWritten(); }
    int keepSamples() const noexcept { return ring.keepSamples(); }

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) final;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) final;
    void audioDeviceStopped() override {}

protected:
    // Audio thread: fills every output for the block (silence here). No lock, no allocation.
    virtual void render (float* const* outputs, int numOutputs, int numSamples) noexcept;
    // From audioDeviceAboutToStart, with the new rate (> 0).
    virtual void prepareToRender (double) {}

private:
    const std::atomic<int>& micChannel;
    const double keepSeconds;
    CaptureRing ring;
    std::atomic<double> deviceRate { 48000.0 };
    std::atomic<std::uint64_t> blocks { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MicCapture)
};
