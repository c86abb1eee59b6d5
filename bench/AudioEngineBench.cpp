#include <benchmark/benchmark.h>

#include "engine/audio/AudioEngine.h"
#include "tests/support/EngineWorkload.h"
#include "tests/support/FakeAudioDevice.h"

#include <array>
#include <chrono>
#include <vector>

// The whole audio callback of the engine at 48 kHz, 2 inputs and 2 outputs, with
// everything running: pink noise, all 31 equaliser bands, 4 + 4 crossover sections and
// 10 peaking sections, both 16384-point analysers and the transfer-function rings. The
// counter "period_pct" is the time per block as a percentage of the block's duration
// (below 2 % is the aim).

namespace
{
    constexpr double rate = 48000.0;

    // withSpectra false: both analysers are reset before every block, so they only copy
    // the block into their rings and never compute a spectrum; the difference to the full
    // figure is the two spectra.
    void runCallback (benchmark::State& state, bool withSpectra)
    {
        const int block = (int) state.range (0);

        AudioEngine engine;
        testsupport::FakeAudioDevice device (rate, block);
        engine.audioDeviceAboutToStart (&device);

        testsupport::loadEveryFilter (engine);
        engine.setSource (1);

        std::vector<float> in0 ((size_t) block), in1 ((size_t) block), out0 ((size_t) block), out1 ((size_t) block);
        juce::Random r (1);
        for (int i = 0; i < block; ++i)
        {
            in0[(size_t) i] = r.nextFloat() - 0.5f;
            in1[(size_t) i] = r.nextFloat() - 0.5f;
        }
        const float* ins[] = { in0.data(), in1.data() };
        float* outs[] = { out0.data(), out1.data() };

        // Fill the analysers' rings so that every block computes both spectra.
        for (int i = 0; i < 16384 / block + 1; ++i)
            engine.audioDeviceIOCallbackWithContext (ins, 2, outs, 2, block, {});

        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state)
        {
            if (! withSpectra)
            {
                engine.outputAnalyser->reset();
                engine.inputAnalyser->reset();
            }
            engine.audioDeviceIOCallbackWithContext (ins, 2, outs, 2, block, {});
            benchmark::DoNotOptimize (out0.data());
            benchmark::ClobberMemory();
        }
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

        // Time per block as a percentage of the block's duration.
        const double period = block / rate;
        state.counters["period_pct"] = 100.0 * seconds / (double) state.iterations() / period;
        engine.releaseTransferFunction();
    }

    void fullCallback (benchmark::State& state) { runCallback (state, true); }
    void callbackWithoutSpectra (benchmark::State& state) { runCallback (state, false); }
}

BENCHMARK (fullCallback)->Arg (256)->Arg (64)->Unit (benchmark::kMicrosecond)->UseRealTime();
BENCHMARK (callbackWithoutSpectra)->Arg (256)->Arg (64)->Unit (benchmark::kMicrosecond)->UseRealTime();
