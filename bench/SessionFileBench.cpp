// Saving and loading a full session: 19 channels, each with 65,536-point impulse response,
// magnitude and phase lists (about 20 MB of file).
#include "session/SessionFile.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
    Session::Data fullRecord()
    {
        Session::Data d;
        d.title = juce::String::fromUTF8 ("벤치마크");
        for (int c = 0; c < 19; ++c)
        {
            Session::Channel ch;
            ch.id = "ch" + juce::String (c);
            ch.name = ch.id;
            for (auto* list : { &ch.ir, &ch.magDb, &ch.phaseDeg })
            {
                list->resize (65536);
                for (size_t i = 0; i < list->size(); ++i)
                    (*list)[i] = (float) std::sin (0.001 * (double) (i + 7 * (size_t) c));
            }
            d.channels.push_back (std::move (ch));
        }
        return d;
    }

    juce::File benchFile()
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tolm-session-bench.tolm");
    }
}

static void BM_SessionSave19Channels (benchmark::State& state)
{
    const auto d = fullRecord();
    const auto file = benchFile();
    juce::String error;
    for (auto _ : state)
        if (! Session::save (d, file, error))
            state.SkipWithError ("save failed");
    state.counters["MB"] = (double) file.getSize() / 1.0e6;
    file.deleteFile();
}
BENCHMARK (BM_SessionSave19Channels)->Unit (benchmark::kMillisecond)->Iterations (5);

static void BM_SessionLoad19Channels (benchmark::State& state)
{
    const auto file = benchFile();
    juce::String error;
    if (! Session::save (fullRecord(), file, error))
    {
        state.SkipWithError ("save failed");
        return;
    }
    for (auto _ : state)
    {
        Session::Data d;
        if (! Session::load (d, file, error) || d.channels.size() != 19)
            state.SkipWithError ("load failed");
        benchmark::DoNotOptimize (d);
    }
    file.deleteFile();
}
BENCHMARK (BM_SessionLoad19Channels)->Unit (benchmark::kMillisecond)->Iterations (5);

// The largest job the screens make: 19 channels swept for 4 s at 768 kHz (2^22 + 1 bins of
// magnitude and phase, a 195,840-sample impulse each): about 833 MiB of file.
namespace
{
    Session::Data largestRecord()
    {
        Session::Data d;
        for (int c = 0; c < Session::maxChannels; ++c)
        {
            Session::Channel ch;
            ch.id = "ch" + juce::String (c);
            ch.sampleRate = Session::maxSampleRate;
            ch.ir.resize (Session::maxImpulseFloats);
            ch.magDb.resize (Session::maxChannelFloats);
            ch.phaseDeg.resize (Session::maxChannelFloats);
            for (auto* list : { &ch.ir, &ch.magDb, &ch.phaseDeg })
                for (size_t i = 0; i < list->size(); ++i)
                    (*list)[i] = (float) std::sin (0.001 * (double) (i + 7 * (size_t) c));
            d.channels.push_back (std::move (ch));
        }
        return d;
    }
}

static void BM_SessionSaveLargestJob (benchmark::State& state)
{
    const auto d = largestRecord();
    const auto file = benchFile();
    juce::String error;
    for (auto _ : state)
        if (! Session::save (d, file, error))
            state.SkipWithError ("save failed");
    state.counters["MiB"] = (double) file.getSize() / (1024.0 * 1024.0);
    file.deleteFile();
}
BENCHMARK (BM_SessionSaveLargestJob)->Unit (benchmark::kMillisecond)->Iterations (1);

static void BM_SessionLoadLargestJob (benchmark::State& state)
{
    const auto file = benchFile();
    juce::String error;
    if (! Session::save (largestRecord(), file, error))
    {
        state.SkipWithError ("save failed");
        return;
    }
    for (auto _ : state)
    {
        Session::Data d;
        if (! Session::load (d, file, error) || (int) d.channels.size() != Session::maxChannels)
            state.SkipWithError ("load failed");
        benchmark::DoNotOptimize (d);
    }
    file.deleteFile();
}
BENCHMARK (BM_SessionLoadLargestJob)->Unit (benchmark::kMillisecond)->Iterations (1);
