#pragma once

#include "app/ModeCard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The content of the start-up mode choice: header with logo, title and subtitle, the
// AUTO and manual cards, and a footer hint. Dragging anything but a card moves the window.
class ModeSelectContent : public juce::Component
{
public:
    ModeSelectContent();
    ~ModeSelectContent() override;

    // Every text the mode window shows (header, hint and both cards).
    static juce::StringArray displayTexts();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // Called with true by the AUTO card and false by the manual card.
    std::function<void (bool autoMode)> onChoice;

    std::unique_ptr<ModeCard> autoCard;
    std::unique_ptr<ModeCard> manualCard;

private:
    juce::Image logoImage;
    juce::ComponentDragger dragger;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModeSelectContent)
};
