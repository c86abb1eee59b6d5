#pragma once

#include <malloc.h>

// While one of these lives, glibc hands every allocation of 64 KiB or more out as fresh
// pages from the system and returns it on free: what an analysis meets in the program,
// where other work trims the heap between runs. A routine that allocates its big buffers
// per call then pays a page fault for every page it touches (57-80 us each on these
// machines), one that keeps them pays nothing. Restores large thresholds afterwards.
struct FreshPages
{
    FreshPages()
    {
        mallopt (M_MMAP_THRESHOLD, 64 * 1024);
        mallopt (M_TRIM_THRESHOLD, 64 * 1024);
        mallopt (M_TOP_PAD, 0);
    }

    ~FreshPages()
    {
        mallopt (M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt (M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    }
};
