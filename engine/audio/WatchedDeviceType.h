#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

// Another device type (JUCE's "ALSA") under its own name, whose devices are opened as
// WatchedAudioDevice: a device that stops calling back counts as lost. Lists, defaults
// and change notices are the inner type's.
//
// Threads: message thread only (the device manager's rule).
class WatchedDeviceType : public juce::AudioIODeviceType,
                          private juce::AudioIODeviceType::Listener
{
public:
    explicit WatchedDeviceType (std::unique_ptr<juce::AudioIODeviceType> inner);
    ~WatchedDeviceType() override;

    // Also frees the devices that stopped answering earlier once that is safe.
    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

private:
    void audioDeviceListChanged() override { callDeviceChangeListeners(); }

    std::unique_ptr<juce::AudioIODeviceType> inner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WatchedDeviceType)
};
