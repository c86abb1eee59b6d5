#pragma once

#include "engine/audio/DeviceTiming.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

// A JACK client as an audio device: one input port per output port of the client it
// records from, one output port per input port of the client it plays to, connected to
// the requested channels when it opens.
//
// What it promises about lifetimes, which is why the program has its own: the JACK
// library calls into the device from two threads of its own (the process thread, and the
// notification thread that also reports a server that went away, possibly both of them
// for one shutdown). The device registers those calls once, when it is made, and keeps
// its client until its destructor, which closes the client: the JACK library has stopped
// both threads when that returns, so no JACK call can reach a deleted device. The
// shutdown handler only sets atomics (no lock, no message, no audio callback); the
// program notices the lost device through isOpen() on the message thread and deletes it
// there.
//
// Threads:
//  - The thread of its device manager (the start-up opening's thread, then the message
//    thread: one at a time, EngineDeviceManager): construction, open, close, start,
//    stop, the queries, destruction. "Message thread" below means that thread.
//  - JACK process thread: process (the audio callback, under a try-lock: a block that
//    meets start or stop in progress plays silence instead of waiting).
//  - JACK notification thread: xrun, buffer-size, latency and shutdown notices (atomics
//    only; the latency notice also reads the ports' latencies).
//
// What moves the round trip while the client runs goes to its DeviceTiming: a new period
// (the buffer-size notice, whichever client of the server set it; the block size the
// device reports follows it), a change of its ports' latencies (the latency notice, only
// when the values changed: the server sends it for every connection anywhere), and
// cycles it missed (the frame time at the start of a process call is not the previous
// one plus its frames). A late period of a synchronous server, which JACK reports as an
// xrun while no client misses it, is no such change.
class JackAudioDevice : public juce::AudioIODevice
{
public:
    // The client name the program has always used on JACK (patch bays and the test car
    // connect to it); JACK adds "-01" and so on when the name is taken.
    static constexpr const char* clientName = "JUCEJack";

    // inputClient: the JACK client whose output ports are recorded; outputClient: the one
    // whose input ports are played to (either may be empty, not both).
    // timing: where the device reports what moves its round trip (one of its own when none
    // is given).
    JackAudioDevice (const juce::String& inputClient, const juce::String& outputClient,
                     std::shared_ptr<DeviceTiming> timing = {});
    ~JackAudioDevice() override;

    const juce::String inputClient, outputClient;

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override { return getCurrentBufferSizeSamples(); }

    // The server's rate and period are used whatever is asked.
    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    // False once the server went away, also before the program closed the device.
    bool isOpen() override { return opened.load() && ! serverGone.load(); }

    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override;

    juce::String getLastError() override { return lastError; }
    int getCurrentBufferSizeSamples() override { return blockSize.load(); }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override;
    int getInputLatencyInSamples() override;
    int getXRunCount() const noexcept override { return xruns.load(); }

    // The JACK library prints every failed attempt to reach a server; a program that
    // looks for a server that is not running would fill the terminal with them. Silences
    // it for the process (any thread, before the first client).
    static void quietenJackLibrary();

    // Why jack_client_open failed, from the status it gave (a jack_status_t): no server
    // reached at all, or a server that answered but did not take the client (busy, stuck,
    // of another version), which a user must not take for a missing server.
    static juce::String describeOpenFailure (int jackStatus);

    // True once the JACK library reported that the server went away (any thread).
    bool hasServerGone() const noexcept { return serverGone.load(); }

    // The clients of the server (other than the program's own) that have output ports
    // (what can be recorded) and those that have input ports (what can be played to),
    // read through the given client.
    static void listServerClients (jack_client_t* client, juce::StringArray& withOutputs, juce::StringArray& withInputs);
    // The same through this device's own client, which saves opening one: false, with
    // nothing read, when the device is not open or its server went away.
    bool listServerClients (juce::StringArray& withOutputs, juce::StringArray& withInputs) const;

private:
    friend struct JackEntries; // the functions the JACK library calls

    void process (int numSamples) noexcept;
    void bufferSizeChanged (int newSize) noexcept;
    void latenciesChanged (bool capture) noexcept;
    int largestLatency (bool capture) const noexcept;
    juce::StringArray portsOf (const juce::String& client, bool outputPorts) const;

    jack_client_t* client = nullptr;
    std::vector<jack_port_t*> inputPorts, outputPorts;
    juce::BigInteger activeInputs, activeOutputs;
    // The active ports and the pointer lists handed to the callback, set while inactive.
    std::vector<jack_port_t*> activeInputPorts, activeOutputPorts;
    std::vector<const float*> inputPointers;
    std::vector<float*> outputPointers;
    double rate = 0.0;
    std::atomic<int> blockSize { 0 };
    juce::String lastError;

    std::atomic<bool> opened { false };
    std::atomic<bool> serverGone { false };
    std::atomic<int> xruns { 0 };
    std::atomic<bool> playing { false };

    const std::shared_ptr<DeviceTiming> deviceTiming;
    // The ports' largest latencies as last seen by the latency notice (-1: none seen yet).
    std::atomic<int> captureLatency { -1 }, playbackLatency { -1 };
    // Process thread (reset by open while the client is inactive): the frame time at which
    // the next process call should start.
    std::uint32_t expectedFrameTime = 0;
    bool frameTimeKnown = false;

    juce::SpinLock callbackLock;
    juce::AudioIODeviceCallback* callback = nullptr; // written under callbackLock by the message thread

    JUCE_DECLARE_WEAK_REFERENCEABLE (JackAudioDevice)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackAudioDevice)
};
