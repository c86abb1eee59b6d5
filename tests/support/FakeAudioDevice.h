#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <vector>

namespace testsupport
{
    // A device that only reports a sample rate, a block size and its channels, for
    // audioDeviceAboutToStart; opened through FakeAudioDeviceType, it also runs the
    // device manager's callback on demand (renderBlock), like a driver would.
    class FakeAudioDevice : public juce::AudioIODevice
    {
    public:
        FakeAudioDevice (double rate, int blockSize, int inputs = 2, int outputs = 2, juce::String deviceName = "Fake")
            : juce::AudioIODevice (deviceName, "Fake"), sampleRate (rate), block (blockSize),
              numInputs (inputs), numOutputs (outputs) {}

        juce::StringArray getOutputChannelNames() override { return outputNames.isEmpty() ? names (numOutputs) : outputNames; }
        juce::StringArray getInputChannelNames() override { return names (numInputs); }
        juce::Array<double> getAvailableSampleRates() override { return { sampleRate }; }
        juce::Array<int> getAvailableBufferSizes() override { return { block }; }
        int getDefaultBufferSize() override { return block; }
        juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { opened = true; return {}; }
        void close() override { stop(); opened = false; }
        bool isOpen() override { return opened; }
        void start (juce::AudioIODeviceCallback* c) override
        {
            if (c != nullptr && callback == nullptr)
            {
                c->audioDeviceAboutToStart (this);
                callback = c;
            }
        }
        void stop() override
        {
            if (auto* c = std::exchange (callback, nullptr))
                c->audioDeviceStopped();
        }
        bool isPlaying() override { return true; }
        juce::String getLastError() override { return {}; }
        int getCurrentBufferSizeSamples() override { return block; }
        double getCurrentSampleRate() override { return sampleRate; }
        int getCurrentBitDepth() override { return 32; }
        juce::BigInteger getActiveOutputChannels() const override { return activeOutputs.isZero() ? bits (numOutputs) : activeOutputs; }
        juce::BigInteger getActiveInputChannels() const override { return bits (numInputs); }
        int getOutputLatencyInSamples() override { return outputLatency; }
        int getInputLatencyInSamples() override { return inputLatency; }
        int getXRunCount() const noexcept override { return xruns; }

        // One block through the started callback: inputs[i] of numSamples each (nullptr
        // entries allowed), outputs filled. Nothing when not started.
        void renderBlock (const std::vector<const float*>& inputs, std::vector<float*>& outputs, int numSamples)
        {
            if (callback != nullptr)
                callback->audioDeviceIOCallbackWithContext (inputs.data(), (int) inputs.size(), outputs.data(),
                                                            (int) outputs.size(), numSamples, {});
        }

        int inputLatency = 0, outputLatency = 0;
        int xruns = 0; // the driver's under- and overruns so far (read by the callback's thread)
        // When set: the device's own names of its outputs, and the outputs that are active
        // (by default outputs "1", "2", ..., all of them active).
        juce::StringArray outputNames;
        juce::BigInteger activeOutputs;

    private:
        static juce::StringArray names (int n)
        {
            juce::StringArray s;
            for (int i = 0; i < n; ++i)
                s.add (juce::String (i + 1));
            return s;
        }

        static juce::BigInteger bits (int n)
        {
            juce::BigInteger b;
            if (n > 0)
                b.setRange (0, n, true);
            return b;
        }

        double sampleRate;
        int block;
        int numInputs, numOutputs;
        bool opened = true;
        juce::AudioIODeviceCallback* callback = nullptr;
    };

    // A device type with one FakeAudioDevice, so that a device manager can open it.
    class FakeAudioDeviceType : public juce::AudioIODeviceType
    {
    public:
        FakeAudioDeviceType (double rate, int blockSize, int inputs, int outputs, juce::String deviceName = "Fake")
            : juce::AudioIODeviceType ("FakeType"), sampleRate (rate), block (blockSize), numInputs (inputs),
              numOutputs (outputs), name (std::move (deviceName)) {}

        void scanForDevices() override {}
        juce::StringArray getDeviceNames (bool) const override { return { name }; }
        int getDefaultDeviceIndex (bool) const override { return 0; }
        int getIndexOfDevice (juce::AudioIODevice* d, bool) const override { return d != nullptr ? 0 : -1; }
        bool hasSeparateInputsAndOutputs() const override { return false; }
        juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override
        {
            return new FakeAudioDevice (sampleRate, block, numInputs, numOutputs, name);
        }

    private:
        double sampleRate;
        int block, numInputs, numOutputs;
        juce::String name;
    };

    // Opens a FakeAudioDevice in a device manager (which has no other device type); the
    // device, or nullptr when it did not open.
    inline FakeAudioDevice* openFakeDevice (juce::AudioDeviceManager& manager, double rate, int block, int inputs,
                                            int outputs, const juce::String& name = "Fake")
    {
        manager.addAudioDeviceType (std::make_unique<FakeAudioDeviceType> (rate, block, inputs, outputs, name));
        manager.setCurrentAudioDeviceType ("FakeType", true);
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        manager.getAudioDeviceSetup (setup);
        setup.inputDeviceName = setup.outputDeviceName = name;
        setup.sampleRate = rate;
        setup.bufferSize = block;
        setup.useDefaultInputChannels = setup.useDefaultOutputChannels = true;
        if (manager.setAudioDeviceSetup (setup, true).isNotEmpty())
            return nullptr;
        return dynamic_cast<FakeAudioDevice*> (manager.getCurrentAudioDevice());
    }
}
