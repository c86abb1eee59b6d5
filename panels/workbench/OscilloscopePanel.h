#pragma once

#include "engine/audio/AudioEngine.h"
#include "engine/audio/CaptureRing.h"
#include "engine/analysis/ScopeFrames.h"
#include "engine/signals/ScopeGenerator.h"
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
// Threads:
//  - Message thread: the controls, the 25 ms timer, stopActivity, the destructor and
//    audioDeviceAboutToStart (inside the registration).
//  - Audio thread: audioDeviceIOCallbackWithContext. It plays the generator and writes
//    both channels into two continuous captures (CaptureRing: no lock, no allocation),
//    always the same blocks into both, so that the timer can copy the same stretch of time
//    from each. It reads the settings from atomics and never waits for the timer.
//  - The panel is registered as an audio callback exactly while capture or the generator
//    is on.
class OscilloscopePanel : public juce::Component,
                          public juce::Timer,
                          public juce::AudioIODeviceCallback,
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

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}

    static constexpr std::array<float, 6> voltsPerDivSteps { 0.05f, 0.1f, 0.2f, 0.5f, 1.0f, 2.0f };
    static constexpr std::array<float, 10> timeBaseSteps { 0.1f, 0.5f, 1.0f, 2.0f, 5.0f, 10.0f, 20.0f, 50.0f, 100.0f, 200.0f };
    static constexpr std::array<juce::uint32, 4> snapshotColours { 0xfff59e0b, 0xff34d399, 0xfff87171, 0xffc084fc };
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

    // Written by the message thread, read by the audio thread.
    std::atomic<bool> running { false };
    std::atomic<bool> generatorOn { false };
    std::atomic<int> waveform { ScopeGenerator::sine };
    std::atomic<float> frequency { 1000.0f };
    std::atomic<bool> vibratoOn { false };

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

    // Set in audioDeviceAboutToStart (the audio callback is not running then).
    std::atomic<double> sampleRate { 48000.0 };
    ScopeGenerator generator;            // audio thread
    std::vector<float> generatorBuffer;  // audio thread: one chunk of the generator
    std::vector<float> silence;          // zeros of the same length, for a missing CH2
    CaptureRing ringCh1, ringCh2;
    std::atomic<bool> ch2Present { false }; // the newest block had a CH2 source

private:
    void selectTimeBase (int index);
    void stepVolts (float factor);
    std::vector<float> copyCh1, copyCh2; // timer's copies of the newest samples

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscilloscopePanel)
};
