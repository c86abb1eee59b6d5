#pragma once

#include "engine/audio/TransferFunctionWorker.h"

#include <vector>

// The curves a screen draws of a transfer-function result, made the same way on every
// screen. Free functions on the result record; any thread (they read the process-wide
// microphone calibration, which is safe to read from any thread).

struct TransferCurveOptions
{
    float smoothingOctaves = 0.0f;                  // fractional-octave smoothing; 0 for none
    bool applyMicCalibration = false;               // correct by the loaded microphone calibration
    const std::vector<float>* levelReference = nullptr; // a microphone spectrum whose level the curve takes
    double levelReferenceRate = 0.0;                // that spectrum's sample rate
};

// The magnitude: brought to the reference's band level (matchBandLevel) when a reference
// is given, then corrected by the microphone calibration when asked, then smoothed
// (smoothMagnitudeDb). Empty for an invalid result.
std::vector<float> transferMagnitudeCurve (const TransferFunctionWorker::Results& result, const TransferCurveOptions& options);

// The phase with the impulse peak's delay added back (addDelayToPhase), then smoothed with
// the coherence as weights (smoothPhase). Empty for an invalid result.
std::vector<float> transferPhaseCurve (const TransferFunctionWorker::Results& result, float smoothingOctaves);

// The offset transferMagnitudeCurve adds to the whole magnitude to bring it to the level
// reference's band level (matchBandLevel): what a level in the result's own terms (a
// ratio, such as the level the automatic EQ matches) becomes on that curve. 0 without a
// level reference or for an invalid result.
float transferLevelOffsetDb (const TransferFunctionWorker::Results& result, const TransferCurveOptions& options);
