#pragma once

#include "engine/analysis/BackgroundAnalysis.h"
#include "panels/common/PanelActivity.h"
#include "session/SessionData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

// The Save & Report screen ("session"): the installer types the job's title, vehicle,
// engineer and notes, saves the measurements as a session file or opens one, previews the
// report and writes it as PDF, HTML or CSV. It never reads the measuring screens: the
// shell installs a record provider, a consumer for a loaded record and a chart provider
// (each may be empty). The record and the chart pictures of an action are both taken when
// its button is pressed (the pictures, when made in steps, within the next few timer
// ticks, before any dialog opens), so a file never mixes two states, whatever changes
// while its dialog is open. Every refusal and result is one line in the status label.
//
// Message thread, but for the session file's reading and writing: a save or a load runs
// as a job on the analysis thread (the status line shows how far it is; a second save or
// load is refused meanwhile), and a loaded record reaches the editors and the consumer only
// once it is complete, and only once the chart pictures of a report being made are done
// (a report never mixes two jobs); a report's pages are drawn and written, and the HTML
// report and the CSV table made and written, on the report thread (ReportSteps). Saves and
// reports being written are listed in WritesInProgress, so that closing the program can
// wait for them. Every file job that fails, also by throwing, says so in the failure colour
// with what failed; nothing is called saved that is not on disk. Plays and measures nothing
// (stopActivity does nothing).
class SessionPanel : public juce::Component,
                     public PanelActivity
{
public:
    SessionPanel();
    ~SessionPanel() override;

    std::function<Session::Data()> getSessionData;
    std::function<void (const Session::Data&)> onSessionLoaded;
    std::function<ChartImages()> getChartImages;
    // The chart pictures made in steps (the window answers between them) and handed to the
    // function it is given, on the message thread; used when getChartImages is empty.
    std::function<void (std::function<void (ChartImages)>)> makeChartImages;
    // The provider's record without the channels' curves, for the summary; when empty the
    // summary asks getSessionData.
    std::function<Session::Data()> getSessionSummary;
    // The provider's record in two halves, for saving: the call (message thread) takes what
    // the screens hold, the function it returns makes the record on the file job's thread.
    // When empty, saving takes getSessionData's record at the press.
    std::function<std::function<Session::Data()>()> getSessionDataLater;
    // Runs on the file job's thread with the record just read (it may take the curves out)
    // and returns what to do with it on the message thread, in place of onSessionLoaded.
    // May be empty.
    std::function<std::function<void()> (Session::Data&)> prepareSessionLoad;

    // From a save's or load's start until its result is shown (a loaded job waits for the
    // chart pictures of a report being made, so that a report never mixes two jobs).
    bool isFileWorkRunning() const noexcept { return fileWork.isBusy() || heldLoad != nullptr; }
    // From a report button's press until its chart pictures are made (makeChartImages);
    // another report button does nothing meanwhile.
    bool isMakingChartImages() const noexcept { return makingCharts; }

    // Drops a load in progress at once: the reader stops at its next step and nothing of
    // the file arrives. Nothing happens when no load runs. (The destructor does it too.)
    void cancelLoad();

    void stopActivity() override {}

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

    // The summary of what the provider holds now ("저장 대상 ...").
    static juce::String summaryText (const Session::Data& data);

    juce::Label titleCaption, vehicleCaption, engineerCaption, notesCaption;
    juce::TextEditor titleEditor, vehicleEditor, engineerEditor, notesEditor;
    juce::TextButton previewButton, pdfButton, saveButton, loadButton, htmlButton, csvButton;
    juce::Label summaryLabel, statusLabel;

private:
    Session::Data collectData() const;
    // The same without the channels' curves (getSessionSummary), for the reports.
    Session::Data collectReportData() const;
    // The chart provider's pictures, handed to `then` ("차트 그림을 만드는 중..." painted
    // while they are made): at once from getChartImages, later from makeChartImages.
    void withChartImages (std::function<void (ChartImages)> then);
    void refreshSummary();
    // A failure in the failure colour, anything else in the status line's grey.
    void setStatus (const juce::String& text, bool failure = false);

    void doSave();
    void doLoad();
    // A record for saving: its texts now, its curves made on the file job's thread.
    struct PendingRecord
    {
        Session::Data head;                  // the whole record, or all but the curves
        std::function<Session::Data()> make; // makes the record with its curves, when set
        Session::Data take();
    };
    void addJobTexts (Session::Data& d) const;
    void startSave (std::shared_ptr<PendingRecord> record, const juce::File& file);
    void startLoad (const juce::File& file);
    void doPdf();
    void doReport();
    void doCsv();
    void openPreview();

    juce::Rectangle<int> leftCard() const;
    juce::Rectangle<int> rightCard() const;

    std::unique_ptr<juce::FileChooser> chooser;
    BackgroundAnalysis fileWork;
    // Set to stop the load in progress (null when none runs).
    std::shared_ptr<std::atomic<bool>> loadStop;
    bool makingCharts = false;
    // A loaded job held while a report's chart pictures are made (null when none).
    std::function<void()> heldLoad;
    void applyHeldLoad();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SessionPanel)
};
