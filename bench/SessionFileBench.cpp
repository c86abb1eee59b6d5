// Saving and loading a full session: 19 channels, each with 65,536-point impulse response,
// magnitude and phase lists (about 20 MB of file).
#include "session/SessionFile.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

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

// Files of many repeated members, refused since at the second of them (they were once read
// with the last of each winning): a channel of a 10,000-character
// name and 100,000 "delayMs": 1e39 (1.5 MB; each value beyond the float range, repaired),
// a channel of a 1,000,000-character name and 6,000 "snrDb": 1 (1 MB), and 250
// distortion.freqs lists of 4,096 values of 1e39 (5.1 MB). A load once made the name into a
// text for every member read and a report line per repaired value: 5.2 s and 1 GB, 51 s,
// and 6.4 s with 1,024,000 lines. Now each is linear in the file: 49, 10 and 119 ms
// (RelWithDebInfo, a machine at load 12 of 8 cores), at a peak heap of 0.1, 2.3 and 0.1 MB
// above the record's start, one report line each. Refused since at the second member: 0.3,
// 6.4 and 0.9 ms (Release, a machine at load 30 of 8 cores).
static void BM_SessionLoadRepeatedMembers (benchmark::State& state)
{
    std::string text;
    const auto repeatedMembers = [&] (size_t nameChars, const std::string& member, int times)
    {
        text = R"({"format":1,"channels":[{"id":"fl_wf","name":")" + std::string (nameChars, 'x') + "\"";
        for (int i = 0; i < times; ++i)
            text += "," + member;
        text += "}]}";
    };
    switch (state.range (0))
    {
        case 0: repeatedMembers (10000, R"("delayMs":1e39)", 100000); break;
        case 1: repeatedMembers (1000000, R"("snrDb":1)", 6000); break;
        default:
        {
            std::string list = "[";
            for (int i = 0; i < 4096; ++i)
                list += i > 0 ? ",1e39" : "1e39";
            list += "]";
            text = R"({"format":1,"channels":[],"distortion":{"channelName":"Out 1")";
            for (int i = 0; i < 250; ++i)
                text += R"(,"freqs":)" + list;
            text += "}}";
        }
    }

    const auto file = benchFile();
    file.replaceWithData (text.data(), text.size());
    juce::String error;
    Session::LoadReport report;
    for (auto _ : state)
    {
        Session::Data d;
        if (Session::load (d, file, error, &report))
            state.SkipWithError ("a member given twice was read");
        benchmark::DoNotOptimize (d);
    }
    state.counters["MB"] = (double) text.size() / 1.0e6;
    state.counters["repairLines"] = (double) report.repaired.size();
    file.deleteFile();
}
BENCHMARK (BM_SessionLoadRepeatedMembers)->DenseRange (0, 2)->Unit (benchmark::kMillisecond)->Iterations (3);

// A file of a million distinct member names (12 MB) in an object the reader skips: the
// reader's cost per name, which a quadratic lookup would turn into hours.
static void BM_SessionLoadMillionNames (benchmark::State& state)
{
    std::string text = R"({"format":1,"x":{)";
    text.reserve (14 * 1000 * 1000);
    for (int i = 0; i < 1000000; ++i)
        text += (i > 0 ? ",\"k" : "\"k") + std::to_string (i) + "\":0";
    text += "},\"title\":\"t\"}";
    const auto file = benchFile();
    if (! file.replaceWithData (text.data(), text.size()))
    {
        state.SkipWithError ("write failed");
        return;
    }
    juce::String error;
    for (auto _ : state)
    {
        Session::Data d;
        if (! Session::load (d, file, error) || d.title != "t")
            state.SkipWithError ("load failed");
        benchmark::DoNotOptimize (d);
    }
    file.deleteFile();
}
BENCHMARK (BM_SessionLoadMillionNames)->Unit (benchmark::kMillisecond)->Iterations (3);
