#include "engine/audio/EngineDeviceManager.h"

#include "engine/audio/JackDeviceType.h"
#include "engine/audio/WatchedDeviceType.h"

void EngineDeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    juce::AudioDeviceManager::createAudioDeviceTypes (types);

    for (int i = 0; i < types.size(); ++i)
    {
        if (types[i]->getTypeName() == "JACK")
        {
            types.set (i, new JackDeviceType (deviceTiming), true);
        }
        else if (types[i]->getTypeName() == "ALSA")
        {
            std::unique_ptr<juce::AudioIODeviceType> alsa (types.removeAndReturn (i));
            types.insert (i, new WatchedDeviceType (std::move (alsa), deviceTiming));
        }
    }
}
