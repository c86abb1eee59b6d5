#pragma once

#include <cstddef>
#include <functional>

// The session tests' program counts the bytes it holds on the C heap (malloc and the rest,
// which operator new and the framework end up in, are replaced by ones that count, in
// CountingAllocator.cpp): the largest amount held at once while a piece of work runs, above
// what was held before it, is a figure of its memory that does not depend on the
// allocator's caching or on the pages the system hands out. Work on other threads meanwhile
// counts too. The sanitizers bring heaps of their own: under them nothing is counted.
namespace sessiontest
{
    bool heapIsCounted();

    // The peak of the bytes held during work, less those held when it started (0 when the
    // heap is not counted).
    std::size_t peakBytesDuring (const std::function<void()>& work);
}
