#pragma once

#include "engine/dsp/DspHelpers.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace testsupport
{
    // An audio callback that plays silence and does nothing else: a screen's own callback
    // as the device manager sees it.
    struct SilentCallback : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int numSamples,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            clearOutputs (outputs, numOutputs, numSamples);
        }
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}
    };
}
