#include "engine/tuning/LiveEQFit.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

// The live equaliser's fits: Apply's 31 gains for a recommendation's bands (run off the
// message thread), and a step of the automatic EQ on one band (run on it).
namespace
{
    void BM_LiveEQApplyFit (benchmark::State& state)
    {
        // A door's mid-bass hump, a broad dip and a treble cut, as the recommendation gives them.
        const std::vector<LiveEQFit::Bell> bells { { 150.0f, -4.0f, 1.4f }, { 2500.0f, 3.5f, 1.0f },
                                                   { 9000.0f, -2.7f, 0.5f }, { 185.0f, -2.5f, 2.0f } };
        for (auto _ : state)
            benchmark::DoNotOptimize (LiveEQFit::fitBells (bells, 48000.0));
    }
    BENCHMARK (BM_LiveEQApplyFit)->Unit (benchmark::kMillisecond);

    void BM_LiveEQStepFit (benchmark::State& state)
    {
        LiveEQFit::Problem p;
        p.free.fill (false);
        p.free[22] = p.free[23] = p.free[24] = true;
        p.moveCost = 0.005f;
        p.moveScale[22] = p.moveScale[24] = 50.0f;
        p.maxSeconds = 0.04;
        for (int i = 0; i < LiveEQFit::numBands; ++i)
        {
            LiveEQFit::Point pt;
            pt.hz = 20.0 * std::exp2 (i / 3.0);
            pt.wantedDb = i == 23 ? -1.5f : 0.0f;
            pt.weight = i == 23 ? 1.0f : 0.0f;
            p.points.push_back (pt);
        }
        for (auto _ : state)
            benchmark::DoNotOptimize (LiveEQFit::solve (p, 48000.0));
    }
    BENCHMARK (BM_LiveEQStepFit)->Unit (benchmark::kMillisecond);
}
