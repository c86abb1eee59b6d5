#include "engine/signals/LogSweep.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace
{
    // The sweep as a loopback returns it: 1000 samples late, in a recording half a second
    // longer than the sweep.
    std::vector<float> recordingOf (const LogSweep& sweep)
    {
        std::vector<float> recording (sweep.sweep.size() + (std::size_t) (sweep.sampleRate / 2), 0.0f);
        std::copy (sweep.sweep.begin(), sweep.sweep.end(), recording.begin() + 1000);
        return recording;
    }
}

// A 4 s sweep at 48 kHz: 524288-point transforms. The FFT plan is made by the first
// iteration and reused by the rest, as when a screen measures channel after channel.
static void BM_DeconvolveSweep4s (benchmark::State& state)
{
    const auto sweep = makeLogSweep (48000.0, 4000, 20.0, 20000.0);
    const auto recording = recordingOf (sweep);

    for (auto _ : state)
    {
        auto impulse = deconvolveSweep (recording, sweep);
        benchmark::DoNotOptimize (impulse.ir.data());
    }
}
BENCHMARK (BM_DeconvolveSweep4s)->Unit (benchmark::kMillisecond)->UseRealTime();

// Worst case for the plan cache: a 4 s and a 2 s sweep in turn, so that each
// deconvolution makes its large plan anew. Time per pair.
static void BM_DeconvolveSweepAlternatingLengths (benchmark::State& state)
{
    const auto longSweep = makeLogSweep (48000.0, 4000, 20.0, 20000.0);
    const auto shortSweep = makeLogSweep (48000.0, 2000, 20.0, 20000.0);
    const auto longRecording = recordingOf (longSweep);
    const auto shortRecording = recordingOf (shortSweep);

    for (auto _ : state)
    {
        auto a = deconvolveSweep (longRecording, longSweep);
        auto b = deconvolveSweep (shortRecording, shortSweep);
        benchmark::DoNotOptimize (a.ir.data());
        benchmark::DoNotOptimize (b.ir.data());
    }
}
BENCHMARK (BM_DeconvolveSweepAlternatingLengths)->Unit (benchmark::kMillisecond)->UseRealTime();

// The distortion analysis of a deconvolved 4 s sweep: twenty spectra (the fundamental, the
// noise, and each harmonic with the fundamental at its resolution), of up to 65536 points.
static void BM_AnalyseSweepDistortion4s (benchmark::State& state)
{
    const auto sweep = makeLogSweep (48000.0, 4000, 20.0, 20000.0);
    const auto impulse = deconvolveSweep (recordingOf (sweep), sweep);

    for (auto _ : state)
    {
        auto distortion = analyseSweepDistortion (impulse, sweep);
        benchmark::DoNotOptimize (distortion.thdPct.data());
    }
}
BENCHMARK (BM_AnalyseSweepDistortion4s)->Unit (benchmark::kMillisecond)->UseRealTime();
