#pragma once

#include "engine/audio/DeviceTiming.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

// JUCE's audio device manager with the program's own JACK device type (JackDeviceType) in
// place of JUCE's, whose device can be called by the JACK library after it was deleted
// when the server stops, and JUCE's ALSA type under a watch for devices that stop calling
// back (WatchedDeviceType: JUCE's ALSA device never notices an unplugged interface). Every
// other device type is JUCE's, in JUCE's order.
//
// The program's JACK devices report what moves their round trip (period, latency, skipped
// cycles) into the manager's DeviceTiming (timing()); each device holds it too, so that a
// device deleted after the manager still reports into a live object.
//
// Threads: one thread at a time, as juce::AudioDeviceManager: the thread that made it
// drives it until it hands the manager over (AudioDeviceOpening makes and opens the
// program's at start-up, and the message thread takes it only once that thread has
// ended, which orders the two), then the message thread; timing() from any thread. What
// its device types share with other managers of the process is safe across threads
// (StalledDeviceHolder under its lock, the JACK library's message functions set once).
class EngineDeviceManager : public juce::AudioDeviceManager
{
public:
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;

    DeviceTiming& timing() const noexcept { return *deviceTiming; }

    // Sizes the buffer in which JUCE's manager mixes its callbacks' outputs for the device's
    // outputs and blocks of up to maxBlockSamples (or its own block size, when larger).
    // JUCE sizes that buffer in the audio callback itself, allocating in the first blocks
    // and whenever a block is longer than any before (a JACK server's period grows without
    // a restart). Call before the device runs its callbacks (the engine does in
    // audioDeviceAboutToStart); takes the manager's callback lock, so any thread.
    void reserveCallbackBuffer (juce::AudioIODevice& device);

    // The longest block reserved for: JACK's longest period.
    static constexpr int maxBlockSamples = 8192;

private:
    const std::shared_ptr<DeviceTiming> deviceTiming = std::make_shared<DeviceTiming>();
};
