#include "engine/analysis/ToneDistortion.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
    // Half a second at 48 kHz of a 1 kHz tone with a little second harmonic.
    std::vector<float> halfSecondOfTone()
    {
        std::vector<float> x (24000);
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            const double t = (double) i / 48000.0;
            x[i] = (float) (0.25 * std::sin (2.0 * 3.14159265358979323846 * 1000.0 * t)
                            + 0.0025 * std::sin (2.0 * 3.14159265358979323846 * 2000.0 * t));
        }
        return x;
    }
}

// The THD screen's analysis, twice a second on the message thread: one 32768-point
// transform, the median of 16384 bins and ten band sums. Must stay well under 5 ms.
static void BM_AnalyseHarmonicsHalfSecond (benchmark::State& state)
{
    const auto block = halfSecondOfTone();
    for (auto _ : state)
    {
        auto r = analyseHarmonics (block, 48000.0, 1000.0);
        benchmark::DoNotOptimize (r.totalPct);
    }
}
BENCHMARK (BM_AnalyseHarmonicsHalfSecond)->Unit (benchmark::kMicrosecond)->UseRealTime();

static void BM_AnalyseIntermodulationHalfSecond (benchmark::State& state)
{
    const auto block = halfSecondOfTone();
    for (auto _ : state)
    {
        auto r = analyseIntermodulation (block, 48000.0, 1000.0, 60.0);
        benchmark::DoNotOptimize (r.totalPct);
    }
}
BENCHMARK (BM_AnalyseIntermodulationHalfSecond)->Unit (benchmark::kMicrosecond)->UseRealTime();
