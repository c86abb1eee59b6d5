#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

// One worker thread with a queue of jobs, run one at a time in the order they were
// posted; the thread sleeps while the queue is empty. The program's analysis thread
// (BackgroundAnalysis) and its report thread (ReportSteps) are each one of these.
//
// A job that throws never passes for one that ended well: its failure function is called
// on the message thread with the reason in words (failureText). A job posted without one
// must not throw (it ends the program).
//
// Threads: post, waitUntilIdle and stop on any thread but the worker; jobs on the worker;
// failure functions on the message thread.
class JobThread
{
public:
    using Failed = std::function<void (const juce::String& reason)>;

    // around, when given, runs each job on the worker (e.g. with thread-local state set
    // for it): around (job) must call job once.
    explicit JobThread (const juce::String& name, std::function<void (const std::function<void()>&)> around = {});
    ~JobThread();

    void post (std::function<void()> job, Failed failed = {});

    // Blocks until every job posted before the call has run (or was dropped by stop).
    void waitUntilIdle();

    // Drops the queued jobs and waits for the one running; a job posted later starts the
    // thread again.
    void stop();

    // True inside a job of a thread being stopped: a long job ends early when it sees it.
    static bool currentJobShouldStop() noexcept;

    // What went wrong, for the user's status line: "메모리가 부족합니다" for a failed
    // allocation, the exception's own text for a std::exception, else a generic text.
    static juce::String failureText (std::exception_ptr error);

private:
    void run();

    struct Job
    {
        std::function<void()> work;
        Failed failed;
    };

    const juce::String name;
    const std::function<void (const std::function<void()>&)> around;
    std::mutex lock;
    std::condition_variable wake, idle;
    std::deque<Job> jobs;
    unsigned long long queued = 0, finished = 0;
    std::atomic<bool> stopping { false };
    std::thread worker;

    JUCE_DECLARE_NON_COPYABLE (JobThread)
};
