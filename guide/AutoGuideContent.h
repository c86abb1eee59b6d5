#pragma once

#include "guide/AutoFlowEvaluation.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The guide dialog of the guided mode ("AUTO 모드 안내"): the step's counter and title, its
// guide text with the figure that illustrates it, the verdict of the last check when
// there is one, and three buttons whose actions the driver supplies: go on or open the
// step's screen, skip or postpone, and (for the one step with a back target) go back.
//
// The dialog window owns the content; a button first copies its callback, then ends the
// window's modal state (the window and the content go away afterwards), then calls the
// copy, which may open the next guide at once. Esc or the close button call nothing.
//
// Threads: message thread only.
class AutoGuideContent : public juce::Component
{
public:
    // `confirmMovesOn`: the first button goes to the next step (after a verdict that lets
    // the installer go on) and says so, and the second keeps the step ("이 단계에 머물기");
    // otherwise the first opens the step's screen and the second moves on past the step.
    AutoGuideContent (const AutoFlow::Step& step, int index, int count, AutoFlow::Verdict verdict,
                      bool confirmMovesOn = false);

    // Opens the dialog and returns at once, before the user answers.
    static void show (const AutoFlow::Step& step, int index, int count, AutoFlow::Verdict verdict,
                      std::function<void()> onConfirm, std::function<void()> onLater,
                      std::function<void()> onBackToTarget, bool confirmMovesOn = false);

    // The content's size on a display with this user area.
    static juce::Rectangle<int> sizeForUserArea (juce::Rectangle<int> userArea);

    // Height of the scrolling body for a content this wide.
    int bodyHeightFor (int contentWidth) const;

    std::function<void()> onConfirm, onLater, onBackToTarget;

    void paint (juce::Graphics&) override;
    void resized() override;

    // For the dialog's tests.
    const AutoFlow::Step& getStep() const noexcept         { return *step; }
    const AutoFlow::Verdict& getVerdict() const noexcept   { return verdict; }
    bool showsVerdict() const;
    juce::TextButton& getConfirmButton() noexcept          { return confirmButton; }
    juce::TextButton& getLaterButton() noexcept            { return laterButton; }
    juce::TextButton& getBackButton() noexcept             { return backButton; }
    juce::Viewport& getViewport() noexcept                 { return viewport; }
    juce::Component& getBody() noexcept                    { return body; }
    juce::String getCounterText() const;
    // Where the verdict box lies in the body (empty when there is no verdict to show).
    juce::Rectangle<int> getVerdictBoxBounds() const;

private:
    // The scrolling part: the guide text, the figure with its caption, the verdict box.
    class Body : public juce::Component
    {
    public:
        explicit Body (AutoGuideContent& o) : owner (&o) {}
        void paint (juce::Graphics&) override;

    private:
        AutoGuideContent* owner;
    };

    void clicked (std::function<void()> AutoGuideContent::* callback);
    static int textWidthFor (int bodyWidth);
    // The verdict box in a body of this size: what the body paints and what the dialog
    // scrolls into view when it opens with a verdict.
    juce::Rectangle<int> verdictBoxFor (int bodyWidth, int bodyHeight) const;
    void revealVerdict();

    const AutoFlow::Step* step;
    int index, count;
    AutoFlow::Verdict verdict;
    juce::Viewport viewport;
    Body body { *this };
    juce::TextButton confirmButton, laterButton, backButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoGuideContent)
};
