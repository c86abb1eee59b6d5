#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// Report work spread over steps, so that the window keeps answering while a long report is
// drawn or written: each page is made in a step of its own (and, for a PDF, encoded in the
// next), and the file is written in a last step. The first step runs at once; the others
// run on the ticks of a timer, and a tick that finds window events waiting (a click, a
// key) gives way to them first, so that a click is handled within one step, not at the
// end of the report. The pages come from `page`, called once per index, in order; done is
// called once, at the end.
//
// Message thread only. The steps hold what they need; the caller may go away meanwhile
// (done should then check that its receiver is still there). progress, when given, is
// called after each page with the pages made so far and their count, so that the caller
// can say how far the work is while the next page is made.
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

    // The jobs whose last step has not run yet.
    static int jobsRunning();
};
