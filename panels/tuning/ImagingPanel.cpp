/*
 * Measures the left and right outputs one after the other with the same sweep and shows, band by
 * band, how much louder one side is than the other. startMeasurement() pauses the engine and
 * starts the left side; each recording goes through finishSide() to the analysis thread and back
 * to sideAnalysed(), which inserts a timed gap before the right side and closes the run after it.
 * The state member decides which step may follow, and endRun() is the common way back to idle that
 * also restores the engine. Band levels, biased regions and the selected region are derived from
 * the two stored results, so changing the resolution recalculates them without measuring again. A
 * sine tone at the selected region's centre can be played while no run is active.
 */
#include "panels/tuning/ImagingPanel.h"

#include "panels/charts/LogFrequencyAxis.h"
#include "panels/common/ButtonStyling.h"
#include "panels/common/Palette.h"
#include "panels/common/RowLayout.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace
{
    // The interface texts are UTF-8 literals with Korean characters. JUCE's plain const char*
    // constructor is meant for ASCII, so literals with such characters have to pass through here.
    juce::String utf8 (const char* text)
    {
        return juce::String::fromUTF8 (text);
    }

    // Shared by RegionList::paint() and mouseDown(), so that a click lands on the row drawn there.
    constexpr int rowHeight = 38;
    constexpr int toggleCellWidth = 96;
    constexpr int toggleCellHeight = 24;
    // Used for the left and the right sweep alike, so the playback gain adds nothing to the
    // difference between the sides.
    constexpr float sweepGain = 0.7f;

    juce::Font plainFont (float height) { return juce::Font (height); }
    juce::Font boldFont (float height)  { return juce::Font (height, juce::Font::bold); }

    // The standard library's default number form (at most six significant digits).
    juce::String defaultNumberForm (double value)
    {
        // A stream drops trailing zeros, so 16.0 becomes "16" and 12.5 stays "12.5"; a fixed
        // number of decimals would not do that.
        std::ostringstream s;
        s << value;
        return juce::String (s.str());
    }

    // A frequency of the region list: "50.4", "504", "2.5k", "13k".
    juce::String listFrequency (float hz)
    {
        if (hz >= 1000.0f)
            return (hz < 10000.0f ? juce::String (hz / 1000.0f, 1) : juce::String (juce::roundToInt (hz / 1000.0f))) + "k";
        return hz < 100.0f ? juce::String (hz, 1) : juce::String (juce::roundToInt (hz));
    }

    // The geometric mean, which is the middle of the region on a logarithmic axis: 100 to 400 Hz
    // gives 200 Hz, not 250. The listening tone and its label both use it, so they agree.
    float centreOf (const StereoImaging::Region& r)
    {
        return std::sqrt (r.loHz * r.hiHz);
    }
}

//==============================================================================
ImagingPanel::ImagingPanel (AudioEngine& e) : engine (e)
{
    // The item id is the duration itself, so startMeasurement() can use getSelectedId() as seconds
    // without a lookup.
    for (int seconds : { 2, 5, 10, 20, 30, 60 })
        durationBox.addItem (juce::String (seconds) + " s", seconds);
    durationBox.setSelectedId (5, juce::dontSendNotification);
    addAndMakeVisible (durationBox);

    // Here too the id carries the value: it is passed straight to setResolution() as the octave
    // fraction.
    for (int n : { 3, 6, 12, 24 })
        resolutionBox.addItem ("1/" + juce::String (n) + utf8 (" 옥타브"), n);
    resolutionBox.setSelectedId (3, juce::dontSendNotification);
    resolutionBox.onChange = [this] { setResolution (resolutionBox.getSelectedId()); };
    addAndMakeVisible (resolutionBox);

    // These ids are the colour mode plus 1, because JUCE reserves id 0 for no selection.
    // drawChart() tests for modes 0, 1 and 2 in this order.
    colourBox.addItem (utf8 ("단색"), 1);
    colourBox.addItem (utf8 ("좌우 색"), 2);
    colourBox.addItem (utf8 ("편차 색"), 3);
    colourBox.setSelectedId (2, juce::dontSendNotification);
    colourBox.onChange = [this]
    {
        colourMode = juce::jlimit (0, 2, colourBox.getSelectedId() - 1);
        repaint();
    };
    addAndMakeVisible (colourBox);

    measureButton.setButtonText (utf8 ("측정 시작"));
    stylePrimaryButton (measureButton);
    measureButton.onClick = [this] { startMeasurement(); };
    addAndMakeVisible (measureButton);

    stopButton.setButtonText (utf8 ("중지"));
    styleStopButton (stopButton);
    // stopMeasurement() leaves the status text alone, so the button writes its own text
    // afterwards.
    stopButton.onClick = [this]
    {
        stopMeasurement();
        statusLabel.setText (utf8 ("중지됨"), juce::dontSendNotification);
    };
    addAndMakeVisible (stopButton);

    statusLabel.setColour (juce::Label::textColourId, Palette::bodyText);
    statusLabel.setFont (plainFont (15.0f));
    addAndMakeVisible (statusLabel);

    hintLabel.setColour (juce::Label::textColourId, Palette::dimText);
    hintLabel.setFont (plainFont (13.0f));
    hintLabel.setJustificationType (juce::Justification::topLeft);
    hintLabel.setText (utf8 ("마이크는 운전석 헤드레스트, 귀 높이에 두세요. 좌우 스피커에서 거리가 같은 곳이 아니라, "
                             "실제로 듣는 자리에서 재야 합니다."),
                       juce::dontSendNotification);
    addAndMakeVisible (hintLabel);

    leftOutputsLabel.setText (utf8 ("왼쪽 출력"), juce::dontSendNotification);
    rightOutputsLabel.setText (utf8 ("오른쪽 출력"), juce::dontSendNotification);
    for (auto* label : { &leftOutputsLabel, &rightOutputsLabel })
    {
        label->setColour (juce::Label::textColourId, Palette::bodyText);
        label->setFont (boldFont (13.0f));
        addAndMakeVisible (*label);
    }

    leftViewport.setViewedComponent (&leftContent, false);
    rightViewport.setViewedComponent (&rightContent, false);
    for (auto* viewport : { &leftViewport, &rightViewport })
    {
        viewport->setScrollBarsShown (true, false);
        addAndMakeVisible (*viewport);
    }

    listenLabel.setColour (juce::Label::textColourId, Palette::bodyText);
    listenLabel.setFont (plainFont (13.0f));
    addAndMakeVisible (listenLabel);

    listenLeftButton.setButtonText (utf8 ("왼쪽만"));
    listenRightButton.setButtonText (utf8 ("오른쪽만"));
    listenBothButton.setButtonText (utf8 ("양쪽"));
    listenLeftButton.onClick = [this] { startListening (ListeningTone::leftOnly); };
    listenRightButton.onClick = [this] { startListening (ListeningTone::rightOnly); };
    listenBothButton.onClick = [this] { startListening (ListeningTone::both); };
    listenStopButton.setButtonText (utf8 ("정지"));
    styleStopButton (listenStopButton);
    listenStopButton.onClick = [this] { stopListening(); };
    for (auto* b : { &listenLeftButton, &listenRightButton, &listenBothButton, &listenStopButton })
        addAndMakeVisible (*b);

    addAndMakeVisible (regionList);

    zoom.attachTo (*this, ChartZoom::XY);
    zoom.onZoomX = [this] (float f) { zoomFrequency (f); };
    zoom.onZoomY = [this] (float f) { zoomLevel (f); };

    // The side is taken from the state, not from the request's tag. A result that arrives in any
    // other state, such as after endRun() has gone back to idle, is ignored.
    run.onFinished = [this] (MeasurementRun::Result& result)
    {
        if (state == measuringLeft)
            finishSide (true, result);
        else if (state == measuringRight)
            finishSide (false, result);
    };

    // The initial selections were made without notification, so the onChange handlers have not
    // run. Calling these directly creates the bands and the colour mode before the first paint or
    // measurement.
    setResolution (resolutionBox.getSelectedId());
    colourMode = colourBox.getSelectedId() - 1;
    rebuildOutputToggles();
    measureButton.setEnabled (true);
    stopButton.setEnabled (false);
    updateListenControls();
}

ImagingPanel::~ImagingPanel()
{
    // The timer goes first so that it can no longer start the right side. stopMeasurement() then
    // restores the engine if a run still holds it, while the buttons it updates are still alive.
    // The callback is cleared last because it captures this panel.
    stopTimer();
    tone.stop();
    stopMeasurement();
    run.onFinished = nullptr;
}

//==============================================================================
void ImagingPanel::rebuildOutputToggles()
{
    // The arrays own the toggles; the content components merely show them. A rebuild therefore
    // deletes the old toggles along with the user's choices and returns to the defaults, Out 1 for
    // left and Out 2 for right.
    leftToggles.clear();
    rightToggles.clear();
    leftContent.removeAllChildren();
    rightContent.removeAllChildren();

    const auto device = MeasurementRun::currentDevice (engine);
    // Fewer than three reported outputs, including none, still gives two toggles per column, so
    // both defaults exist.
    const int n = device.numOutputs >= 3 ? device.numOutputs : 2;

    for (int i = 0; i < n; ++i)
    {
        for (auto* column : { &leftToggles, &rightToggles })
        {
            auto* toggle = column->add (new juce::ToggleButton ("Out " + juce::String (i + 1)));
            toggle->setColour (juce::ToggleButton::textColourId, Palette::bodyText);
            toggle->setToggleState (column == &leftToggles ? i == 0 : i == 1, juce::dontSendNotification);
            (column == &leftToggles ? leftContent : rightContent).addAndMakeVisible (toggle);
        }
    }
    // New toggles have no bounds until the columns are laid out again.
    resized();
}

// Returns zero-based channel indices in ascending order, so "Out 1" is 0. The list is empty when
// nothing is ticked, which startMeasurement() refuses.
std::vector<int> ImagingPanel::selectedOutputs (bool left) const
{
    std::vector<int> outputs;
    const auto& toggles = left ? leftToggles : rightToggles;
    for (int i = 0; i < toggles.size(); ++i)
        if (toggles[i]->getToggleState())
            outputs.push_back (i);
    return outputs;
}

//==============================================================================
void ImagingPanel::startMeasurement()
{
    // Checks the choices, clears the old results, silences other sound and then starts the left
    // side. Nothing is changed before the two early returns except the status text.
    const auto left = selectedOutputs (true), right = selectedOutputs (false);
    if (left.empty() || right.empty())
    {
        statusLabel.setText (utf8 ("양쪽 출력 채널을 각각 하나 이상 선택하세요."), juce::dontSendNotification);
        return;
    }
    if (state != idle)
        return;

    const auto device = MeasurementRun::currentDevice (engine);
    // A device that reports no rate leaves the last known one in use.
    if (device.sampleRate > 0.0)
        deviceSampleRate = device.sampleRate;

    // The clamp also covers an empty selection, whose id 0 becomes 2 seconds. A choice of 5 asks
    // for a sweep of 5000 ms from 20 Hz to 20 kHz.
    const int seconds = juce::jlimit (2, 60, durationBox.getSelectedId());
    logSweep = std::make_shared<const LogSweep> (makeLogSweep (deviceSampleRate, seconds * 1000, 20.0, 20000.0));

    // Emptied before the run so that the old curve is not taken for the new one. Levels and
    // regions are derived from the results and have to be recalculated along with them.
    leftResult = {};
    rightResult = {};
    StereoImaging::computeBandLevels (leftResult, bands);
    StereoImaging::computeBandLevels (rightResult, bands);
    findBiasedRegions();
    regionList.repaint();

    // The listening tone has to be silent before the sweep starts, or the microphone would record
    // it as well.
    tone.stop();
    // Kept for the whole run, so that toggles changed during the left side do not alter the
    // outputs of the right side.
    runLeftOutputs = left;
    runRightOutputs = right;

    // The engine stays silent over both sides and the gap between them.
    enginePause.pause();
    // Records that this panel owes the engine one restore(). endRun() is also called when no run
    // is active and must not restore then.
    engineHeld = true;

    // Set before startSide(), because a refused start calls endRun(), which has to have the last
    // word on the state.
    state = measuringLeft;
    startSide (true);
    repaint();
}

// Starts the sweep on one side; called for the left by startMeasurement() and for the right by
// timerCallback(). The caller has already set the matching state.
void ImagingPanel::startSide (bool left)
{
    MeasurementRun::Request request;
    request.signal = logSweep->sweep;
    request.gain = sweepGain;
    request.outputChannels = left ? runLeftOutputs : runRightOutputs;
    // Recording continues for half a second after the sweep, leaving room for delay and decay. At
    // 48 kHz a sweep of 240000 samples gives 240000 + 24000 = 264000 samples.
    request.recordSamples = (int) logSweep->sweep.size() + (int) std::trunc (0.5 * deviceSampleRate);
    request.tag = left ? "left" : "right";

    juce::String refusal;
    if (! run.start (request, refusal))
    {
        // The engine is already paused at this point, also when the right side is refused, so the
        // run has to be wound up. The text is set afterwards and replaces whatever the run showed.
        endRun();
        statusLabel.setText (utf8 ("측정 실패 - ") + refusal, juce::dontSendNotification);
        return;
    }

    measureButton.setEnabled (false);
    stopButton.setEnabled (true);
    statusLabel.setText (utf8 (left ? "왼쪽 측정 중..." : "오른쪽 측정 중..."), juce::dontSendNotification);
    updateListenControls();
}

// Hands a completed recording to the analysis, or ends the whole run on failure. It takes the
// samples out of result, so the caller must not expect the first recording to be intact
// afterwards.
void ImagingPanel::finishSide (bool left, MeasurementRun::Result& result)
{
    if (result.outcome != MeasurementRun::Outcome::completed || result.recordings.empty())
    {
        // No microphone signal or a device that stopped: nothing to analyse, nothing to
        // gain from the other side.
        endRun();
        statusLabel.setText (utf8 ("측정 실패 - ") + result.status, juce::dontSendNotification);
        repaint();
        return;
    }

    // The sweep was made for the rate the run played at. Analysed on the analysis thread;
    // the side's state (measuring) lasts until its result is back.
    auto recording = std::make_shared<const std::vector<float>> (std::move (result.recordings.front()));
    // The job works on the shared recording, the shared sweep and its own copy of the bands, so
    // setResolution() may replace the member while it runs. The later callbacks use the panel's
    // members instead.
    analysis.start<SideResult> ([recording, sweep = logSweep, sideBands = bands]
                                { return StereoImaging::analyseRecording (*recording, *sweep, sideBands); },
                                [this, left] (SideResult& side)
                                {
                                    // The resolution may have changed meanwhile.
                                    StereoImaging::computeBandLevels (side, bands);
                                    (left ? leftResult : rightResult) = std::move (side);
                                    sideAnalysed (left);
                                },
                                [this] (const juce::String& reason)
                                {
                                    endRun();
                                    statusLabel.setText (utf8 ("측정 실패 - 분석하지 못했습니다: ") + reason, juce::dontSendNotification);
                                    repaint();
                                });
}

// Moves the run on once a side's result is stored. An analysis that finds the left side invalid
// does not stop the run: the right side is still measured, and both failures are reported together
// at the end.
void ImagingPanel::sideAnalysed (bool left)
{
    if (left)
    {
        state = gap;
        // Five ticks of 100 ms give a pause of about half a second before the right side.
        gapTicks = 5;
        startTimer (100);
        statusLabel.setText (utf8 ("전환 중..."), juce::dontSendNotification);
        updateListenControls();
    }
    else
    {
        // Has to come before endRun(), which refreshes the listening controls from the regions and
        // the selected row.
        findBiasedRegions();
        endRun();

        juce::StringArray failures;
        if (! leftResult.valid)
            failures.add (utf8 ("왼쪽: ") + StereoImaging::failureText (leftResult.failure));
        if (! rightResult.valid)
            failures.add (utf8 ("오른쪽: ") + StereoImaging::failureText (rightResult.failure));
        statusLabel.setText (failures.isEmpty() ? utf8 ("측정 완료") : utf8 ("측정 실패 - ") + failures.joinIntoString (", "),
                             juce::dontSendNotification);
        regionList.repaint();
    }
    repaint();
}

// Counts the gap down and then starts the right side. With gapTicks at 5, the first four ticks
// return early and the fifth goes on.
void ImagingPanel::timerCallback()
{
    // A tick that finds the run ended or already moved on must not start a sweep.
    if (state != gap)
    {
        stopTimer();
        return;
    }
    if (--gapTicks > 0)
        return;

    stopTimer();
    state = measuringRight;
    startSide (false);
}

// Brings the panel back to idle from any stage and can be called repeatedly. It does not touch the
// status text, so callers set their own message after it.
void ImagingPanel::endRun()
{
    stopTimer();
    run.cancel();
    analysis.cancel();
    state = idle;
    gapTicks = 0;
    // Reached after the run has been cancelled, so the live signal is not brought back ahead of
    // that. Clearing the flag keeps a second call from restoring again.
    if (engineHeld)
    {
        enginePause.restore();
        engineHeld = false;
    }
    measureButton.setEnabled (true);
    stopButton.setEnabled (false);
    // Comes last because the listening buttons depend on the state being idle.
    updateListenControls();
}

void ImagingPanel::stopMeasurement()
{
    endRun();
}

void ImagingPanel::stopActivity()
{
    // Stopped before endRun(), which sets the stop button from the tone's current mode.
    tone.stop();
    endRun();
    statusLabel.setText ({}, juce::dontSendNotification);
}

//==============================================================================
void ImagingPanel::setResolution (int n)
{
    // Rebuilds everything that depends on the bands, in order: bands, then levels, then regions.
    // It works from the stored results, so it can run at any time, even during a measurement;
    // finishSide() recalculates the levels for a side still being analysed.
    bands = StereoImaging::makeBands (n);
    StereoImaging::computeBandLevels (leftResult, bands);
    StereoImaging::computeBandLevels (rightResult, bands);
    findBiasedRegions();
    regionList.repaint();
    updateListenControls();
    repaint();
}

// The new list need not match the old rows, so the selection goes back to the first region, or to
// -1 when there is none.
void ImagingPanel::findBiasedRegions()
{
    regions = StereoImaging::findBiasedRegions (leftResult, rightResult, bands);
    selectedRegion = regions.empty() ? -1 : 0;
}

// Calculated afresh on each call, which happens during painting, so there is no stored verdict to
// keep up to date.
ImagingPanel::Verdict ImagingPanel::computeVerdict() const
{
    return StereoImaging::computeVerdict (leftResult, rightResult, bands);
}

//==============================================================================
void ImagingPanel::startListening (int mode)
{
    // Repeats the condition under which updateListenControls() enables the buttons, since the
    // index must be valid before it is used below.
    if (selectedRegion < 0 || selectedRegion >= (int) regions.size() || state != idle)
        return;
    // The mode arrives as a plain int and is checked before the cast to the enumeration.
    if (mode < ListeningTone::leftOnly || mode > ListeningTone::both)
        return;

    // Outputs are read from the toggles when the tone starts, so a change made while it plays is
    // picked up at the next start.
    tone.setOutputs (selectedOutputs (true), selectedOutputs (false));
    tone.play ((ListeningTone::Mode) mode, centreOf (regions[(std::size_t) selectedRegion]));
    updateListenControls();
}

void ImagingPanel::stopListening()
{
    tone.stop();
    updateListenControls();
}

// Has to be called after any change to the state, the regions, the selected row or the tone,
// because the controls do not follow these by themselves.
void ImagingPanel::updateListenControls()
{
    const bool canListen = selectedRegion >= 0 && selectedRegion < (int) regions.size() && state == idle;
    for (auto* b : { &listenLeftButton, &listenRightButton, &listenBothButton })
        b->setEnabled (canListen);
    // Depends on the tone alone, so a playing tone can still be stopped when no region is
    // selected.
    listenStopButton.setEnabled (tone.getMode() != ListeningTone::off);

    if (canListen)
        listenLabel.setText (juce::String (juce::roundToInt (centreOf (regions[(std::size_t) selectedRegion])))
                                 + utf8 (" Hz 사인파로 듣기"),
                             juce::dontSendNotification);
    else
        listenLabel.setText (utf8 ("목록에서 대역을 고르면 그 주파수를 들려줍니다"), juce::dontSendNotification);
}

//==============================================================================
ImagingPanel::Layout ImagingPanel::computeLayout() const
{
    // Cuts fixed strips from the top and bottom and leaves the rest to the list and the chart.
    // Laying out, painting and mouse handling all call this, so drawn and clickable areas agree.
    // In a panel 700 px high, the margins take 32 px, the upper strips 192 and the lower ones 124,
    // which leaves 352 for the chart.
    Layout l;
    auto area = getLocalBounds().reduced (16);

    l.topBar = area.removeFromTop (46);
    area.removeFromTop (16);
    l.outputArea = area.removeFromTop (96);
    area.removeFromTop (8);
    l.hint = area.removeFromTop (18);
    area.removeFromTop (8);

    auto verdict = area.removeFromBottom (62);
    l.dashboardBar = verdict.removeFromTop (30);
    verdict.removeFromTop (4);
    l.verdictText = verdict.removeFromTop (28);
    area.removeFromBottom (8);
    l.listenRow = area.removeFromBottom (46);
    area.removeFromBottom (8);

    // The list takes half the width up to 380 px. From 968 px it gets 380, and after the 16 px gap
    // the chart keeps 572.
    const int listWidth = std::min (area.getWidth() / 2, 380);
    l.list = area.removeFromRight (listWidth);
    area.removeFromRight (16);
    l.chart = area;
    return l;
}

// Places the toggles in a grid that scrolls vertically. In a viewport 300 px wide three cells fit
// in a row, so 8 toggles need (8 + 2) / 3 = 3 rows or 72 px, and "Out 5" with index 4 lands at x
// 96, y 24.
void ImagingPanel::layoutOutputColumn (juce::Rectangle<int> column, juce::Label& label, juce::Viewport& viewport,
                                       juce::Component& content, juce::OwnedArray<juce::ToggleButton>& toggles)
{
    label.setBounds (column.removeFromTop (18));
    viewport.setBounds (column);

    const int width = viewport.getWidth();
    // At least one per row, since a viewport narrower than a cell would otherwise lead to a
    // division by zero.
    const int perRow = std::max (1, width / toggleCellWidth);
    const int rows = (toggles.size() + perRow - 1) / perRow;
    content.setSize (width, std::max (rows * toggleCellHeight, viewport.getHeight()));
    for (int i = 0; i < toggles.size(); ++i)
        toggles[i]->setBounds ((i % perRow) * toggleCellWidth, (i / perRow) * toggleCellHeight, toggleCellWidth - 4,
                               toggleCellHeight);
}

void ImagingPanel::resized()
{
    const auto l = computeLayout();

    statusLabel.setBounds (RowLayout::placeInLine (l.topBar, { { &measureButton, 130, 8 }, { &stopButton, 90, 16 },
                                                               { &durationBox, 86, 8 }, { &resolutionBox, 128, 8 },
                                                               { &colourBox, 110, 16 } }));

    auto outputs = l.outputArea.reduced (12);
    const int inner = outputs.getWidth();
    // Both columns come out equal around the 16 px gap: 900 px inside gives 442 + 16 + 442. The
    // clamp keeps a very narrow panel from producing a negative width.
    const int leftWidth = juce::jlimit (0, inner, inner / 2 - 8);
    auto leftColumn = outputs.removeFromLeft (leftWidth);
    outputs.removeFromLeft (16);
    layoutOutputColumn (leftColumn, leftOutputsLabel, leftViewport, leftContent, leftToggles);
    layoutOutputColumn (outputs, rightOutputsLabel, rightViewport, rightContent, rightToggles);

    hintLabel.setBounds (l.hint);

    RowLayout::placeInLine (l.listenRow, { { &listenLabel, 250, 8 }, { &listenLeftButton, 90, 4 }, { &listenRightButton, 90, 4 },
                                           { &listenBothButton, 80, 8 }, { &listenStopButton, 70 } });

    regionList.setBounds (l.list);
    auto plot = l.chart;
    // The same 20 px strip for frequency labels that drawChart() removes, so the zoom controls are
    // laid out over the plot itself.
    plot.removeFromBottom (20);
    zoom.layout (plot);
}

//==============================================================================
void ImagingPanel::paint (juce::Graphics& g)
{
    g.fillAll (Palette::black);
    const auto l = computeLayout();

    g.setColour (Palette::surface);
    g.fillRoundedRectangle (l.outputArea.toFloat(), 12.0f);

    drawChart (g, l.chart);
    drawDashboard (g, l);
}

// Draws the perceived position as a marker on a bar, with the verdict in words below. The words
// are drawn in any case, the marker only when both sides are valid.
void ImagingPanel::drawDashboard (juce::Graphics& g, const Layout& l)
{
    const auto bar = l.dashboardBar;
    g.setColour (Palette::faceGrey);
    g.fillRoundedRectangle (bar.toFloat(), 8.0f);

    const int cx = bar.getX() + bar.getWidth() / 2;
    const float w = (float) bar.getWidth();
    g.setColour (Palette::green.withAlpha (0.18f));
    // The green strip covers 4 % of the width on either side of the centre, which corresponds to
    // verdict positions from -0.08 to 0.08.
    g.fillRect (juce::Rectangle<float> ((float) cx - 0.04f * w, (float) bar.getY(), 0.08f * w, (float) bar.getHeight()));

    g.setColour (Palette::dimText);
    g.setFont (plainFont (12.0f));
    g.drawText (utf8 ("좌"), bar.getX() + 6, bar.getY(), 30, bar.getHeight(), juce::Justification::centredLeft);
    g.drawText (utf8 ("우"), bar.getRight() - 36, bar.getY(), 30, bar.getHeight(), juce::Justification::centredRight);
    g.drawText (utf8 ("대시보드 정중앙"), bar, juce::Justification::centred);

    const auto verdict = computeVerdict();
    if (bothValid())
    {
        g.setColour (juce::Colour (verdict.colour));
        // Position -1 is the left end of the bar and 1 the right end. On an 800 px bar, 0.5 puts
        // the marker 200 px right of the centre.
        g.fillRoundedRectangle ((float) cx + w * verdict.position * 0.5f - 3.0f, (float) bar.getY() + 3.0f, 6.0f,
                                std::max (0.0f, (float) bar.getHeight() - 6.0f), 3.0f);
    }

    auto text = l.verdictText;
    g.setColour (juce::Colour (verdict.colour));
    g.setFont (boldFont (17.0f));
    g.drawText (verdict.headline, text.removeFromTop (16), juce::Justification::centredLeft);
    g.setColour (Palette::bodyText);
    g.setFont (plainFont (12.0f));
    g.drawText (verdict.detail, text, juce::Justification::centredLeft);
}

// Draws from back to front: tolerance bands, grid, difference curve, hover box. Without two valid
// sides it stops after the grid and shows a prompt instead.
void ImagingPanel::drawChart (juce::Graphics& g, juce::Rectangle<int> r)
{
    g.setColour (Palette::plotBackground);
    g.fillRoundedRectangle (r.toFloat(), 12.0f);

    auto plot = r;
    plot.removeFromBottom (std::min (r.getHeight(), 20));
    const auto P = plot.toFloat();
    // A plot without area has nothing to show, and the axis mapping needs a width to work with.
    if (P.getWidth() <= 0.0f || P.getHeight() <= 0.0f)
        return;

    const LogFrequencyAxis axis (freqMin, freqMax, P.getX(), P.getWidth());
    // The plot runs from -rangeDb at the bottom to +rangeDb at the top, with 0 dB in the middle.
    // With a range of 12 dB and a height of 240 px, +3 dB lies (12 + 3) / 24 * 240 = 150 px above
    // the bottom.
    const auto yOf = [&] (float d) { return P.getBottom() - (rangeDb + d) / (2.0f * rangeDb) * P.getHeight(); };

    // Tolerance bands: +-3 dB and +-1 dB.
    g.setColour (Palette::orange.withAlpha (0.06f));
    g.fillRect (juce::Rectangle<float>::leftTopRightBottom (P.getX(), yOf (3.0f), P.getRight(), yOf (-3.0f)));
    g.setColour (Palette::green.withAlpha (0.09f));
    g.fillRect (juce::Rectangle<float>::leftTopRightBottom (P.getX(), yOf (1.0f), P.getRight(), yOf (-1.0f)));

    // Vertical grid and its labels.
    g.setFont (plainFont (12.0f));
    for (float f : { 20.0f, 50.0f, 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f, 20000.0f })
    {
        if (f < freqMin || f > freqMax)
            continue;
        const float x = axis.toX (f);
        g.setColour (Palette::lineGrey.withAlpha (0.5f));
        g.drawVerticalLine (juce::roundToInt (x), P.getY(), P.getBottom());
        if (f == 20.0f || f == 100.0f || f == 1000.0f || f == 10000.0f || f == 20000.0f)
        {
            g.setColour (Palette::dimText);
            g.drawText (LogFrequencyAxis::gridLabel (f), juce::Rectangle<float> (x - 20.0f, P.getBottom() + 2.0f, 40.0f, 14.0f),
                        juce::Justification::centred);
        }
    }

    // Horizontal grid.
    const int step = rangeDb > 12.0f ? 6 : 3;
    const int limit = (int) std::trunc (rangeDb);
    for (int i = -limit; i <= limit; ++i)
    {
        // Lines within half a decibel of the edge are left out, along with their labels. At a
        // range of 12 dB this draws -9 to 9 in steps of 3; at 18 dB it draws -12 to 12 in steps of
        // 6.
        if (i % step != 0 || (float) std::abs (i) > rangeDb - 0.5f)
            continue;
        const float y = yOf ((float) i);
        g.setColour (Palette::lineGrey.withAlpha (0.35f));
        g.fillRect (juce::Rectangle<float> (P.getX(), std::trunc (y), P.getWidth(), 1.0f));
        g.setColour (Palette::dimText);
        g.drawText (juce::String (i), juce::Rectangle<float> (P.getX() + 4.0f, y - 8.0f, 34.0f, 16.0f),
                    juce::Justification::centredLeft);
    }

    g.setColour (Palette::bodyText);
    g.fillRect (juce::Rectangle<float> (P.getX(), yOf (0.0f), P.getWidth(), 1.0f));

    if (! bothValid())
    {
        g.setColour (Palette::dimText);
        g.setFont (plainFont (15.0f));
        g.drawText (utf8 ("좌우 출력을 고르고 [측정 시작]을 누르세요."),
                    juce::Rectangle<float> (P.getX(), P.getY(), P.getWidth(), P.getHeight() - std::floor (P.getHeight() / 2.0f)),
                    juce::Justification::centred);
        return;
    }

    struct Point { float x, y, diff, hz; std::size_t band; };
    std::vector<Point> points;
    // The shortest of the three lists sets the limit, so an empty result gives no points instead
    // of reading past its end.
    const auto count = std::min ({ bands.centres.size(), leftResult.bandLevels.size(), rightResult.bandLevels.size() });
    for (std::size_t b = 0; b < count; ++b)
    {
        const float lv = leftResult.bandLevels[b], rv = rightResult.bandLevels[b], c = bands.centres[b];
        // A band without a finite level on both sides has no difference. It is skipped, and the
        // curve joins its neighbours directly.
        if (! std::isfinite (lv) || ! std::isfinite (rv) || c < freqMin || c > freqMax)
            continue;
        // Left minus right, so a positive value means the left is louder. The height is clamped to
        // the plot below, but the true difference is kept for the colours and the hover box.
        const float d = lv - rv;
        points.push_back ({ axis.toX (c), juce::jlimit (P.getY(), P.getBottom(), yOf (d)), d, c, b });
    }

    const float y0 = yOf (0.0f);
    if (colourMode == 0)
    {
        juce::Path path;
        for (std::size_t i = 0; i < points.size(); ++i)
            i == 0 ? path.startNewSubPath (points[i].x, points[i].y) : path.lineTo (points[i].x, points[i].y);
        g.setColour (Palette::accentBlue);
        g.strokePath (path, juce::PathStrokeType (2.0f));
    }
    else
    {
        for (std::size_t i = 1; i < points.size(); ++i)
        {
            const auto& a = points[i - 1];
            const auto& b = points[i];
            // A segment gets one colour, chosen from the mean of its two ends. Differences of 2
            // and 5 dB give 3.5, which is red in the deviation mode; 4 and -1 give 1.5, which
            // counts as left in the side mode even though the curve crosses zero.
            const float m = (a.diff + b.diff) / 2.0f;
            juce::Colour c;
            if (colourMode == 1)
                c = m >= 0.0f ? Palette::cyan : Palette::orange;
            else
                c = std::abs (m) < 1.0f ? Palette::green : std::abs (m) < 3.0f ? Palette::orange : Palette::red;

            // Fills the area between the segment and the 0 dB line.
            juce::Path quad;
            quad.startNewSubPath (a.x, y0);
            quad.lineTo (a.x, a.y);
            quad.lineTo (b.x, b.y);
            quad.lineTo (b.x, y0);
            quad.closeSubPath();
            g.setColour (c.withAlpha ((juce::uint8) 0x4c));
            g.fillPath (quad);
            g.setColour (c);
            g.drawLine (a.x, a.y, b.x, b.y, 1.6f);
        }
    }

    g.setColour (Palette::dimText);
    g.setFont (plainFont (12.0f));
    g.drawText (utf8 ("위 = 왼쪽이 큼"), juce::Rectangle<float> (P.getX() + 50.0f, P.getY() + 4.0f, 200.0f, 14.0f),
                juce::Justification::centredLeft);
    g.drawText (utf8 ("아래 = 오른쪽이 큼"), juce::Rectangle<float> (P.getX() + 50.0f, P.getBottom() - 32.0f, 200.0f, 14.0f),
                juce::Justification::centredLeft);

    // hovering covers the whole chart area, so the plot is tested separately: over the label strip
    // no box appears.
    if (! hovering || points.empty() || ! P.contains (mousePos))
        return;

    // Picks by horizontal distance alone, so the pointer need not be near the curve.
    const Point* nearest = &points.front();
    for (const auto& p : points)
        if (std::abs (p.x - mousePos.x) < std::abs (nearest->x - mousePos.x))
            nearest = &p;

    const auto& p = *nearest;
    const auto dotColour = p.diff >= 0.0f ? Palette::cyan : Palette::orange;
    g.setColour (Palette::dimText.withAlpha ((juce::uint8) 0x99));
    g.drawVerticalLine (juce::roundToInt (p.x), P.getY(), P.getBottom());
    g.setColour (dotColour);
    g.fillEllipse (p.x - 3.5f, p.y - 3.5f, 7.0f, 7.0f);
    g.setColour (Palette::black);
    g.drawEllipse (p.x - 3.5f, p.y - 3.5f, 7.0f, 7.0f, 1.2f);

    // The box is 118 x 50 px and sits to the upper right of the point. Near the top it moves below
    // the point, and near the right edge it moves to the left, where 128 px keeps the same 10 px
    // distance.
    float bx = p.x + 10.0f, by = p.y - 58.0f;
    if (by < P.getY())
        by = p.y + 10.0f;
    if (bx + 118.0f > P.getRight())
        bx = p.x - 128.0f;
    const juce::Rectangle<float> box (bx, by, 118.0f, 50.0f);
    g.setColour (Palette::surface.withAlpha ((juce::uint8) 0xf5));
    g.fillRoundedRectangle (box, 6.0f);
    g.setColour (Palette::lineGrey);
    g.drawRoundedRectangle (box, 6.0f, 1.0f);

    const auto band = p.band;
    g.setFont (boldFont (12.0f));
    g.setColour (juce::Colours::white);
    g.drawText (hoverFrequencyText (p.hz), juce::Rectangle<float> (bx + 8.0f, by + 4.0f, 102.0f, 16.0f), juce::Justification::centredLeft);
    g.setColour (dotColour);
    g.drawText (hoverDifferenceText (p.diff), juce::Rectangle<float> (bx + 8.0f, by + 20.0f, 102.0f, 14.0f),
                juce::Justification::centredLeft);
    g.setColour (Palette::dimText);
    g.drawText (juce::String (leftResult.bandLevels[band], 1) + " / " + juce::String (rightResult.bandLevels[band], 1) + " dB",
                juce::Rectangle<float> (bx + 8.0f, by + 34.0f, 102.0f, 14.0f), juce::Justification::centredLeft);
}

// Examples: 63 gives "63 Hz", 2500 gives "2.5 kHz", 12500 gives "12.5 kHz" and 16000 gives "16
// kHz".
juce::String ImagingPanel::hoverFrequencyText (float hz)
{
    if (hz >= 1000.0f)
        return (hz < 10000.0f ? juce::String (hz / 1000.0f, 1) : defaultNumberForm ((double) hz / 1000.0)) + " kHz";
    return juce::String (juce::roundToInt (hz)) + " Hz";
}

// The plus sign is added by hand, since a negative number brings its own: "+1.50 dB", "-2.25 dB".
juce::String ImagingPanel::hoverDifferenceText (float d)
{
    return (d >= 0.0f ? "+" : "") + juce::String (d, 2) + " dB";
}

void ImagingPanel::mouseMove (const juce::MouseEvent& e)
{
    const auto chart = computeLayout().chart;
    hovering = chart.contains (e.getPosition());
    mousePos = e.position;
    // Repaints the chart alone, as the pointer affects nothing else in the panel. Leaving the
    // chart also passes here, which removes the hover box.
    repaint (chart);
}

void ImagingPanel::mouseExit (const juce::MouseEvent&)
{
    if (! hovering)
        return;
    hovering = false;
    repaint (computeLayout().chart);
}

// Scales the visible range around its logarithmic centre, so a factor below 1 zooms in. From 20 Hz
// to 20 kHz, a factor of 0.5 gives about 112 Hz to 3557 Hz.
void ImagingPanel::zoomFrequency (float factor)
{
    const double lo = std::log10 ((double) freqMin), hi = std::log10 ((double) freqMax);
    const double c = (lo + hi) / 2.0, h = (hi - lo) / 2.0 * (double) factor;
    // The ends are held at 10 Hz and 24 kHz separately. Once one of them is held, the centre
    // shifts, and the opposite factor no longer leads back to the same range.
    freqMin = (float) std::pow (10.0, std::max (c - h, 1.0));
    freqMax = (float) std::pow (10.0, std::min (c + h, std::log10 (24000.0)));
    repaint();
}

void ImagingPanel::zoomLevel (float factor)
{
    // rangeDb is half the visible span and divides in drawChart(), so it must stay above zero. A
    // range of 12 dB with a factor of 0.5 becomes 6.
    rangeDb = juce::jlimit (1.0f, 48.0f, rangeDb * factor);
    repaint();
}

//==============================================================================
juce::String ImagingPanel::RegionList::rangeText (const Region& region)
{
    return listFrequency (region.loHz) + " - " + listFrequency (region.hiHz);
}

// paint() and mouseDown() both start from this value. A list 300 px high gives 12 + 20 + 4 = 36;
// one 30 px high has 6 px left for the title and gives 22.
int ImagingPanel::RegionList::firstRowY() const
{
    // 4 px below the title (36 when the list is tall enough).
    return 12 + std::min (std::max (getHeight() - 24, 0), 20) + 4;
}

void ImagingPanel::RegionList::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.setColour (Palette::surface);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 12.0f);

    g.setColour (juce::Colours::white);
    g.setFont (boldFont (15.0f));
    g.drawText (utf8 ("치우친 대역"), 12, 12, w - 24, std::min (std::max (h - 24, 0), 20), juce::Justification::centredLeft);

    const int y0 = firstRowY();
    const auto& regions = owner.regions;
    if (regions.empty())
    {
        g.setColour (Palette::dimText);
        g.setFont (plainFont (13.0f));
        g.drawFittedText (utf8 (owner.bothValid() ? "1.5 dB 넘게 치우친 대역이 없습니다." : "측정하면 여기에 표시됩니다."),
                          12, y0, w - 24, std::max (0, h - y0), juce::Justification::topLeft, 3);
        return;
    }

    for (std::size_t i = 0; i < regions.size(); ++i)
    {
        const int y = y0 + rowHeight * (int) i;
        // Rows that do not fit completely are not drawn. With a height of 300 and a first row at
        // 36, six rows of 38 px fit.
        if (y + rowHeight > h)
            break;
        const auto& region = regions[i];

        if ((int) i == owner.selectedRegion)
        {
            g.setColour (Palette::accentBlue.withAlpha ((juce::uint8) 0x29));
            g.fillRoundedRectangle (juce::Rectangle<float> (12.0f, (float) y, (float) (w - 24), (float) rowHeight), 8.0f);
        }

        // Follows the chart's side colours: cyan where the left is louder, orange for the right.
        g.setColour (region.meanDiffDb > 0.0f ? Palette::cyan : Palette::orange);
        g.setFont (boldFont (13.0f));
        g.drawText (rangeText (region), 20, y + 2, w - 40, 16, juce::Justification::centredLeft);

        g.setColour (Palette::bodyText);
        g.setFont (plainFont (12.0f));
        // The words already name the louder side, so the number is shown without its sign.
        g.drawText (utf8 (region.meanDiffDb > 0.0f ? "왼쪽이 " : "오른쪽이 ") + juce::String (std::abs (region.meanDiffDb), 1)
                        + utf8 (" dB 큼  ·  ") + owner.regionAdvice (region),
                    20, y + 18, w - 40, 18, juce::Justification::topLeft);
    }
}

void ImagingPanel::RegionList::mouseDown (const juce::MouseEvent& e)
{
    const int offset = e.getPosition().y - firstRowY();
    // Tested before the division, because integer division rounds towards zero and a click up to
    // 37 px above the first row would otherwise select it.
    if (offset < 0)
        return;
    // With the first row at 36, a click at y 90 gives 54 / 38 = 1, the second region.
    const int row = offset / rowHeight;
    if (row < (int) owner.regions.size())
    {
        owner.selectedRegion = row;
        // Moves the label to the new region's centre. A tone already playing keeps its frequency
        // until a listening button is pressed again.
        owner.updateListenControls();
        repaint();
    }
}
