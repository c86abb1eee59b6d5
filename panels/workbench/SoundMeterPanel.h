#pragma once

#include "engine/audio/AudioEngine.h"
#include "engine/audio/EngineSignalPause.h"
#include "engine/analysis/MeasurementBench.h"
#include "engine/analysis/SoundLevelMeter.h"
#include "engine/audio/SoundMeterAudio.h"
#include "engine/audio/TransferFunctionWorker.h"
#include "panels/charts/SMChart.h"
#include "panels/common/PanelActivity.h"
#include "panels/common/SpectrumAverager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

// The sound meter screen: an A/C/Z-weighted level of the last 50 ms of the microphone,
// calibrated against a 94 dB calibrator or by the reference-level screen, the averaged
// microphone spectrum, and a dual-channel bench: pink noise to one output or all, the
// generated noise or an input as reference, transfer-function curves on up to three
// charts, and stored measurements to compare.
//
// It measures from construction on: the constructor registers the audio callback, so the
// level is measured even while the screen was never shown (the guided noise check reads it
// through refreshLevel). The 66 ms timer that shows it runs while the screen is shown or
// its generator plays; hidden and silent, nothing ticks (the label catches up on the
// first tick after the screen is shown again). Leaving the screen or "Stop" ends both.
// The bench's generator replaces the engine's own signal while it is on: switching it off,
// "Stop" or leaving the screen switches the generator off and restarts what it stopped.
//
// Threads: everything here runs on the message thread. The audio path is the
// SoundMeterAudio (the meter's weighting, the generator's noise, the worker's feed), with
// thread rules of its own; the worker has a thread of its own.
class SoundMeterPanel : public juce::Component,
                        public juce::Timer,
                        public PanelActivity
{
public:
    explicit SoundMeterPanel (AudioEngine& engine);
    ~SoundMeterPanel() override;

    // The microphone's SPL offset in dB from the reference-level screen; calibrated false
    // clears it. The bench's magnitude offset (a transfer function's) is the user's and stays.
    void setCalibration (float offsetDb, bool calibrated);

    void startMeasurement();
    void stopActivity() override;
    bool isRunning() const noexcept { return running; }

    // "calibrate...": takes the offset that makes the last reading 94 dB, unless the
    // input is too quiet or clipped; the status line then says why and the offset stays.
    void calibrate();

    // The last level including the calibration offset; read by the shell. It means
    // something only once hasLevelReading() (a whole 50 ms window of the microphone came
    // in); it stays at the last value when the meter stops.
    float currentLevelDb = -200.0f;
    bool hasLevelReading() const noexcept { return levelRead; }
    // Takes the meter's newest reading into currentLevelDb now (while it runs), as a tick
    // does: for readers while the screen is hidden and its timer stopped.
    void refreshLevel();

    // Where the meter is in the microphone stream (samples taken since construction; it
    // stands still while the meter is stopped). A reading is "since" such a position when
    // its whole 50 ms window came in after it: the guided noise step judges only readings
    // taken since it was entered.
    std::uint64_t levelPosition() const noexcept { return audio.meter.samplesPushed(); }
    bool hasLevelReadingSince (std::uint64_t position) const noexcept;

    float getSplOffset() const noexcept { return splOffset; }
    float getMagnitudeOffset() const noexcept { return magnitudeOffset; }
    juce::String getLevelText() const { return levelLabel.getText(); }
    juce::String getOffsetText() const { return offsetLabel.getText(); }
    juce::String getStatusText() const { return statusLabel.getText(); }
    const std::vector<float>& getAveragedSpectrum() const noexcept { return averagedSpectrum; }
    const SoundLevelMeter& getMeter() const noexcept { return audio.meter; }

    // The controls, for the screen's tests.
    juce::ComboBox& getWeightingBox() noexcept { return weightingBox; }
    juce::ComboBox& getAveragingModeBox() noexcept { return averagingModeBox; }
    juce::ComboBox& getAveragingAmountBox() noexcept { return averagingAmountBox; }
    juce::Label& getOffsetLabel() noexcept { return offsetLabel; }
    juce::TextButton& getStartButton() noexcept { return startButton; }
    juce::TextButton& getCalibrateButton() noexcept { return calibrateButton; }
    juce::TextButton& getOffsetDownButton() noexcept { return offsetDown; }
    juce::TextButton& getOffsetUpButton() noexcept { return offsetUp; }

    // The bench. The generator on stops the engine's own signal; off restores it.
    void setGeneratorOn (bool on);
    bool isGeneratorOn() const noexcept { return audio.bench.playing.load(); }
    void setOutputId (int id) { outputBox.setSelectedId (id, juce::sendNotificationSync); }
    void store();
    void renameStored (int index, const juce::String& text);
    void deleteStored (int index);
    void cycleColour (int index);
    void clickDelayButton();
    void setRefTrimDb (float db) { applyRefTrim (db); }
    const StoredMeasurementList& getStored() const noexcept { return stored; }
    SMChart& getChart (int i) { return *charts[(size_t) juce::jlimit (0, 2, i)]; }
    const std::vector<float>& getLiveMagnitude() const noexcept { return magnitude; }
    const std::vector<float>& getLiveCoherence() const noexcept { return coherence; }
    float getLiveDelayMs() const noexcept { return delayMs; }
    TransferFunctionWorker& getWorker() noexcept { return *transferFunction; }
    juce::String getDeltaText() const { return deltaLabel.getText(); }
    juce::Component& getRowsContent() noexcept { return rowsContent; }
    void setChartCount (int n);

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentSizeChanged() override { resized(); }
    void visibilityChanged() override;
    // Holds the analyser's spectra while the meter runs and the screen is shown.
    void followSpectraWhileShown();
    // Runs the timer while the meter runs and the screen is shown or the generator plays.
    void tickWhileNeeded();
    void timerCallback() override;

private:
    void updateLevel();
    bool levelRead = false;
    std::uint64_t levelReadAt = 0; // the meter's position when currentLevelDb was read
    void applyReference();
    // Takes a new worker result (when there is one) and hands each visible chart what is new
    // for its view: nothing when nothing changed.
    void updateBench (bool newSpectrum);
    void applyRefTrim (float db);
    void refreshInputChoices();
    void rebuildSourceRows();
    void writeAnalyserSettings();
    // Averages a new microphone spectrum in; false when there was none.
    bool updateSpectrumAverage();
    std::uint64_t lastSpectrumEnd = 0; // the analyser's sample count at the last spectrum taken
    bool haveSpectrumEnd = false;
    // The boxes' choices in the engine's terms.
    SpectrumAveraging chosenAveraging() const;
    SpectrumAveragingAmount chosenAveragingAmount() const;
    int chosenSmoothingPpo() const;
    void setMagnitudeOffset (float offsetDb);
    void offsetTyped();
    void setStatus (const juce::String& text, juce::Colour colour);

    AudioEngine& engine;
    SpectrumAnalyser::Subscription micSpectra; // held while this screen reads the microphone's spectra
    std::unique_ptr<TransferFunctionWorker> transferFunction = std::make_unique<TransferFunctionWorker>();
    SoundMeterAudio audio { engine.micInputChannel, *transferFunction };
    float splOffset = 0.0f, magnitudeOffset = 0.0f;
    bool running = false;

    std::vector<float> spectrum, averagedSpectrum, lpfState;
    SpectrumAverager fifo;

    juce::TextButton startButton { "Start" };
    juce::ComboBox averagingModeBox, averagingAmountBox, weightingBox;
    juce::TextButton calibrateButton { "calibrate..." };
    juce::TextButton offsetDown { "-" }, offsetUp { "+" };
    juce::Label offsetLabel, levelLabel, statusLabel;

    // Bench.
    bool useRefInput = false;
    int refInputIndex = 1;
    float refLevelDb = 0.0f;
    EngineSignalPause enginePause { engine };
    TransferFunctionWorker::Settings settingsInUse;
    bool settingsWritten = false;
    std::vector<float> impulse, magnitude, phase, coherence, groupDelay;
    float delayMs = 0.0f, refDelay = -1.0f;
    int peakIndex = 0;
    StoredMeasurementList stored;
    bool showLive = true;

    std::array<std::unique_ptr<SMChart>, 3> charts;
    // The view each chart's live curve was last given for (unset while hidden), so that a
    // chart gets its curve again only after a new result or a change of view.
    std::array<std::optional<MeasurementView>, 3> liveViewShown;
    int chartCount = 3;
    juce::ComboBox layoutBox, outputBox, fftSizeBox, windowBox, smoothingBox, micInputBox, refInputBox;
    juce::ToggleButton generatorToggle { "Generator" };
    juce::Label zeroDbLabel, trimLabel, deltaLabel;
    juce::TextButton trimDown { "-" }, trimUp { "+" }, delayButton { "---.--ms" }, refButton { "Ref: OFF" },
        storeButton { "STORE" };
    juce::Viewport rowsViewport;
    juce::Component rowsContent;
    juce::OwnedArray<juce::Component> sourceRows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundMeterPanel)
};
