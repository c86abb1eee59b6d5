#pragma once

#include "panels/common/PanelActivity.h"
#include "engine/audio/AudioEngine.h"
#include "panels/charts/EQ31Display.h"
#include "panels/charts/HarmanGaugeComponent.h"
#include "panels/charts/PhaseCoherenceStrip.h"
#include "panels/charts/SpectrumDisplay.h"
#include "engine/tuning/LiveEQAnalysis.h"
#include "engine/tuning/LiveEQFit.h"
#include "engine/tuning/LiveEQHandoff.h"
#include "engine/analysis/JobThread.h"
#include "engine/tuning/LiveScoreLevels.h"
#include "panels/common/TransferFunctionUse.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

// The live equaliser: plays pink noise or an audio file through the engine, shows the
// (delayed) reference against the microphone or the transfer function, edits the
// engine's 31-band equaliser per speaker channel and runs the automatic equaliser.
//
// Hidden, the panel takes transfer-function results only for a use of its own, and never
// changes the equaliser; nor does it while the equaliser is bypassed.
//
// Threads: everything here runs on the message thread except two workers. fitThread solves
// an Apply's gains (LiveEQHandoff); readingThread reads the car's pass band off a
// measurement (LiveEQAnalysis::keepTransferReading / keepAverageReading, a model fit of
// 30-300 ms) and keeps the reading. Each posts its answer back (MessageManager::callAsync,
// through a SafePointer); the jobs take copies of what they need and touch nothing of the
// panel. A measurement (a transfer-function result as it is drawn, analyser mode's
// average of 30 frames) waits for its reading: it is judged (the level the target is drawn
// at, the automatic EQ's step) only once the reading is in for exactly the gains and the
// equaliser state the panel then holds, so the message thread fits nothing; until then
// the target stays where it was drawn and no step is made. One reading job is posted at a
// time: if the gains changed meanwhile (a hand edit, Apply, Send, a channel change) the
// reading is made again for them when the one running is in.
class LiveEQPanel : public juce::Component,
                    public juce::Timer,
                    public PanelActivity
{
public:
    explicit LiveEQPanel (AudioEngine& engine);
    ~LiveEQPanel() override;

    // Replaces the EQ by the 31 gains whose summed response follows the bands' correction
    // (LiveEQFit::fitBells: the EQ recommendation's bands, any frequency and quality) at
    // the rate the engine runs at, and switches it on. The edited channel keeps them. The
    // fit (tens of milliseconds) runs on the panel's own thread; its gains arrive on the
    // message thread, where a later Apply, a Reset or a Send drops an earlier one, and a
    // channel picked meanwhile is left as it is (the gains go to the channel that was
    // edited when Apply was pressed). Gains that arrive solved for another rate than the
    // engine now runs at are solved again first.
    void applyEqBands (const std::vector<LiveEQFit::Bell>& bands);
    // Whether an Apply's fit has not arrived yet.
    bool fitPending() const noexcept { return fittedSerial != applySerial; }
    // The channel target's corrections: gains already solved for this equaliser's bands
    // at solvedRate (ChannelTarget::fitCorrectionGains), (band centre Hz, gain dB); solved
    // again, when the engine runs at another rate, for the same summed response at their
    // centres (LiveEQHandoff). The first of the channels they correct is selected (listed
    // when the channel list left it out) and the EQ replaced by the gains; every one of
    // those channels keeps them. Switches the EQ on.
    void applyChannelCorrections (const std::vector<juce::String>& channelIds,
                                  const std::vector<std::pair<float, float>>& gains, double solvedRate);
    void setEnabledChannels (const std::set<juce::String>& ids);
    void setCrossoverCurve (const std::vector<float>& freqs, const std::vector<float>& dB);
    void setTargetCurve (const std::vector<float>& freqs, const std::vector<float>& dB);

    void stopActivity() override;

    void visibilityChanged() override;
    // Starts or stops the timer (and the spectra it reads) for what the screen does now.
    void updateTicking();
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    // The equaliser's summed response for the EQ display: 121 values, four per band step
    // from the first band to the last (GraphicEqualiser at the engine's rate).
    static std::vector<float> summedCurve (const std::array<float, 31>& gains, double sampleRate);

    // "m:ss" of a time in seconds; negative or not finite gives 0:00.
    static juce::String formatTime (double seconds);

    // The panel's channel table: (id, list text), in list order.
    static const std::vector<std::pair<juce::String, juce::String>>& channelTable();

    // Routines of the analysis (see LiveEQAnalysis), with the panel's target.
    float targetDbAt (float hz) const;
    std::vector<float> computeBandDeviations (const std::vector<float>& db, double binHz) const;

    struct StampedSpectrum
    {
        juce::int64 timeMs = 0;
        std::vector<float> spectrumDb;
    };

    // Members (message thread only).
    AudioEngine& engine;
    SpectrumAnalyser::Subscription micSpectra; // held while this screen reads the microphone's spectra
    SpectrumAnalyser::Subscription outputSpectra; // the same for the engine's own signal
    std::unique_ptr<SpectrumDisplay> display;
    std::unique_ptr<HarmanGaugeComponent> scoreGauge;
    juce::TextButton transferButton { "Transfer Fn" };
    bool transferMode = false;
    std::unique_ptr<PhaseCoherenceStrip> phaseStrip;
    std::vector<float> targetFreqs, targetDb;
    // The level the target is drawn at: in the transfer-function view the level the
    // automatic EQ matches the measured response to, on the curve as drawn (the ratio
    // brought to the microphone's level), else 0 dB.
    float targetLevelDb = 0.0f;
    // Draws the target at this level (when it moved by a tenth of a dB or more, or always).
    void showTargetAt (float levelDb, bool always = false);
    // The score shown (of the averaged band levels) and whether the gauge shows one.
    float smoothedScore = 0.0f;
    bool hasSmoothedScore = false;
    // The current view's scored band levels averaged over time; the microphone sample
    // count at the end of the last analyser frame taken in.
    LiveScoreLevels scoreAverage;
    std::uint64_t scoredUpToSample = 0;
    // Clears the gauge and the average (view change, quiet microphone, stop).
    void forgetScore();
    juce::ComboBox sourceBox;
    juce::TextButton browseButton { "..." };
    juce::Label fileLabel { {}, "No file loaded" };
    juce::Slider levelSlider;
    juce::Label levelLabel;
    juce::TextButton playButton { "Play" };
    std::unique_ptr<juce::FileChooser> fileChooser;
    juce::Slider positionSlider;
    juce::Label positionCaption;
    juce::Label timeLabel { {}, "0:00 / 0:00" };
    bool positionDragging = false;
    juce::ComboBox delayBox;
    juce::Label delayCaption;
    int graphDelayMs = 0;
    std::deque<StampedSpectrum> originHistory;
    juce::ComboBox smoothingBox;
    float smoothingOctaves = 1.0f / 6.0f;
    juce::TextButton barsButton { "Bars" };
    juce::TextButton xoverButton { "Xover" };
    bool xoverShown = false;
    std::vector<float> xoverFreqs, xoverDb;
    juce::ComboBox channelBox;
    juce::String eqChannel;
    std::map<juce::String, std::array<float, 31>> channelGains;
    // The hand-off (Apply or Send) the edited gains are, and each channel's, while no hand
    // edit, Reset or automatic EQ step has changed them since: solved again when the engine
    // runs at another rate than they were solved at (resolveHandoff).
    LiveEQHandoff handoff;
    std::map<juce::String, LiveEQHandoff> channelHandoffs;
    std::set<juce::String> enabledChannels;
    std::unique_ptr<EQ31Display> eqDisplay;
    juce::TextButton eqButton { "EQ: OFF" };
    juce::TextButton autoEqButton { "Auto EQ" };
    juce::TextButton resetButton { "Reset" };
    bool eqOn = false;
    bool autoEqOn = false;
    std::deque<std::vector<float>> micFrames, originFrames;
    std::array<float, 31> bandGains {};

    // This panel's use of the transfer-function worker and its reading of the results,
    // and whether it started the engine's playback.
    TransferFunctionUse transferUse { engine };
    bool startedEngine = false;
    // The loaded file stopped itself while it played (damaged or too loud): its label keeps
    // the reason until another file loads.
    bool fileStoppedWhilePlaying = false;
    // The worker's last result sequence before the automatic EQ last changed the gains
    // and restarted the worker's averages: only later results show the new equaliser.
    std::uint64_t settledAfterSequence = 0;
    // Where the automatic EQ stands after it was off, paused or without playback: resumed
    // (the spectra and the worker's averages start afresh at the next tick), settling
    // (they start afresh once more when the first measurement begun after the resume is
    // in, clear of what the path still carried), running (it steps as usual).
    enum class ResumeStage { resumed, settling, running };
    ResumeStage resumeStage = ResumeStage::resumed;

    // Control actions (public so that tests can drive them as the buttons do).
    void browseForFile();
    void handleChosenFile (const juce::File& file);
    void rebuildChannelList();
    void storeChannelGains();
    // The EQ display shows bandGains and their summed response.
    void showGains();
    // An Apply's gains, for the channel edited when it was pressed.
    void applyFittedGains (const LiveEQHandoff& fitted, std::uint64_t serial, const juce::String& channel);
    // Posts the fit of an Apply's bands at rate to the fit thread, for applyFittedGains.
    void postFit (const std::vector<LiveEQFit::Bell>& bands, double rate, std::uint64_t serial, const juce::String& channel);
    // The edited gains' hand-off solved again when the engine runs at another rate than
    // they were solved at (a Send's at once; an Apply's fit on the fit thread).
    void resolveHandoff();
    // The engine's rate, or 48 kHz while it knows none.
    double runningRate() const;
    std::uint64_t applySerial = 0, fittedSerial = 0;

    // A measurement waiting for the reading of the car's pass band its judgement takes.
    struct AwaitedReading
    {
        std::uint64_t serial = 0;
        // A transfer-function result (its sequence, where the drawn curve lies against its
        // own level, and whether the microphone was above the gate as it came in), or
        // analyser mode's average.
        std::shared_ptr<const TransferFunctionWorker::Results> result;
        std::uint64_t sequence = 0;
        float levelOffsetDb = 0.0f;
        bool loud = false;
        std::shared_ptr<const LiveEQAnalysis::AnalyserAverage> average;
    };
    // The inputs a reading was made for: the measurement, the gains and whether the
    // equaliser was on.
    struct ReadingKey
    {
        std::uint64_t serial = 0;
        std::array<float, 31> gains {};
        bool equaliserOn = false;
    };
    // The measurement judged next and the newest one that came in while it waited (an
    // earlier one in between is left undrawn at the matched level: the newest replaces it).
    std::optional<AwaitedReading> awaited, awaitedNext;
    std::uint64_t readingSerial = 0;
    bool readingPosted = false;
    // Whether a measurement waits for its reading (tests wait for this to clear).
    bool awaitsReading() const noexcept { return awaited.has_value(); }
    // Queues a measurement for its reading.
    void awaitReading (AwaitedReading measurement);
    // Posts the reading of the awaited measurement with the gains as they are, unless a job runs.
    void postReading();
    // A reading is in (readingThread's answer): the awaited measurement is judged when it
    // was made for it and for the gains and equaliser state as they are, else made again.
    void readingKept (const ReadingKey& key);
    void readingFailed (const ReadingKey& key, const juce::String& reason);
    // Draws the target at the awaited transfer result's matched level and takes the
    // automatic EQ's step on it where the step's conditions hold; the next one goes on.
    void judgeAwaited();
    // Forgets the measurements waiting (a stop, a view change) or analyser mode's average
    // (its frames are not used after a pause).
    void forgetAwaited();
    void forgetAwaitedAverage();

    void updateFileControls();
    void applyOutputLevel();

private:
    void togglePlay();
    void showFileError (const juce::String& what, const juce::String& fileName, const juce::String& error);
    void toggleTransfer();
    void toggleAutoEq();
    // "Auto: ON", or "Auto: paused" (with the reason in its tooltip) while the automatic
    // EQ is on but the equaliser is bypassed; "Auto EQ" when off.
    void showAutoEqState (bool paused);
    void setEqOn (bool on);
    void startedPlaying();
    void resetEq();
    void channelChanged();
    void updateXoverTrace();
    void pushGains();
    // The transfer function's trace, phase, coherence and score, gone after a stop.
    void clearTransferResults();
    bool actsWhileHidden() const;
    // Where paint draws the frame around the EQ.
    juce::Rectangle<int> eqFrameArea() const;

    // Runs the fits of Apply, and the readings of the car's pass band (last members:
    // stopped before anything they report to goes).
    JobThread fitThread { "Live EQ fit" };
    JobThread readingThread { "Live EQ reading" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveEQPanel)
};
