#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// One large clickable card of the start-up mode choice: icon circle with a letter, an
// optional pill, title, description, bullet lines and an action bar, all in the card's
// accent colour. A press released over the card is a click; one released elsewhere does
// nothing.
class ModeCard : public juce::Component
{
public:
    ModeCard (const juce::String& letter, const juce::String& tag, const juce::String& title,
              const juce::String& description, juce::StringArray bullets, juce::Colour accent,
              const juce::String& actionText);
    ~ModeCard() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // The action bar, in card coordinates (it does not move while pressed).
    juce::Rectangle<int> getActionBarBounds() const;

    std::function<void()> onClick;

    juce::String letter;
    juce::String tag;
    juce::String title;
    juce::String description;
    juce::String actionText;
    juce::StringArray bullets;
    juce::Colour accent;
    bool hovered = false;
    bool pressed = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModeCard)
};
