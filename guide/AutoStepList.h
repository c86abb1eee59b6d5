#pragma once

#include "guide/AutoFlowEvaluation.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The guided mode's list of every step ("AUTO 모드 — 전체 단계"): one row per step with a
// dot in the colour of its state, the current step's row highlighted. A click on a row
// closes the list and then calls the pick callback with the row's step index; Esc or
// the close button pick nothing. The list shows the states as they were when it opened.
//
// Threads: message thread only.
class AutoStepList
{
public:
    // Opens the list and returns at once.
    static void show (int current, const std::vector<AutoFlow::Verdict::State>& states,
                      std::function<void (int)> onPick);

    // The rows, as the list's viewport shows them.
    class Rows : public juce::Component
    {
    public:
        Rows (int current, std::vector<AutoFlow::Verdict::State> states, std::function<void (int)> onPick);

        void paint (juce::Graphics&) override;
        void resized() override;

        juce::TextButton& getRowButton (int i) { return *rowButtons[i]; }
        int getNumRows() const noexcept        { return rowButtons.size(); }

    private:
        void picked (int index);

        int current;
        std::vector<AutoFlow::Verdict::State> states;
        std::function<void (int)> onPick;
        juce::OwnedArray<juce::TextButton> rowButtons;
    };

    // The viewport that shows fresh rows (what show() puts in its window).
    static std::unique_ptr<juce::Viewport> makeContent (int current, const std::vector<AutoFlow::Verdict::State>& states,
                                                        std::function<void (int)> onPick);
};
