/*
 * Paints a clickable card from plain text members and turns mouse events into an onClick call. The
 * mouse handlers only set hovered and pressed and ask for a repaint; paint reads both flags to
 * choose inset, glow, outline and bar colours. Content is laid out afresh on every paint by
 * cutting strips from the top, while the action bar is placed separately from the bottom edge.
 */
#include "app/ModeCard.h"

#include "panels/common/Palette.h"

#include "platform/Fonts.h"

ModeCard::ModeCard (const juce::String& letterText, const juce::String& tagText, const juce::String& titleText,
                    const juce::String& descriptionText, juce::StringArray bulletLines, juce::Colour accentColour,
                    const juce::String& action)
    : letter (letterText),
      tag (tagText),
      title (titleText),
      description (descriptionText),
      actionText (action),
      bullets (std::move (bulletLines)),
      accent (accentColour)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

ModeCard::~ModeCard() = default;

void ModeCard::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void ModeCard::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    // A card the pointer has left must not stay drawn in its pressed, slightly smaller form.
    pressed = false;
    repaint();
}

void ModeCard::mouseDown (const juce::MouseEvent&)
{
    pressed = true;
    repaint();
}

void ModeCard::mouseUp (const juce::MouseEvent& e)
{
    // Cleared before onClick runs, so the handler sees a released card and no member is touched
    // after it returns.
    pressed = false;
    repaint();

    // While the button is held the framework sends no mouseExit, so a press dragged off
    // the card still counts as hovered here: the release must also be over the card.
    if (hovered && getLocalBounds().contains (e.getPosition()) && onClick)
        onClick();
}

juce::Rectangle<int> ModeCard::getActionBarBounds() const
{
    // Measured from the card's full bounds, not from the inset that paint changes on a press. A
    // card of 400 by 392 gives x 26, y 324, width 348 and height 44.
    return getLocalBounds().reduced (26, 24).removeFromBottom (44).withWidth (juce::jmax (0, getWidth() - 52));
}

void ModeCard::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth();
    const auto H = (float) getHeight();
    // One more pixel of inset on each side makes the card look pushed in: 400 by 392 is drawn as
    // 396 by 388, or 394 by 386 while pressed.
    const float i = pressed ? 3.0f : 2.0f;
    const juce::Rectangle<float> r (i, i, juce::jmax (0.0f, W - 2.0f * i), juce::jmax (0.0f, H - 2.0f * i));

    if (hovered)
    {
        g.setColour (accent.withAlpha ((juce::uint8) 0x29));
        // The glow reaches past the card body by 5 pixels left and right, 2 above and 8 below.
        // Clipping to the component leaves only the part in the narrow rim and around the rounded
        // corners.
        g.fillRoundedRectangle (i - 5.0f, i - 2.0f, r.getWidth() + 10.0f, r.getHeight() + 10.0f, 20.0f);
    }

    g.setGradientFill (juce::ColourGradient (Palette::ModeSelect::cardTop, 0.0f, r.getY(),
                                             Palette::ModeSelect::cardBottom, 0.0f, r.getBottom(), false));
    g.fillRoundedRectangle (r, 18.0f);

    g.setColour (hovered ? accent.withAlpha ((juce::uint8) 0xd9) : Palette::ModeSelect::cardOutline);
    g.drawRoundedRectangle (i + 0.5f, i + 0.5f, juce::jmax (0.0f, r.getWidth() - 1.0f), juce::jmax (0.0f, r.getHeight() - 1.0f),
                            18.0f, hovered ? 1.8f : 1.2f);

    // Content strips, taken from the top.
    juce::Rectangle<float> c (i + 26.0f, i + 24.0f, juce::jmax (0.0f, r.getWidth() - 52.0f), juce::jmax (0.0f, r.getHeight() - 48.0f));
    // Each call cuts a strip off the top of c and moves c down, so the order of the calls is the
    // layout and an unused result is a gap. A strip is never taller than what is left; on a short
    // card the last ones come out empty.
    auto take = [&c] (float height) { return c.removeFromTop (juce::jmin (height, c.getHeight())); };

    // On an unpressed card 392 high, the icon row is 26 to 72, the title 88 to 118 and the
    // description 124 to 170, and the bullets start at 180.
    auto topRow = take (46.0f);
    take (16.0f);
    auto titleStrip = take (30.0f);
    take (6.0f);
    auto descriptionStrip = take (46.0f);
    take (10.0f);

    auto icon = topRow.withWidth (juce::jmin (46.0f, topRow.getWidth()));
    g.setColour (accent.withAlpha ((juce::uint8) 0x2e));
    g.fillEllipse (icon);
    g.setColour (accent);
    g.drawEllipse (icon.getX() + 0.5f, icon.getY() + 0.5f, icon.getWidth() - 1.0f, icon.getHeight() - 1.0f, 1.4f);
    g.setFont (Fonts::sans (20.0f, true));
    g.drawText (letter, icon, juce::Justification::centred, false);

    if (tag.isNotEmpty())
    {
        // The pill is centred in the right end of the icon row, so it stays level with the icon;
        // an empty tag skips it altogether.
        auto pillArea = topRow.removeFromRight (juce::jmin (62.0f, topRow.getWidth()));
        auto pill = juce::Rectangle<float> (62.0f, 24.0f).withCentre (pillArea.getCentre());
        g.setColour (accent);
        g.fillRoundedRectangle (pill, 12.0f);
        g.setColour (Palette::black.withAlpha ((juce::uint8) 0xd9));
        g.setFont (Fonts::sans (12.0f, true));
        g.drawText (tag, pill, juce::Justification::centred, false);
    }

    g.setColour (Palette::ModeSelect::cardTitle);
    g.setFont (Fonts::sans (23.0f, true));
    g.drawText (title, titleStrip.toNearestInt(), juce::Justification::topLeft, true);

    g.setColour (Palette::bodyText);
    g.setFont (Fonts::sans (14.0f));
    g.drawFittedText (description, descriptionStrip.toNearestInt(), juce::Justification::topLeft, 3, 0.0f);

    // Rows are 30 pixels each and do not take the action bar into account. At a height of 392
    // three of them end at 270, and the bar starts at 324, so a fourth would still fit but a fifth
    // would reach into it.
    for (auto& line : bullets)
    {
        auto row = take (30.0f);
        g.setColour (accent);
        g.fillEllipse (c.getX() + 1.0f, row.getCentreY() - 3.0f, 6.0f, 6.0f);
        g.setColour (Palette::ModeSelect::cardText);
        g.setFont (Fonts::sans (14.0f));
        g.drawFittedText (line, juce::Rectangle<float> (row.getX() + 18.0f, row.getY(), row.getWidth() - 18.0f, row.getHeight()).toNearestInt(),
                          juce::Justification::centredLeft, 2);
    }

    // Drawn last, so the bar lies over any content that reaches down to it.
    const auto bar = getActionBarBounds().toFloat();
    g.setColour (hovered ? accent : accent.withAlpha ((juce::uint8) 0x4c));
    g.fillRoundedRectangle (bar, 11.0f);
    g.setColour (hovered ? Palette::black.withAlpha ((juce::uint8) 0xe0) : Palette::ModeSelect::cardButton);
    g.setFont (Fonts::sans (15.0f, true));
    g.drawText (actionText, bar, juce::Justification::centred, true);
}
