#include "engine/tuning/LiveScoreAverage.h"

#include <algorithm>
#include <cmath>

void LiveScoreAverage::reset()
{
    power.clear();
    covered = 0.0;
    frames = 0;
}

void LiveScoreAverage::add (const std::vector<float>& scoredDb, double frameSeconds)
{
    if (! (frameSeconds > 0.0) || scoredDb.empty())
        return;
    if (power.size() != scoredDb.size())
        reset();

    // Equal weights while the frames cover less than the time constant, so that the first
    // frame does not outweigh the rest; then the exponential average's weight for that time.
    ++frames;
    const double weight = std::max (1.0 - std::exp (-frameSeconds / averagingSeconds), 1.0 / (double) frames);
    if (frames == 1)
        power.assign (scoredDb.size(), 0.0);
    for (size_t k = 0; k < scoredDb.size(); ++k)
    {
        const double p = std::isfinite (scoredDb[k]) ? std::pow (10.0, (double) scoredDb[k] / 10.0) : 0.0;
        power[k] += weight * (p - power[k]);
    }
    covered += frameSeconds;
}

std::vector<float> LiveScoreAverage::levelsDb() const
{
    std::vector<float> db (power.size());
    for (size_t k = 0; k < power.size(); ++k)
        db[k] = (float) (10.0 * std::log10 (power[k] + 1.0e-30));
    return db;
}
