/*
 * Drives a sound level meter that shares its panel with a transfer-function bench and a list of
 * stored measurements. startMeasurement registers the audio callback; from then on a timer tick
 * pulls data from the audio side in a fixed order: the mic spectrum into its running average, then
 * the level, then the bench's newest result into the charts. Most controls only set a value that
 * the audio callback or the next tick picks up. Stored curves live in one list, the charts hold
 * copies keyed by name, and storing, renaming, recolouring or deleting ends in a rebuild of the
 * rows.
 */
#include "panels/workbench/SoundMeterPanel.h"
#include "panels/common/Palette.h"

#include "engine/dsp/DspHelpers.h"
#include "engine/io/DecimalText.h"
#include "engine/stores/MicCalibration.h"
#include "engine/stores/ReferenceLevels.h"
#include "panels/common/ButtonStyling.h"
#include "panels/common/RowLayout.h"

#include <cmath>

namespace
{
const juce::Colour panelBackground = Palette::SoundMeter::background;
const juce::Colour levelGreen = Palette::emerald;
const juce::Colour dimBlue = Palette::SoundMeter::dimBlue;
const juce::Colour stepperText = Palette::SoundMeter::stepperText;

// The meter's tick.
constexpr int tickMs = 66;

// Two decimals with the unit attached, so 0.5 reads "0.50dB". The editable offset and trim labels
// show this form, so the text handed to readDecibelText may still carry the unit.
juce::String offsetText (float db) { return juce::String (db, 2) + "dB"; }

void styleStepperButton (juce::TextButton& b)
{
    b.setColour (juce::TextButton::buttonColourId, Palette::SoundMeter::buttonFace);
    b.setColour (juce::TextButton::textColourOffId, stepperText);
}

// One row of the measurement list: colour swatch, visibility badge, name and delay, and a
// delete button on stored rows. The panel installs the actions.
struct SourceRow : public juce::Component
{
    // Lays the row out for width w, once: a new width needs a new row. A live row gets neither the
    // delete button nor an editable name, because there is no stored entry behind it to delete or
    // rename.
    SourceRow (const juce::String& name, juce::Colour colour, const juce::String& delay, bool live, bool shown, int w)
    {
        swatch.setColour (juce::TextButton::buttonColourId, colour);
        swatch.setColour (juce::TextButton::buttonOnColourId, colour);
        swatch.setTooltip ("Click to change colour");
        swatch.setBounds (4, 4, 16, 16);
        badge.setButtonText (live ? "M" : "S");
        badge.getProperties().set ("cornerRadius", 4.0f);
        badge.setClickingTogglesState (true);
        badge.setToggleState (shown, juce::dontSendNotification);
        badge.setColour (juce::TextButton::buttonColourId, Palette::SoundMeter::buttonFace);
        badge.setColour (juce::TextButton::buttonOnColourId, Palette::SoundMeter::buttonFace);
        // A hidden curve keeps its own colour in the badge at about half opacity (0x80 of 0xff),
        // so the row can still be matched to its trace.
        badge.setColour (juce::TextButton::textColourOffId, colour.withAlpha ((juce::uint8) 0x80));
        badge.setColour (juce::TextButton::textColourOnId, colour);
        badge.setBounds (22, 4, 18, 16);
        nameLabel.setText (name, juce::dontSendNotification);
        nameLabel.setColour (juce::Label::textColourId, colour);
        nameLabel.setFont (10.0f);
        // The width stops 2 px short of the delete button: for w = 154 the name spans 42 to 130
        // and the button starts at 132. The max keeps a very narrow row from getting a negative
        // width.
        nameLabel.setBounds (42, 2, std::max (0, w - 66), 16);
        if (! live)
        {
            // Editing starts on a double click, not a single one, and losing the focus keeps what
            // was typed.
            nameLabel.setEditable (false, true, false);
            nameLabel.setTooltip (juce::String::fromUTF8 ("이름을 두 번 클릭하면 바꿀 수 있습니다."));
            nameLabel.setColour (juce::Label::backgroundWhenEditingColourId, Palette::SoundMeter::fieldFace);
            nameLabel.setColour (juce::Label::textWhenEditingColourId, colour);
        }
        delayLabel.setText (delay, juce::dontSendNotification);
        delayLabel.setColour (juce::Label::textColourId, dimBlue);
        delayLabel.setFont (8.5f);
        delayLabel.setBounds (42, 18, std::max (0, w - 66), 12);
        deleteButton.getProperties().set ("cornerRadius", 4.0f);
        deleteButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        deleteButton.setColour (juce::TextButton::textColourOffId, Palette::softRed);
        deleteButton.setTooltip (juce::String::fromUTF8 ("저장된 측정을 삭제합니다."));
        deleteButton.setBounds (w - 22, 4, 20, 30);
        for (auto* c : std::initializer_list<juce::Component*> { &swatch, &badge, &nameLabel, &delayLabel })
            addAndMakeVisible (c);
        if (! live)
            addAndMakeVisible (deleteButton);
    }

    juce::TextButton swatch, badge, deleteButton { "x" };
    juce::Label nameLabel, delayLabel;
};
} // namespace

// Builds the controls, then starts measuring straight away. Initial selections are set without
// notification, so a value that the audio side needs at the start must be pushed explicitly, as
// the weighting is.
SoundMeterPanel::SoundMeterPanel (AudioEngine& e) : engine (e)
{
    const MeasurementView views[] = { MeasurementView::impulse, MeasurementView::phase, MeasurementView::magnitude };
    for (size_t i = 0; i < 3; ++i)
    {
        charts[i] = std::make_unique<SMChart> (views[i]);
        addAndMakeVisible (*charts[i]);
    }
    layoutBox.addItemList ({ "Single", "Double", "Triple" }, 1);
    layoutBox.setSelectedId (3, juce::dontSendNotification);
    layoutBox.onChange = [this] { setChartCount (layoutBox.getSelectedId()); };
    addAndMakeVisible (layoutBox);

    generatorToggle.setColour (juce::ToggleButton::tickColourId, Palette::SoundMeter::tick);
    generatorToggle.onClick = [this] { setGeneratorOn (generatorToggle.getToggleState()); };
    addAndMakeVisible (generatorToggle);
    zeroDbLabel.setText ("0dB", juce::dontSendNotification);
    zeroDbLabel.setColour (juce::Label::textColourId, dimBlue);
    zeroDbLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (zeroDbLabel);

    outputBox.addItem ("Out: All", 1);
    for (int i = 1; i <= 8; ++i)
        outputBox.addItem ("Out: " + juce::String (i), i + 1);
    outputBox.setSelectedId (1, juce::dontSendNotification);
    outputBox.setTooltip (juce::String::fromUTF8 ("테스트 신호를 인터페이스의 어느 출력으로 내보낼지 고릅니다.\nAll = 모든 출력으로 동시에. 1~8 = 그 출력 하나로만.\n채널을 하나씩 재려면 그 스피커가 연결된 출력 번호를 고르세요."));
    // Id 1 is "All" and id 2 is output 1, while the player counts outputs from 0: "Out: 1" has id
    // 2 and stores 0, "Out: 8" has id 9 and stores 7.
    outputBox.onChange = [this]
    {
        const int id = outputBox.getSelectedId();
        audio.bench.output.store (id > 1 ? id - 2 : PinkNoisePlayer::everyOutput);
    };
    addAndMakeVisible (outputBox);
    averagingModeBox.addItemList ({ "LPF", "FIFO", "Off" }, 1);
    averagingModeBox.setSelectedId (1, juce::dontSendNotification);
    averagingAmountBox.addItemList ({ "0.25Hz/4", "0.5Hz/8", "1Hz/16", "FIFO 32", "FIFO 64", "FIFO 100" }, 1);
    averagingAmountBox.setSelectedId (1, juce::dontSendNotification);
    // Both histories are dropped on a change of mode or amount, so the next average holds no
    // spectra gathered under the earlier choice.
    averagingModeBox.onChange = [this] { lpfState.clear(); fifo.reset(); };
    averagingAmountBox.onChange = [this] { lpfState.clear(); fifo.reset(); };
    addAndMakeVisible (averagingModeBox);
    addAndMakeVisible (averagingAmountBox);

    weightingBox.addItemList ({ "Z (flat)", "A", "C" }, 1);
    weightingBox.onChange = [this]
    {
        const int id = weightingBox.getSelectedId();
        audio.meter.setWeighting (id <= 0 ? 0 : std::min (id - 1, 2));
    };
    // The silent selection does not run the handler, so it is called by hand below. Id 2 then
    // reaches the meter as weighting index 1, and the box and the meter agree from the first
    // reading.
    weightingBox.setSelectedId (2, juce::dontSendNotification);
    weightingBox.onChange();
    addAndMakeVisible (weightingBox);

    calibrateButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    calibrateButton.setColour (juce::TextButton::textColourOffId, dimBlue);
    calibrateButton.onClick = [this] { calibrate(); };
    addAndMakeVisible (calibrateButton);

    for (auto* b : { &offsetDown, &offsetUp })
    {
        styleStepperButton (*b);
        addAndMakeVisible (*b);
    }
    offsetDown.onClick = [this] { setMagnitudeOffset (magnitudeOffset - 0.5f); };
    offsetUp.onClick = [this] { setMagnitudeOffset (magnitudeOffset + 0.5f); };

    offsetLabel.setText (offsetText (0.0f), juce::dontSendNotification);
    offsetLabel.setJustificationType (juce::Justification::centred);
    offsetLabel.setColour (juce::Label::textColourId, stepperText);
    offsetLabel.setColour (juce::Label::backgroundColourId, Palette::SoundMeter::fieldFace);
    offsetLabel.setEditable (true, false, false);
    // offsetTyped writes the label again without notification; a notifying write there would call
    // this handler again.
    offsetLabel.onTextChange = [this] { offsetTyped(); };
    addAndMakeVisible (offsetLabel);

    for (auto* b : { &trimDown, &trimUp })
    {
        styleStepperButton (*b);
        addAndMakeVisible (*b);
    }
    trimDown.onClick = [this] { applyRefTrim (refLevelDb - 0.5f); };
    trimUp.onClick = [this] { applyRefTrim (refLevelDb + 0.5f); };
    trimLabel.setText (offsetText (0.0f), juce::dontSendNotification);
    trimLabel.setJustificationType (juce::Justification::centred);
    trimLabel.setColour (juce::Label::textColourId, stepperText);
    trimLabel.setColour (juce::Label::backgroundColourId, Palette::SoundMeter::fieldFace);
    trimLabel.setEditable (true, false, false);
    // Unreadable text passes the current trim back to applyRefTrim, which changes nothing but
    // rewrites the label, so the rejected text disappears.
    trimLabel.onTextChange = [this]
    {
        const auto typed = readDecibelText (trimLabel.getText());
        applyRefTrim (typed ? (float) *typed : refLevelDb);
    };
    addAndMakeVisible (trimLabel);

    // A placeholder until the first updateLevel on a visible panel replaces it.
    levelLabel.setText ("94 dB", juce::dontSendNotification);
    levelLabel.setColour (juce::Label::textColourId, levelGreen);
    levelLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (levelLabel);

    delayButton.setColour (juce::TextButton::buttonColourId, Palette::SoundMeter::delayFace);
    delayButton.setColour (juce::TextButton::textColourOffId, Palette::softBlue);
    delayButton.onClick = [this] { clickDelayButton(); };
    addAndMakeVisible (delayButton);
    deltaLabel.setText ("---", juce::dontSendNotification);
    deltaLabel.setColour (juce::Label::textColourId, dimBlue);
    deltaLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (deltaLabel);

    // Orders 12 to 16 get ids 1 to 5, and writeAnalyserSettings adds the 11 back. The default id 3
    // is order 14.
    for (int order = 12; order <= 16; ++order)
        fftSizeBox.addItem ("Power:" + juce::String (order), order - 11);
    fftSizeBox.setSelectedId (3, juce::dontSendNotification);
    windowBox.addItemList ({ "Hann", "Hamming", "Blackman", "Rect" }, 1);
    windowBox.setSelectedId (1, juce::dontSendNotification);
    smoothingBox.addItemList ({ "ppo:off", "ppo:6", "ppo:12", "ppo:24" }, 1);
    smoothingBox.setSelectedId (3, juce::dontSendNotification);
    // The microphone choice goes to the engine for immediate use and to ReferenceLevels to be
    // saved. The reference choice below is kept in this panel alone and is not saved here.
    micInputBox.onChange = [this]
    {
        const int id = micInputBox.getSelectedId();
        const int index = id >= 2 ? id - 1 : 0;
        engine.micInputChannel.store (index);
        ReferenceLevels::getInstance().micInputChannel.store (index);
        ReferenceLevels::getInstance().save();
    };
    refInputBox.onChange = [this]
    {
        const int id = refInputBox.getSelectedId();
        refInputIndex = id >= 2 ? id - 1 : 0;
        applyReference();
    };
    for (auto* b : { &fftSizeBox, &windowBox, &smoothingBox, &micInputBox, &refInputBox })
        addAndMakeVisible (b);
    refreshInputChoices();

    refButton.setClickingTogglesState (true);
    // useRefInput is the state that counts; the button's text and toggle are set from it after
    // each click, so they cannot drift apart from what applyReference sent.
    refButton.onClick = [this]
    {
        useRefInput = ! useRefInput;
        applyReference();
        refButton.setButtonText (useRefInput ? "Ref: ON" : "Ref: OFF");
        refButton.setToggleState (useRefInput, juce::dontSendNotification);
    };
    addAndMakeVisible (refButton);
    storeButton.setColour (juce::TextButton::buttonColourId, Palette::SoundMeter::storeFace);
    storeButton.setColour (juce::TextButton::textColourOffId, Palette::liveBlue);
    storeButton.onClick = [this] { store(); };
    addAndMakeVisible (storeButton);

    statusLabel.setColour (juce::Label::textColourId, Palette::bodyText);
    statusLabel.setFont (juce::Font (11.0f));
    addAndMakeVisible (statusLabel);

    stylePrimaryButton (startButton);
    startButton.setComponentID ("Start"); // named so while it reads "Stop"
    startButton.onClick = [this]
    {
        if (running)
            stopActivity();
        else
            startMeasurement();
    };
    addAndMakeVisible (startButton);

    rowsContent.setSize (162, 400);
    // The false leaves ownership of rowsContent with the panel; the viewport must not delete it.
    rowsViewport.setViewedComponent (&rowsContent, false);
    rowsViewport.setScrollBarsShown (true, false);
    addAndMakeVisible (rowsViewport);
    rebuildSourceRows();
    juce::Component::SafePointer<SoundMeterPanel> safe (this);
    // The first layout is queued on the message loop, and the panel may be destroyed before the
    // message arrives. The SafePointer then reads null and the call is skipped.
    juce::MessageManager::callAsync ([safe] { if (safe != nullptr) safe->setChartCount (3); });

    startMeasurement();
}

// The callback is removed here whatever stopActivity did, since stopActivity removes it only while
// running is set. This has to come before the transfer function and the members are destroyed,
// because the audio thread may be using them until then.
SoundMeterPanel::~SoundMeterPanel()
{
    stopActivity();
    engine.deviceManager.removeAudioCallback (&audio);
    transferFunction.reset();
}

// Starts from empty averages, so nothing from an earlier run is mixed in. running must be set
// before the last two calls, as both read it to decide whether to subscribe to spectra and to
// tick.
void SoundMeterPanel::startMeasurement()
{
    haveSpectrumEnd = false;
    lpfState.clear();
    fifo.reset();
    // The bench's analyser is fed only while the generator plays, which enables it: a
    // meter that only reads the level starts no analyser thread.
    if (transferFunction != nullptr)
    {
        transferFunction->setSampleRate (audio.sampleRate());
        transferFunction->reset();
    }
    engine.addScreenCallback (&audio);
    running = true;
    startButton.setButtonText ("Stop");
    styleStopButton (startButton);
    followSpectraWhileShown();
    tickWhileNeeded();
}

// Brings the timer in line with the current state, so it is called after each change of running,
// visibility or generator. A hidden panel still ticks while the generator plays, which keeps bench
// results coming in.
void SoundMeterPanel::tickWhileNeeded()
{
    const bool wanted = running && (isVisible() || audio.bench.playing.load());
    if (! wanted)
        stopTimer();
    else if (! isTimerRunning())
        startTimer (tickMs);
}

// Takes a reading without waiting for the timer, which stands still while the panel is hidden and
// the generator is off. It does nothing when stopped, as the meter is not being fed then.
void SoundMeterPanel::refreshLevel()
{
    if (running)
        updateLevel();
}

// Can be called again when already stopped. The generator goes off first, so the engine's own
// signal is restored, and the timer is stopped after that: setGeneratorOn ends in tickWhileNeeded,
// which may start the timer while running is still true.
void SoundMeterPanel::stopActivity()
{
    setGeneratorOn (false);
    stopTimer();
    micSpectra.release();
    if (transferFunction != nullptr)
        transferFunction->setEnabled (false);
    if (running)
        engine.deviceManager.removeAudioCallback (&audio);
    running = false;
    startButton.setButtonText ("Start");
    stylePrimaryButton (startButton);
}

// An offset that is not calibrated or not finite counts as 0, so the level then reads as plain
// dBFS instead of turning into NaN.
void SoundMeterPanel::setCalibration (float offsetDb, bool calibrated)
{
    // The microphone's offset makes its dBFS read as dB SPL. The bench's magnitude is a
    // transfer function (output over input), which that offset does not change: its own
    // offset stays the user's.
    splOffset = calibrated && std::isfinite (offsetDb) ? offsetDb : 0.0f;
}

// Works out the offset from the meter's current window. Either refusal returns before splOffset is
// touched, so a failed attempt keeps the earlier calibration. An accepted offset shows in the
// level from the next updateLevel on.
void SoundMeterPanel::calibrate()
{
    const auto outcome = calibrationOffsetFor (audio.meter.readWindow(), splOffset);
    switch (outcome.check)
    {
        case CalibrationCheck::tooQuiet:
            setStatus (juce::String::fromUTF8 ("교정하지 않았습니다: 입력이 너무 작습니다 (-80 dBFS 미만). 94 dB 교정기를 마이크에 씌우고 다시 누르세요."),
                       Palette::softRed);
            return;
        case CalibrationCheck::clipped:
            setStatus (juce::String::fromUTF8 ("교정하지 않았습니다: 입력이 클리핑됩니다 (-1 dBFS 초과). 입력 게인을 낮추고 다시 누르세요."),
                       Palette::softRed);
            return;
        case CalibrationCheck::accepted:
            break;
    }
    splOffset = outcome.offsetDb;
    setStatus (juce::String::fromUTF8 ("교정했습니다: 오프셋 ") + offsetText (splOffset), levelGreen);
}

// Stores the offset and shows it. Curves already on the charts do not move: updateBench adds the
// offset when it takes the next valid result. Unlike the reference trim, the value is not limited
// to a range.
void SoundMeterPanel::setMagnitudeOffset (float offsetDb)
{
    magnitudeOffset = offsetDb;
    offsetLabel.setText (offsetText (magnitudeOffset), juce::dontSendNotification);
}

void SoundMeterPanel::offsetTyped()
{
    // A text that is not a number leaves the offset as it was.
    const auto typed = readDecibelText (offsetLabel.getText());
    const float v = typed ? (float) *typed : magnitudeOffset;
    // A number too large for a float becomes infinite in the conversion above, and the finite
    // check keeps it out of the magnitude curve.
    setMagnitudeOffset (std::isfinite (v) ? v : magnitudeOffset);
}

void SoundMeterPanel::setStatus (const juce::String& text, juce::Colour colour)
{
    statusLabel.setColour (juce::Label::textColourId, colour);
    statusLabel.setText (text, juce::dontSendNotification);
}

void SoundMeterPanel::timerCallback()
{
    // The spectrum comes first, because updateBench needs to know whether this tick brought a new
    // one to redraw the spectrum and spectrogram views.
    const bool newSpectrum = updateSpectrumAverage();
    updateLevel();
    updateBench (newSpectrum);
}

void SoundMeterPanel::updateLevel()
{
    // The position is taken before the window is read: the window then ends at or after
    // it, so "since" never takes an older window for a newer one.
    levelReadAt = audio.meter.samplesPushed();
    // The meter's level is in dBFS and the offset moves it to SPL: -30 dBFS with an offset of 124
    // reads 94 dB.
    currentLevelDb = audio.meter.readWindow().levelDb + splOffset;
    // Latches once a full window of samples has been pushed. Before that the window is only partly
    // filled, and hasLevelReadingSince reports false.
    levelRead = levelRead || levelReadAt >= (std::uint64_t) audio.meter.windowSamples();
    if (isVisible())
        levelLabel.setText (juce::String (currentLevelDb, 1) + weightingSuffix (audio.meter.getWeighting()),
                            juce::dontSendNotification);
}

// True when the last reading's window lies wholly after the given position. With a window of 4800
// samples and position 10000, a reading taken at 14800 counts and one at 14799 does not. The
// positions are unsigned, so levelReadAt >= position must be tested before the subtraction, which
// would otherwise wrap to a huge value.
bool SoundMeterPanel::hasLevelReadingSince (std::uint64_t position) const noexcept
{
    return levelRead && levelReadAt >= position && levelReadAt - position >= (std::uint64_t) audio.meter.windowSamples();
}

// Returns true only when a new spectrum has gone into averagedSpectrum. Counting one spectrum
// twice would weight it double in the average and push a duplicate frame into the spectrogram.
bool SoundMeterPanel::updateSpectrumAverage()
{
    // The analyser hands out its newest spectrum whether or not it was handed out before;
    // the sample count it was computed at tells a new one.
    std::uint64_t endSample = 0;
    // micSpectra becomes active only in followSpectraWhileShown, which requires an analyser, so
    // testing it first also guards the pointer used next.
    if (! micSpectra.isActive() || ! engine.inputAnalyser->getSpectrum (spectrum, &endSample) || spectrum.empty())
        return false;
    // haveSpectrumEnd tells whether lastSpectrumEnd belongs to this run. Without it, a first
    // spectrum whose count happened to equal the old one would be skipped.
    if (haveSpectrumEnd && endSample == lastSpectrumEnd)
        return false;
    haveSpectrumEnd = true;
    lastSpectrumEnd = endSample;

    // The microphone's correction is applied before averaging, so each averaging mode works on
    // corrected values and none has to apply it again.
    MicCalibration::getInstance().applyTo (spectrum, audio.sampleRate());
    const auto amount = chosenAveragingAmount();
    const auto mode = chosenAveraging();
    if (mode == SpectrumAveraging::off)
    {
        averagedSpectrum = spectrum;
    }
    else if (mode == SpectrumAveraging::lowPass)
    {
        // The filter's memory is lpfState, carried from one spectrum to the next; averagedSpectrum
        // is the output that the charts read in each of the three modes.
        lpfAverageInto (lpfState, spectrum, lpfAveragingAlpha (amount.lowPassHz));
        averagedSpectrum = lpfState;
    }
    else
    {
        // The depth is set only when it differs from the one in use, so the spectra already
        // collected are not disturbed on each call.
        if (fifo.getWindow() != amount.fifoDepth)
            fifo.setWindow (amount.fifoDepth);
        fifo.push (spectrum);
        fifo.getMean (averagedSpectrum);
    }
    return true;
}

void SoundMeterPanel::paint (juce::Graphics& g)
{
    g.fillAll (panelBackground);
}

// Places two rows of controls in a 56 px bar at the bottom, a side column of at most 170 px on the
// right, and the charts in what remains. It also runs when only the chart count changes.
void SoundMeterPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w <= 0 || h <= 0)
        return;

    const int bar = std::min (h, 56);
    // The charts' total height, which is also the top of the control bar.
    const int b = h - bar;
    RowLayout::placeInLine ({ 4, b + 4, w - 8, 23 },
                            { { &startButton, 62, 4 }, { &averagingModeBox, 64 }, { &averagingAmountBox, 88, 4 },
                              { &calibrateButton, 84, 4 }, { &offsetDown, 18 }, { &offsetLabel, 58 }, { &offsetUp, 18, 6 },
                              { &trimDown, 18 }, { &trimLabel, 58 }, { &trimUp, 18, 4 }, { &weightingBox, 74 },
                              { &levelLabel, 74 }, { &delayButton, 82 }, { &deltaLabel, 62 } },
                            { 1, 0 });

    // The status takes what the second row leaves up to the store button.
    auto rest = RowLayout::placeInLine ({ 4, b + 29, w - 8, 23 },
                                        { { &fftSizeBox, 108 }, { &windowBox, 96 }, { &smoothingBox, 92 },
                                          { &micInputBox, 76 }, { &refInputBox, 76 }, { &refButton, 80 } },
                                        { 1, 0 });
    statusLabel.setBounds (rest.removeFromLeft (std::max (0, rest.getWidth() - 65)).reduced (1, 0));
    storeButton.setBounds (w - 65, b + 29, 60, 23);

    const int side = std::min (w, 170);
    const int c = w - side;
    const int x = c + 5;
    layoutBox.setBounds (x, 5, 160, 22);
    generatorToggle.setBounds (x, 33, (int) (162 * 0.72) - 2, 20);
    zeroDbLabel.setBounds (x + 116, 33, 44, 20);
    outputBox.setBounds (x, 57, 160, 20);
    // The list starts at 84 and ends at h - 60, 4 px above the bar; a panel lower than 144 px
    // gives it no height.
    rowsViewport.setBounds (c + 4, 84, 162, std::max (0, h - 144));

    const int n = chartCount;
    for (int k = 0; k < 3; ++k)
    {
        auto& chart = *charts[(size_t) k];
        chart.setVisible (k < n);
        // Each height is the difference of two rounded edges, so the charts fill b without a gap:
        // b = 500 with three charts gives tops 0, 166 and 333 and heights 166, 167 and 167. Using
        // b / n for each height would leave 2 px uncovered.
        chart.setBounds (k < n ? juce::Rectangle<int> (0, k * b / n, c, (k + 1) * b / n - k * b / n) : juce::Rectangle<int>());
    }
}

//==============================================================================
// Bench

void SoundMeterPanel::setGeneratorOn (bool on)
{
    generatorToggle.setToggleState (on, juce::dontSendNotification);
    if (on && ! audio.bench.playing.load())
    {
        enginePause.pause();   // the bench's noise replaces the engine's own signal
        if (transferFunction != nullptr)
        {
            // Old results are cleared before the analyser is enabled and before the noise starts,
            // so the first results come from this run.
            transferFunction->reset();
            transferFunction->setEnabled (true);
        }
    }
    // The engine's signal is paused before the noise starts and restored only after the noise is
    // told to stop, which keeps the two from being asked to play together.
    audio.bench.playing.store (on);
    if (! on)
        enginePause.restore();
    tickWhileNeeded();
}

// Sends either the chosen input or the marker for the generator's own signal as the reference. It
// has to run after each change of useRefInput or refInputIndex, since the player sees only this
// combined value.
void SoundMeterPanel::applyReference()
{
    audio.bench.referenceInput.store (useRefInput ? refInputIndex : PinkNoisePlayer::generatedReference);
}

// Limits the trim to +/-40 dB and sends it as a linear gain, 10^(dB/20): 20 dB gives 10, -6 dB
// about 0.5, and the limits 0.01 and 100. A value that is not finite keeps the old trim. The label
// is rewritten from the result, so a typed 50 shows as 40.00dB.
void SoundMeterPanel::applyRefTrim (float db)
{
    refLevelDb = std::isfinite (db) ? juce::jlimit (-40.0f, 40.0f, db) : refLevelDb;
    audio.bench.referenceGain.store (std::pow (10.0f, 0.05f * refLevelDb));
    trimLabel.setText (offsetText (refLevelDb), juce::dontSendNotification);
}

// Id 2, and also a box with no selection, gives FIFO.
SpectrumAveraging SoundMeterPanel::chosenAveraging() const
{
    const int id = averagingModeBox.getSelectedId();
    return id == 1 ? SpectrumAveraging::lowPass : id == 3 ? SpectrumAveraging::off : SpectrumAveraging::fifo;
}

// An id outside the table, including 0 for no selection, falls back to the last entry, so the
// index is valid as long as the table is not empty.
SpectrumAveragingAmount SoundMeterPanel::chosenAveragingAmount() const
{
    const int id = averagingAmountBox.getSelectedId();
    const int last = (int) spectrumAveragingAmounts.size();
    return spectrumAveragingAmounts[(size_t) (id >= 1 && id <= last ? id : last) - 1];
}

// Returns points per octave, with 0 meaning no smoothing. Callers must test for 0 before they take
// 1 / ppo as the width in octaves.
int SoundMeterPanel::chosenSmoothingPpo() const
{
    // "ppo:off", "ppo:6", "ppo:12", "ppo:24"
    constexpr int pointsPerOctave[] = { 0, 6, 12, 24 };
    const int id = smoothingBox.getSelectedId();
    return id >= 1 && id <= 4 ? pointsPerOctave[id - 1] : 0;
}

// Runs at the end of each updateBench instead of from the boxes' handlers. That way a changed
// sample rate is picked up as well, and the comparison with settingsInUse keeps unchanged settings
// from being sent on each tick.
void SoundMeterPanel::writeAnalyserSettings()
{
    if (transferFunction == nullptr)
        return;
    // The FFT box's items are the orders less 11, the window box's the worker's types plus 1.
    const auto s = benchAnalyserSettings (fftSizeBox.getSelectedId() + 11, chosenAveraging(),
                                          windowBox.getSelectedId() - 1, audio.sampleRate());
    if (settingsWritten && sameSettings (s, settingsInUse))
        return;
    transferFunction->setSettings (s);
    settingsInUse = s;
    settingsWritten = true;
}

// Takes over a new bench result, if there is one, and then feeds each visible chart the curve its
// view needs. A result marked invalid is ignored, so the previous curves stay up and can still be
// stored.
void SoundMeterPanel::updateBench (bool newSpectrum)
{
    bool newResult = false;
    if (transferFunction != nullptr && transferFunction->hasNewResults.load())
    {
        const auto r = transferFunction->getResults();
        if (r.valid)
        {
            newResult = true;
            impulse = r.impulse;
            delayMs = r.delayMs;
            peakIndex = r.peakIndex;
            const int ppo = chosenSmoothingPpo();
            // The order matters: microphone correction, then smoothing, then the user's offset.
            // The work is done on a copy of the raw result, so neither correction nor offset
            // builds up from one result to the next.
            magnitude = r.magnitudeDb;
            MicCalibration::getInstance().applyTo (magnitude, r.sampleRate);
            if (ppo > 0)
                smoothMagnitudeDb (magnitude, 1.0f / (float) ppo, BinZero::followsBinOne);
            if (std::abs (magnitudeOffset) > 0.001f)
                for (auto& v : magnitude)
                    v += magnitudeOffset;
            phase = r.phaseDeg;
            coherence = r.coherence;
            if (! phase.empty())
            {
                // The result's peak time is worked into the phase before the smoothing, so
                // neighbouring points are averaged with the delay already accounted for. The
                // coherence goes along as a further input to the smoothing.
                addDelayToPhase (phase, audio.sampleRate(), r.peakMs);
                if (ppo > 0)
                    smoothPhase (phase, audio.sampleRate(), 1.0f / (float) ppo, &coherence);
            }
            groupDelay = r.groupDelayMs;

            delayButton.setButtonText (juce::String (delayMs, 2) + "ms");
            // A negative refDelay means no reference is set. With a reference of 5.00 ms, a delay
            // of 5.05 reads "+0.05ms" in emerald, as it is within 0.1 ms; 5.30 reads "+0.30ms" in
            // amber, and 4.70 reads "-0.30ms" in soft red.
            if (refDelay >= 0.0f)
            {
                const float d = delayMs - refDelay;
                deltaLabel.setText ((d >= 0.0f ? "+" : "") + juce::String (d, 2) + "ms", juce::dontSendNotification);
                deltaLabel.setColour (juce::Label::textColourId,
                                      (std::abs (d) < 0.1f ? Palette::emerald : d > 0.0f ? Palette::amber : Palette::softRed));
            }
        }
    }

    for (int i = 0; i < (int) charts.size(); ++i)
    {
        auto& chart = *charts[(size_t) i];
        auto& shown = liveViewShown[(size_t) i];
        if (i >= chartCount || ! chart.isVisible())
        {
            // Forgetting the view makes a chart that is shown again count as changed, so it gets
            // the current curve at once instead of waiting for the next result.
            shown.reset();
            continue;
        }
        const auto view = chart.getType();
        // shown is empty until a chart has been fed, and an empty optional differs from each view,
        // so the first pass counts as a change too.
        const bool viewChanged = shown != view;
        if (view == MeasurementView::spectrogram)
        {
            // A frame per new spectrum: the spectrogram stands still while nothing arrives.
            if (newSpectrum && ! averagedSpectrum.empty())
                chart.pushFrame (averagedSpectrum, audio.sampleRate());
            shown = view;
            continue;
        }
        // The spectrum view follows the mic's average and the other curves follow the bench, so
        // each redraws only when its own source has moved on.
        const bool fresh = view == MeasurementView::spectrum ? newSpectrum : newResult;
        if (! fresh && ! viewChanged)
            continue;
        const std::vector<float>* curve = view == MeasurementView::impulse    ? &impulse
                                        : view == MeasurementView::phase      ? &phase
                                        : view == MeasurementView::coherence  ? &coherence
                                        : view == MeasurementView::groupDelay ? &groupDelay
                                        : view == MeasurementView::spectrum   ? &averagedSpectrum
                                                                              : &magnitude;
        // Leaving here without setting shown keeps the view marked as changed, so the chart is
        // tried again on each tick until its curve has data.
        if (curve->empty())
            continue;
        SMChart::Trace t;
        t.values = *curve;
        t.sampleRate = audio.sampleRate();
        t.delayMs = delayMs;
        t.peakIndex = peakIndex;
        t.colour = Palette::liveBlue.getARGB();
        t.name = "Measurement";
        t.isTime = view == MeasurementView::impulse;
        chart.setLiveTrace (std::move (t));
        shown = view;
    }

    writeAnalyserSettings();
}

// Keeps a copy of the curves as they stand, with the smoothing and magnitude offset already in
// them; later changes to those settings do not alter stored entries. Nothing is stored before the
// first result.
void SoundMeterPanel::store()
{
    if (impulse.empty() && magnitude.empty())
        return;
    StoredMeasurement m;
    m.impulse = impulse;
    m.magnitude = magnitude;
    m.phase = phase;
    m.coherence = coherence;
    m.groupDelay = groupDelay;
    m.delayMs = delayMs;
    m.peakIndex = peakIndex;
    m.sampleRate = audio.sampleRate();
    // The name and colour are not filled in above; they are read back from the list's entry, so
    // the charts and the rows use the same ones.
    const auto& s = stored[stored.store (std::move (m))];

    for (auto& chart : charts)
    {
        const auto view = chart->getType();
        // A chart on the spectrum or spectrogram view has no stored curve of its own kind and is
        // given the magnitude.
        const auto& curve = view == MeasurementView::impulse    ? s.impulse
                          : view == MeasurementView::phase      ? s.phase
                          : view == MeasurementView::coherence  ? s.coherence
                          : view == MeasurementView::groupDelay ? s.groupDelay
                                                                : s.magnitude;
        if (curve.empty())
            continue;
        SMChart::Trace t;
        t.values = curve;
        t.sampleRate = s.sampleRate;
        t.delayMs = s.delayMs;
        t.peakIndex = s.peakIndex;
        t.colour = s.colour;
        t.isTime = view == MeasurementView::impulse;
        chart->setTrace (s.name, std::move (t));
    }
    rebuildSourceRows();
}

void SoundMeterPanel::renameStored (int index, const juce::String& text)
{
    if (index < 0 || index >= stored.size())
        return;
    // A copy, because the charts know the trace by its old name and the list's entry has changed
    // by the time they are told.
    const auto oldName = stored[index].name;
    if (stored.rename (index, text) == StoredMeasurementList::RenameResult::renamed)
        for (auto& chart : charts)
            chart->renameTrace (oldName, stored[index].name);
    // Refused names (empty or in use) show the old name again.
    rebuildSourceRows();
}

void SoundMeterPanel::deleteStored (int index)
{
    if (index < 0 || index >= stored.size())
        return;
    // The charts go first, since they find the trace by a name that is lost once the entry is
    // removed. Later entries then move down by one, and the rebuild gives each row its new index.
    for (auto& chart : charts)
        chart->removeTrace (stored[index].name);
    stored.remove (index);
    rebuildSourceRows();
}

void SoundMeterPanel::cycleColour (int index)
{
    if (index < 0 || index >= stored.size())
        return;
    stored[index].colour = nextBenchColour (stored[index].colour);
    for (auto& chart : charts)
        chart->setTraceColour (stored[index].name, stored[index].colour);
    rebuildSourceRows();
}

// Sets the current delay as the reference, or clears the one that is set. The delta starts at zero
// and is updated with the next valid result.
void SoundMeterPanel::clickDelayButton()
{
    if (refDelay >= 0.0f)
    {
        refDelay = -1.0f;
        delayButton.setColour (juce::TextButton::buttonColourId, Palette::SoundMeter::delayFace);
        delayButton.setColour (juce::TextButton::textColourOffId, Palette::softBlue);
        deltaLabel.setText ("---", juce::dontSendNotification);
        deltaLabel.setColour (juce::Label::textColourId, dimBlue);
    }
    else
    {
        refDelay = delayMs;
        delayButton.setColour (juce::TextButton::buttonColourId, Palette::SoundMeter::delayReferenceFace);
        delayButton.setColour (juce::TextButton::textColourOffId, Palette::emerald);
        deltaLabel.setText ("+0.00ms", juce::dontSendNotification);
        deltaLabel.setColour (juce::Label::textColourId, levelGreen);
    }
    // The impulse charts get the cleared value as well: -1 tells them that there is no reference.
    for (auto& chart : charts)
        if (chart->getType() == MeasurementView::impulse)
            chart->setReferenceMs (refDelay);
}

void SoundMeterPanel::setChartCount (int n)
{
    chartCount = juce::jlimit (1, 3, n);
    resized();
}

// Rebuilds both input lists from the device's active inputs and pulls the selections into range.
// With two active inputs, an index of 3 becomes 1 and shows as "M:2". Without a device each list
// still has one entry, but is disabled.
void SoundMeterPanel::refreshInputChoices()
{
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    const int a = device != nullptr ? device->getActiveInputChannels().countNumberOfSetBits() : 0;
    const int last = a >= 2 ? a - 1 : 0;
    micInputBox.clear (juce::dontSendNotification);
    refInputBox.clear (juce::dontSendNotification);
    for (int i = 1; i <= std::max (a, 1); ++i)
    {
        micInputBox.addItem ("M:" + juce::String (i), i);
        refInputBox.addItem ("R:" + juce::String (i), i);
    }
    const int mic = std::clamp (engine.micInputChannel.load(), 0, last);
    const int ref = std::clamp (refInputIndex, 0, last);
    micInputBox.setSelectedId (mic + 1, juce::dontSendNotification);
    refInputBox.setSelectedId (ref + 1, juce::dontSendNotification);
    micInputBox.setEnabled (a > 1);
    refInputBox.setEnabled (a > 1);
    // The clamped index goes to the engine but not to ReferenceLevels, so a device with fewer
    // inputs does not overwrite the saved choice.
    engine.micInputChannel.store (mic);
    refInputIndex = ref;
    applyReference();
}

void SoundMeterPanel::followSpectraWhileShown()
{
    // The level is measured from construction on, shown or not; the averaged spectrum
    // feeds only this screen's own views, so the analyser works for it only while they
    // can be seen. Averaging starts afresh each time they can, as at the start.
    const bool wanted = running && isVisible() && engine.inputAnalyser != nullptr;
    // Nothing to do when the subscription already matches; going on would clear a running average
    // each time this is called.
    if (wanted == micSpectra.isActive())
        return;

    if (wanted)
    {
        haveSpectrumEnd = false;
        lpfState.clear();
        fifo.reset();
        micSpectra = engine.inputAnalyser->subscribe();
    }
    else
    {
        micSpectra.release();
    }
}

// Catches up on what may have changed while the panel was hidden: the set of active inputs and the
// layout.
void SoundMeterPanel::visibilityChanged()
{
    followSpectraWhileShown();
    tickWhileNeeded();
    if (isVisible())
    {
        refreshInputChoices();
        resized();
    }
}

// Builds the rows anew from the stored list. The handlers capture an index, not an entry, so each
// change to the list's order or length must end here; otherwise a row would act on the wrong
// measurement.
void SoundMeterPanel::rebuildSourceRows()
{
    rowsContent.removeAllChildren();
    sourceRows.clear();
    // Leaves 8 px beside the rows for the scroll bar. Before the first layout the viewport has no
    // width, and 154 is what its later 162 px gives.
    const int w = rowsViewport.getWidth() < 11 ? 154 : rowsViewport.getWidth() - 8;

    auto* live = new SourceRow ("Measurement", Palette::liveBlue, {}, true, showLive, w);
    sourceRows.add (live);
    live->setBounds (0, 4, w, 38);
    live->badge.onClick = [this, live]
    {
        showLive = live->badge.getToggleState();
        for (auto& chart : charts)
            chart->setShowLive (showLive);
    };
    rowsContent.addAndMakeVisible (live);

    for (int i = 0; i < stored.size(); ++i)
    {
        const auto& m = stored[i];
        auto* row = new SourceRow (m.name, juce::Colour (m.colour), juce::String (m.delayMs, 2) + "ms", false, m.visible, w);
        sourceRows.add (row);
        // Rows are 38 px high at a pitch of 40, below the live row: the first stored row starts at
        // 44, the second at 84.
        row->setBounds (0, 44 + 40 * i, w, 38);
        // A queued call can arrive after the list has shrunk, so cycleColour, renameStored and
        // deleteStored each check the index again.
        row->swatch.onClick = [this, i] { juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<SoundMeterPanel> (this), i]
                                                                          { if (safe != nullptr) safe->cycleColour (i); }); };
        // Runs directly inside the click, which is possible because it changes only the entry and
        // the charts and does not rebuild the rows.
        row->badge.onClick = [this, i, row]
        {
            stored[i].visible = row->badge.getToggleState();
            for (auto& chart : charts)
                chart->setTraceVisible (stored[i].name, stored[i].visible);
        };
        // The row is rebuilt by these actions, so they run after the click has returned.
        row->nameLabel.onTextChange = [this, i, row]
        {
            // The text is read now and carried in the message, because the row and its label may
            // be gone when the message runs.
            const auto text = row->nameLabel.getText();
            juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<SoundMeterPanel> (this), i, text]
                                             { if (safe != nullptr) safe->renameStored (i, text); });
        };
        row->deleteButton.onClick = [this, i]
        {
            juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<SoundMeterPanel> (this), i]
                                             { if (safe != nullptr) safe->deleteStored (i); });
        };
        rowsContent.addAndMakeVisible (row);
    }
    // At least as high as the viewport, and higher once the rows need it: five stored rows take 44
    // + 200 + 4 = 248 px.
    rowsContent.setSize (std::max (w, 1), std::max (44 + 40 * stored.size() + 4, rowsViewport.getHeight()));
}
