/*
 * Lets the user describe a measuring job, keep it as a session file and turn it into a preview, a
 * PDF, an HTML report or a CSV table. The measurements come in through callbacks such as
 * getSessionSummary, and the texts typed here are laid over them. Saving and loading run on
 * fileWork, one at a time, while reports run through ReportSteps; both report back on the message
 * thread, where a SafePointer tells whether the panel still exists. While a report's charts are
 * being made (makingCharts), a load that finishes waits in heldLoad, so that the report and the
 * screens do not mix two jobs.
 */
#include "panels/session/SessionPanel.h"

#include "panels/common/ButtonStyling.h"
#include "panels/common/DesktopFiles.h"
#include "panels/common/Palette.h"
#include "panels/session/ReportPreview.h"
#include "panels/session/ReportSteps.h"
#include "engine/analysis/WritesInProgress.h"
#include "platform/Fonts.h"
#include "platform/WindowEvents.h"
#include "session/CsvExport.h"
#include "session/HtmlReport.h"
#include "session/ReportPages.h"
#include "session/ReportText.h"
#include "session/SessionFile.h"

namespace
{
    // The Korean literals are UTF-8, while juce::String's own const char* constructor expects
    // plain ASCII, so they have to pass through here.
    juce::String u8 (const char* text) { return juce::String::fromUTF8 (text); }

    // What the actions require of a record.
    bool hasResults (const Session::Data& d) { return ! d.channels.empty() || d.distortion.valid || d.acoustics.valid; }
    // Stricter than hasResults: a record with acoustics alone can become a PDF or an HTML report,
    // but doCsv turns it down.
    bool hasTable (const Session::Data& d)   { return ! d.channels.empty() || d.distortion.valid; }

    // How far a report being made on the report thread has come: "… 2 / 3 페이지".
    juce::String progressText (const juce::String& what, int done, int total)
    {
        return what + "... " + juce::String (done) + " / " + juce::String (total) + u8 (" 페이지");
    }

    // Said by the save and load functions both before their dialog opens and after a file has been
    // picked.
    juce::String busyText() { return u8 ("세션 파일을 저장하거나 불러오는 중입니다. 끝난 뒤에 다시 하세요."); }

    // A proposed file name from the job's title and the current time. The title arrives trimmed by
    // addJobTexts, so one of nothing but blanks counts as empty and gives way to the fallback. The
    // fallback goes through juce::String's plain constructor and therefore has to be ASCII.
    juce::String dated (const juce::String& title, const char* fallback, const char* dateFormat)
    {
        const auto base = title.isNotEmpty() ? title : juce::String (fallback);
        return DesktopFiles::legalFileName (base, " " + juce::Time::getCurrentTime().formatted (dateFormat));
    }
}

SessionPanel::SessionPanel()
{
    const std::pair<juce::Label*, const char*> captions[] = {
        { &titleCaption, "작업 제목" }, { &vehicleCaption, "차량" }, { &engineerCaption, "측정자" },
        { &notesCaption, "메모  (리포트에 그대로 실립니다)" } };
    for (auto [label, text] : captions)
    {
        label->setText (u8 (text), juce::dontSendNotification);
        label->setColour (juce::Label::textColourId, Palette::bodyText);
        label->setFont (Fonts::sans (11.5f, true));
        addAndMakeVisible (*label);
    }

    for (auto* editor : { &titleEditor, &vehicleEditor, &engineerEditor, &notesEditor })
    {
        editor->setColour (juce::TextEditor::backgroundColourId, Palette::faceGrey);
        editor->setColour (juce::TextEditor::textColourId, Palette::white);
        editor->setColour (juce::TextEditor::outlineColourId, Palette::lineGrey);
        editor->setFont (Fonts::sans (13.0f));
        editor->setInputRestrictions (Session::maxJobTextChars);  // what the session file's limit allows for
        addAndMakeVisible (*editor);
    }
    // Return has to start a new line here, because the notes are free text; addJobTexts keeps them
    // untrimmed for the same reason.
    notesEditor.setMultiLine (true, true);
    notesEditor.setReturnKeyStartsNewLine (true);
    titleEditor.setTextToShowWhenEmpty (u8 ("예: 김OO님 튜닝 (작업 후)"), Palette::dimText);
    vehicleEditor.setTextToShowWhenEmpty (u8 ("예: 그랜저 IG / 2021"), Palette::dimText);

    const std::pair<juce::TextButton*, const char*> buttons[] = {
        { &previewButton, "리포트 미리보기" }, { &pdfButton, "PDF로 저장..." }, { &saveButton, "세션 저장..." },
        { &loadButton, "세션 불러오기..." }, { &htmlButton, "HTML 리포트 만들기..." }, { &csvButton, "CSV 내보내기..." } };
    for (auto [button, text] : buttons)
    {
        button->setButtonText (u8 (text));
        button->setColour (juce::TextButton::buttonColourId, Palette::faceGrey);
        button->setColour (juce::TextButton::textColourOffId, Palette::white);
        addAndMakeVisible (*button);
    }
    // Styled after the loop, so that the common colours set there do not replace this button's
    // own.
    stylePrimaryButton (previewButton);

    // A plain this is enough for these handlers, because the buttons are members and go when the
    // panel goes. Callbacks given to dialogs and jobs can outlive the panel and hold a SafePointer
    // instead.
    previewButton.onClick = [this] { openPreview(); };
    pdfButton.onClick = [this] { doPdf(); };
    saveButton.onClick = [this] { doSave(); };
    loadButton.onClick = [this] { doLoad(); };
    htmlButton.onClick = [this] { doReport(); };
    csvButton.onClick = [this] { doCsv(); };

    summaryLabel.setColour (juce::Label::textColourId, Palette::bodyText);
    summaryLabel.setFont (Fonts::sans (12.5f));
    summaryLabel.setJustificationType (juce::Justification::topLeft);
    statusLabel.setColour (juce::Label::textColourId, Palette::dimText);
    statusLabel.setFont (Fonts::sans (11.5f));
    statusLabel.setJustificationType (juce::Justification::topLeft);
    statusLabel.setText (u8 ("측정한 내용은 앱을 닫으면 사라집니다. 여기서 저장해 두면 다음에 그대로 불러오거나, "
                             "고객에게 줄 리포트로 만들 수 있습니다."), juce::dontSendNotification);
    addAndMakeVisible (summaryLabel);
    addAndMakeVisible (statusLabel);
}

// Ends a load that is running or held. With neither, cancelLoad returns before it touches
// fileWork, so this call does not cancel a save.
SessionPanel::~SessionPanel()
{
    cancelLoad();
}

// Gives up a load in either of its two stages: being read (loadStop is set) or read and waiting
// for a report's charts (heldLoad is set). Raising the flag lets the reader leave at its next
// progress report; dropping heldLoad means that the record does not reach the screens.
void SessionPanel::cancelLoad()
{
    // fileWork also carries the saves, so without this check the cancel below would hit a running
    // save, and the status line would speak of a load that was not there.
    if (loadStop == nullptr && heldLoad == nullptr)
        return;
    if (loadStop != nullptr)
        *loadStop = true;
    // Lets go of the panel's share of the flag. The job holds its own, so it can still read the
    // raised flag afterwards.
    loadStop = nullptr;
    heldLoad = nullptr;
    fileWork.cancel();
    setStatus (u8 ("세션 불러오기를 그만두었습니다."));
}

// The whole record, curves included, with the typed texts. Without a getSessionData callback the
// record is empty, which hasResults then turns down.
Session::Data SessionPanel::collectData() const
{
    auto d = getSessionData ? getSessionData() : Session::Data();
    addJobTexts (d);
    return d;
}

// The record behind the PDF, the HTML report, the CSV table and the preview: the summary when
// there is a source for it, else the full record.
Session::Data SessionPanel::collectReportData() const
{
    // No report prints a curve: a large job's would be hundreds of megabytes to copy.
    if (! getSessionSummary)
        return collectData();
    auto d = getSessionSummary();
    addJobTexts (d);
    return d;
}

// The editors win over whatever the record carried: the texts are overwritten even with empty
// ones. It reads components, so it belongs on the message thread; a save therefore stores the
// result in PendingRecord::head before its job starts.
void SessionPanel::addJobTexts (Session::Data& d) const
{
    d.title = titleEditor.getText().trim();
    d.vehicle = vehicleEditor.getText().trim();
    d.engineer = engineerEditor.getText().trim();
    d.notes = notesEditor.getText();
    d.app = TOLM_VERSION_STRING;
}

// Gives the record to be saved, on the file job. Without make, head is the full record and is
// moved out, so call this once. With make, the curves are copied now, and the five texts are taken
// from head, which holds them as they were when saving was pressed. No component is touched here.
Session::Data SessionPanel::PendingRecord::take()
{
    if (! make)
        return std::move (head);
    auto d = make();
    d.title = head.title;
    d.vehicle = head.vehicle;
    d.engineer = head.engineer;
    d.notes = head.notes;
    d.app = head.app;
    return d;
}

// Hands the chart pictures to then, by one of three ways. getChartImages is preferred and runs at
// once; with neither callback, then gets an empty set at once; with makeChartImages alone, then
// runs when the pictures arrive, perhaps after this function has returned. If the panel is gone by
// that time, then is not called, so the callers may capture this in it.
void SessionPanel::withChartImages (std::function<void (ChartImages)> then)
{
    // Painting the chart screens into pictures takes a moment: the status line says so,
    // painted on the screen, before it starts; then it reads as before.
    const auto before = statusLabel.getText();
    if (getChartImages || ! makeChartImages)
    {
        ChartImages images;
        if (getChartImages)
        {
            setStatus (u8 ("차트 그림을 만드는 중..."));
            WindowEvents::paintNow (statusLabel);
            images = getChartImages();
            setStatus (before);
        }
        return then (std::move (images));
    }

    setStatus (u8 ("차트 그림을 만드는 중..."));
    WindowEvents::paintNow (statusLabel);
    // Set before the call, so that the flag also ends up false if the callback comes before
    // makeChartImages returns.
    makingCharts = true;
    makeChartImages ([safe = SafePointer<SessionPanel> (this), before, then = std::move (then)] (ChartImages images)
    {
        if (safe == nullptr)
            return;
        // The flag and the old status are put back before then runs, so that a status text set by
        // then itself stays on the screen.
        safe->makingCharts = false;
        safe->setStatus (before);
        then (std::move (images));
        // Asked again, because then runs the callers' code and the panel may be gone after it. The
        // held load comes last: by now the report has its record and its pictures.
        if (safe != nullptr)
            safe->applyHeldLoad();   // a load that ended meanwhile
    });
}

// Moves the function out and empties heldLoad before calling it, so it runs once, and a cancelLoad
// during the call finds nothing held. The explicit nullptr is needed because a moved-from
// std::function may hold anything. The local also keeps the function and the record it owns alive
// while it runs.
void SessionPanel::applyHeldLoad()
{
    if (auto apply = std::move (heldLoad))
    {
        heldLoad = nullptr;
        apply();
    }
}

// Sets the colour with each text, so the red of an earlier failure does not stay on the next plain
// message.
void SessionPanel::setStatus (const juce::String& text, bool failure)
{
    statusLabel.setText (text, juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, failure ? Palette::red : Palette::dimText);
}

// The lines of the summary card. They use the channels, the results and the references of the
// record but none of the job's texts, so a record without addJobTexts will do.
juce::String SessionPanel::summaryText (const Session::Data& d)
{
    const int n = (int) d.channels.size();
    auto text = u8 ("저장 대상\n") + u8 ("· 측정된 채널: ") + juce::String (n) + u8 ("개");
    if (n > 0)
    {
        juce::StringArray names;
        // At most six names are listed and the rest is counted: with 8 channels, six names are
        // followed by \" 외 2\".
        for (int i = 0; i < juce::jmin (n, 6); ++i)
            names.add (d.channels[(size_t) i].name);
        text << "  (" << names.joinIntoString (", ");
        if (n > 6)
            text << u8 (" 외 ") << juce::String (n - 6);
        text << ")";
    }
    text << "\n" << u8 ("· 왜율 측정: ") << u8 (d.distortion.valid ? "있음" : "없음") << "\n"
         << u8 ("· 실내 음향: ") << u8 (d.acoustics.valid ? "있음" : "없음") << "\n"
         << u8 ("· 측정 기준: ");
    // A mixed job shows what every channel shares as it is, "채널마다 다름" for the rest,
    // and then, item by item, which channels were measured with which value.
    using Item = Session::ReferenceItem;
    const auto references = Session::channelReferences (d);
    // Points at the first channel's reference, or at the record itself, which is a
    // Session::Reference too, when there is no channel or the first one has no value. Below it is
    // read for an item just when all channels agree on it, so the first stands for all. It points
    // into references or d, so references must live until the text is done.
    const auto* shared = references.empty() || ! references.front().has_value() ? static_cast<const Session::Reference*> (&d)
                                                                                : &*references.front();
    const auto differs = u8 ("채널마다 다름");
    text << u8 ("출력 ")
         << (Session::sameInEveryChannel (d, Item::outputRef) ? Session::fixedText (shared->outputRefDBFS, 1) + u8 (" dBFS") : differs)
         << u8 (" · 마이크 보정 ")
         << (! Session::sameInEveryChannel (d, Item::micCal) ? differs
             : shared->micCalibrated                       ? Session::fixedText (shared->micCalOffset, 1) + " dB"
                                                           : u8 ("없음"));
    for (const auto item : Session::referenceSpread (d).items)
        text << "\n  " << Session::referenceItemLabel (item) << ": " << Session::referenceGroupsText (d, item);
    return text;
}

// Prefers the summary, which spares copying the curves, then the full record, then an empty one,
// which reads as nothing measured.
void SessionPanel::refreshSummary()
{
    const auto record = getSessionSummary ? getSessionSummary() : getSessionData ? getSessionData() : Session::Data();
    summaryLabel.setText (summaryText (record), juce::dontSendNotification);
}

// The record can change while another screen is in front, so the summary is read again when this
// one is shown.
void SessionPanel::visibilityChanged()
{
    if (isVisible())
        refreshSummary();
}

// Collects the record before the dialog opens, so the file holds the texts as they were at the
// press, even if they are edited while a name is being chosen.
void SessionPanel::doSave()
{
    if (isFileWorkRunning())
        return setStatus (busyText());

    // What the screens hold now; a large job's curves are copied later, on the file job.
    auto record = std::make_shared<PendingRecord>();
    // getSessionDataLater is called here, on the message thread, and gives back the function that
    // the file job will run. Head carries the summary for the check and the file name below. A
    // source that sets getSessionDataLater must set getSessionSummary too: without it head has no
    // results and the save is refused.
    if (getSessionDataLater)
    {
        record->make = getSessionDataLater();
        record->head = getSessionSummary ? getSessionSummary() : Session::Data();
        addJobTexts (record->head);
    }
    else
    {
        record->head = collectData();
    }
    if (! hasResults (record->head))
        return setStatus (u8 ("저장할 측정 결과가 없습니다. 먼저 측정을 하세요."));

    const auto start = DesktopFiles::proposedFile (dated (record->head.title, "Tolm measurement", "%Y%m%d-%H%M"), "tolm");
    DesktopFiles::choose (chooser, { u8 ("측정 세션 저장"), start, "*.tolm", true, "tolm" },
                          [safe = SafePointer<SessionPanel> (this), record] (const juce::File& file) mutable
                          {
                              if (safe == nullptr || file == juce::File())
                                  return;
                              // The record goes to the job: the dialog keeps no copy of it.
                              safe->startSave (std::move (record), file);
                          });
}

// Writes the record on the file job and shows the result. The job returns an empty text for
// success and the message otherwise; if it throws, the last function gets the reason instead.
void SessionPanel::startSave (std::shared_ptr<PendingRecord> record, const juce::File& file)
{
    if (record == nullptr)
        return;
    // Asked again after doSave, because other file work may have begun while the dialog was open.
    if (isFileWorkRunning())
        return setStatus (busyText());

    setStatus (u8 ("세션을 저장하는 중... ") + file.getFileName());
    // Listed until the result is shown: closing the program waits for it, or leaves the
    // old file as it was.
    auto ticket = WritesInProgress::begin (u8 ("세션을 저장하는 중... ") + file.getFileName());
    fileWork.start<juce::String> ([record = std::move (record), file, ticket]() mutable
                                  {
                                      juce::String error;
                                      bool saved = false;
                                      {
                                          const auto data = record->take();
                                          // With the data taken, the job lets go of head and make
                                          // before the writing starts, rather than holding them
                                          // through it.
                                          record.reset();
                                          saved = Session::save (data, file, error, [&ticket] { return ! ticket->abandoned(); });
                                      }  // freed here, not on the message thread
                                      if (saved)
                                      {
                                          // Marked by the job as soon as the file is saved,
                                          // without waiting for the message thread to show the
                                          // result.
                                          ticket->written();
                                          return juce::String();
                                      }
                                      // Never empty: an empty text would read as saved.
                                      return error.isNotEmpty() ? error : u8 ("세션을 저장하지 못했습니다: ") + file.getFullPathName();
                                  },
                                  [safe = SafePointer<SessionPanel> (this), file, ticket] (juce::String& error) mutable
                                  {
                                      // The panel may have gone during the save; the ticket must
                                      // be let go in that case as well, so just the status depends
                                      // on safe.
                                      if (safe != nullptr)
                                          safe->setStatus (error.isEmpty() ? u8 ("저장했습니다: ") + file.getFullPathName() : error,
                                                           error.isNotEmpty());
                                      ticket.reset();
                                  },
                                  [safe = SafePointer<SessionPanel> (this), file, ticket] (const juce::String& reason) mutable
                                  {
                                      if (safe != nullptr)
                                          safe->setStatus (u8 ("세션을 저장하지 못했습니다 (") + reason + "): " + file.getFullPathName(), true);
                                      ticket.reset();   // unwritten: the close box does not take the file for saved
                                  });
}

void SessionPanel::doLoad()
{
    if (isFileWorkRunning())
        return setStatus (busyText());

    DesktopFiles::choose (chooser, { u8 ("측정 세션 불러오기"), DesktopFiles::documentsFolder(), "*.tolm", false, {} },
                          [safe = SafePointer<SessionPanel> (this)] (const juce::File& chosen)
                          {
                              if (safe != nullptr && chosen != juce::File())
                                  safe->startLoad (chosen);
                          });
}

// Reads the file on the file job and brings the record to the screens on the message thread.
// loadStop is set from here until the result or the failure arrives, which is how cancelLoad knows
// that there is a load to stop.
void SessionPanel::startLoad (const juce::File& chosen)
{
    if (isFileWorkRunning())
        return setStatus (busyText());

    // What the job hands to the message thread. It travels in a shared_ptr, so that heldLoad can
    // keep the record for later without copying it.
    struct Loaded
    {
        bool ok = false;
        Session::Data record;
        juce::String error;
        Session::LoadReport report;
        int channels = 0;
        std::function<void()> apply;
    };

    // Thrown out of the reader when the load is cancelled (the program closes meanwhile).
    struct LoadCancelled {};

    const auto name = chosen.getFileName();
    setStatus (u8 ("세션을 불러오는 중... ") + name);
    SafePointer<SessionPanel> safe (this);
    // A new flag for each load, shared by the panel and the job, so stopping one load cannot reach
    // the next.
    auto stop = std::make_shared<std::atomic<bool>> (false);
    loadStop = stop;
    // The job gets its own copy of prepareSessionLoad and passes safe on without looking through
    // it; the panel itself is touched just in the functions that run on the message thread.
    fileWork.start<std::shared_ptr<Loaded>> (
        [chosen, name, safe, stop, prepare = prepareSessionLoad]
        {
            auto out = std::make_shared<Loaded>();
            out->ok = Session::load (out->record, chosen, out->error, &out->report, [safe, name, stop] (double share)
            {
                // The progress callback is the one place where this code can get out of
                // Session::load early, hence the exception.
                if (stop->load())
                    throw LoadCancelled();
                juce::MessageManager::callAsync ([safe, name, share]
                {
                    // A progress message may still be queued when the load has ended; without the
                    // isBusy check it would write over the final text. The share runs from 0 to 1:
                    // 0.426 shows as 43%.
                    if (safe != nullptr && safe->fileWork.isBusy())
                        safe->setStatus (u8 ("세션을 불러오는 중... ") + name + "  " + juce::String (juce::roundToInt (share * 100.0)) + "%");
                });
            });
            // Catches a stop raised after the last progress report, before the work of prepare
            // begins.
            if (stop->load())
                throw LoadCancelled();
            if (out->ok)
            {
                // Counted before prepare is given the record. The function in heldLoad still reads
                // the job's texts and createdAt from it later, so prepare must leave those in
                // place.
                out->channels = (int) out->record.channels.size();
                if (prepare)
                    out->apply = prepare (out->record);
            }
            return out;
        },
        [safe, name] (std::shared_ptr<Loaded>& loaded)
        {
            if (safe == nullptr || loaded == nullptr)
                return;
            // The reading is over; from here on heldLoad alone tells cancelLoad that a load is
            // pending.
            safe->loadStop = nullptr;
            if (! loaded->ok)
                return safe->setStatus (loaded->error, true);

            // A report whose charts are being painted keeps the job it was pressed for: the
            // loaded one reaches the screens once its pictures are made.
            safe->heldLoad = [safe, name, out = loaded]
            {
                if (safe == nullptr)
                    return;
                const auto& record = out->record;
                // The false keeps the editors from sending change messages. They are filled before
                // the record is applied, so code set off by that already finds the new job's
                // texts.
                safe->titleEditor.setText (record.title, false);
                safe->vehicleEditor.setText (record.vehicle, false);
                safe->engineerEditor.setText (record.engineer, false);
                safe->notesEditor.setText (record.notes, false);
                // A prepared load finishes through its own apply; onSessionLoaded is the way for a
                // panel without prepareSessionLoad. One load does not run both.
                if (out->apply)
                    out->apply();
                else if (safe->onSessionLoaded)
                    safe->onSessionLoaded (record);
                // Either call runs code outside the panel, which may have removed it.
                if (safe == nullptr)
                    return;
                safe->refreshSummary();
                // What was left out or repaired is said in place of the plain count.
                const auto left = Session::loadReportText (out->report, out->channels);
                safe->setStatus (u8 ("불러왔습니다: ") + name
                                 + (left.isEmpty() ? u8 ("   측정 채널 ") + juce::String (out->channels) + u8 ("개") : "   " + left)
                                 + u8 ("   (측정일 ") + record.createdAt + ")");
            };
            // With charts in the making, the callback in withChartImages applies the load when it
            // is done.
            if (! safe->makingCharts)
                safe->applyHeldLoad();
        },
        [safe, name] (const juce::String& reason)
        {
            // Nothing of the file arrives; the screens keep what they held.
            if (safe == nullptr)
                return;
            safe->loadStop = nullptr;
            safe->setStatus (u8 ("세션을 불러오지 못했습니다 (") + reason + "): " + name, true);
        });
}

// Takes the record at the press, then the chart pictures, then asks for a file, and only then
// starts the report job, so the PDF shows the job as it was when the button was pressed.
void SessionPanel::doPdf()
{
    // A second press would start the chart pictures again while the first set is still being made,
    // and the first to finish would clear makingCharts for both.
    if (makingCharts)
        return;   // the status line says that the pictures of a report are being made
    auto record = collectReportData();
    if (! hasResults (record))
        return setStatus (u8 ("PDF로 만들 측정 결과가 없습니다."));

    withChartImages ([this, record = std::move (record)] (ChartImages charts) mutable
    {
        // Const and shared: the dialog's callback and the page function on the report thread read
        // the same record and pictures without copying or locking. The page function holds nothing
        // but this, as ReportSteps requires.
        auto job = std::make_shared<const std::pair<Session::Data, ChartImages>> (std::move (record), std::move (charts));
        const auto start = DesktopFiles::proposedFile (ReportPreview::defaultFileName (job->first), "pdf");
        DesktopFiles::choose (chooser, { u8 ("PDF로 저장"), start, "*.pdf", true, "pdf" },
                              [safe = SafePointer<SessionPanel> (this), job] (const juce::File& file)
                              {
                                  if (safe == nullptr || file == juce::File())
                                      return;
                                  const int count = Session::reportPageCount (job->first, job->second);
                                  ReportSteps::writePdf (count,
                                                      [job] (int index) { return Session::renderReportPage (job->first, job->second, index); },
                                                      file,
                                                      [safe, file, count] (bool written, const juce::String& error)
                                                      {
                                                          if (safe == nullptr)
                                                              return;
                                                          // The error is the writer's message, or the
                                                          // not-wanted text when the write was given up before
                                                          // it began.
                                                          if (! written)
                                                              return safe->setStatus (error, true);
                                                          safe->setStatus (u8 ("PDF를 저장했습니다 (") + juce::String (count) + u8 ("페이지): ")
                                                                           + file.getFullPathName());
                                                          DesktopFiles::openInDefaultApplication (file);
                                                      },
                                                      [safe] (int done, int total)
                                                      {
                                                          // The report thread posts these before it posts
                                                          // done, so the result text is the one that stays.
                                                          if (safe != nullptr)
                                                              safe->setStatus (progressText (u8 ("PDF를 만드는 중"), done, total));
                                                      });
                              });
    });
}

void SessionPanel::doReport()
{
    if (makingCharts)
        return;
    auto record = collectReportData();
    if (! hasResults (record))
        return setStatus (u8 ("리포트로 만들 측정 결과가 없습니다."));

    withChartImages ([this, record = std::move (record)] (ChartImages charts) mutable
    {
        // The name is read from the record before the next line moves it away.
        const auto start = DesktopFiles::proposedFile (ReportPreview::defaultFileName (record), "html");
        auto job = std::make_shared<const Session::Data> (std::move (record));
        DesktopFiles::choose (chooser, { u8 ("HTML 리포트 저장"), start, "*.html", true, "html" },
                              [safe = SafePointer<SessionPanel> (this), job, charts = std::move (charts)] (const juce::File& file)
                              {
                                  if (safe == nullptr || file == juce::File())
                                      return;
                                  // The charts' PNG pictures are encoded and the file written on the
                                  // report thread.
                                  safe->setStatus (u8 ("HTML 리포트를 만드는 중... ") + file.getFileName());
                                  ReportSteps::writeHtml (job, charts, file, [safe, file] (bool written, const juce::String& error)
                                  {
                                      if (safe == nullptr)
                                          return;
                                      if (! written)
                                          return safe->setStatus (error, true);
                                      safe->setStatus (u8 ("리포트를 만들었습니다: ") + file.getFullPathName()
                                                       + u8 ("   (브라우저에서 열고 인쇄 → PDF로 저장하면 됩니다)"));
                                      DesktopFiles::openInDefaultApplication (file);
                                  });
                              });
    });
}

// Needs no chart pictures, so it goes straight to the dialog and does not have to ask
// makingCharts.
void SessionPanel::doCsv()
{
    auto record = collectReportData();
    if (! hasTable (record))
        return setStatus (u8 ("내보낼 표가 없습니다."));

    DesktopFiles::choose (chooser, { u8 ("CSV 내보내기"), DesktopFiles::proposedFile ("Tolm", "csv"), "*.csv", true, "csv" },
                          [safe = SafePointer<SessionPanel> (this), job = std::make_shared<const Session::Data> (std::move (record))] (const juce::File& file)
                          {
                              if (safe == nullptr || file == juce::File())
                                  return;
                              // Written and flushed on the report thread.
                              safe->setStatus (u8 ("CSV를 저장하는 중... ") + file.getFileName());
                              ReportSteps::writeCsv (job, file, [safe, file] (bool written, const juce::String& error)
                              {
                                  if (safe == nullptr)
                                      return;
                                  if (written)
                                      safe->setStatus (u8 ("CSV를 저장했습니다: ") + file.getFullPathName());
                                  else
                                      safe->setStatus (error, true);
                              });
                          });
}

// Like the PDF but without a file: the pages are drawn first and the window opens when all of them
// have arrived.
void SessionPanel::openPreview()
{
    if (makingCharts)
        return;
    auto record = collectReportData();
    if (! hasResults (record))
        return setStatus (u8 ("미리 볼 측정 결과가 없습니다. 먼저 측정을 하세요."));

    // The pages are drawn on the report thread, then the preview opens with them.
    withChartImages ([this, record = std::move (record)] (ChartImages charts) mutable
    {
        auto job = std::make_shared<const std::pair<Session::Data, ChartImages>> (std::move (record), std::move (charts));
        ReportSteps::renderPages (Session::reportPageCount (job->first, job->second),
                                  [job] (int index) { return Session::renderReportPage (job->first, job->second, index); },
                                  [safe = SafePointer<SessionPanel> (this), job] (std::vector<juce::Image> pages, const juce::String& error)
                                  {
                                      if (error.isNotEmpty())
                                      {
                                          if (safe != nullptr)
                                              safe->setStatus (error, true);
                                          return;
                                      }
                                      // Opens even when the panel has gone meanwhile, since job
                                      // holds all that the preview needs; just the status text
                                      // depends on safe.
                                      ReportPreview::show (job->first, job->second, std::move (pages));
                                      if (safe != nullptr)
                                          safe->setStatus (u8 ("미리보기 창에서 PDF 또는 HTML로 바로 저장할 수 있습니다."));
                                  },
                                  [safe = SafePointer<SessionPanel> (this)] (int done, int total)
                                  {
                                      if (safe != nullptr)
                                          safe->setStatus (progressText (u8 ("미리보기를 만드는 중"), done, total));
                                  });
    });
}

// Shared with paint, so the fields stay inside the drawn card. In a panel 812 wide, the inner area
// is 800, its half 400, and the card runs from x 10 to 402; the right one runs from 410 to 802,
// which leaves a gap of 8.
juce::Rectangle<int> SessionPanel::leftCard() const
{
    auto inner = getLocalBounds().reduced (6);
    return inner.removeFromLeft (inner.getWidth() / 2).reduced (4);
}

// Takes what the left half leaves, so at an odd width the spare pixel goes to this card.
juce::Rectangle<int> SessionPanel::rightCard() const
{
    auto inner = getLocalBounds().reduced (6);
    inner.removeFromLeft (inner.getWidth() / 2);
    return inner.reduced (4);
}

void SessionPanel::resized()
{
    // The content starts 14 + 26 = 40 below the card's top. The heading that paint draws ends at
    // 10 + 18 = 28, so a change to one of these needs a look at the other.
    auto contentOf = [] (juce::Rectangle<int> card)
    {
        auto content = card.reduced (14);
        content.removeFromTop (26);
        return content;
    };

    auto left = contentOf (leftCard());
    const std::pair<juce::Label*, juce::TextEditor*> fields[] = {
        { &titleCaption, &titleEditor }, { &vehicleCaption, &vehicleEditor }, { &engineerCaption, &engineerEditor } };
    // Each field takes 18 + 30 + 10 = 58, so the notes caption starts at 174 and the notes fill
    // everything from 192 down.
    for (auto [caption, editor] : fields)
    {
        caption->setBounds (left.removeFromTop (18));
        editor->setBounds (left.removeFromTop (30));
        left.removeFromTop (10);
    }
    notesCaption.setBounds (left.removeFromTop (18));
    notesEditor.setBounds (left);

    auto right = contentOf (rightCard());
    // Cuts a strip of 36 from the top of right, which it changes by reference, so the order of the
    // calls is the order on the screen. removeFromLeft gives no more than is left, so in a narrow
    // card the second button becomes shorter.
    auto row = [&] (juce::TextButton& a, int aw, juce::TextButton& b, int bw)
    {
        auto r = right.removeFromTop (36);
        a.setBounds (r.removeFromLeft (aw));
        r.removeFromLeft (8);
        b.setBounds (r.removeFromLeft (bw));
    };
    row (previewButton, 170, pdfButton, 150);
    right.removeFromTop (10);
    row (saveButton, 150, loadButton, 170);
    right.removeFromTop (10);
    row (htmlButton, 210, csvButton, 170);
    right.removeFromTop (16);
    summaryLabel.setBounds (right.removeFromTop (110));
    right.removeFromTop (8);
    // The rows and gaps take 144, the summary 110 and the gap 8, so the status gets what lies
    // below 262, with room for long paths and messages to wrap.
    statusLabel.setBounds (right);
}

void SessionPanel::paint (juce::Graphics& g)
{
    g.fillAll (Palette::black);
    const std::pair<juce::Rectangle<int>, const char*> cards[] = { { leftCard(), "작업 정보" }, { rightCard(), "저장 · 리포트" } };
    for (const auto& [card, heading] : cards)
    {
        g.setColour (Palette::surface);
        g.fillRoundedRectangle (card.toFloat(), 16.0f);
        g.setColour (Palette::lineGrey.withAlpha (0.6f));
        // Half a pixel inwards, so that the one-pixel line falls inside the card's edge instead of
        // across it.
        g.drawRoundedRectangle (card.toFloat().reduced (0.5f), 16.0f, 1.0f);

        g.setColour (Palette::white);
        g.setFont (Fonts::sans (13.0f, true));
        // The left margin of 14 matches that of the content in resized. jmax keeps the width from
        // going negative in a card narrower than 28.
        g.drawText (u8 (heading), juce::Rectangle<int> (card.getX() + 14, card.getY() + 10, juce::jmax (0, card.getWidth() - 28), 18),
                    juce::Justification::centredLeft, true);
    }
}
