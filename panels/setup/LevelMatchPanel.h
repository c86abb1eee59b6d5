#pragma once

#include "engine/audio/AudioEngine.h"
#include "engine/audio/SavedLevel.h"
#include "panels/charts/SpectrumDisplay.h"
#include "panels/common/LevelProbeControls.h"
#include "panels/common/PanelActivity.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <set>
#include <vector>

// Channel level match: one row per active channel (in the level-match table's order).
// Play sends pink noise to the chosen output while the microphone's half-second level is
// read (NoiseLevelProbe); Save freezes the row's level; one row can be the reference, and
// every saved row then shows its difference from the saved reference, coloured by size.
// Below the list, the live microphone spectrum. Nothing is kept beyond the rows.
//
// A row that has just started playing shows "--" and cannot be saved until a full window
// of its own noise has been measured, so a saved level never mixes two channels.
//
// Threads: message thread only; the audio lives in the probe (LevelProbeControls, see
// NoiseLevelProbe), whose callback is registered only while the microphone is on. The
// engine's own signal is stopped meanwhile.
class LevelMatchPanel : public juce::Component,
                        public juce::Timer,
                        public PanelActivity
{
public:
    explicit LevelMatchPanel (AudioEngine& engine);
    ~LevelMatchPanel() override;

    struct Row
    {
        juce::String id, name;
        juce::uint32 colour = 0;
        float currentDb = -120.0f; // latest full-window level measured while this row played
        float savedDb = -120.0f;
        bool hasSaved = false;
        std::unique_ptr<juce::TextButton> play, save, ref;
        // The output currentDb and savedDb were measured on (NoiseLevelProbe's numbering).
        int currentOutput = NoiseLevelProbe::everyOutput;
        int savedOutput = NoiseLevelProbe::everyOutput;
    };

    class ListContent : public juce::Component
    {
    public:
        explicit ListContent (LevelMatchPanel& p) : panel (p) {}
        void paint (juce::Graphics&) override;

    private:
        LevelMatchPanel& panel;
    };

    // The active channel set from the channel selector: rebuilds the rows (levels, saved
    // values and the reference go; the noise stops; the microphone stays as it was).
    void setEnabledChannels (const std::set<juce::String>& ids);
    void stopActivity() override;

    // The controls' actions (also for tests).
    void playRow (const juce::String& id);
    void saveRow (const juce::String& id);
    void refRow (const juce::String& id);
    void clear();
    int findRow (const juce::String& id) const;

    // The saved rows in row order, each with the output it played on.
    std::vector<SavedLevel> savedLevels() const;

    bool isMicRunning() const { return controls.isMicRunning(); }
    bool isPlaying() const { return controls.playingRow() >= 0; }

    // The level row shows: saved when saved, else the live one (-120, shown as "--", while
    // it measures or for no row).
    float shownDb (int row) const;

    // Text and colour of a row's difference from the reference (empty text for none).
    struct DifferenceText
    {
        juce::String text;
        juce::Colour colour;
    };
    DifferenceText differenceText (int row) const;
    static juce::String levelText (float db);

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    AudioEngine& engine;
    LevelProbeControls controls { engine, *this, *this };
    std::unique_ptr<SpectrumDisplay> spectrum;
    std::vector<Row> rows;
    juce::Viewport viewport;
    std::unique_ptr<ListContent> listContent;
    juce::Label refLabel;
    int refIndex = -1;
    std::set<juce::String> enabledChannels;

    // Row rectangles' parts (relative to listContent).
    struct RowLayout
    {
        juce::Rectangle<int> stripe, name, bar, level, difference, buttons;
    };
    static RowLayout layoutRow (juce::Rectangle<int> row);

private:
    void rebuildChannelList();
    void updatePlayButtons();
    void repaintAll();

    std::vector<float> micSpectrum; // scratch of the tick

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMatchPanel)
};
