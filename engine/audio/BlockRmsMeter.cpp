/*
 * Each sample replaces the oldest one in a ring and corrects the running sum, from which every
 * block publishes one level.
 */
#include "engine/audio/BlockRmsMeter.h"

#include <algorithm>
#include <cmath>

void BlockRmsMeter::reset (int windowSamples)
{
    ring.assign ((std::size_t) std::max (1, windowSamples), 0.0f);
    writePos = 0;
    filled = 0;
    sumSquares = 0.0;
    levelDb.store (-120.0f);
}

void BlockRmsMeter::process (const float* samples, int count) noexcept
{
    if (ring.empty() || samples == nullptr || count <= 0)
        return;

    const int n = (int) ring.size();
    float* r = ring.data();

    for (int i = 0; i < count; ++i)
    {
        const double x = samples[i];
        const double old = r[writePos];
        sumSquares = (x * x - old * old) + sumSquares;
        r[writePos] = samples[i];
        if (++writePos == n)
            writePos = 0;
    }

    filled = (int) std::min<long long> ((long long) filled + count, n);

    const double d = filled > 1 ? (double) filled : 1.0;
    // Rounding in the running sum can leave it slightly below zero, and its square root would be
    // NaN.
    const double mean = std::max (sumSquares, 0.0) / d;
    // An all-zero window gives 20 log10 (1e-10) = -200, not the -120 set by reset.
    levelDb.store ((float) (20.0 * std::log10 (std::sqrt (mean) + 1e-10)));
}
