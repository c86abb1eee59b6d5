/*
 * Feeds each frame's curve, and the played signal when there is one, into two averages that
 * advance by the same time. Subtracting them in dB gives the ratio of their averaged powers.
 */
#include "engine/tuning/LiveScoreLevels.h"

#include "engine/dsp/DspHelpers.h"
#include "engine/tuning/HarmanScore.h"

#include <algorithm>

void LiveScoreLevels::reset()
{
    curve.reset();
    played.reset();
}

void LiveScoreLevels::add (const std::vector<float>& curveDb, bool isSignal, const std::vector<float>* playedDb,
                           float smoothingOctaves, double frameSeconds)
{
    // A played spectrum of another size is treated as none.
    const bool against = playedDb != nullptr && playedDb->size() == curveDb.size();
    if (against != againstPlayed)
    {
        // Both averages restart together, so they cover the same frames.
        reset();
        againstPlayed = against;
    }
    curve.add (liveScoredSpectrum (curveDb, isSignal, smoothingOctaves), frameSeconds);
    if (against)
    {
        // The copy is smoothed here because the curve arrives already smoothed.
        auto p = *playedDb;
        smoothMagnitudeDb (p, smoothingOctaves);
        played.add (liveScoredSpectrum (std::move (p), true, smoothingOctaves), frameSeconds);
    }
}

std::vector<float> LiveScoreLevels::levelsDb() const
{
    auto levels = curve.levelsDb();
    if (againstPlayed)
    {
        const auto reference = played.levelsDb();
        for (size_t k = 0; k < levels.size() && k < reference.size(); ++k)
            levels[k] -= reference[k];
    }
    return levels;
}

double LiveScoreLevels::freshSeconds (std::uint64_t endSample, std::uint64_t& lastEndSample, int fftSize, double sampleRate)
{
    if (! (sampleRate > 0.0))
        return 0.0;
    // The inner min stops the unsigned difference wrapping when endSample goes back. From 48000 to
    // 50048 gives 2048 samples.
    const auto fresh = std::min<std::uint64_t> (endSample - std::min (endSample, lastEndSample),
                                                (std::uint64_t) std::max (0, fftSize));
    lastEndSample = endSample;
    return (double) fresh / sampleRate;
}
