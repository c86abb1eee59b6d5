/*
 * Lets the user pick loudspeaker channels, plays pink noise through them, scores the microphone's
 * spectrum against a target curve and lists corrections that can be sent to a live equaliser.
 * Tiles, combo boxes and the timer change the shared `scoring` state and ask for a rescore. A copy
 * of that state then goes to a worker thread, and the result comes back on the message thread
 * through scoringArrived to showScore. A measurement runs in two phases, silence for the noise
 * floor and then noise, between startMeasuring and stopMeasuring. resized sets the correction box,
 * whose size decides how many corrections are drawn, kept and sent.
 */
#include "panels/tuning/ChannelTargetPanel.h"

#include "engine/audio/SpeakerChannels.h"
#include "engine/stores/MicCalibration.h"
#include "panels/common/ButtonStyling.h"
#include "panels/common/OutputToggleList.h"
#include "panels/common/Palette.h"
#include "panels/common/RowLayout.h"
#include "platform/Fonts.h"
#include "platform/TextMetrics.h"

#include <algorithm>
#include <cmath>
#include <map>

using namespace ChannelTargetScoring;

namespace
{
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    // The names of the tiles in the "기타" box (channels outside the group table reach it
    // only from the sweep results; a known id there keeps its Korean name).
    juce::String otherChannelName (const juce::String& id)
    {
        return speakerChannelKoreanName (id);
    }

    void styleCaption (juce::Label& label, const juce::String& text)
    {
        label.setText (text, juce::dontSendNotification);
        label.setFont (Fonts::sans (12.0f));
        label.setColour (juce::Label::textColourId, Palette::dimText);
    }
}

ChannelTargetPanel::ChannelTargetPanel (AudioEngine& e)
    : engine (e)
{
    // The panel's own getBand is looked up when the call is made, so a callback assigned after
    // construction still counts. With none assigned the answer is false and `band` is left as it
    // was.
    scoring.getBand = [this] (const juce::String& id, ChannelTarget::Band& band)
    {
        return getBand != nullptr && getBand (id, band);
    };
    noise.gain = 0.1;   // of the Kellet filter's output
    noise.playing = false;

    hintLabel.setText (utf8 ("채널을 눌러 고르세요. 두 개 이상 고르면 함께 울려서 잽니다. 고른 뒤 핑크노이즈를 재생하면 목표에 얼마나 가까운지 점수로 나옵니다."),
                       juce::dontSendNotification);
    hintLabel.setFont (Fonts::sans (16.0f));
    hintLabel.setColour (juce::Label::textColourId, Palette::bodyText);
    hintLabel.setMinimumHorizontalScale (0.7f);
    addAndMakeVisible (hintLabel);

    display = std::make_unique<SpectrumDisplay>();
    display->setDbRange (-60.0f, 15.0f);
    display->dbCeiling = 30.0f;
    addAndMakeVisible (*display);
    gauge = std::make_unique<HarmanGaugeComponent>();
    // The gauge colours a score as the unit line does.
    gauge->setScale ({ scoreFairFrom, scoreGoodFrom, juce::Colour (scoreColour (0.0f)), juce::Colour (scoreColour (scoreFairFrom)),
                       juce::Colour (scoreColour (scoreGoodFrom)) });
    addAndMakeVisible (*gauge);

    playButton.setName ("Play");
    playButton.setButtonText (utf8 ("핑크노이즈 재생"));
    makeClickToggle (playButton);
    playButton.onClick = [this]
    {
        // The click has already flipped the toggle when this runs, so "off" means the user asked
        // to stop. With no channel selected there is nothing to measure, and the button is put
        // back to off without a notification.
        if (! playButton.getToggleState())
            stopMeasuring();
        else if (! scoring.selected.empty())
            startMeasuring();
        else
            playButton.setToggleState (false, juce::dontSendNotification);
    };
    addAndMakeVisible (playButton);

    clearButton.setName ("Clear");
    clearButton.setButtonText (utf8 ("선택 해제"));
    clearButton.onClick = [this]
    {
        scoring.selected.clear();
        refreshSelection();
    };
    addAndMakeVisible (clearButton);

    refreshOutputChoices();
    outputCombo.onChange = [this]
    {
        // One output can be assigned to one channel at a time. With several selected the box shows
        // a summary, which must not be written back to their rows.
        if (scoring.selected.size() != 1)
            return;
        // Item id 1 is "all outputs" and output n has id n + 2, because a combo box reserves id 0
        // for no selection. Picking "Out: 3" gives id 4 and stores output 2; id 1 stores -1.
        const int id = outputCombo.getSelectedId();
        for (auto& row : scoring.rows)
            if (row.id == *scoring.selected.begin())
                row.output = id > 1 ? id - 2 : -1;
        applyOutputMask();
    };
    addAndMakeVisible (outputCombo);

    styleCaption (tiltLabel, utf8 ("성향"));
    addAndMakeVisible (tiltLabel);
    tiltCombo.addItem (utf8 ("기본"), 1);
    tiltCombo.addItem (utf8 ("밝게 (+1dB/oct)"), 2);
    tiltCombo.addItem (utf8 ("부드럽게 (-1dB/oct)"), 3);
    tiltCombo.setSelectedId (1, juce::dontSendNotification);
    tiltCombo.onChange = [this]
    {
        // Without this check adjustmentOfSelection would add an entry under the key of an empty
        // selection. The rescore below runs either way.
        if (! scoring.selected.empty())
        {
            const int id = tiltCombo.getSelectedId();
            adjustmentOfSelection().tilt = id == 2 ? 1.0f : (id == 3 ? -1.0f : 0.0f);
        }
        refreshScore();
    };
    addAndMakeVisible (tiltCombo);

    styleCaption (levelLabel, utf8 ("레벨"));
    addAndMakeVisible (levelLabel);
    levelSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    levelSlider.setRange (-20.0, 20.0, 0.5);
    levelSlider.setValue (0.0, juce::dontSendNotification);
    levelSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 62, 28);
    levelSlider.setTextValueSuffix (" dB");
    levelSlider.onValueChange = [this]
    {
        if (! scoring.selected.empty())
            adjustmentOfSelection().level = (float) levelSlider.getValue();
        refreshScore();
    };
    addAndMakeVisible (levelSlider);

    infoLabel.setFont (Fonts::sans (16.0f));
    infoLabel.setColour (juce::Label::textColourId, Palette::bodyText);
    statusLabel.setFont (Fonts::sans (16.0f));
    statusLabel.setColour (juce::Label::textColourId, Palette::dimText);
    unitLabel.setFont (Fonts::sans (16.0f, true));
    unitLabel.setColour (juce::Label::textColourId, Palette::bodyText);
    addAndMakeVisible (infoLabel);
    addAndMakeVisible (statusLabel);
    addAndMakeVisible (unitLabel);

    liveEqButton.setName ("Live EQ");
    liveEqButton.setButtonText (utf8 ("이 보정을 Live EQ로"));
    liveEqButton.onClick = [this] { sendCorrectionsToLiveEQ(); };
    addAndMakeVisible (liveEqButton);
}

ChannelTargetPanel::~ChannelTargetPanel()
{
    // Must be set before stopMeasuring, which ends in refreshScore: startScoring sees the flag and
    // returns, so no new job is posted to the scoring thread that has just been stopped.
    closing = true;
    scoreThread.stop();
    if (playing || callbackRegistered)
        stopMeasuring();
    // Done even when stopMeasuring did not run, since the device manager must not keep a pointer
    // to `noise` once the panel is gone. Removing a callback that is not registered does nothing.
    engine.deviceManager.removeAudioCallback (&noise);
}

//==============================================================================
void ChannelTargetPanel::setTargetCurve (const std::vector<float>& freqs, const std::vector<float>& db)
{
    scoring.targetFreqs = freqs;
    scoring.targetDb = db;
    // Counts as a change of state, so a scoring already running against the old curve is dropped
    // when it arrives.
    refreshScore();
}

void ChannelTargetPanel::setEnabledChannels (const std::set<juce::String>& ids)
{
    enabledChannels = ids;
    // The rebuild ends in refreshSelection, so changing the enabled channels also stops a running
    // measurement.
    rebuildChannels();
}

void ChannelTargetPanel::refreshMeasured()
{
    // Without a callback the stored measurements are emptied, and channels that were offered only
    // because of them lose their tiles in the rebuild below.
    scoring.measured = getMeasured ? getMeasured() : std::vector<Measured>();
    refreshOutputChoices();
    rebuildChannels();
}

void ChannelTargetPanel::refreshOutputChoices()
{
    const auto outputs = OutputToggleList::outputNamesOf (engine.deviceManager.getCurrentAudioDevice());
    // An unchanged device keeps the box as it is. The item count is tested too, so that the first
    // call fills the box even when the device has no outputs and both lists are empty.
    if (outputCombo.getNumItems() > 0 && outputs == outputNames)
        return;
    outputNames = outputs;

    outputCombo.clear (juce::dontSendNotification);
    outputCombo.addItem ("Out: All", 1);
    // The box is too narrow for the device's names: each "Out N" names its device output
    // in the box's tooltip.
    juce::StringArray tips;
    for (int i = 0; i < outputNames.size(); ++i)
    {
        const auto& name = outputNames[i];
        outputCombo.addItem ("Out: " + juce::String (i + 1), i + 2);
        tips.add ("Out " + juce::String (i + 1) + ": " + (name.isNotEmpty() ? name : juce::String ("-")));
    }
    outputCombo.setTooltip (tips.joinIntoString ("\n"));
    // A neutral choice for the new list; showOutputChoice below replaces it with what the selected
    // rows hold, once outdated assignments have been cleared.
    outputCombo.setSelectedId (1, juce::dontSendNotification);

    // A channel routed to an output the device no longer has plays on every output again.
    for (auto& row : scoring.rows)
        if (row.output >= outputNames.size())
            row.output = -1;
    showOutputChoice();
    applyOutputMask();
}

void ChannelTargetPanel::stopActivity()
{
    if (playing || callbackRegistered)
        stopMeasuring();
}

//==============================================================================
void ChannelTargetPanel::rebuildChannels()
{
    // The rows are about to be thrown away, so their output assignments are carried over by
    // channel id. A channel that is not offered this time gets no row, and its assignment is gone
    // at the next rebuild.
    std::map<juce::String, int> outputs;
    for (const auto& row : scoring.rows)
        outputs[row.id] = row.output;
    scoring.rows.clear();

    std::set<juce::String> offered = enabledChannels;
    for (const auto& m : scoring.measured)
        offered.insert (m.id);

    // Channels no longer offered leave the selection. erase returns the following iterator, so the
    // loop must not advance again after it.
    for (auto it = scoring.selected.begin(); it != scoring.selected.end();)
        it = offered.count (*it) == 0 ? scoring.selected.erase (it) : std::next (it);

    channelButtons.clear();
    groupBoxes.clear();
    maxBoxHeight = 0;

    auto addTile = [this, &outputs] (ChannelGroupBox& box, const juce::String& id, const juce::String& name,
                                      std::uint32_t colour, const juce::String& rangeText)
    {
        auto remembered = outputs.find (id);
        // Rows are added in the order of the tiles, which makes rows.front() below the first tile
        // of the first box.
        scoring.rows.push_back ({ id, name, colour, remembered != outputs.end() ? remembered->second : -1 });
        auto* tile = channelButtons.add (new ChannelBtn (id, name, colour, rangeText));
        tile->setOn (scoring.selected.count (id) > 0);
        // The id is captured by value because the lambda outlives the loop that creates it.
        // toggleSelection updates the existing tiles and does not rebuild them, so a tile is not
        // deleted while its own callback runs.
        tile->onToggle = [this, id] (const juce::String&, bool) { toggleSelection (id); };
        box.addButton (tile);
    };

    std::set<juce::String> grouped;
    for (const auto& group : channelGroups())
    {
        // The box is created at the first offered channel, so a group with none of its channels
        // offered takes no column in the layout.
        ChannelGroupBox* box = nullptr;
        for (const auto& ch : group.channels)
        {
            grouped.insert (ch.id);
            if (offered.count (ch.id) == 0)
                continue;
            if (box == nullptr)
            {
                box = groupBoxes.add (new ChannelGroupBox (group.title));
                addAndMakeVisible (box);
            }
            addTile (*box, ch.id, ch.label, ch.colour, ch.rangeText);
        }
        if (box != nullptr)
            maxBoxHeight = std::max (maxBoxHeight, boxHeightFor ((int) box->getButtons().size()));
    }

    ChannelGroupBox* others = nullptr;
    for (const auto& id : offered)
    {
        if (grouped.count (id) > 0)
            continue;
        if (others == nullptr)
        {
            others = groupBoxes.add (new ChannelGroupBox (utf8 ("기타")));
            addAndMakeVisible (others);
        }
        // Cyan stands for a channel that is enabled but has no stored measurement; otherwise the
        // measurement's own colour is used.
        std::uint32_t colour = Palette::cyan.getARGB();
        for (const auto& m : scoring.measured)
            if (m.id == id)
                colour = m.colour;
        addTile (*others, id, otherChannelName (id), colour, {});
    }
    if (others != nullptr)
        maxBoxHeight = std::max (maxBoxHeight, boxHeightFor ((int) others->getButtons().size()));

    // A rebuild leaves at least one channel selected as long as there is a row. The clear button
    // can still empty the selection, which then stays empty until a tile is pressed or the next
    // rebuild.
    if (scoring.selected.empty() && ! scoring.rows.empty())
        scoring.selected.insert (scoring.rows.front().id);

    refreshSelection();
    // The number of boxes and the tallest box may have changed, and both enter the layout.
    resized();
}

void ChannelTargetPanel::toggleSelection (const juce::String& id)
{
    // erase returns how many entries it removed: 0 means the channel was not selected, so it is
    // added; 1 means it was, and it is now off.
    if (scoring.selected.erase (id) == 0)
        scoring.selected.insert (id);
    refreshSelection();
}

ChannelTarget::TiltLevel& ChannelTargetPanel::adjustmentOfSelection()
{
    // Tilt and level belong to the selection as a whole, not to single channels. The [] adds a
    // default entry on first use, so callers check for an empty selection first, and
    // refreshSelection reads with find instead.
    return scoring.adjustments[selectionKey (scoring.selected)];
}

void ChannelTargetPanel::refreshSelection()
{
    // takeSpectrum writes to the record of the current selection. If measuring went on, the frames
    // of the old channels would be continued in the record of the new ones.
    if (playing)
        stopMeasuring();

    ChannelTarget::TiltLevel shaping;
    if (auto it = scoring.adjustments.find (selectionKey (scoring.selected)); it != scoring.adjustments.end())
        shaping = it->second;
    // Turns the stored tilt back into an item id without comparing floats for equality: 1.0 gives
    // 2, -1.0 gives 3 and 0.0 gives 1. Both controls are set without notification, or their
    // handlers would store the values again and ask for extra scorings.
    tiltCombo.setSelectedId (shaping.tilt > 0.5f ? 2 : (shaping.tilt < -0.5f ? 3 : 1), juce::dontSendNotification);
    levelSlider.setValue (shaping.level, juce::dontSendNotification);

    for (auto* tile : channelButtons)
        tile->setOn (scoring.selected.count (tile->getId()) > 0);

    showOutputChoice();
    applyOutputMask();
    refreshScore();
}

// Shows the routing of the selection in the output box without changing it. One channel shows its
// own output and can be edited; several, or none, disable the box and show how many of them have
// an output assigned.
void ChannelTargetPanel::showOutputChoice()
{
    outputCombo.setEnabled (scoring.selected.size() == 1);
    if (scoring.selected.size() == 1)
    {
        int id = 1;
        for (const auto& row : scoring.rows)
            if (row.id == *scoring.selected.begin() && row.output >= 0)
                id = row.output + 2;
        outputCombo.setSelectedId (id, juce::dontSendNotification);
        return;
    }

    int assigned = 0;
    for (const auto& row : scoring.rows)
        if (scoring.selected.count (row.id) > 0 && row.output >= 0)
            ++assigned;
    if (assigned == 0)
        outputCombo.setSelectedId (1, juce::dontSendNotification);
    else
        outputCombo.setText (utf8 ("출력 ") + juce::String (assigned) + utf8 ("개"), juce::dontSendNotification);
}

// Collects the outputs of the selected channels as bits: outputs 0 and 2 give 1 | 4 = 5. A
// selected channel without an output adds no bit, so it plays on the outputs of the others; -1,
// for all outputs, is returned when no bit was set. The index is capped at 31 to keep the shift
// within 32 bits.
int ChannelTargetPanel::outputMask() const
{
    if (scoring.rows.empty())
        return -1;
    int mask = 0;
    for (const auto& row : scoring.rows)
        if (scoring.selected.count (row.id) > 0 && row.output >= 0)
            mask |= 1 << std::min (row.output, 31);
    return mask == 0 ? -1 : mask;
}

void ChannelTargetPanel::applyOutputMask()
{
    const int mask = outputMask();
    noise.outputMask = mask == -1 ? PinkNoisePlayer::allOutputs : (std::uint32_t) mask;
}

//==============================================================================
void ChannelTargetPanel::startMeasuring()
{
    refreshOutputChoices();
    // Pausing the engine and adding the callback happen once per run. stopMeasuring undoes both
    // under the same flag, so a pause is matched by one restore.
    if (! callbackRegistered)
    {
        enginePause.pause();
        noise.playing = false;   // silence while the noise floor is measured
        engine.addScreenCallback (&noise);
        callbackRegistered = true;
    }

    auto& record = scoring.liveRecords[selectionKey (scoring.selected)];
    record = LiveRecord {};
    record.sampleRate = noise.sampleRate();

    // The noise floor is taken from audio of this measurement only.
    engine.inputAnalyser->reset();
    // Zero marks that no spectrum has been taken yet, so the first one counts as zero new samples
    // in timerCallback.
    lastSpectrumEnd = 0;
    spectraTaken = 0;

    applyOutputMask();
    // timerCallback ignores its ticks until `playing` is set, so the record, the counters and the
    // phase are prepared before the timer starts.
    noisePhase = true;
    noise.playing = false;
    playing = true;
    playButton.setToggleState (true, juce::dontSendNotification);
    micSpectra = engine.inputAnalyser->subscribe();
    startTimer (timerMs);
    refreshScore();
}

void ChannelTargetPanel::stopMeasuring()
{
    // Cleared before refreshScore, because startScoring copies `playing` and `noisePhase` into the
    // state that is scored. The live record is kept, so what was measured can still be scored
    // after the noise stops.
    playing = false;
    noisePhase = true;
    noise.playing = false;
    playButton.setToggleState (false, juce::dontSendNotification);
    if (callbackRegistered)
    {
        // The noise leaves the device before the engine is restored, so the two do not sound
        // together.
        engine.deviceManager.removeAudioCallback (&noise);
        callbackRegistered = false;
        enginePause.restore();
    }
    stopTimer();
    micSpectra.release();
    refreshScore();
}

void ChannelTargetPanel::timerCallback()
{
    std::uint64_t end = 0;
    if (! playing || scoring.selected.empty() || ! engine.inputAnalyser->getSpectrum (spectrumBuffer, &end)
        || spectrumBuffer.empty() || end == lastSpectrumEnd)
        return;   // nothing new from the microphone since the last tick
    // The number of samples that arrived since the previous spectrum: an end of 96000 after 91200
    // gives 4800. The cap of 2^30 keeps a very long gap within an int.
    const auto newSamples = lastSpectrumEnd == 0 ? 0 : (int) std::min<std::uint64_t> (end - lastSpectrumEnd, 1u << 30);
    lastSpectrumEnd = end;
    takeSpectrum (spectrumBuffer, noise.sampleRate(), newSamples);
}

// Adds one spectrum to the record of the selection. addSpectrumFrame decides whether it belongs to
// the noise floor or to the pink noise, and its answer drives the change from silence to noise and
// the live rescoring.
void ChannelTargetPanel::takeSpectrum (const std::vector<float>& spectrumDb, double sampleRate, int newSamples)
{
    if (! playing || scoring.selected.empty() || spectrumDb.empty())
        return;

    // The calibration works in place, so it is applied to a copy and the caller's spectrum stays
    // as read.
    std::vector<float> calibrated (spectrumDb);
    MicCalibration::getInstance().applyTo (calibrated, sampleRate);
    ++spectraTaken;

    auto& record = scoring.liveRecords[selectionKey (scoring.selected)];
    record.sampleRate = sampleRate;
    const auto frame = addSpectrumFrame (record, calibrated, noisePhase, newSamples);

    if (frame == Frame::pinkNoise)
    {
        // Two of three noise frames are collected without a scoring. New frames do not change the
        // state, hence false: a scoring already under way stays valid and may still be shown.
        if (record.frames % 3 == 0)
            rescore (false);
        return;
    }

    if (frame == Frame::noiseFloorDone)
    {
        // The pink noise starts; its spectra hold no audio of the silence before.
        noisePhase = false;
        noise.playing = true;
        engine.inputAnalyser->reset();
    }
    if (record.noiseFrames % 5 == 0)
    {
        statusLabel.setText (noiseFloorStatus (noiseFloorDb (record.noise, sampleRate)), juce::dontSendNotification);
        repaint();
    }
}

//==============================================================================
void ChannelTargetPanel::refreshScore()
{
    rescore (true);
}

// A changed state gets a new serial, which outdates a scoring in flight. If serial 7 is being
// scored when the target curve changes, the serial becomes 8, the result for 7 is dropped and the
// run that follows carries 8.
void ChannelTargetPanel::rescore (bool stateChanged)
{
    ++scoreCount;
    if (stateChanged)
        ++scoringSerial;
    startScoring();
}

void ChannelTargetPanel::startScoring()
{
    if (closing)
        return;
    scoring.playing = playing;
    scoring.noisePhase = noisePhase;
    scoringDue = false;
    // Every scoring runs on the scoring thread: a stored sweep's band is a kept reading,
    // but the in-band terms fitted with a designed or assumed filter fixed (a crossover's
    // band, a sweep whose band could not be read, summed sweeps) are not.
    if (scoringInFlight)
    {
        scoringDue = true;
        return;
    }

    scoringInFlight = true;
    // The worker reads its own constant copy, so the message thread can go on changing `scoring`.
    // The serial taken with it tells later whether the copy is still current.
    auto state = std::make_shared<const State> (detached (scoring));
    const auto serial = scoringSerial;
    juce::Component::SafePointer<ChannelTargetPanel> safe (this);
    scoreThread.post ([safe, state, serial]
    {
        auto scored = std::make_shared<Result> (score (*state));
        // The panel's members and components belong to the message thread, so the result is handed
        // back there. The panel may have been deleted by then, in which case the safe pointer is
        // null and the result is discarded.
        juce::MessageManager::callAsync ([safe, scored, state, serial]
        {
            if (safe != nullptr)
                safe->scoringArrived (std::move (*scored), state->selected, serial);
        });
    },
    [safe] (const juce::String& reason)
    {
        if (safe != nullptr)
            safe->scoringFailed (reason);
    });
}

void ChannelTargetPanel::scoringArrived (Result scored, std::set<juce::String> selection, std::uint64_t serial)
{
    // Cleared first; otherwise startScoring below would just mark another run as due, and nothing
    // would start it.
    scoringInFlight = false;
    // A result of a state that no longer holds is dropped; the change that outdated it
    // asked for its own rescoring, which runs now if it is still due.
    if (serial == scoringSerial)
        showScore (std::move (scored), std::move (selection));
    if (scoringDue)
        startScoring();
}

void ChannelTargetPanel::scoringFailed (const juce::String& reason)
{
    // A failure must clear the flag as well, or later requests would wait for a result that does
    // not come. The previous result stays on the screen under the error text.
    scoringInFlight = false;
    statusLabel.setText (utf8 ("채점하지 못했습니다: ") + reason, juce::dontSendNotification);
    if (scoringDue)
        startScoring();
}

void ChannelTargetPanel::showScore (Result scored, std::set<juce::String> selection)
{
    result = std::move (scored);
    resultSelection = std::move (selection);
    // Runs before the corrections are shortened and refitted below, so the record is given the
    // result as it was scored.
    keepInRecord (scoring.liveRecords, result);

    // The box shows the corrections it has room for, and those are what goes to the live
    // equaliser: fewer than all are solved again on their own, so that what is shown and
    // sent still sums to the correction. They are solved at the rate the live equaliser
    // runs at (the engine's), which a curve measured before at another rate does not share.
    correctionsRate = result.sampleRate;
    const double equaliserRate = engine.sampleRate.load();
    const bool otherRate = std::isfinite (equaliserRate) && equaliserRate > 0.0 && equaliserRate != result.sampleRate;
    auto& corrections = result.evaluation.corrections;
    const int rows = shownCorrections();
    // With eight corrections and room for five, the list is cut to five and their gains are fitted
    // again. When no row fits the list stays whole, and shownCorrections returns 0, so nothing is
    // sent.
    const bool fewer = rows > 0 && (size_t) rows < corrections.size();
    if (fewer)
        corrections.resize ((size_t) rows);
    // A different rate alone is enough for a refit: a curve measured at 44100 Hz with the engine
    // at 48000 Hz keeps its corrections, but their gains are solved at 48000.
    if ((fewer || otherRate) && ! corrections.empty())
    {
        if (otherRate)
            correctionsRate = equaliserRate;
        ChannelTarget::fitCorrectionGains (corrections, correctionsRate);
    }

    display->clearTraces();
    // Other stages have no scored curve to draw, so the display is left without trace and target.
    if (result.stage == Stage::scored)
    {
        display->sampleRate = result.sampleRate;
        display->setTrace (0, result.curveDb, juce::Colour (result.traceColour), result.selectionLabel.toStdString(),
                           false, true);
        display->setTargetCurve (result.targetFreqs, result.targetDb);
        display->targetToleranceDb = 3.6f;
    }
    else
    {
        display->clearTargetCurve();
    }
    display->repaint();

    if (result.showsScore())
        gauge->setScore ((float) shownScore (result.evaluation.score));   // the number every text shows
    else
        gauge->clearScore();

    statusLabel.setText (result.statusText, juce::dontSendNotification);
    infoLabel.setText (result.infoText, juce::dontSendNotification);
    // When no units were counted the unit line keeps its earlier text and colour.
    if (result.unitsCounted)
    {
        unitLabel.setText (result.unitText, juce::dontSendNotification);
        unitLabel.setColour (juce::Label::textColourId, juce::Colour (scoreColour ((float) shownScore (result.unitAverage))));
    }

    updateLiveEqButton();
    repaint();
}

void ChannelTargetPanel::updateLiveEqButton()
{
    // On only while the box shows a correction to send (a new size can show more or fewer).
    if (result.stage == Stage::noCurve || result.stage == Stage::scored)
        liveEqButton.setEnabled (shownCorrections() > 0 && onSendToLiveEQ != nullptr);
}

void ChannelTargetPanel::sendCorrectionsToLiveEQ()
{
    const auto shown = (size_t) shownCorrections();
    if (onSendToLiveEQ == nullptr || shown == 0)
        return;
    auto pairs = correctionPairs (result.evaluation);
    // min keeps resize from growing the list, which would pad it with empty pairs.
    pairs.resize (std::min (pairs.size(), shown));
    // The channels the corrections were scored for (a rescoring of a new selection may
    // still be on its way).
    std::vector<juce::String> channels (resultSelection.begin(), resultSelection.end());
    onSendToLiveEQ (channels, pairs, correctionsRate);
}

// The one count used for shortening, enabling and sending. It is 0 without a box, for a
// measurement that was too quiet and for an evaluation that is not valid, so those cases send
// nothing.
int ChannelTargetPanel::shownCorrections() const
{
    if (adviceBox.isEmpty() || result.tooQuiet || ! result.evaluation.valid)
        return 0;
    return std::min ((int) result.evaluation.corrections.size(), correctionRowsIn (adviceBox, result.selectionLabel));
}

int ChannelTargetPanel::boxHeightFor (int tiles)
{
    // The group box stacks its tiles 42 px apart under a 28 px title; 6 px under the last
    // tile, as at the sides.
    return tiles * 42 + 30;
}

juce::Rectangle<int> ChannelTargetPanel::adviceButtonArea (juce::Rectangle<int> box)
{
    // The last 34 px row of the box above its 10 px margin.
    return { box.getX() + 16, box.getBottom() - 10 - 34, std::max (0, box.getWidth() - 32), 34 };
}

int ChannelTargetPanel::correctionRowHeight (juce::Rectangle<int> box)
{
    // Rows close up in a low box, so that a small window still shows a few.
    return box.getHeight() < 300 ? 28 : 34;
}

// Places the title, the selection's name and the limits of the rows. Both drawAdvice and
// correctionRowsIn take their positions from here, so the rows counted and the rows drawn agree.
ChannelTargetPanel::AdviceLayout ChannelTargetPanel::adviceLayout (juce::Rectangle<int> box, const juce::String& label)
{
    AdviceLayout l;
    const int w = std::max (0, box.getWidth() - 32);
    const int x0 = box.getX() + 16;
    const int titleHeight = std::max (0, std::min (26, box.getHeight() - 20));
    const int titleWidth = std::min (w, (int) std::ceil (TextMetrics::width (titleFont(), utf8 ("이렇게 맞추세요"))) + 4);
    l.title = { x0, box.getY() + 10, titleWidth, titleHeight };

    // The selection's name beside the title when it fits there, else on a row of its own.
    const int labelWidth = (int) std::ceil (TextMetrics::width (labelFont(), label)) + 2;
    int y = l.title.getBottom();
    // In a box 372 px wide w is 340; with a title of 110 px, a name up to 340 - 110 - 12 = 218 px
    // stays beside it. A longer one moves below and pushes the rows down, which can cost a row.
    if (label.isEmpty() || labelWidth <= w - titleWidth - 12)
        l.label = { x0 + titleWidth + 12, l.title.getY(), std::max (0, w - titleWidth - 12), titleHeight };
    else
    {
        l.label = { x0, y + 2, w, std::max (0, std::min (18, box.getBottom() - y - 2)) };
        y = l.label.getBottom();
    }
    l.contentTop = y + 8;
    // Rows end above the button that sends them.
    l.contentBottom = std::max (l.contentTop, adviceButtonArea (box).getY() - 6);
    return l;
}

// Steps through the same heights as drawAdvice does. A change to the hint's 22 px, the 4 px or the
// row height there must be made here too, or the number sent would differ from the number seen.
int ChannelTargetPanel::correctionRowsIn (juce::Rectangle<int> box, const juce::String& label)
{
    // The hint (22 px) and 4 px, then rows while a whole one fits.
    const auto l = adviceLayout (box, label);
    const int rowHeight = correctionRowHeight (box);
    int y = l.contentTop;
    y += std::max (0, std::min (22, l.contentBottom - y)) + 4;
    int rows = 0;
    for (; l.contentBottom - y >= rowHeight; y += rowHeight)
        ++rows;
    return rows;
}

int ChannelTargetPanel::correctionBoxMinimumWidth()
{
    // A row whole: its columns and the longer of the two meanings, inside the margins.
    const auto columns = correctionColumns ({ 0, 0, 1000, 34 });
    const float meaning = std::max (TextMetrics::width (meaningFont(), utf8 ("지금 이 대역이 큽니다")),
                                    TextMetrics::width (meaningFont(), utf8 ("지금 이 대역이 작습니다")));
    return 32 + columns.meaning.getX() + (int) std::ceil (meaning) + 2;
}

juce::String ChannelTargetPanel::correctionFrequencyText (const ChannelTarget::Correction& c)
{
    return formatFrequency (c.frequencyHz) + "Hz";
}

juce::String ChannelTargetPanel::correctionGainText (const ChannelTarget::Correction& c)
{
    // A negative number brings its own sign and zero gets none: 3.0 gives "+3.0 dB" and -2.5 gives
    // "-2.5 dB".
    return (c.gainDb > 0.0f ? "+" : "") + juce::String (c.gainDb, 1) + " dB";
}

juce::String ChannelTargetPanel::correctionMeaningText (const ChannelTarget::Correction& c)
{
    // The text describes the band as it is now, so it is the reverse of the gain: a cut says the
    // band is loud, anything else that it is weak.
    return utf8 (c.gainDb < 0.0f ? "지금 이 대역이 큽니다" : "지금 이 대역이 작습니다");
}

ChannelTargetPanel::CorrectionColumns ChannelTargetPanel::correctionColumns (juce::Rectangle<int> line)
{
    // The number, the frequency ("2.50kHz"), the gain ("+10.5 dB") and what it means.
    CorrectionColumns c;
    // Each call takes its strip off the left of `line`, so the order of the calls is the order on
    // screen and the meaning gets what is left.
    c.number = line.removeFromLeft (22);
    c.frequency = line.removeFromLeft (72);
    c.gain = line.removeFromLeft (74);
    c.meaning = line;
    return c;
}

//==============================================================================
void ChannelTargetPanel::drawAdvice (juce::Graphics& g, juce::Rectangle<int> box) const
{
    const int w = std::max (0, box.getWidth() - 32);
    const int x0 = box.getX() + 16;

    g.setColour (Palette::surface);
    g.fillRoundedRectangle (box.toFloat(), 16.0f);

    // Uses the selection the result was scored for, not the current one, so the name matches the
    // rows while a new scoring is on its way.
    const auto layout = adviceLayout (box, resultSelection.empty() ? juce::String() : result.selectionLabel);
    g.setColour (Palette::white);
    g.setFont (titleFont());
    g.drawText (utf8 ("이렇게 맞추세요"), layout.title, juce::Justification::centredLeft, true);
    if (! resultSelection.empty())
    {
        g.setColour (Palette::dimText);
        g.setFont (labelFont());
        g.drawText (result.selectionLabel, layout.label,
                    layout.label.getY() == layout.title.getY() ? juce::Justification::centredRight : juce::Justification::centredLeft,
                    true);
    }

    int y = layout.contentTop;
    const int bottom = layout.contentBottom;
    const int rowHeight = correctionRowHeight (box);
    // Hands out the next strip and moves y down. Strips are cut at the bottom, so text that finds
    // no room gets a height of zero and does not run into the button.
    auto row = [&] (int height) { const int h = std::max (0, std::min (height, bottom - y)); const int top = y; y += h; return juce::Rectangle<int> (x0, top, w, h); };

    if (result.tooQuiet)
    {
        g.setColour (Palette::red);
        g.setFont (Fonts::sans (16.0f, true));
        g.drawFittedText (utf8 ("측정이 너무 조용해서 무엇을 고쳐야 할지 알 수 없습니다."), row (28), juce::Justification::centredLeft, 2);
        g.setColour (Palette::dimText);
        g.setFont (Fonts::sans (16.0f));
        g.drawFittedText (utf8 ("출력이나 앰프 게인을 올려 신호가 차 안 소음보다 충분히 커지게 한 뒤 다시 재세요."), row (26),
                          juce::Justification::centredLeft, 2);
        return;
    }

    if (result.evaluation.valid && result.hasCorrections())
    {
        g.setColour (Palette::dimText);
        g.setFont (Fonts::sans (12.0f));
        const char* hint = resultSelection.size() == 1
                               ? "DSP에서 이 채널의 아래 밴드를 그만큼 올리거나 내리세요. 고칠 때마다 점수가 바로 움직입니다."
                               : "고른 채널들에 공통으로 걸 보정입니다. 한 유닛만의 문제라면 그 유닛만 골라 다시 재세요.";
        g.drawFittedText (utf8 (hint), row (22), juce::Justification::centredLeft, 2);
        y += 4;

        int n = 0;
        const int rows = correctionRowsIn (box, resultSelection.empty() ? juce::String() : result.selectionLabel);
        for (const auto& c : result.evaluation.corrections)
        {
            // Stops after the last whole row; otherwise `row` would return a clipped strip for the
            // next one.
            if (n >= rows)
                break;
            const auto columns = correctionColumns (row (rowHeight));
            const bool cut = c.gainDb < 0.0f;

            g.setColour (Palette::dimText);
            g.setFont (Fonts::sans (16.0f));
            g.drawText (juce::String (++n), columns.number, juce::Justification::centredLeft, true);

            g.setColour (Palette::white);
            g.setFont (rowFont());
            g.drawText (correctionFrequencyText (c), columns.frequency, juce::Justification::centredLeft, true);

            g.setColour (cut ? Palette::green : Palette::yellow);
            g.drawText (correctionGainText (c), columns.gain, juce::Justification::centredLeft, true);

            g.setColour (Palette::dimText);
            g.setFont (meaningFont());
            g.drawText (correctionMeaningText (c), columns.meaning, juce::Justification::centredLeft, true);
        }
        return;
    }

    if (result.evaluation.valid)
    {
        g.setColour (Palette::green);
        g.setFont (Fonts::sans (16.0f, true));
        g.drawText (utf8 ("고칠 곳이 없습니다. 이대로 두세요."), row (30), juce::Justification::centredLeft, true);
        return;
    }

    g.setColour (Palette::dimText);
    g.setFont (Fonts::sans (16.0f));
    g.drawFittedText (utf8 ("핑크노이즈를 재생하면 고칠 곳이 여기에 나옵니다."), row (bottom - y), juce::Justification::topLeft, 3);
}

void ChannelTargetPanel::paint (juce::Graphics& g)
{
    g.fillAll (Palette::black);
    g.setColour (Palette::surface);
    g.fillRoundedRectangle (chartCard.toFloat(), 16.0f);
    if (! adviceBox.isEmpty())
        drawAdvice (g, adviceBox);
}

// Lays the screen out from top to bottom, with y as the next free line. The heights of the rows
// below the chart are worked out first, because the chart takes what they leave.
void ChannelTargetPanel::resized()
{
    const int W = std::max (getWidth() - 32, 0);
    const int H = std::max (getHeight() - 32, 0);
    const int bottom = 16 + H;
    // A low screen closes up its gaps, to leave the chart and the corrections room.
    const int gap = H < 640 ? 8 : 12;
    int y = 16;
    // Takes a row of at most this height off the top of what is left.
    auto take = [&] (int height)
    {
        // Once the space is used up, further rows get a height of zero and y stays at the bottom.
        const int h = std::max (0, std::min (height, bottom - y));
        const juce::Rectangle<int> row (16, y, W, h);
        y += h;
        return row;
    };

    hintLabel.setBounds (take (30));
    take (gap);

    if (! groupBoxes.isEmpty())
    {
        const auto row = take (maxBoxHeight);
        const int column = W / groupBoxes.size();
        for (int i = 0; i < groupBoxes.size(); ++i)
            groupBoxes[i]->setBounds (16 + i * column + 4, row.getY(), std::max (0, column - 8), row.getHeight());
        take (gap);
    }

    // The correction box beside the chart, wide enough for its rows and for the names of
    // two channels beside its title, holds the button that sends its corrections when
    // there is room for one; otherwise the button joins the controls. The controls wrap
    // onto a second row when the width runs out; the chart takes what the rows below it
    // leave.
    const int adviceWanted = std::max (W - (int) ((float) W * 0.62f) - 12, std::min (340, (int) ((float) W * 0.42f)));
    const int chartWidth = std::max (0, W - adviceWanted - 12);
    const int adviceWidth = W - chartWidth - 12;
    // In a very narrow window the width can even turn negative; it then fails this test and the
    // box is left out.
    const bool boxHoldsButton = adviceWidth >= correctionBoxMinimumWidth();
    std::vector<RowLayout::Cell> cells {
        { &playButton, 158 }, { &clearButton, 108 }, { &outputCombo, 122 }, { &tiltLabel, 36 },
        { &tiltCombo, 148 }, { &levelLabel, 36 }, { &levelSlider, 208 },
    };
    if (! boxHoldsButton)
        cells.push_back ({ &liveEqButton, 180 });
    // A trial run to learn how many rows the controls need, in an area too high to limit them. The
    // positions it sets are replaced by the second call below, which uses the real area.
    juce::Rectangle<int> trial (16, 0, W, 10000);
    const int controlRows = std::max (1, RowLayout::placeWrapping (trial, cells, 46));

    // The unit line shares the information line's row where both fit whole.
    const int unitWidth = (int) std::ceil (TextMetrics::width (unitLabel.getFont(), utf8 ("유닛 평균 100점  ·  측정된 유닛 19개"))) + 8;
    const bool unitBesideInfo = W >= unitWidth + 16 + infoLineWidth;
    const int below = gap + controlRows * 46 + gap + 22 + 4 + 40 + (unitBesideInfo ? 0 : 8 + 30);

    const int rest = bottom - y;
    // Where the tile boxes leave too little, the chart gives way down to 150 px.
    const int chartHeight = std::max (0, std::min (rest, std::max (rest - below, groupBoxes.isEmpty() ? 220 : 150)));
    chartCard = { 16, y, chartWidth, chartHeight };
    // The gauge stands beside the chart's plot, in a column at the card's right, never
    // over the data: 128 px where the card has room, less in a low one.
    const auto inner = chartCard.reduced (8);
    // A card 744 px wide has 728 inside; a fifth is 145, so the gauge stops at 128 and the plot
    // keeps 728 - 132 = 596. In a low card the height sets the size.
    const int gaugeSize = juce::jlimit (0, 128, std::min (inner.getHeight(), inner.getWidth() / 5));
    display->setBounds (inner.withTrimmedRight (gaugeSize > 0 ? gaugeSize + 4 : 0));
    gauge->setBounds (inner.getRight() - gaugeSize, inner.getY(), gaugeSize, gaugeSize);
    // An empty rectangle means that there is no box: paint skips it and shownCorrections returns
    // 0.
    adviceBox = boxHoldsButton ? juce::Rectangle<int> (16 + chartWidth + 12, y, adviceWidth, chartHeight)
                               : juce::Rectangle<int>();
    if (boxHoldsButton)
    {
        const auto buttonRow = adviceButtonArea (adviceBox);
        liveEqButton.setBounds (buttonRow.withWidth (std::min (buttonRow.getWidth(), 200)));
    }
    take (chartHeight);
    take (gap);

    juce::Rectangle<int> controls (16, y, W, std::max (0, bottom - y));
    RowLayout::placeWrapping (controls, cells, 46);
    // placeWrapping moves the top of the rectangle past the rows it placed, so y continues below
    // them.
    y = controls.getY();
    take (gap);
    // The band line in the screen's body size: two lines where the box beside the chart
    // leaves it narrow.
    auto infoRow = take (W < 1000 ? 44 : 26);
    unitLabel.setJustificationType (unitBesideInfo ? juce::Justification::centredRight : juce::Justification::centredLeft);
    if (unitBesideInfo)
    {
        unitLabel.setBounds (infoRow.removeFromRight (unitWidth).withSizeKeepingCentre (unitWidth, std::min (30, infoRow.getHeight() + 8)));
        infoRow.removeFromRight (16);
    }
    infoLabel.setBounds (infoRow);
    take (4);
    statusLabel.setBounds (take (40));
    if (! unitBesideInfo)
    {
        take (8);
        unitLabel.setBounds (16, std::max (y, bottom - 30), W, std::min (30, std::max (0, bottom - y)));
    }
    // Comes last because it counts the rows that fit the new box.
    updateLiveEqButton();
}
