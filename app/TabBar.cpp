/*
 * Draws the step tabs as equal columns and maps between tabs and screens. tabs and tabGroups are
 * both built from the same registry in the same order, so one index serves both. A click sets the
 * highlight and reports the tab's first screen through onSelect; in the other direction,
 * setCurrentPanel finds the tab that holds a given screen. Painting and hit testing share
 * tabWidth, so a click lands on the column that was drawn.
 */
#include "app/TabBar.h"

#include "panels/common/Palette.h"

#include "platform/Fonts.h"

std::vector<TabBar::Tab> TabBar::tabsOf (const ScreenRegistry& registry)
{
    std::vector<Tab> result;
    int index = 0;
    for (auto& tab : registry.getTabs())
    {
        // The first id of the group is the screen the tab opens. For a tab without screens, JUCE's
        // StringArray returns an empty string for index 0, so the id is empty.
        result.push_back ({ registry.tabGroup (index)[0], tab.label, tab.number, tab.colour });
        ++index;
    }
    return result;
}

std::vector<juce::StringArray> TabBar::groupsOf (const ScreenRegistry& registry)
{
    std::vector<juce::StringArray> result;
    for (int k = 0; k < (int) registry.getTabs().size(); ++k)
        result.push_back (registry.tabGroup (k));
    return result;
}

std::vector<TabBar::Tab> TabBar::defaultTabs()
{
    return tabsOf (ScreenRegistry::program());
}

TabBar::TabBar (const ScreenRegistry& registry)
    : tabs (tabsOf (registry)),
      tabGroups (groupsOf (registry))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

TabBar::~TabBar() = default;

// These are the groups of the program's registry; a bar built from another registry keeps its own
// in tabGroups.
const std::vector<juce::StringArray>& TabBar::groups()
{
    static const std::vector<juce::StringArray> table = groupsOf (ScreenRegistry::program());
    return table;
}

// Moves the highlight without calling onSelect. The match is case-sensitive (false means case is
// not ignored), the first group holding the id wins, and an id in no group leaves the highlight as
// it was.
void TabBar::setCurrentPanel (const juce::String& panelId)
{
    auto& g = tabGroups;
    for (int k = 0; k < (int) tabs.size() && k < (int) g.size(); ++k)
    {
        if (g[(size_t) k].contains (panelId, false))
        {
            if (k != currentIndex)
            {
                currentIndex = k;
                repaint();
            }
            return;
        }
    }
}

int TabBar::tabWidth() const
{
    // Whole-pixel division leaves a remainder at the right edge: 1000 pixels and six tabs give 166
    // each and 4 pixels over.
    return tabs.empty() ? 0 : getWidth() / (int) tabs.size();
}

int TabBar::tabAt (int x, int y) const
{
    const int n = (int) tabs.size();
    const int tw = tabWidth();
    // A zero width would divide by zero below, and a small negative x would round to 0 and hit the
    // first tab.
    if (n == 0 || tw <= 0 || y < 0 || y >= getHeight() || x < 0)
        return -1;
    const int i = x / tw;
    // Catches the remainder: with six tabs of 166, x 996 gives 6, which is no tab.
    return i < n ? i : -1;
}

juce::Rectangle<int> TabBar::getTabBounds (int index) const
{
    if (tabs.empty())
        return {};
    const int tw = tabWidth();
    return { index * tw, 0, tw, getHeight() };
}

void TabBar::mouseDown (const juce::MouseEvent& e)
{
    const int i = tabAt (e.x, e.y);
    if (i < 0)
        return;

    // The highlight moves before the callback runs, and a click on the current tab is reported
    // again.
    currentIndex = i;
    repaint();
    if (onSelect)
        onSelect (tabs[(size_t) i].id);
}

void TabBar::mouseMove (const juce::MouseEvent& e)
{
    const int i = tabAt (e.x, e.y);
    // Repaints only when the pointer enters another tab, not on each move.
    if (i != hoverIndex)
    {
        hoverIndex = i;
        repaint();
    }
}

void TabBar::mouseExit (const juce::MouseEvent&)
{
    if (hoverIndex != -1)
    {
        hoverIndex = -1;
        repaint();
    }
}

void TabBar::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setColour (Palette::surface);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 20.0f);
    g.setColour (Palette::darkLine);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), 20.0f, 1.0f);

    const int tw = tabWidth();
    for (int i = 0; i < (int) tabs.size(); ++i)
    {
        auto& tab = tabs[(size_t) i];
        const bool selected = i == currentIndex;
        const int x = i * tw;
        const int innerWidth = juce::jmax (0, tw - 16);
        const juce::Rectangle<float> inner ((float) (x + 8), 8.0f, (float) innerWidth, juce::jmax (0.0f, h - 16.0f));

        if (selected)
        {
            g.setColour (tab.colour.withAlpha ((juce::uint8) 0x24));
            g.fillRoundedRectangle (inner, 12.0f);
        }
        else if (i == hoverIndex)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0d));
            g.fillRoundedRectangle (inner, 12.0f);
        }

        // This is the circle's left edge, not its centre. For the first tab at width 166, the
        // inner width is 150 and cx is 70, so the 26-pixel circle is centred on 83.
        const float cx = (float) (x + 8 + innerWidth / 2 - 13);
        g.setColour (selected ? tab.colour : Palette::trackGrey);
        g.fillEllipse (cx, 12.0f, 26.0f, 26.0f);

        g.setColour (selected ? Palette::black.withAlpha ((juce::uint8) 0xd9) : Palette::bodyText);
        g.setFont (Fonts::sans (13.0f, true));
        g.drawText (tab.number, juce::Rectangle<int> (juce::roundToInt (cx), 12, 26, 26), juce::Justification::centred, true);

        g.setColour (selected ? juce::Colours::white : Palette::bodyText);
        g.setFont (Fonts::sans (13.0f, selected));
        // The label starts at 40, just below the circle's end at 38, and its area stops 8 pixels
        // above the bottom.
        g.drawText (tab.label, juce::Rectangle<int> (x + 8, 40, innerWidth, juce::jmax (0, getHeight() - 48)),
                    juce::Justification::centredTop, true);
    }
}
