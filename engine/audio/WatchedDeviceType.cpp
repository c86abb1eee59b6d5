/*
 * Wraps another audio device type so that one kind of PCM disappears from its lists and each
 * device it makes comes back inside a watcher. A scan refreshes the inner type's list and then
 * rebuilds the hidden names from ALSA's own hints. Listing, default choice, index lookup and
 * creation all filter through that stored set, which is empty until the first scan, so scanning
 * comes first. Positions in the inner list and the shown list can differ, so indices are
 * translated by way of names.
 */
#include "engine/audio/WatchedDeviceType.h"

#include "engine/audio/StalledDeviceHolder.h"
#include "engine/audio/WatchedAudioDevice.h"
#include "engine/io/TextFromBytes.h"

#include <alsa/asoundlib.h>

#include <cstring>

// The base class is initialised before the members, so the type name is read while innerType still
// holds the object; it must not be null.
WatchedDeviceType::WatchedDeviceType (std::unique_ptr<juce::AudioIODeviceType> innerType,
                                      std::shared_ptr<DeviceTiming> timingToReportTo)
    : juce::AudioIODeviceType (innerType->getTypeName()),
      inner (std::move (innerType)),
      timing (std::move (timingToReportTo))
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
    // Taken after the inner scan, so that the filter belongs to the list just built.
    hiddenNames = hiddenNamesOf (currentPcmHints());
}

juce::StringArray WatchedDeviceType::getDeviceNames (bool wantInputNames) const
{
    juce::StringArray names;
    for (const auto& name : inner->getDeviceNames (wantInputNames))
        if (! isHidden (name, hiddenNames))
            names.add (name);
    return names;
}

int WatchedDeviceType::getDefaultDeviceIndex (bool forInput) const
{
    // The inner type's default, else (when that is hidden) the first device shown.
    const auto name = inner->getDeviceNames (forInput)[inner->getDefaultDeviceIndex (forInput)];
    // A hidden default is not found (-1) and becomes 0; an empty list gives 0 as well.
    return juce::jmax (0, getDeviceNames (forInput).indexOf (name));
}

int WatchedDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    // The inner type knows only the devices it made itself, so the wrapper is taken off before
    // asking it.
    if (auto* watched = dynamic_cast<WatchedAudioDevice*> (device))
        device = watched->innerDevice();
    if (device == nullptr)
        return -1;

    const int innerIndex = inner->getIndexOfDevice (device, asInput);
    if (innerIndex < 0)
        return -1;
    const auto name = inner->getDeviceNames (asInput)[innerIndex];
    // With a hidden entry at inner index 0, the device at inner index 2 is reported as 1.
    return isHidden (name, hiddenNames) ? -1 : getDeviceNames (asInput).indexOf (name);
}

juce::String WatchedDeviceType::shownName (const juce::String& innerName) const
{
    // Empty means no device on that side, so a hidden name acts as if that direction had not been
    // chosen.
    return isHidden (innerName, hiddenNames) ? juce::String() : innerName;
}

juce::StringArray WatchedDeviceType::hiddenNamesOf (const std::vector<PcmHint>& hints)
{
    juce::StringArray names;
    for (const auto& hint : hints)
    {
        if (hint.id != jackPluginPcmId)
            continue;
        auto name = hint.description.replace ("\n", "; ");
        names.addIfNotAlreadyThere (name.isEmpty() ? hint.id : name);
    }
    return names;
}

bool WatchedDeviceType::isHidden (const juce::String& listedName, const juce::StringArray& names)
{
    for (const auto& name : names)
    {
        if (listedName == name)
            return true;

        // A numbered twin: "<name> (<digits>)".
        if (listedName.startsWith (name + " (") && listedName.endsWithChar (')'))
        {
            // For "jack (2)" and the name "jack" this is substring (6, 7), "2"; "jack (USB)" and
            // "jack ()" are not twins and stay listed.
            const auto number = listedName.substring (name.length() + 2, listedName.length() - 1);
            if (number.isNotEmpty() && number.containsOnly ("0123456789"))
                return true;
        }
    }
    return false;
}

std::vector<WatchedDeviceType::PcmHint> WatchedDeviceType::currentPcmHints()
{
    std::vector<PcmHint> result;
    void** hints = nullptr;
    if (snd_device_name_hint (-1, "pcm", &hints) != 0 || hints == nullptr)
        return result;

    const auto hintText = [] (const void* hint, const char* field)
    {
        // ALSA hands over a malloc'ed string, or null when the field is absent; the caller frees
        // it.
        char* text = snd_device_name_get_hint (hint, field);
        // Configuration files' bytes: read strictly, never straight into juce::String.
        auto s = text != nullptr ? textFromBytes (text, std::strlen (text)) : juce::String();
        ::free (text);
        return s;
    };

    // The hint array ends with a null pointer.
    for (void** h = hints; *h != nullptr; ++h)
        result.push_back ({ hintText (*h, "NAME"), hintText (*h, "DESC") });

    snd_device_name_free_hint (hints);
    return result;
}

bool WatchedDeviceType::hasSeparateInputsAndOutputs() const
{
    return inner->hasSeparateInputsAndOutputs();
}

juce::AudioIODevice* WatchedDeviceType::createDevice (const juce::String& outputName, const juce::String& inputName)
{
    // A hidden device is never opened, whatever name is asked for.
    const auto outputDeviceName = shownName (outputName);
    const auto inputDeviceName = shownName (inputName);
    if (outputDeviceName.isEmpty() && inputDeviceName.isEmpty())
        return nullptr;

    std::unique_ptr<juce::AudioIODevice> device (inner->createDevice (outputDeviceName, inputDeviceName));
    if (device == nullptr)
        return nullptr;

    // The inner type outlives its devices (the device manager deletes the device first).
    auto* innerType = inner.get();
    // The caller owns the returned device. The lambda keeps the filtered names by value, so a
    // reopened device asks for the same pair.
    return new WatchedAudioDevice (std::move (device), [innerType, outputDeviceName, inputDeviceName]
                                   {
                                       return std::unique_ptr<juce::AudioIODevice> (innerType->createDevice (outputDeviceName, inputDeviceName));
                                   },
                                   CallbackStallWatch::defaultStallSeconds, {}, timing);
}
