#pragma once

#include "engine/audio/DeviceTiming.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

class JackAudioDevice;

// The device type "JACK" of the program: the clients of the running JACK server as
// devices (those with output ports as inputs, those with input ports as outputs), opened
// as JackAudioDevice. It never calls its listeners: a server that goes away is noticed
// through the open device's isOpen(), one that comes back by a new scan.
//
// Threads: the thread of the device manager that owns it (EngineDeviceManager: the
// start-up opening's thread, then the message thread; one at a time).
class JackDeviceType : public juce::AudioIODeviceType
{
public:
    // Its devices report what moves their round trip into timing (a timing of their own
    // when none is given).
    explicit JackDeviceType (std::shared_ptr<DeviceTiming> timing = {});

    // Lists the clients of the server named by JACK_DEFAULT_SERVER (the default server
    // without it); none when no server runs. Through the client of a device of this type
    // that is open when there is one (the device screen's selector scans as it is built,
    // and a client of its own costs a round of the server's), else through a client opened
    // for the scan.
    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    // The "system" client when the server has it, else the first one.
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

private:
    juce::StringArray inputNames, outputNames;
    std::shared_ptr<DeviceTiming> timing;
    // The devices this type made (none once they are deleted).
    juce::Array<juce::WeakReference<JackAudioDevice>> madeDevices;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackDeviceType)
};
