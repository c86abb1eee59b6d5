#pragma once

#include "session/SessionData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// Report work off the message thread, so that the window keeps answering while a long
// report is drawn or written: the pages are made (and, for a PDF, encoded and the file
// written) on the program's report thread (a JobThread), which draws text with typefaces
// of its own (JUCE's typefaces are not thread-safe; Session::ReportFacesInUse). Jobs run
// one at a time, in the order they were started. How far a job is and its result come
// back through the message queue. A file being written is listed in WritesInProgress until
// its done has been called; one abandoned there is not written.
//
// A job that throws (no memory for a page, say) ends like one that failed: done gets
// false (or no pages) and a message that says what failed and why.
//
// Lives with the screens because its jobs draw with the program's own typefaces
// (platform/Fonts); its thread and queue are the engine's JobThread.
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
    using Written = std::function<void (bool written, const juce::String& error)>;

    // Every page, in order. done gets every page, or, when they could not all be made, none
    // and the reason ("미리보기를 만들지 못했습니다 (...)").
    static void renderPages (int pageCount, PageSource page,
                             std::function<void (std::vector<juce::Image> pages, const juce::String& error)> done,
                             Progress progress = {});

    // The pages as a PDF file (JPEG quality 0.92); done gets false and the writer's
    // message when it could not be written.
    static void writePdf (int pageCount, PageSource page, const juce::File& file, Written done, Progress progress = {});

    // The HTML report of the record and pictures (Session::toHtml) on the report thread;
    // done gets false and the writer's message when it could not be written.
    static void writeHtml (std::shared_ptr<const Session::Data> record, ChartImages charts, const juce::File& file,
                           Written done);

    // The CSV table of the record (Session::toCsv) on the report thread; likewise.
    static void writeCsv (std::shared_ptr<const Session::Data> record, const juce::File& file, Written done);

    // The jobs whose done has not been called yet (message thread).
    static int jobsRunning();
};
