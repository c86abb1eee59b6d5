/*
 * Builds the tiles and their boxes from channelGroupTable and keeps the set of active ids in step
 * with them. Each change updates the tiles and the set first, then the count label, then calls the
 * listener, which therefore sees a finished state. Changing all tiles at once yields a single
 * report, because setOn does not trigger onToggle.
 */
#include "panels/setup/ChannelsPanel.h"
#include "panels/common/Palette.h"

#include "engine/audio/SpeakerChannels.h"

ChannelsPanel::ChannelsPanel (AudioEngine& e) : engine (e)
{
    juce::ignoreUnused (engine);

    helpLabel.setText ("Enable only the speakers actually installed in your car.\n"
                       "Active channels will be used for all measurements, EQ, and pink noise.",
                       juce::dontSendNotification);
    helpLabel.setColour (juce::Label::textColourId, Palette::dimText);
    helpLabel.setJustificationType (juce::Justification::topLeft);
    addAndMakeVisible (helpLabel);

    allOnButton.onClick = [this] { allOn(); };
    allOffButton.onClick = [this] { allOff(); };
    addAndMakeVisible (allOnButton);
    addAndMakeVisible (allOffButton);

    activeLabel.setColour (juce::Label::textColourId, Palette::accentBlue);
    activeLabel.setFont (juce::Font (12.0f, juce::Font::bold));
    activeLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (activeLabel);

    for (const auto& group : channelGroupTable)
    {
        auto box = std::make_unique<ChannelGroupBox> (group.title);
        for (const auto& def : group.channels)
        {
            auto tile = std::make_unique<ChannelBtn> (def.id, def.label, def.colour, def.rangeText);
            tile->onToggle = [this] (const juce::String& id, bool on) { tileToggled (id, on); };
            // The box gets the plain pointer before ownership moves to tiles. Moving the
            // unique_ptr, or growing the vector, leaves the tile at the same address, so the
            // pointer stays valid.
            box->addButton (tile.get());
            tiles.push_back (std::move (tile));
        }
        addAndMakeVisible (*box);
        groupBoxes.push_back (std::move (box));
    }

    updateActiveLabel();
}

ChannelsPanel::~ChannelsPanel()
{
    // The boxes are the tiles' parents and hold plain pointers to them, so they must go first.
    groupBoxes.clear();
    tiles.clear();
}

ChannelBtn* ChannelsPanel::findTile (const juce::String& id) const
{
    for (auto& t : tiles)
        if (t->getId() == id)
            return t.get();
    return nullptr;
}

void ChannelsPanel::notify()
{
    if (onActiveChannelsChanged)
        onActiveChannelsChanged (activeChannels);
}

void ChannelsPanel::allOn()
{
    for (auto& t : tiles)
    {
        t->setOn (true);
        activeChannels.insert (t->getId());
    }
    updateActiveLabel();
    notify();
}

void ChannelsPanel::allOff()
{
    for (auto& t : tiles)
        t->setOn (false);
    activeChannels.clear();
    updateActiveLabel();
    notify();
}

void ChannelsPanel::setActiveChannels (const std::set<juce::String>& ids)
{
    // The set is rebuilt from the tiles rather than copied from ids, which is how an id without a
    // tile drops out.
    activeChannels.clear();
    for (auto& t : tiles)
    {
        const bool on = ids.count (t->getId()) > 0;
        t->setOn (on);
        if (on)
            activeChannels.insert (t->getId());
    }
    updateActiveLabel();
    notify();
}

void ChannelsPanel::tileToggled (const juce::String& id, bool on)
{
    if (on)
        activeChannels.insert (id);
    else
        activeChannels.erase (id);
    updateActiveLabel();
    notify();
}

void ChannelsPanel::updateActiveLabel()
{
    // The total is a literal, not taken from tiles.size(), so it has to be kept in step with the
    // channel table by hand.
    activeLabel.setText ("Active: " + juce::String ((int) activeChannels.size()) + " / 19", juce::dontSendNotification);
}

void ChannelsPanel::paint (juce::Graphics& g)
{
    g.fillAll (Palette::black);
}

void ChannelsPanel::resized()
{
    auto area = getLocalBounds().reduced (10);
    const int w = area.getWidth();

    helpLabel.setBounds (area.removeFromTop (46));
    area.removeFromTop (6);

    auto row = area.removeFromTop (34);
    allOnButton.setBounds (row.removeFromLeft (90).reduced (2));
    allOffButton.setBounds (row.removeFromLeft (90).reduced (2));
    activeLabel.setBounds (row.reduced (2));
    area.removeFromTop (8);

    const int cw = w / 3;
    int y = area.getY();
    // Boxes fill two rows of three in table order, so index 4 lands in the second row's middle
    // column. Both loops skip missing indices, and boxes beyond the sixth get no bounds. Each row
    // is as tall as its tallest box: with four and two tiles, 212 and 124, both become 212 high.
    for (int r = 0; r < 2; ++r)
    {
        int rowHeight = 0;
        for (int c = 0; c < 3; ++c)
            if (auto i = (size_t) (r * 3 + c); i < groupBoxes.size())
                rowHeight = juce::jmax (rowHeight, groupBoxes[i]->getPreferredHeight());

        // At a panel width of 620, w is 600 and cw is 200, so the boxes start at 14, 214 and 414
        // and are 192 wide.
        for (int c = 0; c < 3; ++c)
            if (auto i = (size_t) (r * 3 + c); i < groupBoxes.size())
                groupBoxes[i]->setBounds (14 + c * cw, y, juce::jmax (0, cw - 8), rowHeight);

        y += rowHeight + 10;
    }
}
