#pragma once

// The CPU time a piece of work takes on the calling thread.
//
// Guards against inputs that once took seconds to hours (a parser gone quadratic, a token
// read byte by byte) measure the calling thread's CPU time, not the wall clock: a busy
// machine delays the thread but does not add to its CPU time. The bounds sit far above what
// the work takes under the sanitizers and far below what the old faults took; the speed
// itself is measured in the benchmarks.

#include <ctime>

namespace testsupport
{
    template <typename Work>
    double threadCpuSecondsOf (Work&& work)
    {
        const auto now = []
        {
            timespec t {};
            ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
            return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
        };
        const double start = now();
        work();
        return now() - start;
    }
}
