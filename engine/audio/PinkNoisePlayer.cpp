/*
 * Plays looped samples or freshly filtered noise to the chosen outputs and hands the same stretch,
 * beside the microphone's, to the worker. audioDeviceAboutToStart sizes the two scratch blocks;
 * until then the callback only clears the outputs. Each device block is then cut into pieces no
 * longer than the scratch block, and every piece is filled, copied out and pushed before the next
 * one overwrites it.
 */
#include "engine/audio/PinkNoisePlayer.h"

#include "engine/audio/TransferFunctionWorker.h"
#include "engine/dsp/DspHelpers.h"

#include <algorithm>
#include <cmath>

PinkNoisePlayer::PinkNoisePlayer (const std::atomic<int>& mic, TransferFunctionWorker* w)
    : micChannel (mic), worker (w)
{
}

void PinkNoisePlayer::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const double rate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
    // A missing device or a rate of zero keeps the last good rate, so deviceStarting never
    // receives 0.
    if (rate > 0.0)
        deviceRate = rate;

    const int block = device != nullptr ? device->getCurrentBufferSizeSamples() : 0;
    const auto size = (size_t) std::max (minimumBlock, block);
    if (noiseBlock.size() != size)
    {
        noiseBlock.assign (size, 0.0f);
        referenceBlock.assign (size, 0.0f);
    }

    if (deviceStarting)
        deviceStarting (deviceRate.load());
}

void PinkNoisePlayer::playPeriod (std::vector<float> samples)
{
    period = std::move (samples);
    periodPosition = 0;
}

void PinkNoisePlayer::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                                        int numOutputs, int numSamples,
                                                        const juce::AudioIODeviceCallbackContext&)
{
    const int chunk = (int) noiseBlock.size();
    if (! playing.load() || chunk <= 0 || numSamples <= 0)
    {
        clearOutputs (outputs, numOutputs, numSamples);
        return;
    }

    const int out = output.load();
    const std::uint32_t mask = outputMask.load();
    const double g = gain.load();
    // With one output or a partial mask, some outputs get no copy below and would keep whatever
    // the buffer held.
    if (out >= 0 || mask != allOutputs)
        clearOutputs (outputs, numOutputs, numSamples);
    auto plays = [out, mask] (int ch)
    {
        if (out >= 0)
            return ch == out;
        // Mask 0b101 plays outputs 0 and 2. The ch < 32 test also keeps the shift within the
        // mask's width.
        return mask == allOutputs || (ch < 32 && ((mask >> ch) & 1u) != 0);
    };

    const float* mic = worker != nullptr ? micInputOf (inputs, numInputs, micChannel.load (std::memory_order_relaxed))
                                         : nullptr;
    const int refIndex = referenceInput.load();
    const float* refInput = refIndex >= 0 && inputs != nullptr && numInputs > 0
                                ? inputs[std::clamp (refIndex, 0, numInputs - 1)]
                                : nullptr;
    const float refGain = referenceGain.load();

    for (int done = 0; done < numSamples; done += chunk)
    {
        const int n = std::min (chunk, numSamples - done);
        if (period.empty())
        {
            pink.fill (random, noiseBlock.data(), n, g);
        }
        else
        {
            for (int i = 0; i < n;)
            {
                // Wraps at the period's end: with 1000 samples, position 900 and n = 256, the
                // first pass copies 100 and the second 156, leaving position 156 for the next
                // piece. The position lives on between callbacks, so the loop continues without a
                // jump.
                periodPosition %= period.size();
                const int part = (int) std::min ((std::size_t) (n - i), period.size() - periodPosition);
                juce::FloatVectorOperations::copyWithMultiply (noiseBlock.data() + i, period.data() + periodPosition,
                                                               (float) g, part);
                periodPosition += (std::size_t) part;
                i += part;
            }
        }

        if (outputs != nullptr)
            for (int ch = 0; ch < numOutputs; ++ch)
                if (outputs[ch] != nullptr && plays (ch))
                    juce::FloatVectorOperations::copy (outputs[ch] + done, noiseBlock.data(), n);

        if (mic == nullptr)
            continue;

        const float* ref = refInput != nullptr ? refInput + done : noiseBlock.data();
        // Scaled into a buffer of its own, since ref may point at the device's input, which is
        // const. A gain of 1 skips the copy.
        if (std::abs (refGain - 1.0f) > 1e-6f)
        {
            juce::FloatVectorOperations::multiply (referenceBlock.data(), ref, refGain, n);
            ref = referenceBlock.data();
        }
        worker->pushSamples (ref, mic + done, n);
    }
}
