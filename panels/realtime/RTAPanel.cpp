/*
 * Shows the microphone spectrum or a live transfer function on one chart, with one timer and one
 * start/stop path for both modes. Play acquires what the mode needs; each tick then takes the
 * newest spectrum or worker result, converts it to display levels and hands it to a numbered trace
 * slot. The stop path reads the current mode, so a mode change must end the run before it
 * switches. Calibration is a single dB offset added to the spectrum and the octave levels, and
 * changing it restarts the averages and peaks built on the old one.
 */
#include "panels/realtime/RTAPanel.h"

#include "panels/common/RowLayout.h"

#include "panels/common/Palette.h"

#include "engine/dsp/DspHelpers.h"
#include "engine/stores/MicCalibration.h"
#include "engine/analysis/NoiseCriterion.h"
#include "engine/analysis/TransferCurves.h"
#include "panels/common/LiveScreenControls.h"

#include <cmath>
#include <string>

namespace
{
    const juce::Colour ncColour = Palette::softRed;
    const juce::Colour snapAColour = Palette::violet;
    const juce::Colour snapBColour = Palette::deepAmber;
    const juce::Colour octaveColour = Palette::emerald;

    struct RangeChoice { float minDb, maxDb; };
    // Indexed by combo item id minus 1, so the order must match rangeNames in the constructor. Ids
    // 1 to 5 are relative ranges and 6 to 8 are in dBSPL; matchRangeToView() relies on that split.
    constexpr RangeChoice ranges[] = { { -90.0f, 15.0f }, { -60.0f, 10.0f }, { -80.0f, 10.0f }, { -40.0f, 10.0f },
                                       { -120.0f, 15.0f }, { 0.0f, 110.0f }, { 20.0f, 100.0f }, { 30.0f, 90.0f } };

    // The octave centres as the chart's frequency list, made once.
    const std::vector<float>& octaveCentreVector()
    {
        static const std::vector<float> centres (octaveBandCentres.begin(), octaveBandCentres.end());
        return centres;
    }
}

//==============================================================================
RTAPanel::RTAPanel (AudioEngine& e)
    : engine (e)
{
    display = std::make_unique<SpectrumDisplay>();
    // The tick paces the chart's frames (one spectrum a tick, never faster than the chart's
    // live frame interval): no frame of its own waits for a further timer.
    display->sampleRate = 48000.0;
    display->setDbRange (-90.0f, 15.0f);
    addAndMakeVisible (*display);

    strip = std::make_unique<PhaseCoherenceStrip>();
    addChildComponent (*strip);

    modeCombo.addItem ("RTA", 1);
    modeCombo.addItem ("Transfer Function", 2);
    modeCombo.setSelectedId (1, juce::dontSendNotification);
    modeCombo.onChange = [this] { onModeChanged(); };

    setUpSmoothingBox (resolutionCombo, "Full FFT", [this] (float octaves) { octaveFraction = octaves; });
    resolutionCombo.setSelectedId (3, juce::dontSendNotification); // "1/12 Oct"

    const char* rangeNames[] = { "-90 ~ +15 dB", "-60 ~ +10 dB", "-80 ~ +10 dB", "-40 ~ +10 dB",
                                 "-120 ~ +15 dB", "0 ~ 110 dBSPL", "20 ~ 100 dBSPL", "30 ~ 90 dBSPL" };
    for (int i = 0; i < 8; ++i)
        rangeCombo.addItem (rangeNames[i], i + 1);
    rangeCombo.setSelectedId (1, juce::dontSendNotification);
    rangeCombo.onChange = [this] { applyRange (rangeCombo.getSelectedId()); };

    const char* averagingNames[] = { "1s", "2s", "5s", "10s", "30s", "60s", "Continuous" };
    for (int i = 0; i < 7; ++i)
        averagingCombo.addItem (averagingNames[i], i + 1);
    averagingCombo.setSelectedId (3, juce::dontSendNotification);
    averagingCombo.onChange = [this]
    {
        // Item ids start at 1 because a JUCE combo box reports 0 for no selection. Id 4, "10s",
        // picks averagingFrames[3], which is 100 frames at 10 ticks a second.
        const int id = averagingCombo.getSelectedId();
        if (id >= 1 && id <= (int) averagingFrames.size())
            maxHistoryFrames = averagingFrames[(size_t) id - 1];
        clearHistory();
    };
    // The selection above sent no notification, so this call gives the history its default window
    // of 50 frames before the first push.
    clearHistory();

    ncCombo.addItem ("NC: Off", 1);
    for (size_t r = 0; r < noiseCriterionCurves.size(); ++r)
        ncCombo.addItem ("NC-" + juce::String (noiseCriterionCurves[r].nc), (int) r + 2);
    ncCombo.setSelectedId (1, juce::dontSendNotification);
    ncCombo.onChange = [this] { showNcCurve(); };

    setUpStartStopButton (playButton, running, [this] { startRun(); }, [this] { stopActivity(); });

    peakHoldButton.setClickingTogglesState (true);
    peakHoldButton.onClick = [this]
    {
        // The button toggles itself and the flag flips once per click, so the two stay in step.
        // The repaint shows the change even when no run is delivering spectra.
        peakHold = ! peakHold;
        peakHoldButton.setToggleState (peakHold, juce::dontSendNotification);
        display->maxHoldEnabled = peakHold;
        display->repaint();
    };

    resetPeakButton.onClick = [this] { display->resetMaxHold(); };

    averageButton.setClickingTogglesState (true);
    averageButton.onClick = [this]
    {
        averaging = ! averaging;
        averageButton.setToggleState (averaging, juce::dontSendNotification);
        clearHistory();
        if (! averaging)
            display->clearTrace (2);
    };

    snapAButton.onClick = [this] { takeSnapshot (true); };
    snapBButton.onClick = [this] { takeSnapshot (false); };

    resetViewButton.onClick = [this]
    {
        display->defaultMinHz = display->viewMinHz = 20.0f;
        display->defaultMaxHz = display->viewMaxHz = 20000.0f;
        // The level range the range box names (a calibrated dBSPL range included).
        const int id = rangeCombo.getSelectedId();
        if (id >= 1 && id <= 8)
            applyRange (id);
        else
            display->setDbRange (-90.0f, 15.0f);
    };

    refSplSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    refSplSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    refSplSlider.setRange (50.0, 110.0, 0.5);
    refSplSlider.setValue (94.0, juce::dontSendNotification);
    // Moving the slider changes the label alone: the reference is read when Calibrate is pressed,
    // so a calibration already made keeps its offset.
    refSplSlider.onValueChange = [this]
    {
        refSplLabel.setText ("Ref SPL: " + juce::String (refSplSlider.getValue(), 1) + " dBSPL", juce::dontSendNotification);
    };

    refSplLabel.setText ("Ref SPL: 94.0 dBSPL", juce::dontSendNotification);
    refSplLabel.setColour (juce::Label::textColourId, Palette::bodyText);
    calibrationLabel.setText ("Not calibrated  (dBFS)", juce::dontSendNotification);
    calibrationLabel.setColour (juce::Label::textColourId, Palette::dimText);
    calibrateButton.onClick = [this] { onCalibrateClicked(); };
    calibrateButton.setComponentID ("Calibrate"); // named so while it reads "Clear Cal"
    measuredNcLabel.setText ("Measured NC: --", juce::dontSendNotification);
    measuredNcLabel.setColour (juce::Label::textColourId, Palette::bodyText);

    for (juce::Component* c : { (juce::Component*) &playButton, (juce::Component*) &modeCombo,
                                (juce::Component*) &resolutionCombo, (juce::Component*) &rangeCombo,
                                (juce::Component*) &peakHoldButton, (juce::Component*) &resetPeakButton,
                                (juce::Component*) &averageButton, (juce::Component*) &averagingCombo,
                                (juce::Component*) &snapAButton, (juce::Component*) &snapBButton,
                                (juce::Component*) &resetViewButton, (juce::Component*) &refSplSlider,
                                (juce::Component*) &refSplLabel, (juce::Component*) &calibrateButton,
                                (juce::Component*) &calibrationLabel, (juce::Component*) &ncCombo,
                                (juce::Component*) &measuredNcLabel })
        addAndMakeVisible (c);
}

RTAPanel::~RTAPanel()
{
    stopActivity();
    // Whatever happened before, the device manager must not call a destroyed panel.
    engine.deviceManager.removeAudioCallback (&rateWatch);
}

//==============================================================================
void RTAPanel::setCalibration (bool isCalibrated, float offsetDb)
{
    // Without a calibration the offset is exactly 0, so tickAnalyser() can test the offset alone
    // when it decides whether to add it.
    calibrated = isCalibrated;
    calOffsetDb = isCalibrated ? offsetDb : 0.0f;
    calibrateButton.setButtonText (isCalibrated ? "Clear Cal" : "Calibrate");

    if (isCalibrated)
    {
        calibrationLabel.setText ("Cal offset: " + juce::String (offsetDb, 1) + " dB  (dBSPL)", juce::dontSendNotification);
        calibrationLabel.setColour (juce::Label::textColourId, Palette::green);
    }
    else
    {
        calibrationLabel.setText ("Not calibrated  (dBFS)", juce::dontSendNotification);
        calibrationLabel.setColour (juce::Label::textColourId, Palette::dimText);
    }
    matchRangeToView();

    // Held peaks and averaged frames carry the old offset. After an offset of 120 dB is set, a
    // peak stored at -26 dB would sit beside live levels near 94 dB, so both start again.
    display->resetMaxHold();
    clearHistory();
    averagedSpectrum.clear();
}

void RTAPanel::setTargetCurve (const std::vector<float>& freqs, const std::vector<float>& dB)
{
    display->setTargetCurve (freqs, dB);
}

void RTAPanel::startRun()
{
    running = true;
    showRunState (playButton, true, "Play");

    if (transferMode)
    {
        // Pink noise from the engine, both analysers reset (a file that was playing is
        // stopped properly), and one use of the worker.
        engine.setSource (1);
        transferUse.take();
    }
    else if (! callbackRegistered)
    {
        // tickAnalyser() needs the device's rate to turn bins into frequencies; transfer results
        // carry their own. The flag records the registration, so that stopActivity() knows there
        // is a callback to remove.
        engine.addScreenCallback (&rateWatch);
        callbackRegistered = true;
    }

    // Read once a tick: the engine's audio thread need transform no spectrum in between.
    micSpectra = engine.inputAnalyser->subscribe ((int) (engine.sampleRate.load() * tickMs / 1000.0));
    startTimer (tickMs);
}

void RTAPanel::stopActivity()
{
    // An idle panel must not stop an engine that another screen may have started, so a call
    // without a run does nothing.
    if (! running)
        return;

    running = false;
    showRunState (playButton, false, "Play");

    // transferMode must still hold the mode the run began in. An RTA run starts no engine source,
    // so it has none to stop.
    if (transferMode)
        engine.stop();
    transferUse.giveBack();

    // Removed in either mode: a callback left behind would outlive the run.
    if (callbackRegistered)
    {
        engine.deviceManager.removeAudioCallback (&rateWatch);
        callbackRegistered = false;
    }

    stopTimer();
    micSpectra.release();
}

//==============================================================================
void RTAPanel::timerCallback()
{
    if (transferMode)
        tickTransferFunction();
    else
        tickAnalyser();
}

void RTAPanel::tickTransferFunction()
{
    // Each reader keeps its own result sequence, so taking results here hides nothing from
    // the other screens that read the worker.
    TransferFunctionWorker::Results result;
    if (! transferUse.takeNewResult (result) || ! result.valid)
        return;

    // The rate arrives with the result because rateWatch is not registered in this mode. Magnitude
    // and phase come from the same result, so the chart and the strip describe the same moment.
    display->sampleRate = result.sampleRate;
    display->setTrace (0, transferMagnitudeCurve (result, { octaveFraction, true, nullptr, 0.0 }),
                       Palette::cyan, "H1 Magnitude", true, false);
    strip->setData (transferPhaseCurve (result, octaveFraction), result.coherence, result.sampleRate);
}

void RTAPanel::tickAnalyser()
{
    if (! engine.inputAnalyser->getSpectrum (spectrum))
        return;

    const double rate = rateWatch.sampleRate();
    // The order of the steps from here matters, since spectrum is rewritten in place. The
    // microphone correction comes first so that the input level, the octave bands and the curve
    // include it.
    MicCalibration::getInstance().applyTo (spectrum, rate);

    // Taken before the offset is added, because onCalibrateClicked() subtracts it from the
    // reference. A level that already held an old offset would spoil a new calibration made before
    // the next tick.
    inputLevelDb = spectrumPowerDb (spectrum);

    const bool applyOffset = std::abs (calOffsetDb) > 0.001f;
    // Computed from the narrow bins, before the fractional-octave step below replaces them. These
    // bands are a separate copy, so they need the offset added here as well as in spectrum.
    auto octave = octaveBandLevels (spectrum, rate);
    if (applyOffset)
        for (auto& level : octave)
            level += calOffsetDb;

    // Fractional-octave views show band levels, in which a tone reads its level; the
    // full-FFT view shows bins read as sines, so that a tone's peak bin reads its level
    // wherever the tone lies between bins.
    if (octaveFraction > 0.0f)
        bandLevelMagnitudeDb (spectrum, octaveFraction);
    else
        hannBinsAsSines (spectrum, engine.inputAnalyser->getToneOffsetDb());
    if (applyOffset)
        for (auto& v : spectrum)
            v += calOffsetDb;

    display->sampleRate = rate;
    // The slots have fixed uses across the panel: 0 live curve, 1 NC limit, 2 average, 3 and 4
    // snapshots, 5 measured octave bands. A further curve needs a number of its own.
    display->setTrace (0, spectrum, Palette::cyan, "RTA", true, false);
    lastSpectrum = spectrum;

    if (ncCombo.getSelectedId() == 1)
    {
        measuredNcLabel.setText ("Measured NC: --", juce::dontSendNotification);
        display->clearTrace (5);
    }
    else
    {
        // NC curves are limits in absolute sound pressure, so a rating needs calibrated levels;
        // the octave trace is drawn either way. An empty rating is shown as above NC-65.
        if (calibrated)
        {
            const auto rating = rateNoiseCriterion (octave);
            measuredNcLabel.setText (rating ? "Measured: NC-" + juce::String (*rating) : juce::String ("Measured: > NC-65"),
                                     juce::dontSendNotification);
        }
        else
        {
            measuredNcLabel.setText ("Measured: -- (calibrate first)", juce::dontSendNotification);
        }
        display->setTracePoints (5, octaveCentreVector(), std::vector<float> (octave.begin(), octave.end()), octaveColour,
                                 "Measured (oct)", false, true);
    }

    if (averaging)
    {
        // The frame already includes the offset, so the mean is in the units on screen. That is
        // why setCalibration() has to restart the history.
        history.push (spectrum);
        history.getMean (averagedSpectrum);
        display->setTrace (2, averagedSpectrum, Palette::green, "Avg", false, false);
    }
}

//==============================================================================
void RTAPanel::clearHistory()
{
    // Also called to restart averaging when the length has not changed. "5s" passes 50 frames,
    // while "Continuous" passes 0 in place of its 100000.
    history.setWindow (maxHistoryFrames >= continuousFrames ? 0 : maxHistoryFrames);
}

void RTAPanel::onModeChanged()
{
    // This comes first, while transferMode still names the old mode, because stopActivity() reads
    // it to decide whether the engine must stop. The new mode stays idle until Play is pressed.
    if (running)
        stopActivity();

    transferMode = modeCombo.getSelectedId() == 2;
    display->clearTraces();
    strip->clear();

    for (juce::Component* c : { (juce::Component*) &refSplSlider, (juce::Component*) &refSplLabel,
                                (juce::Component*) &calibrateButton, (juce::Component*) &calibrationLabel,
                                (juce::Component*) &ncCombo, (juce::Component*) &measuredNcLabel,
                                (juce::Component*) &averageButton, (juce::Component*) &averagingCombo,
                                (juce::Component*) &snapAButton, (juce::Component*) &snapBButton })
        c->setVisible (! transferMode);
    strip->setVisible (transferMode);
    matchRangeToView();
    resized();
}

void RTAPanel::matchRangeToView()
{
    // The transfer function's magnitude is a ratio (around 0 dB for a system at unity
    // gain), never a level in dBSPL: its view offers only the relative ranges, and leaves a
    // dBSPL range for the first of them. The analyser's levels are in dBSPL once calibrated.
    constexpr int firstSplRange = 6, lastRange = 8;
    // Disabling an item does not change the current selection, so a dBSPL range already chosen is
    // moved separately below.
    for (int id = firstSplRange; id <= lastRange; ++id)
        rangeCombo.setItemEnabled (id, ! transferMode);

    const int id = rangeCombo.getSelectedId();
    if (transferMode || ! calibrated)
    {
        // The synchronous notification runs the box's onChange before this returns, so
        // applyRange() moves the chart's axis along with the selection.
        if (id >= firstSplRange)
            rangeCombo.setSelectedId (1, juce::sendNotificationSync);
    }
    else if (id < firstSplRange)
    {
        // Id 7 is 20 to 100 dBSPL. A calibrated level of 94 would lie off the top of the -90 to
        // +15 range; a dBSPL range already chosen is kept.
        rangeCombo.setSelectedId (7, juce::sendNotificationSync);
    }
}

void RTAPanel::applyRange (int id)
{
    if (id >= 1 && id <= 8)
        display->setDbRange (ranges[id - 1].minDb, ranges[id - 1].maxDb);
}

void RTAPanel::takeSnapshot (bool first)
{
    const auto& source = ! averagedSpectrum.empty() ? averagedSpectrum : lastSpectrum;
    auto& snapshot = first ? snapshotA : snapshotB;
    // A copy, so the snapshot stays fixed while later ticks rewrite the source.
    snapshot = source;

    if (snapshot.empty())
    {
        measuredNcLabel.setText ("Press Play first -- nothing to snapshot", juce::dontSendNotification);
        return;
    }

    if (first)
        display->setTrace (3, snapshot, snapAColour, "Snap A", false, false);
    else
        display->setTrace (4, snapshot, snapBColour, "Snap B", false, false);
}

void RTAPanel::onCalibrateClicked()
{
    if (calibrated)
    {
        setCalibration (false, 0.0f);
        return;
    }

    // inputLevelDb keeps its last value after a run ends, so a loud old reading is not enough: the
    // run must still be going. Below -80 dB the offset would describe background noise rather than
    // the reference.
    if (! running || inputLevelDb < -80.0f)
    {
        calibrationLabel.setText ("Play a reference signal first (no input level)", juce::dontSendNotification);
        calibrationLabel.setColour (juce::Label::textColourId, Palette::orange);
        return;
    }

    // A 94 dBSPL reference read at -26 dB gives 94 - (-26) = 120, and the same signal then reads
    // 94.
    setCalibration (true, (float) refSplSlider.getValue() - inputLevelDb);
}

void RTAPanel::showNcCurve()
{
    const int id = ncCombo.getSelectedId();
    if (id == 1)
    {
        display->clearTrace (1);
        return;
    }

    // Undoes the r + 2 used when the box was filled: id 5 is row 3. The range check also rejects
    // an empty selection, whose id of 0 gives row -2.
    const int row = id - 2;
    if (row < 0 || row >= (int) noiseCriterionCurves.size())
        return;

    const auto& curve = noiseCriterionCurves[(size_t) row];
    display->setTracePoints (1, octaveCentreVector(), std::vector<float> (curve.limitDb.begin(), curve.limitDb.end()), ncColour,
                             "NC-" + std::to_string (curve.nc), false, true);
}

//==============================================================================
void RTAPanel::paint (juce::Graphics& g)
{
    g.fillAll (Palette::black);
}

void RTAPanel::resized()
{
    auto area = getLocalBounds().reduced (6);

    auto layoutRow = [] (juce::Rectangle<int> row, std::initializer_list<std::pair<juce::Component*, int>> cells)
    {
        // Each width is capped by what is left of the row, so in a narrow window the last cells
        // shrink, down to nothing, instead of running past the edge. A cell of 110 by 30 holds a
        // control of 106 by 26.
        for (auto& [component, width] : cells)
            component->setBounds (row.removeFromLeft (std::min (width, row.getWidth())).reduced (2));
    };

    // The controls wrap onto a second row where the window is too narrow for one.
    // The mode, range and averaging boxes keep the width of their longest item ("Transfer Function",
    // "20 ~ 100 dBSPL"): the row wraps rather than narrows them.
    RowLayout::placeWrapping (area, { { &playButton, 80 }, { &modeCombo, 150 }, { &resolutionCombo, 100 },
                                      { &rangeCombo, 140 }, { &peakHoldButton, 90 }, { &resetPeakButton, 96 },
                                      { &averageButton, 84 }, { &averagingCombo, 110 }, { &snapAButton, 76 },
                                      { &snapBButton, 76 }, { &resetViewButton, 90 } },
                              38, 1.0f);
    area.removeFromTop (4);

    // The modes take space from different ends: the analyser has a second control row at the top,
    // the transfer function a 110-pixel strip at the bottom. The chart is placed last and gets
    // what remains, so onModeChanged() has to lay out again.
    if (! transferMode)
    {
        layoutRow (area.removeFromTop (30), { { &refSplSlider, 110 }, { &refSplLabel, 130 }, { &calibrateButton, 84 },
                                              { &calibrationLabel, 120 }, { &ncCombo, 90 }, { &measuredNcLabel, 130 } });
        area.removeFromTop (4);
    }
    else
    {
        strip->setBounds (area.removeFromBottom (110));
        area.removeFromBottom (4);
    }

    display->setBounds (area);
}
