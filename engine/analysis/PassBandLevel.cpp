#include "engine/analysis/PassBandLevel.h"

#include "engine/dsp/DspHelpers.h"

#include <algorithm>
#include <cmath>
#include <functional>

bool passBandLevelDb (const std::vector<float>& magnitudeDb, double sampleRate, float& levelDb)
{
    const std::size_t n = magnitudeDb.size();
    if (n < 8 || ! (std::isfinite (sampleRate) && sampleRate > 0.0))
        return false;

    const double binHz = sampleRate / 2.0 / (double) (n - 1);
    constexpr double lowHz = 20.0;
    const double highHz = std::min (20000.0, 0.45 * sampleRate);
    if (! (highHz > lowHz) || highHz / binHz < 2.0)
        return false;

    // The smoothing refuses a curve that holds a value that is not a number.
    std::vector<float> smoothed (magnitudeDb);
    if (! smoothMagnitudeDb (smoothed, 1.0f / 3.0f))
        return false;

    // The smoothed curve on a logarithmic scale, 48 points per octave.
    constexpr int perOctave = 48;
    const int points = (int) std::floor (perOctave * std::log2 (highHz / lowHz)) + 1;
    std::vector<float> curve;
    curve.reserve ((std::size_t) points);
    for (int j = 0; j < points; ++j)
    {
        const double x = std::min (lowHz * std::exp2 ((double) j / perOctave) / binHz, (double) (n - 1));
        const auto k = std::min ((std::size_t) x, n - 2);
        const double t = x - (double) k;
        curve.push_back ((float) ((1.0 - t) * smoothed[k] + t * smoothed[k + 1]));
    }

    // The level the loudest octave reaches: exceeded over one octave of the range.
    std::vector<float> sorted (curve);
    std::sort (sorted.begin(), sorted.end(), std::greater<float>());
    const float loudestOctave = sorted[(std::size_t) std::min (perOctave, points - 1)];

    std::vector<float> band;
    for (float v : curve)
        if (v >= loudestOctave - passBandWithinDb)
            band.push_back (v);
    std::sort (band.begin(), band.end(), std::greater<float>());
    const float level = band[band.size() / 4];
    if (! std::isfinite (level))
        return false;
    levelDb = level;
    return true;
}
