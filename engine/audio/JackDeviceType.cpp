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

    JackAudioDevice::quietenJackLibrary();

    jack_status_t status {};
    jack_client_t* client = jack_client_open ("TolmJackScan", JackNoStartServer, &status);
    if (client == nullptr)
        return;

    const auto addClients = [client] (unsigned long flags, juce::StringArray& names)
    {
        if (const char** ports = jack_get_ports (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags))
        {
            for (int i = 0; ports[i] != nullptr; ++i)
            {
                const auto owner = juce::String (juce::CharPointer_UTF8 (ports[i])).upToFirstOccurrenceOf (":", false, false);
                if (owner != JackAudioDevice::clientName)
                    names.addIfNotAlreadyThere (owner);
            }
            jack_free (ports);
        }
    };

    addClients (JackPortIsOutput, inputNames);  // what can be recorded
    addClients (JackPortIsInput, outputNames);  // what can be played to
    jack_client_close (client);
}

juce::StringArray JackDeviceType::getDeviceNames (bool wantInputNames) const
{
    return wantInputNames ? inputNames : outputNames;
}

int JackDeviceType::getDefaultDeviceIndex (bool forInput) const
{
    const auto& names = forInput ? inputNames : outputNames;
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
    const bool known = inputNames.contains (inputDeviceName) || outputNames.contains (outputDeviceName);
    if (! known)
        return nullptr;

    return new JackAudioDevice (inputNames.contains (inputDeviceName) ? inputDeviceName : juce::String(),
                                outputNames.contains (outputDeviceName) ? outputDeviceName : juce::String(), timing);
}
