#include "panels/session/ReportSteps.h"

#include "engine/analysis/JobThread.h"
#include "engine/analysis/WritesInProgress.h"
#include "platform/Fonts.h"
#include "session/CsvExport.h"
#include "session/DurableFile.h"
#include "session/HtmlReport.h"
#include "session/PdfWriter.h"
#include "session/ReportPages.h"

namespace
{
    juce::String u8 (const char* text) { return juce::String::fromUTF8 (text); }

    int running = 0;   // message thread only

    // The one thread that draws and writes reports, made on first use (on the message
    // thread, which also makes its typefaces) and stopped at shutdown. A job asks
    // JobThread::currentJobShouldStop() between pages.
    class ReportThread : public JobThread,
                         private juce::DeletedAtShutdown
    {
    public:
        ReportThread()
            : JobThread ("Tolm Reports", [this] (const std::function<void()>& job)
                         {
                             const Session::ReportFacesInUse own (faces);
                             job();
                         })
        {
            faces.regular = Fonts::unsharedSansTypeface (false);
            faces.bold = Fonts::unsharedSansTypeface (true);
        }

        ~ReportThread() override
        {
            stop();
            clearSingletonInstance();
        }

        JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (ReportThread)

    private:
        Session::ReportFaces faces;   // the thread's own; released on the message thread
    };

    JUCE_IMPLEMENT_SINGLETON (ReportThread)

    // The end of a job, on the message thread.
    void finish (std::function<void()> last)
    {
        juce::MessageManager::callAsync ([last = std::move (last)]
        {
            --running;
            last();
        });
    }

    // Starts a job; when it throws, failed runs on the message thread with the reason, as
    // the job's end.
    void start (std::function<void()> job, std::function<void (const juce::String& reason)> failed)
    {
        ++running;
        ReportThread::getInstance()->post (std::move (job), [failed = std::move (failed)] (const juce::String& reason)
        {
            --running;
            failed (reason);
        });
    }

    bool shouldStop() { return JobThread::currentJobShouldStop(); }

    // Whether a write is still wanted: asked before the work and again right before the
    // file replaces its target (a program told to quit, or quitting without this file,
    // leaves the target as it was).
    std::function<bool()> stillWanted (const std::shared_ptr<WritesInProgress::Ticket>& ticket)
    {
        return [ticket] { return ! shouldStop() && ! ticket->abandoned(); };
    }

    // Runs write when the file is still wanted; false with the message otherwise.
    bool writeIfWanted (const std::function<bool()>& wanted, juce::String& error, const std::function<bool()>& write)
    {
        if (! wanted())
        {
            error = Session::notWantedText();
            return false;
        }
        return write();
    }

    // Says on the message thread that a page is made.
    void tell (const ReportSteps::Progress& progress, int done, int count)
    {
        if (progress)
            juce::MessageManager::callAsync ([progress, done, count] { progress (done, count); });
    }

    // The message of a write that threw: what failed, why, and the file.
    juce::String failedText (const char* what, const juce::String& reason, const juce::File& file)
    {
        return u8 (what) + " (" + reason + "): " + file.getFullPathName();
    }

    // A write's end: the result shown, then the ticket let go (written or not).
    void finishWrite (ReportSteps::Written done, bool written, const juce::String& error,
                      std::shared_ptr<WritesInProgress::Ticket> ticket)
    {
        if (written)
            ticket->written();
        finish ([done = std::move (done), written, error, ticket = std::move (ticket)]() mutable
        {
            done (written, error);
            ticket.reset();   // after the result is shown
        });
    }

    // The failure function of a write: the message shown, then the ticket let go unwritten.
    std::function<void (const juce::String&)> writeFailed (ReportSteps::Written done, const char* what, const juce::File& file,
                                                           std::shared_ptr<WritesInProgress::Ticket> ticket)
    {
        return [done = std::move (done), what, file, ticket = std::move (ticket)] (const juce::String& reason) mutable
        {
            done (false, failedText (what, reason, file));
            ticket.reset();
        };
    }
}

void ReportSteps::renderPages (int pageCount, PageSource page,
                               std::function<void (std::vector<juce::Image>, const juce::String&)> done, Progress progress)
{
    const int count = juce::jmax (0, pageCount);
    start ([count, page = std::move (page), done, progress = std::move (progress)]() mutable
           {
               std::vector<juce::Image> made;
               for (int i = 0; i < count && ! shouldStop(); ++i)
               {
                   made.push_back (page (i));
                   tell (progress, i + 1, count);
               }
               finish ([done = std::move (done), made = std::move (made)]() mutable { done (std::move (made), {}); });
           },
           [done] (const juce::String& reason) { done ({}, u8 ("미리보기를 만들지 못했습니다 (") + reason + ")"); });
}

void ReportSteps::writePdf (int pageCount, PageSource page, const juce::File& file, Written done, Progress progress)
{
    const int count = juce::jmax (0, pageCount);
    const auto name = file.getFileName();
    auto ticket = WritesInProgress::begin (u8 ("PDF를 저장하는 중... ") + name);
    start ([count, page = std::move (page), file, name, done, progress = std::move (progress), ticket]() mutable
           {
               std::vector<PdfWriter::EncodedPage> encoded;
               for (int i = 0; i < count && ! shouldStop() && ! ticket->abandoned(); ++i)
               {
                   encoded.push_back (PdfWriter::encodePage (page (i), 0.92f));
                   // A page that could not be encoded ends the job at once with the writer's
                   // message.
                   if (encoded.back().jpeg.isEmpty())
                       break;
                   ticket->describe (u8 ("PDF를 만드는 중... ") + juce::String (i + 1) + " / " + juce::String (count)
                                     + u8 (" 페이지  ") + name);
                   tell (progress, i + 1, count);
               }

               juce::String error;
               const auto wanted = stillWanted (ticket);
               const bool written = writeIfWanted (wanted, error, [&] { return PdfWriter::writeEncoded (encoded, file, error, wanted); });
               encoded.clear();
               finishWrite (std::move (done), written, error, std::move (ticket));
           },
           writeFailed (done, "PDF를 저장하지 못했습니다", file, ticket));
}

void ReportSteps::writeHtml (std::shared_ptr<const Session::Data> record, ChartImages charts, const juce::File& file,
                             Written done)
{
    auto ticket = WritesInProgress::begin (u8 ("HTML 리포트를 저장하는 중... ") + file.getFileName());
    start ([record = std::move (record), charts = std::move (charts), file, done, ticket]() mutable
           {
               juce::String error;
               const auto wanted = stillWanted (ticket);
               const bool written = writeIfWanted (wanted, error, [&] { return Session::toHtml (*record, file, charts, error, wanted); });
               // The record and the pictures are let go here, not on the message thread.
               record.reset();
               charts.clear();
               finishWrite (std::move (done), written, error, std::move (ticket));
           },
           writeFailed (done, "HTML 리포트를 저장하지 못했습니다", file, ticket));
}

void ReportSteps::writeCsv (std::shared_ptr<const Session::Data> record, const juce::File& file, Written done)
{
    auto ticket = WritesInProgress::begin (u8 ("CSV를 저장하는 중... ") + file.getFileName());
    start ([record = std::move (record), file, done, ticket]() mutable
           {
               juce::String error;
               const auto wanted = stillWanted (ticket);
               const bool written = writeIfWanted (wanted, error, [&] { return Session::toCsv (*record, file, error, wanted); });
               record.reset();
               finishWrite (std::move (done), written, error, std::move (ticket));
           },
           writeFailed (done, "CSV를 저장하지 못했습니다", file, ticket));
}

int ReportSteps::jobsRunning()
{
    return running;
}
