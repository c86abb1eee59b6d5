#include "engine/io/TextFromBytes.h"
#include "engine/stores/MicCalibration.h"

#include <benchmark/benchmark.h>

#include <string>

// Reading a calibration file's bytes (text and parse, as a load does) at the sizes a load
// accepts. Bytes per second stay flat as the size grows: the parse is linear. A line of one
// long token once took 25 s at 100 KB (quadratic); lines are now refused above 1 KB.
namespace
{
    void parseBytes (benchmark::State& state, const std::string& bytes)
    {
        for (auto _ : state)
        {
            auto parsed = MicCalibration::parse (textFromBytes (bytes.data(), bytes.size()));
            benchmark::DoNotOptimize (parsed.frequencies.data());
        }
        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) bytes.size());
    }
}

// One line of one token (refused at its length).
static void BM_CalibrationParseOneLongLine (benchmark::State& state)
{
    parseBytes (state, std::string ((size_t) state.range (0), '1') + " 0\n");
}
BENCHMARK (BM_CalibrationParseOneLongLine)->Arg (256 << 10)->Arg (1 << 20)->Arg (4 << 20)->Unit (benchmark::kMillisecond);

// Ordinary short lines ("20.5 -6.25"), up to the file limit.
static void BM_CalibrationParseShortLines (benchmark::State& state)
{
    std::string bytes;
    for (int i = 0; (int64_t) bytes.size() < state.range (0); ++i)
        bytes += std::to_string (20 + i) + ".5 " + std::to_string ((i % 13) - 6) + ".25\n";
    parseBytes (state, bytes);
}
BENCHMARK (BM_CalibrationParseShortLines)->Arg (256 << 10)->Arg (1 << 20)->Arg (4 << 20)->Unit (benchmark::kMillisecond);

// Lines of one token at the line limit (decimal commas, so every token is rewritten).
static void BM_CalibrationParseLinesAtTheLimit (benchmark::State& state)
{
    const std::string line = "20,5;" + std::string ((size_t) MicCalibration::maxLineBytes - 8, '1') + ",5\n";
    std::string bytes;
    while ((int64_t) bytes.size() < state.range (0))
        bytes += line;
    parseBytes (state, bytes);
}
BENCHMARK (BM_CalibrationParseLinesAtTheLimit)->Arg (256 << 10)->Arg (1 << 20)->Arg (4 << 20)->Unit (benchmark::kMillisecond);
