/*
 * Turns the controls' settings into values on a tone player, and the player's recording into bars
 * and a result line. Starting a run pauses the engine's signal, registers the player and starts a
 * timer; each tick goes through analyseNewest to showAnalysis. stopActivity undoes those steps,
 * and the running flag turns a repeated start or stop into a no-op.
 */
#include "panels/sweep/THDPanel.h"
#include "panels/common/Palette.h"

#include "engine/dsp/DspHelpers.h"
#include "panels/common/ButtonStyling.h"
#include "platform/Fonts.h"

#include <cmath>

namespace
{
    // Linear amplitudes in the order of the level box's entries: 20 * log10 (0.5) is -6.02 dB and
    // 0.063 gives -24.01 dB. Another entry also needs a wider clamp in the box's handler.
    constexpr float levels[] = { 0.5f, 0.25f, 0.125f, 0.063f };
}

juce::String THDPanel::noSignalText()
{
    return juce::String::fromUTF8 ("신호 없음 -- 입력과 출력 연결을 확인하세요");
}

THDPanel::THDPanel (AudioEngine& e) : engine (e)
{
    bars = std::make_unique<THDBarDisplay>();
    addAndMakeVisible (*bars);

    modeBox.addItem ("THD (single freq)", 1);
    modeBox.addItem ("IMD-SMPTE (2 freq)", 2);
    modeBox.setSelectedId (1, juce::dontSendNotification);
    modeBox.onChange = [this]
    {
        // Box ids start at 1 because JUCE reserves 0 for no selection, so id 2 becomes mode 1, the
        // value tested for IMD elsewhere.
        tones.mode = modeBox.getSelectedId() - 1;
        showPrompt();
    };
    addAndMakeVisible (modeBox);

    f1Slider.setSliderStyle (juce::Slider::LinearHorizontal);
    f1Slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    f1Slider.setRange (20.0, 20000.0, 1.0);
    f1Slider.setSkewFactorFromMidPoint (1000.0);
    f1Slider.onValueChange = [this]
    {
        tones.f1Hz = (float) f1Slider.getValue();
        f1Label.setText (juce::String ((int) f1Slider.getValue()) + " Hz", juce::dontSendNotification);
    };
    // The handler is already assigned, so the asynchronous notification runs it later from the
    // message loop and only then stores 1000 Hz in the player.
    f1Slider.setValue (1000.0, juce::sendNotificationAsync);
    addAndMakeVisible (f1Slider);
    f1Label.setColour (juce::Label::textColourId, Palette::bodyText);
    addAndMakeVisible (f1Label);

    f2Slider.setSliderStyle (juce::Slider::LinearHorizontal);
    f2Slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    f2Slider.setRange (20.0, 1000.0, 1.0);
    f2Slider.onValueChange = [this]
    {
        tones.f2Hz = (float) f2Slider.getValue();
        f2Label.setText (juce::String ((int) f2Slider.getValue()) + " Hz", juce::dontSendNotification);
    };
    f2Slider.setValue (60.0, juce::sendNotificationAsync);
    addAndMakeVisible (f2Slider);
    f2Label.setColour (juce::Label::textColourId, Palette::dimText);
    addAndMakeVisible (f2Label);

    levelBox.addItemList ({ "-6 dBFS", "-12 dBFS", "-18 dBFS", "-24 dBFS" }, 1);
    levelBox.setSelectedId (2, juce::dontSendNotification);
    // Id 2 reads index 1, which is 0.25. Without a selection the id is 0, and the clamp makes that
    // the first entry.
    levelBox.onChange = [this] { tones.level = levels[juce::jlimit (1, 4, levelBox.getSelectedId()) - 1]; };
    addAndMakeVisible (levelBox);

    makeClickToggle (startButton);
    startButton.onClick = [this]
    {
        if (running)
            stopActivity();
        else
            start();
    };
    addAndMakeVisible (startButton);

    resultLabel.setColour (juce::Label::textColourId, Palette::bodyText);
    resultLabel.setFont (Fonts::mono (10.5f));
    addAndMakeVisible (resultLabel);
}

THDPanel::~THDPanel()
{
    stopActivity();
    // stopActivity returns at once when nothing runs, so the removal is repeated unconditionally:
    // the device manager must not keep a pointer to tones beyond its destruction.
    engine.deviceManager.removeAudioCallback (&tones);
}

void THDPanel::showPrompt()
{
    const bool imd = tones.mode.load() == 1;
    bars->setData ({}, 0.0f, imd ? "IMD" : "THD", imd ? "IM" : "H");
}

void THDPanel::start()
{
    if (running)
        return;

    enginePause.pause();
    // Registering calls audioDeviceAboutToStart (when a device is open), which empties the
    // ring before the first block.
    engine.addScreenCallback (&tones);
    running = true;
    startButton.setButtonText ("Stop");
    startButton.setToggleState (true, juce::dontSendNotification);
    startTimer (500);
}

void THDPanel::stopActivity()
{
    if (! running)
        return;

    running = false;
    startButton.setButtonText ("Start");
    startButton.setToggleState (false, juce::dontSendNotification);
    // The player is detached before the engine's signal is restored, the reverse of the order in
    // start, so the two do not overlap.
    engine.deviceManager.removeAudioCallback (&tones);
    stopTimer();
    enginePause.restore();
}

void THDPanel::analyseNewest()
{
    const double rate = tones.sampleRate();
    // Half a second in samples, 24000 at 48 kHz. A rate of 0 gives n = 0 and ends the call, as
    // does a recording still shorter than the window; the screen then stays as it was.
    const int n = (int) (rate * 0.5);
    if (n <= 0 || tones.samplesWritten() < (std::uint64_t) n)
        return;
    if (tones.copyNewest (newest, n) < n)
        return;

    const int m = tones.mode.load();
    const double f1 = tones.f1Hz.load(), f2 = tones.f2Hz.load();
    showAnalysis (m == 1 ? analyseIntermodulation (newest, rate, f1, f2) : analyseHarmonics (newest, rate, f1), m, f1, f2);
}

void THDPanel::showAnalysis (const ToneDistortion& analysis, int analysedMode, double f1, double f2)
{
    const bool imd = analysedMode == 1;
    const juce::String title = imd ? "IMD" : "THD", prefix = imd ? "IM" : "H";

    if (! analysis.valid)
    {
        bars->setData ({}, 0.0f, title, prefix, noSignalText());
        resultLabel.setFont (Fonts::sans (12.0f));
        resultLabel.setText (noSignalText(), juce::dontSendNotification);
        return;
    }

    std::vector<THDBarDisplay::Bar> list;
    for (std::size_t i = 0; i < analysis.componentPct.size(); ++i)
    {
        THDBarDisplay::Bar bar;
        // The first component is the second harmonic in THD but the first order in IMD. With f1 =
        // 1000 Hz, index 0 gives order 2 at 2000 Hz; with f1 = 7000 Hz and f2 = 60 Hz it gives
        // order 1 at 7060 Hz.
        bar.order = imd ? (int) i + 1 : (int) i + 2;
        bar.freqHz = (float) (imd ? f1 + (double) bar.order * f2 : (double) bar.order * f1);
        bar.percent = analysis.componentPct[i];
        bar.amplitude = bar.percent / 100.0f;
        // 1 % becomes amplitude 0.01 and -40 dB. The added 1e-12 keeps a component of exactly 0
        // finite, at -240 dB.
        bar.levelDb = 20.0f * std::log10 (bar.amplitude + 1e-12f);
        list.push_back (bar);
    }
    bars->setData (list, analysis.totalPct, title, prefix);

    const float db = 20.0f * std::log10 (analysis.totalPct / 100.0f + 1e-12f);
    resultLabel.setFont (Fonts::mono (10.5f));
    resultLabel.setText ((imd ? "IMD(SMPTE) = " : "THD = ") + juce::String (analysis.totalPct, 3) + "%  |  "
                             + juce::String (db, 1) + " dB",
                         juce::dontSendNotification);
}

void THDPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void THDPanel::resized()
{
    auto area = getLocalBounds().reduced (6);
    auto rows = area.removeFromBottom (std::min (72, area.getHeight()));
    bars->setBounds (area);

    auto row1 = rows.removeFromTop (34);
    startButton.setBounds (row1.removeFromLeft (80).reduced (2));
    modeBox.setBounds (row1.removeFromLeft (160).reduced (2));
    levelBox.setBounds (row1.removeFromLeft (100).reduced (2));

    auto row2 = rows.removeFromTop (34);
    f1Slider.setBounds (row2.removeFromLeft (160).reduced (2));
    f1Label.setBounds (row2.removeFromLeft (70).reduced (2));
    f2Slider.setBounds (row2.removeFromLeft (120).reduced (2));
    f2Label.setBounds (row2.removeFromLeft (70).reduced (2));
    resultLabel.setBounds (row2.reduced (2));
}
