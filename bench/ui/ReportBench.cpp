// The PDF report of the synthetic job (three channels, distortion, room acoustics, notes
// and four 1230 x 700 charts: three pages), drawn in the program's faces. The screens
// draw and encode one page per message-loop step, so a step costs about one page drawn
// plus one page encoded; the whole action is the sum of its steps plus the file.
#include "session/PdfWriter.h"
#include "session/ReportPages.h"
#include "tests/session/ReportJob.h"

#include <benchmark/benchmark.h>

namespace
{
    juce::File benchFile()
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tolm-report-bench.pdf");
    }
}

// One step's drawing: the first page (the job's tables), then a chart page.
static void BM_ReportPageDraw (benchmark::State& state)
{
    const auto job = reportjob::smallJob();
    const auto charts = reportjob::fourCharts();
    const int page = (int) state.range (0);
    for (auto _ : state)
        benchmark::DoNotOptimize (Session::renderReportPage (job, charts, page));
}
BENCHMARK (BM_ReportPageDraw)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (5);

// One step's encoding: a page as JPEG at quality 0.92.
static void BM_ReportPageEncode (benchmark::State& state)
{
    const auto page = Session::renderReportPage (reportjob::smallJob(), reportjob::fourCharts(), (int) state.range (0));
    for (auto _ : state)
        benchmark::DoNotOptimize (PdfWriter::encodeJpeg (page, 0.92f));
}
BENCHMARK (BM_ReportPageEncode)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (5);

// The whole PDF action: three pages drawn, encoded and written to disk.
static void BM_ReportPdfWholeAction (benchmark::State& state)
{
    const auto job = reportjob::smallJob();
    const auto charts = reportjob::fourCharts();
    const auto file = benchFile();
    juce::String error;
    for (auto _ : state)
        if (! PdfWriter::write (Session::renderReportPages (job, charts), file, error, 0.92f))
            state.SkipWithError ("write failed");
    state.counters["kB"] = (double) file.getSize() / 1000.0;
    file.deleteFile();
}
BENCHMARK (BM_ReportPdfWholeAction)->Unit (benchmark::kMillisecond)->Iterations (5);
