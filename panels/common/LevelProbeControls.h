#pragma once

#include "engine/audio/NoiseLevelProbe.h"
#include "engine/audio/SpectrumAnalyser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class AudioEngine;

// What the level screens share around their NoiseLevelProbe: the probe, the microphone
// switch ("Start Mic" / "Stop Mic"), "Clear", the output choice ("Out: All", "Out: 1" ..
// "Out: 8"), and which of the screen's rows plays its noise. The screen keeps its rows
// (names, levels, saved values) and draws them; this plays one row at a time, on the
// chosen output, and tells whether a full window of that row's own noise has been
// measured yet (until then the row is "measuring" and its level must not be used).
//
// The controls are children of the screen; the screen places them with layOut, handles
// Clear itself and sets onStopMic and onOutputChosen.
//
// Threads: message thread only (the probe's audio runs as NoiseLevelProbe describes).
class LevelProbeControls
{
public:
    // Adds the controls to screen; ticker (the screen's timer) runs every 100 ms while the
    // microphone is on. All three must outlive this.
    LevelProbeControls (AudioEngine& engine, juce::Component& screen, juce::Timer& ticker);

    // Microphone on: the probe starts (the engine's own signal stops), the switch shows
    // "Stop Mic" and is on, the ticker runs. Nothing when it is on already.
    void startMic();

    // Microphone off: no row plays, the switch shows "Start Mic" and is off, the probe
    // stops (the engine's own signal comes back), the ticker stops. False, doing nothing,
    // when it was off already.
    bool stopMic();

    bool isMicRunning() const noexcept { return micRunning; }

    // The row that plays, or -1.
    int playingRow() const noexcept { return playing; }

    // True while row plays and no full window of its own noise has been measured.
    bool isMeasuring (int row) const noexcept { return row >= 0 && row == playing && measuring; }

    // When row plays: silence. Otherwise row's noise on the chosen output (a new
    // measurement), starting the microphone when it is off. A negative row does nothing.
    void playOrStop (int row);

    // No row plays; the microphone stays as it is.
    void silence();

    // Shows output (zero-based, or NoiseLevelProbe::everyOutput) as the chosen one. It does
    // not change what plays and does not call onOutputChosen.
    void showOutput (int output);

    // The level of the row that plays: with a full window of its noise measured, the level
    // goes to levelDb and the row stops measuring; without, it measures and levelDb stays.
    // Returns whether there was a full window (false when no row plays).
    bool takeLevel (float& levelDb);

    // The microphone's newest spectrum, calibrated for the device's rate
    // (probe.sampleRate()); false, with spectrum untouched, while the engine's analyser has
    // none.
    bool readMicSpectrum (std::vector<float>& spectrum);

    // The switch (120 px), Clear (96 px) and the output choice (120 px), 8 px apart, from
    // the left of strip; returns the rest of the strip.
    juce::Rectangle<int> layOut (juce::Rectangle<int> strip);

    // The switch was clicked while the microphone runs: the screen stops all it does (and
    // calls stopMic).
    std::function<void()> onStopMic;

    // A new output was chosen in the box (outputIndex holds it); a row that plays already
    // plays on it, as a new measurement.
    std::function<void()> onOutputChosen;

    NoiseLevelProbe probe;
    juce::TextButton startMicButton { "Start Mic" }, clearButton { "Clear" };
    juce::ComboBox outputCombo;
    int outputIndex = NoiseLevelProbe::everyOutput;

private:
    AudioEngine& engine;
    SpectrumAnalyser::Subscription micSpectra; // held while the microphone is on
    juce::Timer& ticker;
    bool micRunning = false;
    int playing = -1;
    bool measuring = false;

    JUCE_DECLARE_NON_COPYABLE (LevelProbeControls)
};
