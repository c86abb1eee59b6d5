#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class AudioEngine;

// The one table of the main window's screens. Each row says everything the shell needs
// to know about a screen: its id, its sidebar row and section, its step tab, the title
// line, the written guide of the information strip, and, for a screen that has no typed
// member in MainComponent, how to make it. The sidebar, the tab bar, the information
// strip and MainComponent all read this table; adding a screen is adding its row.
//
// Rows are in sidebar order. The program's registry is built on first use and is
// read-only afterwards (safe to read from any thread); tests build their own.
class ScreenRegistry
{
public:
    // Makes a screen that MainComponent owns without a typed member.
    using Factory = std::function<std::unique_ptr<juce::Component> (AudioEngine&)>;

    struct Row
    {
        juce::String id;            // short lower-case id, unique
        juce::String sidebarLabel;  // the sidebar's own label; empty: no sidebar row
        juce::String section;       // sidebar section and breadcrumb
        int tab = -1;               // index of the step tab whose group holds it; -1: none
        juce::String title;         // the title line above the panel area
        juce::String guideTitle;    // the information strip's title
        juce::String guide;         // the information strip's text (lines, no trailing LF)
        Factory make;               // null: MainComponent makes it as a typed member
    };

    // One numbered step tab of the tab bar.
    struct Tab
    {
        juce::String label;
        juce::String number;
        juce::Colour colour;
    };

    ScreenRegistry (std::vector<Row> rows, std::vector<Tab> tabs);

    // The program's screens and tabs.
    static const ScreenRegistry& program();

    const std::vector<Row>& getRows() const   { return rows; }
    const std::vector<Tab>& getTabs() const   { return tabs; }

    // The row with exactly this id (case-sensitive), or null.
    const Row* find (const juce::String& id) const;

    // The ids of the screens of one tab, in row order; the first is the one the tab opens.
    juce::StringArray tabGroup (int tab) const;

    // A copy with one more row at the end of its section (or at the very end when no row
    // has that section yet).
    ScreenRegistry withRow (Row row) const;

private:
    std::vector<Row> rows;
    std::vector<Tab> tabs;
};
