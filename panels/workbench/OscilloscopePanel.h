#pragma once

#include "engine/audio/AudioEngine.h"
#include "panels/common/Palette.h"
#include "engine/audio/ScopeCapture.h"
#include "engine/analysis/ScopeFrames.h"
#include "panels/charts/ScopeDisplay.h"
#include "panels/common/PanelActivity.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

// The oscilloscope screen: the first two inputs as a two-channel scope, triggered on a
// rising crossing of CH1, with a math trace, persistence, snapshots, time cursors and a
// Vpp/RMS readout of CH1; and a test-signal generator that plays one of ten waveforms on
// every output. A channel the device does not deliver is replaced by the generator's
// signal while the generator plays, so a device without inputs shows the generator.
//
// Threads: everything here runs on the message thread (the controls, the 25 ms timer,
// stopActivity, the destructor). The generator and both captures are the ScopeCapture's,
// registered exactly while capture or the generator is on; the timer never waits for it.
class OscilloscopePanel : public juce::Component,
                          public juce::Timer,
                          public PanelActivity
{
public:
    explicit OscilloscopePanel (AudioEngine& engine);
    ~OscilloscopePanel() override;

    void stopActivity() override;
    // Registers or removes the audio callback so that it is registered exactly while
    // capture or the generator is on.
    void updateAudioCallback();
    // Start (capture off) or Stop (capture on), as the Start button.
    void toggleCapture();
    void takeSnapshot();
    void clearSnapshots();

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    static constexpr std::array<float, 6> voltsPerDivSteps { 0.05f, 0.1f, 0.2f, 0.5f, 1.0f, 2.0f };
    static constexpr std::array<float, 10> timeBaseSteps { 0.1f, 0.5f, 1.0f, 2.0f, 5.0f, 10.0f, 20.0f, 50.0f, 100.0f, 200.0f };
    static inline const std::array<juce::uint32, 4> snapshotColours { Palette::deepAmber.getARGB(), Palette::emerald.getARGB(),
                                                                     Palette::softRed.getARGB(), Palette::lilac.getARGB() };
    static constexpr int timerMs = 25;

    AudioEngine& engine;
    std::unique_ptr<ScopeDisplay> display;

    juce::TextButton ch1Button { "CH1" }, ch2Button { "CH2" }, mathButton { "Math" };
    juce::ComboBox mathModeBox, voltsBoxCh1, voltsBoxCh2;
    juce::Slider offsetSliderCh1, offsetSliderCh2;
    juce::ComboBox timeBaseBox;
    juce::TextButton timeDownButton { "<" }, timeUpButton { ">" };
    juce::ComboBox triggerModeBox;
    juce::Slider triggerLevelSlider;
    juce::Label triggerLabel { {}, "T:0.00" };
    juce::TextButton cursorButton { "Cursor" }, persistButton { "Persist" };
    juce::TextButton snapButton { "Snap" }, clearSnapButton { "Clr Snap" };
    juce::TextButton startButton { "Start" };

    // Generator controls.
    juce::ComboBox waveformBox;
    juce::TextButton genButton { "Gen: OFF" };
    juce::TextButton vibratoButton { "Vibrato" };
    juce::Slider frequencySlider;
    juce::Label frequencyLabel { {}, "1000 Hz" };

    // The audio path: generator settings (generatorOn, waveform, frequency, vibratoOn) and
    // both captures.
    ScopeCapture scope;
    std::atomic<bool> running { false };

    // Message thread.
    float msPerDiv = 10.0f;
    int timeBaseIndex = 5;
    float triggerLevel = 0.0f;
    ScopeTriggerMode triggerMode = ScopeTriggerMode::automatic;
    bool singleDone = false;
    bool callbackRegistered = false;
    std::vector<ScopeSnapshot> snapshots;
    std::vector<float> lastCh1, lastCh2;
    int snapshotCount = 0;
    juce::Label readoutLabel;

private:
    void selectTimeBase (int index);
    void stepVolts (float factor);
    std::vector<float> copyCh1, copyCh2; // timer's copies of the newest samples

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscilloscopePanel)
};
