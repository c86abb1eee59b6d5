#include "engine/audio/WatchedDeviceType.h"

#include "engine/audio/StalledDeviceHolder.h"
#include "engine/audio/WatchedAudioDevice.h"

WatchedDeviceType::WatchedDeviceType (std::unique_ptr<juce::AudioIODeviceType> innerType)
    : juce::AudioIODeviceType (innerType->getTypeName()),
      inner (std::move (innerType))
{
    inner->addListener (this);
}

WatchedDeviceType::~WatchedDeviceType()
{
    inner->removeListener (this);
}

void WatchedDeviceType::scanForDevices()
{
    StalledDeviceHolder::instance().sweep();
    inner->scanForDevices();
}

juce::StringArray WatchedDeviceType::getDeviceNames (bool wantInputNames) const
{
    return inner->getDeviceNames (wantInputNames);
}

int WatchedDeviceType::getDefaultDeviceIndex (bool forInput) const
{
    return inner->getDefaultDeviceIndex (forInput);
}

int WatchedDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    if (auto* watched = dynamic_cast<WatchedAudioDevice*> (device))
        device = watched->innerDevice();

    return device != nullptr ? inner->getIndexOfDevice (device, asInput) : -1;
}

bool WatchedDeviceType::hasSeparateInputsAndOutputs() const
{
    return inner->hasSeparateInputsAndOutputs();
}

juce::AudioIODevice* WatchedDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    std::unique_ptr<juce::AudioIODevice> device (inner->createDevice (outputDeviceName, inputDeviceName));
    if (device == nullptr)
        return nullptr;

    // The inner type outlives its devices (the device manager deletes the device first).
    auto* innerType = inner.get();
    return new WatchedAudioDevice (std::move (device), [innerType, outputDeviceName, inputDeviceName]
                                   {
                                       return std::unique_ptr<juce::AudioIODevice> (innerType->createDevice (outputDeviceName, inputDeviceName));
                                   });
}
