#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <set>
#include <vector>

// A list of "Out 1", "Out 2", ... toggles, one per active output of the device, laid out in
// cells of a fixed width that wrap onto rows. "Out N" is the device's N-th active output,
// which need not be its N-th output: each toggle's tooltip names the device's output
// (its port name). Rebuilt for another device, it keeps the ticks by output number.
// Output numbers are zero-based inside the program ("Out 1" is 0).
//
// Message thread only.
class OutputToggleList : public juce::Component
{
public:
    OutputToggleList() = default;

    // Makes count toggles (at least 1). The first time (or with nothing ticked before)
    // the outputs in initiallyOn are ticked; afterwards the outputs ticked before stay
    // ticked, those beyond count are dropped.
    void rebuild (int count, const std::set<int>& initiallyOn);
    // The same for the device's active outputs, one per name (see outputNamesOf).
    void rebuild (const juce::StringArray& outputNames, const std::set<int>& initiallyOn);

    // Whether the list shows exactly these outputs.
    bool shows (const juce::StringArray& outputNames) const { return built && names == outputNames; }

    int size() const noexcept { return (int) toggles.size(); }
    juce::ToggleButton& toggle (int output) { return *toggles[(std::size_t) output]; }

    // The ticked outputs, ascending.
    std::vector<int> selected() const;

    // Lays the toggles out in cells of cellWidth x cellHeight (each toggleWidth wide),
    // columns = width / cellWidth (1 when below 2); the list becomes width wide and
    // max(minHeight, rows x cellHeight) high.
    void layout (int width, int minHeight, int cellWidth = 96, int toggleWidth = 92, int cellHeight = 24);

    // The device's name of each of its active outputs, in the order the program numbers
    // them ("Out 1" first); only outputs that exist and are active. Two unnamed outputs
    // when no device is open.
    static juce::StringArray outputNamesOf (juce::AudioIODevice* device);

    // What "Out N" (output, zero-based) is on the device: "Out 2: playback_3", or "Out 2"
    // when the device gives no name.
    static juce::String describeOutput (int output, const juce::String& deviceName);

private:
    std::vector<std::unique_ptr<juce::ToggleButton>> toggles;
    juce::StringArray names;
    bool built = false;
};
