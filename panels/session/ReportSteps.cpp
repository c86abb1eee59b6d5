#include "panels/session/ReportSteps.h"

#include "panels/session/WritesInProgress.h"
#include "platform/Fonts.h"
#include "session/HtmlReport.h"
#include "session/PdfWriter.h"
#include "session/ReportPages.h"

#include <deque>
#include <mutex>

namespace
{
    int running = 0;   // message thread only

    // The one thread that draws and writes reports, made on first use (on the message
    // thread, which also makes its typefaces) and stopped at shutdown. A job asks
    // juce::Thread::currentThreadShouldExit() between pages.
    class ReportThread : public juce::Thread,
                         private juce::DeletedAtShutdown
    {
    public:
        ReportThread() : juce::Thread ("Tolm Reports")
        {
            faces.regular = Fonts::unsharedSansTypeface (false);
            faces.bold = Fonts::unsharedSansTypeface (true);
            startThread();
        }

        ~ReportThread() override
        {
            signalThreadShouldExit();
            wake.signal();
            stopThread (30000);
            clearSingletonInstance();
        }

        void post (std::function<void()> job)
        {
            {
                const std::lock_guard<std::mutex> guard (lock);
                jobs.push_back (std::move (job));
            }
            wake.signal();
        }

        JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (ReportThread)

    private:
        void run() override
        {
            const Session::ReportFacesInUse own (faces);
            while (! threadShouldExit())
            {
                std::function<void()> job;
                {
                    const std::lock_guard<std::mutex> guard (lock);
                    if (! jobs.empty())
                    {
                        job = std::move (jobs.front());
                        jobs.pop_front();
                    }
                }
                if (job)
                    job();
                else
                    wake.wait();   // until a job is posted or the thread is told to exit
            }
        }

        Session::ReportFaces faces;   // this thread's own; released on the message thread
        std::mutex lock;
        std::deque<std::function<void()>> jobs;
        juce::WaitableEvent wake;
    };

    JUCE_IMPLEMENT_SINGLETON (ReportThread)

    void start (std::function<void()> job)
    {
        ++running;
        ReportThread::getInstance()->post (std::move (job));
    }

    // Says on the message thread that a page is made.
    void tell (const ReportSteps::Progress& progress, int done, int count)
    {
        if (progress)
            juce::MessageManager::callAsync ([progress, done, count] { progress (done, count); });
    }

    // The end of a job, on the message thread.
    void finish (std::function<void()> last)
    {
        juce::MessageManager::callAsync ([last = std::move (last)]
        {
            --running;
            last();
        });
    }
}

void ReportSteps::renderPages (int pageCount, PageSource page, std::function<void (std::vector<juce::Image>)> done,
                               Progress progress)
{
    const int count = juce::jmax (0, pageCount);
    start ([count, page = std::move (page), done = std::move (done), progress = std::move (progress)]() mutable
    {
        std::vector<juce::Image> made;
        for (int i = 0; i < count && ! juce::Thread::currentThreadShouldExit(); ++i)
        {
            made.push_back (page (i));
            tell (progress, i + 1, count);
        }
        finish ([done = std::move (done), made = std::move (made)]() mutable { done (std::move (made)); });
    });
}

void ReportSteps::writePdf (int pageCount, PageSource page, const juce::File& file,
                            std::function<void (bool written, const juce::String& error)> done, Progress progress)
{
    const int count = juce::jmax (0, pageCount);
    const auto name = file.getFileName();
    auto ticket = WritesInProgress::begin (juce::String::fromUTF8 ("PDF를 저장하는 중... ") + name);
    start ([count, page = std::move (page), file, name, done = std::move (done), progress = std::move (progress),
            ticket]() mutable
    {
        std::vector<PdfWriter::EncodedPage> encoded;
        for (int i = 0; i < count && ! juce::Thread::currentThreadShouldExit() && ! ticket->abandoned(); ++i)
        {
            encoded.push_back (PdfWriter::encodePage (page (i), 0.92f));
            // A page that could not be encoded ends the job at once with the writer's
            // message.
            if (encoded.back().jpeg.isEmpty())
                break;
            ticket->describe (juce::String::fromUTF8 ("PDF를 만드는 중... ") + juce::String (i + 1) + " / "
                              + juce::String (count) + juce::String::fromUTF8 (" 페이지  ") + name);
            tell (progress, i + 1, count);
        }

        // A program told to quit, or quitting without this file, leaves the target as it was.
        juce::String error;
        const bool wanted = ! juce::Thread::currentThreadShouldExit() && ! ticket->abandoned();
        const bool written = wanted && PdfWriter::writeEncoded (encoded, file, error);
        if (wanted && ! written)
            ticket->failed();
        finish ([done = std::move (done), written, error, ticket = std::move (ticket)]() mutable
        {
            done (written, error);
            ticket.reset();   // after the result is shown
        });
    });
}

void ReportSteps::writeHtml (std::shared_ptr<const Session::Data> record, ChartImages charts, const juce::File& file,
                             std::function<void (bool written, const juce::String& error)> done)
{
    auto ticket = WritesInProgress::begin (juce::String::fromUTF8 ("HTML 리포트를 저장하는 중... ") + file.getFileName());
    start ([record = std::move (record), charts = std::move (charts), file, done = std::move (done), ticket]() mutable
    {
        juce::String error;
        const bool wanted = ! juce::Thread::currentThreadShouldExit() && ! ticket->abandoned();
        const bool written = wanted && Session::toHtml (*record, file, charts, error);
        if (wanted && ! written)
            ticket->failed();
        // The record and the pictures are let go here, not on the message thread.
        record.reset();
        charts.clear();
        finish ([done = std::move (done), written, error, ticket = std::move (ticket)]() mutable
        {
            done (written, error);
            ticket.reset();
        });
    });
}

int ReportSteps::jobsRunning()
{
    return running;
}
