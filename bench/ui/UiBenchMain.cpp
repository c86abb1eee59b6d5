#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/Fonts.h"
#include "tests/support/WindowManagerAtoms.h"

// Benchmarks of what the user interface draws need the framework's GUI side (fonts,
// images, components); the one that opens the report preview needs an X server (Xvfb).
int main (int argc, char** argv)
{
    const testsupport::WindowManagerAtoms atoms;
    juce::ScopedJuceInitialiser_GUI juce;
    Fonts::installDefaultTypefaces();

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
