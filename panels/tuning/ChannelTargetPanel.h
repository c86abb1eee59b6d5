#pragma once

#include "engine/analysis/JobThread.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/EngineSignalPause.h"
#include "engine/audio/PinkNoisePlayer.h"
#include "engine/tuning/ChannelTargetScoring.h"
#include "panels/charts/HarmanGaugeComponent.h"
#include "panels/charts/SpectrumDisplay.h"
#include "panels/common/PanelActivity.h"
#include "panels/setup/ChannelBtn.h"
#include "panels/setup/ChannelGroupBox.h"
#include "platform/Fonts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

// The channel-target screen ("channel_target"): the installer picks one channel, or
// several played together, from tiles grouped by their place in the car, and sees how
// closely they follow their target, as a score with its colour, a chart of the measured
// curve against the target and the few bands to raise or lower, from a live pink-noise
// measurement or from the stored sweeps. "이 보정을 Live EQ로" hands the corrections to the
// live equaliser.
//
// The live measurement first listens to the quiet car (the noise floor, 20 spectra), then
// plays pink noise of its own on the chosen outputs (its PinkNoisePlayer, registered
// beside the engine's callback while it measures, the engine's own signal paused) and
// smooths the engine's microphone spectra into the selection's live record.
//
// The scoring itself is ChannelTargetScoring::score; this screen gathers its state, shows
// the result and keeps the lasting records (live records, target shaping, outputs).
//
// Threads: everything here runs on the message thread but the scorings, every one of
// which runs on the screen's own scoring thread on a detached copy of the state taken on
// the message thread: a scoring may fit the driver's model (PassBand, tens to hundreds of
// milliseconds) to a live curve, to a sweep scored against the crossover designer's band
// or the driver's usual one, or to summed sweeps. Their results come back to the message
// thread (callAsync), which keeps them in the live records and shows them. At most one
// scoring is in flight: a rescoring asked for meanwhile runs when it is back, on the state
// as it is then. Every change of the state scored (selection, target, shaping, start and
// stop) drops the results of scorings posted before it. Until a posted scoring's result
// arrives the screen shows the last one shown (and the live equaliser's button sends its
// corrections to the channels it scored). The destructor waits for the scoring running,
// if any. The player's thread rules are its own (its settings are atomics).
class ChannelTargetPanel : public juce::Component,
                           public juce::Timer,
                           public PanelActivity
{
public:
    using Measured = ChannelTargetScoring::Measured;

    explicit ChannelTargetPanel (AudioEngine& engine);
    ~ChannelTargetPanel() override;

    //==============================================================================
    // Installed by the shell.
    std::function<std::vector<Measured>()> getMeasured;
    std::function<bool (const juce::String& id, ChannelTarget::Band& band)> getBand;
    // The channels the corrections are for (the selection, in set order), their gains as
    // the live equaliser's bands take them (ChannelTarget::fitCorrectionGains) and the rate
    // those were solved at: the rate the engine runs at, as the live equaliser does.
    std::function<void (const std::vector<juce::String>& channelIds, const std::vector<std::pair<float, float>>& gains,
                        double solvedRate)> onSendToLiveEQ;

    // Called by the shell.
    void setTargetCurve (const std::vector<float>& freqs, const std::vector<float>& db);
    void setEnabledChannels (const std::set<juce::String>& ids);
    // Pulls the sweep measurements (getMeasured) and rebuilds the channel list; the shell
    // calls it each time the screen opens.
    void refreshMeasured();
    // Offers "Out: All" and each output the device has active, with the device's name for
    // it ("Out: 2 (playback_3)"); also when the screen opens and a measurement starts.
    void refreshOutputChoices();
    void stopActivity() override;

    //==============================================================================
    void rebuildChannels();
    void refreshSelection();
    void toggleSelection (const juce::String& id);
    // Outputs the selection plays: bit i = output i, -1 = every output.
    int outputMask() const;
    void startMeasuring();
    void stopMeasuring();
    // Rescores after a change of the state scored, on the scoring thread (see the class
    // comment): the result shows when it arrives.
    void refreshScore();
    // Whether a scoring runs on the scoring thread and its result has not been shown yet.
    bool scoringPending() const noexcept { return scoringInFlight; }
    // Hands the corrections the box shows to the live equaliser with the channels they
    // correct: their gains solved together for the equaliser's overlapping bands (when
    // the box has room for fewer than all, those it shows are solved on their own).
    void sendCorrectionsToLiveEQ();
    // How many corrections the box shows (0 when it is not drawn or has none).
    int shownCorrections() const;

    // One microphone spectrum (dBFS per bin, 0 .. rate / 2) taken into the selection's live
    // record, as each timer tick does with the engine's newest spectrum.
    // newSamples: how much of it is audio the previous spectrum did not hold (0: unknown).
    void takeSpectrum (const std::vector<float>& spectrumDb, double sampleRate, int newSamples = 0);

    void timerCallback() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // The correction box, painted right of the chart when there is room.
    void drawAdvice (juce::Graphics& g, juce::Rectangle<int> box) const;
    // The correction box's layout, shared by its painting, the button's place and what the
    // button sends: the title, the selection's name (beside it or under it), the rows
    // between contentTop and contentBottom, and the button at the bottom.
    struct AdviceLayout
    {
        juce::Rectangle<int> title, label;
        int contentTop = 0, contentBottom = 0;
    };
    static AdviceLayout adviceLayout (juce::Rectangle<int> box, const juce::String& selectionLabel);
    static juce::Rectangle<int> adviceButtonArea (juce::Rectangle<int> box);
    static int correctionRowsIn (juce::Rectangle<int> box, const juce::String& selectionLabel);
    static int correctionRowHeight (juce::Rectangle<int> box);
    // One correction row's columns: its number, frequency, gain and what the gain means.
    struct CorrectionColumns
    {
        juce::Rectangle<int> number, frequency, gain, meaning;
    };
    static CorrectionColumns correctionColumns (juce::Rectangle<int> row);
    // The narrowest correction box whose rows are whole; a narrower one is not drawn.
    static int correctionBoxMinimumWidth();
    static juce::String correctionFrequencyText (const ChannelTarget::Correction& c);
    static juce::String correctionGainText (const ChannelTarget::Correction& c);
    static juce::String correctionMeaningText (const ChannelTarget::Correction& c);
    static juce::Font titleFont()   { return Fonts::sans (20.0f, true); }
    static juce::Font labelFont()   { return Fonts::sans (12.0f); }
    static juce::Font rowFont()     { return Fonts::sans (16.0f, true); }
    static juce::Font meaningFont() { return Fonts::sans (12.0f); }
    // A group box's height for this many tiles.
    static int boxHeightFor (int tiles);
    // Room the information line keeps for its longest text when the unit line shares its row.
    static constexpr int infoLineWidth = 440;
    // Where the chart's card and the correction box lie (empty box: too narrow to draw).
    juce::Rectangle<int> chartArea() const  { return chartCard; }
    juce::Rectangle<int> adviceArea() const { return adviceBox; }

    static constexpr int timerMs = 33;

    // The rate the corrections' gains were solved at (refreshScore).
    double correctionsRate = 48000.0;
    AudioEngine& engine;
    SpectrumAnalyser::Subscription micSpectra; // held while this screen reads the microphone's spectra
    std::unique_ptr<SpectrumDisplay> display;
    std::unique_ptr<HarmanGaugeComponent> gauge;
    juce::OwnedArray<ChannelGroupBox> groupBoxes;
    juce::OwnedArray<ChannelBtn> channelButtons;
    int maxBoxHeight = 0;
    juce::Label hintLabel, infoLabel, statusLabel, unitLabel;
    juce::ComboBox tiltCombo, outputCombo;
    juce::Slider levelSlider;
    juce::Label tiltLabel, levelLabel;
    juce::TextButton playButton, clearButton, liveEqButton;

    std::set<juce::String> enabledChannels;
    ChannelTargetScoring::State scoring;     // rows, selection, measurements, records, target
    ChannelTargetScoring::Result result;     // the scoring shown
    std::set<juce::String> resultSelection;  // the selection it scored (the channels its corrections are for)

    bool playing = false;                    // a measurement runs
    bool noisePhase = true;                  // its noise floor is being measured
    int spectraTaken = 0;                    // microphone spectra taken since the last start
    int scoreCount = 0;                      // rescorings asked for so far (refreshScore and the live frames')
    PinkNoisePlayer noise { engine.micInputChannel };

private:
    // Asks for a rescoring: stateChanged drops the results of scorings posted before.
    void rescore (bool stateChanged);
    // Posts the scoring, or marks it due while one is in flight.
    void startScoring();
    void scoringArrived (ChannelTargetScoring::Result scored, std::set<juce::String> selection, std::uint64_t serial);
    void scoringFailed (const juce::String& reason);
    // Keeps a scoring's result in its live record and shows it.
    void showScore (ChannelTargetScoring::Result scored, std::set<juce::String> selection);
    void updateLiveEqButton();
    ChannelTarget::TiltLevel& adjustmentOfSelection();
    void showOutputChoice();
    void applyOutputMask();

    juce::StringArray outputNames;           // the device's active outputs the choice offers

    EngineSignalPause enginePause { engine };
    bool callbackRegistered = false;
    std::vector<float> spectrumBuffer;
    std::uint64_t lastSpectrumEnd = 0;
    juce::Rectangle<int> chartCard, adviceBox;

    bool closing = false;                    // the destructor runs: nothing more is posted
    bool scoringInFlight = false;            // a scoring runs on scoreThread
    bool scoringDue = false;                 // a rescoring was asked for while it ran
    std::uint64_t scoringSerial = 0;         // the state scored; a result of an older one is dropped
    JobThread scoreThread { "Channel target scoring" };   // last: stopped before the rest goes

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelTargetPanel)
};
