#include "engine/analysis/BackgroundAnalysis.h"

namespace
{
    // The one analysis thread of the process, started by the first job and stopped by
    // BackgroundAnalysis::shutDown or when the process ends (jobs still queued then are
    // dropped; the one running finishes).
    JobThread& analysisThread()
    {
        static JobThread thread ("Tolm Analysis");
        return thread;
    }
}

BackgroundAnalysis::BackgroundAnalysis() : token (std::make_shared<Token>()) {}

BackgroundAnalysis::~BackgroundAnalysis()
{
    cancel();
}

void BackgroundAnalysis::cancel()
{
    ++token->generation;
    token->busy = false;
}

void BackgroundAnalysis::post (std::function<void()> job, JobThread::Failed failed)
{
    analysisThread().post (std::move (job), std::move (failed));
}

void BackgroundAnalysis::waitUntilIdle()
{
    analysisThread().waitUntilIdle();
}

void BackgroundAnalysis::shutDown()
{
    analysisThread().stop();
}
