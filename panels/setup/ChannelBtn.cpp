/*
 * Draws one rounded tile and keeps its on state in a single flag. A mouse press flips the flag,
 * repaints and then calls onToggle, while setOn changes the flag without calling back, so an owner
 * can set many tiles and report the result once. Painting derives the look from that flag and the
 * current size, so a changed flag shows only after a repaint.
 */
#include "panels/setup/ChannelBtn.h"
#include "panels/common/Palette.h"

ChannelBtn::ChannelBtn (const juce::String& channelId, const juce::String& channelName, std::uint32_t tileColour,
                        const juce::String& range)
    : id (channelId), name (channelName), rangeText (range), colour (tileColour)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void ChannelBtn::setOn (bool shouldBeOn)
{
    if (on == shouldBeOn)
        return;
    on = shouldBeOn;
    repaint();
}

void ChannelBtn::mouseDown (const juce::MouseEvent&)
{
    // The flag changes before the callback runs, so a handler that asks isOn() already gets the
    // new state.
    on = ! on;
    repaint();
    if (onToggle)
        onToggle (id, on);
}

void ChannelBtn::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // The outline is stroked centred on this rectangle's edge, so the inset of 1 keeps the 2 pixel
    // stroke inside the component.
    const juce::Rectangle<float> r (1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f));
    const juce::Colour tile (colour);

    if (on)
    {
        g.setColour (Palette::Channels::onFace);
        g.fillRoundedRectangle (r, 12.0f);
        g.setColour (tile);
        g.drawRoundedRectangle (r, 12.0f, 2.0f);
    }
    else
    {
        g.setColour (Palette::Channels::offFace);
        g.fillRoundedRectangle (r, 12.0f);
        g.setColour (Palette::lineGrey.withAlpha ((juce::uint8) 0x99));
        g.drawRoundedRectangle (r, 12.0f, 1.0f);
    }

    const juce::Rectangle<float> dot (8.0f, h * 0.5f - 6.0f, 12.0f, 12.0f);
    if (on)
    {
        g.setColour (tile);
        g.fillEllipse (dot);
    }
    else
    {
        g.setColour (tile.withAlpha ((juce::uint8) 0x80));
        g.drawEllipse (dot, 2.0f);
    }

    g.setColour (on ? Palette::Channels::onText : Palette::Channels::offText);
    g.setFont (juce::Font (13.0f, on ? juce::Font::bold : juce::Font::plain));
    // The name ends at w - 70, two pixels before the range text: a 200 wide tile has the name from
    // 28 to 130 and the range from 132 to 194.
    g.drawText (name, juce::Rectangle<float> (28.0f, 0.0f, juce::jmax (0.0f, w - 98.0f), h),
                juce::Justification::centredLeft, true);

    g.setColour (Palette::Channels::rangeText);
    g.setFont (juce::Font (10.0f));
    g.drawText (rangeText, juce::Rectangle<float> (w - 68.0f, 0.0f, 62.0f, h), juce::Justification::centredRight, false);

    if (on)
    {
        const juce::Rectangle<float> badge (w - 98.0f, (h - 16.0f) / 2.0f, 26.0f, 16.0f);
        g.setColour (tile);
        g.fillRoundedRectangle (badge, 8.0f);
        g.setColour (Palette::black);
        g.setFont (juce::Font (9.0f, juce::Font::bold));
        g.drawText ("ON", badge, juce::Justification::centred, false);
    }
}
