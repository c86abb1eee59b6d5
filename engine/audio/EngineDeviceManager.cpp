#include "engine/audio/EngineDeviceManager.h"

#include "engine/audio/JackDeviceType.h"
#include "engine/audio/WatchedDeviceType.h"

#include <algorithm>

namespace
{
    // JUCE's manager keeps its mixing buffer private and has no call that sizes it ahead
    // of the callbacks. An explicit instantiation may name a private member (the language
    // does not check access there): this hands out a pointer to that member.
    using TempBufferMember = juce::AudioBuffer<float> juce::AudioDeviceManager::*;
    TempBufferMember tempBufferMember();

    template <TempBufferMember member>
    struct TempBufferAccess
    {
        friend TempBufferMember tempBufferMember() { return member; }
    };
    template struct TempBufferAccess<&juce::AudioDeviceManager::tempBuffer>;
}

void EngineDeviceManager::reserveCallbackBuffer (juce::AudioIODevice& device)
{
    const int channels = std::max (1, device.getActiveOutputChannels().countNumberOfSetBits());
    const int samples = std::max (maxBlockSamples, device.getCurrentBufferSizeSamples());

    // The audio callback uses the buffer under this lock (a recursive one: the manager
    // holds it already when it tells its callbacks that the device starts).
    const juce::ScopedLock lock (getAudioCallbackLock());
    auto& buffer = this->*tempBufferMember();
    if (buffer.getNumChannels() >= channels && buffer.getNumSamples() >= samples)
        return;
    // The callback's own setSize then only moves within this allocation.
    buffer.setSize (std::max (channels, buffer.getNumChannels()), std::max (samples, buffer.getNumSamples()),
                    false, false, true);
}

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
