#include <benchmark/benchmark.h>

#include "app/MainComponent.h"
#include "app/TolmApplication.h"
#include "app/SplashScreen.h"
#include "engine/analysis/BackgroundAnalysis.h"
#include "engine/audio/AudioDeviceOpening.h"
#include "engine/dsp/RealFft.h"
#include "engine/dsp/StartupTransforms.h"
#include "platform/GlyphPreloader.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

// JUCE's Linux message pump (defined in juce_events): one run of the queue per call.
namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

// From a click on a mode card to the main window answering input, on a user's first start
// (no saved FFT plans) and on a later one (with them). Each start runs in a process of its
// own, as the program's does (a process plans once): this benchmark starts the benchmark
// program again with runModeCardStart's argument and a home folder of its own, where the
// start-up's transforms are made on the analysis thread, the glyphs loaded and the audio
// device opened as the program does, the splash's time passes, and then the click builds
// the main window's content over the opened engine. Reported:
// the click's own step, the time until a message posted with the click has run (the
// message loop reads input only when the queue is through), and the longest
// message-thread step in the start-up, the click and the second after it.

namespace
{
    using Clock = std::chrono::steady_clock;

    double ms (Clock::duration d) { return std::chrono::duration<double, std::milli> (d).count(); }
}

// The child's side; prints one line of figures. Returns the process's exit code.
extern const char* const modeCardStartArgument;
const char* const modeCardStartArgument = "--mode-card-start";

int runModeCardStart()
{
    auto audioOpening = std::make_unique<AudioDeviceOpening>();
    std::atomic<bool> plansReady { false };
    for (auto& step : startupTransformSteps())
        BackgroundAnalysis::post ([step] { step(); });
    BackgroundAnalysis::post ([&plansReady] { plansReady = true; });

    double longestMs = 0.0;
    auto runLoopUntil = [&longestMs] (Clock::time_point end, const std::function<bool()>& alsoUntil)
    {
        while (Clock::now() < end || ! alsoUntil())
        {
            const auto t0 = Clock::now();
            if (juce::dispatchNextMessageOnSystemQueue (true))
                longestMs = std::max (longestMs, ms (Clock::now() - t0));
            else
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    };

    // The splash: the earliest a user can click a card, with the glyphs the program loads
    // meanwhile.
    const auto glyphs = TolmApplication::startGlyphPreloader();
    const auto splashEnd = Clock::now() + std::chrono::milliseconds (SplashScreen::tickMilliseconds * SplashScreen::finishTicks);
    runLoopUntil (splashEnd, [] { return true; });

    const auto click = Clock::now();
    auto main = std::make_unique<MainComponent> (ScreenRegistry::program(), audioOpening->take());
    main->setSize (1440, 900);
    const double clickMs = ms (Clock::now() - click);
    longestMs = std::max (longestMs, clickMs);

    bool answered = false;
    Clock::time_point answeredAt;
    juce::MessageManager::callAsync ([&] { answered = true; answeredAt = Clock::now(); });
    runLoopUntil (click + std::chrono::seconds (1), [&] { return answered && plansReady.load(); });

    std::printf ("click_ms %.2f answer_ms %.2f longest_step_ms %.2f plans_ready %s\n", clickMs,
                 ms (answeredAt - click), longestMs, plansReady ? "yes" : "no");
    main.reset();
    BackgroundAnalysis::waitUntilIdle();
    return 0;
}

static void BM_ModeCardToMainWindow (benchmark::State& state)
{
    const bool withWisdom = state.range (0) != 0;
    const auto home = juce::File::createTempFile ("bench-home");
    home.createDirectory();
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    const auto env = "HOME=" + home.getFullPathName();

    if (withWisdom)
    {
        juce::ChildProcess measurer;
        if (! measurer.start (juce::StringArray { "/usr/bin/env", env, self, TolmApplication::measureFftPlansArgument })
            || ! (measurer.readAllProcessOutput(), measurer.getExitCode() == 0))
            state.SkipWithError ("could not measure the FFT plans");
    }

    double click = 0.0, answer = 0.0, longest = 0.0;
    for (auto _ : state)
    {
        juce::ChildProcess start;
        if (! start.start (juce::StringArray { "/usr/bin/env", env, self, modeCardStartArgument }))
        {
            state.SkipWithError ("could not start the benchmark again");
            break;
        }
        const auto output = start.readAllProcessOutput();
        const auto words = juce::StringArray::fromTokens (output.fromFirstOccurrenceOf ("click_ms", true, false), true);
        if (start.getExitCode() != 0 || words.size() < 6)
        {
            state.SkipWithError (output.toRawUTF8());
            break;
        }
        click = words[1].getDoubleValue();
        answer = words[3].getDoubleValue();
        longest = words[5].getDoubleValue();
    }
    state.counters["click_ms"] = click;
    state.counters["answer_ms"] = answer;
    state.counters["longest_step_ms"] = longest;
    home.deleteRecursively();
}
BENCHMARK (BM_ModeCardToMainWindow)->ArgName ("with_wisdom")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (1);
