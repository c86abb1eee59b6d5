/*
 * Holds a measured loopback latency together with the device, sample rate and buffer size it was
 * measured under. The measurement is used only while all three still match; otherwise the latency
 * comes from the driver's reported sample counts. The same match decides the status text, so the
 * number in use and the text agree. Saving and loading go through the shared ReferenceLevels
 * instance.
 */
#include "engine/stores/LoopbackCalibration.h"

#include "engine/stores/ReferenceLevels.h"

#include <cmath>

void LoopbackCalibration::set (float arrivalMs, const juce::String& device, double rate, int buffer)
{
    calibrated = true;
    latencyMs = arrivalMs;
    deviceName = device;
    sampleRate = rate;
    bufferSize = buffer;
}

LoopbackCalibration::Match LoopbackCalibration::matchFor (const juce::String& device, double rate, int buffer) const
{
    if (! calibrated)
        return Match::notCalibrated;
    // Checks run in order and the first mismatch wins: if device and rate both differ, the device
    // is reported.
    if (device != deviceName)
        return Match::deviceChanged;
    // Half a hertz of tolerance absorbs rounding in reported rates; the negated test makes a NaN
    // rate count as changed.
    if (! (std::abs (rate - sampleRate) < 0.5))
        return Match::sampleRateChanged;
    if (buffer != bufferSize)
        return Match::bufferSizeChanged;
    return Match::applies;
}

double LoopbackCalibration::latencyMsFor (const juce::String& device, double rate, int buffer,
                                          int inputLatencySamples, int outputLatencySamples) const
{
    if (matchFor (device, rate, buffer) == Match::applies)
        return latencyMs;
    if (! (rate > 0.0))
        return 0.0;
    // Samples to milliseconds: 256 in plus 256 out at 48 kHz is 10.67 ms.
    return ((double) inputLatencySamples + (double) outputLatencySamples) * 1000.0 / rate;
}

juce::String LoopbackCalibration::describe (const juce::String& device, double rate, int buffer) const
{
    const auto value = "Loopback: " + juce::String (latencyMs, 3) + "ms";

    switch (matchFor (device, rate, buffer))
    {
        case Match::applies:           return value + " (calibrated)";
        case Match::deviceChanged:     return value + " (not applied: device changed)";
        case Match::sampleRateChanged: return value + " (not applied: sample rate changed)";
        case Match::bufferSizeChanged: return value + " (not applied: buffer size changed)";
        case Match::notCalibrated:     break;
    }
    return "Loopback: not calibrated (using driver latency)";
}

void LoopbackCalibration::save() const
{
    // Without a calibration nothing is written, so an entry already stored is left alone.
    if (calibrated)
        ReferenceLevels::getInstance().setLoopbackLatency (deviceName, sampleRate, bufferSize, latencyMs);
}

LoopbackCalibration LoopbackCalibration::stored (const juce::String& device, double rate, int buffer)
{
    LoopbackCalibration c;
    float ms = 0.0f;
    if (ReferenceLevels::getInstance().getLoopbackLatency (device, rate, buffer, ms))
        c.set (ms, device, rate, buffer);
    return c;
}
