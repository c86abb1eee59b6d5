/*
 * Turns microphone readings into a dB SPL offset, works out the playback gain that brings a source
 * to a reference level, and words the guidance shown at each stage. toneShare and levelSpread
 * condense a spectrum and a run of readings into the two kinds of figure that calibrate checks in
 * its Hearing argument. An accepted calibration yields offsetDb, the quantity calibrationText and
 * referenceGuide expect. These functions keep no state; PeakMeter does, holding a decaying peak
 * and a clip flag that stays set until reset.
 */
#include "engine/stores/ReferenceCalibration.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ReferenceCalibration
{
namespace
{
    juce::String oneDecimal (float v) { return juce::String (v, 1); }
}

float referenceGain (float referenceDbfs, float sourceRmsDbfs) noexcept
{
    const float d = referenceDbfs - sourceRmsDbfs;
    // The negated comparison also catches NaN, so an undefined difference gives silence, as does
    // one of -100 dB or lower.
    if (! (d > -100.0f))
        return 0.0f;
    // Amplitude gain is 10^(d/20): a reference of -20 dBFS and a source at -14 dBFS give d = -6
    // and a gain of about 0.5.
    return std::pow (10.0f, d * 0.05f);
}

float toneShare (const std::vector<float>& spectrumDb, double binHz, float hz)
{
    if (spectrumDb.size() < 2 || ! (binHz > 0.0) || ! (hz > 0.0f))
        return 0.0f;

    // The band reaches a third of an octave to each side: for 1000 Hz, about 794 to 1260 Hz.
    const double lo = hz * std::pow (2.0, -1.0 / 3.0), hi = hz * std::pow (2.0, 1.0 / 3.0);
    double near = 0.0, all = 0.0;
    // Starts at bin 1 so that a DC offset in the input cannot dilute the share.
    for (size_t k = 1; k < spectrumDb.size(); ++k)
    {
        const float db = spectrumDb[k];
        // One NaN or infinite bin would spoil both sums; an empty bin at minus infinity carries no
        // power anyway.
        if (! std::isfinite (db))
            continue;
        // Decibels must become power before they are added; the share is a ratio of energies.
        const double p = std::pow (10.0, (double) db / 10.0);
        all += p;
        const double f = (double) k * binHz;
        if (f >= lo && f <= hi)
            near += p;
    }
    return all > 0.0 ? (float) (near / all) : 0.0f;
}

float levelSpread (const std::vector<float>& readingsDb)
{
    // Infinity fails the limit in calibrate, which then reports a level that is still settling.
    if ((int) readingsDb.size() < minLevelReadings)
        return std::numeric_limits<float>::infinity();
    // NaN has no place in an ordering, so minmax_element needs a range without it.
    for (float r : readingsDb)
        if (std::isnan (r))
            return std::numeric_limits<float>::infinity();
    const auto [lo, hi] = std::minmax_element (readingsDb.begin(), readingsDb.end());
    return *hi - *lo;
}

// The first failed check decides the message, and offsetDb is written only once every check has
// passed.
Calibration calibrate (bool listening, float inputDbfs, float peakDbfs, bool clipped, float calibratorSpl,
                       const Hearing& hearing)
{
    Calibration c;
    if (! listening)
    {
        c.status = "Start the mic monitor before calibrating.";
        return c;
    }
    if (! (inputDbfs >= quietInputDbfs))
    {
        c.status = "Input too quiet to calibrate -- check the microphone and its gain.";
        return c;
    }
    if (clipped || peakDbfs >= clipPeakDbfs)
    {
        c.status = "Input is clipping (peak at or above -1 dBFS) -- lower the interface's input gain, "
                   "restart the monitor and calibrate again.";
        return c;
    }
    if (hearing.ownSignalPlaying)
    {
        c.status = "Stop the reference signal first -- only the calibrator's tone may reach the microphone.";
        return c;
    }
    // As with the input level above, the negated form refuses NaN too.
    if (! (hearing.toneShare >= minToneShare))
    {
        c.status = "No steady 1 kHz calibrator tone at the microphone (only "
                   + juce::String (juce::roundToInt (juce::jlimit (0.0f, 1.0f, hearing.toneShare) * 100.0f))
                   + " % of the input lies near 1 kHz) -- fit the calibrator, switch it on and try again.";
        return c;
    }
    if (! (hearing.levelSpreadDb <= maxLevelSpreadDb))
    {
        c.status = std::isfinite (hearing.levelSpreadDb)
                     ? "Input level is not steady (it moved " + oneDecimal (hearing.levelSpreadDb)
                           + " dB) -- hold the calibrator still on the microphone and try again."
                     : juce::String ("Input level is still settling -- wait a moment and try again.");
        return c;
    }

    c.accepted = true;
    // A 94 dB SPL calibrator read at -26 dBFS gives an offset of 120; a later reading of -40 dBFS
    // then means 80 dB SPL.
    c.offsetDb = calibratorSpl - inputDbfs;
    c.status = "Microphone calibrated against a " + oneDecimal (calibratorSpl) + " dB SPL reference.";
    return c;
}

juce::String calibrationText (bool calibrated, float offsetDb)
{
    if (! calibrated)
        return "Not calibrated -- SPL readings stay raw dBFS.";
    // The offset is itself the SPL of a 0 dBFS reading, hence the same number twice. Only the plus
    // sign is added by hand; a negative number brings its own.
    return "Calibrated:   offset " + juce::String (offsetDb > 0.0f ? "+" : "") + oneDecimal (offsetDb)
           + " dB      0 dBFS = " + oneDecimal (offsetDb) + " dB SPL";
}

Guide inputGuide (bool listening, float a, bool clipped, float t)
{
    if (! listening)
        return { "Start the mic monitor, play the reference signal, then trim the audio interface's input gain "
                 "until the input level reaches the target above. That keeps enough headroom for peaks without "
                 "burying quiet detail in the converter's noise floor.",
                 0xff6e6e76 };
    // Tested before clipping, so a clip flag still set from earlier does not hide a missing
    // signal.
    if (! (a >= quietInputDbfs))
        return { "No usable input signal -- check the microphone, its cable and phantom power.", 0xffff9f0a };
    if (clipped)
        return { "Input is clipping -- lower the interface's input gain, then restart the monitor.", 0xffff453a };
    const float d = t - a;
    if (std::abs (d) <= inputOnTargetDb)
        return { "Input level is on target.", 0xff30d158 };
    return { juce::String (d > 0.0f ? "Raise" : "Lower") + " the input gain by " + oneDecimal (std::abs (d))
                 + " dB to reach the target input level.",
             0xffff9f0a };
}

Guide referenceGuide (bool playing, bool calibrated, float a, float offsetDb, float r, float g)
{
    if (! playing)
        return { "Reference signal stopped.", 0xff6e6e76 };
    if (! calibrated)
        return { "Playing pink noise at " + oneDecimal (r) + " dBFS.\nMicrophone is not calibrated -- calibrate it "
                 "on the right to compare against the target SPL.",
                 0xffff9f0a };

    const float s = a + offsetDb;
    const auto head = "Playing at " + oneDecimal (r) + " dBFS   ->   measured " + oneDecimal (s) + " dB SPL\n";
    // Compares the raw dBFS level, not the SPL, because the threshold is in dBFS.
    if (! (a >= quietInputDbfs))
        return { head + "No signal at the microphone -- check that the amplifier is on and the mic is at the "
                        "listening position.",
                 0xffff9f0a };
    // With a = -45, an offset of 120 and g = 83, s is 75 and d is +8: raise by 8.0 dB.
    const float d = g - s;
    if (std::abs (d) <= splOnTargetDb)
        return { head + "On target -- note this head unit volume setting.", 0xff30d158 };
    return { head + (d > 0.0f ? "Raise" : "Lower") + " the head unit volume by " + oneDecimal (std::abs (d)) + " dB.",
             0xff0a84ff };
}

void PeakMeter::reset() noexcept
{
    peakHoldDb.store (-120.0f);
    clipped.store (false);
}

void PeakMeter::update (const float* samples, int count) noexcept
{
    if (samples == nullptr || count <= 0)
        return;

    const auto range = juce::FloatVectorOperations::findMinAndMax (samples, count);
    // The largest magnitude lies at one of the two extremes, so a negative-going peak counts
    // equally.
    const float peak = std::max (std::abs (range.getStart()), std::abs (range.getEnd()));
    if (peak >= clipSample)
        clipped.store (true);

    // The small addend keeps the logarithm finite for a silent block, which reads about -200 dB.
    const float p = 20.0f * std::log10 (peak + 1e-10f);
    const float held = peakHoldDb.load();
    // Rises at once but falls by a fixed step per call, so the decay speed depends on the block
    // length.
    peakHoldDb.store (p > held ? p : held - peakFallPerBlockDb);
}
}
