#include "engine/audio/CaptureRing.h"

#include <algorithm>

void CaptureRing::prepare (int keepSamples, int blockSize)
{
    const std::lock_guard<std::mutex> lock (resizeLock);
    keep = std::max (keepSamples, 1);
    ringSize = (std::size_t) keep + (std::size_t) std::max (4 * std::max (blockSize, 0), 8192);
    ring = std::make_unique<std::atomic<float>[]> (ringSize);
    for (std::size_t i = 0; i < ringSize; ++i)
        ring[i].store (0.0f, std::memory_order_relaxed);
    claimCount.store (0, std::memory_order_relaxed);
    writeCount.store (0, std::memory_order_release);
}

void CaptureRing::write (const float* samples, int numSamples) noexcept
{
    if (samples == nullptr || numSamples <= 0 || ringSize == 0)
        return;

    const auto size = ringSize;
    const auto room = size - (std::size_t) keep;
    auto n = (std::size_t) numSamples;
    if (n > room)
    {
        samples += n - room;
        n = room;
    }

    const auto count = writeCount.load (std::memory_order_relaxed);
    // Claimed before any slot is reused: a reader that reads one of these samples (acquire)
    // then sees the claim.
    claimCount.store (count + n, std::memory_order_relaxed);
    auto pos = (std::size_t) (count % size);
    for (std::size_t i = 0; i < n; ++i)
    {
        ring[pos].store (samples[i], std::memory_order_release);
        if (++pos == size)
            pos = 0;
    }
    writeCount.store (count + n, std::memory_order_release);
}

int CaptureRing::copyNewest (std::vector<float>& out, int n)
{
    const std::lock_guard<std::mutex> lock (resizeLock);
    const auto size = ringSize;
    const auto count = writeCount.load (std::memory_order_acquire);
    const auto available = (std::size_t) std::min<std::uint64_t> (count, (std::uint64_t) std::max (std::min (n, keep), 0));
    return copyFrom (out, count - available, size == 0 ? 0 : available);
}

int CaptureRing::copyEnding (std::vector<float>& out, std::uint64_t end, int n)
{
    const std::lock_guard<std::mutex> lock (resizeLock);
    const auto size = ringSize;
    const auto count = writeCount.load (std::memory_order_acquire);
    end = std::min (end, count);
    // Only the newest `keep` samples are safe from the writer while they are copied.
    const auto oldest = count > (std::uint64_t) keep ? count - (std::uint64_t) keep : 0;
    const auto wanted = (std::uint64_t) std::max (std::min (n, keep), 0);
    const auto from = std::max (end >= wanted ? end - wanted : 0, oldest);
    const auto available = (std::size_t) (end > from ? end - from : 0);
    return copyFrom (out, from, size == 0 ? 0 : available);
}

int CaptureRing::copyFrom (std::vector<float>& out, std::uint64_t from, std::size_t count) const
{
    out.resize (count);
    if (count == 0)
        return 0;

    const auto size = ringSize;
    auto pos = (std::size_t) (from % size);
    for (std::size_t i = 0; i < count; ++i)
    {
        out[i] = ring[pos].load (std::memory_order_acquire);
        if (++pos == size)
            pos = 0;
    }

    // Sample p shares its slot with p + size. The writer claims a block before it stores
    // any of it, and a copied sample of a newer block carries that claim with it (release,
    // acquire): every slot reused under the copy lies below the claim read now.
    const auto claimed = claimCount.load (std::memory_order_relaxed);
    const auto firstWhole = claimed > size ? claimed - size : 0;
    if (firstWhole > from)
    {
        const auto reused = (std::size_t) std::min<std::uint64_t> (firstWhole - from, count);
        out.erase (out.begin(), out.begin() + (std::ptrdiff_t) reused);
    }
    return (int) out.size();
}
