#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// JUCE's audio device manager with the program's own JACK device type (JackDeviceType) in
// place of JUCE's, whose device can be called by the JACK library after it was deleted
// when the server stops, and JUCE's ALSA type under a watch for devices that stop calling
// back (WatchedDeviceType: JUCE's ALSA device never notices an unplugged interface). Every
// other device type is JUCE's, in JUCE's order.
//
// Threads: as juce::AudioDeviceManager (message thread).
class EngineDeviceManager : public juce::AudioDeviceManager
{
public:
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;
};
