#include "engine/audio/ScopeCapture.h"

#include "engine/analysis/ScopeFrames.h"

#include <algorithm>
#include <cstring>

void ScopeCapture::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const double rate = device != nullptr && device->getCurrentSampleRate() > 0.0 ? device->getCurrentSampleRate() : 48000.0;
    const int block = device != nullptr ? std::max (device->getCurrentBufferSizeSamples(), 0) : 0;

    deviceRate.store (rate);
    generator.prepare (rate);
    // Blocks up to twice the nominal size in one chunk; longer ones in several.
    generatorBuffer.assign ((size_t) (2 * std::max (64, block)), 0.0f);
    silence.assign (generatorBuffer.size(), 0.0f);
    const int keep = scopeCaptureSamples (rate);
    ringCh1.prepare (keep, (int) generatorBuffer.size());
    ringCh2.prepare (keep, (int) generatorBuffer.size());
    ch2.store (false);
}

void ScopeCapture::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                                     int numOutputs, int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    const int chunk = (int) generatorBuffer.size();
    const bool playing = generatorOn.load (std::memory_order_relaxed) && chunk > 0;
    const ScopeGenerator::Settings settings { waveform.load (std::memory_order_relaxed),
                                              frequency.load (std::memory_order_relaxed),
                                              vibratoOn.load (std::memory_order_relaxed) };
    const float* in1 = inputs != nullptr && numInputs >= 1 ? inputs[0] : nullptr;
    const float* in2 = inputs != nullptr && numInputs >= 2 ? inputs[1] : nullptr;
    if (outputs == nullptr)
        numOutputs = 0;

    if (chunk == 0) // not prepared: silent, nothing captured
    {
        for (int c = 0; c < numOutputs; ++c)
            if (outputs[c] != nullptr)
                std::fill (outputs[c], outputs[c] + numSamples, 0.0f);
        return;
    }

    for (int done = 0; done < numSamples;)
    {
        const int len = std::min (numSamples - done, chunk);
        if (playing)
            generator.render (settings, generatorBuffer.data(), len);

        for (int c = 0; c < numOutputs; ++c)
            if (auto* out = outputs[c])
            {
                if (playing)
                    std::memcpy (out + done, generatorBuffer.data(), sizeof (float) * (size_t) len);
                else
                    std::fill (out + done, out + done + len, 0.0f);
            }

        // A missing input is the generator while it plays. CH2 is written with every
        // CH1 block (silence when it has no source) so both captures stay in step.
        const float* source1 = in1 != nullptr ? in1 + done : (playing ? generatorBuffer.data() : nullptr);
        const float* source2 = in2 != nullptr ? in2 + done : (playing ? generatorBuffer.data() : nullptr);
        if (source1 != nullptr)
        {
            ringCh1.write (source1, len);
            ringCh2.write (source2 != nullptr ? source2 : silence.data(), len);
        }
        done += len;
    }

    ch2.store ((in1 != nullptr || playing) && (in2 != nullptr || playing), std::memory_order_relaxed);
}

int ScopeCapture::copyNewest (std::vector<float>& ch1, std::vector<float>& ch2Copy, int wanted)
{
    // The same stretch of time from both captures: up to the last sample both hold.
    const auto end = std::min (ringCh1.samplesWritten(), ringCh2.samplesWritten());
    int n = ringCh1.copyEnding (ch1, end, wanted);
    const int n2 = ringCh2.copyEnding (ch2Copy, end, wanted);
    // Both copies end at the same sample; should the writer have cut one short, the
    // newest samples both hold are the frame's material.
    if (n > n2)
    {
        ch1.erase (ch1.begin(), ch1.begin() + (n - n2));
        n = n2;
    }
    else if (n2 > n)
    {
        ch2Copy.erase (ch2Copy.begin(), ch2Copy.begin() + (n2 - n));
    }
    return n;
}
