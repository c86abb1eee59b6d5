#pragma once

#include "engine/analysis/JobThread.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

// Runs analyses too long for the message thread (a sweep's deconvolution and everything
// after it, a room's figures) on the program's one analysis thread, and hands each result
// back on the message thread, so that the window keeps drawing and answering while they
// run.
//
// A screen owns one of these per kind of analysis. start() queues a job: a function that
// computes a result from values it holds itself (copies or shared, read-only records),
// never from the screen. When the job is done its result travels through the message
// queue to the done function, unless the owner has been destroyed, cancel() was called or
// a later start() replaced the job in the meantime: nothing arrives at a screen that is
// gone, and only the newest job's result arrives at all. A job that throws hands over no
// result: its failed function gets the reason instead (a file job says that it failed, a
// measurement that its analysis did).
//
// The analysis thread runs one job at a time, in the order they were queued, and keeps
// its work buffers (the analyses keep theirs per thread) from job to job. post() queues a
// job without a result, e.g. FFT plans made at start-up.
//
// Threads: start, cancel, isBusy and the destructor on the message thread; jobs on the
// analysis thread; done functions on the message thread.
class BackgroundAnalysis
{
public:
    BackgroundAnalysis();
    ~BackgroundAnalysis();

    // failed gets, on the message thread, why a job threw (JobThread::failureText), in
    // place of done: a job that throws never hands over a result.
    template <typename Result>
    void start (std::function<Result()> job, std::function<void (Result&)> done,
                std::function<void (const juce::String& reason)> failed)
    {
        jassert (done != nullptr && failed != nullptr);
        const int generation = ++token->generation;
        token->busy = true;
        std::weak_ptr<Token> weak = token;

        post ([job = std::move (job), done = std::move (done), weak, generation]() mutable
              {
                  if (! isCurrent (weak, generation))
                      return;

                  auto result = std::make_shared<Result> (job());   // a throw goes to failed below

                  if (! isCurrent (weak, generation))
                      return;
                  juce::MessageManager::callAsync ([result, done = std::move (done), weak, generation]() mutable
                  {
                      if (! end (weak, generation))
                          return;
                      done (*result);
                  });
              },
              [failed = std::move (failed), weak, generation] (const juce::String& reason)
              {
                  if (end (weak, generation))
                      failed (reason);
              });
    }

    // Drops the job in progress or queued: its result never arrives (the job itself may
    // still run to its end on the analysis thread).
    void cancel();

    // From start() until its result has been handed to done (or cancel()).
    bool isBusy() const noexcept { return token->busy; }

    // Queues a job on the analysis thread (JobThread::post: failed, when given, gets the
    // reason on the message thread when the job throws; without it the job must not throw).
    static void post (std::function<void()> job, JobThread::Failed failed = {});

    // Blocks until every job queued before the call has run; for tests. Not on the
    // analysis thread itself.
    static void waitUntilIdle();

    // For the program's end, after its screens are gone and before the message manager
    // goes: drops the queued jobs and waits for the one running (a job posted later starts
    // the thread again).
    static void shutDown();

private:
    struct Token
    {
        std::atomic<int> generation { 0 };
        bool busy = false; // message thread
    };

    static bool isCurrent (const std::weak_ptr<Token>& weak, int generation)
    {
        const auto t = weak.lock();
        return t != nullptr && t->generation.load() == generation;
    }

    // On the message thread, at a job's end: true (and no longer busy) when it is still
    // the owner's newest.
    static bool end (const std::weak_ptr<Token>& weak, int generation)
    {
        if (! isCurrent (weak, generation))
            return false;
        if (auto t = weak.lock())
            t->busy = false;
        return true;
    }

    std::shared_ptr<Token> token;

    JUCE_DECLARE_NON_COPYABLE (BackgroundAnalysis)
};
