#include "engine/analysis/BackgroundAnalysis.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <new>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

// Analyses on the analysis thread with their results handed back on the message thread
// (this test's main thread): which results arrive, in which order, on which thread, and
// which never do. Under ThreadSanitizer these show any unsynchronised hand-over.

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace
{
    // Runs what the analysis thread has queued, then the messages it posted.
    void settle()
    {
        BackgroundAnalysis::waitUntilIdle();
        for (int round = 0; round < 20; ++round)
        {
            bool reached = false;
            juce::MessageManager::callAsync ([&reached] { reached = true; });
            while (! reached)
                if (! juce::dispatchNextMessageOnSystemQueue (true))
                    std::this_thread::yield();
        }
    }

    // A failure where none is expected.
    void unexpected (const juce::String& reason) { ADD_FAILURE() << reason; }

    // Holds the analysis thread until released (at most 30 s).
    struct Hold
    {
        Hold()
        {
            BackgroundAnalysis::post ([flag = released]
            {
                for (int i = 0; i < 3000 && ! flag->load(); ++i)
                    std::this_thread::sleep_for (std::chrono::milliseconds (10));
            });
        }
        ~Hold() { released->store (true); }
        std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>> (false);
    };
}

TEST (BackgroundAnalysisThreaded, ResultsArriveOnTheMessageThreadFromTheAnalysisThread)
{
    const auto messageThread = std::this_thread::get_id();
    std::vector<int> arrived;
    std::thread::id ranOn;

    BackgroundAnalysis first, second;
    first.start<int> ([&ranOn] { ranOn = std::this_thread::get_id(); return 1; },
                      [&] (int& r) { EXPECT_EQ (std::this_thread::get_id(), messageThread); arrived.push_back (r); }, unexpected);
    second.start<int> ([] { return 2; }, [&] (int& r) { arrived.push_back (r); }, unexpected);
    EXPECT_TRUE (first.isBusy());
    EXPECT_TRUE (second.isBusy());

    settle();
    EXPECT_NE (ranOn, messageThread);
    EXPECT_EQ (arrived, (std::vector<int> { 1, 2 }));
    EXPECT_FALSE (first.isBusy());
    EXPECT_FALSE (second.isBusy());
}

TEST (BackgroundAnalysisThreaded, OnlyTheNewestJobOfAnOwnerArrivesAndNothingAfterCancelOrDestruction)
{
    std::vector<int> arrived;
    std::atomic<int> ran { 0 };
    BackgroundAnalysis replaced, cancelled;
    auto destroyed = std::make_unique<BackgroundAnalysis>();
    {
        const Hold hold; // everything below is queued before any of it runs
        for (int i = 1; i <= 3; ++i)
            replaced.start<int> ([i, &ran] { ++ran; return i; }, [&] (int& r) { arrived.push_back (r); }, unexpected);
        cancelled.start<int> ([&ran] { ++ran; return 10; }, [&] (int& r) { arrived.push_back (r); }, unexpected);
        destroyed->start<int> ([&ran] { ++ran; return 20; }, [&] (int& r) { arrived.push_back (r); }, unexpected);
        cancelled.cancel();
        destroyed.reset();
        EXPECT_FALSE (cancelled.isBusy());
    }
    settle();
    EXPECT_EQ (arrived, (std::vector<int> { 3 }));
    EXPECT_EQ (ran.load(), 1) << "replaced, cancelled and orphaned jobs are skipped before they run";
    EXPECT_FALSE (replaced.isBusy());
}

// A job that throws hands over no result: its failure arrives in place of done, with the
// reason in words, and the owner is no longer busy. A throw must never pass for a result
// (a save's empty error text once read as "saved").
TEST (BackgroundAnalysisThreaded, AThrowingJobReportsItsFailureAndNoResult)
{
    struct Result { bool valid = false; std::vector<float> values; };
    struct Case { const char* what; std::function<Result()> job; const char* reason; };
    const Case cases[] = {
        { "out of memory", []() -> Result { throw std::bad_alloc(); }, "메모리가 부족합니다" },
        { "a standard exception", []() -> Result { throw std::runtime_error ("disk gone"); }, "disk gone" },
        { "anything else", []() -> Result { throw 42; }, "알 수 없는 오류가 났습니다" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        BackgroundAnalysis analysis;
        bool arrived = false;
        juce::String failure;
        analysis.start<Result> (c.job, [&] (Result&) { arrived = true; },
                                [&] (const juce::String& reason) { EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread()); failure = reason; });
        settle();
        EXPECT_FALSE (arrived) << "a result was handed over for a job that threw";
        EXPECT_EQ (failure, juce::String::fromUTF8 (c.reason));
        EXPECT_FALSE (analysis.isBusy());
    }

    // A replaced or cancelled job's failure does not arrive either.
    BackgroundAnalysis cancelled;
    bool failed = false;
    {
        const Hold hold;
        cancelled.start<int> ([]() -> int { throw std::bad_alloc(); }, [] (int&) {}, [&] (const juce::String&) { failed = true; });
        cancelled.cancel();
    }
    settle();
    EXPECT_FALSE (failed);
}

TEST (BackgroundAnalysisThreaded, ShutDownDropsQueuedJobsAndALaterJobRunsAgain)
{
    std::atomic<int> ran { 0 };
    {
        const Hold hold;
        for (int i = 0; i < 5; ++i)
            BackgroundAnalysis::post ([&ran] { ++ran; });
        std::thread releaser ([flag = hold.released] { std::this_thread::sleep_for (std::chrono::milliseconds (50)); flag->store (true); });
        BackgroundAnalysis::shutDown(); // waits for the held job; the five are dropped
        releaser.join();
    }
    EXPECT_EQ (ran.load(), 0);

    BackgroundAnalysis analysis;
    int result = 0;
    analysis.start<int> ([] { return 7; }, [&] (int& r) { result = r; }, unexpected);
    settle();
    EXPECT_EQ (result, 7);
}
