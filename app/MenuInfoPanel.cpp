/*
 * Lays out and draws a title with a body of wrapped text that scrolls when it is too tall. setInfo
 * stores both texts and calls resized, which measures the body, sizes it inside the viewport and
 * decides whether the strip takes clicks. Measuring and painting share one cached TextLayout in
 * BodyView, valid for a single text and width.
 */
#include "app/MenuInfoPanel.h"

#include "panels/common/Palette.h"

#include "platform/Fonts.h"

#include <cmath>

namespace
{
    juce::TextLayout layoutBody (const juce::String& text, float width)
    {
        juce::AttributedString s;
        s.setText (text);
        s.setFont (Fonts::sans (17.5f));
        s.setColour (Palette::bodyText);
        s.setLineSpacing (8.0f);
        s.setJustification (juce::Justification::left);
        s.setWordWrap (juce::AttributedString::byWord);
        s.setReadingDirection (juce::AttributedString::natural);

        juce::TextLayout layout;
        // The height limit is far beyond any real text, so no line is cut and getHeight gives the
        // full height needed.
        layout.createLayout (s, width, 10000000.0f);
        return layout;
    }
}

void MenuInfoPanel::BodyView::setText (const juce::String& newText)
{
    text = newText;
    // No component has a width of -1, so the next layoutAt must lay out the new text.
    layoutWidth = -1;
    repaint();
}

const juce::TextLayout& MenuInfoPanel::BodyView::layoutAt (int width) const
{
    // Only the last width is kept: a query at another width replaces the layout, and the next
    // paint has to build it again.
    if (width != layoutWidth)
    {
        layout = layoutBody (text, (float) width);
        layoutWidth = width;
    }
    return layout;
}

void MenuInfoPanel::BodyView::paint (juce::Graphics& g)
{
    layoutAt (getWidth()).draw (g, getLocalBounds().toFloat());
}

MenuInfoPanel::MenuInfoPanel()
{
    // The false leaves ownership here: body is a member, and the viewport must not delete it.
    viewport.setViewedComponent (&body, false);
    viewport.setScrollBarsShown (true, false, false, false);
    viewport.setScrollBarThickness (10);
    viewport.setColour (juce::ScrollBar::thumbColourId, Palette::dimText);
    viewport.setColour (juce::ScrollBar::trackColourId, Palette::faceGrey);
    addAndMakeVisible (viewport);

    setInterceptsMouseClicks (false, false);
}

MenuInfoPanel::~MenuInfoPanel()
{
    // body is declared after viewport and so is destroyed first; detaching it here leaves the
    // viewport holding nothing that is gone.
    viewport.setViewedComponent (nullptr, false);
}

void MenuInfoPanel::setInfo (const juce::String& newTitle, const juce::String& newBody)
{
    title = newTitle;
    body.setText (newBody);
    viewport.setViewPosition (0, 0);
    // New text can change the body height and the click rule while the strip's own bounds stay the
    // same, so the layout is run by hand.
    resized();
    repaint();
}

int MenuInfoPanel::getContentHeight (int width) const
{
    return (int) std::ceil (body.layoutAt (juce::jmax (40, width)).getHeight());
}

int MenuInfoPanel::getPreferredHeight (int width) const
{
    // The inverse of resized: 32 is the two 16-pixel side margins, and 60 is the 46-pixel title
    // row plus 14 below the viewport. A strip 432 wide measures its text at 400.
    return getContentHeight (juce::jmax (40, width - 32)) + 60;
}

void MenuInfoPanel::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setColour (Palette::surface.withAlpha ((juce::uint8) 0xf5));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 16.0f);
    g.setColour (Palette::accentBlue.withAlpha ((juce::uint8) 0x80));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), 16.0f, 1.0f);

    g.setColour (Palette::accentBlue);
    g.setFont (Fonts::sans (19.0f, true));
    g.drawText (title, juce::Rectangle<int> (16, 12, juce::jmax (0, getWidth() - 32), juce::jmin (28, juce::jmax (0, getHeight() - 24))),
                juce::Justification::topLeft, true);
}

void MenuInfoPanel::resized()
{
    const int w = getWidth();
    const int h = juce::jmax (0, getHeight());
    const int t = juce::jmin (h, 46);
    viewport.setBounds (16, t, juce::jmax (0, w - 32), juce::jmax (0, (h - t) - 14));

    if (w <= 0 || h <= 0)
    {
        // Nothing of the strip can show (it has not been placed yet): laying the text out
        // at the 40-pixel minimum would cost tens of milliseconds for nothing.
        body.setBounds (0, 0, 0, 0);
        setInterceptsMouseClicks (false, false);
        return;
    }

    const int vw = viewport.getWidth();
    const int vh = viewport.getHeight();
    const int ht = getContentHeight (vw);
    const bool fits = vh >= ht;

    if (fits)
    {
        body.setBounds (0, 0, vw, ht);
    }
    else
    {
        // Leaves 10 pixels less than the viewport for the vertical scroll bar, so a strip 432 wide
        // has a viewport of 400 and a body of 390. The narrower text may wrap onto more lines, so
        // its height is measured again.
        const int bodyWidth = juce::jmax (40, w - 42);
        body.setBounds (0, 0, bodyWidth, getContentHeight (bodyWidth));
    }

    // The strip itself takes no clicks in either case; its children take them only when there is
    // something to scroll.
    setInterceptsMouseClicks (false, ! fits);
}
