#pragma once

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
// gone, and only the newest job's result arrives at all. A job that throws gives a
// default-constructed result.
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

    template <typename Result>
    void start (std::function<Result()> job, std::function<void (Result&)> done)
    {
        const int generation = ++token->generation;
        token->busy = true;
        std::weak_ptr<Token> weak = token;

        post ([job = std::move (job), done = std::move (done), weak, generation]() mutable
        {
            if (! isCurrent (weak, generation))
                return;

            auto result = std::make_shared<Result>();
            try
            {
                *result = job();
            }
            catch (...)
            {
                *result = Result();
            }

            if (! isCurrent (weak, generation))
                return;
            juce::MessageManager::callAsync ([result, done = std::move (done), weak, generation]() mutable
            {
                if (! isCurrent (weak, generation))
                    return;
                if (auto t = weak.lock())
                    t->busy = false;
                done (*result);
            });
        });
    }

    // Drops the job in progress or queued: its result never arrives (the job itself may
    // still run to its end on the analysis thread).
    void cancel();

    // From start() until its result has been handed to done (or cancel()).
    bool isBusy() const noexcept { return token->busy; }

    // Queues a job on the analysis thread.
    static void post (std::function<void()> job);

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

    std::shared_ptr<Token> token;

    JUCE_DECLARE_NON_COPYABLE (BackgroundAnalysis)
};
