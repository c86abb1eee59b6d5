#pragma once

#include "panels/common/PanelActivity.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Stands in for a screen that is not built yet: shows the screen's title and written
// guide (given by the shell) and has no activity of its own (stopActivity only counts
// the calls).
class PlaceholderPanel : public juce::Component,
                         public PanelActivity
{
public:
    PlaceholderPanel (const juce::String& panelId, const juce::String& title, const juce::String& description);
    ~PlaceholderPanel() override;

    void stopActivity() override;

    const juce::String& getPanelId() const   { return panelId; }
    int getStopCount() const                 { return stopCount; }

    void paint (juce::Graphics&) override;

private:
    juce::String panelId;
    juce::String title;
    juce::String description;
    int stopCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaceholderPanel)
};
