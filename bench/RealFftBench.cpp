#include <benchmark/benchmark.h>

#include "engine/dsp/RealFft.h"

#include <random>

// One forward transform of the sizes the analysers (16384) and the transfer-function
// worker (8192 .. 32768 by default) use, on the engine's own FFTW plans as the program has
// them once its background measurer has saved them.
static void BM_RealFftForward (benchmark::State& state)
{
    const int order = (int) state.range (0);
    if (! RealFft::measureWisdom (order))
        state.SkipWithError ("the plans could not be measured");
    const RealFft fft (order);
    auto samples = RealFft::allocate ((size_t) fft.getSize());
    auto spectrum = RealFft::allocate ((size_t) fft.getSize() + 2);

    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    for (int i = 0; i < fft.getSize(); ++i)
        samples[(size_t) i] = dist (rng);

    for (auto _ : state)
    {
        fft.forward (samples.get(), spectrum.get());
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_RealFftForward)->Arg (13)->Arg (14)->Arg (15)->Unit (benchmark::kMicrosecond);
