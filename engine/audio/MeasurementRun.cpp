/*
 * Carries one play-and-record pass between two threads by means of an atomic state. start checks
 * the request, sizes the buffers and arms the run; the device callback then plays and records
 * block by block and stores done after the last sample. poll looks for done, an interruption or a
 * passed deadline and calls finish, which removes the callback before it moves the recordings into
 * the result. The buffers themselves are plain memory: the release and acquire on the state are
 * what make them visible to the other side.
 */
#include "engine/audio/MeasurementRun.h"

#include "engine/audio/AudioEngine.h"
#include "engine/dsp/DspHelpers.h"

#include <algorithm>

namespace
{
    constexpr int pollIntervalMs = 20;

    juce::String noInputText()     { return "Stopped: no input recorded"; }
    juce::String stoppedInputText() { return "Stopped: the input stopped during the measurement"; }
    juce::String silentInputText() { return "Stopped: the input was recorded but is silent -- check the microphone and its input channel"; }
}

MeasurementRun::MeasurementRun (AudioEngine& e) : engine (e), timing (e.deviceManager.timing()) {}

MeasurementRun::~MeasurementRun()
{
    // The device manager keeps a plain pointer to this callback, so it has to be unregistered
    // before the members are destroyed.
    cancel();
}

MeasurementRun::DeviceInfo MeasurementRun::currentDevice (AudioEngine& engine)
{
    DeviceInfo info;
    auto* d = engine.deviceManager.getCurrentAudioDevice();
    if (d == nullptr || ! d->isOpen())
        return info;

    info.name = d->getName();
    info.sampleRate = d->getCurrentSampleRate();
    info.bufferSize = d->getCurrentBufferSizeSamples();
    info.inputLatencySamples = d->getInputLatencyInSamples();
    info.outputLatencySamples = d->getOutputLatencyInSamples();
    info.numInputs = d->getActiveInputChannels().countNumberOfSetBits();
    info.numOutputs = d->getActiveOutputChannels().countNumberOfSetBits();
    return info;
}

bool MeasurementRun::start (const Request& request, juce::String& status)
{
    if (active)
    {
        status = "A measurement is already running";
        return false;
    }

    const auto info = currentDevice (engine);
    if (info.name.isEmpty() && ! (info.sampleRate > 0.0))
    {
        status = "No audio device is open";
        return false;
    }
    if (! (info.sampleRate > 0.0))
    {
        status = "The audio device reports no sample rate";
        return false;
    }
    if (request.recordSamples <= 0 || request.inputChannels.empty())
    {
        status = "Nothing to record";
        return false;
    }
    if (info.numInputs <= 0)
    {
        status = "The audio device has no inputs";
        return false;
    }
    for (int ch : request.inputChannels)
    {
        // engineMicrophone is -1 and has to pass before the range test. The message counts from 1:
        // channel 2 on a device with two inputs is reported as input 3.
        if (ch != engineMicrophone && (ch < 0 || ch >= info.numInputs))
        {
            status = "The audio device has no input " + juce::String (ch + 1);
            return false;
        }
    }
    // An empty signal makes a run that just records, so the outputs do not matter then.
    if (! request.signal.empty())
    {
        if (info.numOutputs <= 0)
        {
            status = "The audio device has no outputs";
            return false;
        }
        if (request.outputChannel != everyOutput
            && (request.outputChannel < 0 || request.outputChannel >= info.numOutputs))
        {
            status = "The audio device has no output " + juce::String (request.outputChannel + 1);
            return false;
        }
        for (int ch : request.outputChannels)
        {
            if (ch < 0 || ch >= info.numOutputs)
            {
                status = "The audio device has no output " + juce::String (ch + 1);
                return false;
            }
        }
    }

    // Everything the audio thread touches is sized here, before it is armed.
    signal = request.signal;
    gain = request.gain;
    outputChannel = request.outputChannel;
    outputList = request.outputChannels;
    inputChannels = request.inputChannels;
    recordSamples = request.recordSamples;
    // One full-length buffer per entry of inputChannels, in the same order, so the audio thread
    // copies into place without allocating.
    recordings.assign (inputChannels.size(), std::vector<float> ((std::size_t) recordSamples, 0.0f));
    playPos = 0;
    recorded = 0;
    recordedSoFar.store (0, std::memory_order_relaxed);
    progressSeen = 0;
    timingAtStart = timingAtEnd = {};
    lastBlockSize = 0;

    tag = request.tag;
    device = info;
    active = true;

    enginePause.pause();

    // Registered first (the manager calls audioDeviceAboutToStart), then armed: the first
    // block that finds the run armed plays and records.
    engine.deviceManager.addAudioCallback (this);
    // Arming before the registration would let the manager's audioDeviceAboutToStart call turn the
    // run into interrupted at once.
    state.store (armed, std::memory_order_release);

    // For example 96000 samples at 48 kHz take 2000 ms, so the first deadline is 4000 ms from now.
    deadlineMs = clock() + (double) recordSamples * 1000.0 / info.sampleRate + watchdogMarginMs;
    startTimer (pollIntervalMs);
    status = {};
    return true;
}

void MeasurementRun::cancel()
{
    if (! active)
        return;

    stopTimer();
    engine.deviceManager.removeAudioCallback (this);
    // Stored after the removal because JUCE's manager calls audioDeviceStopped while it removes a
    // callback, which turns a run that is still armed into interrupted.
    state.store (idle);
    active = false;
    enginePause.restore();
}

void MeasurementRun::poll()
{
    if (! active)
        return;

    // Pairs with the release store of done: once done is seen here, the recordings and timings
    // written before it can be read, and later blocks leave them alone.
    const int s = state.load (std::memory_order_acquire);

    if (s == done)
    {
        // Silence means exact zeros in all recordings. One non-zero sample in one of several
        // inputs is enough for the run to count as completed.
        const bool silent = std::all_of (recordings.begin(), recordings.end(), [] (const std::vector<float>& r)
                                         { return std::all_of (r.begin(), r.end(), [] (float v) { return v == 0.0f; }); });
        if (silent)
            finish (Outcome::noInput, silentInputText());
        else
            finish (Outcome::completed, {});
    }
    else if (s == interrupted)
    {
        finish (Outcome::deviceStopped, "Stopped: the audio device stopped during the measurement");
    }
    else
    {
        // Audio that still arrives moves the deadline on: the run is slow, not stuck.
        const int progress = recordedSoFar.load (std::memory_order_relaxed);
        if (progress > progressSeen)
        {
            progressSeen = progress;
            // The maximum keeps progress from shortening the deadline. With a first deadline of
            // 4000 ms, samples seen at 500 ms leave it at 4000, while samples seen at 3500 ms move
            // it to 5500.
            deadlineMs = std::max (deadlineMs, clock() + watchdogMarginMs);
        }
        else if (clock() > deadlineMs)
        {
            finish (Outcome::noInput, progress > 0 ? stoppedInputText() : noInputText());
        }
    }
}

void MeasurementRun::finish (Outcome outcome, const juce::String& status)
{
    stopTimer();
    // Blocks until the callback is not running; after this the audio thread no longer
    // touches the buffers.
    engine.deviceManager.removeAudioCallback (this);
    state.store (idle);
    active = false;
    enginePause.restore();

    Result result;
    result.outcome = outcome;
    result.tag = tag;
    result.device = device;
    result.status = status;
    result.recordings = std::move (recordings);
    recordings.clear();
    result.timingAtStart = timingAtStart;
    result.timingAtEnd = timingAtEnd;
    result.lastBlockSize = lastBlockSize;

    // Comes last, with active already false and the result in a local, so the handler can start
    // the next run without disturbing the result it was given.
    if (onFinished)
        onFinished (result);
}


//==============================================================================
void MeasurementRun::audioDeviceAboutToStart (juce::AudioIODevice*)
{
    // A restart of the device during a run (another rate or block size, another device)
    // spoils it.
    int expected = armed;
    // The exchange succeeds from armed alone. An idle run stays idle while start registers the
    // callback, and a done run stays done, so a device that stops just after the last sample does
    // not spoil a full recording.
    state.compare_exchange_strong (expected, interrupted);
}

void MeasurementRun::audioDeviceStopped()
{
    int expected = armed;
    state.compare_exchange_strong (expected, interrupted);
}

void MeasurementRun::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                       float* const* outputs, int numOutputs, int numSamples,
                                                       const juce::AudioIODeviceCallbackContext&)
{
    // Outputs that the run does not play on, and the rest of a block after the signal's end, keep
    // this silence.
    clearOutputs (outputs, numOutputs, numSamples);

    if (numSamples <= 0)
        return;
    timing.noteBlock (numSamples);
    if (state.load (std::memory_order_acquire) != armed)
        return;

    // Every recorded input must have a buffer in this block: a block that plays must also
    // record. Without them nothing happens and the watchdog ends the run.
    if (numInputs <= 0 || inputs == nullptr)
        return;

    // The microphone setting is clamped, so setting 5 on two inputs records input 1; numInputs is
    // above 0 here, which keeps the range valid. Explicit channels are not clamped.
    const int mic = juce::jlimit (0, numInputs - 1, engine.micInputChannel.load());
    for (int ch : inputChannels)
    {
        const int c = ch == engineMicrophone ? mic : ch;
        if (c >= numInputs || inputs[c] == nullptr)
            return;
    }

    if (recorded == 0)
        timingAtStart = timing.snapshot();

    // Falls to 0 once the signal is played: 1000 samples in blocks of 512 give 512, 488, then 0,
    // while recording goes on.
    const int toPlay = std::min (numSamples, (int) signal.size() - playPos);
    for (int i = 0; i < toPlay; ++i)
    {
        const float x = signal[(std::size_t) (playPos + i)] * gain;
        if (! outputList.empty())
        {
            for (int ch : outputList)
                if (ch < numOutputs && outputs[ch] != nullptr)
                    outputs[ch][i] = x;
        }
        else if (outputChannel == everyOutput)
        {
            for (int ch = 0; ch < numOutputs; ++ch)
                if (outputs[ch] != nullptr)
                    outputs[ch][i] = x;
        }
        else if (outputChannel < numOutputs && outputs[outputChannel] != nullptr)
        {
            outputs[outputChannel][i] = x;
        }
    }
    playPos += std::max (toPlay, 0);

    // Trims the last block so that the copy stays inside the buffers. Playing and recording both
    // start at offset 0 of the same block, so recording index n belongs to the block position at
    // which signal sample n was played.
    const int toRecord = std::min (numSamples, recordSamples - recorded);
    for (std::size_t r = 0; r < inputChannels.size(); ++r)
    {
        const int c = inputChannels[r] == engineMicrophone ? mic : inputChannels[r];
        std::copy (inputs[c], inputs[c] + toRecord, recordings[r].begin() + recorded);
    }
    recorded += toRecord;
    recordedSoFar.store (recorded, std::memory_order_relaxed);
    lastBlockSize = numSamples;

    if (recorded >= recordSamples)
    {
        timingAtEnd = timing.snapshot();
        // Has to be the last write: after it the message thread may read the recordings and
        // timings.
        state.store (done, std::memory_order_release);
    }
}
