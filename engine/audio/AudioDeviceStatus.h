#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// What the program can tell about its audio device, and the choices built from it.
// Message thread (the device manager's own rule); no state of its own.
namespace AudioDeviceStatus
{
    enum class State
    {
        open,  // a device is open
        none,  // no device: none could be opened, or none was chosen
        lost   // a device object whose device went away (a JACK server that stopped, an
               // ALSA device that stopped calling back)
    };

    State stateOf (juce::AudioDeviceManager& manager);

    // The message for the user about a device that is not open; empty while one is open.
    // deviceName is the lost device's name (when known), error the last opening error.
    juce::String messageFor (State state, const juce::String& deviceName, const juce::String& error);

    // The message when a screen started playing while no device is open.
    juce::String deviceNeededMessage();

    // The microphone choices of a device: one item "n: name" per active input channel, in
    // channel order, n the device's channel number (from 1); names beyond the list give
    // "n: " with no name.
    juce::StringArray activeInputItems (const juce::StringArray& channelNames, const juce::BigInteger& activeInputs);

    // A stored channel position limited to 0 .. count - 1 (0 when count <= 0).
    int clampChannel (int stored, int count) noexcept;
}
