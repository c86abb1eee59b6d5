#include <benchmark/benchmark.h>

#include "app/MainComponent.h"
#include "engine/analysis/BackgroundAnalysis.h"
#include "engine/audio/SpeakerChannels.h"
#include "panels/common/DesktopFiles.h"
#include "panels/session/ReportSteps.h"
#include "session/SessionFile.h"
#include "tests/session/LargestJob.h"

#include <chrono>
#include <functional>
#include <thread>

// JUCE's Linux message pump (defined in juce_events): one run of the queue per call.
namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

// Saving and loading the largest job the screens make, through the Save & Report screen of
// the whole program: every channel of the channel screen swept for 4 s at 768 kHz
// (2^22 + 1 bins of magnitude and phase, a 195,840-sample impulse each). Reported: the
// whole action's time from the press to the result in the status line, the file's size,
// and the longest message-thread step meanwhile (the press itself, and every message run
// until the result is shown), which the window's answer to input waits for.

namespace
{
    using Clock = std::chrono::steady_clock;

    double ms (Clock::duration d) { return std::chrono::duration<double, std::milli> (d).count(); }

    struct Steps
    {
        double longestMs = 0.0;
        double wholeMs = 0.0;
    };

    // Presses the button, then runs the message loop (one message per step, each timed)
    // until the screen's file work and what it started (the charts' steps) are over, and
    // a little longer for what they posted. The program's own timers keep posting, so the
    // end is told by the work, not by an empty queue.
    Steps pressAndRun (SessionPanel& panel, juce::TextButton& button, const std::function<bool()>& alsoBusy)
    {
        Steps steps;
        const auto start = Clock::now();
        button.onClick();
        steps.longestMs = ms (Clock::now() - start);

        auto done = Clock::time_point::max();
        for (;;)
        {
            const auto t0 = Clock::now();
            const bool ran = juce::dispatchNextMessageOnSystemQueue (true);
            const auto t1 = Clock::now();
            if (ran)
                steps.longestMs = std::max (steps.longestMs, ms (t1 - t0));
            else
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            const bool busy = panel.isFileWorkRunning() || panel.isMakingChartImages() || alsoBusy();
            if (busy)
                done = Clock::time_point::max();
            else if (done == Clock::time_point::max())
                done = t1;
            else if (t1 - done > std::chrono::milliseconds (300))
                break;
        }
        steps.wholeMs = ms (done - start);
        return steps;
    }

    juce::File benchFile()
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tolm-largest-job-bench.tolm");
    }
}

static void BM_SessionLargestJobSaveAndLoad (benchmark::State& state)
{
    const auto file = benchFile();
    DesktopFiles::setOverrides ([file] (const DesktopFiles::Request&) { return file; }, [] (const juce::File&) {});

    Steps save, load;
    double megabytes = 0.0;
    for (auto _ : state)
    {
        auto main = std::make_unique<MainComponent>();
        main->getSweepPanel()->loadResults (reportjob::largestJob());
        main->getSweepPanel()->finishDisplayUpdate();
        BackgroundAnalysis::waitUntilIdle();
        auto& panel = *main->getSessionPanel();

        file.deleteFile();   // a new file: no question about overwriting one
        save = pressAndRun (panel, panel.saveButton, [] { return false; });
        megabytes = (double) file.getSize() / (1024.0 * 1024.0);
        if (! panel.statusLabel.getText().startsWith (juce::String::fromUTF8 ("저장했습니다")))
            state.SkipWithError (panel.statusLabel.getText().toRawUTF8());

        main->getSweepPanel()->loadResults ({});
        BackgroundAnalysis::waitUntilIdle();
        load = pressAndRun (panel, panel.loadButton, [&main] { return main->getSweepPanel()->isUpdatingDisplay(); });
        if (main->getSweepPanel()->getResults (false).size() != sweepChannelTable.size())
            state.SkipWithError (panel.statusLabel.getText().toRawUTF8());

        main.reset();
        BackgroundAnalysis::waitUntilIdle();
    }

    state.counters["file_MiB"] = megabytes;
    state.counters["save_ms"] = save.wholeMs;
    state.counters["save_longest_step_ms"] = save.longestMs;
    state.counters["load_ms"] = load.wholeMs;
    state.counters["load_longest_step_ms"] = load.longestMs;
    DesktopFiles::setOverrides ({}, {});
    file.deleteFile();
}
BENCHMARK (BM_SessionLargestJobSaveAndLoad)->Unit (benchmark::kMillisecond)->Iterations (1);

// Each report button of the Save & Report screen pressed for the largest job: the preview,
// the PDF, the HTML report and the CSV table, each from the press to its result (the
// preview's window open, the file written) with the longest message-thread step meanwhile.
static void BM_ReportButtonsLargestJob (benchmark::State& state)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tolm-report-buttons-bench");
    auto target = std::make_shared<juce::File>();
    DesktopFiles::setOverrides ([target] (const DesktopFiles::Request&) { return *target; }, [] (const juce::File&) {});

    struct Button { const char* name; juce::TextButton SessionPanel::* button; const char* extension; Steps steps; };
    Button buttons[] = { { "preview", &SessionPanel::previewButton, "", {} },
                         { "pdf", &SessionPanel::pdfButton, "pdf", {} },
                         { "html", &SessionPanel::htmlButton, "html", {} },
                         { "csv", &SessionPanel::csvButton, "csv", {} } };
    for (auto _ : state)
    {
        folder.deleteRecursively();
        folder.createDirectory();
        auto main = std::make_unique<MainComponent>();
        main->setSize (1440, 900);
        main->getSweepPanel()->loadResults (reportjob::largestJob());
        main->getSweepPanel()->finishDisplayUpdate();
        BackgroundAnalysis::waitUntilIdle();
        auto& panel = *main->getSessionPanel();

        for (auto& b : buttons)
        {
            *target = folder.getChildFile (juce::String ("report.") + b.extension);
            b.steps = pressAndRun (panel, panel.*(b.button), [] { return ReportSteps::jobsRunning() > 0; });
            if (*b.extension != 0 && ! target->existsAsFile())
                state.SkipWithError ((b.name + juce::String (": ") + panel.statusLabel.getText()).toRawUTF8());
        }

        // The preview's window goes with its job.
        for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
            if (auto* preview = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                delete preview;
        main.reset();
        BackgroundAnalysis::waitUntilIdle();
    }

    for (const auto& b : buttons)
    {
        state.counters[juce::String (b.name).toStdString() + "_ms"] = b.steps.wholeMs;
        state.counters[juce::String (b.name).toStdString() + "_longest_step_ms"] = b.steps.longestMs;
    }
    DesktopFiles::setOverrides ({}, {});
    folder.deleteRecursively();
}
BENCHMARK (BM_ReportButtonsLargestJob)->Unit (benchmark::kMillisecond)->Iterations (1);
