#pragma once

#include "guide/AutoFlowEvaluation.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The raised grey of the guided mode's secondary buttons, with white text (the primary
// ones take stylePrimaryButton).
void styleSecondaryButton (juce::TextButton& button);

// The guided mode's bar under the panel area: the current step's counter and title, a
// stripe in the colour of the step's last check, and the mode's five commands (back,
// check and go on, the guide again, all steps, leave). What the commands do is the
// driver's: it installs the callbacks, and a button whose callback is empty does nothing.
//
// Threads: message thread only.
class AutoStatusBar : public juce::Component
{
public:
    AutoStatusBar();

    std::function<void()> onPrevious, onNext, onShowGuide, onShowSteps, onExit;

    // "단계 " index + 1 " / " count, with "  ·  필수" for a required step; the title; the
    // previous button enabled only past the first step. The state is the driver's.
    void setStep (int index, int count, const juce::String& title, bool required);

    void setState (AutoFlow::Verdict::State state);
    AutoFlow::Verdict::State getState() const noexcept { return state; }

    void paint (juce::Graphics&) override;
    void resized() override;

    // For the bar's tests.
    juce::Label& getStepLabel() noexcept            { return stepLabel; }
    juce::Label& getTitleLabel() noexcept           { return titleLabel; }
    juce::TextButton& getPreviousButton() noexcept  { return previousButton; }
    juce::TextButton& getNextButton() noexcept      { return nextButton; }
    juce::TextButton& getGuideButton() noexcept     { return guideButton; }
    juce::TextButton& getStepsButton() noexcept     { return stepsButton; }
    juce::TextButton& getExitButton() noexcept      { return exitButton; }

private:
    juce::Label stepLabel, titleLabel;
    juce::TextButton previousButton, nextButton, guideButton, stepsButton, exitButton;
    AutoFlow::Verdict::State state = AutoFlow::Verdict::notJudged;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoStatusBar)
};
