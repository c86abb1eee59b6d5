#pragma once

#include "session/SessionData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// The report pages of one job, shown one at a time before they are saved, with buttons to
// save exactly these pages as a PDF or the same job as an HTML report. The pages are drawn
// once, when the preview is made; the job and its charts are the ones given then, whatever
// the other screens do later. Nothing flows back to the screen that opened it.
//
// Message thread only; its dialogs are asynchronous and write their file in their
// completion callback.
class ReportPreview : public juce::Component
{
public:
    ReportPreview (Session::Data data, ChartImages charts);

    // The same with the pages already drawn from data and charts.
    ReportPreview (Session::Data data, ChartImages charts, std::vector<juce::Image> pages);
    ~ReportPreview() override;

    // Opens a preview in a dialog window "리포트 미리보기" (native title bar, resizable,
    // closed by its button or Escape) and returns at once; the window owns the preview.
    static void show (Session::Data data, ChartImages charts);
    static void show (Session::Data data, ChartImages charts, std::vector<juce::Image> pages);

    // The base name offered in the save dialogs: the title (or "Tolm report"), a space
    // and today's date as YYYYMMDD, made a legal file name with the title cut so that the
    // name and its extension fit the file system (DesktopFiles::legalFileName).
    static juce::String defaultFileName (const Session::Data& data);

    // Shows the page at this index, clamped to the pages there are.
    void showPage (int index);

    void savePdf();
    void saveHtml();

    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // The rectangle the current page is drawn in.
    juce::Rectangle<float> pageArea() const;

    const Session::Data data;
    const ChartImages charts;
    const std::vector<juce::Image> pages;
    int currentPage = 0;

    juce::TextButton prevButton, nextButton, pdfButton, htmlButton;
    juce::Label pageLabel, statusLabel;

private:
    static void open (std::unique_ptr<ReportPreview> preview);
    // The end of a save: the status line says where it went (savedText and the path) and
    // the file opens, or the status line shows the writer's message.
    static std::function<void (bool written, const juce::String& error)> whenWritten (juce::Component::SafePointer<ReportPreview> safe,
                                                                                     const juce::File& file, const juce::String& savedText);

    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReportPreview)
};
