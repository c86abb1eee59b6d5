/*
 * Feeds each block of one input to an RMS window and a peak meter, once a device start has sized
 * the window.
 */
#include "engine/audio/InputLevelMeter.h"

#include "engine/dsp/DspHelpers.h"

#include <algorithm>
#include <cmath>

InputLevelMeter::InputLevelMeter (const std::atomic<int>& c, double seconds)
    : channel (c), windowSeconds (seconds)
{
}

void InputLevelMeter::reset()
{
    // The ring's size is the window length; an empty ring has none to keep.
    if (! rms.ring.empty())
        rms.reset ((int) rms.ring.size());
    peak.reset();
}

void InputLevelMeter::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // Without a valid rate the last one stays, 48000 at first.
    if (device != nullptr && device->getCurrentSampleRate() > 0.0)
        deviceRate = device->getCurrentSampleRate();
    // Rounds down: 0.3 s at 44101 Hz gives 13230 samples. The held peak survives a device start.
    rms.reset (std::max (1, (int) std::floor (windowSeconds * deviceRate.load())));
}

void InputLevelMeter::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                                        int numOutputs, int numSamples,
                                                        const juce::AudioIODeviceCallbackContext&)
{
    // Comes before the early return, so outputs are silent even without an input.
    clearOutputs (outputs, numOutputs, numSamples);

    const float* in = micInputOf (inputs, numInputs, channel.load (std::memory_order_relaxed));
    if (in == nullptr || rms.ring.empty() || numSamples <= 0)
        return;

    rms.process (in, numSamples);
    peak.update (in, numSamples);
}
