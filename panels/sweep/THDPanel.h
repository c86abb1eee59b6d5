#pragma once

#include "engine/audio/AudioEngine.h"
#include "engine/audio/DistortionTonePlayer.h"
#include "engine/audio/EngineSignalPause.h"
#include "engine/analysis/ToneDistortion.h"
#include "panels/charts/THDBarDisplay.h"
#include "panels/common/PanelActivity.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <vector>

// The THD / IMD screen: plays a steady sine (THD) or the SMPTE two-tone (a high tone F1
// and a low tone F2 of four times its amplitude, IMD) on every output and, every 500 ms,
// analyses the newest half second of the microphone (the engine's analyseHarmonics /
// analyseIntermodulation): the total in percent and dB and one bar per harmonic or order.
// Without a measurable tone it shows no numbers but "신호 없음 -- 입력과 출력 연결을 확인하세요".
//
// Threads: everything here runs on the message thread (controls, start / stopActivity,
// the timer's analysis, drawing). The signal and the recording are the DistortionTonePlayer's,
// registered only while running; the device starts it afresh on registration, so each
// start begins with an empty recording. The engine's own signal is stopped while the
// screen plays and restarted afterwards.
class THDPanel : public juce::Component,
                 public juce::Timer,
                 public PanelActivity
{
public:
    explicit THDPanel (AudioEngine& engine);
    ~THDPanel() override;

    void start();
    void stopActivity() override;
    bool isRunning() const { return running; }

    // Analyses the newest half second, when there is one, and shows it.
    void analyseNewest();

    // Shows one analysis of the current mode (test hook as well).
    void showAnalysis (const ToneDistortion& analysis, int analysedMode, double f1, double f2);

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override { analyseNewest(); }

    static juce::String noSignalText();

    AudioEngine& engine;
    std::unique_ptr<THDBarDisplay> bars;
    juce::ComboBox modeBox, levelBox;
    juce::Slider f1Slider, f2Slider;
    juce::Label f1Label { {}, "1000 Hz" }, f2Label { {}, "60 Hz" };
    juce::TextButton startButton { "Start" };
    juce::Label resultLabel;

    DistortionTonePlayer tones { engine.micInputChannel }; // mode 0 THD, 1 IMD; frequencies, level

private:
    void showPrompt();

    bool running = false;
    std::vector<float> newest;
    EngineSignalPause enginePause { engine };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (THDPanel)
};
