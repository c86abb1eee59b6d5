#pragma once

#include "app/ScreenRegistry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The navigation column at the left edge of the main screen: the logo band on top, and
// below it a scrolling list of the screens grouped under the seven section titles, plus
// a row that starts the guided AUTO mode ("auto"). The rows and sections come from a
// screen registry (the program's by default). A click only reports the row's id
// through onSelect; the owner switches screens and moves the highlight with setSelected.
class SidebarComponent : public juce::Component
{
public:
    struct Item
    {
        juce::String id;      // empty for a section header
        juce::String label;   // for a header, the section title
        juce::String section; // the section the row belongs to; empty for a header
        bool isHeader = false;
        juce::Colour accent;  // transparent for a header
    };

    struct SectionSpan
    {
        int top = 0;    // y of the section's first row inside the list
        int height = 0; // total height of the section's rows
    };

    // One clickable row: tile with the initial, label and chevron. Its toggle state marks
    // the row of the visible screen; clicking does not toggle it.
    class NavRow : public juce::Button
    {
    public:
        NavRow (const juce::String& label, juce::Colour accent);

        void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

        juce::Colour accent;
        juce::String initial;
    };

    // The list inside the viewport: section boxes, titles and separators; parent of the rows.
    class ListContent : public juce::Component
    {
    public:
        explicit ListContent (SidebarComponent& owner);
        void paint (juce::Graphics&) override;

        SidebarComponent* owner;
    };

    static constexpr int logoBandHeight = 72;
    static constexpr int rowHeight = 54;
    static constexpr int headerHeight = 38;

    static const juce::Colour accentPalette[8];

    explicit SidebarComponent (const ScreenRegistry& registry = ScreenRegistry::program());
    ~SidebarComponent() override;

    // Highlights the row whose id equals this one exactly; every other row goes off.
    void setSelected (const juce::String& id);

    // Height of the whole list: 8 + 54 per row + 38 per header + 12.
    int getContentHeight() const;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Read access for the owner and tests.
    const std::vector<Item>& getItems() const                { return items; }
    const juce::String& getSelectedId() const                { return selectedId; }
    int getNumRows() const                                   { return rows.size(); }
    NavRow* getRow (int index) const                         { return rows[index]; }
    NavRow* findRow (const juce::String& id) const;
    juce::Viewport& getViewport()                            { return viewport; }
    const std::vector<SectionSpan>& getSectionSpans() const  { return sectionSpans; }

    std::function<void (const juce::String& id)> onSelect;

private:
    std::vector<Item> items;
    juce::String selectedId;
    juce::OwnedArray<NavRow> rows;
    juce::Viewport viewport;
    std::unique_ptr<ListContent> content;
    juce::Image logo;
    std::vector<SectionSpan> sectionSpans;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SidebarComponent)
};
