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
// Threads: as juce::AudioDeviceManager (message thread); timing() from any thread.
class EngineDeviceManager : public juce::AudioDeviceManager
{
public:
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;

    DeviceTiming& timing() const noexcept { return *deviceTiming; }

private:
    const std::shared_ptr<DeviceTiming> deviceTiming = std::make_shared<DeviceTiming>();
};
