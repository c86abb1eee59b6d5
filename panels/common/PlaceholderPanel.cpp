/*
 * Paints a static card from the top down: title and notice are each cut off the inner area, and
 * the description wraps in what remains.
 */
#include "panels/common/PlaceholderPanel.h"

#include "panels/common/Palette.h"

#include "platform/Fonts.h"

// An empty title falls back to the id, so the card has a heading whenever the id is not empty.
PlaceholderPanel::PlaceholderPanel (const juce::String& id, const juce::String& titleText, const juce::String& descriptionText)
    : panelId (id),
      title (titleText.isNotEmpty() ? titleText : id),
      description (descriptionText)
{
    // The rounded corners leave pixels unpainted, so the parent has to be drawn behind them.
    setOpaque (false);
}

PlaceholderPanel::~PlaceholderPanel() = default;

void PlaceholderPanel::stopActivity()
{
    ++stopCount;
}

void PlaceholderPanel::paint (juce::Graphics& g)
{
    auto area = getLocalBounds().toFloat();

    g.setColour (Palette::surface);
    g.fillRoundedRectangle (area, 16.0f);
    g.setColour (Palette::darkLine);
    // The half-pixel inset keeps the whole one-pixel outline inside the bounds.
    g.drawRoundedRectangle (area.reduced (0.5f), 16.0f, 1.0f);

    auto inner = getLocalBounds().reduced (28, 24);

    g.setColour (juce::Colours::white);
    g.setFont (Fonts::sans (22.0f, true));
    g.drawText (title, inner.removeFromTop (32), juce::Justification::topLeft, true);

    g.setColour (Palette::dimText);
    g.setFont (Fonts::sans (14.0f));
    g.drawText (juce::String::fromUTF8 ("이 화면은 준비 중입니다."), inner.removeFromTop (24),
                juce::Justification::topLeft, true);
    inner.removeFromTop (12);

    juce::AttributedString text;
    text.setText (description);
    text.setFont (Fonts::sans (15.0f));
    text.setColour (Palette::bodyText);
    text.setLineSpacing (6.0f);
    text.setWordWrap (juce::AttributedString::byWord);

    juce::TextLayout layout;
    layout.createLayout (text, (float) inner.getWidth());
    // A description taller than the card is laid out at full height and clipped: 260 pixels of
    // text in 200 lose the last 60.
    g.reduceClipRegion (inner);
    layout.draw (g, inner.toFloat().withHeight (juce::jmax ((float) inner.getHeight(), layout.getHeight())));
}
