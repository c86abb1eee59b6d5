#pragma once

#include "panels/common/PanelActivity.h"
#include "session/SessionData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The Save & Report screen ("session"): the installer types the job's title, vehicle,
// engineer and notes, saves the measurements as a session file or opens one, previews the
// report and writes it as PDF, HTML or CSV. It never reads the measuring screens: the
// shell installs a record provider, a consumer for a loaded record and a chart provider
// (each may be empty). The record and the chart pictures of an action are both taken when
// its button is pressed, so a file never mixes two states, whatever changes while its
// dialog is open. Every refusal and result is one line in the status label.
//
// Message thread only: dialogs are asynchronous and do their file work in their
// completion callback. Plays and measures nothing (stopActivity does nothing).
class SessionPanel : public juce::Component,
                     public PanelActivity
{
public:
    SessionPanel();
    ~SessionPanel() override;

    std::function<Session::Data()> getSessionData;
    std::function<void (const Session::Data&)> onSessionLoaded;
    std::function<ChartImages()> getChartImages;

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
    ChartImages chartImages() const;
    void refreshSummary();
    void setStatus (const juce::String& text);

    void doSave();
    void doLoad();
    void doPdf();
    void doReport();
    void doCsv();
    void openPreview();

    juce::Rectangle<int> leftCard() const;
    juce::Rectangle<int> rightCard() const;

    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SessionPanel)
};
