#pragma once

#include "panels/setup/ChannelBtn.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// A titled, rounded box that stacks the channel tiles of one position group ("Front
// Left", "Subwoofer", ...). The box shows the tiles but does not own them.
//
// Message thread only.
class ChannelGroupBox : public juce::Component
{
public:
    explicit ChannelGroupBox (const juce::String& title);

    // Appends a tile (not owned); a non-null tile is made visible as a child on top.
    void addButton (ChannelBtn* tile);

    // 44 per tile plus 36 for the title and margins.
    int getPreferredHeight() const;

    const juce::String& getTitle() const noexcept               { return title; }
    const std::vector<ChannelBtn*>& getButtons() const noexcept { return buttons; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::String title;
    std::vector<ChannelBtn*> buttons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelGroupBox)
};
