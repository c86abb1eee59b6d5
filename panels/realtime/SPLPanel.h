#pragma once

#include "panels/common/PanelActivity.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/MicCapture.h"
#include "panels/charts/HarmanGaugeComponent.h"
#include "panels/charts/SpectrumDisplay.h"
#include "panels/common/TransferFunctionUse.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// The SPL screen: plays the engine's pink noise without equaliser and crossover, reads
// the microphone level of the last second in dBFS and, with the calibration offset, in
// dB SPL, and scores the smoothed microphone spectrum (or the transfer function) against
// the target curve.
//
// While it runs its MicCapture records the newest second of the microphone (the engine's
// callback plays the noise); the timer copies that second out. Everything here runs on
// the message thread.
class SPLPanel : public juce::Component,
                 public juce::Timer,
                 public PanelActivity
{
public:
    explicit SPLPanel (AudioEngine& engine);
    ~SPLPanel() override;

    void setCalibration (float offsetDb, bool calibrated);
    void setTargetCurve (const std::vector<float>& frequencies, const std::vector<float>& levelsDb);

    void stopActivity() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    // The score of a spectrum (FFT-bin layout at sampleRate) against the target, 0..100.
    float calcHarmanScore (const std::vector<float>& spectrum) const;

    // The RMS level in dBFS of the newest second of microphone samples; false while
    // there are none.
    bool readMicLevel (float& levelDbfs);
    // Puts the target level at 'level', widening the slider's range when the level lies
    // below it.
    void setTargetLevel (float level, juce::NotificationType notification);
    // The spectrum the score compares: in the microphone view its fractional-octave band
    // levels (the power summed over each band, in which pink noise is level; 1/3 octave
    // for "Full FFT"), in the transfer-function view the transfer function as drawn.
    std::vector<float> scoredSpectrum() const;
    void showLevel();

    // Control actions, as the buttons run them.
    void calibrate();
    void fit();
    void start();

    bool hasTarget() const { return ! targetDb.empty() && targetFreqs.size() == targetDb.size(); }

    AudioEngine& engine;
    SpectrumAnalyser::Subscription micSpectra; // held while this screen reads the microphone's spectra
    std::unique_ptr<SpectrumDisplay> display;
    std::unique_ptr<HarmanGaugeComponent> gauge;
    juce::Slider refSplSlider;
    juce::Label refSplLabel { {}, "Ref SPL: 94.0 dBSPL" };
    juce::Label levelLabel { {}, "Mic: -- dBFS" };
    juce::Label calibrationLabel { {}, "Not calibrated" };
    juce::Label statusLabel;
    juce::TextButton startButton { "Start" };
    juce::TextButton calibrateButton { "Calibrate" };
    juce::TextButton barsButton { "Bars" };
    juce::TextButton transferButton { "Transfer Fn" };
    bool transferView = false;
    juce::Slider targetLevelSlider;
    juce::Label targetLevelLabel { {}, "Target Lvl: -10.0 dB" };
    // Set once the user moved the target level or pressed Fit; until then the target
    // follows the measured level.
    bool targetLevelSetByUser = false;
    juce::TextButton fitButton { "Fit" };
    juce::Slider outputLevelSlider;
    juce::Label outputLevelLabel;
    juce::ComboBox smoothingBox;
    float octaveFraction = 1.0f / 6.0f;
    bool running = false;
    float calOffsetDb = 0.0f;
    bool calibrated = false;        // calOffsetDb holds a calibration: the readout is in dB SPL
    float micLevelDbfs = -120.0f;
    bool levelRead = false;         // micLevelDbfs holds a measured level
    float harmanScore = 0.0f;

    // The newest second of the microphone, and the device's rate.
    MicCapture capture { engine.micInputChannel, 1.0 };
    std::vector<float> micCopy;     // timer's copy of the newest second

    std::vector<float> targetFreqs, targetDb;
    std::vector<float> displaySpectrum;
    bool savedEqEnabled = false;
    bool savedCrossoverEnabled = false;

    // This panel's use of the transfer-function worker and its reading of the results.
    TransferFunctionUse transferUse { engine };

private:
    void applyOutputLevel();
    float fittedTargetLevel() const;
    // Draws the target (when there is one) with its 1 kHz point at the target level; run
    // whenever the curve or the level changes.
    void showTarget();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SPLPanel)
};
