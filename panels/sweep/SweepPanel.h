#pragma once

#include "engine/audio/AudioEngine.h"
#include "engine/analysis/BackgroundAnalysis.h"
#include "engine/signals/LogSweep.h"
#include "engine/stores/LoopbackCalibration.h"
#include "engine/audio/MeasurementRun.h"
#include "engine/analysis/SweepResults.h"
#include "panels/charts/SweepChart.h"
#include "panels/common/PanelActivity.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

// The time-alignment screen. The installer measures each installed channel with a
// log sweep on one output (or all) while the microphone is recorded, calibrates the
// loopback latency with the output wired to the input, and reads each channel's delay,
// its offset from a reference, SNR and polarity in a table, the DSP delays to add so that
// every channel arrives with the furthest one, and the impulse, magnitude and phase of
// every channel on three charts.
//
// The screen is also the program's store of these results (one per channel id, in id
// order): getResults / loadResults exchange them as SweepResult lists, and onResult hands
// every new channel measurement on at once.
//
// Runs play and record through the engine's MeasurementRun (no audio code here); the
// analysis is the engine's analyseTimeAlignment, run on the analysis thread
// (BackgroundAnalysis) so that the window stays responsive, and the loopback calibration
// applies only to the device set-up it was measured on (LoopbackCalibration).
//
// A change of the smoothing or the phase mode, and a load of results, make every
// channel's display curves again from its raw ones. With long curves that takes hundreds
// of milliseconds, so it runs on the analysis thread on the stored raw curves (shared,
// never changed), and the new curves replace the old ones all at once when they arrive:
// until then the store and the charts keep the previous curves, whole (a load's channels
// are stored at once and charted when their curves arrive; the previous channels' traces
// go at once). A later change or load supersedes an earlier one, and a channel measured
// again, loaded, or removed in the meantime keeps what it has now. The
// charts then take the new curves one channel per message-loop step (a few milliseconds
// each), so that no single step holds the window for long. A small store (well under a
// frame's work) is redone at once. What is exchanged (getResults: sessions, reports, the
// other screens) is the raw curves, which no change of the display touches.
//
// Threads: everything here runs on the message thread; the run's own callback is the
// only code on the audio thread, and the analysis of a finished run (on copies of its
// recording and sweep) and the display curves of a change (on the shared raw curves) the
// only code on the analysis thread.
class SweepPanel : public juce::Component,
                   public juce::Timer,
                   public juce::ChangeListener,
                   public PanelActivity
{
public:
    using ChannelResult = SweepChannelResult;

    // The channel id a loopback calibration run is started under (never a real id).
    static const juce::String loopbackCalChannelId;

    explicit SweepPanel (AudioEngine& engine);
    ~SweepPanel() override;

    //==============================================================================
    // The result store and its exchange with the rest of the program.

    // Every stored result with raw curves, in id order, raw (unsmoothed) curves.
    // Without withCurves the curves stay empty (no copies: for summaries).
    std::vector<SweepResult> getResults (bool withCurves = true) const;
    // The same list made later, on any thread (exportSweepResultsLater): the call copies
    // only the impulses.
    std::function<std::vector<SweepResult>()> getResultsLater() const;
    // Replaces every stored result with the list (damaged records are dropped). The store,
    // getResults and the delay table hold the list at once; the display curves and the
    // charts follow as after a change of smoothing (finishDisplayUpdate completes them now).
    // A list handed over (a temporary) gives up its curves instead of copying them.
    // Every row's line then shows its loaded figures (or "Idle") and the status line the
    // load, except for a run still measuring.
    void loadResults (std::vector<SweepResult> list);
    // The same with a store made already (by importSweepResults without display curves,
    // on another thread: a large job's import takes longer than a message-thread step).
    void loadStore (SweepResultMap store);
    // The channels that get a row in the list; results are not touched.
    void setEnabledChannels (const std::set<juce::String>& ids);
    const std::set<juce::String>& getEnabledChannels() const noexcept { return enabledChannels; }
    std::uint32_t getChannelColour (const juce::String& id) const;
    // Makes every stored result's display curves for the current smoothing and phase mode
    // now, on this thread (a pending change's curves are then dropped).
    void reprocessAllResults();
    // From a change of smoothing or phase mode, or a load, until the charts show its curves.
    bool isUpdatingDisplay() const noexcept { return redisplay.isBusy() || ! chartQueue.empty(); }
    // Completes a pending change of smoothing or phase mode, or a load, at once, on this
    // thread, so that a picture taken now (a report) shows the curves of the settings shown.
    void finishDisplayUpdate();
    // The store; while a change of smoothing or phase mode is being made, with the display
    // curves of the settings before it, and after a load with empty display curves (all
    // replaced at once when the new ones arrive).
    const SweepResultMap& getStoredResults() const noexcept { return results; }

    // After every completed channel measurement (never for a calibration or a load):
    // the impulse response, the sample rate, and the display magnitude and phase as
    // shown at that moment (N/2 + 1 bins from 0 Hz to half the sample rate).
    std::function<void (const std::vector<float>& ir, double sampleRate,
                        const std::vector<float>& magDb, const std::vector<float>& phaseDeg)> onResult;

    //==============================================================================
    // Measuring.

    // Starts a sweep run for a channel id or loopbackCalChannelId; nothing while a run
    // is active or its analysis still runs. A run the engine refuses (no device, no such
    // output) says why in the status line.
    void startMeasurement (const juce::String& channelId);
    // Stores a channel's result as a finished measurement does (no status line, no
    // onResult); for tests and benchmarks. Charts follow with refreshCharts.
    void storeResult (const juce::String& id, ChannelResult result);
    // Channel measurements stored since the screen was made (storeResult counts; a load
    // does not): a change tells that the job holds a new measurement.
    int getResultCount() const noexcept { return resultCount; }
    // Some channel holds a loaded result: one not replaced by a measurement stored since
    // the last load (a reset drops them all).
    bool holdsLoadedResults() const;
    // This channel holds its loaded result.
    bool holdsLoadedResult (const juce::String& id) const;
    // From the start of a run until its result (or its failure) is shown.
    bool isMeasuring() const noexcept { return run.isRunning() || analysis.isBusy(); }
    const LoopbackCalibration& getLoopbackCalibration() const noexcept { return loopback; }
    // The run helper (tests poll it instead of waiting for its timer).
    MeasurementRun& getRun() noexcept { return run; }

    void stopActivity() override;

    //==============================================================================
    // The display.

    void rebuildChannelList();
    void updateDelayTable();
    // Hands the stored results to the three charts: only the channels whose result
    // changed (or, for the impulse, the zero offset) are converted again; the others
    // only take their colour, label and visibility.
    void refreshCharts();
    void showAllTraces (bool on);
    // Sets a channel's colour as the colour picker does.
    void setChannelColour (const juce::String& id, juce::Colour colour);

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

    struct ChannelRow
    {
        juce::Label* stateLabel = nullptr;
        juce::TextButton* measureButton = nullptr;
        juce::TextButton* showButton = nullptr;
        juce::TextButton* swatchButton = nullptr;
    };

    struct TableRow
    {
        juce::String id, name, delayText, vsRefText, snrText, polarityText;
        std::uint32_t colour = 0;
        bool isRef = false;
        bool polarityPositive = true;
        bool polarityCertain = false;
    };

    class TableModel : public juce::TableListBoxModel
    {
    public:
        int getNumRows() override { return (int) rows.size(); }
        void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
        void paintCell (juce::Graphics&, int row, int columnId, int width, int height, bool selected) override;

        // The colour of a cell's text (columns 1 to 5 as in the table).
        static juce::Colour cellColour (const TableRow& row, int columnId);

        std::vector<TableRow> rows;
    };

    const std::map<juce::String, ChannelRow>& getRows() const noexcept { return rows; }
    const std::vector<TableRow>& getTableRows() const noexcept { return tableModel.rows; }
    const juce::String& getReferenceChannel() const noexcept { return refChannelId; }
    float getSmoothingOctaves() const noexcept { return smoothingOctaves; }

    // Controls, in the order of the top strip, then the rest.
    juce::TextButton resetButton { "Reset" };
    juce::TextButton calibrateButton { "Calibrate Loopback" };
    juce::ComboBox lengthBox, smoothingBox, phaseModeBox, outputBox;
    juce::Label zeroOffsetLabel;
    juce::Slider zeroOffsetSlider;
    juce::TextButton zeroAutoButton { "Auto" };
    juce::TextButton zeroResetButton { "0" };
    juce::Label statusLabel, loopbackLabel, progressLabel;
    juce::Viewport channelViewport;
    juce::Component channelListContent;
    juce::TextButton listAllOnButton { "All ON" };
    juce::TextButton listAllOffButton { "All OFF" };
    juce::ComboBox refBox;
    juce::TableListBox resultsTable;
    // The advice, one line per channel: read-only and scrollable, so that every line of a
    // car with many channels stays readable in the narrow column.
    juce::TextEditor adviceLabel;
    std::unique_ptr<SweepChart> impulseChart, frequencyChart, phaseChart;

private:
    void finishRun (MeasurementRun::Result& result);
    // The new display curves of a change of smoothing or phase mode, per channel with the
    // version of the result they were made from.
    struct Redisplayed
    {
        struct Channel
        {
            juce::String id;
            std::uint64_t version = 0;
            std::vector<float> magDb, phaseDeg;
            // The two curves as the magnitude and phase charts draw them, made with them.
            SweepChart::Prepared magnitudeTrace, phaseTrace;
            double sampleRate = 0.0;
        };
        std::vector<Channel> channels;
    };
    // After the smoothing or phase mode changed or results were loaded: every stored
    // result's display curves made again from its raw ones (at once for a small store, else
    // on the analysis thread) and the charts following.
    void remakeDisplay();
    // Widens the impulse chart to every shown channel's arrival.
    void fitImpulseRange();
    void takeRedisplayed (Redisplayed& done);
    // Forgets the chart traces still waiting for their step (freed on the analysis thread).
    void dropPreparedCharts();
    // Hands one channel's result to the three charts (what refreshCharts does per channel).
    void chartChannel (const juce::String& id, const ChannelResult& r, float zeroOffset);
    // The charts take the channels in chartQueue, one per message-loop step. A timer, not
    // posted messages: JUCE's Linux loop runs every queued message (and those they post) in
    // one go before it looks at the window's events again.
    void startChartSteps();
    void chartStep();
    struct ChartSteps : public juce::Timer
    {
        std::function<void()> step;
        void timerCallback() override { step(); }
    };
    // What the analysis thread hands back for a run.
    struct Analysed
    {
        TimeAlignment alignment;
        juce::String refusal;      // empty: the result is taken
        ChannelResult stored;      // a channel's result, reprocessed as below
        float smoothingOctaves = 0.0f;
        SweepPhaseMode mode = SweepPhaseMode::arrivalRemoved;
    };
    void showAnalysed (const juce::String& channelId, const MeasurementRun::DeviceInfo& device, Analysed& analysed);
    // The status line: a failure in the failure colour, anything else in the success one.
    void showStatus (const juce::String& text, bool failure);
    // Every change of a stored result's curves or delay goes through here, so that
    // refreshCharts converts only the channels that changed.
    void resultChanged (const juce::String& id);
    void openColourPicker (const juce::String& id, juce::Component& swatch);
    void toggleShow (const juce::String& id);
    void restoreRowText (const juce::String& id);
    void refreshLoopbackLine();
    // Takes up the loopback calibration kept for the set-up when the one in use does not apply.
    void useStoredLoopback (const juce::String& device, double rate, int buffer);
    SweepPhaseMode phaseMode() const;
    int sweepLengthMs() const;
    static juce::String resultText (const ChannelResult& r);

    AudioEngine& engine;
    MeasurementRun run;
    LoopbackCalibration loopback;
    bool loopbackApplies = false; // as last shown in the loopback line
    // The latency base of the newest run or calibration: results on its set-up follow its
    // latency, results on another set-up are flagged and left out of the advice.
    LatencyBase currentBase;
    // Moves the stored results on the new base's set-up to its latency.
    void takeLatencyBase (const LatencyBase& base);
    juce::String allOutputsConfirmedFor;              // the channel warned about "Out: All"
    juce::String runOutputText;                       // the output of the current run, as its row shows it
    std::map<juce::String, juce::String> measuredOn;  // the output each result of this session was measured on
    std::shared_ptr<const LogSweep> runSweep; // the sweep of the current or last run (shared with its analysis)
    juce::String currentChannelId;   // the channel of the current or last run

    SweepResultMap results;
    int resultCount = 0;
    std::set<juce::String> measuredSinceLoad;   // ids stored by storeResult since loadStore
    // A number per stored result, new on every change of it (resultChanged), and what the
    // charts were last given per channel.
    std::map<juce::String, std::uint64_t> resultVersions;
    std::uint64_t lastResultVersion = 0;
    struct Charted
    {
        std::uint64_t version = 0;
        float zeroOffset = 0.0f; // the impulse's
    };
    std::map<juce::String, Charted> charted;
    ChannelColourMap channelColours;
    std::set<juce::String> enabledChannels;
    float smoothingOctaves = 1.0f / 6.0f;

    juce::OwnedArray<juce::Component> rowComponents;
    std::map<juce::String, ChannelRow> rows;
    std::vector<juce::String> refChannelIds;
    juce::String refChannelId;
    juce::String colourEditId;
    juce::Component::SafePointer<juce::ColourSelector> openSelector;

    TableModel tableModel;
    BackgroundAnalysis analysis; // the analysis of the last run; cancelled with the screen
    BackgroundAnalysis redisplay; // the display curves of the last change of smoothing or phase mode
    // Counts the changes; a job of an older one stops between channels.
    std::shared_ptr<std::atomic<int>> redisplayGeneration = std::make_shared<std::atomic<int>> (0);
    std::deque<juce::String> chartQueue; // channels whose new curves the charts have still to take
    // Chart traces made on the analysis thread with a channel's new curves, under the
    // result version they belong to, until its chart step hands them over.
    struct PreparedCharts
    {
        std::uint64_t version = 0;
        SweepChart::Prepared magnitude, phase;
    };
    std::map<juce::String, PreparedCharts> preparedCharts;
    ChartSteps chartSteps;
    SweepChart::Trace chartScratch; // a frequency trace as it is made for a chart

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SweepPanel)
};
