#pragma once

#include <juce_core/juce_core.h>

// The measured round-trip latency of the audio interface (output wired straight to the
// input), for the device set-up it was measured on, and kept in the settings
// (ReferenceLevels) per set-up so that it outlives the program. It applies only while
// the same device runs at the same sample rate (within 0.5 Hz) and buffer size; otherwise
// the latency the driver reports is used, and the loopback line says why.
//
// Message thread only.
struct LoopbackCalibration
{
    enum class Match
    {
        applies,
        notCalibrated,
        deviceChanged,
        sampleRateChanged,
        bufferSizeChanged
    };

    bool calibrated = false;
    float latencyMs = 0.0f;
    juce::String deviceName;   // empty when none was open
    double sampleRate = 0.0;
    int bufferSize = 0;

    // Records a calibration run's arrival time for the device it ran on.
    void set (float arrivalMs, const juce::String& device, double rate, int buffer);

    // Keeps this calibration in the settings under its set-up (nothing when not calibrated).
    void save() const;

    // The calibration kept for a set-up; not calibrated when none was kept.
    static LoopbackCalibration stored (const juce::String& device, double rate, int buffer);

    // Whether the calibration applies to a run on this device set-up, or why not.
    Match matchFor (const juce::String& device, double rate, int buffer) const;

    // The latency to subtract from a run's arrival: the calibration when it applies,
    // else the driver's input plus output latency.
    double latencyMsFor (const juce::String& device, double rate, int buffer,
                         int inputLatencySamples, int outputLatencySamples) const;

    // The loopback line for the device set-up open now: "Loopback: not calibrated (using
    // driver latency)", "Loopback: 4.271ms (calibrated)", or for example "Loopback:
    // 4.271ms (not applied: device changed)".
    juce::String describe (const juce::String& device, double rate, int buffer) const;
};
