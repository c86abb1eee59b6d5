/*
 * Runs a two-pass microphone measurement for one row or for the subwoofer blend, then draws the
 * results. A start method picks the mode and row, startPass plays the probe and records it, the
 * run's callback matches the recording against that probe, and finishPass either starts the gap
 * before the second pass or combines both passes. The phase number steers this: 0 idle, 1 first
 * pass, 2 gap, 3 second pass, and new starts are ignored unless it is 0. The result slot and
 * status text are chosen by measureMode and currentRow, so both must be set before a pass begins.
 * Success, failure and stopping all return to phase 0 and release the paused engine signal.
 */
#include "panels/tuning/ChannelCenterPanel.h"

#include "engine/signals/SyntheticSounds.h"
#include "engine/stores/LoopbackCalibration.h"
#include "panels/common/ButtonStyling.h"
#include "panels/common/CardDrawing.h"
#include "panels/common/Palette.h"

#include <algorithm>
#include <cmath>

namespace
{
    // The labels are Korean UTF-8 literals; juce::String's plain constructor from char pointers
    // expects ASCII, so such text has to go through here.
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    juce::Font plainFont (float height) { return juce::Font (height); }
    juce::Font boldFont (float height)  { return juce::Font (height, juce::Font::bold); }

    // Tops of the rows in content coordinates, 68 pixels apart. A row's bar starts 27 below its
    // top and is 14 high, and its status text ends 4 + 18 pixels further down, at 63, so it stays
    // clear of the next row. Buttons and drawing both read this table.
    constexpr int rowTops[ChannelCenterPanel::numRows] = { 332, 400, 468, 536 };
}

ChannelCenterPanel::ChannelCenterPanel (AudioEngine& e) : engine (e)
{
    content.paintHook = [this] (juce::Graphics& g) { drawContent (g); };
    // The false leaves ownership with this panel: the content is a member, so the viewport must
    // not delete it. The same holds for the two output lists below.
    scrollView.setViewedComponent (&content, false);
    scrollView.setScrollBarsShown (true, false);
    addAndMakeVisible (scrollView);

    infoLabel.setFont (plainFont (13.0f));
    infoLabel.setColour (juce::Label::textColourId, Palette::dimText);
    infoLabel.setJustificationType (juce::Justification::topLeft);
    infoLabel.setText (utf8 ("지금 위 좌우 출력에 물린 실제 채널이 그 자체로 중앙에 맞는지 확인합니다 -- Dashboard Position이 "
                             "자리를 옮겨 가며 귀로 듣는 화면이라면, 여기는 이 채널 하나를 정합 필터로 재는 화면입니다."),
                       juce::dontSendNotification);
    content.addAndMakeVisible (infoLabel);

    leftTitle.setText (utf8 ("왼쪽 출력"), juce::dontSendNotification);
    rightTitle.setText (utf8 ("오른쪽 출력"), juce::dontSendNotification);
    for (auto* t : { &leftTitle, &rightTitle })
    {
        t->setFont (boldFont (13.0f));
        t->setColour (juce::Label::textColourId, Palette::bodyText);
        content.addAndMakeVisible (*t);
    }

    leftViewport.setViewedComponent (&leftList, false);
    rightViewport.setViewedComponent (&rightList, false);
    for (auto* v : { &leftViewport, &rightViewport })
    {
        v->setScrollBarsShown (true, false);
        content.addAndMakeVisible (*v);
    }
    content.addAndMakeVisible (subList);

    for (int row = 0; row < numRows; ++row)
    {
        auto& b = rowButtons[row];
        b.setButtonText (utf8 ("재생"));
        stylePrimaryButton (b);
        // The row is captured by value because the loop variable is gone by the time the button is
        // clicked.
        b.onClick = [this, row] { startRow (row); };
        content.addAndMakeVisible (b);
    }
    subButton.setButtonText (utf8 ("재생"));
    stylePrimaryButton (subButton);
    subButton.onClick = [this] { startSubBlend(); };
    content.addAndMakeVisible (subButton);

    run.onFinished = [this] (MeasurementRun::Result& result)
    {
        // A result is only expected while a pass is running. One that arrives when idle or in the
        // gap is dropped, so it cannot be taken for the next pass.
        if (phase != 1 && phase != 3)
            return;
        // The empty check also protects the front() call below, which needs at least one
        // recording.
        if (result.outcome != MeasurementRun::Outcome::completed || result.recordings.empty())
        {
            // No microphone signal within the watchdog's time, or a device that stopped.
            failMeasurement();
            return;
        }
        // Matching uses the probe and rate that startPass fixed for the pair. The phase is still 1
        // or 3 here, which tells finishPass which side this recording belongs to.
        finishPass (phase == 1,
                    ChannelCentring::matchedFilter (result.recordings.front(), probe, sampleRate, latestArrivalMs (result.device)),
                    passSetUpOf (result));
    };

    // With no open device the rate is not positive and the member's default of 48000 Hz stays;
    // startPass checks the rate again before each measurement.
    const auto device = MeasurementRun::currentDevice (engine);
    if (device.sampleRate > 0.0)
        sampleRate = device.sampleRate;
    probe = makeProbe (sampleRate);

    buildOutputButtons();
    stopPasses();
    engine.deviceManager.addChangeListener (this);
}

ChannelCenterPanel::~ChannelCenterPanel()
{
    // Listening ends first, so a device change cannot rebuild the lists during teardown. The
    // passes are then stopped, which also gives the engine its signal back, and the callback is
    // cleared because it holds a pointer to this panel.
    engine.deviceManager.removeChangeListener (this);
    stopTimer();
    stopPasses();
    run.onFinished = nullptr;
}

juce::String ChannelCenterPanel::rowName (int row)
{
    switch (row)
    {
        case 0: return utf8 ("트위터");
        case 1: return utf8 ("미드레인지");
        case 2: return utf8 ("미드우퍼");
        default: return utf8 ("우퍼");
    }
}

juce::String ChannelCenterPanel::failureText()
{
    return utf8 ("측정 실패 -- 다시 시도하세요");
}

juce::String ChannelCenterPanel::setUpChangeText (const ChannelCentring::PassSetUp& first,
                                                  const ChannelCentring::PassSetUp& second)
{
    switch (ChannelCentring::setUpChange (first, second))
    {
        case ChannelCentring::SetUpChange::device:
            return utf8 ("두 측정 사이에 오디오 장치가 바뀜 -- 다시 시도하세요");
        case ChannelCentring::SetUpChange::sampleRate:
            return utf8 ("두 측정 사이에 샘플레이트가 바뀜 (") + juce::String (juce::roundToInt (first.sampleRate)) + utf8 (" → ")
                 + juce::String (juce::roundToInt (second.sampleRate)) + utf8 (" Hz) -- 다시 시도하세요");
        case ChannelCentring::SetUpChange::bufferSize:
        {
            // The sizes the device reported, or else those of the blocks it delivered.
            const bool reported = first.bufferSize != second.bufferSize;
            // A bufferSize change is reported with whichever pair of numbers differs. If the
            // device gave 256 both times but the delivered blocks went from 256 to 512, the text
            // shows 256 → 512 from the block sizes.
            return utf8 ("두 측정 사이에 버퍼가 바뀜 (") + juce::String (reported ? first.bufferSize : first.blockSize)
                 + utf8 (" → ") + juce::String (reported ? second.bufferSize : second.blockSize) + utf8 (") -- 다시 시도하세요");
        }
        case ChannelCentring::SetUpChange::periodChanged:
            return utf8 ("측정하는 동안 버퍼 크기가 바뀜 -- 다시 시도하세요");
        case ChannelCentring::SetUpChange::latency:
            return utf8 ("측정하는 동안 장치 지연이 바뀜 -- 다시 시도하세요");
        case ChannelCentring::SetUpChange::dropout:
            return utf8 ("측정하는 동안 오디오가 끊김 (xrun) -- 다시 시도하세요");
        case ChannelCentring::SetUpChange::none:
            break;
    }
    return {};
}

juce::String ChannelCenterPanel::implausibleArrivalText (float delayMs)
{
    return utf8 ("도달 시간 차 ") + juce::String (std::abs (delayMs), 1)
         + utf8 (" ms는 차 안에서 나올 수 없음 -- 다시 시도하세요");
}

ChannelCentring::PassSetUp ChannelCenterPanel::passSetUpOf (const MeasurementRun::Result& run)
{
    const auto& d = run.device;
    // Keeps both the buffer size the device reports and the last block size it delivered, plus the
    // timing at each end of the run, so that setUpChange can compare them between the two passes.
    return { d.name, d.sampleRate, d.bufferSize, run.lastBlockSize, run.timingAtStart, run.timingAtEnd };
}

juce::Colour ChannelCenterPanel::statusColour (bool failure)
{
    return failure ? Palette::softRed : Palette::dimText;
}

// Searches in the order of the subwoofer list. With left 0, right 1 and subwoofer outputs 1 and 2
// ticked, it returns 1; with only 2 ticked it returns -1.
int ChannelCenterPanel::sharedSubOutput() const
{
    const auto left = selectedOutputs (true), right = selectedOutputs (false);
    for (int sub : selectedSubOutputs())
        if (std::find (left.begin(), left.end(), sub) != left.end() || std::find (right.begin(), right.end(), sub) != right.end())
            return sub;
    return -1;
}

// Looks up the loopback calibration by device name, rate and buffer size, and passes the driver's
// input and output latencies along with it. The resulting limit depends on all of these, so it is
// worked out from the device of the finished run and not from the current one.
double ChannelCenterPanel::latestArrivalMs (const MeasurementRun::DeviceInfo& d)
{
    const auto loopback = LoopbackCalibration::stored (d.name, d.sampleRate, d.bufferSize);
    const double latencyMs = loopback.latencyMsFor (d.name, d.sampleRate, d.bufferSize, d.inputLatencySamples,
                                                    d.outputLatencySamples);
    return ChannelCentring::latestArrivalMs (latencyMs, d.bufferSize, d.sampleRate);
}

//==============================================================================
void ChannelCenterPanel::buildOutputButtons()
{
    const auto outputs = OutputToggleList::outputNamesOf (engine.deviceManager.getCurrentAudioDevice());
    // Device change messages also come when the outputs are the same. Leaving early then avoids
    // rebuilding the lists; all three must match, since they are rebuilt together.
    if (leftList.shows (outputs) && rightList.shows (outputs) && subList.shows (outputs))
        return;
    leftList.rebuild (outputs, { 0 });
    rightList.rebuild (outputs, { 1 });
    subList.rebuild (outputs, {});
    // The rebuilt lists need a fresh layout, which resized() gives them.
    resized();
}

void ChannelCenterPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    buildOutputButtons();
}

//==============================================================================
void ChannelCenterPanel::startRow (int row)
{
    // Any phase other than 0, the gap included, means a pair is in progress. Changing currentRow
    // now would send its second pass and result to the wrong row.
    if (row < 0 || row >= numRows || phase != 0)
        return;

    if (selectedOutputs (true).empty() || selectedOutputs (false).empty())
    {
        // Written straight to this row's text: currentRow is not set yet, so setStatus would write
        // to the row measured before.
        rowTexts[row] = utf8 ("좌우 출력 채널을 각각 하나 이상 선택하세요.");
        rowFailed[row] = false;
        content.repaint();
        return;
    }

    measureMode = 0;
    currentRow = row;
    startPass (true);
}

void ChannelCenterPanel::startSubBlend()
{
    if (phase != 0)
        return;

    // Unlike a row, the blend needs only one of the two sides ticked, because left and right play
    // together. It does need a valid midwoofer or woofer row (index 2 or 3), which supplies the
    // horizontal position of the dot. A refusal is a prompt, not a failure, so the flag stays
    // false.
    subFailed = false;
    if (! rowResults[2].valid && ! rowResults[3].valid)
        subText = utf8 ("먼저 미드우퍼 또는 우퍼를 좌우 측정하세요.");
    else if (selectedOutputs (true).empty() && selectedOutputs (false).empty())
        subText = utf8 ("좌우 출력 채널을 선택하세요.");
    else if (selectedSubOutputs().empty())
        subText = utf8 ("서브우퍼 출력 채널을 선택하세요.");
    else if (const auto shared = sharedSubOutput(); shared >= 0)
        subText = OutputToggleList::describeOutput (shared, {})
                + utf8 ("은(는) 좌우 출력이기도 합니다 -- 서브우퍼만 물린 출력을 고르세요.");
    else
    {
        measureMode = 1;
        startPass (true);
        return;
    }
    content.repaint();
}

void ChannelCenterPanel::startPass (bool first)
{
    const auto left = selectedOutputs (true), right = selectedOutputs (false);
    std::vector<int> outputs;
    // A row plays left, then right. The blend plays the front pair, then the same pair with the
    // subwoofer: with 0, 1 and 2 ticked as left, right and subwoofer, the passes use 0 and 1, then
    // 0, 1 and 2. The ticks are read anew for each pass, so a change during the gap affects the
    // second.
    if (measureMode == 0)
        outputs = first ? left : right;
    else
        outputs = first ? ChannelCentring::mergeOutputs ({ left, right })
                        : ChannelCentring::mergeOutputs ({ left, right, selectedSubOutputs() });

    // Only the first pass may remake the probe or pause the engine. Both recordings have to be
    // matched against the same probe, and the pause lasts until the pair ends.
    if (first)
    {
        // The probe is made for the device's rate as it is now.
        const auto device = MeasurementRun::currentDevice (engine);
        // The half-hertz tolerance ignores rounding in the reported rate, and a missing device
        // keeps the previous rate and probe.
        if (device.sampleRate > 0.0 && std::abs (device.sampleRate - sampleRate) > 0.5)
        {
            sampleRate = device.sampleRate;
            probe = makeProbe (sampleRate);
        }
        if (! engineHeld)
        {
            enginePause.pause();
            engineHeld = true;
        }
    }

    MeasurementRun::Request request;
    request.signal = ChannelCentring::passSignal (probe);
    request.gain = ChannelCentring::probeGain;
    request.outputChannels = outputs;
    request.recordSamples = ChannelCentring::passLength ((int) probe.size(), sampleRate);
    request.tag = first ? "first" : "second";

    juce::String refusal;
    // Set before the run starts, because the finish callback ignores results unless the phase is 1
    // or 3. If the start is refused, failMeasurement puts it back to 0.
    phase = first ? 1 : 3;
    // The empty test comes first, so a run is not started without outputs. That can happen on the
    // second pass when the right side was unticked during the gap.
    if (outputs.empty() || ! run.start (request, refusal))
    {
        failMeasurement();
        return;
    }

    if (measureMode == 0)
        setStatus (utf8 (first ? "왼쪽" : "오른쪽") + utf8 (" 측정 중..."));
    else
        setStatus (utf8 (first ? "서브 없이 측정 중..." : "서브 포함 측정 중..."));
    content.repaint();
}

void ChannelCenterPanel::finishPass (bool first, const MatchResult& pass, const ChannelCentring::PassSetUp& setUp)
{
    lastPass = pass;
    if (first)
    {
        // Kept until the second pass arrives, which is compared with it before its arrival time is
        // used.
        firstSetUp = setUp;
    }
    else if (const auto change = setUpChangeText (firstSetUp, setUp); change.isNotEmpty())
    {
        // The round trip moved between the sides: their arrivals cannot be compared.
        failMeasurement (change);
        return;
    }

    if (first)
    {
        if (! ChannelCentring::passFound (pass))
        {
            // Nothing to compare the second side with: the row fails now.
            failMeasurement();
            return;
        }
        // The row's old result is gone; the new one exists only once both sides are in.
        firstPass = pass;
        // Clears the old result as soon as a usable first pass is in. If the pair is then stopped
        // in the gap or the second pass, the row is left without a result instead of showing an
        // outdated one.
        slot() = {};
        phase = 2;
        // Four ticks of 50 ms make a gap of about 200 ms. The engine stays paused throughout, as
        // nothing releases it here.
        gapTicks = gapTicksBetweenPasses;
        startTimer (50);   // counts the gap down, then stops
        setStatus (utf8 ("전환 중..."));
        content.repaint();
        return;
    }

    // The order matters: the first pass is left, or the front pair without the subwoofer, and the
    // level is first minus second. A blend in which the subwoofer adds 3 dB therefore gives -3 dB,
    // which drawContent negates.
    const auto row = ChannelCentring::combinePasses (firstPass, pass);
    if (! row.valid)
    {
        failMeasurement();
        return;
    }
    // Checked for the blend as well as for the rows, and before the slot is written, so an
    // implausible pair leaves no result behind.
    if (! ChannelCentring::arrivalDifferencePlausible (row.delayMs))
    {
        // Farther apart than any two ways through a car: the device's round trip moved.
        failMeasurement (implausibleArrivalText (row.delayMs));
        return;
    }

    slot() = row;
    phase = 0;
    releaseEngine();
    // The progress text has to be emptied, because drawRowBar shows a text in preference to a
    // valid result.
    setStatus ({});
    content.repaint();
}

// Common exit for every failed pass, whether refused, unheard or not comparable. It also discards
// the earlier result in the slot, so a failed repeat does not leave an old position next to the
// failure text. An empty reason gives the general failure text.
void ChannelCenterPanel::failMeasurement (const juce::String& reason)
{
    run.cancel();
    slot() = {};
    setStatus (reason.isNotEmpty() ? reason : failureText(), true);
    phase = 0;
    gapTicks = 0;
    releaseEngine();
    content.repaint();
}

void ChannelCenterPanel::releaseEngine()
{
    // The flag pairs each restore with one pause, so this can be called from every exit, including
    // when nothing was held.
    if (engineHeld)
    {
        enginePause.restore();
        engineHeld = false;
    }
}

void ChannelCenterPanel::timerCallback()
{
    // A tick outside the gap must not start a pass; it only ends the timer.
    if (phase != 2)
    {
        stopTimer();
        return;
    }
    // With gapTicks at 4, three ticks bring it to 1 and return; the fourth reaches 0 and starts
    // the second pass.
    if (--gapTicks > 0)
        return;
    stopTimer();
    startPass (false);
}

// Ends a measurement without reporting a failure. Status texts are left as they are, so a progress
// text remains until stopActivity or a later measurement replaces it.
void ChannelCenterPanel::stopPasses()
{
    run.cancel();
    phase = 0;
    gapTicks = 0;
    stopTimer();
    releaseEngine();
}

void ChannelCenterPanel::stopActivity()
{
    // The passes are stopped first, then the texts and failure marks are cleared. Finished results
    // are kept, so the bars and the blend dot are still drawn afterwards.
    stopPasses();
    for (auto& t : rowTexts)
        t.clear();
    subText.clear();
    std::fill (std::begin (rowFailed), std::end (rowFailed), false);
    subFailed = false;
    content.repaint();
}

//==============================================================================
juce::Colour ChannelCenterPanel::positionColour (float position)
{
    switch (ChannelCentring::grade (position))
    {
        case 0: return Palette::green;
        case 1: return Palette::orange;
        default: return Palette::red;
    }
}

void ChannelCenterPanel::paint (juce::Graphics& g)
{
    g.fillAll (Palette::black);
}

void ChannelCenterPanel::resized()
{
    scrollView.setBounds (getLocalBounds());
    // The scroll bar's width is always taken off, so the layout stays the same whether or not the
    // bar is showing. The content is at least contentHeight tall, and scrolls when the panel is
    // shorter.
    const int W = std::max (0, getWidth() - scrollView.getScrollBarThickness());
    content.setSize (W, std::max (getHeight(), contentHeight));

    infoLabel.setBounds (16, 16, W - 32, 34);
    // Two equal columns inside the card. At W = 1000, half is 484 and cw is 462: the left column
    // covers 30 to 492, the right one 508 to 970. The clamp keeps cw from going negative in a very
    // narrow panel.
    const int half = (W - 32) / 2;
    const int cw = std::max (0, half - 22);
    leftTitle.setBounds (30, 112, cw, 18);
    rightTitle.setBounds (half + 24, 112, cw, 18);
    leftViewport.setBounds (30, 134, cw, 48);
    rightViewport.setBounds (half + 24, 134, cw, 48);
    leftList.layout (cw, 48);
    rightList.layout (cw, 48);

    for (int row = 0; row < numRows; ++row)
        rowButtons[row].setBounds (32, rowTops[row] + 30, 188, 32);
    subButton.setBounds (32, 750, 188, 32);
    // The list starts at 232, level with the bars, and ends 32 before the content's right edge.
    // The minimum width of 92 equals the 92 passed to layout.
    subList.layout (std::max (92, W - 32 - 232), 24, 92, 88, 24);
    subList.setTopLeftPosition (232, 724);
}

//==============================================================================
void ChannelCenterPanel::drawRowBar (juce::Graphics& g, juce::Rectangle<int> bar, const RowResult& result,
                                     const juce::String& text, bool textIsFailure)
{
    const auto b = bar.toFloat();
    g.setColour (Palette::faceGrey);
    g.fillRoundedRectangle (b, 4.0f);

    for (int k = 0; k <= 4; ++k)
    {
        // Rounded so that the marks keep whole-pixel offsets from the bar's left edge: a 400-pixel
        // bar has them at 0, 100, 200, 300 and 400. The middle one is longer and opaque, as it
        // marks the centre.
        const float x = b.getX() + (float) std::nearbyint (b.getWidth() * (float) k / 4.0f);
        const bool middle = k == 2;
        const float reach = middle ? 5.0f : 2.0f;
        g.setColour (Palette::lineGrey.withAlpha (middle ? (juce::uint8) 0xff : (juce::uint8) 0x73));
        g.fillRect (juce::Rectangle<float> (x, b.getY() - reach, 1.0f, b.getHeight() + 2.0f * reach));
    }

    const juce::Rectangle<int> textArea (bar.getRight() + 10, bar.getY() - 8, 160, bar.getHeight() + 16);
    // The status text has priority over the result, and a dash appears only when there is neither.
    if (text.isNotEmpty())
    {
        g.setColour (statusColour (textIsFailure));
        g.setFont (statusFont());
        g.drawText (text, statusArea (bar), juce::Justification::centredLeft);
    }
    else if (result.valid)
    {
        const float p = ChannelCentring::position (result);
        const auto colour = positionColour (p);
        g.setColour (colour);
        // Maps -1 to the left end, 0 to the middle and 1 to the right end. With p = 0.5 on a
        // 400-pixel bar the marker is centred at 300; the 2.5 is half its width.
        g.fillRect (juce::Rectangle<float> (b.getX() + (p * 0.5f + 0.5f) * b.getWidth() - 2.5f, b.getY() - 7.0f, 5.0f,
                                            b.getHeight() + 14.0f));
        g.setFont (boldFont (13.0f));
        g.drawText (ChannelCentring::percentText (p), textArea.withWidth (80), juce::Justification::centredLeft);
    }
    else
    {
        g.setColour (Palette::dimText);
        g.setFont (plainFont (13.0f));
        g.drawText ("-", textArea.withWidth (80), juce::Justification::centredLeft);
    }
}

juce::Font ChannelCenterPanel::statusFont()
{
    return plainFont (13.0f);
}

juce::Rectangle<int> ChannelCenterPanel::statusArea (juce::Rectangle<int> bar)
{
    // Under the bar, as wide as the bar and its result column (up to the card's inner edge).
    return { bar.getX(), bar.getBottom() + 4, bar.getWidth() + 106, 18 };
}

juce::Rectangle<int> ChannelCenterPanel::rowBar (int row, int contentWidth)
{
    // The bar runs from 232 to 132 before the content's right edge, which leaves room for the
    // percentage. An out-of-range row is clamped to the nearest valid one, so the table is not
    // read past its ends.
    return { 232, rowTops[juce::jlimit (0, numRows - 1, row)] + 27, std::max (0, contentWidth - 364), 14 };
}

void ChannelCenterPanel::drawContent (juce::Graphics& g)
{
    const int W = content.getWidth();
    // These widths follow the same left edge of 232 as rowBar and the subwoofer list; the blend
    // box has no result column and so is 100 pixels wider than a bar.
    const int barW = std::max (0, W - 364), boxW = std::max (0, W - 264);

    drawCard (g, juce::Rectangle<float> (16.0f, 66.0f, (float) std::max (0, W - 32), 130.0f), 16.0f);
    drawCard (g, juce::Rectangle<float> (16.0f, 212.0f, (float) std::max (0, W - 32), 816.0f), 16.0f);

    g.setColour (Palette::white);
    g.setFont (boldFont (20.0f));
    g.drawText (utf8 ("좌우 출력"), 30, 80, W - 60, 22, juce::Justification::centredLeft);
    g.drawText (utf8 ("채널별 좌우 센터"), 32, 228, W - 64, 24, juce::Justification::centredLeft);
    g.drawText (utf8 ("서브우퍼 블렌드 (앞/뒤)"), 32, 628, W - 64, 22, juce::Justification::centredLeft);

    g.setColour (Palette::dimText);
    g.setFont (plainFont (13.0f));
    g.drawFittedText (utf8 ("재생을 누르면 위 좌우 출력으로 정합 신호를 왼쪽, 이어서 오른쪽 순서로 내보내 정위를 잽니다. "
                            "실제로 어느 드라이버가 답하는지는 차량 크로스오버가 정합니다."),
                      32, 260, W - 64, 34, juce::Justification::topLeft, 2);
    g.drawFittedText (utf8 ("먼저 미드우퍼 또는 우퍼를 위에서 측정해 두세요 -- 이 행은 그 결과의 좌우 위치를 그대로 가져다 쓰고, "
                            "서브우퍼를 더했을 때 음압이 얼마나 오르는지로 앞/뒤를 봅니다."),
                      32, 658, W - 64, 34, juce::Justification::topLeft, 2);

    g.setFont (plainFont (12.0f));
    g.drawText (utf8 ("왼쪽"), 232, 310, barW, 22, juce::Justification::centredLeft);
    g.drawText (utf8 ("중앙"), 232, 310, barW, 22, juce::Justification::centred);
    g.drawText (utf8 ("오른쪽"), 232, 310, barW, 22, juce::Justification::centredRight);

    for (int row = 0; row < numRows; ++row)
    {
        const int y = rowTops[row];
        g.setColour (Palette::white);
        g.setFont (boldFont (17.0f));
        g.drawText (rowName (row), 32, y + 4, 188, 22, juce::Justification::centredLeft);
        drawRowBar (g, rowBar (row, W), rowResults[row], rowTexts[row], rowFailed[row]);
    }

    // The divider is W - 64 wide, so it is drawn only where that is positive.
    if (W - 32 > 32)
    {
        g.setColour (Palette::lineGrey.withAlpha ((juce::uint8) 0x80));
        g.fillRect (32, 616, W - 64, 1);
    }

    g.setColour (Palette::white);
    g.setFont (boldFont (17.0f));
    g.drawText (utf8 ("우퍼 + 서브우퍼 또는"), 32, 704, 188, 20, juce::Justification::centredLeft);
    g.drawText (utf8 ("미드우퍼 + 서브우퍼"), 32, 724, 188, 20, juce::Justification::centredLeft);
    g.setColour (Palette::dimText);
    g.setFont (plainFont (12.0f));
    g.drawText (utf8 ("서브우퍼 출력"), 232, 704, 200, 16, juce::Justification::centredLeft);
    if (subText.isNotEmpty())
    {
        g.setColour (statusColour (subFailed));
        g.setFont (plainFont (13.0f));
        g.drawText (subText, 232, 794, boxW, 18, juce::Justification::centredLeft);
    }

    // The blend box.
    const int top = 822, bottom = 1012;
    g.setColour (Palette::faceGrey);
    g.fillRoundedRectangle (juce::Rectangle<float> (232.0f, (float) top, (float) boxW, 190.0f), 12.0f);
    g.setFont (plainFont (12.0f));
    for (int i = 0; i <= 4; ++i)
    {
        // Level lines from the bottom up, for 0, 1.5, 3, 4.5 and 6 dB. For i = 2 the offset is 95,
        // so the 3 dB line is at y = 917, the middle of the box.
        const int y = bottom - (int) std::nearbyint (190.0 * i / 4.0);
        const bool middle = i == 2;
        if (W >= 265)
        {
            g.setColour (Palette::lineGrey.withAlpha (middle ? (juce::uint8) 0xff : (juce::uint8) 0x59));
            g.fillRect (232, y, W - 32 - 232, 1);
        }
        g.setColour (Palette::dimText.withAlpha (middle ? (juce::uint8) 0xff : (juce::uint8) 0xb2));
        // The label normally sits inside the box at its right edge. Below a width of 265 the box
        // has no width, so the label moves to the left of it.
        g.drawText (juce::String (i * 1.5, 1) + "dB", W >= 265 ? W - 80 : 184, y - 8, 44, 16, juce::Justification::centredRight);
    }
    for (int j = 0; j <= 4; ++j)
    {
        const int x = 232 + (int) std::nearbyint (boxW * j / 4.0);
        g.setColour (Palette::lineGrey.withAlpha (j == 2 ? (juce::uint8) 0xff : (juce::uint8) 0x59));
        g.fillRect (x, top, 1, 190);
    }
    g.setColour (Palette::dimText);
    g.drawText (utf8 ("앞"), 242, 828, 40, 18, juce::Justification::centredLeft);
    g.drawText (utf8 ("뒤"), 242, 988, 40, 18, juce::Justification::centredLeft);

    if (subResult.valid)
    {
        // The source row is looked up on each paint, so measuring it again moves the dot sideways
        // without a new blend measurement. With no source row the dot is drawn in the centre.
        const int source = subSourceRow();
        const float m = source >= 0 ? ChannelCentring::position (rowResults[source]) : 0.0f;
        // levelDb is the level without the subwoofer minus the level with it, so the sign is
        // turned: -3 dB becomes a rise of 3 dB.
        const float rise = -subResult.levelDb;
        const float n = ChannelCentring::blendHeight (rise);
        const float dotX = 232.0f + (m * 0.5f + 0.5f) * (float) boxW;
        // y grows downwards, so a height of 0 puts the dot on the bottom edge and 1 on the top
        // edge.
        const float dotY = (float) bottom - 190.0f * n;
        g.setColour (Palette::accentBlue);
        g.fillEllipse (dotX - 9.0f, dotY - 9.0f, 18.0f, 18.0f);

        const juce::String text = ChannelCentring::percentText (m) + ", " + (rise >= 0.0f ? "+" : "")
                                + juce::String (rise, 1) + "dB";
        // The label goes above the dot when there are at least 28 pixels up to the top of the box,
        // otherwise below it. A dot at y = 840 is only 18 below the top at 822, so its text starts
        // at 852.
        const float textY = dotY - (float) top >= 28.0f ? dotY - 28.0f : dotY + 12.0f;
        g.setColour (Palette::white);
        g.setFont (boldFont (13.0f));
        g.drawText (text, juce::Rectangle<float> ((float) (int) dotX - 70.0f, textY, 140.0f, 16.0f), juce::Justification::centred);
    }
}
