/*
 * Runs posted jobs one after another on a single worker thread, which the first post starts. One
 * mutex guards the queue, the worker handle and the counters queued and finished; waitUntilIdle
 * compares these two to know when its jobs are done. stop discards what is still queued and lets
 * the running job end, which can poll currentJobShouldStop to end early.
 */
#include "engine/analysis/JobThread.h"

#include <new>
#include <stdexcept>

namespace
{
    // The thread being stopped whose job runs on this thread, if any.
    thread_local const std::atomic<bool>* stoppingOfThisThread = nullptr;
}

JobThread::JobThread (const juce::String& threadName, std::function<void (const std::function<void()>&)> aroundEachJob)
    : name (threadName), around (std::move (aroundEachJob))
{
}

JobThread::~JobThread()
{
    stop();
}

void JobThread::post (std::function<void()> job, Failed failed)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // A job posted during a stop is dropped without a call to its failure function.
        if (stopping)
            return;
        jobs.push_back ({ std::move (job), std::move (failed) });
        ++queued;
        if (! worker.joinable())
            worker = std::thread ([this] { run(); });
    }
    wake.notify_all();
}

void JobThread::waitUntilIdle()
{
    std::unique_lock<std::mutex> guard (lock);
    // Jobs posted later do not prolong the wait: with 5 queued it ends at 5 finished, even if a
    // sixth has arrived. A job must not call this on its own thread, as it would wait for itself.
    const auto target = queued;
    idle.wait (guard, [&] { return finished >= target || stopping; });
}

void JobThread::stop()
{
    // Declared outside the locked block, so the captures of dropped jobs are destroyed after the
    // lock is released.
    std::deque<Job> dropped;
    std::thread finishing;
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
        dropped.swap (jobs);
        // Dropped jobs count as finished; otherwise a waiter's target would never be reached once
        // the flag is cleared.
        finished += dropped.size();
        finishing = std::move (worker);
    }
    wake.notify_all();
    if (finishing.joinable())
    {
        if (finishing.get_id() == std::this_thread::get_id())
            finishing.detach();
        else
            finishing.join();
    }
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = false;
    }
    idle.notify_all();
}

bool JobThread::currentJobShouldStop() noexcept
{
    return stoppingOfThisThread != nullptr && stoppingOfThisThread->load();
}

juce::String JobThread::failureText (std::exception_ptr error)
{
    try
    {
        if (error != nullptr)
            std::rethrow_exception (error);
    }
    catch (const std::bad_alloc&)
    {
        return juce::String::fromUTF8 ("메모리가 부족합니다");
    }
    catch (const std::exception& e)
    {
        const char* what = e.what();
        // An empty text or one that is not valid UTF-8 falls through to the general message.
        if (what != nullptr && *what != 0 && juce::CharPointer_UTF8::isValidString (what, 4096))
            return juce::String::fromUTF8 (what);
    }
    catch (...)
    {
    }
    return juce::String::fromUTF8 ("알 수 없는 오류가 났습니다");
}

void JobThread::run()
{
    juce::Thread::setCurrentThreadName (name);
    stoppingOfThisThread = &stopping;

    std::unique_lock<std::mutex> guard (lock);
    for (;;)
    {
        wake.wait (guard, [this] { return stopping || ! jobs.empty(); });
        if (stopping)
            return;

        auto job = std::move (jobs.front());
        jobs.pop_front();
        // Unlocked while the job runs, so post and stop need not wait for it to get the lock.
        guard.unlock();

        // A job with a failure function never ends silently: what it threw is said.
        if (job.failed)
        {
            std::exception_ptr error;
            try
            {
                if (around)
                    around (job.work);
                else
                    job.work();
            }
            catch (...)
            {
                error = std::current_exception();
            }
            if (error != nullptr)
            {
                job.work = nullptr;   // what it held goes first: the message needs memory
                auto reason = failureText (error);
                error = nullptr;
                juce::MessageManager::callAsync ([failed = std::move (job.failed), reason]
                {
                    failed (reason);
                });
            }
        }
        else if (around)
        {
            // Nothing catches here: an exception leaving the thread ends the program, so a job
            // without a failure function must not throw.
            around (job.work);
        }
        else
        {
            job.work();
        }
        job = {};   // its captures go on this thread, outside the lock

        guard.lock();
        ++finished;
        idle.notify_all();
    }
}
