#include "engine/analysis/CrossoverAlignment.h"
#include "engine/analysis/Waterfall.h"
#include "bench/FreshPages.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // A decaying response of the given length at 48 kHz, its peak 5 ms in.
    std::vector<float> decayingResponse (size_t length)
    {
        std::vector<float> ir (length, 0.0f);
        for (size_t i = 240; i < length; ++i)
        {
            const double t = (double) (i - 240) / 48000.0;
            ir[i] = (float) (std::exp (-t / 0.05) * std::sin (2.0 * pi * 700.0 * t + 0.3 * std::sin (40.0 * t)));
        }
        return ir;
    }

    // A band-pass channel's curves on the time-alignment screen's 65537 bins.
    void bandPassCurves (double lowHz, double highHz, double delayMs, std::vector<float>& magDb, std::vector<float>& phaseDeg)
    {
        const int n = 65537;
        magDb.resize ((size_t) n);
        phaseDeg.resize ((size_t) n);
        for (int k = 0; k < n; ++k)
        {
            const double f = k * 24000.0 / (n - 1);
            const std::complex<double> sl (0.0, f / highHz), sh (0.0, f / lowHz);
            const auto h = (1.0 / (sl * sl + std::sqrt (2.0) * sl + 1.0)) * (sh * sh / (sh * sh + std::sqrt (2.0) * sh + 1.0))
                           * std::polar (1.0, -2.0 * pi * f * delayMs / 1000.0);
            magDb[(size_t) k] = (float) (20.0 * std::log10 (std::abs (h) + 1e-30));
            phaseDeg[(size_t) k] = (float) (std::arg (h) * 180.0 / pi);
        }
    }
}

// The largest setting, 2000 ms in 5 ms steps at 48 kHz, on a response long enough for all
// 400 slices of 1024 points (the worst case), and on a measured response (5 ms before the
// peak to 250 ms after it: 51 slices).
static void BM_ComputeWaterfall (benchmark::State& state)
{
    const auto ir = decayingResponse ((size_t) state.range (0));
    for (auto _ : state)
    {
        auto map = computeWaterfall (ir, 48000.0, 5.0f, 2000.0f);
        benchmark::DoNotOptimize (map.rows.data());
    }
}
BENCHMARK (BM_ComputeWaterfall)->Arg (96000 + 2048)->Arg (12240)->Unit (benchmark::kMillisecond)->UseRealTime();

// The same with every large allocation as fresh pages (FreshPages).
static void BM_ComputeWaterfallFreshPages (benchmark::State& state)
{
    const FreshPages fresh;
    BM_ComputeWaterfall (state);
}
BENCHMARK (BM_ComputeWaterfallFreshPages)->Arg (96000 + 2048)->Unit (benchmark::kMillisecond)->UseRealTime();

// The largest FFT: 2000 ms in 50 ms steps, 40 slices of 8192 points.
static void BM_ComputeWaterfallLongSlices (benchmark::State& state)
{
    const auto ir = decayingResponse (96000 + 8192);
    for (auto _ : state)
    {
        auto map = computeWaterfall (ir, 48000.0, 50.0f, 2000.0f);
        benchmark::DoNotOptimize (map.rows.data());
    }
}
BENCHMARK (BM_ComputeWaterfallLongSlices)->Unit (benchmark::kMillisecond)->UseRealTime();

// The excess-phase view of a measured channel (65537 bins), recomputed with each result.
static void BM_WaterfallExcessPhaseView (benchmark::State& state)
{
    std::vector<float> magDb, phaseDeg;
    bandPassCurves (300.0, 3000.0, 0.4, magDb, phaseDeg);
    for (auto _ : state)
    {
        auto view = waterfallPhaseView (magDb, phaseDeg, 48000.0, WaterfallPhaseMode::excess);
        benchmark::DoNotOptimize (view.phaseDeg.data());
    }
}
BENCHMARK (BM_WaterfallExcessPhaseView)->Unit (benchmark::kMillisecond)->UseRealTime();

static void BM_WaterfallExcessPhaseViewFreshPages (benchmark::State& state)
{
    const FreshPages fresh;
    BM_WaterfallExcessPhaseView (state);
}
BENCHMARK (BM_WaterfallExcessPhaseViewFreshPages)->Unit (benchmark::kMillisecond)->UseRealTime();

// "Auto Align": resampling two measured channels and the 1202-step search.
static void BM_CrossoverAutoAlign (benchmark::State& state)
{
    std::vector<float> magA, phaseA, magB, phaseB;
    bandPassCurves (80.0, 2500.0, 0.0, magA, phaseA);
    bandPassCurves (2500.0, 40000.0, 0.3, magB, phaseB);
    for (auto _ : state)
    {
        const auto a = CrossoverAlignment::resampleResponse (magA, phaseA, 48000.0);
        const auto b = CrossoverAlignment::resampleResponse (magB, phaseB, 48000.0);
        auto r = CrossoverAlignment::autoAlign (a, b);
        benchmark::DoNotOptimize (r.delayMs);
    }
}
BENCHMARK (BM_CrossoverAutoAlign)->Unit (benchmark::kMillisecond)->UseRealTime();
