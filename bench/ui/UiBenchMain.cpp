#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/TolmApplication.h"
#include "engine/dsp/RealFft.h"
#include "platform/Fonts.h"
#include "tests/support/WindowManagerAtoms.h"

#include <cstring>

// A start of the program from the mode card's click (ModeCardStartBench), run by that
// benchmark in a process of its own.
extern const char* const modeCardStartArgument;
int runModeCardStart();

// Benchmarks of what the user interface draws need the framework's GUI side (fonts,
// images, components); the one that opens the report preview needs an X server (Xvfb).
int main (int argc, char** argv)
{
    // The program's background measurer, for the benchmark of a later start.
    if (argc == 2 && std::strcmp (argv[1], TolmApplication::measureFftPlansArgument) == 0)
        return RealFft::measureWisdom() ? 0 : 1;

    const testsupport::WindowManagerAtoms atoms;
    juce::ScopedJuceInitialiser_GUI juce;
    Fonts::installDefaultTypefaces();
    if (argc == 2 && std::strcmp (argv[1], modeCardStartArgument) == 0)
        return runModeCardStart();

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
