#include <benchmark/benchmark.h>

#include "engine/audio/SpectrumAnalyser.h"

#include <random>

// Cost of one audio block through a running 16384-point analyser, as the engine uses it:
// with a reader subscribed (1: as often as it can, a spectrum every 1024 samples; 4800: a
// reader ten times a second, a spectrum every 4096) or without (0: the history only).
// "periodFraction" is the time per block divided by the block's duration at 48 kHz.
static void BM_SpectrumAnalyserPushBlock (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    SpectrumAnalyser analyser (16384, 0.0f);
    SpectrumAnalyser::Subscription reader;
    if (state.range (1) != 0)
        reader = analyser.subscribe (state.range (1) == 1 ? 0 : (int) state.range (1));

    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> signal (16384 * 2);
    for (auto& v : signal)
        v = dist (rng);

    analyser.pushSamples (signal.data(), 16384); // running: full history
    size_t pos = 0;
    for (auto _ : state)
    {
        analyser.pushSamples (signal.data() + pos, blockSize);
        pos = (pos + (size_t) blockSize) % (signal.size() - (size_t) blockSize);
        benchmark::ClobberMemory();
    }

    const double blockSeconds = blockSize / 48000.0;
    state.counters["periodFraction"] = benchmark::Counter (blockSeconds,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_SpectrumAnalyserPushBlock)->ArgNames ({ "block", "subscribed" })
    ->Args ({ 256, 1 })->Args ({ 64, 1 })->Args ({ 256, 4800 })->Args ({ 256, 0 })->Args ({ 64, 0 })->Unit (benchmark::kMicrosecond);
