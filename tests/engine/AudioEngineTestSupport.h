#pragma once

// Driving AudioEngine's audio callback directly with buffers, without a device.

#include "engine/audio/AudioEngine.h"
#include "engine/signals/PinkNoiseFilter.h"
#include "tests/support/FakeAudioDevice.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <thread>
#include <vector>

namespace enginetest
{
    using FakeDevice = testsupport::FakeAudioDevice;

    // Runs one block through the engine's callback. inputs: one vector per input channel
    // (numSamples values each, or empty for a null pointer). Returns one vector per output.
    inline std::vector<std::vector<float>> runBlock (AudioEngine& engine, const std::vector<std::vector<float>>& inputs,
                                                     int numOutputs, int numSamples)
    {
        std::vector<const float*> in;
        for (auto& ch : inputs)
            in.push_back (ch.empty() ? nullptr : ch.data());

        std::vector<std::vector<float>> out ((size_t) numOutputs, std::vector<float> ((size_t) numSamples, 123.0f));
        std::vector<float*> outPointers;
        for (auto& ch : out)
            outPointers.push_back (ch.data());

        engine.audioDeviceIOCallbackWithContext (in.data(), (int) in.size(), outPointers.data(), numOutputs, numSamples, {});
        return out;
    }

    // Runs numBlocks blocks without inputs and returns output channel 0, concatenated.
    inline std::vector<float> runOutput (AudioEngine& engine, int numBlocks, int blockSize = 256)
    {
        std::vector<float> all;
        all.reserve ((size_t) (numBlocks * blockSize));
        for (int b = 0; b < numBlocks; ++b)
        {
            auto out = runBlock (engine, {}, 1, blockSize);
            all.insert (all.end(), out[0].begin(), out[0].end());
        }
        return all;
    }

    // Runs action (as the message thread) while another thread pulls blocks of 256 from
    // the engine as a device would: the transport's stop waits for its audio callback to
    // confirm.
    template <typename Action>
    void whileDevicePlays (AudioEngine& engine, Action&& action)
    {
        std::atomic<bool> done { false };
        std::thread audio ([&]
        {
            while (! done.load())
            {
                runBlock (engine, {}, 1, 256);
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });
        action();
        done = true;
        audio.join();
    }

    // The engine's pink noise for a generator seeded with seed, from a zeroed filter.
    inline std::vector<float> pinkReplica (juce::int64 seed, int count, float gain = 1.0f)
    {
        juce::Random random (seed);
        PinkNoiseFilter filter;
        std::vector<float> s ((size_t) count);
        for (auto& v : s)
            v = filter.next (nextWhiteNoise (random)) * gain;
        return s;
    }

    // Seeds the engine's generator and zeroes its pink filter (through a device start).
    inline void startPinkNoise (AudioEngine& engine, juce::AudioIODevice& device, juce::int64 seed)
    {
        engine.audioDeviceAboutToStart (&device);
        AudioEngine::whiteNoiseGenerator().setSeed (seed);
        engine.setSource (1);
    }

    // Magnitude response in dB of y against x (H1 estimate, Hann-windowed segments of
    // 2^order samples, half overlap) at the given bins.
    inline std::vector<double> measureResponseDb (const std::vector<float>& x, const std::vector<float>& y,
                                                  const std::vector<int>& bins, int order = 15)
    {
        const int n = 1 << order;
        juce::dsp::FFT fft (order);
        std::vector<float> bx ((size_t) (2 * n)), by ((size_t) (2 * n));
        std::vector<std::complex<double>> sxy (bins.size());
        std::vector<double> sxx (bins.size());

        for (size_t start = 0; start + (size_t) n <= x.size(); start += (size_t) n / 2)
        {
            for (int i = 0; i < n; ++i)
            {
                const float w = 0.5f * (1.0f - std::cos (2.0f * juce::MathConstants<float>::pi * (float) i / (float) n));
                bx[(size_t) i] = x[start + (size_t) i] * w;
                by[(size_t) i] = y[start + (size_t) i] * w;
            }
            std::fill (bx.begin() + n, bx.end(), 0.0f);
            std::fill (by.begin() + n, by.end(), 0.0f);
            fft.performRealOnlyForwardTransform (bx.data(), true);
            fft.performRealOnlyForwardTransform (by.data(), true);

            for (size_t b = 0; b < bins.size(); ++b)
            {
                const auto k = (size_t) bins[b];
                const std::complex<double> X (bx[2 * k], bx[2 * k + 1]);
                const std::complex<double> Y (by[2 * k], by[2 * k + 1]);
                sxy[b] += std::conj (X) * Y;
                sxx[b] += std::norm (X);
            }
        }

        std::vector<double> db (bins.size());
        for (size_t b = 0; b < bins.size(); ++b)
            db[b] = 20.0 * std::log10 (std::abs (sxy[b]) / sxx[b]);
        return db;
    }

    // Bins (of a 2^order FFT at rate) nearest to the frequencies.
    inline std::vector<int> binsFor (const std::vector<double>& freqs, double rate, int order = 15)
    {
        std::vector<int> bins;
        for (auto f : freqs)
            bins.push_back ((int) std::lround (f * (1 << order) / rate));
        return bins;
    }

    inline double binFrequency (int bin, double rate, int order = 15)
    {
        return bin * rate / (1 << order);
    }
}
