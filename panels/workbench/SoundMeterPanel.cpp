#include "panels/workbench/SoundMeterPanel.h"

#include "engine/DspHelpers.h"
#include "engine/MicCalibration.h"
#include "panels/common/ButtonStyling.h"

#include <cmath>

namespace
{
const juce::Colour panelBackground { 0xff07101c };
const juce::Colour levelGreen { 0xff34d399 };
const juce::Colour dimBlue { 0xff3d5978 };
const juce::Colour stepperText { 0xff4a90d9 };

juce::String offsetText (float db) { return juce::String (db, 2) + "dB"; }

void styleStepperButton (juce::TextButton& b)
{
    b.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0d1828));
    b.setColour (juce::TextButton::textColourOffId, stepperText);
}

// Places items left to right in a row; each slot takes its width or what is left, the
// item sits one pixel inside it and is two pixels narrower.
struct RowPlacer
{
    int x, right, y, h;
    void place (juce::Component* c, int slot)
    {
        const int w = std::max (0, std::min (slot, right - x));
        if (c != nullptr)
            c->setBounds (x + 1, y, std::max (0, w - 2), h);
        x += w;
    }
    void gap (int w) { x += std::max (0, std::min (w, right - x)); }
};
} // namespace

SoundMeterPanel::SoundMeterPanel (AudioEngine& e) : engine (e)
{
    averagingModeBox.addItemList ({ "LPF", "FIFO", "Off" }, 1);
    averagingModeBox.setSelectedId (1, juce::dontSendNotification);
    averagingAmountBox.addItemList ({ "0.25Hz/4", "0.5Hz/8", "1Hz/16", "FIFO 32", "FIFO 64", "FIFO 100" }, 1);
    averagingAmountBox.setSelectedId (1, juce::dontSendNotification);
    averagingModeBox.onChange = [this] { lpfState.clear(); fifo.reset(); };
    averagingAmountBox.onChange = [this] { lpfState.clear(); fifo.reset(); };
    addAndMakeVisible (averagingModeBox);
    addAndMakeVisible (averagingAmountBox);

    weightingBox.addItemList ({ "Z (flat)", "A", "C" }, 1);
    weightingBox.onChange = [this]
    {
        const int id = weightingBox.getSelectedId();
        meter.setWeighting (id <= 0 ? 0 : std::min (id - 1, 2));
    };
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
    offsetLabel.setColour (juce::Label::backgroundColourId, juce::Colour (0xff0a1830));
    offsetLabel.setEditable (true, false, false);
    offsetLabel.onTextChange = [this] { offsetTyped(); };
    addAndMakeVisible (offsetLabel);

    levelLabel.setText ("94 dB", juce::dontSendNotification);
    levelLabel.setColour (juce::Label::textColourId, levelGreen);
    levelLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (levelLabel);

    statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xff9a9aa2));
    statusLabel.setFont (juce::Font (11.0f));
    addAndMakeVisible (statusLabel);

    stylePrimaryButton (startButton);
    startButton.onClick = [this]
    {
        if (running)
            stopActivity();
        else
            startMeasurement();
    };
    addAndMakeVisible (startButton);

    startMeasurement();
}

SoundMeterPanel::~SoundMeterPanel()
{
    stopActivity();
}

void SoundMeterPanel::startMeasurement()
{
    lpfState.clear();
    fifo.reset();
    engine.deviceManager.addAudioCallback (this);
    running = true;
    startButton.setButtonText ("Stop");
    styleStopButton (startButton);
    startTimer (66);
}

void SoundMeterPanel::stopActivity()
{
    stopTimer();
    if (running)
        engine.deviceManager.removeAudioCallback (this);
    running = false;
    startButton.setButtonText ("Start");
    stylePrimaryButton (startButton);
}

void SoundMeterPanel::setCalibration (float offsetDb, bool calibrated)
{
    const float o = calibrated && std::isfinite (offsetDb) ? offsetDb : 0.0f;
    splOffset = o;
    magnitudeOffset = o;
    offsetLabel.setText (offsetText (o), juce::dontSendNotification);
}

void SoundMeterPanel::calibrate()
{
    const auto outcome = calibrationOffsetFor (meter.readWindow(), splOffset);
    switch (outcome.check)
    {
        case CalibrationCheck::tooQuiet:
            setStatus (juce::String::fromUTF8 ("교정하지 않았습니다: 입력이 너무 작습니다 (-80 dBFS 미만). 94 dB 교정기를 마이크에 씌우고 다시 누르세요."),
                       juce::Colour (0xfff87171));
            return;
        case CalibrationCheck::clipped:
            setStatus (juce::String::fromUTF8 ("교정하지 않았습니다: 입력이 클리핑됩니다 (-1 dBFS 초과). 입력 게인을 낮추고 다시 누르세요."),
                       juce::Colour (0xfff87171));
            return;
        case CalibrationCheck::accepted:
            break;
    }
    splOffset = outcome.offsetDb;
    magnitudeOffset = outcome.offsetDb;
    offsetLabel.setText (offsetText (magnitudeOffset), juce::dontSendNotification);
    setStatus (juce::String::fromUTF8 ("교정했습니다: 오프셋 ") + offsetText (splOffset), levelGreen);
}

void SoundMeterPanel::setMagnitudeOffset (float offsetDb)
{
    magnitudeOffset = offsetDb;
    offsetLabel.setText (offsetText (magnitudeOffset), juce::dontSendNotification);
}

void SoundMeterPanel::offsetTyped()
{
    // A text that is not a number leaves the offset as it was.
    const auto text = offsetLabel.getText().trim().upToFirstOccurrenceOf ("dB", false, true).trim();
    if (text.isEmpty() || ! text.containsOnly ("0123456789.+-eE") || ! text.containsAnyOf ("0123456789"))
    {
        offsetLabel.setText (offsetText (magnitudeOffset), juce::dontSendNotification);
        return;
    }
    const float v = text.getFloatValue();
    setMagnitudeOffset (std::isfinite (v) ? v : magnitudeOffset);
}

void SoundMeterPanel::setStatus (const juce::String& text, juce::Colour colour)
{
    statusLabel.setColour (juce::Label::textColourId, colour);
    statusLabel.setText (text, juce::dontSendNotification);
}

void SoundMeterPanel::timerCallback()
{
    updateSpectrumAverage();
    updateLevel();
}

void SoundMeterPanel::updateLevel()
{
    currentLevelDb = meter.readWindow().levelDb + splOffset;
    levelLabel.setText (juce::String (currentLevelDb, 1) + weightingSuffix (meter.getWeighting()),
                        juce::dontSendNotification);
}

void SoundMeterPanel::updateSpectrumAverage()
{
    if (engine.inputAnalyser == nullptr || ! engine.inputAnalyser->getSpectrum (spectrum) || spectrum.empty())
        return;

    MicCalibration::getInstance().applyTo (spectrum, sampleRate);
    const int mode = averagingModeBox.getSelectedId();
    const int amount = averagingAmountBox.getSelectedId();
    if (mode == 3)
    {
        averagedSpectrum = spectrum;
    }
    else if (mode == 1)
    {
        lpfAverageInto (lpfState, spectrum, lpfAveragingAlpha (amount));
        averagedSpectrum = lpfState;
    }
    else
    {
        if (fifo.getWindow() != fifoAveragingDepth (amount))
            fifo.setWindow (fifoAveragingDepth (amount));
        fifo.push (spectrum);
        fifo.getMean (averagedSpectrum);
    }
}

void SoundMeterPanel::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                                        int numOutputs, int numSamples,
                                                        const juce::AudioIODeviceCallbackContext&)
{
    for (int ch = 0; ch < numOutputs; ++ch)
        if (outputs[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);

    if (const float* mic = micInputOf (inputs, numInputs, engine.micInputChannel.load (std::memory_order_relaxed)))
        meter.pushBlock (mic, numSamples);
}

void SoundMeterPanel::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const double rate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
    meter.prepare (rate);
    sampleRate = meter.getSampleRate();
}

void SoundMeterPanel::paint (juce::Graphics& g)
{
    g.fillAll (panelBackground);
}

void SoundMeterPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w <= 0 || h <= 0)
        return;

    const int bar = std::min (h, 56);
    const int b = h - bar;
    RowPlacer row1 { 4, w - 4, b + 4, 23 };
    row1.place (&startButton, 62);
    row1.gap (4);
    row1.place (&averagingModeBox, 52);
    row1.place (&averagingAmountBox, 68);
    row1.gap (4);
    row1.place (&calibrateButton, 84);
    row1.gap (4);
    row1.place (&offsetDown, 18);
    row1.place (&offsetLabel, 58);
    row1.place (&offsetUp, 18);
    row1.gap (6);
    row1.gap (18 + 58 + 18);   // reference trim stepper
    row1.gap (4);
    row1.place (&weightingBox, 74);
    row1.place (&levelLabel, 74);

    RowPlacer row2 { 4, w - 4, b + 29, 23 };
    row2.gap (108 + 96 + 92 + 76 + 76 + 80);
    row2.place (&statusLabel, w - 65 - 4 - row2.x - 4);
}
