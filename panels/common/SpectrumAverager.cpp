/*
 * Keeps a per-bin sum that push updates and getMean divides by the frame count. With a finite
 * window the ring holds the frames inside it, so that the oldest can be subtracted when a new one
 * replaces it; without one, only the sum and the count are kept. Both buffers are sized by the
 * first frame after a reset.
 */
#include "panels/common/SpectrumAverager.h"

#include <algorithm>

void SpectrumAverager::setWindow (int frames)
{
    window = std::max (0, frames);
    reset();
}

void SpectrumAverager::reset()
{
    bins = 0;
    count = 0;
    pushes = 0;
    ringNext = 0;
    // Release the storage: a long window or a changed length should not keep its memory.
    std::vector<double>().swap (sum);
    std::vector<float>().swap (ring);
}

void SpectrumAverager::push (const std::vector<float>& frame)
{
    if (frame.empty())
        return;

    if (frame.size() != bins)
    {
        reset();
        bins = frame.size();
        sum.assign (bins, 0.0);
        if (window > 0)
            ring.assign ((size_t) window * bins, 0.0f);
    }

    if (window <= 0)
    {
        for (size_t i = 0; i < bins; ++i)
            sum[i] += (double) frame[i];
        ++count;
        return;
    }

    // While the ring fills, this slot is unused; once full, it holds the oldest frame. With a
    // window of 3, the fourth push subtracts and then overwrites slot 0.
    float* slot = ring.data() + (size_t) ringNext * bins;
    if (count == window)
    {
        for (size_t i = 0; i < bins; ++i)
            sum[i] += (double) frame[i] - (double) slot[i];
    }
    else
    {
        for (size_t i = 0; i < bins; ++i)
            sum[i] += (double) frame[i];
        ++count;
    }

    std::copy (frame.begin(), frame.end(), slot);
    ringNext = (ringNext + 1) % window;

    // Once every 64 turns of the ring the sum is rebuilt from the frames it holds.
    if (++pushes % ((long long) window * 64) == 0)
        resumFromRing();
}

void SpectrumAverager::resumFromRing()
{
    std::fill (sum.begin(), sum.end(), 0.0);
    // Order does not matter to a sum, so slots 0 to count - 1 are added as they lie, wherever
    // ringNext points.
    for (int f = 0; f < count; ++f)
    {
        const float* frame = ring.data() + (size_t) f * bins;
        for (size_t i = 0; i < bins; ++i)
            sum[i] += (double) frame[i];
    }
}

void SpectrumAverager::getMean (std::vector<float>& out) const
{
    if (count <= 0)
    {
        out.clear();
        return;
    }

    out.resize (bins);
    for (size_t i = 0; i < bins; ++i)
        out[i] = (float) (sum[i] / (double) count);
}

std::vector<float> SpectrumAverager::getMean() const
{
    std::vector<float> out;
    getMean (out);
    return out;
}

std::size_t SpectrumAverager::memoryBytes() const noexcept
{
    return sum.capacity() * sizeof (double) + ring.capacity() * sizeof (float);
}
