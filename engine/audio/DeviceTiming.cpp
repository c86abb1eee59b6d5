/*
 * Counts timing events in atomics, so that two snapshots can be compared later.
 */
#include "engine/audio/DeviceTiming.h"

DeviceTiming::Change DeviceTiming::changeBetween (const Snapshot& before, const Snapshot& after) noexcept
{
    // Tested for inequality, not order, so a counter that wraps past its 32 bits still shows a
    // change.
    if (after.periodChanges != before.periodChanges)
        return Change::period;
    if (after.latencyChanges != before.latencyChanges)
        return Change::latency;
    if (after.dropouts != before.dropouts)
        return Change::dropout;
    return Change::none;
}

void DeviceTiming::noteBlock (int numSamples) noexcept
{
    if (numSamples <= 0)
        return;
    // Zero means no block noted yet. Blocks of 512, 512 and 256 count one change, at the 256.
    const int last = lastBlock.exchange (numSamples, std::memory_order_acq_rel);
    if (last != 0 && last != numSamples)
        notePeriodChange();
}

DeviceTiming::Snapshot DeviceTiming::snapshot() const noexcept
{
    Snapshot s;
    s.periodChanges = periodChanges.load (std::memory_order_acquire);
    s.latencyChanges = latencyChanges.load (std::memory_order_acquire);
    s.dropouts = dropouts.load (std::memory_order_acquire);
    return s;
}
