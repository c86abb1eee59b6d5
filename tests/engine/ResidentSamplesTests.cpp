#include "engine/audio/ResidentSamples.h"
#include "engine/audio/TransferFunctionWorker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>

#include <sys/resource.h>
#include <unistd.h>

namespace
{
    long minorFaultsOfThisThread()
    {
        rusage usage {};
        getrusage (RUSAGE_THREAD, &usage);
        return usage.ru_minflt;
    }
}

// The samples are zero, and the first write to each of their pages (the audio thread's,
// for a ring) faults no page in: a ring of the transfer-function worker's size made
// page by page faulted once per 4 kB. A sanitizer's shadow of the block (an eighth of its
// size) may still fault at the first check of each of its own pages.
TEST (ResidentSamples, AreZeroAndTheirFirstWritesFaultNoPage)
{
    const std::size_t count = (std::size_t) TransferFunctionWorker::ringSize;
    ResidentSamples ring (count);
    ASSERT_EQ (ring.size(), count);
    ASSERT_NE (ring.data(), nullptr);

    const std::size_t pageSamples = (std::size_t) sysconf (_SC_PAGESIZE) / sizeof (float);
    const long pages = (long) (count / pageSamples);
    const long before = minorFaultsOfThisThread();
    std::size_t nonZero = 0;
    for (std::size_t i = 0; i < count; i += pageSamples)
    {
        nonZero += ring[i] != 0.0f || ring[i + pageSamples - 1] != 0.0f;
        ring[i] = 1.0f;
    }
    const long faults = minorFaultsOfThisThread() - before;

    EXPECT_EQ (nonZero, 0u);
    EXPECT_LT (faults, pages / 4) << faults << " page faults at the first writes to " << pages << " pages";
}

TEST (ResidentSamples, EmptyAndImpossibleSizes)
{
    ResidentSamples empty (0);
    EXPECT_EQ (empty.size(), 0u);

    EXPECT_THROW (ResidentSamples (SIZE_MAX / 2), std::bad_alloc);
}
