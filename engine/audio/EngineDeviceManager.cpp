#include <cstdlib>
#include "engine/audio/EngineDeviceManager.h"

#include "engine/audio/JackDeviceType.h"

void EngineDeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    juce::AudioDeviceManager::createAudioDeviceTypes (types);
    if (std::getenv ("TOLM_REPRO_JUCE_JACK") != nullptr) return; // REPRO ONLY, remove

    for (int i = 0; i < types.size(); ++i)
        if (types[i]->getTypeName() == "JACK")
            types.set (i, new JackDeviceType(), true);
}
