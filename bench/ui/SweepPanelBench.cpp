#include <benchmark/benchmark.h>

#include "engine/audio/AudioEngine.h"
#include "engine/audio/SpeakerChannels.h"
#include "panels/sweep/SweepPanel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

// JUCE's Linux message pump (defined in juce_events): one run of the queue per call.
namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

// The time-alignment screen handing its results to its three charts (refreshCharts) with
// all 19 channels measured by 4 s sweeps at 48 kHz: 262145-bin magnitude and phase
// curves and 12240-sample impulses, shown smoothed by 1/6 octave (the default).
// "Unchanged" is a refresh with the same results (a colour, the reference, a reload of
// the same screen); "OneChanged" a refresh after one channel was measured again.

namespace
{
    constexpr int irSamples = 12240;
    constexpr int bins4s = 262145;
    constexpr double fs = 48000.0;

    SweepResult record (const ChannelInfo& channel, int c, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::normal_distribution<float> noise (0.0f, 1.0f);
        SweepResult r;
        r.id = channel.id;
        r.name = channel.name;
        r.colour = channel.colour;
        r.sampleRate = fs;
        r.delayMs = 2.0f + 0.3f * (float) c;
        r.snrDb = 40.0f;
        r.ir.resize (irSamples);
        for (int i = 0; i < irSamples; ++i)
        {
            const double ms = (i - 240) * 1000.0 / fs;
            r.ir[(size_t) i] = i == 240 ? 1.0f : (float) (0.3 * std::exp (-std::abs (ms) / 8.0)) * noise (rng);
        }
        r.magDb.resize (bins4s);
        r.phaseDeg.resize (bins4s);
        for (int k = 0; k < bins4s; ++k)
        {
            const double hz = std::max (1.0, k * fs * 0.5 / (bins4s - 1));
            r.magDb[(size_t) k] = (float) (6.0 * std::sin (std::log (hz) * 3.0 + c)) + 3.0f * noise (rng);
            r.phaseDeg[(size_t) k] = (float) std::remainder (40.0 * std::sin (std::log (hz) * 2.0 + c) + 20.0 * noise (rng), 360.0);
        }
        return r;
    }

    std::vector<SweepResult> allChannels()
    {
        std::vector<SweepResult> list;
        for (int c = 0; c < numSpeakerChannels; ++c)
            list.push_back (record (sweepChannelTable[(size_t) c], c, (unsigned) c + 1));
        return list;
    }

    struct Screen
    {
        Screen()
        {
            panel.setSize (1230, 700);
            panel.loadResults (allChannels());
        }

        AudioEngine engine;
        SweepPanel panel { engine };
    };
}

static void SweepPanelRefreshCharts_Unchanged19x4s (benchmark::State& state)
{
    Screen screen;
    screen.panel.refreshCharts();
    for (auto _ : state)
        screen.panel.refreshCharts();
}
BENCHMARK (SweepPanelRefreshCharts_Unchanged19x4s)->Unit (benchmark::kMillisecond);

static void SweepPanelRefreshCharts_OneChanged19x4s (benchmark::State& state)
{
    Screen screen;
    screen.panel.refreshCharts();

    // Two different measurements of the same channel, taken in turn.
    const auto& channel = sweepChannelTable[3];
    std::vector<SweepPanel::ChannelResult> takes;
    for (unsigned seed : { 101u, 102u })
    {
        screen.panel.loadResults ({ record (channel, 3, seed) });
        takes.push_back (screen.panel.getStoredResults().at (channel.id));
    }
    screen.panel.loadResults (allChannels());
    screen.panel.refreshCharts();

    size_t take = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        screen.panel.storeResult (channel.id, takes[take]);
        take = 1 - take;
        state.ResumeTiming();
        screen.panel.refreshCharts();
    }
}
BENCHMARK (SweepPanelRefreshCharts_OneChanged19x4s)->Unit (benchmark::kMillisecond);

// A change of the smoothing (1/6 and 1/3 octave in turn) as the message thread lives it:
// the change itself, then every message-loop step until the charts show the new curves.
// The time is the message thread's alone (the curves made on the analysis thread are
// waited for, not counted); "longestStepMs" is the longest single step (one run of the
// loop's queue), "untilShownMs" the mean time from the change to the last chart.
static void SweepPanelSmoothingChange19x4s (benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    auto seconds = [] (Clock::time_point from) { return std::chrono::duration<double> (Clock::now() - from).count(); };

    Screen screen;
    screen.panel.refreshCharts();
    int id = 4;
    double longest = 0.0, untilShown = 0.0;
    for (auto _ : state)
    {
        double messageThread = 0.0;
        const auto changed = Clock::now();
        auto step = [&] (auto&& work)
        {
            const auto start = Clock::now();
            const bool ran = work();
            const double s = seconds (start);
            messageThread += s;
            longest = std::max (longest, s);
            return ran;
        };

        step ([&] { screen.panel.smoothingBox.setSelectedId (id, juce::sendNotificationSync); return true; });
        while (screen.panel.isUpdatingDisplay())
        {
            BackgroundAnalysis::waitUntilIdle();
            if (! step ([] { return juce::dispatchNextMessageOnSystemQueue (true); }))
                std::this_thread::yield();
        }
        untilShown += seconds (changed);
        state.SetIterationTime (messageThread);
        id = id == 4 ? 3 : 4;
    }
    state.counters["longestStepMs"] = longest * 1000.0;
    state.counters["untilShownMs"] = benchmark::Counter (untilShown * 1000.0, benchmark::Counter::kAvgIterations);
}
BENCHMARK (SweepPanelSmoothingChange19x4s)->UseManualTime()->Unit (benchmark::kMillisecond);

// Of which re-smoothing every channel's display curves (no charts).
static void SweepPanelReprocessAll19x4s (benchmark::State& state)
{
    Screen screen;
    for (auto _ : state)
        screen.panel.reprocessAllResults();
}
BENCHMARK (SweepPanelReprocessAll19x4s)->Unit (benchmark::kMillisecond);
