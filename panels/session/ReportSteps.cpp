#include "panels/session/ReportSteps.h"

#include "session/PdfWriter.h"

#include <memory>

namespace
{
    struct Pages
    {
        int count = 0;
        ReportSteps::PageSource page;
        std::function<void (std::vector<juce::Image>)> done;
        ReportSteps::Progress progress;
        std::vector<juce::Image> made;
    };

    void renderStep (std::shared_ptr<Pages> job)
    {
        if ((int) job->made.size() < job->count)
        {
            job->made.push_back (job->page ((int) job->made.size()));
            if (job->progress)
                job->progress ((int) job->made.size(), job->count);
            juce::MessageManager::callAsync ([job] { renderStep (job); });
            return;
        }
        job->done (std::move (job->made));
    }

    struct Pdf
    {
        int count = 0;
        ReportSteps::PageSource page;
        juce::File file;
        std::function<void (bool, const juce::String&)> done;
        ReportSteps::Progress progress;
        std::vector<PdfWriter::EncodedPage> encoded;
    };

    void pdfStep (std::shared_ptr<Pdf> job)
    {
        if ((int) job->encoded.size() < job->count)
        {
            job->encoded.push_back (PdfWriter::encodePage (job->page ((int) job->encoded.size()), 0.92f));
            // A page that could not be encoded ends the job at once with the writer's message.
            if (! job->encoded.back().jpeg.isEmpty())
            {
                if (job->progress)
                    job->progress ((int) job->encoded.size(), job->count);
                juce::MessageManager::callAsync ([job] { pdfStep (job); });
                return;
            }
        }

        juce::String error;
        const bool written = PdfWriter::writeEncoded (job->encoded, job->file, error);
        job->done (written, error);
    }
}

void ReportSteps::renderPages (int pageCount, PageSource page, std::function<void (std::vector<juce::Image>)> done,
                               Progress progress)
{
    auto job = std::make_shared<Pages>();
    job->count = juce::jmax (0, pageCount);
    job->page = std::move (page);
    job->done = std::move (done);
    job->progress = std::move (progress);
    renderStep (job);
}

void ReportSteps::writePdf (int pageCount, PageSource page, const juce::File& file,
                            std::function<void (bool written, const juce::String& error)> done, Progress progress)
{
    auto job = std::make_shared<Pdf>();
    job->count = juce::jmax (0, pageCount);
    job->page = std::move (page);
    job->file = file;
    job->done = std::move (done);
    job->progress = std::move (progress);
    pdfStep (job);
}
