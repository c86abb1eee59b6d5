#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The information strip: the written guide of the visible screen, over the top of the
// panel area. The body scrolls when it does not fit. While the text fits, the strip lets
// every click through to the screen beneath it.
class MenuInfoPanel : public juce::Component
{
public:
    class BodyView : public juce::Component
    {
    public:
        void paint (juce::Graphics&) override;
        juce::String text;
    };

    MenuInfoPanel();
    ~MenuInfoPanel() override;

    // Shows this title and body, scrolled to the top.
    void setInfo (const juce::String& title, const juce::String& body);

    // Height of the body text laid out at max(40, width) pixels, rounded up.
    int getContentHeight (int width) const;

    // Strip height that shows the whole text at this strip width.
    int getPreferredHeight (int width) const;

    const juce::String& getTitle() const     { return title; }
    const juce::String& getBody() const      { return body.text; }
    juce::Viewport& getViewport()            { return viewport; }
    const BodyView& getBodyView() const      { return body; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::String title;
    juce::Viewport viewport;
    BodyView body;

    // The last measured body height and the width it was measured at: a switch of screen
    // asks for the same width several times.
    mutable int measuredWidth = -1;
    mutable int measuredHeight = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MenuInfoPanel)
};
