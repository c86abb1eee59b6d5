#pragma once

#include <cstddef>

namespace testsupport
{
    // Frequency of a sine in x[begin, end) from its first and last rising zero crossings, each
    // placed between its two samples; 0 when fewer than two crossings lie there.
    inline double sineFrequency (const float* x, std::size_t begin, std::size_t end, double sampleRate)
    {
        double first = -1.0, last = -1.0;
        int crossings = 0;
        for (std::size_t i = begin > 0 ? begin : 1; i < end; ++i)
            if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            {
                const double t = (double) (i - 1) + (double) x[i - 1] / (double) (x[i - 1] - x[i]);
                if (first < 0.0)
                    first = t;
                else
                    ++crossings;
                last = t;
            }
        return crossings > 0 ? crossings * sampleRate / (last - first) : 0.0;
    }
}
