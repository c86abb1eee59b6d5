/*
 * Sets the levels that tie the app's digital scale to sound pressure: the reference signal's
 * output level, the target at the seat, the microphone calibration and the recording target. The
 * sliders write straight into the shared ReferenceLevels and save it, so there is no apply step.
 * Playing the reference and monitoring the microphone are two separate requests that
 * updateAudioState merges into one listening state, which attaches the input meter and sets the
 * timer's pace. While listening, the timer collects recent readings and refreshes the guides, and
 * calibrateMic judges those readings before it accepts a new offset.
 */
#include "panels/setup/ReferenceLevelPanel.h"

#include "engine/dsp/DspHelpers.h"
#include "engine/stores/MicCalibration.h"
#include "panels/common/ButtonStyling.h"
#include "panels/common/Palette.h"
#include "platform/Fonts.h"

#include <algorithm>
#include <cmath>

namespace
{
    // The texts hold characters outside ASCII, which juce::String's plain char constructor does
    // not accept, so they are decoded explicitly.
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    namespace RC = ReferenceCalibration;

    // The slow pace is enough to keep the guide texts current while nothing is heard; the fast
    // one, about 15 ticks a second, drives the meter.
    constexpr int idlePeriodMs = 250;
    constexpr int listeningPeriodMs = 66;

    const char* const descriptionText =
        "Set the output level the app sends to the car amplifier / DSP, and what a given microphone input level "
        "means in absolute dB SPL.\nEvery screen that shows absolute SPL (SPL / Harman, RTA, Sound Meter) uses the "
        "microphone reference set here.";
    const char* const howToText =
        "How to use: play the reference signal, then raise the head unit / DSP master volume until the measured SPL "
        "matches the target above. Note that volume setting -- it is the starting point every later measurement "
        "assumes.";
    const char* const savedText = "Values are saved automatically and restored on the next start.";
    const char* const chooserTitle = "마이크 보정 파일 선택 (UMIK-1 등)";
    // Linux file names are case-sensitive: the upper-case extensions are listed too.
    const char* const calPatterns = "*.txt;*.cal;*.frd;*.csv;*.TXT;*.CAL;*.FRD;*.CSV";

    void styleSectionHeader (juce::Label& label, const juce::String& text)
    {
        label.setText (text, juce::dontSendNotification);
        label.setFont (Fonts::sans (11.5f, true));
        label.setColour (juce::Label::textColourId, Palette::bodyText);
    }

    void styleInfoLabel (juce::Label& label, juce::Colour colour, float height,
                         juce::Justification justification = juce::Justification::topLeft)
    {
        label.setFont (Fonts::sans (height));
        label.setColour (juce::Label::textColourId, colour);
        label.setJustificationType (justification);
    }

    // The status line: a refusal or failure in the failure colour, anything else in the
    // grey of the screen's notes.
    void showStatus (juce::Label& label, const juce::String& text, bool failure)
    {
        label.setText (text, juce::dontSendNotification);
        label.setColour (juce::Label::textColourId, failure ? Palette::red : Palette::dimText);
    }

    void styleValueSlider (juce::Slider& slider, double lo, double hi, double step, const juce::String& suffix, double value)
    {
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 84, 22);
        slider.setRange (lo, hi, step);
        slider.setNumDecimalPlacesToDisplay (1);
        slider.setTextValueSuffix (suffix);
        slider.setColour (juce::Slider::textBoxTextColourId, juce::Colours::white);
        slider.setColour (juce::Slider::textBoxBackgroundColourId, Palette::faceGrey);
        slider.setColour (juce::Slider::textBoxOutlineColourId, Palette::lineGrey);
        slider.setColour (juce::Slider::textBoxHighlightColourId, Palette::accentBlue.withAlpha ((juce::uint8) 0x66));
        // The range has to be set before the value, or the value would be clamped to the slider's
        // former range. No notification is sent, so a stored value that does not fit the range or
        // step is shown adjusted but not written back.
        slider.setValue (value, juce::dontSendNotification);
    }

    void styleFlatButton (juce::TextButton& button, juce::Colour background, juce::Colour text)
    {
        button.setColour (juce::TextButton::buttonColourId, background);
        button.setColour (juce::TextButton::textColourOffId, text);
        button.setColour (juce::TextButton::textColourOnId, text);
    }

    // Returns the item ids given to sourceLevelBox in the constructor, so both must change
    // together. The small tolerance absorbs float rounding: 94.0 gives 1, 114.0 gives 2, and 94.5,
    // one slider step up, gives 3 for Custom.
    int sourceItemFor (double spl)
    {
        if (std::abs (spl - 94.0) < 0.01)
            return 1;
        if (std::abs (spl - 114.0) < 0.01)
            return 2;
        return 3;
    }
}

ReferenceLevelPanel::ReferenceLevelPanel (AudioEngine& e)
    : engine (e), levels (&ReferenceLevels::getInstance())
{
    descriptionLabel.setText (descriptionText, juce::dontSendNotification);
    styleInfoLabel (descriptionLabel, Palette::bodyText, 11.5f);
    addAndMakeVisible (descriptionLabel);

    // Output card.
    styleSectionHeader (outputRefHeader, "Output Reference Level   (test signal, dBFS RMS)");
    addAndMakeVisible (outputRefHeader);
    styleValueSlider (outputRefSlider, -40.0, -6.0, 0.5, " dBFS", levels->outputRefDBFS.load());
    // Set after the slider has its starting value, so building the panel does not trigger a save.
    outputRefSlider.onValueChange = [this]
    {
        levels->outputRefDBFS.store ((float) outputRefSlider.getValue());
        // The engine's gain is touched just while the reference plays; otherwise startReference
        // applies the slider's value later.
        if (referencePlaying)
            applyReferenceGain();
        levels->save();
        // The clipping warning on the card is painted from this slider's value.
        repaint();
    };
    addAndMakeVisible (outputRefSlider);

    styleSectionHeader (targetSplHeader, "Target SPL at Listening Position   (dB SPL)");
    addAndMakeVisible (targetSplHeader);
    styleValueSlider (targetSplSlider, 50.0, 110.0, 0.5, " dB", levels->targetSPL.load());
    // No repaint is needed here: the guide that depends on the target is a label the timer
    // refreshes.
    targetSplSlider.onValueChange = [this]
    {
        levels->targetSPL.store ((float) targetSplSlider.getValue());
        levels->save();
    };
    addAndMakeVisible (targetSplSlider);

    makeClickToggle (playButton);
    playButton.onClick = [this]
    {
        if (referencePlaying)
            stopReference();
        else
            startReference();
    };
    addAndMakeVisible (playButton);

    styleInfoLabel (referenceGuideLabel, Palette::accentBlue, 12.0f);
    addAndMakeVisible (referenceGuideLabel);
    howToLabel.setText (howToText, juce::dontSendNotification);
    styleInfoLabel (howToLabel, Palette::dimText, 11.0f);
    addAndMakeVisible (howToLabel);

    // Microphone card.
    makeClickToggle (monitorButton);
    monitorButton.onClick = [this]
    {
        // This flips the request alone. If the reference is playing, the panel goes on listening
        // after the monitor is switched off.
        monitorRequested = ! monitorRequested;
        monitorButton.setButtonText (monitorRequested ? "Stop Mic Monitor" : "Start Mic Monitor");
        monitorButton.setToggleState (monitorRequested, juce::dontSendNotification);
        updateAudioState();
    };
    addAndMakeVisible (monitorButton);

    inputLabel.setText ("Input: -- dBFS", juce::dontSendNotification);
    inputLabel.setFont (Fonts::mono (12.0f).boldened());
    inputLabel.setColour (juce::Label::textColourId, Palette::dimText);
    addAndMakeVisible (inputLabel);

    styleSectionHeader (sourceLevelHeader, "Reference Source Level   (dB SPL)");
    addAndMakeVisible (sourceLevelHeader);
    sourceLevelBox.addItem ("94 dB SPL  (calibrator, 1 kHz)", 1);
    sourceLevelBox.addItem ("114 dB SPL  (calibrator, 1 kHz)", 2);
    sourceLevelBox.addItem ("Custom", 3);
    sourceLevelBox.setSelectedId (sourceItemFor (levels->micRefSPL.load()), juce::dontSendNotification);
    sourceLevelBox.onChange = [this]
    {
        const int id = sourceLevelBox.getSelectedId();
        // A preset moves the slider with a synchronous notification, so the slider's handler does
        // the storing and saving. Custom leaves the slider where it stands.
        if (id == 1 || id == 2)
            micRefSlider.setValue (id == 1 ? 94.0 : 114.0, juce::sendNotificationSync);
    };
    addAndMakeVisible (sourceLevelBox);

    styleValueSlider (micRefSlider, 50.0, 130.0, 0.5, " dB", levels->micRefSPL.load());
    micRefSlider.onValueChange = [this]
    {
        levels->micRefSPL.store ((float) micRefSlider.getValue());
        // Keeps the box in step with the slider: dragging from 94 to 94.5 switches it to Custom.
        // The box is changed silently, so the two handlers do not call each other in a loop.
        selectSourceLevelItem();
        levels->save();
    };
    addAndMakeVisible (micRefSlider);

    styleFlatButton (calibrateButton, Palette::accentBlue, juce::Colours::white);
    calibrateButton.onClick = [this] { calibrateMic(); };
    addAndMakeVisible (calibrateButton);
    styleFlatButton (clearCalButton, Palette::faceGrey, Palette::bodyText);
    clearCalButton.onClick = [this] { clearCalibration(); };
    addAndMakeVisible (clearCalButton);

    styleInfoLabel (calibrationLabel, Palette::dimText, 11.5f);
    addAndMakeVisible (calibrationLabel);

    styleSectionHeader (calFileHeader, "Microphone Calibration File   (frequency response)");
    addAndMakeVisible (calFileHeader);
    styleFlatButton (loadCalButton, Palette::faceGrey, juce::Colours::white);
    loadCalButton.onClick = [this] { chooseCalibrationFile(); };
    addAndMakeVisible (loadCalButton);
    styleFlatButton (removeCalButton, Palette::faceGrey, Palette::bodyText);
    removeCalButton.onClick = [this] { removeCalibrationFile(); };
    addAndMakeVisible (removeCalButton);
    styleInfoLabel (calFileLabel, Palette::dimText, 11.5f, juce::Justification::centredLeft);
    addAndMakeVisible (calFileLabel);

    styleSectionHeader (inputTargetHeader, "Target Input Level   (microphone recording level, dBFS RMS)");
    addAndMakeVisible (inputTargetHeader);
    styleValueSlider (inputTargetSlider, -40.0, -3.0, 0.5, " dBFS", levels->inputTargetDBFS.load());
    inputTargetSlider.onValueChange = [this]
    {
        levels->inputTargetDBFS.store ((float) inputTargetSlider.getValue());
        levels->save();
        // The target mark on the input bar is painted from this slider.
        repaint();
    };
    addAndMakeVisible (inputTargetSlider);

    styleInfoLabel (inputGuideLabel, Palette::dimText, 11.0f);
    addAndMakeVisible (inputGuideLabel);

    styleFlatButton (resetButton, Palette::faceGrey, Palette::bodyText);
    resetButton.onClick = [this] { resetToDefaults(); };
    addAndMakeVisible (resetButton);

    statusLabel.setText (savedText, juce::dontSendNotification);
    styleInfoLabel (statusLabel, Palette::dimText, 11.0f, juce::Justification::centredLeft);
    addAndMakeVisible (statusLabel);

    updateCalFileLabel();
    updateCalibrationLabel();
    // Fills the input line and both guides once, as the timer is not running yet.
    timerCallback();
    // The timer runs while the screen is shown or listens (visibilityChanged, updateAudioState).
}

void ReferenceLevelPanel::visibilityChanged()
{
    if (isVisible())
    {
        // Refreshes at once, so the screen does not show old texts until the first tick.
        timerCallback();
        // A panel that went on listening while hidden still has its fast timer, which is left
        // alone.
        if (! isTimerRunning())
            startTimer (listening ? listeningPeriodMs : idlePeriodMs);
    }
    else if (! listening)
    {
        // Reached when the panel is hidden and not listening. While it listens the timer must go
        // on, because it collects the readings calibrateMic needs.
        stopTimer();
    }
}

ReferenceLevelPanel::~ReferenceLevelPanel()
{
    stopTimer();
    // Leaving the reference running would also leave the engine's equaliser and crossover switched
    // off, since stopReference is what restores them.
    if (referencePlaying)
        stopReference();
    monitorRequested = false;
    // With both requests off this detaches inputMeter from the audio device. It must happen while
    // the meter still exists, or the audio thread would call into a destroyed object.
    updateAudioState();
    fileChooser = nullptr;
}

//==============================================================================
void ReferenceLevelPanel::stopActivity()
{
    if (referencePlaying)
        stopReference();
    if (monitorRequested)
    {
        monitorRequested = false;
        monitorButton.setButtonText ("Start Mic Monitor");
        monitorButton.setToggleState (false, juce::dontSendNotification);
    }
    updateAudioState();
}

void ReferenceLevelPanel::applyReferenceGain()
{
    // The gain is worked out from the level asked for and the noise's own RMS level. It reads the
    // slider, not the stored value, so callers must have set the slider first.
    engine.outputGain.exchange (RC::referenceGain ((float) outputRefSlider.getValue(), AudioEngine::pinkNoiseRmsDbfs()));
}

void ReferenceLevelPanel::startReference()
{
    // exchange switches the stage off and hands back its former setting in one step. Call this
    // just when the reference is not playing: a second start would save the already cleared flags,
    // and stopReference would then restore both as off.
    savedEqEnabled = engine.eqEnabled.exchange (false);
    savedCrossoverEnabled = engine.crossoverEnabled.exchange (false);
    applyReferenceGain();
    engine.source.store (1);
    engine.outputAnalyser->reset();
    engine.inputAnalyser->reset();
    // Started last, so gain, source and bypassed stages are in place before sound is requested and
    // the analysers hold nothing from the earlier signal.
    engine.running.exchange (true);

    referencePlaying = true;
    playButton.setButtonText ("Stop");
    playButton.setToggleState (true, juce::dontSendNotification);
    updateAudioState();
}

void ReferenceLevelPanel::stopReference()
{
    // The signal is stopped before the equaliser and crossover return to their saved settings.
    engine.running.exchange (false);
    engine.transport.stop();
    engine.eqEnabled.exchange (savedEqEnabled);
    engine.crossoverEnabled.exchange (savedCrossoverEnabled);

    // Must be cleared before updateAudioState, which decides from this flag whether to go on
    // listening.
    referencePlaying = false;
    playButton.setButtonText ("Play Reference Signal");
    playButton.setToggleState (false, juce::dontSendNotification);
    updateAudioState();
}

// The meter and the reading history are cleared together, so levels from an earlier listening
// period cannot count towards a calibration.
void ReferenceLevelPanel::resetInputMeter()
{
    inputMeter.reset();
    recentInputDb.clear();
}

void ReferenceLevelPanel::updateAudioState()
{
    const bool want = monitorRequested || referencePlaying;
    // Acts on a change alone, so the meter is attached once however many requests there are. With
    // the monitor on, starting and stopping the reference changes nothing here.
    if (want == listening)
        return;

    if (want)
    {
        engine.addScreenCallback (&inputMeter);
        // The meter itself needs no reset on this side, as it was cleared when listening last
        // ended.
        recentInputDb.clear();
        listening = true;
        // The subscription is held for as long as the panel listens; the other branch releases it.
        micSpectra = engine.inputAnalyser->subscribe();
        // On a timer that already runs this just changes the interval from the idle to the
        // listening pace.
        startTimer (listeningPeriodMs);
    }
    else
    {
        engine.deviceManager.removeAudioCallback (&inputMeter);
        listening = false;
        micSpectra.release();
        // Cleared after the callback is removed, so the audio thread can no longer write into the
        // meter meanwhile.
        resetInputMeter();
        // Back to the slow pace while shown; a hidden panel that does not listen needs no ticks.
        if (isVisible())
            startTimer (idlePeriodMs);
        else
            stopTimer();
    }
    repaint();
}

//==============================================================================
void ReferenceLevelPanel::calibrateMic()
{
    RC::Hearing hearing;
    hearing.ownSignalPlaying = referencePlaying;
    std::vector<float> spectrum;
    // Dividing the sample rate by the FFT size gives the width of one bin; 48000 Hz and 4096
    // points, for example, give about 11.7 Hz. Without a spectrum the tone share stays at its
    // initial value.
    if (engine.inputAnalyser != nullptr && engine.inputAnalyser->getSpectrum (spectrum))
        hearing.toneShare = RC::toneShare (spectrum, engine.sampleRate.load() / engine.inputAnalyser->getFftSize(),
                                           RC::calibratorHz);
    hearing.levelSpreadDb = RC::levelSpread (recentInputDb);

    const auto result = RC::calibrate (listening, inputDb(), inputMeter.peakHoldDb(), inputMeter.clipped(),
                                       (float) micRefSlider.getValue(), hearing);
    // A refused attempt leaves the stored offset and flag as they were, so an earlier calibration
    // survives it. The status text is shown in both cases.
    if (result.accepted)
    {
        levels->micCalOffset.store (result.offsetDb);
        levels->micCalibrated.store (true);
        levels->save();
        updateCalibrationLabel();
        notifyCalibrationChanged();
    }
    showStatus (statusLabel, result.status, ! result.accepted);
}

void ReferenceLevelPanel::clearCalibration()
{
    // With the flag off, the input line drops its SPL part and shows dBFS alone; the zero offset
    // keeps a stale value from being saved.
    levels->micCalOffset.store (0.0f);
    levels->micCalibrated.store (false);
    levels->save();
    updateCalibrationLabel();
    notifyCalibrationChanged();
    showStatus (statusLabel, "Microphone calibration cleared -- readings are raw dBFS again.", false);
}

void ReferenceLevelPanel::chooseCalibrationFile()
{
    const auto start = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    // The chooser is a member because launchAsync returns at once and the object must live until
    // the dialog closes.
    fileChooser = std::make_unique<juce::FileChooser> (utf8 (chooserTitle), start, calPatterns);
    // The answer can arrive after the panel has been deleted; the safe pointer is null by then and
    // the callback does nothing.
    juce::Component::SafePointer<ReferenceLevelPanel> safeThis (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safeThis] (const juce::FileChooser& chooser)
                              {
                                  if (safeThis == nullptr)
                                      return;
                                  const auto file = chooser.getResult();
                                  // A cancelled dialog returns an empty file, which leaves the
                                  // current calibration in place.
                                  if (file.getFullPathName().isNotEmpty())
                                      safeThis->loadCalibrationFile (file);
                              });
}

void ReferenceLevelPanel::loadCalibrationFile (const juce::File& file)
{
    juce::String error, notice;
    if (MicCalibration::getInstance().load (file, error, &notice))
    {
        // What the file holds that was not used is named, in the colour of a warning.
        showStatus (statusLabel, utf8 ("마이크 보정 파일을 적용했습니다: ") + file.getFileName()
                                     + (notice.isNotEmpty() ? utf8 (" -- 확인하세요: ") + notice : juce::String()), false);
        // Comes after showStatus, which has just set the colour to grey.
        if (notice.isNotEmpty())
            statusLabel.setColour (juce::Label::textColourId, Palette::orange);
    }
    else
    {
        showStatus (statusLabel, error, true);
    }
    // Runs after a failure too, since the label is read from the calibration store and shows
    // whatever that holds after the attempt.
    updateCalFileLabel();
}

void ReferenceLevelPanel::removeCalibrationFile()
{
    MicCalibration::getInstance().clear();
    updateCalFileLabel();
    showStatus (statusLabel, utf8 ("마이크 보정 파일을 해제했습니다 -- 이제 마이크 자체의 응답 오차가 측정에 그대로 남습니다."),
                false);
}

// Writes the defaults to the shared levels first and then brings the controls into line. Most
// sliders are set silently, so what their handlers would have done is carried out once at the end.
void ReferenceLevelPanel::resetToDefaults()
{
    levels->outputRefDBFS.store (ReferenceLevels::defaultOutputRefDBFS);
    levels->targetSPL.store (ReferenceLevels::defaultTargetSPL);
    levels->micRefSPL.store (ReferenceLevels::defaultMicRefSPL);
    levels->micCalOffset.store (ReferenceLevels::defaultMicCalOffset);
    levels->micCalibrated.store (false);
    levels->inputTargetDBFS.store (ReferenceLevels::defaultInputTargetDBFS);

    outputRefSlider.setValue (levels->outputRefDBFS.load(), juce::dontSendNotification);
    targetSplSlider.setValue (levels->targetSPL.load(), juce::dontSendNotification);
    inputTargetSlider.setValue (levels->inputTargetDBFS.load(), juce::dontSendNotification);
    micRefSlider.setValue (94.0, juce::sendNotificationSync);
    // The slider sends nothing when it already stands at 94. If Custom was picked without moving
    // it, this call is what puts the box back to the 94 dB item.
    selectSourceLevelItem();

    // The reference that plays follows the new level at once.
    if (referencePlaying)
        applyReferenceGain();

    levels->save();
    updateCalibrationLabel();
    notifyCalibrationChanged();
    showStatus (statusLabel, "Reset to defaults.", false);
    repaint();
}

void ReferenceLevelPanel::selectSourceLevelItem()
{
    const int id = sourceItemFor (micRefSlider.getValue());
    // Silent on purpose: a notification would run the box's handler, which sets the slider again.
    if (sourceLevelBox.getSelectedId() != id)
        sourceLevelBox.setSelectedId (id, juce::dontSendNotification);
}

void ReferenceLevelPanel::notifyCalibrationChanged()
{
    // The listener is optional. It gets the values just stored, so callers must store them before
    // calling this.
    if (onCalibrationChanged)
        onCalibrationChanged (levels->micCalOffset.load(), levels->micCalibrated.load());
}

void ReferenceLevelPanel::updateCalibrationLabel()
{
    const bool calibrated = levels->micCalibrated.load();
    calibrationLabel.setText (RC::calibrationText (calibrated, levels->micCalOffset.load()), juce::dontSendNotification);
    calibrationLabel.setColour (juce::Label::textColourId, calibrated ? Palette::green : Palette::dimText);
}

void ReferenceLevelPanel::updateCalFileLabel()
{
    auto& cal = MicCalibration::getInstance();
    const bool loaded = cal.isLoaded();
    if (loaded)
    {
        auto text = cal.getFileName() + "   " + cal.getDescription();
        // The sensitivity is appended just when the calibration file supplied one.
        if (cal.hasSensitivity())
            text << utf8 ("  ·  감도 ") << juce::String (cal.getSensitivity(), 3) << " dB";
        calFileLabel.setText (text, juce::dontSendNotification);
        calFileLabel.setColour (juce::Label::textColourId, Palette::green);
    }
    else
    {
        calFileLabel.setText (utf8 ("없음 -- 마이크 자체의 주파수 특성이 측정값에 그대로 섞입니다."), juce::dontSendNotification);
        calFileLabel.setColour (juce::Label::textColourId, Palette::dimText);
    }
    // There is nothing to remove without a loaded file.
    removeCalButton.setEnabled (loaded);
}

//==============================================================================
void ReferenceLevelPanel::timerCallback()
{
    // The readings are taken once at the top, so the input line and both guides of one tick agree
    // with each other.
    const float a = inputDb();
    const float offset = levels->micCalOffset.load();
    const bool calibrated = levels->micCalibrated.load();
    const bool clipped = inputMeter.clipped();

    if (listening)
    {
        // About the last second of readings (the meter's window is half a second).
        recentInputDb.push_back (a);
        // Integer division gives 15 readings, and 15 ticks of 66 ms span 990 ms. A change of the
        // listening pace adjusts the count by itself.
        constexpr size_t keptReadings = 1000 / listeningPeriodMs;
        if (recentInputDb.size() > keptReadings)
            recentInputDb.erase (recentInputDb.begin(), recentInputDb.end() - (std::ptrdiff_t) keptReadings);

        auto text = "Input: " + juce::String (a, 1) + " dBFS    peak " + juce::String (inputMeter.peakHoldDb(), 1) + " dBFS";
        if (calibrated)
            text << "    =  " << juce::String (a + offset, 1) << " dB SPL";
        if (clipped)
            text << "    CLIP";
        inputLabel.setText (text, juce::dontSendNotification);
        inputLabel.setColour (juce::Label::textColourId, clipped ? Palette::red : Palette::accentBlue);
    }
    else
    {
        inputLabel.setText ("Input: -- dBFS   (monitor stopped)", juce::dontSendNotification);
        inputLabel.setColour (juce::Label::textColourId, Palette::dimText);
    }

    // The guides are worked out while not listening too; the flags passed in let them choose a
    // text for that state.
    const auto inputGuide = RC::inputGuide (listening, a, clipped, (float) inputTargetSlider.getValue());
    inputGuideLabel.setText (inputGuide.text, juce::dontSendNotification);
    inputGuideLabel.setColour (juce::Label::textColourId, juce::Colour (inputGuide.colour));

    const auto referenceGuide = RC::referenceGuide (referencePlaying, calibrated, a, offset,
                                                    (float) outputRefSlider.getValue(), (float) targetSplSlider.getValue());
    referenceGuideLabel.setText (referenceGuide.text, juce::dontSendNotification);
    referenceGuideLabel.setColour (juce::Label::textColourId, juce::Colour (referenceGuide.colour));

    if (listening)
        repaint (inputBarBounds);
}

//==============================================================================
ReferenceLevelPanel::Layout ReferenceLevelPanel::computeLayout() const
{
    Layout l;
    auto area = getLocalBounds().reduced (4);
    l.description = area.removeFromTop (46);
    l.bottom = area.removeFromBottom (34);
    area.removeFromBottom (6);
    area.removeFromTop (4);

    // Side by side whenever the screen is at least as wide as at the window's minimum size.
    if (area.getWidth() >= 800)
    {
        // A panel 1008 px wide has 1000 inside its margin, which gives two cards of 496 with 8
        // between them. An odd pixel goes to the microphone card.
        const int half = (area.getWidth() - 8) / 2;
        l.outputCard = area.removeFromLeft (half);
        area.removeFromLeft (8);
        l.micCard = area;
    }
    else
    {
        // Stacked, the cards split the height: a panel 700 px high has 602 left for them, so each
        // gets 297 around the 8 px gap.
        const int half = (area.getHeight() - 8) / 2;
        l.outputCard = area.removeFromTop (half);
        area.removeFromTop (8);
        l.micCard = area;
    }
    return l;
}

void ReferenceLevelPanel::resized()
{
    const auto l = computeLayout();
    descriptionLabel.setBounds (l.description);

    {
        auto bottom = l.bottom;
        resetButton.setBounds (bottom.removeFromLeft (std::min (150, bottom.getWidth())).reduced (0, 2));
        bottom.removeFromLeft (10);
        statusLabel.setBounds (bottom);
    }

    {
        auto c = l.outputCard.reduced (14, 0);
        // Keeps clear of the title and subtitle paintCard draws, which end 40 px below the card's
        // top. The microphone card does the same.
        c.removeFromTop (44);
        outputRefHeader.setBounds (c.removeFromTop (18));
        outputRefSlider.setBounds (c.removeFromTop (28));
        c.removeFromTop (4);
        targetSplHeader.setBounds (c.removeFromTop (18));
        targetSplSlider.setBounds (c.removeFromTop (28));
        c.removeFromTop (8);
        playButton.setBounds (c.removeFromTop (34).withWidth (std::min (200, c.getWidth())));
        c.removeFromTop (8);
        referenceGuideLabel.setBounds (c.removeFromTop (46));
        c.removeFromTop (4);
        // The last label takes the rest of the card, so a low window shortens this text before the
        // controls above it.
        howToLabel.setBounds (c.withTrimmedBottom (8));
    }

    {
        auto c = l.micCard.reduced (14, 0);
        c.removeFromTop (44);
        auto row = c.removeFromTop (34);
        monitorButton.setBounds (row.removeFromLeft (std::min (170, row.getWidth())));
        row.removeFromLeft (10);
        inputLabel.setBounds (row);
        c.removeFromTop (6);
        // The bar is not a component: its place is remembered here for paint(), and for the timer
        // to repaint.
        inputBarBounds = c.removeFromTop (20);
        c.removeFromTop (8);
        sourceLevelHeader.setBounds (c.removeFromTop (18));
        row = c.removeFromTop (26);
        // The box takes at most half the row, so the slider beside it keeps its share: a 300 px
        // row gives the box 150.
        sourceLevelBox.setBounds (row.removeFromLeft (std::min (220, row.getWidth() / 2)));
        row.removeFromLeft (8);
        micRefSlider.setBounds (row);
        c.removeFromTop (6);
        row = c.removeFromTop (32);
        calibrateButton.setBounds (row.removeFromLeft (std::min (140, row.getWidth())));
        row.removeFromLeft (8);
        clearCalButton.setBounds (row.removeFromLeft (std::min (80, row.getWidth())));
        c.removeFromTop (4);
        calibrationLabel.setBounds (c.removeFromTop (18));
        c.removeFromTop (6);
        calFileHeader.setBounds (c.removeFromTop (18));
        row = c.removeFromTop (28);
        loadCalButton.setBounds (row.removeFromLeft (std::min (140, row.getWidth())));
        row.removeFromLeft (6);
        removeCalButton.setBounds (row.removeFromLeft (std::min (84, row.getWidth())));
        row.removeFromLeft (8);
        calFileLabel.setBounds (row);
        c.removeFromTop (6);
        inputTargetHeader.setBounds (c.removeFromTop (18));
        inputTargetSlider.setBounds (c.removeFromTop (26));
        c.removeFromTop (2);
        inputGuideLabel.setBounds (c.withTrimmedBottom (6));
    }
}

void ReferenceLevelPanel::paintCard (juce::Graphics& g, juce::Rectangle<int> card, const juce::String& title,
                                     const juce::String& subtitle)
{
    g.setColour (Palette::surface);
    g.fillRoundedRectangle (card.toFloat(), 16.0f);
    g.setColour (Palette::lineGrey.withAlpha ((juce::uint8) 0x99));
    g.drawRoundedRectangle (card.toFloat(), 16.0f, 1.0f);
    g.setColour (juce::Colours::white);
    g.setFont (Fonts::sans (13.0f, true));
    g.drawText (title, card.getX() + 14, card.getY() + 8, card.getWidth() - 28, 18, juce::Justification::centredLeft);
    g.setColour (Palette::dimText);
    g.setFont (Fonts::sans (10.5f));
    g.drawText (subtitle, card.getX() + 14, card.getY() + 26, card.getWidth() - 28, 14, juce::Justification::centredLeft);
}

void ReferenceLevelPanel::paint (juce::Graphics& g)
{
    g.fillAll (Palette::black);
    const auto l = computeLayout();

    paintCard (g, l.outputCard, "Output Reference   (to car amplifier / DSP)",
               "Level of the test signal the app plays, and the SPL it should reach at the seat");
    paintCard (g, l.micCard, "Microphone Input Reference",
               "What the microphone's input level means in absolute dB SPL, and its gain target");

    // Drawn on the subtitle's line, aligned to the right. With peaks about 12 dB above RMS, noise
    // at -10 dBFS would reach about +2 dBFS, beyond full scale.
    if (outputRefSlider.getValue() > (double) RC::clipWarningDbfs)
    {
        g.setColour (Palette::orange);
        g.setFont (Fonts::sans (10.0f, true));
        g.drawText ("Peaks may clip (pink noise peaks ~12 dB above RMS)", l.outputCard.getX() + 14,
                    l.outputCard.getY() + 26, l.outputCard.getWidth() - 28, 14, juce::Justification::centredRight);
    }

    // The bounds are empty until resized() has run, and there is nothing to draw the bar in.
    if (inputBarBounds.isEmpty())
        return;

    const auto bar = inputBarBounds.toFloat();
    const float w = bar.getWidth();
    // Maps -60..0 dBFS to 0..1 and clamps the rest; the fill, the target mark and the peak mark
    // share it, so they can be compared by position.
    auto fraction = [] (float level) { return juce::jlimit (0.0f, 1.0f, (level + 60.0f) / 60.0f); };

    g.setColour (Palette::faceGrey);
    g.fillRoundedRectangle (bar, 8.0f);

    const float a = inputDb();
    if (listening && a > -60.0f)
    {
        const float f = fraction (a);
        // On this scale 0.7 is -18 dBFS and 0.9 is -6 dBFS, so the bar is green below -18, orange
        // up to -6 and red from there.
        g.setColour (f < 0.7f ? Palette::green : (f < 0.9f ? Palette::orange : Palette::red));
        // The fill runs inside a 2 px margin on both sides, hence w - 4, and stays at least 1 px
        // wide just above -60 dBFS.
        g.fillRoundedRectangle (bar.getX() + 2.0f, bar.getY() + 2.0f, std::max (1.0f, (w - 4.0f) * f),
                                bar.getHeight() - 4.0f, 8.0f);
    }

    g.setColour (Palette::orange);
    // The mark is 2 px wide, so subtracting 1 centres it on the level. It is drawn while not
    // listening as well, so the target can be set beforehand.
    g.fillRect (bar.getX() + 2.0f + (w - 4.0f) * fraction ((float) inputTargetSlider.getValue()) - 1.0f, bar.getY(), 2.0f,
                bar.getHeight());

    const float peak = inputMeter.peakHoldDb();
    if (listening && peak > -60.0f)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xcc));
        // Painted after the fill and the target mark so the held peak stays visible over both; it
        // uses the same margin and centring.
        g.fillRect (bar.getX() + 2.0f + (w - 4.0f) * fraction (peak) - 1.0f, bar.getY() + 2.0f, 2.0f, bar.getHeight() - 4.0f);
    }

    g.setColour (Palette::lineGrey.withAlpha ((juce::uint8) 0x99));
    g.drawRoundedRectangle (bar, 8.0f, 1.0f);
}
