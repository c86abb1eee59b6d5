#pragma once

#include "engine/audio/DeviceTiming.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>
#include <vector>

// Another device type (JUCE's "ALSA") under its own name, whose devices are opened as
// WatchedAudioDevice: a device that stops calling back counts as lost. Lists, defaults
// and change notices are the inner type's, less the PCM that ALSA's JACK plugin defines
// for every desktop where it is installed ("jack", "JACK Audio Connection Kit"): that
// device is a JACK client inside this program beside its own JACK device, and with two
// JACK clients in one process the program crashed when the server stopped. It is never
// listed, chosen as the default or opened. A JACK-backed PCM that someone defines under
// a name of their own is a deliberate choice and stays.
//
// Threads: the thread of the device manager that owns it (EngineDeviceManager: the
// start-up opening's thread, then the message thread; one at a time). The inner type's
// change notices come on the thread that makes them and are passed on there.
class WatchedDeviceType : public juce::AudioIODeviceType,
                          private juce::AudioIODeviceType::Listener
{
public:
    // Its devices report their xruns into timing (nowhere when none is given).
    explicit WatchedDeviceType (std::unique_ptr<juce::AudioIODeviceType> inner, std::shared_ptr<DeviceTiming> timing = {});
    ~WatchedDeviceType() override;

    // Also frees the devices that stopped answering earlier once that is safe.
    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

    // One PCM as ALSA's name hints give it: its id ("NAME") and description ("DESC").
    struct PcmHint
    {
        juce::String id, description;
    };

    // The ALSA id of the JACK plugin's own PCM.
    static constexpr const char* jackPluginPcmId = "jack";

    // The names under which JUCE's ALSA type lists the JACK plugin's PCM, given ALSA's hints
    // (JUCE lists a PCM by its description, lines joined by "; ", or by its id without one).
    static juce::StringArray hiddenNamesOf (const std::vector<PcmHint>& hints);
    // Whether a name in JUCE's list is one of those; JUCE numbers duplicate names
    // ("<name> (2)"), and such a twin is left out too.
    static bool isHidden (const juce::String& listedName, const juce::StringArray& hiddenNames);
    // ALSA's PCM hints now.
    static std::vector<PcmHint> currentPcmHints();

private:
    void audioDeviceListChanged() override { callDeviceChangeListeners(); }
    juce::String shownName (const juce::String& innerName) const;

    std::unique_ptr<juce::AudioIODeviceType> inner;
    juce::StringArray hiddenNames;
    std::shared_ptr<DeviceTiming> timing;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WatchedDeviceType)
};
