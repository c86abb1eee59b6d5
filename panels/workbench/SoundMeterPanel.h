#pragma once

#include "engine/AudioEngine.h"
#include "engine/SoundLevelMeter.h"
#include "panels/common/PanelActivity.h"
#include "panels/common/SpectrumAverager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The sound meter screen: an A/C/Z-weighted level of the last 50 ms of the microphone,
// calibrated against a 94 dB calibrator or by the reference-level screen, and the
// averaged microphone spectrum.
//
// It measures from construction on: the constructor registers the audio callback and
// starts the 66 ms timer, so the level is current even while the screen was never shown
// (the guided noise check reads currentLevelDb). Leaving the screen or "Stop" ends both.
//
// Threads: the audio callback weights the microphone block into the meter's ring (no
// lock, no allocation) and writes silence to the outputs; audioDeviceAboutToStart
// designs the weighting filters while no block is delivered; everything else runs on the
// message thread.
class SoundMeterPanel : public juce::Component,
                        public juce::Timer,
                        public juce::AudioIODeviceCallback,
                        public PanelActivity
{
public:
    explicit SoundMeterPanel (AudioEngine& engine);
    ~SoundMeterPanel() override;

    // Offset in dB from the reference-level screen; calibrated false clears it.
    void setCalibration (float offsetDb, bool calibrated);

    void startMeasurement();
    void stopActivity() override;
    bool isRunning() const noexcept { return running; }

    // "calibrate...": takes the offset that makes the last reading 94 dB, unless the
    // input is too quiet or clipped; the status line then says why and the offset stays.
    void calibrate();

    // The last level including the calibration offset; read by the shell.
    float currentLevelDb = -200.0f;

    float getSplOffset() const noexcept { return splOffset; }
    float getMagnitudeOffset() const noexcept { return magnitudeOffset; }
    juce::String getLevelText() const { return levelLabel.getText(); }
    juce::String getOffsetText() const { return offsetLabel.getText(); }
    juce::String getStatusText() const { return statusLabel.getText(); }
    const std::vector<float>& getAveragedSpectrum() const noexcept { return averagedSpectrum; }
    const SoundLevelMeter& getMeter() const noexcept { return meter; }

    // The controls, for the screen's tests.
    juce::ComboBox& getWeightingBox() noexcept { return weightingBox; }
    juce::ComboBox& getAveragingModeBox() noexcept { return averagingModeBox; }
    juce::ComboBox& getAveragingAmountBox() noexcept { return averagingAmountBox; }
    juce::Label& getOffsetLabel() noexcept { return offsetLabel; }
    juce::TextButton& getStartButton() noexcept { return startButton; }
    juce::TextButton& getCalibrateButton() noexcept { return calibrateButton; }
    juce::TextButton& getOffsetDownButton() noexcept { return offsetDown; }
    juce::TextButton& getOffsetUpButton() noexcept { return offsetUp; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentSizeChanged() override { resized(); }
    void timerCallback() override;

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}

private:
    void updateLevel();
    void updateSpectrumAverage();
    void setMagnitudeOffset (float offsetDb);
    void offsetTyped();
    void setStatus (const juce::String& text, juce::Colour colour);

    AudioEngine& engine;
    SoundLevelMeter meter;
    double sampleRate = 48000.0;   // message thread's copy, taken in audioDeviceAboutToStart
    float splOffset = 0.0f, magnitudeOffset = 0.0f;
    bool running = false;

    std::vector<float> spectrum, averagedSpectrum, lpfState;
    SpectrumAverager fifo;

    juce::TextButton startButton { "Start" };
    juce::ComboBox averagingModeBox, averagingAmountBox, weightingBox;
    juce::TextButton calibrateButton { "calibrate..." };
    juce::TextButton offsetDown { "-" }, offsetUp { "+" };
    juce::Label offsetLabel, levelLabel, statusLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundMeterPanel)
};
