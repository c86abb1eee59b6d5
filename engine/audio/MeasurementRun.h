#pragma once

#include "engine/audio/DeviceTiming.h"
#include "engine/audio/EngineSignalPause.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <vector>

class AudioEngine;

// One measurement run of known length on the engine's audio device: plays a signal (with
// a gain) on every output or on one output, records one or more inputs for a given number
// of samples, and ends itself. Every measuring screen plays and records through one of
// these.
//
// The run measures only its own signal: the engine's signal (pink noise, a file) is
// stopped for the run and restarted afterwards.
//
// Threads:
//  - Message thread: start, cancel, poll (a 20 ms timer calls it), the destructor, and
//    onFinished (called from poll).
//  - Audio thread: the device callback. It plays and records in the same block from the
//    block in which it finds the run armed (one atomic step), allocates nothing, takes no
//    lock, and never removes itself: it marks the run complete with an atomic, and the
//    message thread removes the callback, restores the engine's signal and hands the
//    recordings on.
//    Each block it sees is noted in the device manager's DeviceTiming, and the timing is
//    read (lock-free) in the run's first and last block, so that the result says
//    whether the round trip may have moved during the run and lets a caller tell whether
//    it moved between two runs.
//  - The watchdog: a run that has not completed within its expected length plus 2 s, and
//    whose recording has not moved on for 2 s, stops. With nothing recorded (no device
//    callbacks, or no buffer for a recorded input) it says "no input recorded"; with a
//    recording that stopped half-way, that the input stopped. A device that delivers
//    its blocks late but keeps delivering them (a busy machine, a late JACK server) is
//    waited for: its recording is still coming. A run whose recordings hold only
//    digital silence stops with "silent".
//
// Nothing is posted to the message queue, so nothing can arrive after the owner is gone:
// destroying the run (with its owner) cancels it.
class MeasurementRun : private juce::AudioIODeviceCallback,
                       private juce::Timer
{
public:
    // Records the engine's microphone channel (AudioEngine::micInputChannel, read once
    // per block and limited to the device's inputs).
    static constexpr int engineMicrophone = -1;
    // Plays on every output.
    static constexpr int everyOutput = -1;
    static constexpr double watchdogMarginMs = 2000.0;

    struct Request
    {
        std::vector<float> signal;   // played once from the first sample of the recording
        float gain = 1.0f;
        int outputChannel = everyOutput; // zero-based among the device's active outputs
        // When not empty: the outputs that play the signal (zero-based among the device's
        // active outputs), in place of outputChannel. The run keeps its own copy.
        std::vector<int> outputChannels;
        std::vector<int> inputChannels { engineMicrophone }; // zero-based among the active inputs
        int recordSamples = 0;       // per input; the run ends when all are recorded
        juce::String tag;            // handed back in the result (for example the channel id)
    };

    // The device the run plays on, as it was when the run started.
    struct DeviceInfo
    {
        juce::String name;
        double sampleRate = 0.0;
        int bufferSize = 0;
        int inputLatencySamples = 0;
        int outputLatencySamples = 0;
        int numInputs = 0;
        int numOutputs = 0;
    };

    enum class Outcome
    {
        completed,     // every input recorded for the requested length
        noInput,       // the watchdog stopped it, or the recordings are silent
        deviceStopped  // the device stopped or restarted during the run
    };

    struct Result
    {
        Outcome outcome = Outcome::completed;
        juce::String tag;
        DeviceInfo device;
        std::vector<std::vector<float>> recordings; // one per requested input, recordSamples each
        juce::String status;                        // empty when completed
        // The device's timing in the run's first and last recorded block, and the size of
        // that last block (0 and default snapshots when no block was recorded).
        DeviceTiming::Snapshot timingAtStart, timingAtEnd;
        int lastBlockSize = 0;
    };

    explicit MeasurementRun (AudioEngine& engine);
    ~MeasurementRun() override;

    // The engine's open device; a default record (name empty, rate 0) when none is open.
    static DeviceInfo currentDevice (AudioEngine& engine);

    // Starts a run. False with a status text for the user when a run is active, no device
    // is open, the device lacks a requested input or output, or there is nothing to
    // record; then nothing changes.
    bool start (const Request& request, juce::String& status);

    // Ends a run at once without a result (the owner is being left or destroyed).
    void cancel();

    bool isRunning() const noexcept { return active; }

    // Finishes a run that completed, stopped, or outlived its watchdog; onFinished is
    // called then. The run's timer calls this every 20 ms; tests may call it directly.
    void poll();

    // Called on the message thread when a run ends by itself (not after cancel).
    std::function<void (Result&)> onFinished;

    // Milliseconds of a monotonic clock, for the watchdog (tests may replace it).
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes(); };

private:
    enum State : int { idle, armed, done, interrupted };

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override;
    void timerCallback() override { poll(); }

    void finish (Outcome outcome, const juce::String& status);

    AudioEngine& engine;
    DeviceTiming& timing;

    // Set by start while the callback is not registered or not armed; read by the audio
    // thread while armed.
    std::vector<float> signal;
    float gain = 1.0f;
    int outputChannel = everyOutput;
    std::vector<int> outputList;
    std::vector<int> inputChannels;
    std::vector<std::vector<float>> recordings;
    int recordSamples = 0;
    int playPos = 0;  // audio thread while armed
    int recorded = 0; // audio thread while armed
    DeviceTiming::Snapshot timingAtStart, timingAtEnd; // audio thread while armed
    int lastBlockSize = 0;                             // audio thread while armed

    std::atomic<int> state { idle };
    // How many samples per input are recorded: written by the audio thread after each
    // block it records, read by the watchdog.
    std::atomic<int> recordedSoFar { 0 };

    // Message thread.
    bool active = false;
    juce::String tag;
    DeviceInfo device;
    double deadlineMs = 0.0;
    int progressSeen = 0; // recordedSoFar at the watchdog's last look
    EngineSignalPause enginePause { engine };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeasurementRun)
};
