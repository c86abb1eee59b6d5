#include "engine/filters/ChannelFilterSetting.h"
#include "engine/tuning/EQRecommendation.h"
#include "engine/tuning/ChannelTargetScoring.h"
#include "engine/tuning/PassBand.h"
#include "engine/audio/SpeakerChannels.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

// "Auto Calc EQ" on a door mid-woofer (fourth-order 80 Hz / 3 kHz, a +4 dB bump at 150 Hz,
// a -4 dB dip at 1.2 kHz, a +5 dB peak at 10 kHz leaking through) with seven bands, on the
// default target: the usual case.
static void BM_RecommendEQDoorMidWoofer (benchmark::State& state)
{
    std::vector<float> freqs (8193), db (8193);
    const auto bell = [] (double f, double f0, double gainDb, double q)
    {
        const double a = std::pow (10.0, gainDb / 40.0), x = f / f0, base = (1.0 - x * x) * (1.0 - x * x);
        return 10.0 * std::log10 ((base + std::pow (a * x / q, 2.0)) / (base + std::pow (x / (a * q), 2.0)));
    };
    for (size_t i = 0; i < db.size(); ++i)
    {
        const double f = std::max (0.5, (double) i) * 24000.0 / 8192.0;
        freqs[i] = (float) ((double) i * 24000.0 / 8192.0);
        const double hp = std::pow (80.0 / f, 4.0), lp = std::pow (f / 3000.0, 4.0);
        db[i] = (float) (-20.0 * std::log10 (1.0 + hp) - 20.0 * std::log10 (1.0 + lp)
                         + bell (f, 150.0, 4.0, 1.4) + bell (f, 1200.0, -4.0, 1.0));
    }
    EQRecommendation::Settings settings;
    for (auto _ : state)
    {
        auto r = EQRecommendation::recommend (freqs, db, {}, {}, settings);
        benchmark::DoNotOptimize (r.predictedDb.data());
    }
}
BENCHMARK (BM_RecommendEQDoorMidWoofer)->Unit (benchmark::kMicrosecond);

// One rescoring of the channel-target screen while it measures: the live record of the
// selection (its band still being read) and every one of the 19 channels scored on its own
// for the unit line (each with a sweep of 8193 points and its band read from it). The
// screen rescores on every third spectrum, about ten times a second: the aim is well below
// 50 ms. Argument 0: the units as at the last rescoring (their scores kept); 1: the target
// changed before each rescoring, so every unit is scored again (a user's edit, once).
static void BM_ChannelTargetRescore (benchmark::State& state)
{
    ChannelTargetScoring::State s;
    std::vector<float> sweep (8193);
    for (size_t k = 0; k < sweep.size(); ++k)
        sweep[k] = (float) (3.0 * std::sin ((double) k * 0.01));
    for (const auto& group : channelGroups())
        for (const auto& ch : group.channels)
        {
            s.rows.push_back ({ ch.id, ch.label, ch.colour, -1 });
            s.measured.push_back ({ ch.id, ch.label, ch.colour, sweep, 48000.0, 30.0f });
        }
    // The store reads each sweep's band where it is made (PassBand::keep).
    PassBand::keep (sweep, 24000.0 / 8192.0, PassBand::Range {});
    s.selected = { "fl_mw" };
    auto& live = s.liveRecords["fl_mw"];
    live.spectrum.assign (8193, -40.0f);
    live.noise.assign (8193, -80.0f);
    live.frames = 30;
    live.noiseFrames = 20;

    const bool targetChanges = state.range (0) != 0;
    float tilt = 0.0f;
    for (auto _ : state)
    {
        if (targetChanges)
        {
            tilt = tilt == 0.0f ? 1.0f : 0.0f;
            s.targetFreqs = { 20.0f, 20000.0f };
            s.targetDb = { tilt, -tilt };
        }
        auto r = ChannelTargetScoring::score (s);
        benchmark::DoNotOptimize (r.evaluation.score);
    }
}
BENCHMARK (BM_ChannelTargetRescore)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

// The pass band read off a sweep's 8193-point response: a mid-woofer's first-order skirts
// under a reflection's comb, the hardest case for the driver's model (the comb leaves a
// residual no term removes, so every kind of term is tried and both corners are tested for
// pinning). The live equaliser reads it on every frame it equalises.
static void BM_PassBandRead (benchmark::State& state)
{
    std::vector<float> db (8193);
    for (size_t i = 0; i < db.size(); ++i)
    {
        const double f = std::max ((double) i, 0.5) * 24000.0 / 8192.0, w = 2.0 * M_PI * f * 1.0e-3, a = 0.89;
        db[i] = (float) (-10.0 * std::log10 (1.0 + (80.0 / f) * (80.0 / f)) - 10.0 * std::log10 (1.0 + (f / 3000.0) * (f / 3000.0))
                         + 10.0 * std::log10 (1.0 + a * a + 2.0 * a * std::cos (w)));
    }
    for (auto _ : state)
    {
        auto band = PassBand::read (db, 24000.0 / 8192.0, PassBand::Range {});
        benchmark::DoNotOptimize (band.levelDb);
    }
}
BENCHMARK (BM_PassBandRead)->Unit (benchmark::kMicrosecond);

// The pass-band level of a stored sweep (131073 points, as a 5 s sweep at 48 kHz gives) as
// the reports, the guided level step and the session summary ask for it on the message
// thread: argument 0 read afresh, 1 read where the sweep was made (PassBand::keep).
static void BM_PassBandLevelOfAStoredSweep (benchmark::State& state)
{
    const size_t bins = 131073;
    std::vector<float> db (bins);
    for (size_t i = 0; i < bins; ++i)
    {
        const double f = std::max ((double) i, 0.5) * 24000.0 / (double) (bins - 1);
        db[i] = (float) (-10.0 * std::log10 (1.0 + std::pow (80.0 / f, 8.0)) - 10.0 * std::log10 (1.0 + std::pow (f / 3000.0, 8.0))
                         + (f < 800.0 ? 3.0 * std::sin (f / 37.0) : 0.0));
    }
    if (state.range (0) != 0)
        PassBand::keep (db, 24000.0 / (double) (bins - 1), PassBand::Range {});
    for (auto _ : state)
    {
        float level = 0.0f;
        benchmark::DoNotOptimize (PassBand::levelOf (db, 48000.0, PassBand::Range {}, level));
        benchmark::DoNotOptimize (level);
    }
}
BENCHMARK (BM_PassBandLevelOfAStoredSweep)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
