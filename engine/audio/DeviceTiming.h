#pragma once

#include <atomic>
#include <cstdint>

// What moves the round trip of an audio device while it keeps running with the same name,
// rate and reported block size: its period changed (JACK's buffer size, set by any client
// of the server), its port latencies changed, or the device skipped cycles (an xrun that
// cost this client periods). A measurement that compares the arrivals of two recordings
// can use them only when none of these happened between the first block of the first and
// the last block of the second: each such event moves every later arrival by whole
// periods, and the device's reported set-up does not show it.
//
// One of these belongs to the engine's device manager; the program's devices report into
// it, and whoever plays and records notes the blocks it sees (noteBlock), so that a
// change of the block size counts even where the device has no notice of its own.
//
// Threads: every member is lock-free and allocation-free, for any thread: the audio
// thread (noteBlock, snapshot), the JACK library's notification thread (the notices) and
// the message thread (snapshot).
class DeviceTiming
{
public:
    enum class Change
    {
        none,
        period,  // the device's period or the callback's block size changed
        latency, // the device's input or output latency changed
        dropout  // the device skipped cycles (an xrun that lost periods)
    };

    // The counts at one moment; two snapshots tell whether, and what, changed in between.
    struct Snapshot
    {
        std::uint32_t periodChanges = 0;
        std::uint32_t latencyChanges = 0;
        std::uint32_t dropouts = 0;

        bool operator== (const Snapshot& o) const noexcept
        {
            return periodChanges == o.periodChanges && latencyChanges == o.latencyChanges && dropouts == o.dropouts;
        }
        bool operator!= (const Snapshot& o) const noexcept { return ! (*this == o); }
    };

    // What changed from `before` to `after`: the period first (it also moves the
    // latencies), then the latency, then dropouts; none when nothing did.
    static Change changeBetween (const Snapshot& before, const Snapshot& after) noexcept;

    void notePeriodChange() noexcept  { periodChanges.fetch_add (1, std::memory_order_acq_rel); }
    void noteLatencyChange() noexcept { latencyChanges.fetch_add (1, std::memory_order_acq_rel); }
    void noteDropout() noexcept       { dropouts.fetch_add (1, std::memory_order_acq_rel); }

    // One audio callback of numSamples: a block size other than the last one noted counts
    // as a period change (the first block noted only sets it).
    void noteBlock (int numSamples) noexcept;

    Snapshot snapshot() const noexcept;

private:
    std::atomic<std::uint32_t> periodChanges { 0 };
    std::atomic<std::uint32_t> latencyChanges { 0 };
    std::atomic<std::uint32_t> dropouts { 0 };
    std::atomic<int> lastBlock { 0 };

    static_assert (std::atomic<std::uint32_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
};
