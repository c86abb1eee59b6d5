/*
 * Flattens the registry's rows into one list of headers and clickable rows, then lays out, paints
 * and highlights from that list. The items that are not headers match the entries of rows one to
 * one and in order, which findRow, setSelected and resized rely on. resized places the rows and
 * records the section boxes; the list's paint draws those boxes and repeats the same y steps for
 * titles and separators. A click travels through onClick to onSelect, and the highlight stays
 * where it is until setSelected is called.
 */
#include "app/SidebarComponent.h"

#include "panels/common/Palette.h"

#include "platform/Fonts.h"

#include <BinaryData.h>

const juce::Colour SidebarComponent::accentPalette[8] =
{
    Palette::accentBlue, Palette::green, Palette::orange, Palette::purple,
    Palette::red, Palette::cyan, Palette::yellow, Palette::pink
};

namespace
{
    // One row per screen of the registry that has a sidebar label, a header wherever the
    // section changes, and the row that starts the guided mode at the end.
    std::vector<SidebarComponent::Item> buildItems (const ScreenRegistry& registry)
    {
        std::vector<SidebarComponent::Item> items;
        juce::String section;
        int rowIndex = 0;

        auto addRow = [&] (const juce::String& id, const juce::String& label)
        {
            SidebarComponent::Item item;
            item.id = id;
            item.label = label;
            item.section = section;
            // Only rows advance the colour index, headers do not. The palette repeats after eight
            // rows: row 7 gets pink and row 8 starts again with blue.
            item.accent = SidebarComponent::accentPalette[rowIndex++ % 8];
            items.push_back (item);
        };

        for (auto& row : registry.getRows())
        {
            if (row.sidebarLabel.isEmpty())
                continue;

            // The empty() test gives the first row a header even if its section is an empty
            // string, which would equal the initial value of section. Only neighbouring rows are
            // compared, so a section that returns later in the registry gets a second header.
            if (items.empty() || row.section != section)
            {
                SidebarComponent::Item header;
                header.label = row.section;
                header.isHeader = true;
                header.accent = juce::Colours::transparentBlack;
                // addRow reads section by reference, so it must be updated before the row below is
                // added.
                section = row.section;
                items.push_back (header);
            }
            addRow (row.id, row.sidebarLabel);
        }

        // No header is added here, so this row joins the last section and is drawn inside its box.
        addRow ("auto", "Start AUTO Mode");
        return items;
    }
}

//==============================================================================
SidebarComponent::NavRow::NavRow (const juce::String& label, juce::Colour rowAccent)
    : juce::Button (label),
      accent (rowAccent),
      initial (label.isEmpty() ? juce::String ("?") : label.substring (0, 1).toUpperCase())
{
    setButtonText (label);
}

void SidebarComponent::NavRow::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    float x = 8.0f, y = 3.0f;
    float cw = juce::jmax (0.0f, w - 16.0f), ch = juce::jmax (0.0f, h - 6.0f);
    // A pressed row shrinks by one pixel on each side: in a row 54 high the box goes from y 3,
    // height 48 to y 4, height 46. Everything below is placed from x, y, cw and ch, so it follows.
    if (shouldDrawButtonAsDown)
    {
        x = 9.0f; y = 4.0f;
        cw = juce::jmax (0.0f, cw - 2.0f);
        ch = juce::jmax (0.0f, ch - 2.0f);
    }

    const bool selected = getToggleState();
    juce::uint8 tileAlpha = 255;

    if (selected)
    {
        g.setColour (accent.withAlpha ((juce::uint8) 0x2e));
        g.fillRoundedRectangle (x, y, cw, ch, 12.0f);
        g.setColour (accent.withAlpha ((juce::uint8) 0x8c));
        g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (0.0f, cw - 1.0f), juce::jmax (0.0f, ch - 1.0f), 12.0f, 1.0f);
    }
    else
    {
        tileAlpha = (juce::uint8) juce::roundToInt (0.92f * 255.0f);
        if (shouldDrawButtonAsDown || shouldDrawButtonAsHighlighted)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (shouldDrawButtonAsDown ? 0x1a : 0x0d)));
            g.fillRoundedRectangle (x, y, cw, ch, 12.0f);
        }
    }

    // The tile is centred on the box: with y 3 and height 48, cy is 27 and the tile covers y 12 to
    // 42.
    const auto cy = y + ch / 2.0f;
    g.setColour (accent.withAlpha (tileAlpha));
    g.fillRoundedRectangle (x + 8.0f, cy - 15.0f, 30.0f, 30.0f, 8.0f);

    g.setColour (juce::Colours::white);
    g.setFont (Fonts::sans (13.0f, true));
    g.drawText (initial, juce::Rectangle<int> (juce::roundToInt (x + 8.0f), juce::roundToInt (cy - 15.0f), 30, 30),
                juce::Justification::centred, true);

    g.setColour (selected ? juce::Colours::white : Palette::bodyText);
    g.setFont (Fonts::sans (15.0f, selected));
    // The label leaves 50 pixels on the left for the tile and 22 on the right for the chevron. A
    // row 240 wide has a box of 224 and a label width of 152; the clamps keep a very narrow row
    // from giving a negative width.
    g.drawFittedText (getButtonText(),
                      juce::roundToInt (x + 50.0f), juce::roundToInt (y),
                      juce::roundToInt (juce::jmax (0.0f, juce::jmax (0.0f, cw - 50.0f) - 22.0f)), juce::roundToInt (ch),
                      juce::Justification::centredLeft, 1);

    const auto m = juce::jmin (cw, 22.0f);
    const auto cx = x + cw - m + m / 2.0f;
    // The chevron is a wide and twice a high. At the usual m of 22, a is 6.16, and the point lies
    // 0.6 a to the right of cx, the ends 0.4 a to the left.
    const auto a = juce::jmin (ch, m) * 0.28f;
    const auto px = cx - 0.4f * a;
    juce::Path chevron;
    chevron.startNewSubPath (px, cy - a);
    chevron.lineTo (cx + 0.6f * a, cy);
    chevron.lineTo (px, cy + a);
    g.setColour (selected ? Palette::bodyText : Palette::dimText);
    g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

//==============================================================================
SidebarComponent::ListContent::ListContent (SidebarComponent& o) : owner (&o) {}

void SidebarComponent::ListContent::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();

    for (auto& span : owner->sectionSpans)
    {
        g.setColour (Palette::surface);
        g.fillRoundedRectangle (8.0f, (float) span.top, width - 16.0f, (float) span.height, 16.0f);
        g.setColour (Palette::darkLine.withAlpha ((juce::uint8) 0xcc));
        g.drawRoundedRectangle (8.5f, (float) span.top + 0.5f, juce::jmax (0.0f, width - 17.0f),
                                juce::jmax (0.0f, (float) span.height - 1.0f), 16.0f, 1.0f);
    }

    // The start at 8 and the steps per item must match those in resized, or titles and separators
    // drift away from the rows and boxes.
    int y = 8;
    int rowInSection = 0;
    for (auto& item : owner->items)
    {
        if (item.isHeader)
        {
            g.setColour (Palette::dimText);
            g.setFont (Fonts::sans (12.0f, true));
            g.drawText (item.label.toUpperCase(), 20, y + 14, getWidth() - 36, 18, juce::Justification::centredLeft, true);
            rowInSection = 0;
            y += headerHeight;
        }
        else
        {
            // A separator sits on the top edge of a row, except for the first row of a section.
            // The width test skips it when the list is too narrow to leave a line of positive
            // length.
            if (rowInSection > 0 && getWidth() - 16 > 54)
            {
                g.setColour (Palette::darkLine);
                g.fillRect (54, y, getWidth() - 16 - 54, 1);
            }
            ++rowInSection;
            y += rowHeight;
        }
    }
}

//==============================================================================
SidebarComponent::SidebarComponent (const ScreenRegistry& registry)
    : items (buildItems (registry))
{
    logo = juce::ImageCache::getFromMemory (BinaryData::icon_png, BinaryData::icon_pngSize);

    content = std::make_unique<ListContent> (*this);

    for (auto& item : items)
    {
        if (item.isHeader)
            continue;

        // rows owns the button, and the list is only its parent component. Adding in item order
        // without headers sets up the index match used by the other methods.
        auto* row = rows.add (new NavRow (item.label, item.accent));
        row->onClick = [this, id = item.id]
        {
            if (onSelect)
                onSelect (id);
        };
        content->addAndMakeVisible (row);
    }

    addAndMakeVisible (viewport);
    // The false keeps ownership with content, so the viewport does not delete the list.
    viewport.setViewedComponent (content.get(), false);
    viewport.setScrollBarsShown (true, false, false, false);

    setSelected ("device");
}

SidebarComponent::~SidebarComponent()
{
    // content is declared after viewport and so is destroyed before it; the viewport has to let go
    // of the list first.
    viewport.setViewedComponent (nullptr, false);
}

SidebarComponent::NavRow* SidebarComponent::findRow (const juce::String& id) const
{
    int i = 0;
    for (auto& item : items)
    {
        if (item.isHeader)
            continue;
        if (item.id == id)
            return rows[i];
        ++i;
    }
    return nullptr;
}

// An id without a row is still stored, and then no row is highlighted.
void SidebarComponent::setSelected (const juce::String& id)
{
    selectedId = id;
    int i = 0;
    for (auto& item : items)
    {
        if (item.isHeader)
            continue;
        // With a notification JUCE would treat the change as a click, and onSelect would be called
        // again from here.
        if (i < rows.size())
            rows[i]->setToggleState (item.id == id, juce::dontSendNotification);
        ++i;
    }
}

int SidebarComponent::getContentHeight() const
{
    int height = 8;
    for (auto& item : items)
        height += item.isHeader ? headerHeight : rowHeight;
    return height + 12;
}

void SidebarComponent::paint (juce::Graphics& g)
{
    g.fillAll (Palette::black);

    if (logo.isValid())
    {
        // The logo is scaled to 60 high, then to the width if that is too wide. A 300 x 100
        // picture in a column of 160 first gets 180 x 60, which exceeds 148, and so ends as 148 x
        // 49.
        const auto aspect = (float) logo.getWidth() / (float) logo.getHeight();
        int w = juce::roundToInt (aspect * 60.0f);
        int h = 60;
        if (w > getWidth() - 12)
        {
            w = getWidth() - 12;
            h = juce::roundToInt ((float) (getWidth() - 12) / aspect);
        }
        g.drawImage (logo, (getWidth() - w) / 2, (logoBandHeight - h) / 2, w, h,
                     0, 0, logo.getWidth(), logo.getHeight());
    }

    g.setColour (Palette::lineGrey);
    if (getWidth() > 0)
        g.fillRect (0, logoBandHeight, getWidth(), 1);
    if (getHeight() > 0)
        g.fillRect (getWidth() - 1, 0, 1, getHeight());
}

void SidebarComponent::resized()
{
    viewport.setBounds (0, logoBandHeight, getWidth(), getHeight() - logoBandHeight);

    // The height decides whether the vertical scroll bar shows, and that decides the width
    // the list can have; so the height goes first.
    const int height = juce::jmax (getContentHeight(), viewport.getHeight());
    content->setBounds (content->getX(), content->getY(), juce::jmax (1, content->getWidth()), height);
    content->setBounds (content->getX(), content->getY(), juce::jmax (1, viewport.getMaximumVisibleWidth()), height);

    // A section's box runs from below its header to the next header, and start is -1 until the
    // first header. For a header and two rows followed by another header, start is 46, the rows
    // lie at 46 and 100, and the next header at 154 closes the span as top 46, height 108.
    sectionSpans.clear();
    int y = 8;
    int start = -1;
    int i = 0;
    for (auto& item : items)
    {
        if (item.isHeader)
        {
            if (start >= 0)
                sectionSpans.push_back ({ start, y - start });
            start = y + headerHeight;
            y += headerHeight;
        }
        else
        {
            if (i < rows.size())
                rows[i]->setBounds (0, y, content->getWidth(), rowHeight);
            ++i;
            y += rowHeight;
        }
    }
    // No header follows the last section, so its box is closed here.
    if (start >= 0)
        sectionSpans.push_back ({ start, y - start });

    content->repaint();
}
