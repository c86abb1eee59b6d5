#pragma once

#include "panels/common/PanelActivity.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/MicCapture.h"
#include "panels/charts/PhaseCoherenceStrip.h"
#include "panels/charts/SpectrumDisplay.h"
#include "panels/common/SpectrumAverager.h"
#include "panels/common/TransferFunctionUse.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

// The real-time analyser screen ("rta"): the microphone spectrum with fractional-octave
// smoothing, peak hold, averaging, two snapshots, SPL calibration against a reference
// level and a noise-criterion rating; or, as a second mode, the live transfer function
// (engine pink noise out, microphone in) with its phase and coherence.
//
// The spectrum comes from the engine's input analyser, the transfer function from the
// engine's worker; the panel owns neither. In RTA mode the panel registers a silent
// MicCapture of its own while it runs (to learn the device's sample rate); it removes it
// whenever the run ends. Everything here runs on the message thread.
class RTAPanel : public juce::Component,
                 public juce::Timer,
                 public PanelActivity
{
public:
    explicit RTAPanel (AudioEngine& engine);
    ~RTAPanel() override;

    void setCalibration (bool isCalibrated, float offsetDb);
    void setTargetCurve (const std::vector<float>& freqs, const std::vector<float>& dB);
    void stopActivity() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    //==============================================================================
    // The tick: 10 a second, each a frame of the chart. The analyser's 16384-point window
    // spans a third of a second, so each tick's spectrum holds a third of new audio; a
    // faster tick smoothed and drew spectra that mostly repeat the one before (the chart
    // draws live values no faster than SpectrumDisplay::liveFrameMs anyway).
    static constexpr int ticksPerSecond = 10;
    static constexpr int tickMs = 1000 / ticksPerSecond;
    static_assert (tickMs >= SpectrumDisplay::liveFrameMs, "a tick's spectrum would wait for the chart's frame");

    // Frames of the averaging choices (item id - 1): 1, 2, 5, 10, 30 and 60 seconds of
    // ticks; "Continuous" averages every frame since averaging was (re)started.
    static constexpr std::array<int, 7> averagingFrames { 1 * ticksPerSecond, 2 * ticksPerSecond, 5 * ticksPerSecond,
                                                          10 * ticksPerSecond, 30 * ticksPerSecond, 60 * ticksPerSecond,
                                                          100000 };
    static constexpr int continuousFrames = 100000;

    //==============================================================================
    AudioEngine& engine;
    SpectrumAnalyser::Subscription micSpectra; // held while this screen reads the microphone's spectra
    MicCapture rateWatch { engine.micInputChannel, 0.0 }; // silent; only the device's rate
    float octaveFraction = 1.0f / 12.0f;

    std::unique_ptr<SpectrumDisplay> display;
    std::unique_ptr<PhaseCoherenceStrip> strip;

    juce::ComboBox modeCombo;
    bool transferMode = false;
    juce::ComboBox resolutionCombo;
    juce::ComboBox rangeCombo;
    juce::TextButton playButton { "Play" };
    juce::TextButton peakHoldButton { "Peak Hold" };
    juce::TextButton resetPeakButton { "Reset Peak" };
    juce::TextButton averageButton { "Average" };
    juce::TextButton snapAButton { "Snap A" }, snapBButton { "Snap B" };
    juce::TextButton resetViewButton { "Reset View" };
    juce::Slider refSplSlider;
    juce::Label refSplLabel;
    juce::Label calibrationLabel;
    juce::TextButton calibrateButton { "Calibrate" };
    float calOffsetDb = 0.0f;
    float inputLevelDb = -120.0f;
    bool calibrated = false;
    std::vector<float> lastSpectrum;
    juce::ComboBox ncCombo;
    juce::Label measuredNcLabel;
    juce::ComboBox averagingCombo;
    bool running = false;
    bool peakHold = false;
    bool averaging = false;
    SpectrumAverager history;             // the averaging window, bounded in memory
    int maxHistoryFrames = averagingFrames[2]; // "5s"
    std::vector<float> averagedSpectrum;
    std::vector<float> snapshotA, snapshotB;

private:
    void startRun();
    void tickTransferFunction();
    void tickAnalyser();
    void onModeChanged();
    void applyRange (int id);
    // Selects a range that suits what the chart shows: relative in transfer-function mode,
    // dBSPL in the analyser once calibrated, dB re full scale otherwise.
    void matchRangeToView();
    void takeSnapshot (bool first);
    void onCalibrateClicked();
    void showNcCurve();
    void clearHistory();

    std::vector<float> spectrum; // scratch of the tick
    bool callbackRegistered = false;
    // The use of the engine's transfer-function worker while a transfer-function run lasts,
    // with this screen's place among the worker's readers.
    TransferFunctionUse transferUse { engine };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RTAPanel)
};
