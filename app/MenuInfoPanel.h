#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The information strip: the written guide of the visible screen, over the top of the
// panel area. The body scrolls when it does not fit. While the text fits, the strip lets
// every click through to the screen beneath it.
class MenuInfoPanel : public juce::Component
{
public:
    // The body text. Its layout is kept until the text or the width changes, so scrolling
    // and repaints from the screen beneath draw it without laying it out again.
    class BodyView : public juce::Component
    {
    public:
        void setText (const juce::String& newText);
        const juce::String& getText() const noexcept { return text; }

        // The text laid out at this width.
        const juce::TextLayout& layoutAt (int width) const;

        void paint (juce::Graphics&) override;

    private:
        juce::String text;
        mutable juce::TextLayout layout;
        mutable int layoutWidth = -1;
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
    const juce::String& getBody() const      { return body.getText(); }
    juce::Viewport& getViewport()            { return viewport; }
    const BodyView& getBodyView() const      { return body; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::String title;
    juce::Viewport viewport;
    BodyView body;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MenuInfoPanel)
};
