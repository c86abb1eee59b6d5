#pragma once

#include "engine/audio/CaptureRing.h"
#include "engine/audio/EngineSignalPause.h"
#include "engine/audio/PinkNoisePlayer.h"
#include "engine/signals/PinkNoiseFilter.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>
#include <vector>

class AudioEngine;

// Plays pink noise 20 dB below the engine's (the RMS of its Kellet filter's noise x 0.1) on
// every output or on one, and reads the microphone's RMS level over the newest period of
// it (BlockRmsMeter's level). The level screens use it to compare one channel after
// another.
//
// The noise is periodic (makePeriodicPinkNoise, 20 Hz-20 kHz, a fixed seed): one period is
// the power of two at or above windowSeconds (32768 samples at 44.1 and 48 kHz), and a
// level is read over exactly one period. So a steady channel reads the same level at any
// moment, to the background noise (random noise read over half a second scattered by
// more than a decibel through a car's low resonances), and still follows a gain turned
// while it plays within one period.
//
// Every change of what plays (play, silence, another output) starts a new measurement: the
// audio thread notes the sample at which it took the change, and read() gives no level
// until a full window recorded after that sample (and after the device's latency plus a
// settling time for the room) is there. So a level never mixes two channels.
//
// Threads:
//  - Message thread: start, stop, play, silence, read, the destructor.
//  - Audio thread: audioDeviceIOCallbackWithContext, registered only between start and
//    stop. It reads the setting with one atomic load per block, hands what plays to its
//    PinkNoisePlayer on the same thread (which plays it on its output; no allocation, no
//    lock) and writes the microphone (AudioEngine::micInputChannel, limited to the inputs)
//    into a CaptureRing. audioDeviceAboutToStart runs where the callback does not (before
//    it, or while the device restarts) and sizes the ring and the player's block. The
//    player (random and pink with it) belongs to the audio thread.
// The engine's own signal is stopped between start and stop and restarted afterwards.
class NoiseLevelProbe : public juce::AudioIODeviceCallback
{
public:
    static constexpr double windowSeconds = 0.5; // the period is at least this long
    static constexpr juce::int64 noiseSeed = 20240101;
    static constexpr double settleSeconds = 0.1; // beyond the device's reported latency
    static constexpr double noiseGain = 0.1;
    static constexpr int everyOutput = -1;

    explicit NoiseLevelProbe (AudioEngine& engine);
    ~NoiseLevelProbe() override;

    // Registers the callback beside the engine's and stops the engine's signal.
    void start();
    // Removes the callback and restores the engine's signal; the setting goes silent.
    void stop();
    bool isRunning() const noexcept { return running; }

    // Noise on output (zero-based; everyOutput for all; an output the device lacks plays
    // nothing), or none. Each call starts a new measurement.
    void play (int output);
    void silence();
    bool isPlaying() const noexcept { return playing; }
    // The device's rate as of the last start of the device (48000 before).
    double sampleRate() const noexcept { return deviceRate.load(); }
    int playingOutput() const noexcept { return output; }

    struct Reading
    {
        bool valid = false;      // a full window of the current setting was measured
        float levelDb = -120.0f; // 20 log10 (rms + 1e-10) of the newest window
    };
    Reading read();

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}

private:
    void publishSetting();

    AudioEngine& engine;
    CaptureRing ring;

    // setting: generation << 16 | playing << 8 | (output + 1) & 0xff (message thread writes)
    std::atomic<std::uint64_t> setting { 0 };
    // audio thread writes: the generation it plays and the ring sample it started at
    std::atomic<std::uint64_t> appliedStart { 0 };
    std::atomic<std::uint64_t> appliedGeneration { ~std::uint64_t (0) };
    std::uint64_t audioGeneration = ~std::uint64_t (0); // audio thread

    // Set in audioDeviceAboutToStart (not concurrent with the callback); read by read().
    std::atomic<int> windowSamples { 24000 };
    std::atomic<int> settleSamples { 4800 };
    std::atomic<double> deviceRate { 48000.0 };
    double periodRate = 0.0; // the rate the player's period was made for (audioDeviceAboutToStart)

    // Message thread.
    bool running = false;
    bool playing = false;
    int output = everyOutput;
    std::uint64_t generation = 0;
    std::vector<float> newest;
    EngineSignalPause enginePause { engine };

    // Audio thread: the noise, 20 dB down, on the setting's output.
    PinkNoisePlayer noise;

public:
    // The player's generator and filter (seeded once at construction; tests restart them);
    // unused once a device started, which gives the player its period.
    juce::Random& random = noise.random;
    PinkNoiseFilter& pink = noise.pink;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoiseLevelProbe)
};
