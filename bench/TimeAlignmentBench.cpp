#include "engine/analysis/TimeAlignment.h"
#include "bench/FreshPages.h"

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
