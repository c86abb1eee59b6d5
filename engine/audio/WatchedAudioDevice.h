#pragma once

#include "engine/audio/CallbackStallWatch.h"
#include "engine/audio/DeviceTiming.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

// A device of another device type (JUCE's ALSA devices) with a watch on its callbacks: a
// device that claims to be open and playing but has not called back for
// CallbackStallWatch::defaultStallSeconds counts as lost, as a JACK device whose server
// went away does: isOpen() and isPlaying() turn false, and the program's device watch
// closes it and tells the user (AudioEngine::closeLostDevice, "Retry" opens it again).
//
// JUCE 7's ALSA device never notices that its device went away: its thread ends on a
// failed write (an unplugged USB interface), or stays inside the driver for ever (a sound
// server that stopped answering), while isOpen() and isPlaying() stay true, so a
// measurement would wait for audio that never comes.
//
// Closing a lost device must neither free what its thread may still touch nor freeze the
// window: when its thread has ended, the inner device is deleted at once (nothing waits);
// when it is still running, the inner device goes to StalledDeviceHolder instead of JUCE's
// close (see there). A later open() makes a new inner device.
//
// Threads:
//  - The thread of its device manager (the start-up opening's thread, then the message
//    thread: one at a time, EngineDeviceManager): everything public. The stall is looked
//    for lazily, whenever isOpen(), isPlaying() or close() is called; the program's device
//    watch calls isOpen() every 100 ms.
//  - The inner device's audio thread: the relay, which counts each callback (one relaxed
//    atomic increment), notes its thread once per start and forwards the block.
class WatchedAudioDevice : public juce::AudioIODevice
{
public:
    using DeviceFactory = std::function<std::unique_ptr<juce::AudioIODevice>()>;
    using Clock = std::function<double()>; // seconds, monotonic

    // device: the device to watch (its name and type name are taken); makeAgain makes a new
    // one like it for an open() after a lost one was given away (none: such an open fails).
    // clock: the watch's time (tests pass their own). timing: where the device's xruns
    // (its under- and overruns, which restart the stream and move its round trip) are
    // reported, from its audio thread; none: nowhere.
    WatchedAudioDevice (std::unique_ptr<juce::AudioIODevice> device, DeviceFactory makeAgain,
                        double stallSeconds = CallbackStallWatch::defaultStallSeconds, Clock clock = {},
                        std::shared_ptr<DeviceTiming> timing = {});
    ~WatchedAudioDevice() override;

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override;

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double sampleRate,
                       int bufferSizeSamples) override;
    void close() override;
    // False once the device stopped calling back while it played (also before the program
    // closed it).
    bool isOpen() override;

    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override;

    // The error of the last open(), kept here: JUCE's ALSA device writes its own error
    // text from its audio thread.
    juce::String getLastError() override { return lastError; }

    int getCurrentBufferSizeSamples() override;
    double getCurrentSampleRate() override;
    int getCurrentBitDepth() override;
    juce::BigInteger getActiveOutputChannels() const override;
    juce::BigInteger getActiveInputChannels() const override;
    int getOutputLatencyInSamples() override;
    int getInputLatencyInSamples() override;
    int getXRunCount() const noexcept override;
    bool hasControlPanel() const override;
    bool showControlPanel() override;
    bool setAudioPreprocessingEnabled (bool) override;

    // True once the watch found the device stalled (message thread).
    bool hasStalled();

    // The wrapped device; null after a lost one was given away.
    juce::AudioIODevice* innerDevice() const noexcept { return inner.get(); }

private:
    struct Relay : juce::AudioIODeviceCallback
    {
        explicit Relay (WatchedAudioDevice& d) : owner (d) {}

        void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                               int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
        void audioDeviceAboutToStart (juce::AudioIODevice*) override;
        void audioDeviceStopped() override;
        void audioDeviceError (const juce::String& message) override;

        WatchedAudioDevice& owner;
        // Written by the message thread only while the inner device does not call the relay.
        juce::AudioIODeviceCallback* target = nullptr;
        bool threadNoted = false; // audio thread, reset by start
        // The device that calls the relay and its xrun count at the last block (-1: none
        // yet), set when it starts; audio thread.
        juce::AudioIODevice* running = nullptr;
        int lastXRuns = -1;
        std::atomic<std::uint64_t> blocks { 0 };
        std::atomic<juce::Thread*> thread { nullptr };
    };

    double now() const;
    void lookForStall();
    void closeInner();

    DeviceFactory makeAgain;
    Clock clock;
    const std::shared_ptr<DeviceTiming> timing;
    Relay relay { *this };                     // outlives inner, which calls it
    std::unique_ptr<juce::AudioIODevice> inner;
    CallbackStallWatch watch;
    juce::String lastError;
    bool opened = false;
    bool started = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WatchedAudioDevice)
};
