#pragma once

#include "guide/PanelInfo.h"

#include <vector>

// Every screen's guide, in the order of the program's screen registry (which holds the
// texts); built on first use, read-only afterwards, safe to call from any thread.
const std::vector<PanelInfo>& panelInfoTable();

// The guide of the screen with exactly this id (case-sensitive), or null.
const PanelInfo* findPanelInfo (const juce::String& id);
