#include "engine/analysis/TimeAlignment.h"
#include "bench/FreshPages.h"
#include "engine/dsp/DspHelpers.h"
#include "engine/dsp/RealFft.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace
{
    // A run's recording: the sweep 300 samples late, recorded half a second longer than
    // the sweep (as the time-alignment screen records).
    std::vector<float> recordingOf (const LogSweep& sweep)
    {
        std::vector<float> recording (sweep.sweep.size() + (std::size_t) (sweep.sampleRate / 2), 0.0f);
        std::copy (sweep.sweep.begin(), sweep.sweep.end(), recording.begin() + 300);
        return recording;
    }

    // The whole analysis of one channel run at 48 kHz: deconvolution, peak, window,
    // polarity, SNR, spectrum, phase, level reference. The FFT plans are made by the
    // first iteration and reused, as when a screen measures channel after channel.
    void analyse (benchmark::State& state, int sweepMs)
    {
        const auto sweep = makeLogSweep (48000.0, sweepMs, 20.0, 20000.0);
        const auto recording = recordingOf (sweep);

        for (auto _ : state)
        {
            auto a = analyseTimeAlignment (recording, sweep, 0.0);
            benchmark::DoNotOptimize (a.rawMagDb.data());
        }
    }
}

static void BM_AnalyseTimeAlignment1s (benchmark::State& state) { analyse (state, 1000); }
static void BM_AnalyseTimeAlignment4s (benchmark::State& state) { analyse (state, 4000); }

BENCHMARK (BM_AnalyseTimeAlignment1s)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_AnalyseTimeAlignment4s)->Unit (benchmark::kMillisecond)->UseRealTime();

// The 4 s analysis when every large allocation comes as fresh pages (FreshPages): what the
// first call costs, and every call of a routine that does not keep its buffers.
static void BM_AnalyseTimeAlignment4sFreshPages (benchmark::State& state)
{
    const FreshPages fresh;
    analyse (state, 4000);
}
BENCHMARK (BM_AnalyseTimeAlignment4sFreshPages)->Unit (benchmark::kMillisecond)->UseRealTime();

// The stages of the 4 s analysis on its own curves (262,145 bins), to show where its time
// goes: one 1/6-octave smoothing (the analysis smooths three times), the minimum phase of
// the magnitude, the whole polarity judgement (two smoothings, the minimum phase, the
// line fit), and the transform of the windowed impulse.
namespace
{
    const TimeAlignment& fourSecondResult()
    {
        static const TimeAlignment result = []
        {
            const auto sweep = makeLogSweep (48000.0, 4000, 20.0, 20000.0);
            return analyseTimeAlignment (recordingOf (sweep), sweep, 0.0);
        }();
        return result;
    }
}

static void BM_TimeAlignmentStageSmoothing (benchmark::State& state)
{
    const auto& curve = fourSecondResult().rawMagDb;
    std::vector<float> smoothed;
    for (auto _ : state)
    {
        smoothed.assign (curve.begin(), curve.end());
        smoothMagnitudeDb (smoothed, 1.0f / 6.0f);
        benchmark::DoNotOptimize (smoothed.data());
    }
}
BENCHMARK (BM_TimeAlignmentStageSmoothing)->Unit (benchmark::kMillisecond)->UseRealTime();

static void BM_TimeAlignmentStageMinimumPhase (benchmark::State& state)
{
    const auto& curve = fourSecondResult().rawMagDb;
    std::vector<float> phase;
    for (auto _ : state)
    {
        minimumPhaseFromMagnitude (curve, phase);
        benchmark::DoNotOptimize (phase.data());
    }
}
BENCHMARK (BM_TimeAlignmentStageMinimumPhase)->Unit (benchmark::kMillisecond)->UseRealTime();

static void BM_TimeAlignmentStagePolarity (benchmark::State& state)
{
    const auto& a = fourSecondResult();
    for (auto _ : state)
    {
        auto j = judgePolarity (a.rawMagDb, a.rawPhaseDeg, a.sampleRate, 20.0, 18000.0);
        benchmark::DoNotOptimize (j);
    }
}
BENCHMARK (BM_TimeAlignmentStagePolarity)->Unit (benchmark::kMillisecond)->UseRealTime();

static void BM_TimeAlignmentStageWindowTransform (benchmark::State& state)
{
    const auto fft = RealFft::shared (19);
    const auto samples = RealFft::allocate ((std::size_t) fft->getSize());
    const auto spectrum = RealFft::allocate ((std::size_t) fft->getSize() + 2);
    const auto& ir = fourSecondResult().ir;
    std::copy (ir.begin(), ir.end(), samples.get());
    for (auto _ : state)
    {
        fft->forward (samples.get(), spectrum.get());
        benchmark::DoNotOptimize (spectrum.get());
    }
}
BENCHMARK (BM_TimeAlignmentStageWindowTransform)->Unit (benchmark::kMillisecond)->UseRealTime();
