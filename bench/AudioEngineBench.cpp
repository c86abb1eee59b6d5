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
// (below 1 % is the aim). The analysers compute a spectrum every 1024 samples while a
// screen reads them, so the share of the period is the same for every block size.

namespace
{
    constexpr double rate = 48000.0;

    // withSpectra: a reader is subscribed to both analysers (a screen that shows them);
    // without, they only follow the signal in their rings, as when no screen reads them.
    // everyFilter false: the engine plays pink noise straight to the outputs (no equaliser,
    // crossover or transfer function), the analyser screens' case.
    void runCallback (benchmark::State& state, bool withSpectra, bool everyFilter = true)
    {
        const int block = (int) state.range (0);

        AudioEngine engine;
        testsupport::FakeAudioDevice device (rate, block);
        engine.audioDeviceAboutToStart (&device);

        if (everyFilter)
            testsupport::loadEveryFilter (engine);
        else
            engine.micInputChannel = 1;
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

        SpectrumAnalyser::Subscription outputReader, inputReader;
        if (withSpectra)
        {
            outputReader = engine.outputAnalyser->subscribe();
            inputReader = engine.inputAnalyser->subscribe();
        }

        // Fill the analysers' rings, and run a whole number of hops from the first spectrum.
        for (int i = 0; i < 16384 / block + 1; ++i)
            engine.audioDeviceIOCallbackWithContext (ins, 2, outs, 2, block, {});

        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state)
        {
            engine.audioDeviceIOCallbackWithContext (ins, 2, outs, 2, block, {});
            benchmark::DoNotOptimize (out0.data());
            benchmark::ClobberMemory();
        }
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

        // Time per block as a percentage of the block's duration.
        const double period = block / rate;
        state.counters["period_pct"] = 100.0 * seconds / (double) state.iterations() / period;
        if (everyFilter)
            engine.releaseTransferFunction();
    }

    void fullCallback (benchmark::State& state) { runCallback (state, true); }
    void callbackWithoutReaders (benchmark::State& state) { runCallback (state, false); }
    void pinkNoiseAndAnalysers (benchmark::State& state) { runCallback (state, true, false); }
    void pinkNoiseWithoutReaders (benchmark::State& state) { runCallback (state, false, false); }
}

BENCHMARK (fullCallback)->Arg (256)->Arg (64)->Unit (benchmark::kMicrosecond)->UseRealTime();
BENCHMARK (callbackWithoutReaders)->Arg (256)->Arg (64)->Unit (benchmark::kMicrosecond)->UseRealTime();
BENCHMARK (pinkNoiseAndAnalysers)->Arg (256)->Arg (64)->Unit (benchmark::kMicrosecond)->UseRealTime();
BENCHMARK (pinkNoiseWithoutReaders)->Arg (256)->Arg (64)->Unit (benchmark::kMicrosecond)->UseRealTime();
