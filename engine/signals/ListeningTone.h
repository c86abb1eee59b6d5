#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>
#include <vector>

class AudioEngine;

// A sine tone for listening: played on the outputs of the left side, of the right side or
// of both, mixed with whatever the engine plays (the engine's signal is not stopped). It
// rises from silence to its level over 10 ms of full scale per second (0.25 in 2.5 ms) and
// stops at once. The outputs, the side and the frequency may change while it plays; it
// then moves without starting again.
//
// Threads:
//  - Message thread: everything public, and the destructor. play registers the audio
//    callback with the engine's device manager, stop removes it.
//  - Audio thread: the device callback. It reads only atomics (the output sets are bit
//    masks), takes no lock and allocates nothing.
class ListeningTone : private juce::AudioIODeviceCallback
{
public:
    enum Mode : int { off = 0, leftOnly = 1, rightOnly = 2, both = 3 };

    // Outputs 0 .. maxOutputs - 1 can carry the tone; higher ones are ignored.
    static constexpr int maxOutputs = 64;
    static constexpr float level = 0.25f;

    explicit ListeningTone (AudioEngine& engine);
    ~ListeningTone() override;

    // The outputs of each side, zero-based among the device's active outputs.
    void setOutputs (const std::vector<int>& leftOutputs, const std::vector<int>& rightOutputs);

    // Plays (or moves) the tone: mode leftOnly, rightOnly or both at hz. off stops.
    void play (Mode mode, float hz);

    // Silences the tone and removes the callback.
    void stop();

    Mode getMode() const noexcept      { return (Mode) mode.load(); }
    float getFrequency() const noexcept { return hz.load(); }
    bool isRegistered() const noexcept  { return registered; }

private:
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}

    static std::uint64_t maskOf (const std::vector<int>& outputs) noexcept;

    AudioEngine& engine;
    bool registered = false; // message thread

    std::atomic<std::uint64_t> leftMask { 0 }, rightMask { 0 };
    std::atomic<int> mode { off };
    std::atomic<float> hz { 1000.0f };
    std::atomic<double> sampleRate { 48000.0 };

    // Audio thread only (reset by audioDeviceAboutToStart before the callback runs).
    float gain = 0.0f;
    double phase = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ListeningTone)
};
