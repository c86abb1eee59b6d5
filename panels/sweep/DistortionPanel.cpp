/*
 * Plays a logarithmic sweep, records the microphone and turns the recording into a distortion
 * chart, a worst-value line and an octave table. startSweep hands a request to the MeasurementRun,
 * whose onFinished brings the recording to finishRun; that passes it to the analysis thread, and
 * showAnalysed and updateSummary put the outcome on screen. The measuring flag spans playback and
 * analysis, and showIdle ends it. The sweep stored at the start has to be the one the recording
 * was made with, since deconvolution needs both.
 */
#include "panels/sweep/DistortionPanel.h"
#include "panels/common/Palette.h"

#include "engine/analysis/DistortionSummary.h"
#include "panels/charts/LogFrequencyAxis.h"
#include "panels/common/ButtonStyling.h"
#include "platform/Fonts.h"

#include <algorithm>
#include <cmath>

namespace
{
    // The literals hold Korean text in UTF-8; juce::String's plain char constructor expects ASCII,
    // so they must pass through fromUTF8.
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    // Pads on the left to eight characters, so that in the monospaced table font the cells of a
    // column end at the same place: "1.2" gets five spaces in front. Longer text is kept whole and
    // would push later columns out of line.
    juce::String cell (const juce::String& text)
    {
        return text.paddedLeft (' ', 8);
    }

    // The status line: failures in the failure colour, notes and progress in grey.
    void setStatus (juce::Label& label, const juce::String& text, bool failure)
    {
        label.setText (text, juce::dontSendNotification);
        label.setColour (juce::Label::textColourId, failure ? Palette::softRed : Palette::dimText);
    }

    // Both arrays are indexed by a box's item id less one, so their order and length must match
    // the item lists in the constructor. The levels are linear: 0.1, 0.25 and 0.5 are -20, -12.04
    // and -6.02 dB, which the box shows rounded.
    constexpr int durationsMs[] = { 1000, 2000, 4000 };
    constexpr float levels[] = { 0.1f, 0.25f, 0.5f };
}

DistortionPanel::DistortionPanel (AudioEngine& e) : engine (e)
{
    chart = std::make_unique<DistortionChart>();
    addAndMakeVisible (*chart);

    makeClickToggle (startButton);
    startButton.onClick = [this]
    {
        // The flag decides what a click does, not the button's toggle state, which startSweep and
        // showIdle set to follow it.
        if (measuring)
            stopActivity();
        else
            startSweep();
    };
    addAndMakeVisible (startButton);

    lengthBox.addItemList ({ "1s", "2s", "4s" }, 1);
    lengthBox.setSelectedId (2, juce::dontSendNotification);
    addAndMakeVisible (lengthBox);

    levelBox.addItemList ({ "-20 dBFS", "-12 dBFS", "-6 dBFS" }, 1);
    // No notification is sent, so onChange does not run here; the initial 0.25 of level already
    // matches id 2. Change one and the other has to follow.
    levelBox.setSelectedId (2, juce::dontSendNotification);
    // With nothing selected the id is 0; the limit to 1..3 keeps the index inside the array and
    // then gives the first level.
    levelBox.onChange = [this] { level = levels[juce::jlimit (1, 3, levelBox.getSelectedId()) - 1]; };
    addAndMakeVisible (levelBox);

    outputBox.addItem ("Out: All", 1);
    // A ComboBox reserves id 0 for no selection and id 1 is taken by "All", so output n gets id n
    // + 1.
    for (int i = 1; i <= 8; ++i)
        outputBox.addItem ("Out: " + juce::String (i), i + 1);
    outputBox.setSelectedId (1, juce::dontSendNotification);
    outputBox.setTooltip (utf8 ("테스트 신호를 인터페이스의 어느 출력으로 내보낼지 고릅니다.\nAll = 모든 출력으로 동시에. 1~8 = 그 출력 하나로만.\n"
                                "채널을 하나씩 재려면 그 스피커가 연결된 출력 번호를 고르세요."));
    outputBox.onChange = [this]
    {
        const int id = outputBox.getSelectedId();
        // Ids 0 and 1 give -1, every output; id 2, shown as output 1, gives index 0, and id 9
        // gives index 7.
        outputIndex = id <= 1 ? -1 : id - 2;
    };
    addAndMakeVisible (outputBox);

    statusLabel.setColour (juce::Label::textColourId, Palette::dimText);
    statusLabel.setFont (Fonts::sans (11.5f));
    statusLabel.setJustificationType (juce::Justification::topLeft);
    setStatus (statusLabel, utf8 ("측정 레벨은 실제 청취 음량 근처로 두세요 — 왜율은 레벨에 따라 크게 달라집니다."), false);
    addAndMakeVisible (statusLabel);

    summaryLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    summaryLabel.setFont (Fonts::sans (13.0f, true));
    addAndMakeVisible (summaryLabel);

    tableLabel.setColour (juce::Label::textColourId, Palette::bodyText);
    tableLabel.setFont (Fonts::mono (11.5f));
    tableLabel.setJustificationType (juce::Justification::topLeft);
    addAndMakeVisible (tableLabel);

    run.onFinished = [this] (MeasurementRun::Result& r) { finishRun (r); };
}

DistortionPanel::~DistortionPanel()
{
    stopActivity();
}

void DistortionPanel::startSweep()
{
    // This also holds back a new run while the last recording is still being analysed, which needs
    // its result shown first.
    if (measuring)
        return;

    const int durationMs = durationsMs[juce::jlimit (1, 3, lengthBox.getSelectedId()) - 1];
    const auto device = MeasurementRun::currentDevice (engine);
    // Without a device rate the last known one stays, 48000 at first, so a sweep can still be
    // built; whether a run is possible is left to run.start.
    if (device.sampleRate > 0.0)
        sampleRate = device.sampleRate;

    // From an octave below 20 Hz, faded in: an abrupt start reads as distortion at the
    // bottom of the band.
    auto newSweep = makeBandSweep (sampleRate, durationMs, 20.0, 20000.0);

    MeasurementRun::Request request;
    // This is a copy: newSweep moves into the member only after the run is accepted, so a refusal
    // leaves the sweep that belongs to the result still on show.
    request.signal = newSweep.sweep;
    request.gain = level;
    request.outputChannel = outputIndex < 0 ? MeasurementRun::everyOutput : outputIndex;
    // Half a second is recorded beyond the sweep, 24000 samples at 48000 Hz, so that sound
    // arriving late or ringing on after its end is still caught.
    request.recordSamples = (int) newSweep.sweep.size() + (int) (sampleRate * 0.5);

    juce::String refusal;
    if (! run.start (request, refusal))
    {
        // Nothing was played: the last result stays.
        setStatus (statusLabel, refusal, true);
        return;
    }

    // A new run discards the previous result.
    sweep = std::move (newSweep);
    result = SweepDistortion();
    resultChannelName = {};
    chart->clear();
    runChannelName = outputBox.getText();
    summaryLabel.setText ({}, juce::dontSendNotification);
    tableLabel.setText ({}, juce::dontSendNotification);
    setStatus (statusLabel, utf8 ("측정 중... 차 안에서 조용히 해주세요."), false);

    measuring = true;
    runStartMs = juce::Time::getMillisecondCounterHiRes();
    // For example, 120000 samples at 48000 Hz give 2500 ms.
    runLengthMs = (double) request.recordSamples * 1000.0 / sampleRate;
    startButton.setButtonText ("Stop");
    startButton.setToggleState (true, juce::dontSendNotification);
    // The timer only updates the percentage; the end of the run arrives through onFinished.
    startTimer (200);
}

// Leaves the labels alone, so each caller writes its own message afterwards. Stopping the timer
// keeps a later tick from writing progress over that message.
void DistortionPanel::showIdle()
{
    measuring = false;
    stopTimer();
    startButton.setButtonText ("Start Sweep");
    startButton.setToggleState (false, juce::dontSendNotification);
}

void DistortionPanel::stopActivity()
{
    if (! measuring)
        return;
    // measuring does not tell playback from analysis, so both are cancelled.
    run.cancel();
    analysis.cancel();
    showIdle();
}

void DistortionPanel::timerCallback()
{
    if (! measuring)
        return;
    // 1000 ms into a run of 2500 ms shows 40 %. Past the estimated length the figure holds at 99
    // until showIdle stops the timer.
    const double elapsed = juce::Time::getMillisecondCounterHiRes() - runStartMs;
    // Estimated from the run's length; 100 % only once the analysis has its recording.
    const int pct = runLengthMs > 0.0 ? juce::jlimit (0, 99, (int) (100.0 * elapsed / runLengthMs)) : 0;
    setStatus (statusLabel, utf8 ("측정 중... ") + juce::String (pct) + "%", false);
}

void DistortionPanel::finishRun (MeasurementRun::Result& r)
{
    if (r.outcome != MeasurementRun::Outcome::completed || r.recordings.empty())
    {
        showIdle();
        // The run's own reason is preferred; the general text is used only when it gave none.
        setStatus (statusLabel, r.status.isNotEmpty() ? r.status : utf8 ("측정 실패 — 마이크 입력이 없거나 신호가 너무 약합니다."), true);
        return;
    }

    // Deconvolved and analysed on the analysis thread; the run counts as measuring until
    // the result is shown.
    auto recording = std::make_shared<const std::vector<float>> (std::move (r.recordings.front()));
    // The job reads nothing of the panel: it shares ownership of the recording, so copying the job
    // copies no samples, and has its own copy of the sweep.
    analysis.start<Analysed> ([recording, runSweep = sweep] { return analyseRecording (*recording, runSweep); },
                              [this, channelName = runChannelName] (Analysed& a)
                              {
                                  showIdle();
                                  showAnalysed (channelName, a);
                              },
                              [this] (const juce::String& reason)
                              {
                                  showIdle();
                                  setStatus (statusLabel, utf8 ("분석하지 못했습니다: ") + reason, true);
                              });
}

// Works on its arguments alone, so finishRun's job and analyse can both use it. When deconvolved
// is false, distortion is still at its defaults and must not be shown.
DistortionPanel::Analysed DistortionPanel::analyseRecording (const std::vector<float>& recording, const LogSweep& sweep)
{
    // The impulse is kept per thread between runs.
    thread_local SweepImpulse impulse;
    Analysed a;
    a.deconvolved = deconvolveSweep (recording, sweep, impulse);
    if (a.deconvolved)
        a.distortion = analyseSweepDistortion (impulse, sweep);
    return a;
}

void DistortionPanel::analyse (const std::vector<float>& recording)
{
    // Has to be read before showIdle clears measuring, which decides whose name applies.
    const auto channelName = measuring ? runChannelName : outputBox.getText();
    // A pending analysis is dropped first, so that it cannot finish later and replace this result.
    analysis.cancel();
    showIdle();
    auto a = analyseRecording (recording, sweep);
    showAnalysed (channelName, a);
}

// Moves the figures out of a. A failed deconvolution returns before result and resultCount change,
// so a new count means a new result was stored, though that one may still be invalid.
void DistortionPanel::showAnalysed (const juce::String& channelName, Analysed& a)
{
    if (! a.deconvolved)
    {
        setStatus (statusLabel, utf8 ("측정 실패 — 마이크 입력이 없거나 신호가 너무 약합니다."), true);
        return;
    }

    result = std::move (a.distortion);
    ++resultCount;
    resultChannelName = result.valid ? channelName : juce::String();
    if (result.noSignal)
        chart->clear(); // noise only: no curve to show
    else
        chart->setResult (result);
    updateSummary();
}

void DistortionPanel::updateSummary()
{
    // Tested before valid, so that a missing signal gets the advice about connections and not the
    // one about level and distance.
    if (result.noSignal)
    {
        setStatus (statusLabel, utf8 ("신호 없음 -- 입력과 출력 연결을 확인하세요"), true);
        return;
    }

    if (! result.valid)
    {
        setStatus (statusLabel, utf8 ("왜율을 계산할 수 없습니다 — 마이크에 들어온 신호가 주변 소음보다 충분히 크지 않습니다. "
                                          "재생 레벨을 올리거나, 스윕 길이를 늘리거나, 마이크를 스피커에 더 가까이 두고 다시 측정하세요."), true);
        return;
    }

    // The worst value with its frequency only where it stands above the sweep's limit;
    // otherwise the limit, which the whole band stays below.
    const auto worstThd = distortionWorstThd (result);
    auto summary = utf8 ("최대 THD (사용 대역) ") + distortionWorstText (worstThd)
                   + (worstThd.kind == DistortionWorst::Kind::belowLimit ? utf8 (" (측정 한계)") : juce::String());
    // The sweep's length decides how low the harmonics can be separated; nothing is
    // reported below that.
    if (result.cleanFromHz > 0.0f)
        summary += " (" + juce::String ((int) std::ceil (result.cleanFromHz)) + utf8 (" Hz 이상 유효)");
    // Rub & buzz joins the line only as a real reading; unlike THD, its limit is not given here.
    const auto worstRub = distortionWorstRubBuzz (result);
    if (worstRub.kind == DistortionWorst::Kind::reading)
        summary += "      Rub&Buzz " + distortionWorstText (worstRub);
    summaryLabel.setText (summary, juce::dontSendNotification);

    // The row titles are all seven characters long and every octave adds one cell to each row,
    // which keeps the three rows in line.
    juce::String header = "Hz     ", thd = "THD%   ", rub = "Rub%   ";
    for (const auto& c : distortionOctaveTable (result))
    {
        header += cell (LogFrequencyAxis::gridLabel (c.centreHz));
        thd += cell (distortionCellText (c, false));
        rub += cell (distortionCellText (c, true));
    }
    tableLabel.setText (header + "\n" + thd + "\n" + rub, juce::dontSendNotification);

    // The casts cut frequencies to whole hertz, so 63.7 shows as 63. substring (1) drops the first
    // character of the limit text, as the number is set into a sentence here.
    auto status = utf8 ("대표값 기준 대역 ") + juce::String ((int) result.strongFromHz) + utf8 (" Hz 이상 (유닛이 제 출력을 내는 구간)") + "\n"
                  + utf8 ("표시 구간 ") + juce::String ((int) result.firstHz) + " ~ " + juce::String ((int) result.lastHz) + " Hz"
                  + utf8 ("   (기본파가 주변 소음보다 12 dB 이상 높은 구간만 표시합니다 — 스피커가 내지 못하는 대역에서는 왜율 비율 자체가 의미를 잃습니다)") + "\n"
                  + utf8 ("측정 한계 ") + distortionLimitText (result.noiseFloorPct, 2).substring (1)
                  + utf8 ("% — 이 대역에서 노이즈가 가릴 수 있는 가장 큰 왜율입니다 (표의 '<' 값은 그 주파수의 한계).");
    if (distortionHighOrderHint (result))
        status += utf8 ("   ※ 고차 왜율이 높습니다 — 트림 떨림·그릴 접촉·보이스코일 마찰을 의심하세요.");
    setStatus (statusLabel, status, false);
}

void DistortionPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void DistortionPanel::resized()
{
    // Each removeFrom call shrinks the area, so their order makes the layout; the chart comes last
    // and takes what remains.
    auto area = getLocalBounds().reduced (6);

    auto row = area.removeFromTop (38);
    startButton.setBounds (row.removeFromLeft (110).reduced (2));
    lengthBox.setBounds (row.removeFromLeft (80).reduced (2));
    levelBox.setBounds (row.removeFromLeft (110).reduced (2));
    outputBox.setBounds (row.removeFromLeft (100).reduced (2));
    summaryLabel.setBounds (row.reduced (6, 2));
    area.removeFromTop (4);

    // Three table lines and up to five lines of status text (the long band note wraps).
    auto bottom = area.removeFromBottom (std::min (area.getHeight(), 122)).reduced (4, 0);
    // Of the full 122 pixels the table takes 52, which leaves 70 for the status text.
    tableLabel.setBounds (bottom.removeFromTop (52));
    statusLabel.setBounds (bottom);
    area.removeFromBottom (4);
    chart->setBounds (area);
}
