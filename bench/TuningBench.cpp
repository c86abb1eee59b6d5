#include "engine/filters/ChannelFilterSetting.h"
#include "engine/tuning/EQRecommendation.h"

#include <benchmark/benchmark.h>

#include <cmath>

// The designer's response after every control change: 8192 points of a 48 dB/oct
// high-pass, a 42 dB/oct low-pass and the per-channel maximum of peaking bands.
static void BM_ChannelResponseCurveFullChannel (benchmark::State& state)
{
    ChannelFilterSetting s;
    s.hpHz = 80.0f;   s.hpSlope = 48; s.hpType = CrossoverDesign::linkwitzRiley;
    s.lpHz = 3000.0f; s.lpSlope = 42; s.lpType = CrossoverDesign::butterworth;
    for (int i = 0; i < (int) state.range (0); ++i)
        s.peq.push_back ({ 50.0f * std::pow (1.3f, (float) i), i % 2 == 0 ? 3.0f : -4.0f, 1.5f });

    std::vector<float> freqs, db;
    for (auto _ : state)
    {
        channelResponseCurve (s, 48000.0, freqs, db);
        benchmark::DoNotOptimize (db.data());
    }
}
BENCHMARK (BM_ChannelResponseCurveFullChannel)->Arg (0)->Arg (ChannelFilterSetting::maxPeakingBands)->Unit (benchmark::kMicrosecond);

// "Auto Calc EQ" on a sweep's 8193-point response with the largest band count.
static void BM_RecommendEQ31Bands (benchmark::State& state)
{
    std::vector<float> freqs (8193), db (8193);
    for (size_t i = 0; i < db.size(); ++i)
    {
        freqs[i] = (float) i * 24000.0f / 8192.0f;
        db[i] = 4.0f * std::sin ((float) i * 0.05f) + 2.0f * std::sin ((float) i * 0.013f);
    }
    EQRecommendation::Settings settings;
    settings.maxBands = 31;
    for (auto _ : state)
    {
        auto r = EQRecommendation::recommend (freqs, db, {}, {}, settings);
        benchmark::DoNotOptimize (r.predictedDb.data());
    }
}
BENCHMARK (BM_RecommendEQ31Bands)->Unit (benchmark::kMicrosecond);
