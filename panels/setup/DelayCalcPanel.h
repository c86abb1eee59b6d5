#pragma once

#include "engine/audio/AudioEngine.h"
#include "engine/tuning/DistanceDelay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// The distance-to-delay calculator: the air temperature gives the speed of sound; each of
// fifteen channels gets a distance to the listening position, and the delay to add so that
// it arrives together with the chosen reference channel (computeDistanceDelays), coloured
// by size. "Copy" puts the table on the clipboard as CSV. Measures and plays nothing.
//
// A plain screen: no timer, no audio. Message thread only.
class DelayCalcPanel : public juce::Component
{
public:
    explicit DelayCalcPanel (AudioEngine& engine);
    ~DelayCalcPanel() override;

    struct Row
    {
        juce::String name;
        float distanceCm = 0.0f;
        float delayMs = 0.0f;
        std::unique_ptr<juce::Slider> slider;
        std::unique_ptr<juce::Label> nameLabel;
        std::unique_ptr<juce::Label> resultLabel;

        ~Row()
        {
            resultLabel.reset();
            nameLabel.reset();
            slider.reset();
        }
        Row() = default;
        Row (Row&&) = default;
        Row& operator= (Row&&) = default;
    };

    static const juce::StringArray& channelNames();

    // Recomputes every row's delay, result text and colour and the sound label.
    void calculate();
    // The table's CSV text (of the last calculate).
    juce::String csvText() const;
    // Puts csvText on the system clipboard.
    void copyCsv();

    void paint (juce::Graphics&) override;
    void resized() override;

    AudioEngine& engine;
    std::vector<Row> rows;
    juce::Slider tempSlider;
    juce::Label tempLabel, soundLabel;
    juce::Label warningLabel; // shown while the reference is not the furthest channel
    static const char* const referenceWarning;
    juce::ComboBox refBox;
    juce::TextButton calculateButton { "Calculate" }, copyButton { "Copy" };

private:
    void temperatureChanged();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayCalcPanel)
};
