#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The written guide of one screen: English title and Korean description (lines
// separated by a single line feed).
struct PanelInfo
{
    juce::String id;
    juce::String title;
    juce::String description;
};

// Every screen's guide, in the order of the program's screen registry (which holds the
// texts); built on first use, read-only afterwards, safe to call from any thread.
const std::vector<PanelInfo>& panelInfoTable();

// The guide of the screen with exactly this id (case-sensitive), or null.
const PanelInfo* findPanelInfo (const juce::String& id);
