#pragma once

#include "engine/analysis/AcousticsResult.h"
#include "engine/analysis/BackgroundAnalysis.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/EngineSignalPause.h"
#include "engine/audio/PinkNoisePlayer.h"
#include "engine/analysis/RoomAcoustics.h"
#include "engine/audio/TransferFunctionWorker.h"
#include "panels/charts/BandRTStrip.h"
#include "panels/charts/DecayChart.h"
#include "panels/common/PanelActivity.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <string>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// The room-acoustics screen ("acoustics"): while it runs it plays pink noise of its own on
// every output (the engine's own signal is stopped meanwhile and restarted afterwards),
// feeds that noise as the reference and the microphone into a transfer-function worker of
// its own, and analyses every new averaged impulse response: EDT, T20, T30, C50, C80, D50,
// centre time, the decay curve with its fits, and on every fifteenth response the
// approximate speech transmission index and the octave-band T20.
//
// Threads:
//  - Message thread: the controls, start and stop, applyAnalyserSettings, the timer,
//    analyseResult, showing the figures, result.
//  - Analysis thread (BackgroundAnalysis): the figures of each new response the timer
//    takes, on a copy of it; one at a time, dropped when the screen goes.
//  - The noise and the worker's feed are the PinkNoisePlayer's (its own thread rules). Its
//    device start may come from the thread that starts the device; it then hands the
//    worker a whole set of settings (TransferFunctionWorker::setSettings) and the screen's
//    own copy follows on the message thread.
class AcousticsPanel : public juce::Component,
                       public juce::Timer,
                       public PanelActivity
{
public:
    explicit AcousticsPanel (AudioEngine& engine);
    ~AcousticsPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    void stopActivity() override;

    // Derives the worker's settings from the FFT-size id (frame of 2^(id + 11) points; 0
    // gives 2^11), the capture id (1..6 for 200 .. 2700 ms, limited to that range) and the
    // sample rate: the window after the peak is the capture length, at most 85 % of a frame
    // less 20 ms (never below 20 ms).
    static TransferFunctionWorker::Settings workerSettingsFor (int fftSizeId, int captureId, double sampleRate);

    // Takes the settings of the two boxes and the sample rate into settings and the worker.
    void applyAnalyserSettings();

    // Analyses one worker result as the timer does with each new one; false (and nothing
    // changes) for a result without anything to analyse.
    bool analyseResult (const TransferFunctionWorker::Results& results);

    const AcousticsResult& getResult() const noexcept { return result; }
    // How many results this screen has analysed: changes with each new one.
    int getResultCount() const noexcept { return resultCount; }

    static constexpr int timerIntervalMs = 66;
    static constexpr int resultsPerSpeechUpdate = 15;
    enum Readout { edt, t20, t30, c50, c80, d50, ts, sti, numReadouts };

    AudioEngine& engine;
    std::unique_ptr<TransferFunctionWorker> worker = std::make_unique<TransferFunctionWorker>();
    // Every output; the noise is the worker's reference beside the microphone.
    PinkNoisePlayer noise { engine.micInputChannel, worker.get() };
    std::unique_ptr<DecayChart> chart;
    std::unique_ptr<BandRTStrip> strip;
    AcousticsResult result;
    TransferFunctionWorker::Settings settings;
    bool running = false;
    int resultCounter = 0;
    int resultCount = 0;
    float stiValue = 0.0f;
    juce::String stiRating { "N/A" };
    // The speech index is shown only where it was estimated from a response that stands far
    // enough above its noise (RoomFigures::ratiosSupported): the noise's own modulation
    // would pass for the room's.
    bool stiEstimated = false;   // an estimate has been made since the screen was created
    bool stiSupported = false;   // ... from a response with the range it needs
    float stiRangeDb = 0.0f;     // that response's range before its floor
    DecayFloor stiFloor = DecayFloor::none; // what ended its decay
    float stiNeedDb = 0.0f;      // the range it needed before that floor
    float stiLastedMs = -1.0f;   // its length after the direct sound where too short for it; -1 otherwise
    std::string bandProblem; // why bands of the latest band list show no T20 (empty: none)

    juce::TextButton startButton { "Start" };
    juce::Slider levelSlider;
    juce::Label levelLabel;
    juce::ComboBox fftSizeBox;
    juce::ComboBox captureBox;
    juce::Label hintLabel;
    std::array<juce::Label, numReadouts> readouts;

private:
    struct Analysed
    {
        bool analysed = false;
        RoomFigures figures;
        double sampleRate = 0.0;
    };
    // The figures of one worker result, with the settings it was made with (any thread).
    static Analysed analyse (const TransferFunctionWorker::Results& results, bool speechAndBands);
    void showFigures (const RoomFigures& figures, double sampleRate);
    // A new measurement (Start, or a box changed): every figure of the one before goes, from
    // the readouts, the chart, the strip, the status line and result, and whatever of it is
    // still being analysed is dropped when it comes.
    void clearFigures();
    // Counts the measurements; an analysis shows its figures only in the one it began in.
    std::uint64_t measurement = 0;

    BackgroundAnalysis analysis;

    void start();
    void applyLevel();

    // The box choices as the audio thread's device start may read them.
    std::atomic<int> fftSizeId { 5 }, captureId { 4 };
    EngineSignalPause enginePause { engine };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AcousticsPanel)
};
