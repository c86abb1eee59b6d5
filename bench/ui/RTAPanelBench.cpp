#include <benchmark/benchmark.h>

#include "panels/realtime/RTAPanel.h"
#include "tests/ui/RealtimeTestSupport.h"

#include <fstream>
#include <random>

// The analyser screen's "Continuous" averaging on an engine driven directly: per tick,
// one tick's time of microphone noise (RTAPanel::tickMs, 4800 samples at 48 kHz) through
// the engine's callback, then the screen's timer tick. 6000 ticks are 10 minutes of screen
// time.

namespace
{
    long residentKiB()
    {
        std::ifstream statm ("/proc/self/statm");
        long size = 0, resident = 0;
        statm >> size >> resident;
        return resident * (long) (sysconf (_SC_PAGESIZE) / 1024);
    }

    void runTicks (benchmark::State& state, int averagingId)
    {
        realtimetest::DrivenEngine driven;
        RTAPanel panel (driven.engine);
        // Ticks driven by hand, as the running screen's timer does them (it reads the
        // analyser while subscribed).
        const auto reader = driven.engine.inputAnalyser->subscribe();
        panel.averagingCombo.setSelectedId (averagingId, juce::sendNotificationSync);
        panel.averageButton.onClick();

        std::mt19937 rng (3);
        std::normal_distribution<float> noise (0.0f, 0.05f);
        std::vector<float> mic ((size_t) realtimetest::block);
        auto feed = [&]
        {
            for (int done = 0; done < 48 * RTAPanel::tickMs; done += realtimetest::block)
            {
                for (auto& s : mic)
                    s = noise (rng);
                enginetest::runBlock (driven.engine, { mic, mic }, 2, realtimetest::block);
            }
        };

        // Warm up: the first spectrum and the first averaged frame allocate.
        for (int i = 0; i < 20; ++i)
        {
            feed();
            panel.timerCallback();
        }
        const long startKiB = residentKiB();
        const auto startBytes = panel.history.memoryBytes();

        for (auto _ : state)
        {
            state.PauseTiming();
            feed();
            state.ResumeTiming();
            panel.timerCallback();
        }

        state.counters["frames"] = (double) panel.history.getCount();
        state.counters["averager_KiB_start"] = (double) startBytes / 1024.0;
        state.counters["averager_KiB_end"] = (double) panel.history.memoryBytes() / 1024.0;
        state.counters["rss_KiB_start"] = (double) startKiB;
        state.counters["rss_growth_KiB"] = (double) (residentKiB() - startKiB);
    }

    void BM_RTAPanelTickContinuous (benchmark::State& state) { runTicks (state, 7); }
    void BM_RTAPanelTick60s (benchmark::State& state) { runTicks (state, 6); }
}

// 10 minutes of ticks.
BENCHMARK (BM_RTAPanelTickContinuous)->Iterations (600 * RTAPanel::ticksPerSecond)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_RTAPanelTick60s)->Iterations (3000)->Unit (benchmark::kMicrosecond);
