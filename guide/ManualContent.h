#pragma once

#include "guide/ManualPanel.h"

#include <utility>
#include <vector>

// The fixed text of the built-in manual, compiled into the program (UTF-8; nothing is
// read from files): the seven guide chapters, the troubleshooting chapter, the callouts
// that explain the buttons on each screen's picture and the example line of some
// screens' chapters; and the routine that turns a screen's written description into
// blocks.
//
// Threads: any; every call builds its result anew from constant tables.

using ManualCallouts = std::vector<std::pair<juce::String, juce::String>>;

// The guide chapters "1. 시작하기" .. "7. 타임 얼라인먼트", in order.
std::vector<ManualPanel::Chapter> manualGuideChapters();

// The troubleshooting chapter's title without its number ("문제 해결") and its blocks.
juce::String manualTroubleshootingTitle();
std::vector<ManualPanel::Block> manualTroubleshootingBlocks();

// The (button text, description) pairs of a screen's picture, in number order; each
// button text is exactly the text of a button on that screen. Empty for a screen without
// callouts or an unknown id (ids compared exactly).
ManualCallouts buttonHelpFor (const juce::String& panelId);

// The example line that ends a screen's chapter; empty for screens without one.
juce::String exampleFor (const juce::String& panelId);

// A screen's description in blocks: "[header]" lines become subheadings (text after the
// "]" starts a paragraph), "[팁]" starts tip text that ends up in notes until the next
// bracketed line, lines "1)" .. "9)" become numbered steps, other lines join into
// paragraphs (keeping their line breaks), and empty lines end a paragraph or a list.
std::vector<ManualPanel::Block> panelInfoToBlocks (const juce::String& description);
