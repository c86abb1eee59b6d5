/*
 * Joins a level meter and a noise player behind one device callback. Both read the same microphone
 * setting; the meter takes its block first, then the player writes the outputs and feeds the
 * worker.
 */
#include "engine/audio/SoundMeterAudio.h"

#include "engine/audio/TransferFunctionWorker.h"
#include "engine/dsp/DspHelpers.h"

SoundMeterAudio::SoundMeterAudio (const std::atomic<int>& mic, TransferFunctionWorker& w)
    : bench (mic, &w), micChannel (mic), worker (w)
{
    // The player starts with playing true, so it is switched off here to begin silent.
    bench.playing = false;
    bench.gain = benchGain;
}

void SoundMeterAudio::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    meter.prepare (device != nullptr ? device->getCurrentSampleRate() : 0.0);
    bench.audioDeviceAboutToStart (device);
    // Read back after prepare, so the worker runs at the rate the meter actually holds, even
    // without a device.
    worker.setSampleRate (meter.getSampleRate());
}

void SoundMeterAudio::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                                        int numOutputs, int numSamples,
                                                        const juce::AudioIODeviceCallbackContext& context)
{
    if (const float* mic = micInputOf (inputs, numInputs, micChannel.load (std::memory_order_relaxed)))
        meter.pushBlock (mic, numSamples);

    // The generator's noise on its outputs, silence on the rest (and on all while it is off).
    bench.audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs, numSamples, context);
}
