#pragma once

#include "engine/audio/EngineSignalPause.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class AudioEngine;

// Plays the dashboard listening sounds on two groups of outputs, the left and the right
// ones: the three synthetic driver sounds (midwoofer, midrange, tweeter) panned to a
// point, one or all of them in turn, or the stereo clips of the points, one or several
// from left to right without a gap (channel 0 to the left outputs, channel 1 to the
// right ones, both at 0.9). A start while a sound plays replaces that sound at once (the
// sound follows the listening point last chosen); stop ends it. An output in both groups
// carries the sum of both sides.
//
// The sounds and the clips are made for the device's rate; a device (re)start at a rate
// more than 0.5 Hz away makes them again (sounds with makeTestSound, clips decoded from
// the bytes given to setClipData). A clip that is shorter after such a restart ends the
// one that plays at once (positions are compared with >= its end).
//
// The engine's own signal is paused from the first start until stop.
//
// Threads:
//  - Message thread: everything public, the destructor, and audioDeviceAboutToStart (the
//    device manager calls it while the player registers or the device restarts, when the
//    callback is not running).
//  - Audio thread: the device callback. It reads the output groups as bit masks handed
//    over in atomics, and the index, position, remaining count and gains of the sound
//    from atomics written before the playing flag; it clears the flag at the end of a
//    sound. It takes no lock and allocates nothing.
class DashboardPlayer : private juce::AudioIODeviceCallback
{
public:
    static constexpr int numSounds = 3;
    static constexpr int numClips = 5;
    // Outputs 0 .. maxOutputs - 1 can play; higher ones are ignored.
    static constexpr int maxOutputs = 64;
    static constexpr float soundGain = 0.8f;
    static constexpr float clipGain = 0.9f;

    struct ClipBytes
    {
        const void* data = nullptr;
        std::size_t size = 0;
    };

    explicit DashboardPlayer (AudioEngine& engine);
    ~DashboardPlayer() override;

    // The encoded clips of the five points, from left to right; decoded at once for the
    // current rate. The bytes must outlive the player. Not while a sound plays (the audio
    // thread reads the clips only while one plays).
    void setClipData (const std::array<ClipBytes, numClips>& clips);

    // Makes the sounds and decodes the clips for rate (the device's rate at start).
    void prepare (double rate);

    // Sound band at panPercent on the output groups (zero-based among the device's
    // outputs), in place of whatever plays.
    bool playSound (int band, float panPercent, const std::vector<int>& left, const std::vector<int>& right);
    // The three sounds back to back.
    bool playSequence (float panPercent, const std::vector<int>& left, const std::vector<int>& right);
    // Clip point; with continueToRight the clips up to the rightmost follow without a gap.
    // Ends whatever plays; false (nothing plays then) when point is outside 0 .. 4 or its
    // clip is empty.
    bool playClip (int point, bool continueToRight, const std::vector<int>& left, const std::vector<int>& right);

    // A device (re)start at rate: makes the sounds and clips again when rate is more than
    // 0.5 Hz away from the one they were made for. The device callback's start runs this.
    void deviceStarting (double rate);

    // Silences at once, removes the callback and gives the engine its signal back.
    void stop();

    // Silences at once and removes the callback (it waits for a block that runs), keeping
    // the engine's signal paused: another sound follows.
    void silence();

    bool isPlaying() const noexcept { return synthPlaying.load() || realPlaying.load(); }
    bool isPlayingClip() const noexcept { return realPlaying.load(); }
    bool isRegistered() const noexcept { return registered; }
    double getSampleRate() const noexcept { return sampleRate; }
    const std::vector<float>& getSound (int band) const { return sounds[(std::size_t) juce::jlimit (0, numSounds - 1, band)]; }
    const juce::AudioBuffer<float>& getClip (int point) const { return clips[(std::size_t) juce::jlimit (0, numClips - 1, point)]; }

    // What plays, for tests and the screen.
    int currentSound() const noexcept { return synthIndex.load(); }
    int currentClip() const noexcept  { return realIndex.load(); }

private:
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}

    bool begin (const std::vector<int>& left, const std::vector<int>& right);
    void registerCallback();
    void decodeClips();
    static std::uint64_t maskOf (const std::vector<int>& outputs) noexcept;

    AudioEngine& engine;
    EngineSignalPause enginePause { engine };
    bool engineHeld = false; // message thread
    bool registered = false; // message thread

    // Replaced only on the message thread while the callback does not run.
    std::array<std::vector<float>, numSounds> sounds;
    std::array<juce::AudioBuffer<float>, numClips> clips;
    std::array<ClipBytes, numClips> clipData {};
    double sampleRate = 0.0;

    std::atomic<std::uint64_t> leftMask { 0 }, rightMask { 0 };
    std::atomic<float> gainLeft { 1.0f }, gainRight { 1.0f };

    std::atomic<bool> synthPlaying { false };
    std::atomic<int> synthIndex { 0 }, synthPosition { 0 }, synthRemaining { 0 };

    std::atomic<bool> realPlaying { false };
    std::atomic<int> realIndex { 2 }, realPosition { 0 }, realRemaining { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DashboardPlayer)
};
