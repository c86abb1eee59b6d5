/*
 * Measures levels for a screen's rows: a test signal goes to the chosen output and the microphone
 * picks it up. playing holds the row being measured, or -1, and decides whether an output change
 * restarts the signal and whether takeLevel reads anything. startMic and stopMic also start and
 * stop the caller's timer. Stopping the mic ends the row too, while silence ends the row and
 * leaves the mic running.
 */
#include "panels/common/LevelProbeControls.h"

#include "engine/audio/AudioEngine.h"
#include "engine/stores/MicCalibration.h"
#include "panels/common/ButtonStyling.h"
#include "panels/common/RowLayout.h"

namespace
{
    constexpr int tickMs = 100;

    // Box item ids: 1 for every output, n + 2 for the zero-based output n.
    int outputForId (int id) { return id >= 2 ? id - 2 : NoiseLevelProbe::everyOutput; }
    int idForOutput (int output) { return output < 0 ? 1 : output + 2; }
}

LevelProbeControls::LevelProbeControls (AudioEngine& e, juce::Component& screen, juce::Timer& t)
    : probe (e), engine (e), ticker (t)
{
    makeClickToggle (startMicButton);
    startMicButton.onClick = [this]
    {
        if (! micRunning)
            startMic();
        else if (onStopMic)
            onStopMic();
        else
            stopMic();
    };
    screen.addAndMakeVisible (startMicButton);

    screen.addAndMakeVisible (clearButton);

    outputCombo.addItem ("Out: All", 1);
    // Labels count from 1, ids from 2: "Out: 3" has id 4 and selects output 2.
    for (int n = 1; n <= 8; ++n)
        outputCombo.addItem ("Out: " + juce::String (n), n + 1);
    outputCombo.setSelectedId (1, juce::dontSendNotification);
    outputCombo.setTooltip (juce::String::fromUTF8 ("테스트 신호를 인터페이스의 어느 출력으로 내보낼지 고릅니다.\n"
                                                    "All = 모든 출력으로 동시에. 1~8 = 그 출력 하나로만.\n"
                                                    "채널을 하나씩 재려면 그 스피커가 연결된 출력 번호를 고르세요."));
    outputCombo.onChange = [this]
    {
        outputIndex = outputForId (outputCombo.getSelectedId());
        // A playing row is measured anew on the new output; measuring then stays true until
        // takeLevel gets a valid reading.
        if (playing >= 0)
        {
            measuring = true;
            probe.play (outputIndex);
        }
        if (onOutputChosen)
            onOutputChosen();
    };
    screen.addAndMakeVisible (outputCombo);
}

void LevelProbeControls::startMic()
{
    if (micRunning)
        return;
    probe.start();
    micRunning = true;
    startMicButton.setButtonText ("Stop Mic");
    // Needed when playOrStop starts the mic, as no click has flipped the toggle then.
    startMicButton.setToggleState (true, juce::dontSendNotification);
    if (engine.inputAnalyser != nullptr)
        micSpectra = engine.inputAnalyser->subscribe();
    ticker.startTimer (tickMs);
}

bool LevelProbeControls::stopMic()
{
    if (! micRunning)
        return false;
    micRunning = false;
    playing = -1;
    measuring = false;
    if (startMicButton.getButtonText() != "Start Mic")
        startMicButton.setButtonText ("Start Mic");
    startMicButton.setToggleState (false, juce::dontSendNotification);
    probe.stop();
    ticker.stopTimer();
    micSpectra.release();
    return true;
}

// Choosing the playing row again stops it; another row takes over without a stop in between, and
// startMic returns at once if the mic already runs.
void LevelProbeControls::playOrStop (int row)
{
    if (row < 0)
        return;
    if (row == playing)
    {
        silence();
        return;
    }
    playing = row;
    measuring = true;
    probe.play (outputIndex);
    startMic();
}

void LevelProbeControls::silence()
{
    playing = -1;
    measuring = false;
    probe.silence();
}

void LevelProbeControls::showOutput (int output)
{
    outputIndex = output < 0 ? NoiseLevelProbe::everyOutput : output;
    outputCombo.setSelectedId (idForOutput (outputIndex), juce::dontSendNotification);
}

// levelDb is written only on a valid reading. False means that no row plays or that the reading is
// not ready yet, and measuring tells the two apart.
bool LevelProbeControls::takeLevel (float& levelDb)
{
    if (playing < 0)
        return false;
    const auto reading = probe.read();
    measuring = ! reading.valid;
    if (reading.valid)
        levelDb = reading.levelDb;
    return reading.valid;
}

bool LevelProbeControls::readMicSpectrum (std::vector<float>& spectrum)
{
    // The null test comes first to guard the call; without a spectrum no calibration is applied.
    if (engine.inputAnalyser == nullptr || ! engine.inputAnalyser->getSpectrum (spectrum))
        return false;
    MicCalibration::getInstance().applyTo (spectrum, probe.sampleRate());
    return true;
}

juce::Rectangle<int> LevelProbeControls::layOut (juce::Rectangle<int> strip)
{
    return RowLayout::placeInLine (strip, { { &startMicButton, 120, 8 }, { &clearButton, 96, 8 }, { &outputCombo, 120 } });
}
