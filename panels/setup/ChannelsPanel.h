#pragma once

#include "engine/audio/AudioEngine.h"
#include "panels/setup/ChannelBtn.h"
#include "panels/setup/ChannelGroupBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

// The channel selector: one tile per loudspeaker channel, grouped by position, on which
// the installer switches on the channels really fitted in the car. The set of ids that
// are on (the active set) is the program's list of channels; every change is reported
// through onActiveChannelsChanged, and the set is not kept between runs of the program.
//
// A plain screen: no timer, no audio. Message thread only.
class ChannelsPanel : public juce::Component
{
public:
    explicit ChannelsPanel (AudioEngine& engine);
    ~ChannelsPanel() override;

    // A copy of the active set, ids in byte-wise order.
    std::set<juce::String> getActiveChannels() const { return activeChannels; }

    // Called after every change made on this screen ("All ON", "All OFF", one tile),
    // also when nothing changed; never by construction.
    std::function<void (const std::set<juce::String>& ids)> onActiveChannelsChanged;

    // Sets the tiles to exactly these ids (unknown ids are ignored) and reports the set,
    // as the same clicks on the tiles would. For the shell's and the tests' use.
    void setActiveChannels (const std::set<juce::String>& ids);

    // The buttons' actions.
    void allOn();
    void allOff();

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Label helpLabel;
    juce::TextButton allOnButton { "All ON" };
    juce::TextButton allOffButton { "All OFF" };
    juce::Label activeLabel;

    const std::vector<std::unique_ptr<ChannelGroupBox>>& getGroupBoxes() const { return groupBoxes; }
    const std::vector<std::unique_ptr<ChannelBtn>>& getTiles() const           { return tiles; }
    ChannelBtn* findTile (const juce::String& id) const;

private:
    void tileToggled (const juce::String& id, bool on);
    void updateActiveLabel();
    void notify();

    AudioEngine& engine;
    // Tiles before boxes in the declaration, so the boxes go first on destruction and
    // never hold a pointer to a deleted tile.
    std::vector<std::unique_ptr<ChannelBtn>> tiles;
    std::vector<std::unique_ptr<ChannelGroupBox>> groupBoxes;
    std::set<juce::String> activeChannels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelsPanel)
};
