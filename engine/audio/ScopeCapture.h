#pragma once

#include "engine/audio/CaptureRing.h"
#include "engine/signals/ScopeGenerator.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>
#include <vector>

// The oscilloscope's audio path: the first two inputs recorded as CH1 and CH2, and a
// test-signal generator (ScopeGenerator) on every output. A channel the device does not
// deliver is recorded as the generator's signal while it plays, so a device without inputs
// shows the generator.
//
// Threads:
//  - Message thread: construction, the settings (atomics: generatorOn, waveform,
//    frequency, vibratoOn), registering and removing the callback, copyNewest (never waits
//    for the writer), the destructor (after removal).
//  - Audio thread: audioDeviceIOCallbackWithContext. It plays the generator and writes both
//    channels into two continuous captures (CaptureRing: no lock, no allocation), always
//    the same blocks into both, so that a reader can copy the same stretch of time from
//    each; blocks longer than its chunk are handled in pieces. generator and its buffers
//    belong to it.
//  - audioDeviceAboutToStart runs where no block does: it publishes the rate, prepares the
//    generator and sizes the chunk and the captures.
class ScopeCapture : public juce::AudioIODeviceCallback
{
public:
    std::atomic<bool> generatorOn { false };
    std::atomic<int> waveform { ScopeGenerator::sine };
    std::atomic<float> frequency { 1000.0f };
    std::atomic<bool> vibratoOn { false };

    double sampleRate() const noexcept { return deviceRate.load(); }
    // Whether the newest block had a CH2 source (an input, or the playing generator).
    bool ch2Present() const noexcept { return ch2.load (std::memory_order_relaxed); }
    // The generator's chunk (0 before a device started it: silent, nothing recorded).
    int chunkSamples() const noexcept { return (int) generatorBuffer.size(); }
    int keepSamples() const noexcept { return ringCh1.keepSamples(); }
    // CH1 samples recorded since the device started (CH2 follows block by block).
    std::uint64_t samplesWritten() const noexcept { return ringCh1.samplesWritten(); }

    // The same stretch of time from both captures, at most `wanted` samples up to the last
    // sample both hold, oldest first, into ch1 and ch2 (both resized to the count, which it
    // returns).
    int copyNewest (std::vector<float>& ch1, std::vector<float>& ch2, int wanted);

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}

private:
    std::atomic<double> deviceRate { 48000.0 };
    ScopeGenerator generator;
    std::vector<float> generatorBuffer; // one chunk of the generator
    std::vector<float> silence;         // zeros of the same length, for a missing CH2
    CaptureRing ringCh1, ringCh2;
    std::atomic<bool> ch2 { false };
};
