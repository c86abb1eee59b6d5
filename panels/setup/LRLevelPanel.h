#pragma once

#include "engine/audio/AudioEngine.h"
#include "engine/audio/SavedLevel.h"
#include "panels/charts/SpectrumDisplay.h"
#include "panels/common/LevelProbeControls.h"
#include "panels/common/PanelActivity.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// Left/right level: six fixed speaker groups (front left and right, rear left and right,
// centre, subwoofer). Each row plays pink noise on its own output choice, shows the
// microphone's half-second level (NoiseLevelProbe) as a number and a bar, and can save it;
// the installer compares left and right by eye. Nothing is kept beyond the program's run.
//
// A row that has just started playing shows "--" and cannot be saved until a full window
// of its own noise has been measured.
//
// Threads: message thread only; the audio lives in the probe (LevelProbeControls),
// registered only while the microphone is on. The engine's own signal is stopped meanwhile.
class LRLevelPanel : public juce::Component,
                     public juce::Timer,
                     public PanelActivity
{
public:
    explicit LRLevelPanel (AudioEngine& engine);
    ~LRLevelPanel() override;

    struct Row
    {
        juce::String id, name;
        juce::uint32 colour = 0;
        float level = -120.0f;
        float saved = -120.0f;
        bool hasSaved = false;
        int savedOutput = -1;   // -1 every output, else zero-based: the row's own choice
        int levelOutput = -1;   // the output level was measured on
        int savedOn = -1;       // the output saved was measured on
        std::unique_ptr<juce::TextButton> play, save;
        std::unique_ptr<juce::Label> value;
    };

    void stopActivity() override;

    // The controls' actions (also for tests).
    void playRow (const juce::String& id);
    void saveRow (const juce::String& id);
    void clear();
    int findRow (const juce::String& id) const;
    float shownLevel (int row) const;

    // The saved rows in row order, each with the output it played on.
    std::vector<SavedLevel> savedLevels() const;

    bool isMicRunning() const { return controls.isMicRunning(); }

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    // Top of row i (the layout's T(i)).
    int rowTop (int i) const;
    int chartHeight() const;
    int rowPitch() const;
    int cardHeight() const;

    AudioEngine& engine;
    LevelProbeControls controls { engine, *this, *this };
    std::unique_ptr<SpectrumDisplay> spectrum;
    std::vector<Row> rows;

private:
    void updatePlayButtons();
    void updateValueTexts();

    std::vector<float> micSpectrum; // scratch of the tick

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LRLevelPanel)
};
