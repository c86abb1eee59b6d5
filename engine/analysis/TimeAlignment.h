#pragma once

#include "engine/signals/LogSweep.h"

#include <juce_core/juce_core.h>

#include <vector>

// The time-alignment analysis of one sweep run: the recording of the microphone while
// one channel played the sweep becomes an impulse response, whose peak gives the arrival
// time, the delay after the system latency, the polarity and how sure that polarity is,
// a signal-to-noise figure, and the raw magnitude and phase of the channel.
//
// Pure: inputs by constant reference, a new record by value, any thread (its large work
// buffers are kept per thread and reused from call to call). It reads the
// process-wide microphone calibration (which locks itself).
struct TimeAlignment
{
    bool valid = false;           // false: recording shorter than the sweep, or no signal
    std::vector<float> ir;        // 5 ms before to 250 ms after the peak, largest magnitude 1
    std::vector<float> rawMagDb;  // N/2 + 1 bins from 0 Hz to fs/2 (N: the deconvolution's FFT size)
    std::vector<float> rawPhaseDeg; // -180..180 on the same bins, the peak's own delay in ir removed
    float arrivalMs = 0;          // start of playback to the direct sound, system latency included
    float peakOffsetMs = 0;       // interpolated peak after the first sample of ir
    float delayMs = 0;            // arrivalMs less the latency given
    float snrDb = 0;              // peak against the RMS of ir from 20 ms after the peak
    float levelDb = 0;            // the reference level taken off rawMagDb: the response's level as
                                  // recorded, in dB against the sweep as played (a full-scale sweep
                                  // recorded unchanged reads 0), microphone correction included
    bool polarityPositive = true; // the excess phase's straight line starts near 0 degrees
    float polarityConfidence = 0; // how well that line fits (see judgePolarity); 0: not judged
    double sampleRate = 48000;
};

// Above this confidence the polarity counts as judged.
constexpr float polarityJudgedAbove = 0.25f;

// Analyses the recording of a run that played `sweep` from the recording's first sample.
// latencyMs is subtracted from the arrival to give delayMs (0 for a loopback calibration,
// whose result is arrivalMs).
//
// The magnitude is corrected by the microphone calibration and referenced to 0 dB at
// 1 kHz when the channel plays there (its 1/3-octave smoothed level at 1 kHz within 20 dB
// of its maximum between 20 Hz and 20 kHz); a channel that does not (a subwoofer, a
// tweeter) is referenced to the mean of its smoothed curve where that lies within 10 dB
// of the maximum, so that its pass band sits near 0 dB.
TimeAlignment analyseTimeAlignment (const std::vector<float>& recording, const LogSweep& sweep, double latencyMs);

// The polarity of a measured response judged from its excess phase: the measured phase
// less the minimum phase of its magnitude, over the pass band (the run of bins around the
// maximum of the 1/6-octave smoothed magnitude that stays within 6 dB of it). A driver
// behind any minimum-phase filter has an excess phase that is a pure delay: a straight
// line in frequency whose slope is the delay and whose value at 0 Hz is 0 degrees
// (wired as it should be) or 180 degrees (inverted). The sign of the largest impulse
// sample cannot say this: behind a steep high-pass or band-pass it is negative for a
// correctly wired driver.
//
// The line is fitted to the unwrapped excess phase with each octave weighing the same.
// fit is the length of the mean unit vector of what is left after the line (1 for a
// perfect line; reflections stronger than the direct sound, noise and steps in the phase
// bring it down). The polarity is judged when the fit is at least polarityFitAtLeast, the
// value at 0 Hz lies within polarityInterceptWithinDeg of 0 or 180, and the pass band spans at least half
// an octave; confidence is then the fit, otherwise 0.
//
// magnitudeDb and phaseDeg: N/2 + 1 bins from 0 Hz to fs/2, as the raw curves of
// TimeAlignment before any microphone correction (a correction changes the magnitude
// without the phase). Only lowHz..highHz is searched for the pass band; outside it the
// magnitude goes on with the slope of its outermost octave inside, so that the band
// limits of the measuring sweep (which add no phase) do not enter the minimum phase.
struct PolarityJudgement
{
    bool judged = false;
    bool positive = true;
    float confidence = 0.0f;
    float fit = 0.0f;          // 0..1
    float interceptDeg = 0.0f; // the line at 0 Hz, -180..180
    float delayMs = 0.0f;      // the line's slope as a delay (excess delay)
    float passLowHz = 0.0f;    // the pass band fitted
    float passHighHz = 0.0f;
};

constexpr float polarityFitAtLeast = 0.8f;
// Behind a minimum-phase crossover the line starts within half a degree of 0 or 180
// (a subwoofer measured down to the sweep's band edge: a few degrees); a value further
// off says the response is not a driver behind such a filter (a reflection louder than
// the direct sound, a comb).
constexpr float polarityInterceptWithinDeg = 20.0f;

PolarityJudgement judgePolarity (const std::vector<float>& magnitudeDb, const std::vector<float>& phaseDeg,
                                 double sampleRate, double lowHz, double highHz);

// A run's result is taken only when its impulse stands clear of the noise and arrives
// when a sound from the output can arrive: a recording of noise, or of another input,
// deconvolves into a peak somewhere too, with an arrival and a polarity that mean nothing.
constexpr float acceptedSnrAtLeastDb = 20.0f;
// How far before the moment the output sounds an arrival may lie (interpolation and the
// loopback calibration's own spread) before it counts as impossible.
constexpr double arrivalToleranceMs = 0.5;

// Why the result a of a run is not to be taken, or an empty string when it is: not
// valid; SNR below acceptedSnrAtLeastDb; arrival (latency included) before the output
// sounded, or, when latencyCalibrated (the latency subtracted was measured by a loopback
// run), a delay before it; arrival later than the first half of what was recorded after
// the sweep (afterSweepMs), where no direct sound of a car can lie.
juce::String timeAlignmentRefusal (const TimeAlignment& a, double afterSweepMs, bool latencyCalibrated);
