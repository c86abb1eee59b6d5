#include "engine/analysis/Impedance.h"
#include "bench/FreshPages.h"
#include "engine/signals/LogSweep.h"

#include <benchmark/benchmark.h>

#include <vector>

// The impedance screen's analysis of one run: a 2 s sweep at 48 kHz recorded for 2.3 s on
// both inputs, two 262144-point transforms, 109117 points and the resonance search. The
// two recordings here are scaled copies of the sweep (a resistive load).
static void BM_AnalyseImpedance2sSweep (benchmark::State& state)
{
    const auto sweep = makeLogSweep (48000.0, 2000, 20.0, 20000.0);
    std::vector<float> speaker (sweep.sweep.size() + 14400, 0.0f), reference (speaker.size(), 0.0f);
    for (std::size_t i = 0; i < sweep.sweep.size(); ++i)
    {
        speaker[1000 + i] = 0.3f * sweep.sweep[i];
        reference[1000 + i] = 0.2f * sweep.sweep[i];
    }

    for (auto _ : state)
    {
        auto curve = analyseImpedance (speaker, reference, 48000.0, 10.0);
        benchmark::DoNotOptimize (curve.ohms.data());
    }
}
BENCHMARK (BM_AnalyseImpedance2sSweep)->Unit (benchmark::kMillisecond)->UseRealTime();

// The same with every large allocation as fresh pages (FreshPages).
static void BM_AnalyseImpedance2sSweepFreshPages (benchmark::State& state)
{
    const FreshPages fresh;
    BM_AnalyseImpedance2sSweep (state);
}
BENCHMARK (BM_AnalyseImpedance2sSweepFreshPages)->Unit (benchmark::kMillisecond)->UseRealTime();

// The resonance search alone on those 109117 points.
static void BM_FindImpedanceResonance (benchmark::State& state)
{
    const auto sweep = makeLogSweep (48000.0, 2000, 20.0, 20000.0);
    std::vector<float> recording (sweep.sweep.size() + 14400, 0.0f);
    std::copy (sweep.sweep.begin(), sweep.sweep.end(), recording.begin() + 1000);
    const auto curve = analyseImpedance (recording, recording, 48000.0, 10.0);

    for (auto _ : state)
        benchmark::DoNotOptimize (findImpedanceResonance (curve.freqs, curve.ohms));
}
BENCHMARK (BM_FindImpedanceResonance)->Unit (benchmark::kMicrosecond)->UseRealTime();
