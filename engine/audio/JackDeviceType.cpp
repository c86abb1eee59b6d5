/*
 * Answers name, index and default queries from two lists that the latest scan filled, so a scan
 * has to come first; until then the lists are empty and createDevice returns null. createDevice
 * remembers its devices weakly, and a later scan tries to reach the server through one of them
 * before it opens a client of its own.
 */
#include "engine/audio/JackDeviceType.h"

#include "engine/audio/JackAudioDevice.h"

#include <jack/jack.h>

JackDeviceType::JackDeviceType (std::shared_ptr<DeviceTiming> timingToReportTo)
    : juce::AudioIODeviceType ("JACK"), timing (std::move (timingToReportTo))
{
}

void JackDeviceType::scanForDevices()
{
    inputNames.clear();
    outputNames.clear();

    // Deleted devices leave null references; dropping them first makes the dereference in the loop
    // valid.
    madeDevices.removeIf ([] (const juce::WeakReference<JackAudioDevice>& d) { return d == nullptr; });
    for (auto& device : madeDevices)
        if (device->listServerClients (inputNames, outputNames))
            return;

    JackAudioDevice::quietenJackLibrary();

    jack_status_t status {};
    jack_client_t* client = jack_client_open ("TolmJackScan", JackNoStartServer, &status);
    if (client == nullptr)
        return;

    JackAudioDevice::listServerClients (client, inputNames, outputNames);
    jack_client_close (client);
}

juce::StringArray JackDeviceType::getDeviceNames (bool wantInputNames) const
{
    return wantInputNames ? inputNames : outputNames;
}

int JackDeviceType::getDefaultDeviceIndex (bool forInput) const
{
    const auto& names = forInput ? inputNames : outputNames;
    // Without "system" indexOf gives -1, which becomes 0, also for an empty list.
    return juce::jmax (0, names.indexOf ("system"));
}

int JackDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    if (auto* jack = dynamic_cast<JackAudioDevice*> (device))
        return asInput ? inputNames.indexOf (jack->inputClient) : outputNames.indexOf (jack->outputClient);
    return -1;
}

juce::AudioIODevice* JackDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    // One known name is enough: a listed input with an unlisted output gives a device whose output
    // name is empty.
    const bool known = inputNames.contains (inputDeviceName) || outputNames.contains (outputDeviceName);
    if (! known)
        return nullptr;

    auto* device = new JackAudioDevice (inputNames.contains (inputDeviceName) ? inputDeviceName : juce::String(),
                                        outputNames.contains (outputDeviceName) ? outputDeviceName : juce::String(), timing);
    madeDevices.add (device);
    return device;
}
