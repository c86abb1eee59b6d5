#include "engine/analysis/RoomAcoustics.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

namespace
{
    constexpr double benchSampleRate = 48000.0;

    // 1 s of seeded white noise decaying 60 dB in 0.5 s: a small room's impulse response.
    const std::vector<float>& roomResponse()
    {
        static const std::vector<float> ir = []
        {
            juce::Random random (42);
            std::vector<float> v ((size_t) benchSampleRate);
            for (size_t i = 0; i < v.size(); ++i)
                v[i] = (float) ((random.nextDouble() * 2.0 - 1.0)
                                * std::exp (-6.907755278982137 * ((double) i / benchSampleRate) / 0.5));
            return v;
        }();
        return ir;
    }

    // The Schroeder curve of the response and the EDT, T20 and T30 fits to it.
    void decayCurveAndFits (const std::vector<float>& ir)
    {
        const int count = (int) ir.size();
        const auto curve = schroederDecayDb (ir.data(), count, benchSampleRate);
        benchmark::DoNotOptimize (fitDecay (curve, benchSampleRate, 0.0f, -10.0f, count));
        benchmark::DoNotOptimize (fitDecay (curve, benchSampleRate, -5.0f, -25.0f, count));
        benchmark::DoNotOptimize (fitDecay (curve, benchSampleRate, -5.0f, -35.0f, count));
    }
}

// Everything the room-acoustics screen computes after a measurement.
static void BM_RoomAcousticsAllFigures (benchmark::State& state)
{
    const auto& ir = roomResponse();
    const int count = (int) ir.size();

    for (auto _ : state)
    {
        decayCurveAndFits (ir);
        benchmark::DoNotOptimize (energyRatios (ir.data(), count, benchSampleRate));
        benchmark::DoNotOptimize (octaveBandDecay (ir.data(), count, benchSampleRate, count));
        benchmark::DoNotOptimize (speechTransmissionIndex (ir.data(), count, benchSampleRate));
    }
}
BENCHMARK (BM_RoomAcousticsAllFigures)->Unit (benchmark::kMillisecond);

static void BM_RoomAcousticsDecayFits (benchmark::State& state)
{
    const auto& ir = roomResponse();

    for (auto _ : state)
        decayCurveAndFits (ir);
}
BENCHMARK (BM_RoomAcousticsDecayFits)->Unit (benchmark::kMillisecond);

static void BM_RoomAcousticsEnergyRatios (benchmark::State& state)
{
    const auto& ir = roomResponse();
    for (auto _ : state)
        benchmark::DoNotOptimize (energyRatios (ir.data(), (int) ir.size(), benchSampleRate));
}
BENCHMARK (BM_RoomAcousticsEnergyRatios)->Unit (benchmark::kMillisecond);

static void BM_RoomAcousticsOctaveBandDecay (benchmark::State& state)
{
    const auto& ir = roomResponse();
    for (auto _ : state)
        benchmark::DoNotOptimize (octaveBandDecay (ir.data(), (int) ir.size(), benchSampleRate, (int) ir.size()));
}
BENCHMARK (BM_RoomAcousticsOctaveBandDecay)->Unit (benchmark::kMillisecond);

static void BM_RoomAcousticsSpeechTransmissionIndex (benchmark::State& state)
{
    const auto& ir = roomResponse();
    for (auto _ : state)
        benchmark::DoNotOptimize (speechTransmissionIndex (ir.data(), (int) ir.size(), benchSampleRate));
}
BENCHMARK (BM_RoomAcousticsSpeechTransmissionIndex)->Unit (benchmark::kMillisecond);

// The screen's one call per worker result: decay with its noise analysis, the three fits
// and the energy figures; every fifteenth result also the speech index and the bands.
static void BM_RoomAcousticsAnalyseResponse (benchmark::State& state)
{
    const auto& ir = roomResponse();
    const bool withSpeechAndBands = state.range (0) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize (analyseRoomResponse (ir, 0, benchSampleRate, 0.0f, withSpeechAndBands));
}
BENCHMARK (BM_RoomAcousticsAnalyseResponse)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
