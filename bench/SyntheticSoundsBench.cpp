#include "engine/signals/SyntheticSounds.h"

#include <benchmark/benchmark.h>

// What the listening screens make when their device starts: the three driver sounds
// (peak-normalised) and the probe at 48 kHz.
static void BM_MakeSyntheticSoundsAndProbe (benchmark::State& state)
{
    for (auto _ : state)
    {
        for (int kind = 0; kind < 3; ++kind)
        {
            auto sound = makeTestSound (kind, 48000.0);
            benchmark::DoNotOptimize (sound.data());
        }
        auto probe = makeProbe (48000.0);
        benchmark::DoNotOptimize (probe.data());
    }
}
BENCHMARK (BM_MakeSyntheticSoundsAndProbe)->Unit (benchmark::kMillisecond)->UseRealTime();
