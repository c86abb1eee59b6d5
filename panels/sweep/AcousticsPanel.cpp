/*
 * Plays pink noise through the room and turns the measured impulse response into decay times,
 * clarity figures and an approximate STI. The noise feeds a transfer-function worker; a timer
 * takes its newest result, analyses it off the message thread and hands the figures to
 * showFigures(), which fills the chart, band strip, readouts and status line. Both boxes lead to
 * one settings builder, and each change starts a new measurement number so that late analyses of
 * the previous one are dropped. The speech index and octave bands are refreshed at intervals, so
 * their state is held between responses.
 */
#include "panels/sweep/AcousticsPanel.h"

#include "engine/audio/AudioEngine.h"
#include "engine/dsp/DspHelpers.h"
#include "engine/analysis/WindowLagCompensation.h"
#include "panels/common/LiveScreenControls.h"
#include "panels/common/Palette.h"
#include "platform/Fonts.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Indexed by the capture box's item id less one. The loop that fills the box and the clamp in
    // workerSettingsFor() both assume six entries, so all three change together.
    constexpr int captureLengthsMs[] = { 200, 500, 1000, 1500, 2000, 2700 };

    const char* const hintText = "Capturing a long pink-noise IR takes a few seconds -- decay/STI figures settle in gradually.";
    // The order must match the Readout values, because the placeholders are written by index and
    // the figures by Readout.
    const char* const readoutNames[] = { "EDT", "T20", "T30", "C50", "C80", "D50", "Ts", "STI (approx.)" };

    // Turns milliseconds into seconds with two decimals: a valid fit of 1234 ms reads "T20: 1.23
    // s", an invalid one "T20: --".
    juce::String decayTimeText (const char* name, const DecayFit& fit)
    {
        return juce::String (name) + ": " + (fit.valid ? juce::String (fit.decayTimeMs / 1000.0f, 2) + " s" : juce::String ("--"));
    }
}

AcousticsPanel::AcousticsPanel (AudioEngine& e)
    : engine (e)
{
    noise.deviceStarting = [this] (double rate)
    {
        // The device can start on another thread, where the combo boxes must not be read. That
        // path therefore uses fftSizeId and captureId, the copies applyAnalyserSettings() keeps of
        // the selections.
        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            applyAnalyserSettings();
            return;
        }
        // The worker gets the new rate at once; the screen's own copy on the message thread.
        worker->setSettings (workerSettingsFor (fftSizeId.load(), captureId.load(), rate));
        // The panel may be deleted before the message is delivered; the SafePointer is then null
        // and nothing is done.
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<AcousticsPanel> (this)]
                                         {
                                             if (safe != nullptr)
                                                 safe->applyAnalyserSettings();
                                         });
    };
    chart = std::make_unique<DecayChart>();
    strip = std::make_unique<BandRTStrip>();
    settings = { 14, 0.95f, 20, 5.0f, 150.0f, 0, 48000.0 };

    setUpStartStopButton (startButton, running, [this] { start(); }, [this] { stopActivity(); });
    addAndMakeVisible (startButton);

    setUpLevelSlider (levelSlider, 5.0, 0.16, juce::dontSendNotification);
    levelSlider.onValueChange = [this] { applyLevel(); };
    addAndMakeVisible (levelSlider);
    levelLabel.setColour (juce::Label::textColourId, Palette::bodyText);
    addAndMakeVisible (levelLabel);
    // The slider was set up without a notification, so the noise gain and the percentage label get
    // their first values from this call.
    applyLevel();

    // The number shown is the FFT order, id + 11: id 1 is order 12 (4096 points) and id 6 is order
    // 17 (131072 points).
    for (int id = 1; id <= 6; ++id)
        fftSizeBox.addItem ("Power:" + juce::String (id + 11), id);
    fftSizeBox.setSelectedId (5, juce::dontSendNotification);
    // Settings go first because clearFigures() takes the chart's sample rate from them. Clearing
    // also moves the measurement number on, so an analysis already under way for the old size is
    // not shown.
    fftSizeBox.onChange = [this] { applyAnalyserSettings(); clearFigures(); };
    addAndMakeVisible (fftSizeBox);

    for (int id = 1; id <= 6; ++id)
        captureBox.addItem (juce::String (captureLengthsMs[id - 1]) + "ms", id);
    captureBox.setSelectedId (4, juce::dontSendNotification);
    captureBox.onChange = [this] { applyAnalyserSettings(); clearFigures(); };
    addAndMakeVisible (captureBox);

    hintLabel.setText (hintText, juce::dontSendNotification);
    hintLabel.setColour (juce::Label::textColourId, Palette::dimText);
    addAndMakeVisible (hintLabel);

    for (int i = 0; i < numReadouts; ++i)
    {
        auto& label = readouts[(size_t) i];
        label.setText (juce::String (readoutNames[i]) + ": --", juce::dontSendNotification);
        label.setColour (juce::Label::textColourId, juce::Colours::white);
        label.setFont (Fonts::sans (14.0f, true));
        addAndMakeVisible (label);
    }

    addAndMakeVisible (*chart);
    addAndMakeVisible (*strip);

    // Must follow the set-up of both boxes, as it reads their selected ids. It also replaces the
    // provisional settings assigned above.
    applyAnalyserSettings();
}

AcousticsPanel::~AcousticsPanel()
{
    stopActivity();
    // stopActivity() returns early when the screen is not running, so the callback is removed here
    // in either case: the device must not call noise once this panel is gone.
    engine.deviceManager.removeAudioCallback (&noise);
}

//==============================================================================
TransferFunctionWorker::Settings AcousticsPanel::workerSettingsFor (int fftSizeIdToUse, int captureIdToUse, double rate)
{
    // Takes everything as arguments and touches no control, since it also runs on whichever thread
    // starts the device.
    TransferFunctionWorker::Settings s;
    s.fftOrder = fftSizeIdToUse + 11;
    // The clamp keeps the index inside the table: id 0, which a combo box gives when nothing is
    // selected, becomes id 1 and so 200 ms.
    const double captureMs = captureLengthsMs[juce::jlimit (1, 6, captureIdToUse) - 1];
    const double maxPost = longestCaptureMs (1 << s.fftOrder, rate);
    // The capture cannot be longer than the FFT allows at this rate: with a maxPost of 1300 ms, a
    // choice of 1500 ms becomes 1300. The lower bound is itself held to maxPost because jlimit
    // needs its bounds in order; a maxPost of 30 ms gives 30 for both.
    s.postMs = (float) juce::jlimit (std::min (maxPost, 50.0), maxPost, captureMs);
    s.averaging = 0.92f;
    s.minFrames = 20;
    s.preMs = 20.0f;
    s.windowType = 0;
    s.sampleRate = rate;
    return s;
}

void AcousticsPanel::applyAnalyserSettings()
{
    if (worker == nullptr)
        return;

    // Message thread only, because it reads the boxes. The ids are stored for the device-start
    // handler, and settings is kept so that timerCallback() can recognise results made with other
    // choices.
    fftSizeId = fftSizeBox.getSelectedId();
    captureId = captureBox.getSelectedId();
    settings = workerSettingsFor (fftSizeId.load(), captureId.load(), noise.sampleRate());
    worker->setSettings (settings);
}

void AcousticsPanel::applyLevel()
{
    const double percent = levelSlider.getValue();
    noise.gain.store ((double) outputGainForPercent (percent));
    levelLabel.setText (juce::String ((int) std::lround (percent)) + "%", juce::dontSendNotification);
}

//==============================================================================
void AcousticsPanel::start()
{
    // The worker is set, reset and enabled before the noise joins the device, so it is ready when
    // the first block plays.
    applyAnalyserSettings();
    clearFigures();
    worker->reset();
    worker->setEnabled (true);

    // The noise this screen plays is the worker's reference: the engine's own signal
    // would be heard but not referenced, so it stops while the screen measures.
    enginePause.pause();
    engine.addScreenCallback (&noise);

    running = true;
    showRunState (startButton, true, "Start");
    startTimer (timerIntervalMs);
}

void AcousticsPanel::stopActivity()
{
    // May be called repeatedly: the guard pairs each restore of the engine with a pause made in
    // start(). The noise is removed before the engine is restored, so the two do not play
    // together. The measurement number stays as it is, so an analysis still under way can show its
    // figures after the stop.
    if (! running)
        return;

    running = false;
    showRunState (startButton, false, "Start");
    worker->setEnabled (false);
    engine.deviceManager.removeAudioCallback (&noise);
    enginePause.restore();
    stopTimer();
}

//==============================================================================
void AcousticsPanel::timerCallback()
{
    // One analysis at a time, on the analysis thread (tens of milliseconds with the speech
    // index and the bands); a result that arrives meanwhile waits for the next tick, where
    // the newest one is taken.
    if (analysis.isBusy() || ! worker->hasNewResults.load())
        return;

    // A response made with other settings than the screen's present ones belongs to the
    // measurement before a box changed.
    auto r = worker->getResults();
    // Exact comparison of the float is sound here: both values come from workerSettingsFor(),
    // which gives the same postMs for the same choices and rate.
    if (r.settings.fftOrder != settings.fftOrder || r.settings.postMs != settings.postMs)
        return;

    // Predicts the increment showFigures() will make when this response arrives. With an interval
    // of 10, say, a counter of 9 asks for speech and bands now. The prediction holds because one
    // analysis runs at a time, and a clearFigures() in between causes the result to be dropped. A
    // response that fails analysis leaves the counter alone, so the next one asks again.
    const bool speechAndBands = resultCounter + 1 >= resultsPerSpeechUpdate;
    // The job owns its copy of the result and does not capture the panel, so nothing on the screen
    // is read while it runs.
    analysis.start<Analysed> ([r = std::move (r), speechAndBands] { return analyse (r, speechAndBands); },
                              [this, begunIn = measurement] (Analysed& a)
                              {
                                  // If the analysis began in measurement 3 and a box change has
                                  // since made it 4, the figures are discarded.
                                  if (a.analysed && begunIn == measurement)
                                      showFigures (a.figures, a.sampleRate);
                              },
                              [this] (const juce::String& reason)
                              {
                                  // The figures shown stay those of the last response analysed.
                                  hintLabel.setText ("The last response could not be analysed: " + reason, juce::dontSendNotification);
                                  hintLabel.setColour (juce::Label::textColourId, Palette::softRed);
                              });
}

// Shared by the timer's job and analyseResult(). It works from its arguments alone, which lets it
// run off the message thread; callers must check the analysed flag before using the figures.
AcousticsPanel::Analysed AcousticsPanel::analyse (const TransferFunctionWorker::Results& r, bool speechAndBands)
{
    Analysed a;
    if (! r.valid || r.impulse.empty())
        return a;

    // The worker's Hann-windowed frames shorten a long response's decay: undone first, which
    // makes the response's noise grow along it (its shape goes with it to the analysis).
    auto impulse = r;
    // The correction is applied to a copy, because the noise shape passed below is derived from
    // the result as the worker delivered it.
    undoHannLagWeighting (impulse);

    // The response's fade-out is that of the settings it was made with, which need not be
    // the screen's present ones (a box changed since, or a result of the run before).
    // Its frames follow from its bins (none for a result that has no spectrum of frames).
    const MeasurementFrames frames { r.magnitudeDb.size() >= 3 ? 2 * ((int) r.magnitudeDb.size() - 1) : 0, r.settings.averaging };
    // The corrected response is paired with the original's peak index, rate and capture length.
    a.figures = analyseRoomResponse (impulse.impulse, r.peakIndex, r.sampleRate, r.settings.postMs, speechAndBands,
                                     hannLagNoiseShape (r), frames);
    a.sampleRate = r.sampleRate;
    a.analysed = a.figures.analysed;
    return a;
}

// Analyses and shows a result within the call, without the timer's checks for a busy analysis or
// changed settings. A false return leaves the screen as it was.
bool AcousticsPanel::analyseResult (const TransferFunctionWorker::Results& r)
{
    const auto a = analyse (r, resultCounter + 1 >= resultsPerSpeechUpdate);
    if (! a.analysed)
        return false;
    showFigures (a.figures, a.sampleRate);
    return true;
}

void AcousticsPanel::clearFigures()
{
    // Invalidates analyses still in flight, which compare this number with the one they began in.
    ++measurement;
    resultCounter = 0;
    stiValue = 0.0f;
    stiRating = "N/A";
    stiEstimated = false;
    stiSupported = false;
    stiRangeDb = 0.0f;
    stiFloor = DecayFloor::none;
    stiNeedDb = 0.0f;
    // A negative value means that the response was long enough; showFigures() then explains a
    // missing STI by decay range instead of duration.
    stiLastedMs = -1.0f;
    bandProblem.clear();
    strip->setBands ({});
    chart->setDecay ({}, settings.sampleRate > 0.0 ? settings.sampleRate : 48000.0);
    for (int i = 0; i < DecayChart::numFitLines; ++i)
    {
        // Works on a copy of the present line so that its colour and label survive while it is
        // hidden.
        auto line = chart->fitLines[(size_t) i];
        line.valid = false;
        chart->setFitLine (i, line);
    }
    result = AcousticsResult();
    for (int i = 0; i < numReadouts; ++i)
        readouts[(size_t) i].setText (juce::String (readoutNames[i]) + ": --", juce::dontSendNotification);
    hintLabel.setText (hintText, juce::dontSendNotification);
    hintLabel.setColour (juce::Label::textColourId, Palette::dimText);
}

void AcousticsPanel::showFigures (const RoomFigures& figures, double sampleRate)
{
    // Speech and band fields are taken at the same count for which the analysis was asked to
    // compute them. In between, the previous estimate stays, together with the facts needed to
    // explain it.
    if (++resultCounter >= resultsPerSpeechUpdate)
    {
        resultCounter = 0;
        stiValue = figures.speech.sti;
        stiRating = figures.speech.rating;
        stiEstimated = true;
        // Support is judged on the response the STI was estimated from, and remembered, since
        // later responses may be better or worse.
        stiSupported = figures.signal && figures.ratiosSupported && stiRating != "N/A";
        stiRangeDb = figures.decay.truncation.decayRangeDb;
        stiFloor = figures.decay.truncation.floor;
        stiNeedDb = figures.decay.truncation.requiredRangeDb (t20EndDb);
        stiLastedMs = figures.lastsForRatios() ? -1.0f : figures.analysedMs;
        strip->setBands (figures.bands);
        bandProblem = figures.signal ? bandDecayProblem (figures.bands) : std::string();
        result.bandCentres.clear();
        result.bandT20Ms.clear();
        for (const auto& b : figures.bands)
        {
            result.bandCentres.push_back (b.centreHz);
            // A band without a valid T20 is stored as 0 so that centres and times stay the same
            // length and share an index.
            result.bandT20Ms.push_back (b.t20Valid ? b.t20Ms : 0.0f);
        }
    }

    const auto& decay = figures.decay;
    chart->setDecay (decay.decayDb, sampleRate);
    const DecayFit* fits[] = { &decay.edt, &decay.t20, &decay.t30 };
    const juce::Colour colours[] = { Palette::purple, Palette::yellow, Palette::orange };
    const char* labels[] = { "EDT", "T20", "T30" };
    for (int i = 0; i < DecayChart::numFitLines; ++i)
    {
        DecayChart::FitLine line;
        line.colour = colours[i].getARGB();
        line.label = labels[i];
        if (fits[i]->valid)
        {
            line.valid = true;
            // The decay time is the time for a 60 dB fall, so a fit of 400 ms passes through 400
            // ms at -60 dB.
            line.x1Ms = fits[i]->decayTimeMs;
            line.y1Db = -60.0f;
        }
        chart->setFitLine (i, line);
    }

    // A figure the response cannot support shows "--", and the status line says why (in the
    // failure colour); a figure that waits for its next estimate, or a decay that bends,
    // is said in the notice colour.
    const auto& ratios = figures.ratios;
    const bool ratiosShown = figures.signal && figures.ratiosSupported;
    // Two conditions apply: the present response must support the ratios, and the earlier one
    // behind the STI must have supported it.
    const bool stiShown = ratiosShown && stiSupported;
    auto problem = roomFiguresProblem (figures);
    std::string notes;
    const auto append = [] (std::string& line, const std::string& part)
    {
        // Empty parts are skipped, so the separator appears between real messages: "A" and "B"
        // give "A | B", while "" and "B" give "B".
        if (! part.empty())
            line += (line.empty() ? "" : " | ") + part;
    };
    // Without a signal, the general problem text stands alone; notes on bands or curvature would
    // describe nothing.
    if (figures.signal)
    {
        append (problem, bandProblem);
        append (notes, earlyDecayNote (figures.decay));
        append (notes, decayCurvatureNote (figures.decay));
    }
    if (ratiosShown && ! stiShown)
    {
        // With an interval of 10, the first response leaves the counter at 1 and the text says 9;
        // right after an estimate the counter is 0 and it says 10.
        const int toGo = resultsPerSpeechUpdate - resultCounter;
        char text[240];
        if (! stiEstimated)
        {
            std::snprintf (text, sizeof (text), "STI --: estimated with the octave bands every %dth response, the first in %d",
                           resultsPerSpeechUpdate, toGo);
            append (notes, text);
        }
        else if (stiRating == "N/A")
        {
            append (problem, "STI --: no octave band of the response to estimate it from");
        }
        else
        {
            // The duration is rounded down because %.0f would round up: a response of 49.7 ms
            // against a need of 50 would otherwise read as 50 and appear to be enough.
            if (stiLastedMs >= 0.0f)
                std::snprintf (text, sizeof (text), "STI --: its response lasted only %.0f ms after the direct sound (needs %.0f ms); next estimate in %d",
                               std::floor ((double) stiLastedMs), (double) ratiosMinimumMs, toGo);
            else
                std::snprintf (text, sizeof (text), "STI --: its response %s only %.0f dB %s (needs %.0f dB); next estimate in %d",
                               floorIsEndOfSamples (stiFloor) ? "fell" : "stood", (double) shownRangeDb (stiRangeDb),
                               floorRangeWords (stiFloor), (double) stiNeedDb, toGo);
            append (problem, text);
        }
    }
    auto line = problem;
    append (line, notes);
    hintLabel.setText (line.empty() ? juce::String (hintText) : juce::String (line), juce::dontSendNotification);
    // A problem outranks a note: when both are present the whole line takes the failure colour.
    hintLabel.setColour (juce::Label::textColourId, ! problem.empty() ? Palette::softRed
                                                     : ! notes.empty() ? Palette::amber
                                                                       : Palette::dimText);

    // Mirrors what the readouts show. A figure displayed as "--" is stored as 0, so valid means
    // that a response was shown, not that each figure is usable.
    result.valid = true;
    ++resultCount;
    result.edtMs = decay.edt.valid ? decay.edt.decayTimeMs : 0.0f;
    result.t20Ms = decay.t20.valid ? decay.t20.decayTimeMs : 0.0f;
    result.t30Ms = decay.t30.valid ? decay.t30.decayTimeMs : 0.0f;
    result.ratiosShown = ratiosShown;
    result.c50Db = ratiosShown ? ratios.c50Db : 0.0f;
    result.c80Db = ratiosShown ? ratios.c80Db : 0.0f;
    result.d50Pct = ratiosShown ? ratios.d50Pct : 0.0f;
    result.tsMs = ratiosShown ? ratios.tsMs : 0.0f;
    result.sti = stiShown ? stiValue : 0.0f;

    auto show = [this] (Readout r, const juce::String& text) { readouts[(size_t) r].setText (text, juce::dontSendNotification); };
    auto shown = [ratiosShown] (const char* name, const juce::String& value)
    {
        return juce::String (name) + ": " + (ratiosShown ? value : juce::String ("--"));
    };
    show (edt, decayTimeText ("EDT", decay.edt));
    show (t20, decayTimeText ("T20", decay.t20));
    show (t30, decayTimeText ("T30", decay.t30));
    show (c50, shown ("C50", juce::String (ratios.c50Db, 1) + " dB"));
    show (c80, shown ("C80", juce::String (ratios.c80Db, 1) + " dB"));
    show (d50, shown ("D50", juce::String (ratios.d50Pct, 1) + " %"));
    show (ts, shown ("Ts", juce::String (ratios.tsMs, 1) + " ms"));
    show (sti, juce::String ("STI (approx.): ") + (stiShown ? juce::String (stiValue, 2) + " - " + stiRating : juce::String ("--")));
}

//==============================================================================
void AcousticsPanel::paint (juce::Graphics& g)
{
    g.fillAll (Palette::black);
}

void AcousticsPanel::resized()
{
    auto area = getLocalBounds().reduced (6);

    auto top = area.removeFromTop (38);
    auto place = [&top] (juce::Component& c, int width)
    {
        // Takes the control's width from the left of what remains, so the order of the calls below
        // is the order on screen.
        c.setBounds (top.removeFromLeft (std::min (width, top.getWidth())).reduced (2));
    };
    place (startButton, 80);
    place (levelSlider, 90);
    place (levelLabel, 38);
    place (fftSizeBox, 90);
    place (captureBox, 90);
    // The status text gets the rest of the row: a panel 800 wide leaves 788 after the margin, and
    // the controls use 388 of it, so 400 remain.
    hintLabel.setBounds (top.reduced (2));

    area.removeFromTop (4);
    auto row = area.removeFromTop (26);
    // Whole-number division: a row of 788 gives eight columns of 98 and leaves 4 pixels free at
    // the right.
    const int columnWidth = row.getWidth() / numReadouts;
    for (int i = 0; i < numReadouts; ++i)
        readouts[(size_t) i].setBounds (juce::Rectangle<int> (row.getX() + i * columnWidth, row.getY(), columnWidth, 22).reduced (2));

    area.removeFromTop (4);
    // The strip's fixed height is taken from the bottom first, so the chart absorbs all changes in
    // panel height.
    strip->setBounds (area.removeFromBottom (74));
    area.removeFromBottom (4);
    chart->setBounds (area);
}
