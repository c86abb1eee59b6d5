#include "panels/session/ReportSteps.h"

#include "platform/WindowEvents.h"
#include "session/PdfWriter.h"

#include <memory>

namespace
{
    int running = 0;

    // Work run one step per tick of a timer of its own. A tick first gives way to window
    // events that wait (a click, a key), so that the loop reads them before the next step;
    // posted messages would not do: JUCE's Linux loop runs every queued message, and those
    // they post, before it reads the window's events again. The object keeps itself alive
    // until its last step.
    class Steps : private juce::Timer
    {
    public:
        // step returns true while there is more to do. The first step runs at once.
        static void run (std::function<bool()> step)
        {
            if (! step())
                return;
            auto* steps = new Steps (std::move (step));
            steps->self.reset (steps);
            steps->startTimer (1);
            ++running;
        }

        ~Steps() override { stopTimer(); }

    private:
        explicit Steps (std::function<bool()> s) : step (std::move (s)) {}

        void timerCallback() override
        {
            if (WindowEvents::inputWaiting())
                return;
            if (step())
                return;

            // Let go on a later turn of the loop, not inside this timer's own callback.
            stopTimer();
            --running;
            juce::MessageManager::callAsync ([done = self.release()] { delete done; });
        }

        std::function<bool()> step;
        std::unique_ptr<Steps> self;
    };

    struct Pages
    {
        int count = 0;
        ReportSteps::PageSource page;
        std::function<void (std::vector<juce::Image>)> done;
        ReportSteps::Progress progress;
        std::vector<juce::Image> made;

        // Makes the next page; false (after done) when every page is made.
        bool step()
        {
            if ((int) made.size() < count)
            {
                made.push_back (page ((int) made.size()));
                if (progress)
                    progress ((int) made.size(), count);
                if ((int) made.size() < count)
                    return true;
            }
            done (std::move (made));
            return false;
        }
    };

    struct Pdf
    {
        int count = 0;
        ReportSteps::PageSource page;
        juce::File file;
        std::function<void (bool, const juce::String&)> done;
        ReportSteps::Progress progress;
        juce::Image drawn;   // the page made in one step, encoded in the next
        std::vector<PdfWriter::EncodedPage> encoded;

        // Makes the next page, or encodes the page made, or writes the file (then false).
        bool step()
        {
            if ((int) encoded.size() < count)
            {
                if (drawn.isNull())
                {
                    drawn = page ((int) encoded.size());
                    return true;
                }

                encoded.push_back (PdfWriter::encodePage (drawn, 0.92f));
                drawn = {};
                // A page that could not be encoded ends the job at once with the writer's
                // message.
                if (! encoded.back().jpeg.isEmpty())
                {
                    if (progress)
                        progress ((int) encoded.size(), count);
                    return true;
                }
            }

            juce::String error;
            const bool written = PdfWriter::writeEncoded (encoded, file, error);
            done (written, error);
            return false;
        }
    };
}

void ReportSteps::renderPages (int pageCount, PageSource page, std::function<void (std::vector<juce::Image>)> done,
                               Progress progress)
{
    auto job = std::make_shared<Pages>();
    job->count = juce::jmax (0, pageCount);
    job->page = std::move (page);
    job->done = std::move (done);
    job->progress = std::move (progress);
    Steps::run ([job] { return job->step(); });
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
    Steps::run ([job] { return job->step(); });
}

int ReportSteps::jobsRunning()
{
    return running;
}
