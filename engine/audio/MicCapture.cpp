/*
 * Serves a device callback that fills the outputs through the virtual render, then copies the
 * chosen microphone channel into a ring for another thread to read. A device start sets the rate
 * and sizes the ring before it calls prepareToRender.
 */
#include "engine/audio/MicCapture.h"

#include "engine/dsp/DspHelpers.h"

#include <algorithm>

MicCapture::MicCapture (const std::atomic<int>& mic, double seconds)
    : micChannel (mic), keepSeconds (std::max (0.0, seconds))
{
}

void MicCapture::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const double rate = device != nullptr && device->getCurrentSampleRate() > 0.0 ? device->getCurrentSampleRate() : 48000.0;
    const int block = device != nullptr ? std::max (device->getCurrentBufferSizeSamples(), 0) : 0;

    deviceRate = rate;
    // The kept stretch plus room for the blocks written while a reader copies.
    if (keepSeconds > 0.0)
        ring.prepare (std::max (1, (int) (keepSeconds * rate)), block);
    prepareToRender (rate);
}

void MicCapture::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                                   int numOutputs, int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    blocks.fetch_add (1, std::memory_order_relaxed);
    render (outputs, numOutputs, numSamples);

    if (keepSeconds <= 0.0 || numSamples <= 0)
        return;
    // A block without a microphone buffer adds nothing, so the ring then has no gap marking it.
    if (const float* mic = micInputOf (inputs, numInputs, micChannel.load (std::memory_order_relaxed)))
        ring.write (mic, numSamples);
}

void MicCapture::render (float* const* outputs, int numOutputs, int numSamples) noexcept
{
    clearOutputs (outputs, numOutputs, numSamples);
}
