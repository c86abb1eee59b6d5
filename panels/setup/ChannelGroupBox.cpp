/*
 * Stacks tiles in one column under a title, in the order they were added. A null entry draws
 * nothing but still counts, so it leaves a gap of one slot. Adding a tile does not place it:
 * bounds are set on the next resize.
 */
#include "panels/setup/ChannelGroupBox.h"
#include "panels/common/Palette.h"

ChannelGroupBox::ChannelGroupBox (const juce::String& boxTitle) : title (boxTitle) {}

void ChannelGroupBox::addButton (ChannelBtn* tile)
{
    buttons.push_back (tile);
    if (tile != nullptr)
        addAndMakeVisible (tile);
}

int ChannelGroupBox::getPreferredHeight() const
{
    // Three tiles give 168, while the last one ends at 28 + 84 + 38 = 150.
    return 44 * (int) buttons.size() + 36;
}

void ChannelGroupBox::resized()
{
    for (size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i] != nullptr)
            buttons[i]->setBounds (6, 28 + 42 * (int) i, juce::jmax (0, getWidth() - 12), 38);
}

void ChannelGroupBox::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (Palette::Channels::groupFill);
    g.fillRoundedRectangle (bounds, 16.0f);
    g.setColour (Palette::lineGrey.withAlpha ((juce::uint8) 0x99));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 16.0f, 1.0f);

    g.setColour (Palette::bodyText);
    g.setFont (juce::Font (11.5f, juce::Font::bold));
    g.drawText (title, juce::Rectangle<int> (10, 6, juce::jmax (0, getWidth() - 20), 18), juce::Justification::centredLeft, true);
}
