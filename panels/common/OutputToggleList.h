#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <set>
#include <vector>

// A list of "Out 1", "Out 2", ... toggles, one per output of the device, laid out in cells
// of a fixed width that wrap onto rows. Rebuilt for another output count, it keeps the
// ticks by output number. Output numbers are zero-based inside the program ("Out 1" is 0).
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

    int size() const noexcept { return (int) toggles.size(); }
    juce::ToggleButton& toggle (int output) { return *toggles[(std::size_t) output]; }

    // The ticked outputs, ascending.
    std::vector<int> selected() const;

    // Lays the toggles out in cells of cellWidth x cellHeight (each toggleWidth wide),
    // columns = width / cellWidth (1 when below 2); the list becomes width wide and
    // max(minHeight, rows x cellHeight) high.
    void layout (int width, int minHeight, int cellWidth = 96, int toggleWidth = 92, int cellHeight = 24);

    // The device's active outputs as the output lists count them: 2 with no device or
    // fewer than 3.
    static int outputCountOf (juce::AudioIODevice* device);

private:
    std::vector<std::unique_ptr<juce::ToggleButton>> toggles;
    bool built = false;
};
