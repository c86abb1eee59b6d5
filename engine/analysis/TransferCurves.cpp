/*
 * Turns one transfer-function result into the curves a screen draws. The magnitude and phase
 * functions each edit a copy and return it, so the shared result stays untouched. The offset
 * function repeats the magnitude function's first step, with the same inputs, to report the shift
 * that step applied.
 */
#include "engine/analysis/TransferCurves.h"

#include "engine/dsp/DspHelpers.h"
#include "engine/tuning/HarmanScore.h"
#include "engine/stores/MicCalibration.h"

#include <cmath>

std::vector<float> transferMagnitudeCurve (const TransferFunctionWorker::Results& result, const TransferCurveOptions& options)
{
    if (! result.valid)
        return {};

    auto magnitude = result.magnitudeDb;
    // Matching comes before the microphone correction because transferLevelOffsetDb measures the
    // shift on uncorrected magnitudes; swapping the two could make the offset it reports differ
    // from the one drawn.
    if (options.levelReference != nullptr)
        matchBandLevel (magnitude, result.sampleRate, *options.levelReference, options.levelReferenceRate);
    if (options.applyMicCalibration)
        MicCalibration::getInstance().applyTo (magnitude, result.sampleRate);
    smoothMagnitudeDb (magnitude, options.smoothingOctaves);
    return magnitude;
}

std::vector<float> transferPhaseCurve (const TransferFunctionWorker::Results& result, float smoothingOctaves)
{
    if (! result.valid)
        return {};

    auto phase = result.phaseDeg;
    addDelayToPhase (phase, result.sampleRate, result.peakMs);
    smoothPhase (phase, result.sampleRate, smoothingOctaves, &result.coherence);
    return phase;
}

float transferLevelOffsetDb (const TransferFunctionWorker::Results& result, const TransferCurveOptions& options)
{
    if (! result.valid || options.levelReference == nullptr || result.magnitudeDb.empty())
        return 0.0f;

    // matchBandLevel moves every value by one offset (or none at all): read it off a value.
    std::vector<float> moved = result.magnitudeDb;
    matchBandLevel (moved, result.sampleRate, *options.levelReference, options.levelReferenceRate);
    // A bin infinite on both sides gives NaN as its difference, so the first finite difference is
    // taken.
    for (size_t k = 0; k < moved.size(); ++k)
        if (std::isfinite (moved[k] - result.magnitudeDb[k]))
            return moved[k] - result.magnitudeDb[k];
    return 0.0f;
}
