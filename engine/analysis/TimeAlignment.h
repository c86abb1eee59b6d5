#pragma once

#include "engine/signals/LogSweep.h"

#include <vector>

// The time-alignment analysis of one sweep run: the recording of the microphone while
// one channel played the sweep becomes an impulse response, whose peak gives the arrival
// time, the delay after the system latency, the polarity and how sure that polarity is,
// a signal-to-noise figure, and the raw magnitude and phase of the channel.
//
// Pure: inputs by constant reference, a new record by value, any thread. It reads the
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
    bool polarityPositive = true; // the peak sample is not negative
    float polarityConfidence = 0; // 1 - (largest opposite-sign sample near the peak) / peak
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

// The polarity of an impulse response at its peak sample idx: positive unless the peak
// is negative, and 1 minus the ratio of the largest sample of the other sign from 1 ms
// before to 2 ms after the peak to the peak (0 for a zero peak). Used by
// analyseTimeAlignment before it normalises ir.
struct PolarityJudgement
{
    bool positive = true;
    float confidence = 0.0f;
};

PolarityJudgement judgePolarity (const std::vector<float>& ir, std::size_t idx, double sampleRate);
