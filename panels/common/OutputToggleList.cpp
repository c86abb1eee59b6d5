/*
 * Builds a fresh set of toggles on each rebuild and carries the ticks across by index. The toggles
 * themselves are the record of the selection, which selected reads back. New toggles have no
 * bounds, so layout has to follow a rebuild.
 */
#include "panels/common/OutputToggleList.h"

#include "panels/common/Palette.h"

#include <algorithm>

void OutputToggleList::rebuild (int count, const std::set<int>& initiallyOn)
{
    juce::StringArray unnamed;
    for (int k = 0; k < std::max (1, count); ++k)
        unnamed.add ({});
    rebuild (unnamed, initiallyOn);
}

void OutputToggleList::rebuild (const juce::StringArray& outputNames, const std::set<int>& initiallyOn)
{
    names = outputNames;
    // An empty name list still gets one toggle; names[0] is then out of range, which StringArray
    // answers with an empty string.
    const int count = std::max (1, outputNames.size());
    // The ticks are read before the old toggles are destroyed. With outputs 0 and 3 ticked, a
    // rebuild to two keeps only 0, and a later rebuild to four does not bring 3 back.
    auto on = built ? std::set<int>() : initiallyOn;
    if (built)
        for (int i : selected())
            on.insert (i);

    removeAllChildren();
    toggles.clear();
    for (int k = 0; k < count; ++k)
    {
        auto toggle = std::make_unique<juce::ToggleButton> ("Out " + juce::String (k + 1));
        toggle->setColour (juce::ToggleButton::textColourId, Palette::bodyText);
        toggle->setToggleState (on.count (k) > 0, juce::dontSendNotification);
        toggle->setTooltip (describeOutput (k, names[k]));
        addAndMakeVisible (*toggle);
        toggles.push_back (std::move (toggle));
    }
    built = true;
}

std::vector<int> OutputToggleList::selected() const
{
    std::vector<int> outputs;
    for (std::size_t i = 0; i < toggles.size(); ++i)
        if (toggles[i]->getToggleState())
            outputs.push_back ((int) i);
    return outputs;
}

void OutputToggleList::layout (int width, int minHeight, int cellWidth, int toggleWidth, int cellHeight)
{
    int columns = cellWidth > 0 ? width / cellWidth : 1;
    if (columns < 2)
        columns = 1;
    const int count = (int) toggles.size();
    // Rounds up so that a part-filled row counts: width 300 with 96-pixel cells gives 3 columns,
    // and 7 toggles need (7 + 2) / 3 = 3 rows.
    const int rows = (count + columns - 1) / columns;
    setSize (std::max (0, width), std::max (minHeight, rows * cellHeight));
    for (int i = 0; i < count; ++i)
        toggles[(std::size_t) i]->setBounds ((i % columns) * cellWidth, (i / columns) * cellHeight, toggleWidth, cellHeight);
}


juce::StringArray OutputToggleList::outputNamesOf (juce::AudioIODevice* device)
{
    juce::StringArray result;
    if (device == nullptr || ! device->isOpen())
    {
        result.add ({});
        result.add ({});
        return result;
    }
    const auto all = device->getOutputChannelNames();
    const auto active = device->getActiveOutputChannels();
    // Positions in the result count active channels only: with channels 0 and 2 active, entry 1 is
    // the name of channel 2.
    for (int bit = active.findNextSetBit (0); bit >= 0; bit = active.findNextSetBit (bit + 1))
        result.add (all[bit]);
    return result;
}

juce::String OutputToggleList::describeOutput (int output, const juce::String& deviceName)
{
    const auto label = "Out " + juce::String (output + 1);
    return deviceName.isNotEmpty() ? label + ": " + deviceName : label;
}
