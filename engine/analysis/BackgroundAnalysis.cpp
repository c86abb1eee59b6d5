#include "engine/analysis/BackgroundAnalysis.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace
{
    // The one analysis thread of the process, started by the first job and stopped by
    // BackgroundAnalysis::shutDown or when the process ends (jobs still queued then are
    // dropped; the one running finishes).
    class AnalysisThread
    {
    public:
        static AnalysisThread& instance()
        {
            static AnalysisThread thread;
            return thread;
        }

        void post (std::function<void()> job)
        {
            {
                const std::lock_guard<std::mutex> guard (lock);
                if (stopping)
                    return;
                jobs.push_back (std::move (job));
                ++queued;
                if (! worker.joinable())
                    worker = std::thread ([this] { run(); });
            }
            wake.notify_all();
        }

        void waitUntilIdle()
        {
            std::unique_lock<std::mutex> guard (lock);
            const auto target = queued;
            idle.wait (guard, [&] { return finished >= target || stopping; });
        }

        // Drops the queued jobs and waits for the running one; a later job starts the
        // thread again.
        void stop()
        {
            std::deque<std::function<void()>> dropped;
            std::thread finishing;
            {
                const std::lock_guard<std::mutex> guard (lock);
                stopping = true;
                dropped.swap (jobs);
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

        ~AnalysisThread() { stop(); }

    private:
        AnalysisThread() = default;

        void run()
        {
            std::unique_lock<std::mutex> guard (lock);
            for (;;)
            {
                wake.wait (guard, [this] { return stopping || ! jobs.empty(); });
                if (stopping)
                    return;

                auto job = std::move (jobs.front());
                jobs.pop_front();
                guard.unlock();
                job();
                job = nullptr; // its captures go on this thread, outside the lock
                guard.lock();
                ++finished;
                idle.notify_all();
            }
        }

        std::mutex lock;
        std::condition_variable wake, idle;
        std::deque<std::function<void()>> jobs;
        unsigned long long queued = 0, finished = 0;
        bool stopping = false;
        std::thread worker;
    };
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

void BackgroundAnalysis::post (std::function<void()> job)
{
    AnalysisThread::instance().post (std::move (job));
}

void BackgroundAnalysis::waitUntilIdle()
{
    AnalysisThread::instance().waitUntilIdle();
}

void BackgroundAnalysis::shutDown()
{
    AnalysisThread::instance().stop();
}
