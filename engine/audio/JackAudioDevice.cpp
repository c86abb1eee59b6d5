#include "engine/audio/JackAudioDevice.h"

#include "engine/dsp/DspHelpers.h"

#include <jack/jack.h>

#include <algorithm>

struct JackEntries
{
    static int process (jack_nframes_t numFrames, void* arg)
    {
        static_cast<JackAudioDevice*> (arg)->process ((int) numFrames);
        return 0;
    }

    static int xrun (void* arg)
    {
        static_cast<JackAudioDevice*> (arg)->xruns.fetch_add (1);
        return 0;
    }

    static int bufferSize (jack_nframes_t numFrames, void* arg)
    {
        static_cast<JackAudioDevice*> (arg)->bufferSizeChanged ((int) numFrames);
        return 0;
    }

    static void latency (jack_latency_callback_mode_t mode, void* arg)
    {
        static_cast<JackAudioDevice*> (arg)->latenciesChanged (mode == JackCaptureLatency);
    }

    // The JACK library may call this from its process thread and from its notification
    // thread for the same shutdown, even at once: atomics only, and nothing else, since
    // closing the client cancels these threads.
    static void shutdown (jack_status_t, const char*, void* arg)
    {
        static_cast<JackAudioDevice*> (arg)->serverGone.store (true);
    }
};

namespace
{
    void ignoreJackMessage (const char*) {}

    // All ports of a kind ("" the whole server), as names; the list is freed here.
    juce::StringArray jackPorts (jack_client_t* client, unsigned long flags)
    {
        juce::StringArray names;
        if (client == nullptr)
            return names;

        if (const char** ports = jack_get_ports (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags))
        {
            for (int i = 0; ports[i] != nullptr; ++i)
                names.add (juce::CharPointer_UTF8 (ports[i]));
            jack_free (ports);
        }
        return names;
    }
}

JackAudioDevice::JackAudioDevice (const juce::String& inputClientName, const juce::String& outputClientName,
                                  std::shared_ptr<DeviceTiming> timingToReportTo)
    : juce::AudioIODevice (outputClientName.isNotEmpty() ? outputClientName : inputClientName, "JACK"),
      inputClient (inputClientName),
      outputClient (outputClientName),
      deviceTiming (timingToReportTo != nullptr ? std::move (timingToReportTo) : std::make_shared<DeviceTiming>())
{
    quietenJackLibrary();

    jack_status_t status {};
    client = jack_client_open (clientName, JackNoStartServer, &status);
    if (client == nullptr)
    {
        lastError = describeOpenFailure ((int) status);
        return;
    }

    // Registered once, before the client is ever active; the destructor's close is what
    // ends them. Only the informative shutdown notice is registered: the JACK library calls
    // one of the two per thread that notices the shutdown.
    jack_set_process_callback (client, JackEntries::process, this);
    jack_set_xrun_callback (client, JackEntries::xrun, this);
    jack_set_buffer_size_callback (client, JackEntries::bufferSize, this);
    // The program's inputs and outputs are separate paths (the microphone, the speakers),
    // so the notice only reads the latencies; JACK works out those of its ports as usual.
    jack_set_latency_callback (client, JackEntries::latency, this);
    jack_on_info_shutdown (client, JackEntries::shutdown, this);

    const int numInputs = getInputChannelNames().size();
    const int numOutputs = getOutputChannelNames().size();

    for (int i = 0; i < numInputs; ++i)
        if (auto* port = jack_port_register (client, ("in_" + juce::String (i + 1)).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE,
                                             JackPortIsInput, 0))
            inputPorts.push_back (port);

    for (int i = 0; i < numOutputs; ++i)
        if (auto* port = jack_port_register (client, ("out_" + juce::String (i + 1)).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE,
                                             JackPortIsOutput, 0))
            outputPorts.push_back (port);

    inputPointers.assign (inputPorts.size() + 1, nullptr);
    outputPointers.assign (outputPorts.size() + 1, nullptr);

    rate = (double) jack_get_sample_rate (client);
    blockSize = (int) jack_get_buffer_size (client);
}

void JackAudioDevice::quietenJackLibrary()
{
    // Once per process, before the first client: the JACK library keeps these in plain
    // globals, which two threads opening clients (the start-up opening, the message
    // thread) must not write at once.
    static const bool quietened = []
    {
        jack_set_error_function (ignoreJackMessage);
        jack_set_info_function (ignoreJackMessage);
        return true;
    }();
    (void) quietened;
}

JackAudioDevice::~JackAudioDevice()
{
    close();

    // Also after the server went away: closing the client stops the JACK library's threads
    // (and with them every call into this device) before it returns.
    if (client != nullptr)
        jack_client_close (client);
    client = nullptr;
}

//==============================================================================
juce::StringArray JackAudioDevice::portsOf (const juce::String& clientToList, bool outputPortsOfIt) const
{
    juce::StringArray names;
    if (clientToList.isEmpty() || serverGone.load())
        return names;

    for (auto& port : jackPorts (client, outputPortsOfIt ? JackPortIsOutput : JackPortIsInput))
        if (port.upToFirstOccurrenceOf (":", false, false) == clientToList)
            names.add (port.fromFirstOccurrenceOf (":", false, false));
    return names;
}

void JackAudioDevice::listServerClients (jack_client_t* c, juce::StringArray& withOutputs, juce::StringArray& withInputs)
{
    const auto addOwners = [c] (unsigned long flags, juce::StringArray& names)
    {
        for (auto& port : jackPorts (c, flags))
        {
            const auto owner = port.upToFirstOccurrenceOf (":", false, false);
            if (owner != clientName)
                names.addIfNotAlreadyThere (owner);
        }
    };
    addOwners (JackPortIsOutput, withOutputs);
    addOwners (JackPortIsInput, withInputs);
}

bool JackAudioDevice::listServerClients (juce::StringArray& withOutputs, juce::StringArray& withInputs) const
{
    if (! opened.load() || serverGone.load() || client == nullptr)
        return false;
    listServerClients (client, withOutputs, withInputs);
    return true;
}

juce::StringArray JackAudioDevice::getInputChannelNames() { return portsOf (inputClient, true); }
juce::StringArray JackAudioDevice::getOutputChannelNames() { return portsOf (outputClient, false); }

juce::Array<double> JackAudioDevice::getAvailableSampleRates()
{
    juce::Array<double> rates;
    if (rate > 0.0)
        rates.add (rate);
    return rates;
}

juce::Array<int> JackAudioDevice::getAvailableBufferSizes()
{
    juce::Array<int> sizes;
    if (blockSize > 0)
        sizes.add (blockSize);
    return sizes;
}

juce::String JackAudioDevice::describeOpenFailure (int jackStatus)
{
    if ((jackStatus & JackVersionError) != 0)
        return "The JACK server speaks another protocol version than this program's JACK library.";
    // Failure and ServerFailed alone: nothing answered on the server's socket.
    if ((jackStatus & ~(JackFailure | JackServerFailed)) == 0)
        return "No JACK server is running.";
    // A server answered but did not take the client (it is busy or stuck, or refused the
    // name); the bits say which way, for whoever looks into it.
    return "The JACK server is running but did not take the program's client (status 0x"
         + juce::String::toHexString (jackStatus) + ").";
}

//==============================================================================
juce::String JackAudioDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                                    double, int)
{
    close();

    if (client == nullptr)
        return lastError.isNotEmpty() ? lastError : (lastError = describeOpenFailure (JackFailure));
    if (serverGone.load())
        return lastError = "The JACK server has stopped.";

    lastError.clear();
    xruns.store (0);
    frameTimeKnown = false; // the client is inactive: no process call runs now

    rate = (double) jack_get_sample_rate (client);
    blockSize = (int) jack_get_buffer_size (client);

    activeInputs.clear();
    activeOutputs.clear();
    activeInputPorts.clear();
    activeOutputPorts.clear();
    for (int i = 0; i < (int) inputPorts.size(); ++i)
        if (inputChannels[i])
        {
            activeInputs.setBit (i);
            activeInputPorts.push_back (inputPorts[(size_t) i]);
        }
    for (int i = 0; i < (int) outputPorts.size(); ++i)
        if (outputChannels[i])
        {
            activeOutputs.setBit (i);
            activeOutputPorts.push_back (outputPorts[(size_t) i]);
        }

    if (jack_activate (client) != 0)
        return lastError = "The JACK client could not be activated.";
    opened.store (true);

    // Connects the channels asked for to the chosen clients' ports; a connection that
    // exists already is kept.
    const auto sources = getInputChannelNames();
    for (int i = 0; i < (int) inputPorts.size() && i < sources.size(); ++i)
        if (inputChannels[i])
            jack_connect (client, (inputClient + ":" + sources[i]).toRawUTF8(), jack_port_name (inputPorts[(size_t) i]));

    const auto destinations = getOutputChannelNames();
    for (int i = 0; i < (int) outputPorts.size() && i < destinations.size(); ++i)
        if (outputChannels[i])
            jack_connect (client, jack_port_name (outputPorts[(size_t) i]), (outputClient + ":" + destinations[i]).toRawUTF8());

    return lastError;
}

void JackAudioDevice::close()
{
    stop();

    if (opened.exchange (false) && client != nullptr && ! serverGone.load())
        jack_deactivate (client); // no process call after this returns
}

void JackAudioDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (! opened.load() && newCallback != nullptr)
        return;

    // Only this thread writes callback, so it reads it without the lock.
    auto* const old = callback;
    if (old == newCallback)
        return;

    if (newCallback != nullptr)
        newCallback->audioDeviceAboutToStart (this);

    {
        // Waits for a block in progress to end.
        const juce::SpinLock::ScopedLockType lock (callbackLock);
        callback = newCallback;
    }
    playing.store (newCallback != nullptr);

    if (old != nullptr)
        old->audioDeviceStopped();
}

void JackAudioDevice::stop()
{
    start (nullptr);
}

bool JackAudioDevice::isPlaying()
{
    return playing.load() && isOpen();
}

int JackAudioDevice::getOutputLatencyInSamples()
{
    return opened.load() && ! serverGone.load() ? largestLatency (false) : 0;
}

int JackAudioDevice::getInputLatencyInSamples()
{
    return opened.load() && ! serverGone.load() ? largestLatency (true) : 0;
}

//==============================================================================
void JackAudioDevice::bufferSizeChanged (int newSize) noexcept
{
    // JACK also sends the notice when the client starts; only a new size is a change.
    const int old = blockSize.exchange (newSize);
    if (old != newSize)
        deviceTiming->notePeriodChange();
}

int JackAudioDevice::largestLatency (bool capture) const noexcept
{
    int latency = 0;
    for (auto* port : capture ? inputPorts : outputPorts)
    {
        jack_latency_range_t range {};
        jack_port_get_latency_range (port, capture ? JackCaptureLatency : JackPlaybackLatency, &range);
        latency = std::max (latency, (int) range.max);
    }
    return latency;
}

void JackAudioDevice::latenciesChanged (bool capture) noexcept
{
    const int now = largestLatency (capture);
    const int before = (capture ? captureLatency : playbackLatency).exchange (now);
    if (before >= 0 && before != now)
        deviceTiming->noteLatencyChange();
}

void JackAudioDevice::process (int numSamples) noexcept
{
    const auto frames = (jack_nframes_t) numSamples;

    // Frame time runs on by each cycle's frames unless the client missed cycles.
    const std::uint32_t frameTime = jack_last_frame_time (client);
    if (frameTimeKnown && frameTime != expectedFrameTime)
        deviceTiming->noteDropout();
    expectedFrameTime = frameTime + (std::uint32_t) frames;
    frameTimeKnown = true;

    int numInputs = 0, numOutputs = 0;

    for (auto* port : activeInputPorts)
        if (auto* buffer = jack_port_get_buffer (port, frames))
            inputPointers[(size_t) numInputs++] = static_cast<const float*> (buffer);

    for (auto* port : activeOutputPorts)
        if (auto* buffer = jack_port_get_buffer (port, frames))
            outputPointers[(size_t) numOutputs++] = static_cast<float*> (buffer);

    const juce::SpinLock::ScopedTryLockType lock (callbackLock);
    if (lock.isLocked() && callback != nullptr && numInputs + numOutputs > 0)
        callback->audioDeviceIOCallbackWithContext (inputPointers.data(), numInputs, outputPointers.data(), numOutputs,
                                                    numSamples, {});
    else
        clearOutputs (outputPointers.data(), numOutputs, numSamples);
}
