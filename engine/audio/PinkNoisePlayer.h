#pragma once

#include "engine/signals/PinkNoiseFilter.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class TransferFunctionWorker;

// Pink noise of a screen's own (Kellet filter x gain) on every output, on a set of them or
// on one, and, when given a transfer-function worker, that noise (or an input) as the
// reference beside the microphone. The pink-noise, acoustics, sound-meter and
// channel-target screens play through it.
//
// Threads:
//  - Message thread: construction, the settings (atomics: playing, gain, output,
//    outputMask, referenceInput, referenceGain), registering and removing the callback, the
//    destructor (after removal).
//  - Audio thread: audioDeviceIOCallbackWithContext. It reads each setting once per block,
//    fills the noise into its own block (sized before, never here: a longer device block
//    is played in pieces), copies it to the outputs and pushes reference and microphone
//    into the worker's lock-free rings. No lock, no allocation. random and pink belong to
//    it.
//  - audioDeviceAboutToStart runs where no block does (before the first, or while the
//    device restarts), possibly on the thread that starts the device: it sizes the blocks,
//    publishes the rate and calls deviceStarting (set before registration).
class PinkNoisePlayer : public juce::AudioIODeviceCallback
{
public:
    static constexpr int everyOutput = -1;
    static constexpr int generatedReference = -1;
    static constexpr int minimumBlock = 1024;

    // micChannel: the microphone's input (clamped to the inputs), read once per block.
    // worker: fed while it is given and a microphone input exists; owned elsewhere and
    // alive as long as this player.
    explicit PinkNoisePlayer (const std::atomic<int>& micChannel, TransferFunctionWorker* worker = nullptr);

    std::atomic<bool> playing { true };                    // false: silent outputs, nothing fed
    std::atomic<double> gain { 0.1 };                      // of the Kellet filter's output
    std::atomic<int> output { everyOutput };               // zero-based; others stay silent
    // With output at everyOutput: the outputs that play (bit i = output i; outputs from 32
    // on play only with every bit set). Others stay silent.
    static constexpr std::uint32_t allOutputs = 0xffffffffu;
    std::atomic<std::uint32_t> outputMask { allOutputs };
    std::atomic<int> referenceInput { generatedReference }; // an input (clamped) instead of the noise
    std::atomic<float> referenceGain { 1.0f };             // applied to the reference fed

    // The device's rate as of its last start (48000 before).
    double sampleRate() const noexcept { return deviceRate.load(); }

    // Called from audioDeviceAboutToStart with the device's rate (> 0). Set it before the
    // player is registered.
    std::function<void (double sampleRate)> deviceStarting;

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}

    // Audio thread (seeded randomly at construction; tests may seed it before a run).
    juce::Random random;
    PinkNoiseFilter pink;

    // Plays samples over and over (times gain) instead of the generated noise; empty: the
    // generated noise again. Only where no block runs: before the player is registered or
    // from audioDeviceAboutToStart.
    void playPeriod (std::vector<float> samples);

    // The noise block's length: 0 until a device started the player (which plays silence
    // until then), then at least minimumBlock, or the device's block.
    int blockSamples() const noexcept { return (int) noiseBlock.size(); }

private:
    const std::atomic<int>& micChannel;
    TransferFunctionWorker* const worker;
    std::atomic<double> deviceRate { 48000.0 };
    std::vector<float> noiseBlock, referenceBlock;
    std::vector<float> period;       // see playPeriod
    std::size_t periodPosition = 0;  // audio thread

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PinkNoisePlayer)
};
