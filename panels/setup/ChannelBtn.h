#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

// One toggle tile of a loudspeaker channel: a coloured dot, the channel's name, its
// typical frequency range and, when on, an "ON" badge. It toggles on mouse press (any
// button) and tells its owner through onToggle; a programmatic setOn does not notify.
//
// Message thread only.
class ChannelBtn : public juce::Component
{
public:
    ChannelBtn (const juce::String& id, const juce::String& name, std::uint32_t colour, const juce::String& rangeText);

    bool isOn() const noexcept                  { return on; }
    // Sets the state without notification and repaints.
    void setOn (bool shouldBeOn);

    const juce::String& getId() const noexcept  { return id; }
    const juce::String& getName() const noexcept { return name; }

    // Called after every toggle by the user, with the tile's id and new state.
    std::function<void (const juce::String& id, bool on)> onToggle;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    juce::String id, name, rangeText;
    std::uint32_t colour = 0;
    bool on = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelBtn)
};
