#pragma once

#include "session/SessionData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// Report work off the message thread, so that the window keeps answering while a long
// report is drawn or written: the pages are made (and, for a PDF, encoded and the file
// written) on the program's report thread, which draws text with typefaces of its own
// (JUCE's typefaces are not thread-safe; Session::ReportFacesInUse). Jobs run one at a
// time, in the order they were started. How far a job is and its result come back
// through the message queue. A file being written is listed in WritesInProgress until
// its done has been called; one abandoned there is not written.
//
// Threads: the calls, progress and done on the message thread; `page` on the report
// thread, once per index, in order (it must use only what it holds itself: copies or
// shared, read-only records and images). The caller may go away meanwhile (done and
// progress should then check that their receiver is still there). progress, when given,
// is called after each page with the pages made so far and their count; done is called
// once, at the end.
class ReportSteps
{
public:
    using PageSource = std::function<juce::Image (int index)>;
    using Progress = std::function<void (int pagesDone, int pageCount)>;

    // Every page, in order.
    static void renderPages (int pageCount, PageSource page, std::function<void (std::vector<juce::Image>)> done,
                             Progress progress = {});

    // The pages as a PDF file (JPEG quality 0.92); done gets false and the writer's
    // message when it could not be written.
    static void writePdf (int pageCount, PageSource page, const juce::File& file,
                          std::function<void (bool written, const juce::String& error)> done,
                          Progress progress = {});

    // The HTML report of the record and pictures (Session::toHtml) on the report thread;
    // done gets false and the writer's message when it could not be written.
    static void writeHtml (std::shared_ptr<const Session::Data> record, ChartImages charts, const juce::File& file,
                           std::function<void (bool written, const juce::String& error)> done);

    // The jobs whose done has not been called yet (message thread).
    static int jobsRunning();
};
