#pragma once

#include "app/ScreenRegistry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The strip of numbered step tabs along the bottom of the main screen (six in the
// program), read from a screen registry. Each tab stands for the group of screens whose
// registry rows name it and carries the id of the group's first screen. A click
// highlights the tab and reports that id through onSelect; setCurrentPanel moves the
// highlight to the tab whose group holds a screen shown by any other route.
class TabBar : public juce::Component
{
public:
    struct Tab
    {
        juce::String id;
        juce::String label;
        juce::String number;
        juce::Colour colour;
    };

    explicit TabBar (const ScreenRegistry& registry = ScreenRegistry::program());
    ~TabBar() override;

    // The screen ids of each tab of the program's registry, by tab index; built once.
    static const std::vector<juce::StringArray>& groups();

    // The program's six tabs, in order.
    static std::vector<Tab> defaultTabs();

    // The tabs and the screen groups of a registry.
    static std::vector<Tab> tabsOf (const ScreenRegistry&);
    static std::vector<juce::StringArray> groupsOf (const ScreenRegistry&);

    // Highlights the first tab whose group holds this id; an id in no group changes nothing.
    void setCurrentPanel (const juce::String& panelId);

    // The tab under a point, -1 for none.
    int tabAt (int x, int y) const;
    juce::Rectangle<int> getTabBounds (int index) const;

    int getCurrentIndex() const                { return currentIndex; }
    int getHoverIndex() const                  { return hoverIndex; }
    const std::vector<Tab>& getTabs() const    { return tabs; }

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

    std::function<void (const juce::String& id)> onSelect;

private:
    int tabWidth() const;

    std::vector<Tab> tabs;
    std::vector<juce::StringArray> tabGroups;
    int currentIndex = 0;
    int hoverIndex = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TabBar)
};
