/*
 * Successive looks open, extend or drop a span of unchanged counts, and a long enough span latches
 * the stall.
 */
#include "engine/audio/CallbackStallWatch.h"

void CallbackStallWatch::restart (std::uint64_t count) noexcept
{
    lastCount = count;
    seenCount = true;
    unchanged = false;
    stalled = false;
}

bool CallbackStallWatch::look (bool playing, std::uint64_t count, double nowSeconds) noexcept
{
    if (stalled)
        return true;

    if (! playing || ! seenCount || count != lastCount)
    {
        lastCount = count;
        seenCount = true;
        unchanged = false;
        return false;
    }

    if (! unchanged)
    {
        unchanged = true;
        unchangedSince = nowSeconds;
        return false;
    }

    // With stallSeconds 3, unchanged looks at 10, 11 and 13 s open the span at 10 and report at
    // 13.
    stalled = nowSeconds - unchangedSince >= stallSeconds;
    return stalled;
}
