#pragma once

#include "engine/audio/AudioEngine.h"
#include "engine/analysis/BackgroundAnalysis.h"
#include "engine/signals/LogSweep.h"
#include "engine/audio/MeasurementRun.h"
#include "panels/charts/DistortionChart.h"
#include "panels/common/PanelActivity.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The distortion sweep screen: one exponential sweep (20 Hz .. 20 kHz, 1, 2 or 4 s) at a
// chosen level on every output or one output while the microphone is recorded; the
// recording is deconvolved and its harmonic responses separated (the engine's
// makeBandSweep, deconvolveSweep, analyseSweepDistortion), and the screen shows THD,
// H2..H5 and rub & buzz over frequency, the worst values, an octave table, the
// representative band, the displayed range and the measurement noise floor.
//
// The run goes through the engine's MeasurementRun: length, level and output are taken
// when it starts (a change during a run applies to the next one), the engine's own signal
// is stopped for the run, and the text of the output box is kept with the result as the
// measured channel's name.
//
// Message thread only (the run's audio callback is the MeasurementRun's), but for the
// analysis of a finished run: on the analysis thread (BackgroundAnalysis), on the
// recording and a copy of the run's sweep.
class DistortionPanel : public juce::Component,
                        public juce::Timer,
                        public PanelActivity
{
public:
    explicit DistortionPanel (AudioEngine& engine);
    ~DistortionPanel() override;

    // Starts a run; a refusal (no device, no such output, ...) shows its reason and keeps
    // the last result.
    void startSweep();

    // Ends a run at once without a result; the last result stays.
    void stopActivity() override;

    // The last analysed result (valid false until a sweep has been analysed) and the
    // output box's text when its run started (for example "Out: All").
    const SweepDistortion& getResult() const { return result; }
    const juce::String& getResultChannelName() const { return resultChannelName; }
    // How many results this screen has analysed: changes with each new one.
    int getResultCount() const noexcept { return resultCount; }

    // Analyses a finished recording of the current sweep here and now (a finished run's
    // recording is analysed on the analysis thread instead).
    void analyse (const std::vector<float>& recording);

    // Writes the three labels from the result.
    void updateSummary();

    bool isMeasuring() const { return measuring; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    AudioEngine& engine;
    std::unique_ptr<DistortionChart> chart;
    juce::TextButton startButton { "Start Sweep" };
    juce::ComboBox lengthBox, levelBox, outputBox;
    juce::Label statusLabel, summaryLabel, tableLabel;

    LogSweep sweep;
    SweepDistortion result;
    juce::String resultChannelName;
    int resultCount = 0;
    float level = 0.25f;        // linear peak amplitude of the sweep
    int outputIndex = -1;       // -1 every output, else the zero-based output
    double sampleRate = 48000.0;

private:
    void finishRun (MeasurementRun::Result& r);
    void showIdle();

    struct Analysed
    {
        bool deconvolved = false;
        SweepDistortion distortion;
    };
    // Any thread.
    static Analysed analyseRecording (const std::vector<float>& recording, const LogSweep& sweep);
    void showAnalysed (const juce::String& channelName, Analysed& analysed);
    BackgroundAnalysis analysis;

    MeasurementRun run { engine };
    bool measuring = false;
    juce::String runChannelName;
    double runStartMs = 0.0, runLengthMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DistortionPanel)
};
