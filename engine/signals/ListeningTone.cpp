/*
 * Synthesises a sine inside the audio callback and writes it to a chosen set of outputs. The
 * message thread leaves masks, frequency and mode in atomics, which the callback loads once per
 * block; gain and phase carry over between blocks, so a new frequency continues from the current
 * phase.
 */
#include "engine/signals/ListeningTone.h"

#include "engine/audio/AudioEngine.h"
#include "engine/dsp/DspHelpers.h"

#include <algorithm>
#include <cmath>

ListeningTone::ListeningTone (AudioEngine& e) : engine (e) {}

ListeningTone::~ListeningTone()
{
    stop();
}

std::uint64_t ListeningTone::maskOf (const std::vector<int>& outputs) noexcept
{
    std::uint64_t mask = 0;
    // The range check keeps the shift below 64 bits; duplicates set the same bit again, so {0, 2,
    // 2} gives 5.
    for (int ch : outputs)
        if (ch >= 0 && ch < maxOutputs)
            mask |= std::uint64_t { 1 } << ch;
    return mask;
}

void ListeningTone::setOutputs (const std::vector<int>& leftOutputs, const std::vector<int>& rightOutputs)
{
    leftMask = maskOf (leftOutputs);
    rightMask = maskOf (rightOutputs);
}

void ListeningTone::play (Mode newMode, float newHz)
{
    if (newMode == off)
    {
        stop();
        return;
    }

    // Frequency and mode are stored before the callback is added, so its first block already finds
    // them.
    hz = std::isfinite (newHz) && newHz > 0.0f ? newHz : 1000.0f;
    mode = (int) newMode;
    if (! registered)
    {
        engine.addScreenCallback (this);
        registered = true;
    }
}

void ListeningTone::stop()
{
    // Set first, so that blocks still arriving before the removal completes stay silent.
    mode = (int) off;
    if (registered)
    {
        // Blocks until the callback is not running.
        engine.deviceManager.removeAudioCallback (this);
        registered = false;
    }
}

void ListeningTone::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // Called when the callback is added (before the device calls it) and when the device
    // restarts: the tone rises from silence again.
    gain = 0.0f;
    phase = 0.0;
    if (device != nullptr && device->getCurrentSampleRate() > 0.0)
        sampleRate = device->getCurrentSampleRate();
}

void ListeningTone::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                                      int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    clearOutputs (outputs, numOutputs, numSamples);

    const int m = mode.load();
    if (m == off)
    {
        gain = 0.0f;
        return;
    }

    std::uint64_t mask = 0;
    if (m == leftOnly || m == both)
        mask |= leftMask.load();
    if (m == rightOnly || m == both)
        mask |= rightMask.load();

    const double fs = sampleRate.load();
    // At 48 kHz the step is 1/480, so the gain reaches 0.25 after 120 samples.
    const float step = (float) (1.0 / std::max (0.01 * fs, 1.0));
    const double increment = juce::MathConstants<double>::twoPi * (double) hz.load() / fs;
    const int channels = std::min (numOutputs, maxOutputs);

    for (int i = 0; i < numSamples; ++i)
    {
        // Once at level, the second branch holds it there, since max discards the step down.
        gain = gain < level ? std::min (level, gain + step) : std::max (level, gain - step);
        const float v = (float) std::sin (phase) * gain;
        phase += increment;
        // One subtraction is enough as long as hz does not exceed the sample rate.
        if (phase > juce::MathConstants<double>::twoPi)
            phase -= juce::MathConstants<double>::twoPi;

        for (int ch = 0; ch < channels; ++ch)
            if (((mask >> ch) & 1u) != 0 && outputs[ch] != nullptr)
                outputs[ch][i] = v;
    }
}
