/*
 * Measures loudspeaker channels one at a time with a log sweep and shows their impulse, magnitude
 * and phase curves, delay, SNR and polarity. A run's recording is analysed on the analysis thread;
 * the outcome comes back to the message thread, which stores it, then charts and tabulates it.
 * Changes of smoothing or phase mode remake the display curves from the raw ones, at once for a
 * small store and in the background for a large one. Each stored result carries a version number,
 * renewed when its curves or delay change, by which late background work and the charts tell
 * whether they still match the store.
 */
#include "panels/sweep/SweepPanel.h"
#include "panels/common/Palette.h"

#include "engine/audio/SpeakerChannels.h"
#include "engine/analysis/TimeAlignment.h"
#include "engine/dsp/DspHelpers.h"
#include "panels/common/ButtonStyling.h"
#include "panels/common/RowLayout.h"

#include <algorithm>
#include <cmath>

// Travels as the run's tag in place of a channel id. startMeasurement, finishRun and showAnalysed
// compare against it to take the calibration path, so it must differ from the ids in
// sweepChannelTable.
const juce::String SweepPanel::loopbackCalChannelId ("__loopback_cal__");

namespace
{
    const juce::Colour screenBackground = Palette::TimeAlignment::background;
    const juce::Colour dimBlue = Palette::TimeAlignment::dimBlue;
    const juce::Colour green = Palette::emerald;
    const juce::Colour amber = Palette::amber;
    const juce::Colour red = Palette::softRed;
    const juce::Colour blue = Palette::softBlue;
    const juce::Colour rowText = Palette::TimeAlignment::rowText;

    const char* const noChannelsText = "No channels active -- choose the channels to measure on the Channels screen";

    // Indexed by the length box's item id minus 1, so the order must match the items added in the
    // constructor: id 2, "1 sec", gives 1000 ms.
    constexpr int sweepLengthsMs[] = { 500, 1000, 2000, 4000 };
    // In octaves, indexed by the smoothing box's item id minus 1: id 3, "1/6 oct", gives 1/6. The
    // closing 0 belongs to "None", and the box's handler also falls back to 0 when no item is
    // selected.
    constexpr float smoothingChoices[] = { 1.0f / 48.0f, 1.0f / 12.0f, 1.0f / 6.0f, 1.0f / 3.0f, 1.0f, 0.0f };

    // Up to this many raw bins in the whole store, a change of smoothing or phase mode is
    // made at once on the message thread (about 20 ns a bin: a few milliseconds); beyond,
    // on the analysis thread. A 4 s channel alone has 262145.
    constexpr size_t redisplayAtOnceBins = size_t (1) << 17;

    // The Korean texts must pass through here: juce::String's plain const char* constructor
    // expects ASCII and would garble them.
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    // One row of the channel list: colour swatch, name, state, "Measure" and "Show".
    struct RowComponent : public juce::Component
    {
        // The children are placed once, in fixed pixels, as the row has no resized(). Changing the
        // row size in rebuildChannelList therefore does not move them; these numbers have to
        // change with it.
        RowComponent (const juce::String& name, juce::Colour colour)
        {
            swatch.setColour (juce::TextButton::buttonColourId, colour);
            addAndMakeVisible (swatch);

            nameLabel.setText (name, juce::dontSendNotification);
            nameLabel.setColour (juce::Label::textColourId, rowText);
            nameLabel.setFont (juce::Font (10.0f));
            nameLabel.setBorderSize ({});
            addAndMakeVisible (nameLabel);

            state.setText ("Idle", juce::dontSendNotification);
            state.setColour (juce::Label::textColourId, dimBlue);
            state.setFont (juce::Font (9.0f));
            state.setBorderSize ({});
            addAndMakeVisible (state);

            for (auto id : { juce::TextButton::buttonColourId, juce::TextButton::buttonOnColourId })
                measure.setColour (id, Palette::green);
            measure.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
            measure.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
            addAndMakeVisible (measure);

            // setToggleable lets the button hold an on/off state, but a click does not flip it by
            // itself: toggleShow does, together with the text and the traces.
            show.setToggleable (true);
            show.setToggleState (true, juce::dontSendNotification);
            show.setColour (juce::TextButton::buttonColourId, Palette::TimeAlignment::showButton);
            show.setColour (juce::TextButton::buttonOnColourId, Palette::TimeAlignment::showButtonOn);
            show.setColour (juce::TextButton::textColourOffId, colour);
            addAndMakeVisible (show);

            swatch.setBounds (4, 2, 14, 14);
            nameLabel.setBounds (18, 2, 130, 16);
            state.setBounds (18, 18, 134, 12);
            measure.setBounds (4, 32, 70, 22);
            show.setBounds (78, 32, 76, 22);
        }

        juce::TextButton swatch;
        juce::Label nameLabel, state;
        juce::TextButton measure { "Measure" };
        juce::TextButton show { "Show" };
    };

    // A display curve of N/2 + 1 bins (0 Hz .. fs/2) as a frequency chart's trace: the
    // bins above 0 Hz over their frequencies.
    void fillFrequencyTrace (SweepChart::Trace& t, const std::vector<float>& curve, double fs)
    {
        const size_t n = curve.size();
        // The last bin lies at fs/2, so the spacing is fs/2 over n - 1. With 5 bins at 48000 Hz it
        // is 24000 / 4 = 6000, and the trace gets 6000, 12000, 18000 and 24000 Hz. The two max
        // calls keep the divisor at 1 or more for a curve of no or one bin.
        const double df = fs * 0.5 / (double) std::max<size_t> (std::max<size_t> (n, 1) - 1, 1);
        t.x.resize (n > 1 ? n - 1 : 0);
        // Starts at the second bin so that y lines up with x, which has no 0 Hz entry. For an
        // empty or one-bin curve the range is end to end, which leaves both x and y empty.
        t.y.assign (n > 1 ? curve.begin() + 1 : curve.end(), curve.end());
        for (size_t i = 1; i < n; ++i)
            t.x[i - 1] = (float) ((double) i * df);
    }

    // Returns a trace of its own instead of filling chartScratch, so the redisplay job can call it
    // off the message thread without touching the panel.
    SweepChart::Trace frequencyTraceOf (const std::vector<float>& curve, double fs)
    {
        SweepChart::Trace t;
        fillFrequencyTrace (t, curve, fs);
        return t;
    }
}

//==============================================================================
SweepPanel::SweepPanel (AudioEngine& e) : engine (e), run (e)
{
    for (const auto& row : sweepChannelTable)
        enabledChannels.insert (row.id);

    run.onFinished = [this] (MeasurementRun::Result& r) { finishRun (r); };
    chartSteps.step = [this] { chartStep(); };

    lengthBox.addItemList ({ "0.5 sec", "1 sec", "2 sec", "4 sec" }, 1);
    lengthBox.setSelectedId (2, juce::dontSendNotification);

    smoothingBox.addItemList ({ "1/48 oct", "1/12 oct", "1/6 oct", "1/3 oct", "1/1 oct", "None" }, 1);
    // Selected without a notification, so the change handler does not run: the initial
    // smoothingOctaves has to agree with this item by itself.
    smoothingBox.setSelectedId (3, juce::dontSendNotification);

    phaseModeBox.addItem (utf8 ("위상: 도달시간 제거"), 1);
    phaseModeBox.addItem (utf8 ("위상: 원본"), 2);
    phaseModeBox.setSelectedId (1, juce::dontSendNotification);
    phaseModeBox.setTooltip (utf8 ("도달시간 제거: 유닛이 멀리 있어서 생기는 위상 회전을 빼고, 그 유닛 자체의 위상만 봅니다.\n"
                                   "원본: 잰 그대로. 지연이 있으면 1/지연 Hz마다 한 바퀴씩 돌기 때문에 고역으로 갈수록 촘촘해집니다."));

    // Item ids run one ahead of the output numbers, since id 1 means all outputs. startMeasurement
    // subtracts 2 to get a zero-based channel: "Out: 3" has id 4 and plays on channel 2.
    outputBox.addItem ("Out: All", 1);
    for (int n = 1; n <= 8; ++n)
        outputBox.addItem ("Out: " + juce::String (n), n + 1);
    outputBox.setSelectedId (1, juce::dontSendNotification);
    outputBox.setTooltip (utf8 ("테스트 신호를 인터페이스의 어느 출력으로 내보낼지 고릅니다.\n"
                                "All = 모든 출력으로 동시에. 1~8 = 그 출력 하나로만.\n"
                                "채널을 하나씩 재려면 그 스피커가 연결된 출력 번호를 고르세요."));

    zeroOffsetLabel.setText ("Zero Offset:", juce::dontSendNotification);
    zeroOffsetLabel.setColour (juce::Label::textColourId, dimBlue);

    zeroOffsetSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    zeroOffsetSlider.setRange (-2000.0, 2000.0, 0.1);
    zeroOffsetSlider.setValue (0.0, juce::dontSendNotification);
    zeroOffsetSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 60, 20);

    statusLabel.setColour (juce::Label::textColourId, green);
    loopbackLabel.setText ("Loopback: not calibrated (using driver latency)", juce::dontSendNotification);
    loopbackLabel.setColour (juce::Label::textColourId, blue);
    loopbackLabel.setFont (juce::Font (10.0f));
    progressLabel.setColour (juce::Label::textColourId, dimBlue);

    channelListContent.setSize (160, 800);
    // The false keeps ownership here: the content is a member of the panel, and a viewport that
    // deleted it would destroy it a second time.
    channelViewport.setViewedComponent (&channelListContent, false);
    channelViewport.setScrollBarsShown (true, false);

    refBox.addItem ("Auto (min delay)", 1);
    refBox.setSelectedId (1, juce::dontSendNotification);

    adviceLabel.setMultiLine (true, true);
    adviceLabel.setReadOnly (true);
    adviceLabel.setCaretVisible (false);
    adviceLabel.setScrollbarsShown (true);
    adviceLabel.setFont (juce::Font (11.0f));
    adviceLabel.setColour (juce::TextEditor::textColourId, amber);
    for (auto id : { juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId,
                     juce::TextEditor::focusedOutlineColourId })
        adviceLabel.setColour (id, juce::Colours::transparentBlack);

    // Handlers.
    smoothingBox.onChange = [this]
    {
        const int id = smoothingBox.getSelectedId();
        smoothingOctaves = id >= 1 && id <= 6 ? smoothingChoices[id - 1] : 0.0f;
        remakeDisplay();
    };
    phaseModeBox.onChange = [this] { remakeDisplay(); };
    calibrateButton.onClick = [this]
    {
        if (! isMeasuring())
            startMeasurement (loopbackCalChannelId);
    };
    resetButton.onClick = [this]
    {
        // Raising the generation makes a running redisplay job stop at its next channel, and
        // clearing the versions makes takeRedisplayed turn away whatever still arrives. Ids left
        // in chartQueue do no harm, as chartStep passes over those without a result.
        redisplay.cancel();
        ++*redisplayGeneration;
        results.clear();
        resultVersions.clear();
        charted.clear();
        dropPreparedCharts();
        measuredOn.clear();
        for (auto& [id, row] : rows)
            row.stateLabel->setText ("Idle", juce::dontSendNotification);
        for (auto* chart : { impulseChart.get(), frequencyChart.get(), phaseChart.get() })
            chart->clearTraces();
        updateDelayTable();
    };
    // The curves keep their versions when the offset moves, so refreshCharts rebuilds the impulse
    // traces and just restyles those of magnitude and phase.
    zeroOffsetSlider.onValueChange = [this] { refreshCharts(); };
    zeroAutoButton.onClick = [this]
    {
        if (results.empty())
            return;
        // Seeded from the first result, which is why an empty store returns above. With delays of
        // 3.2 and 5.0 ms the offset becomes 3.2, and the impulses move to 0 and 1.8 ms. The slider
        // rounds to its 0.1 ms step, so a lowest delay of 3.24 also gives 3.2.
        float lowest = results.begin()->second.delayMs;
        for (auto& [id, r] : results)
            lowest = std::min (lowest, r.delayMs);
        // The value is set at once but its handler is called later, so the charts are refreshed
        // directly below. When the handler follows, it finds the versions and the offset already
        // charted and merely sets the styles again.
        zeroOffsetSlider.setValue (lowest, juce::sendNotificationAsync);
        refreshCharts();
    };
    zeroResetButton.onClick = [this]
    {
        zeroOffsetSlider.setValue (0.0, juce::sendNotificationAsync);
        refreshCharts();
    };
    refBox.onChange = [this]
    {
        // Inverts the numbering made in updateDelayTable: id 1 is Auto, kept as an empty
        // refChannelId, and id s stands for refChannelIds[s - 2]. The range check turns an id
        // without an entry into Auto as well.
        const int s = refBox.getSelectedId();
        refChannelId = s >= 2 && (size_t) (s - 2) < refChannelIds.size() ? refChannelIds[(size_t) (s - 2)] : juce::String();
        updateDelayTable();
    };
    // The work is posted to run after the click has been handled. The panel may be deleted before
    // the message arrives, so the lambda holds a SafePointer, which is then null, instead of this.
    listAllOnButton.onClick = [safe = juce::Component::SafePointer<SweepPanel> (this)]
    {
        juce::MessageManager::callAsync ([safe] { if (safe != nullptr) safe->showAllTraces (true); });
    };
    listAllOffButton.onClick = [safe = juce::Component::SafePointer<SweepPanel> (this)]
    {
        juce::MessageManager::callAsync ([safe] { if (safe != nullptr) safe->showAllTraces (false); });
    };

    stylePrimaryButton (calibrateButton);

    // The results table.
    resultsTable.setModel (&tableModel);
    resultsTable.setRowHeight (24);
    resultsTable.setColour (juce::ListBox::backgroundColourId, Palette::TimeAlignment::tableBackground);
    auto& header = resultsTable.getHeader();
    header.setColour (juce::TableHeaderComponent::backgroundColourId, Palette::TimeAlignment::tableHeader);
    header.setColour (juce::TableHeaderComponent::textColourId, dimBlue);
    // Every column within the table's width: no column hides behind a scroll.
    header.addColumn ("Channel", 1, 86, 50, 200);
    // The column ids 1 to 5 are the case labels in cellColour and paintCell; a column added or
    // renumbered here needs the same change in both.
    header.addColumn ("Delay", 2, 60, 40, 100);
    header.addColumn ("vs Ref", 3, 60, 40, 100);
    header.addColumn ("SNR", 4, 40, 30, 80);
    header.addColumn (utf8 ("극성"), 5, 52, 40, 110);
    header.setStretchToFitActive (true);

    impulseChart = std::make_unique<SweepChart>();
    frequencyChart = std::make_unique<SweepChart>();
    phaseChart = std::make_unique<SweepChart>();
    impulseChart->setKind (SweepChart::Impulse);
    frequencyChart->setKind (SweepChart::Frequency);
    phaseChart->setKind (SweepChart::Phase);

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &resetButton, &calibrateButton, &lengthBox, &smoothingBox, &phaseModeBox, &outputBox,
             &zeroOffsetLabel, &zeroOffsetSlider, &zeroAutoButton, &zeroResetButton, &statusLabel,
             &loopbackLabel, &progressLabel, &channelViewport, &refBox, &resultsTable, &adviceLabel,
             impulseChart.get(), frequencyChart.get(), phaseChart.get() })
        addAndMakeVisible (c);

    // Both calls come last because they write to what is set up above: the channel list and the
    // advice box, the loopback line and, when the calibration's state differs from
    // loopbackApplies, the results table.
    rebuildChannelList();
    refreshLoopbackLine();
    // The timer runs while the screen is shown (visibilityChanged).
}

void SweepPanel::visibilityChanged()
{
    if (isVisible())
    {
        // Brings the line up to date at once; the first timer tick would come half a second later.
        refreshLoopbackLine();
        startTimer (500);
    }
    else
    {
        stopTimer();
    }
}

SweepPanel::~SweepPanel()
{
    ++*redisplayGeneration; // a job still running stops at its next channel
    stopTimer();
    run.cancel();
    // The call-out box owns the selector and can outlive this screen. Without this the selector
    // would go on notifying a listener that has been destroyed.
    if (openSelector != nullptr)
        openSelector->removeChangeListener (this);
    // Detaches the table from the model, so the table cannot reach into it while the members are
    // destroyed one after the other.
    resultsTable.setModel (nullptr);
}

//==============================================================================
std::vector<SweepResult> SweepPanel::getResults (bool withCurves) const
{
    return exportSweepResults (results, channelColours, withCurves);
}

std::function<std::vector<SweepResult>()> SweepPanel::getResultsLater() const
{
    return exportSweepResultsLater (results, channelColours);
}

void SweepPanel::loadResults (std::vector<SweepResult> list)
{
    // The display curves are made below in any case: none are copied from the list.
    loadStore (importSweepResults (std::move (list), nullptr, false));
}

// Replaces the whole store on the message thread. Clearing measuredSinceLoad makes all its results
// count as loaded, and the new versions differ from those noted in charted, so the charts treat
// even a channel with the same id as changed. The display curves are made at the end by
// remakeDisplay.
void SweepPanel::loadStore (SweepResultMap store)
{
    // The store replaced is freed on the analysis thread (tens of megabytes take the system
    // milliseconds to take back).
    auto replaced = std::make_shared<SweepResultMap> (std::move (store));
    results.swap (*replaced);
    BackgroundAnalysis::post ([replaced = std::move (replaced)] { replaced->clear(); });
    measuredSinceLoad.clear();
    resultVersions.clear();
    measuredOn.clear();
    for (const auto& [id, r] : results)
        resultChanged (id); // a version of its own: what a job still running made is not taken
    // Each loaded response's pass band is read on the analysis thread, before the screens
    // and the guided steps ask for it (a read takes tens of milliseconds). Should it fail,
    // a reader reads the response itself.
    auto loaded = std::make_shared<std::vector<SweepChannelResult>>();
    for (const auto& [id, r] : results)
        if (! r.rawMagDb.empty())
        {
            SweepChannelResult curve;
            // Only the fields set here travel to the job, so it works on its own small list and
            // does not read the store, which the message thread may change meanwhile.
            curve.rawMagDb = r.rawMagDb; // shared, not copied
            curve.sampleRate = r.sampleRate;
            loaded->push_back (std::move (curve));
        }
    if (! loaded->empty())
        BackgroundAnalysis::post ([loaded]
                                  {
                                      for (const auto& r : *loaded)
                                          keepPassBand (r);
                                  },
                                  [] (const juce::String&) {});
    // Every row and the status line say what the store holds now, never a figure of a
    // measurement the load replaced.
    for (const auto& [id, row] : rows)
        if (! (isMeasuring() && currentChannelId == id))
            restoreRowText (id);
    if (! isMeasuring())
        showStatus ("Loaded: " + juce::String ((int) results.size()) + (results.size() == 1 ? " channel" : " channels"), false);
    updateDelayTable();
    remakeDisplay();
}

void SweepPanel::setEnabledChannels (const std::set<juce::String>& ids)
{
    // A caller may hand in the panel's own set just to have the rows made again; the copy is then
    // skipped.
    if (&ids != &enabledChannels)
        enabledChannels = ids;
    rebuildChannelList();
}

std::uint32_t SweepPanel::getChannelColour (const juce::String& id) const
{
    return sweepChannelColour (channelColours, id);
}

SweepPhaseMode SweepPanel::phaseMode() const
{
    return phaseModeBox.getSelectedId() == 2 ? SweepPhaseMode::asMeasured : SweepPhaseMode::arrivalRemoved;
}

// Remakes the display curves of the whole store on the calling thread, from the raw curves and the
// current settings. A background job for the same purpose is superseded first, so that its curves
// cannot replace these. The new versions mark the traces as out of date; drawing them is left to
// the caller, through refreshCharts.
void SweepPanel::reprocessAllResults()
{
    redisplay.cancel();
    ++*redisplayGeneration;
    for (auto& [id, r] : results)
    {
        reprocessSweepResult (r, smoothingOctaves, phaseMode());
        resultChanged (id);
    }
}

void SweepPanel::dropPreparedCharts()
{
    if (preparedCharts.empty())
        return;
    auto dropped = std::make_shared<std::map<juce::String, PreparedCharts>> (std::move (preparedCharts));
    // A moved-from map is valid but its content is unspecified, so it is emptied explicitly before
    // new traces go in.
    preparedCharts.clear();
    BackgroundAnalysis::post ([dropped = std::move (dropped)] { dropped->clear(); });
}

void SweepPanel::remakeDisplay()
{
    dropPreparedCharts(); // made from curves this change replaces
    // Magnitude and phase bins both count. One channel of 32769 bins adds 65538, which is below
    // the limit of 131072 and is remade at once; two such channels make 131076 and go to the
    // analysis thread.
    size_t bins = 0;
    for (const auto& [id, r] : results)
        bins += r.rawMagDb.size() + r.rawPhaseDeg.size();

    if (bins <= redisplayAtOnceBins)
    {
        reprocessAllResults();
        refreshCharts();
        return;
    }

    // The charts drop what no longer belongs to the store: the traces of results removed
    // go, those of results replaced (loaded) since they were charted are hidden until the
    // new curves arrive (a trace kept keeps its axis for them); the others keep their
    // curves meanwhile. The channels still queued for the charts wait for this job's
    // curves instead.
    chartQueue.clear();
    chartSteps.stopTimer();
    for (auto it = charted.begin(); it != charted.end();)
    {
        const auto version = resultVersions.find (it->first);
        if (version == resultVersions.end() || version->second != it->second.version)
        {
            for (auto* chart : { impulseChart.get(), frequencyChart.get(), phaseChart.get() })
            {
                if (results.count (it->first) != 0)
                    chart->setTraceVisible (it->first, false);
                else
                    chart->removeTrace (it->first);
            }
            it = charted.erase (it);
        }
        else
        {
            ++it;
        }
    }
    // Removed and reloaded results change which delays the impulse axis has to span, and this path
    // does not go through refreshCharts, which would fit it.
    fitImpulseRange();

    // The job gets each result's raw curves (shared, not copied) and what it needs besides,
    // tagged with the result's version: only curves made from the result still stored are
    // taken when they arrive.
    struct Work
    {
        juce::String id;
        std::uint64_t version = 0;
        ChannelResult raw;
    };
    std::vector<Work> work;
    work.reserve (results.size());
    for (const auto& [id, r] : results)
    {
        Work w;
        w.id = id;
        w.version = resultVersions[id];
        w.raw.rawMagDb = r.rawMagDb;
        w.raw.rawPhaseDeg = r.rawPhaseDeg;
        w.raw.sampleRate = r.sampleRate;
        w.raw.peakOffsetMs = r.peakOffsetMs;
        work.push_back (std::move (w));
    }

    // The settings are copied for the job: the analysis thread must not read the combo boxes or
    // the panel's members, and the user may change them while it runs.
    const float smoothing = smoothingOctaves;
    const auto mode = phaseMode();
    // The job keeps this number and compares it with the shared counter before each channel. It
    // reads the counter through its own copy of the pointer and not through the panel, so a later
    // change, a reset or the destructor can stop it by raising the count.
    const int generation = ++*redisplayGeneration;
    redisplay.start<Redisplayed> (
        [work = std::move (work), smoothing, mode, current = redisplayGeneration, generation]() mutable
        {
            Redisplayed out;
            out.channels.reserve (work.size());
            for (auto& w : work)
            {
                if (current->load() != generation)
                    break; // a newer change (or a reset of the display) supersedes this one
                reprocessSweepResult (w.raw, smoothing, mode);
                Redisplayed::Channel c { w.id, w.version, std::move (w.raw.magDb), std::move (w.raw.phaseDeg), {}, {} };
                // The charts' traces too: preparing millions of points would hold the
                // message thread for tens of milliseconds per curve. Channels over the
                // same bins share one axis.
                const Redisplayed::Channel* sameBins = nullptr;
                // fillFrequencyTrace derives the frequencies from the bin count and the sample
                // rate alone, so curves that agree in both have the same axis. The pointer refers
                // into out.channels and is used up before the push_back below, which could
                // otherwise move what it points to.
                for (const auto& other : out.channels)
                    if (other.magnitudeTrace.count > 0 && other.magDb.size() == c.magDb.size() && other.sampleRate == w.raw.sampleRate)
                        sameBins = &other;
                c.sampleRate = w.raw.sampleRate;
                c.magnitudeTrace = SweepChart::prepareTrace (SweepChart::Frequency, frequencyTraceOf (c.magDb, c.sampleRate),
                                                             sameBins != nullptr ? &sameBins->magnitudeTrace : nullptr);
                c.phaseTrace = SweepChart::prepareTrace (SweepChart::Phase, frequencyTraceOf (c.phaseDeg, c.sampleRate),
                                                         sameBins != nullptr ? &sameBins->phaseTrace : nullptr);
                out.channels.push_back (std::move (c));
                // Lets go of this channel's raw curves now and not at the end of the job, so that
                // a store replaced meanwhile is not held longer than needed.
                w.raw = {};
            }
            return out;
        },
        [this] (Redisplayed& done) { takeRedisplayed (done); },
        [this] (const juce::String& reason)
        {
            // The curves stored stay as they were; the charts draw them again.
            Redisplayed none;
            takeRedisplayed (none);
            showStatus ("The display curves could not be remade (" + reason + ")", true);
        });
}

void SweepPanel::takeRedisplayed (Redisplayed& done)
{
    // The curves replaced (and those not taken) are freed on the analysis thread: giving
    // back tens of megabytes takes the system milliseconds.
    auto unused = std::make_shared<std::vector<std::vector<float>>>();
    for (auto& c : done.channels)
    {
        auto stored = results.find (c.id);
        const auto version = resultVersions.find (c.id);
        // Measured again, loaded or reset since the change: what is stored now stays.
        if (stored != results.end() && version != resultVersions.end() && version->second == c.version)
        {
            // A swap, not a copy: the new curves enter the store and the old ones end up in c,
            // from where they go to the list freed on the analysis thread.
            stored->second.magDb.swap (c.magDb);
            stored->second.phaseDeg.swap (c.phaseDeg);
            // The new version must be given before prepared.version is read below. chartChannel
            // accepts prepared traces only under the result's current version and would otherwise
            // convert the curves again on the message thread.
            resultChanged (c.id);
            auto& prepared = preparedCharts[c.id];
            prepared.version = resultVersions[c.id];
            std::swap (prepared.magnitude, c.magnitudeTrace);
            std::swap (prepared.phase, c.phaseTrace);
            // Queued instead of charted here: chartStep hands over one channel per timer tick, so
            // the message thread stays responsive with many channels.
            chartQueue.push_back (c.id);
        }
        unused->push_back (std::move (c.magDb));
        unused->push_back (std::move (c.phaseDeg));
    }
    // What is not taken (and traces replaced) goes with the curves.
    BackgroundAnalysis::post ([unused = std::move (unused), rest = std::make_shared<Redisplayed> (std::move (done))] {
        unused->clear();
        rest->channels.clear();
    });
    startChartSteps();
}

void SweepPanel::finishDisplayUpdate()
{
    // Read before reprocessAllResults, which cancels the job: asked afterwards, the answer could
    // be no and the charts would miss the new curves.
    const bool pending = isUpdatingDisplay();
    if (redisplay.isBusy())
        reprocessAllResults();
    if (pending)
        refreshCharts();
}

bool SweepPanel::holdsLoadedResults() const
{
    // A result counts as loaded as long as its id is missing from measuredSinceLoad, which
    // loadStore empties and storeResult fills. One loaded channel among measured ones is enough
    // for true; an empty store gives false.
    return std::any_of (results.begin(), results.end(), [this] (const auto& r) { return measuredSinceLoad.count (r.first) == 0; });
}

bool SweepPanel::holdsLoadedResult (const juce::String& id) const
{
    return results.count (id) != 0 && measuredSinceLoad.count (id) == 0;
}

// To be called after each change to a result's curves or delay. One counter serves all channels
// and is not set back by a reset or a load, so a number does not come twice: a channel at version
// 7 that is cleared and measured again gets a higher one, and curves made from version 7 are
// turned away.
void SweepPanel::resultChanged (const juce::String& id)
{
    resultVersions[id] = ++lastResultVersion;
}

int SweepPanel::sweepLengthMs() const
{
    // Without a selection the id is 0, which falls back to the 1 s that the box also starts with.
    const int id = lengthBox.getSelectedId();
    return id >= 1 && id <= 4 ? sweepLengthsMs[id - 1] : 1000;
}

// Two decimals for the delay and one for the SNR: 3.456 ms and 42.31 dB read "3.46ms / SNR
// 42.3dB".
juce::String SweepPanel::resultText (const ChannelResult& r)
{
    return juce::String (r.delayMs, 2) + "ms / SNR " + juce::String (r.snrDb, 1) + "dB";
}

//==============================================================================
void SweepPanel::startMeasurement (const juce::String& channelId)
{
    if (isMeasuring())
        return;

    const int lengthMs = sweepLengthMs();
    // With no usable rate from the device, the line below takes 48000 Hz, so the sweep and the
    // recording length can still be worked out.
    const auto device = MeasurementRun::currentDevice (engine);
    // The sweep is made for the rate of the device it plays on.
    const double rate = device.sampleRate > 0.0 ? device.sampleRate : 48000.0;
    // From an octave below 20 Hz, faded in, to an eighth of an octave above 20 kHz, and
    // equalised in the deconvolution: 20 Hz-20 kHz reads flat (see makeResponseSweep).
    runSweep = std::make_shared<const LogSweep> (makeResponseSweep (rate, lengthMs, sweepBandLowHz, sweepBandHighHz));

    MeasurementRun::Request request;
    // runSweep stays a member because finishRun needs the very sweep that was played. It is shared
    // and const, so an analysis can go on reading it after a later run has put a new one in its
    // place.
    request.signal = runSweep->sweep;
    request.gain = 0.7f;
    const int outputId = outputBox.getSelectedId();
    request.outputChannel = outputId >= 2 ? outputId - 2 : MeasurementRun::everyOutput;
    request.inputChannels = { MeasurementRun::engineMicrophone };
    // The sweep and half a second more, so that the end of the sweep is still caught when it
    // arrives late. For 1000 ms at 48000 Hz this is 1.5 * 48000 = 72000 samples.
    request.recordSamples = (int) ((lengthMs / 1000.0 + 0.5) * rate);
    request.tag = channelId;

    // "Out: All" with several outputs plays every one of them: the recording is their sum,
    // not this channel. Said first; a second press measures the sum all the same.
    const bool everyOutputSounds = request.outputChannel == MeasurementRun::everyOutput && device.numOutputs > 1;
    // The warning holds back the first press for a channel. A second press on the same channel
    // finds its id in allOutputsConfirmedFor and goes through, while a press on another channel is
    // warned in turn. The id is cleared once a press gets past this point, so the next measurement
    // warns again. A calibration or a device with one output is not held back.
    if (channelId != loopbackCalChannelId && everyOutputSounds && allOutputsConfirmedFor != channelId)
    {
        allOutputsConfirmedFor = channelId;
        showStatus ("Out: All plays all " + juce::String (device.numOutputs) + " outputs at once: " + channelId
                        + " would get their sum -- pick its output, or Measure again",
                    true);
        return;
    }
    allOutputsConfirmedFor = {};

    juce::String refusal;
    if (! run.start (request, refusal))
    {
        showStatus (refusal, true);
        return;
    }

    // Set only once the run has started: a refusal above leaves the rows and the current channel
    // as they were.
    currentChannelId = channelId;
    // Kept from the start of the run, as the output box may be changed before the result arrives.
    // showAnalysed stores it in measuredOn for the channel's row.
    runOutputText = request.outputChannel == MeasurementRun::everyOutput ? juce::String ("Out: All")
                                                                         : "Out: " + juce::String (request.outputChannel + 1);
    if (auto it = rows.find (channelId); it != rows.end())
        it->second.stateLabel->setText ("Measuring...", juce::dontSendNotification);

    showStatus (channelId == loopbackCalChannelId ? juce::String ("Measuring loopback calibration...")
                                                  : "Measuring: " + channelId,
                false);
}

// Puts the row back to what the store says, whether a run succeeded, failed or was stopped: "Idle"
// without a result, otherwise delay and SNR, followed by the output used, as in "3.46ms / SNR
// 42.3dB  Out: 3". Loaded results have no output to name, since loadStore empties measuredOn.
void SweepPanel::restoreRowText (const juce::String& id)
{
    auto it = rows.find (id);
    if (it == rows.end())
        return;
    auto stored = results.find (id);
    auto text = stored != results.end() ? resultText (stored->second) : juce::String ("Idle");
    if (auto on = measuredOn.find (id); stored != results.end() && on != measuredOn.end())
        text << "  " << on->second;
    it->second.stateLabel->setText (text, juce::dontSendNotification);
}

void SweepPanel::showStatus (const juce::String& text, bool failure)
{
    statusLabel.setText (text, juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, failure ? red : green);
}

void SweepPanel::finishRun (MeasurementRun::Result& result)
{
    const auto channelId = result.tag;
    const bool calibration = channelId == loopbackCalChannelId;
    progressLabel.setText ({}, juce::dontSendNotification);

    // A run that did not complete, or left no recording, changes nothing in the store: the row
    // goes back to its previous result.
    if (result.outcome != MeasurementRun::Outcome::completed || result.recordings.empty())
    {
        showStatus (result.status.isNotEmpty() ? result.status : juce::String ("Stopped"), true);
        restoreRowText (channelId);
        return;
    }

    // The device is the one the run used, taken from the result. Its stored calibration is fetched
    // first, because the match and the latency below both depend on the calibration held in
    // loopback.
    const auto& d = result.device;
    useStoredLoopback (d.name, d.sampleRate, d.bufferSize);
    const bool latencyCalibrated = ! calibration
                                && loopback.matchFor (d.name, d.sampleRate, d.bufferSize) == LoopbackCalibration::Match::applies;
    // A calibration is analysed with a latency of 0, so its arrival time is the whole way out and
    // back in. showAnalysed then stores that time as the latency of this set-up.
    const double latencyMs = calibration ? 0.0
                                         : loopback.latencyMsFor (d.name, d.sampleRate, d.bufferSize,
                                                                  d.inputLatencySamples, d.outputLatencySamples);
    // The analysis (up to a few hundred milliseconds for a long sweep) runs on the analysis
    // thread, on the recording and the run's sweep; the row keeps saying "Measuring..."
    // until its result is shown.
    auto recording = std::make_shared<const std::vector<float>> (std::move (result.recordings[0]));
    const auto sweep = runSweep;
    // Smoothing and phase mode are noted with the result, so that showAnalysed can see whether the
    // user changed them while the analysis ran.
    const float smoothing = smoothingOctaves;
    const auto mode = phaseMode();
    analysis.start<Analysed> (
        [recording, sweep, latencyMs, latencyCalibrated, calibration, smoothing, mode]
        {
            Analysed out;
            out.alignment = analyseTimeAlignment (*recording, *sweep, latencyMs);

            // Noise, silence or another signal: the run fails with its reason and the
            // previous result stays.
            const double afterSweepMs = (double) recording->size() * 1000.0 / sweep->sampleRate - sweep->durationSec * 1000.0;
            // afterSweepMs is the time recorded beyond the sweep's own length: 1.5 s recorded for
            // a 1 s sweep gives 1500 - 1000 = 500 ms.
            out.refusal = timeAlignmentRefusal (out.alignment, afterSweepMs, latencyCalibrated);
            // A calibration needs the arrival time alone, so no curves are made for it and stored
            // keeps its defaults.
            if (out.refusal.isEmpty() && ! calibration)
            {
                out.stored = makeSweepChannelResult (out.alignment);
                reprocessSweepResult (out.stored, smoothing, mode);
                // Done here on the analysis thread, so that a later reader on the message thread
                // need not spend the tens of milliseconds it takes.
                keepPassBand (out.stored);
                out.smoothingOctaves = smoothing;
                out.mode = mode;
            }
            return out;
        },
        [this, channelId, d, latencyMs, latencyCalibrated] (Analysed& analysed)
        {
            // Records which latency the delay was worked out with, and for which device, rate and
            // buffer size. Delays can be compared only on a common base, which takeLatencyBase and
            // the delay table rely on.
            analysed.stored.latencyBase = { true, latencyCalibrated, latencyMs, d.name, d.sampleRate, d.bufferSize };
            showAnalysed (channelId, d, analysed);
        },
        [this, channelId, d] (const juce::String& reason)
        {
            // The previous result stays, as for a refused run.
            Analysed failed;
            failed.refusal = "Analysis failed (" + reason + ")";
            showAnalysed (channelId, d, failed);
        });
}

// Makes this the current base and moves the stored delays that can follow it. The results changed
// get new versions, because the impulse trace is placed by its delay, and their rows are written
// again. Charts and table are not touched: both callers refresh them afterwards.
void SweepPanel::takeLatencyBase (const LatencyBase& base)
{
    currentBase = base;
    for (const auto& id : rebaseSweepResults (results, currentBase))
    {
        resultChanged (id);
        restoreRowText (id);
    }
}

void SweepPanel::showAnalysed (const juce::String& channelId, const MeasurementRun::DeviceInfo& d, Analysed& analysed)
{
    const bool calibration = channelId == loopbackCalChannelId;
    const auto& a = analysed.alignment;

    // Reached by refused and failed analyses alike; returning here leaves the channel's previous
    // result in the store.
    if (analysed.refusal.isNotEmpty())
    {
        showStatus (analysed.refusal + ": " + (calibration ? juce::String ("loopback") : channelId), true);
        restoreRowText (channelId);
        return;
    }

    if (calibration)
    {
        // The measured loop time becomes the latency of exactly this device, rate and buffer size.
        // It is saved before the stored delays are moved to it, and the loopback line is refreshed
        // after that, so line, table and charts all speak of the new calibration.
        loopback.set (a.arrivalMs, d.name, d.sampleRate, d.bufferSize);
        loopback.save();
        // The delays measured before on this set-up move to the calibrated latency.
        takeLatencyBase ({ true, true, (double) a.arrivalMs, d.name, d.sampleRate, d.bufferSize });
        refreshCharts();
        refreshLoopbackLine();
        updateDelayTable();
        showStatus ("Calibration complete: " + juce::String (a.arrivalMs, 3) + "ms", false);
        return;
    }

    auto stored = std::move (analysed.stored);
    // The display smoothing or phase mode changed while the analysis ran.
    if (analysed.smoothingOctaves != smoothingOctaves || analysed.mode != phaseMode())
        reprocessSweepResult (stored, smoothingOctaves, phaseMode());
    // Comes before the new result is stored: the earlier results are moved to its base, on which
    // the new one already stands.
    takeLatencyBase (stored.latencyBase);
    storeResult (channelId, std::move (stored));
    const auto& r = results[channelId];
    // Set before restoreRowText, which reads it to name the output in the row.
    measuredOn[channelId] = runOutputText;
    restoreRowText (channelId);

    refreshCharts();
    updateDelayTable();
    showStatus ("Done: " + channelId + " (" + juce::String (r.delayMs, 2) + "ms)", false);

    if (onResult)
    {
        // Copies: a receiver may change this screen's store.
        const std::vector<float> ir = r.ir, mag = r.magDb, phase = r.phaseDeg;
        onResult (ir, r.sampleRate, mag, phase);
    }
}

// Replaces the channel's earlier result, if there is one. The id joins measuredSinceLoad, so the
// result no longer counts as loaded, and the new version keeps a redisplay job from overwriting it
// with curves made from the old one. resultCount counts the results stored, so measuring a channel
// twice adds 2.
void SweepPanel::storeResult (const juce::String& id, ChannelResult result)
{
    result.visible = true;
    results[id] = std::move (result);
    ++resultCount;
    measuredSinceLoad.insert (id);
    resultChanged (id);
}

void SweepPanel::stopActivity()
{
    // Read before cancel, after which the run no longer counts as running. A row is restored only
    // if a run was really ended.
    const bool wasRunning = run.isRunning();
    run.cancel();
    if (wasRunning)
        restoreRowText (currentChannelId);
    progressLabel.setText ({}, juce::dontSendNotification);
    // Stopped is no success: never in its green.
    showStatus ("Stopped", true);
}

void SweepPanel::useStoredLoopback (const juce::String& device, double rate, int buffer)
{
    if (loopback.matchFor (device, rate, buffer) == LoopbackCalibration::Match::applies)
        return;
    // Looks for a calibration kept for this set-up. If there is none, the one held stays although
    // it does not apply, which lets the loopback line say that it belongs to another set-up.
    auto kept = LoopbackCalibration::stored (device, rate, buffer);
    if (kept.calibrated)
        loopback = kept;
}

void SweepPanel::refreshLoopbackLine()
{
    const auto d = MeasurementRun::currentDevice (engine);
    useStoredLoopback (d.name, d.sampleRate, d.bufferSize);
    const bool applies = loopback.matchFor (d.name, d.sampleRate, d.bufferSize) == LoopbackCalibration::Match::applies;
    loopbackLabel.setText (loopback.describe (d.name, d.sampleRate, d.bufferSize), juce::dontSendNotification);
    loopbackLabel.setColour (juce::Label::textColourId, applies ? blue : amber);
    // The timer calls this twice a second, so the table is rebuilt only when the calibration
    // starts or stops applying; the warning about negative delays depends on that.
    if (applies != loopbackApplies)
    {
        loopbackApplies = applies;
        updateDelayTable();
    }
}

void SweepPanel::timerCallback()
{
    // Written again at each tick while the run lasts; finishRun and stopActivity clear it.
    if (run.isRunning())
        progressLabel.setText ("Measuring "
                                   + (currentChannelId == loopbackCalChannelId
                                          ? juce::String ("loopback (connect output directly to input)")
                                          : currentChannelId)
                                   + "...",
                               juce::dontSendNotification);

    // The loopback line follows the device: a calibration of another set-up says so, and
    // one kept for the set-up now open is taken up.
    refreshLoopbackLine();
}

//==============================================================================
void SweepPanel::rebuildChannelList()
{
    // rows holds bare pointers to the buttons and labels inside rowComponents, so the two are
    // emptied together. Removing all children also takes out the two "all" buttons, which are
    // members and are added again at the end.
    channelListContent.removeAllChildren();
    rowComponents.clear();
    rows.clear();

    // Rows are 58 high at a pitch of 62. Three channels sit at 4, 66 and 128, the two buttons
    // below them at 190, and the content becomes 220 high.
    int y = 4;
    for (const auto& info : sweepChannelTable)
    {
        if (enabledChannels.count (info.id) == 0)
            continue;

        const auto id = info.id;
        auto* row = new RowComponent (info.name, juce::Colour (getChannelColour (id)));
        rowComponents.add (row);
        row->setBounds (4, y, 152, 58);
        channelListContent.addAndMakeVisible (row);
        y += 62;

        // The lambdas may hold the bare row pointer, as they belong to the row's own buttons and
        // go when it does.
        row->swatch.onClick = [this, id, row] { openColourPicker (id, row->swatch); };
        row->measure.onClick = [this, id] { startMeasurement (id); };
        row->show.onClick = [this, id] { toggleShow (id); };

        rows[id] = ChannelRow { &row->state, &row->measure, &row->show, &row->swatch };

        // A row made again (the channel set changed) says what the store holds for it.
        if (isMeasuring() && currentChannelId == id)
            row->state.setText ("Measuring...", juce::dontSendNotification);
        else
            restoreRowText (id);
        // A row made again starts as shown, so a hidden result has to set its button back. The
        // text names the state, as in toggleShow: "Hide" stands for hidden traces.
        if (auto r = results.find (id); r != results.end() && ! r->second.visible)
        {
            row->show.setToggleState (false, juce::dontSendNotification);
            row->show.setButtonText ("Hide");
        }
    }

    // The notice is recognised by its text, so it is cleared when channels return while any other
    // advice is left alone.
    if (enabledChannels.empty() && results.empty())
        adviceLabel.setText (noChannelsText, false);
    else if (adviceLabel.getText() == noChannelsText)
        adviceLabel.setText ({}, false);

    listAllOnButton.setBounds (4, y, 72, 22);
    listAllOffButton.setBounds (80, y, 76, 22);
    channelListContent.addAndMakeVisible (listAllOnButton);
    channelListContent.addAndMakeVisible (listAllOffButton);
    channelListContent.setSize (160, y + 30);
}

void SweepPanel::toggleShow (const juce::String& id)
{
    auto it = rows.find (id);
    if (it == rows.end())
        return;

    auto* button = it->second.showButton;
    const bool was = button->getToggleState();
    button->setToggleState (! was, juce::dontSendNotification);
    button->setButtonText (was ? "Hide" : "Show");

    // Visibility is kept in the result and passed to the charts, which keep the trace itself, so
    // showing it again needs no conversion. A channel without a result just flips its button.
    if (auto r = results.find (id); r != results.end())
    {
        r->second.visible = ! was;
        for (auto* chart : { impulseChart.get(), frequencyChart.get(), phaseChart.get() })
            chart->setTraceVisible (id, ! was);
    }
}

void SweepPanel::showAllTraces (bool on)
{
    for (auto& [id, r] : results)
    {
        // The store is changed along with the charts: chartChannel takes visibility from the
        // result and would otherwise undo this at the next refresh.
        r.visible = on;
        for (auto* chart : { impulseChart.get(), frequencyChart.get(), phaseChart.get() })
            chart->setTraceVisible (id, on);
    }
    for (auto& [id, row] : rows)
        row.showButton->setToggleState (on, juce::dontSendNotification);
}

void SweepPanel::openColourPicker (const juce::String& id, juce::Component& swatch)
{
    // The change message names only the selector, so the channel being edited has to be remembered
    // here for changeListenerCallback.
    colourEditId = id;

    auto selector = std::make_unique<juce::ColourSelector> (juce::ColourSelector::showColourAtTop
                                                            | juce::ColourSelector::showSliders
                                                            | juce::ColourSelector::showColourspace,
                                                            4, 7);
    selector->setSize (260, 300);
    // Set without a notification, so opening the picker does not count as a change of colour.
    selector->setCurrentColour (juce::Colour (getChannelColour (id)), juce::dontSendNotification);
    selector->addChangeListener (this);
    // Taken before the move below hands the selector to the call-out box; the destructor needs it
    // to stop listening.
    openSelector = selector.get();

    // With no parent component the box opens on the desktop, which is why the swatch's position is
    // given in screen coordinates.
    juce::CallOutBox::launchAsynchronously (std::move (selector), swatch.getScreenBounds(), nullptr);
}

void SweepPanel::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* selector = dynamic_cast<juce::ColourSelector*> (source);
    if (selector == nullptr || colourEditId.isEmpty())
        return;
    setChannelColour (colourEditId, selector->getCurrentColour());
}

void SweepPanel::setChannelColour (const juce::String& id, juce::Colour colour)
{
    // Transparency is dropped, so a channel cannot be made invisible through its colour; hiding is
    // left to the Show button.
    const auto opaque = colour.withAlpha ((juce::uint8) 0xff);
    channelColours[id] = opaque.getARGB();

    if (auto it = rows.find (id); it != rows.end())
    {
        it->second.swatchButton->setColour (juce::TextButton::buttonColourId, opaque);
        it->second.showButton->setColour (juce::TextButton::textColourOffId, opaque);
    }
    // The results keep their versions, so charted traces are just restyled; the table is rebuilt
    // because its rows carry the colour too.
    refreshCharts();
    updateDelayTable();
}

//==============================================================================
void SweepPanel::updateDelayTable()
{
    tableModel.rows.clear();
    // The reference list is built anew from the store, so the choice is saved first and looked up
    // again by id, as its position may have changed. With two results the items are 2 and 3, and a
    // reference found at index 1 selects 3. If its channel is gone, the choice returns to Auto.
    const auto previousRef = refChannelId;

    refBox.clear (juce::dontSendNotification);
    refBox.addItem ("Auto (min delay)", 1);
    refChannelIds.clear();
    for (auto& [id, r] : results)
    {
        refBox.addItem (sweepChannelName (id), (int) refChannelIds.size() + 2);
        refChannelIds.push_back (id);
    }

    const auto found = std::find (refChannelIds.begin(), refChannelIds.end(), previousRef);
    if (previousRef.isNotEmpty() && found != refChannelIds.end())
    {
        refBox.setSelectedId ((int) (found - refChannelIds.begin()) + 2, juce::dontSendNotification);
        refChannelId = previousRef;
    }
    else
    {
        refBox.setSelectedId (1, juce::dontSendNotification);
        refChannelId = {};
    }

    // An empty store empties the advice too (a reset leaves no stale advice behind).
    const auto delays = sweepDelayTable (results, refChannelId, currentBase);
    for (const auto& d : delays.rows)
    {
        const auto& r = results.at (d.id);
        TableRow row;
        row.id = d.id;
        row.name = sweepChannelName (d.id);
        row.delayText = juce::String (d.delayMs, 2) + "ms";
        row.isRef = d.isReference;
        // A delay measured on another latency base cannot be compared with the reference, so the
        // cell asks for a new measurement. Otherwise the sign is written out: 1.25 reads "+1.25ms"
        // and -0.5 reads "-0.50ms".
        row.vsRefText = d.otherBase ? juce::String ("Measure again")
                        : row.isRef ? juce::String ("Ref") : (d.vsReferenceMs >= 0.0f ? "+" : "") + juce::String (d.vsReferenceMs, 2) + "ms";
        row.snrText = juce::String (r.snrDb, 1);
        // The polarity is stated only above this confidence; below it the sign is kept in the row,
        // but text and colour say that it is undecided.
        row.polarityCertain = r.polarityConfidence > polarityJudgedAbove;
        row.polarityPositive = r.polarityPositive;
        row.polarityText = ! row.polarityCertain ? utf8 ("판정 불가") : r.polarityPositive ? utf8 ("정상") : utf8 ("역상");
        row.colour = getChannelColour (d.id);
        tableModel.rows.push_back (row);
    }

    // With no results (after Reset) the last advice stays readable, as the delays to dial
    // in do not change by clearing the charts; only an empty channel set replaces it.
    if (results.empty())
    {
        if (enabledChannels.empty())
            adviceLabel.setText (noChannelsText, false);
        resultsTable.updateContent();
        resultsTable.repaint();
        return;
    }

    auto advice = sweepDelayAdvice (delays);

    // Without a loopback calibration every delay carries the device's own latency; a
    // negative one shows that the latency reported by the driver is wrong.
    const bool negative = std::any_of (results.begin(), results.end(),
                                       [] (const auto& e) { return e.second.delayMs < -arrivalToleranceMs; });
    // The warning goes in front of the advice and needs both conditions: with a matching
    // calibration, or with delays no further below zero than arrivalToleranceMs, the advice stands
    // alone.
    if (! loopbackApplies && negative)
        advice = juce::String ("Negative delays (red): no loopback calibration for this device -- run Calibrate Loopback\n")
               + advice;

    adviceLabel.setText (advice, false);
    resultsTable.updateContent();
    resultsTable.repaint();
}

juce::Colour SweepPanel::TableModel::cellColour (const TableRow& row, int columnId)
{
    switch (columnId)
    {
        case 1: return juce::Colour (row.colour);
        case 2: return row.delayText.startsWith ("-") ? red : blue;
        // Judged by the text: the reference is green and a later arrival, with its "+", amber.
        // What remains is red, both an earlier arrival and "Measure again".
        case 3: return row.isRef ? green : row.vsRefText.startsWith ("+") ? amber : red;
        case 4:
        {
            // Decided on the text as shown (one decimal).
            const float snr = row.snrText.getFloatValue();
            // An SNR of 15.04 is shown as "15.0", which is not above 15, so the cell is amber and
            // agrees with the number the user reads.
            return snr > 15.0f ? green : snr > 5.0f ? amber : red;
        }
        case 5: return ! row.polarityCertain ? amber : row.polarityPositive ? green : red;
        default: return rowText;
    }
}

void SweepPanel::TableModel::paintRowBackground (juce::Graphics& g, int row, int, int, bool selected)
{
    g.fillAll (selected ? Palette::TimeAlignment::selectedRow
                       : row % 2 == 1 ? Palette::TimeAlignment::oddRow : Palette::TimeAlignment::tableBackground);
}

void SweepPanel::TableModel::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool)
{
    // JUCE may ask for a row beyond the model's last one, for instance before the table has taken
    // in a shorter list.
    if (row < 0 || (size_t) row >= rows.size())
        return;

    const auto& r = rows[(size_t) row];
    const juce::String* text = nullptr;
    switch (columnId)
    {
        case 1: text = &r.name; break;
        case 2: text = &r.delayText; break;
        case 3: text = &r.vsRefText; break;
        case 4: text = &r.snrText; break;
        case 5: text = &r.polarityText; break;
        default: return;
    }

    g.setFont (juce::Font (10.0f));
    g.setColour (cellColour (r, columnId));
    g.drawText (*text, juce::Rectangle<int> (4, 0, juce::jmax (0, width - 4), height), juce::Justification::centredLeft, true);
}

//==============================================================================
void SweepPanel::startChartSteps()
{
    // A timer already running is left alone, as starting it again would put off its next tick. The
    // 1 ms interval lets other messages, such as input and painting, be handled between two
    // channels.
    if (! chartQueue.empty() && ! chartSteps.isTimerRunning())
        chartSteps.startTimer (1);
}

void SweepPanel::chartStep()
{
    const float z = (float) zeroOffsetSlider.getValue();
    // Each tick charts one channel: entries that need no work are passed over in the same tick,
    // and the break ends it after the first one drawn.
    while (! chartQueue.empty())
    {
        const auto id = chartQueue.front();
        chartQueue.pop_front();
        const auto r = results.find (id);
        const auto known = charted.find (id);
        if (r == results.end() || (known != charted.end() && known->second.version == resultVersions[id]))
            continue; // gone, or already charted (refreshCharts ran in the meantime)
        chartChannel (id, r->second, z);
        break;
    }
    if (chartQueue.empty())
        chartSteps.stopTimer();
}

void SweepPanel::chartChannel (const juce::String& id, const ChannelResult& r, float z)
{
    const auto colour = getChannelColour (id);
    const auto label = sweepChannelName (id);
    const auto version = resultVersions[id];

    // Only what changed is converted again: the curves when the result did, the
    // impulse also when the zero offset did; otherwise colour, label and visibility.
    auto known = charted.find (id);
    // With version 5 charted at offset 0, moving the offset to 3.2 leaves curvesCurrent true and
    // makes impulseCurrent false, so just the impulse is converted. A new version makes both
    // false.
    const bool curvesCurrent = known != charted.end() && known->second.version == version;
    const bool impulseCurrent = curvesCurrent && known->second.zeroOffset == z;

    SweepChart::Trace base;
    base.colour = colour;
    base.label = label;
    base.visible = r.visible;
    const double fs = r.sampleRate;

    if (impulseCurrent)
        impulseChart->setTraceStyle (id, colour, label, r.visible);
    else if (r.ir.empty())
        impulseChart->removeTrace (id);
    else
    {
        // The sample of largest magnitude is placed at the channel's delay less the zero offset,
        // and the others around it. At 48000 Hz with the peak at sample 480, a delay of 5 ms and
        // an offset of 2 ms, sample 480 lies at 3 ms and sample 528 at 4 ms.
        const size_t k = largestMagnitudeIndex (r.ir.data(), r.ir.size());

        auto t = base;
        t.x.resize (r.ir.size());
        for (size_t i = 0; i < r.ir.size(); ++i)
            t.x[i] = (float) (((double) i - (double) k) * 1000.0 / fs + (double) (r.delayMs - z));
        t.y = r.ir;
        impulseChart->setTrace (id, t);
    }

    auto frequencyTrace = [&] (const std::vector<float>& curve, SweepChart& chart)
    {
        if (curvesCurrent)
        {
            chart.setTraceStyle (id, colour, label, r.visible);
            return;
        }
        if (curve.empty())
        {
            chart.removeTrace (id);
            return;
        }
        // Made on the analysis thread with the curves: only handed over.
        const auto prepared = preparedCharts.find (id);
        if (prepared != preparedCharts.end() && prepared->second.version == version)
        {
            // The lambda serves both charts, so the chart passed in decides which of the two
            // prepared traces is meant.
            auto& p = &chart == frequencyChart.get() ? prepared->second.magnitude : prepared->second.phase;
            if (p.count > 0)
            {
                // Colour, name and visibility may have changed since the job made the trace, so
                // the present ones are filled in.
                p.trace.colour = base.colour;
                p.trace.label = base.label;
                p.trace.visible = base.visible;
                // The chart takes over the prepared trace and gives back the one it held, which is
                // then released on the analysis thread.
                auto replaced = std::make_shared<SweepChart::Prepared> (chart.setPreparedTrace (id, std::move (p)));
                // Leaves a defined empty trace behind, with a count of 0, in place of a moved-from
                // one.
                p = {};
                BackgroundAnalysis::post ([replaced = std::move (replaced)]() mutable { replaced.reset(); });
                return;
            }
        }
        // Made in a trace kept from channel to channel: the same memory every time.
        auto& t = chartScratch;
        t.colour = base.colour;
        t.label = base.label;
        t.visible = base.visible;
        fillFrequencyTrace (t, curve, fs);
        chart.setTrace (id, t);
    };
    frequencyTrace (r.magDb, *frequencyChart);
    frequencyTrace (r.phaseDeg, *phaseChart);
    // Prepared traces serve once: by now they have been handed over or did not match the version,
    // and keeping them would hold memory for nothing.
    preparedCharts.erase (id);

    // Noted even when a curve was empty and its trace was removed, so the channel is not worked on
    // again until its version or the offset changes.
    charted[id] = { version, z };
}

void SweepPanel::refreshCharts()
{
    chartQueue.clear(); // every channel is charted below
    chartSteps.stopTimer();
    // Channels whose results are gone lose their traces.
    for (auto it = charted.begin(); it != charted.end();)
    {
        if (results.count (it->first) == 0)
        {
            for (auto* chart : { impulseChart.get(), frequencyChart.get(), phaseChart.get() })
                chart->removeTrace (it->first);
            it = charted.erase (it);
        }
        else
        {
            ++it;
        }
    }

    const float z = (float) zeroOffsetSlider.getValue();
    for (auto& [id, r] : results)
        chartChannel (id, r, z);
    // Comes after the loops, when the impulses stand at their new places.
    fitImpulseRange();
}

void SweepPanel::fitImpulseRange()
{
    const float z = (float) zeroOffsetSlider.getValue();
    bool anyVisible = false;
    float lo = 0.0f, hi = 0.0f;
    for (const auto& [id, r] : results)
    {
        if (r.visible)
        {
            // This is where the impulse's peak is drawn in chartChannel, so the range spans the
            // visible peaks. Visible delays of 3 and 8 ms with an offset of 3 give 0 to 5 ms. If
            // nothing is visible, the axis stays as it was.
            const float offset = r.delayMs - z;
            lo = anyVisible ? std::min (lo, offset) : offset;
            hi = anyVisible ? std::max (hi, offset) : offset;
            anyVisible = true;
        }
    }

    if (anyVisible)
        impulseChart->fitTimeRange (lo, hi);
}

//==============================================================================
void SweepPanel::paint (juce::Graphics& g)
{
    g.fillAll (screenBackground);
}

void SweepPanel::resized()
{
    auto area = getLocalBounds().reduced (4);

    // The top strip; on a narrow screen the controls that do not fit go on a second line.
    RowLayout::placeFlowing (area, { { &resetButton, 60, 4 }, { &calibrateButton, 120, 8 }, { &lengthBox, 80 },
                                     { &smoothingBox, 90 }, { &phaseModeBox, 150, 4 }, { &outputBox, 80, 8 },
                                     { &zeroOffsetLabel, 80 }, { &zeroOffsetSlider, 120 }, { &zeroAutoButton, 50 },
                                     { &zeroResetButton, 30 } },
                             28);

    auto second = area.removeFromTop (18);
    loopbackLabel.setBounds (second.removeFromRight (240));
    progressLabel.setBounds (second.removeFromRight (170));
    statusLabel.setBounds (second);

    auto left = area.removeFromLeft (280);
    area.removeFromLeft (4);

    // The left column is filled from the bottom up, with fixed heights for advice, table and
    // reference box, so the channel list gets whatever height remains and scrolls within it.
    adviceLabel.setBounds (left.removeFromBottom (64));
    left.removeFromBottom (4);
    // The header and six rows, so that no vertical scroll bar narrows the columns.
    resultsTable.setBounds (left.removeFromBottom (resultsTable.getHeaderHeight() + 6 * resultsTable.getRowHeight()));
    left.removeFromBottom (4);
    refBox.setBounds (left.removeFromBottom (24));
    left.removeFromBottom (4);
    channelViewport.setBounds (left);

    // The 4 are the two gaps of 2 between the charts. A height of 606 gives 602 / 3 = 200 for the
    // first two, and the phase chart takes the remaining 202. The lower bound of 0 keeps a very
    // small window from producing negative heights.
    const int chartHeight = juce::jmax (0, (area.getHeight() - 4) / 3);
    impulseChart->setBounds (area.removeFromTop (chartHeight));
    area.removeFromTop (2);
    frequencyChart->setBounds (area.removeFromTop (chartHeight));
    area.removeFromTop (2);
    phaseChart->setBounds (area);
}
