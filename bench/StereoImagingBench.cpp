#include "engine/analysis/StereoImaging.h"
#include "bench/FreshPages.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
    // One side of a run with the screen's default 5 s sweep at 48 kHz: the recording
    // holds the sweep 1000 samples late and half a second more.
    std::vector<float> sideRecording (const LogSweep& sweep, float gain)
    {
        std::vector<float> recording (sweep.sweep.size() + 24000, 0.0f);
        for (std::size_t i = 0; i < sweep.sweep.size(); ++i)
            recording[1000 + i] = gain * sweep.sweep[i];
        return recording;
    }
}

// The analysis after each side (message thread): a 524288-point deconvolution and a
// 16384-point spectrum of the windowed impulse, band levels at 1/3 octave.
static void BM_AnalyseImagingSide5s (benchmark::State& state)
{
    const auto sweep = makeLogSweep (48000.0, 5000, 20.0, 20000.0);
    const auto recording = sideRecording (sweep, 0.5f);
    const auto bands = StereoImaging::makeBands (3);

    for (auto _ : state)
    {
        auto side = StereoImaging::analyseRecording (recording, sweep, bands);
        benchmark::DoNotOptimize (side.power.data());
    }
}
BENCHMARK (BM_AnalyseImagingSide5s)->Unit (benchmark::kMillisecond)->UseRealTime();

// The same with every large allocation as fresh pages (FreshPages).
static void BM_AnalyseImagingSide5sFreshPages (benchmark::State& state)
{
    const FreshPages fresh;
    BM_AnalyseImagingSide5s (state);
}
BENCHMARK (BM_AnalyseImagingSide5sFreshPages)->Unit (benchmark::kMillisecond)->UseRealTime();

// A change of resolution to 1/24 octave after a run: band levels of both sides from the
// stored spectra, then the regions (what the screen recomputes, nothing measured again).
static void BM_ImagingResolutionChange (benchmark::State& state)
{
    const auto sweep = makeLogSweep (48000.0, 5000, 20.0, 20000.0);
    const auto bands = StereoImaging::makeBands (24);
    auto left = StereoImaging::analyseRecording (sideRecording (sweep, 0.5f), sweep, bands);
    auto right = StereoImaging::analyseRecording (sideRecording (sweep, 0.3f), sweep, bands);

    for (auto _ : state)
    {
        StereoImaging::computeBandLevels (left, bands);
        StereoImaging::computeBandLevels (right, bands);
        auto regions = StereoImaging::findBiasedRegions (left, right, bands);
        benchmark::DoNotOptimize (regions.data());
    }
}
BENCHMARK (BM_ImagingResolutionChange)->Unit (benchmark::kMicrosecond)->UseRealTime();
