/*
 * Scores a spectrum's shape against a target curve, shifts one spectrum to another's level, and
 * turns level percentages into decibels and text. Scoring and level matching both read bins as
 * evenly spaced from 0 Hz to half the sample rate and sample them at log-spaced frequencies, so
 * each octave weighs the same. No state is kept between calls.
 */
#include "engine/tuning/HarmanScore.h"

#include "engine/dsp/DspHelpers.h"

#include <cmath>

namespace
{
    // N bins span N - 1 steps: 8193 bins at 48000 Hz lie 24000 / 8192 = 2.93 Hz apart. The max
    // keeps a single bin from dividing by zero.
    double binSpacing (size_t size, double sampleRate)
    {
        return sampleRate * 0.5 / (double) std::max<size_t> (size - 1, 1);
    }
}

float computeHarmanScore (const std::vector<float>& spectrumDb, double sampleRate,
                          const std::function<float (float)>& targetDb)
{
    if (spectrumDb.empty() || ! (sampleRate > 0.0) || ! std::isfinite (sampleRate) || ! targetDb)
        return 0.0f;

    const double binHz = binSpacing (spectrumDb.size(), sampleRate);
    const float levelRef = bandAverage (spectrumDb, binHz, 1000.0f, 1.0f / 3.0f);
    const float targetRef = targetDb (1000.0f);
    const int last = (int) spectrumDb.size() - 1;

    constexpr int numPoints = 61;
    double sum = 0.0;

    for (int i = 0; i < numPoints; ++i)
    {
        const float f = 100.0f * std::pow (100.0f, (float) i / 60.0f);
        const double x = (double) f / binHz;
        // Compared as a double before the cast, so a huge x cannot overflow the int. Past the last
        // bin k and k2 coincide and the last value is held.
        const int k = x >= (double) last ? last : (int) x;
        const int k2 = std::min (k + 1, last);
        const float level = spectrumDb[(size_t) k] + (spectrumDb[(size_t) k2] - spectrumDb[(size_t) k]) * (float) (x - k);

        // Each curve is taken relative to its own 1 kHz level, so overall loudness does not affect
        // the score.
        const double d = (double) (level - levelRef) - (double) (targetDb (f) - targetRef);
        sum += d * d;
    }

    const double rms = std::sqrt (sum / numPoints);
    // Clamp would pass a NaN through to the caller.
    if (std::isnan (rms))
        return 0.0f;

    // An rms deviation of 3 dB scores 75; 12 dB or more scores 0.
    return (float) std::clamp (100.0 - 8.333333 * rms, 0.0, 100.0);
}

std::vector<float> liveScoredSpectrum (std::vector<float> spectrumDb, bool isSignal, float octaveFraction)
{
    if (isSignal)
        bandLevelMagnitudeDb (spectrumDb, octaveFraction > 0.0f ? octaveFraction : 1.0f / 3.0f);
    return spectrumDb;
}

void matchBandLevel (std::vector<float>& spectrumDb, double sampleRate,
                     const std::vector<float>& referenceDb, double referenceSampleRate)
{
    if (spectrumDb.size() < 8 || referenceDb.size() < 8 || ! (sampleRate > 0.0) || ! (referenceSampleRate > 0.0))
        return;

    const double binHz = binSpacing (spectrumDb.size(), sampleRate);
    const double refBinHz = binSpacing (referenceDb.size(), referenceSampleRate);

    constexpr int numPoints = 25;
    double sum = 0.0, refSum = 0.0;

    for (int i = 0; i < numPoints; ++i)
    {
        const float f = 200.0f * std::pow (25.0f, (float) i / 24.0f);
        sum += bandAverage (spectrumDb, binHz, f, 1.0f / 3.0f);
        refSum += bandAverage (referenceDb, refBinHz, f, 1.0f / 3.0f);
    }

    // A level that is not a number (a NaN or infinite bin in the matched bands) would wipe
    // out every value: the spectrum is left as it is.
    const float offset = (float) ((refSum - sum) / numPoints);
    if (! std::isfinite (offset))
        return;

    // One offset for every bin moves the level and keeps the shape.
    for (auto& v : spectrumDb)
        v += offset;
}

float percentToDb (double percent)
{
    const float gain = levelGainForPercent (percent);
    if (gain == 0.0f)
        return -100.0f;

    return std::max (-100.0f, 20.0f * std::log10 (gain));
}

juce::String formatLevelPercent (double percent)
{
    // Limited before the cast to stay within int; the fraction is dropped, so 49.9 shows as 49.
    const int whole = std::isfinite (percent) ? (int) std::clamp (percent, -1.0e9, 1.0e9) : 0;
    const float db = percentToDb (percent);

    if (db <= -99.0f)
        return juce::String (whole) + "%  mute";

    return juce::String (whole) + "%  " + juce::String (db, 1) + " dB";
}
