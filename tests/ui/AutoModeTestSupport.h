#pragma once

// Helpers for the tests of the guided mode: finding its dialogs and answering them as the
// user does.

#include "app/MainComponent.h"
#include "guide/AutoGuideContent.h"
#include "guide/AutoStatusBar.h"
#include "guide/AutoStepList.h"
#include "tests/ui/MessageLoop.h"

#include <gtest/gtest.h>

#include <vector>

namespace automodetest
{
    inline void closeEveryModal()
    {
        while (auto* modal = juce::Component::getCurrentlyModalComponent())
            modal->exitModalState (0);
        testsupport::runMessageLoopFor (20);
    }

    // Every guide dialog still open (not closing).
    inline std::vector<AutoGuideContent*> openGuides()
    {
        std::vector<AutoGuideContent*> guides;
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* w = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (auto* content = dynamic_cast<AutoGuideContent*> (w->getContentComponent()))
                    if (w->isCurrentlyModal())
                        guides.push_back (content);
        return guides;
    }

    // The guide opened last: the topmost modal guide dialog.
    inline AutoGuideContent* newestGuide()
    {
        auto* manager = juce::ModalComponentManager::getInstance();
        for (int i = 0; i < manager->getNumModalComponents(); ++i) // 0 is the topmost
            if (auto* w = dynamic_cast<juce::DialogWindow*> (manager->getModalComponent (i)))
                if (auto* content = dynamic_cast<AutoGuideContent*> (w->getContentComponent()))
                    return content;
        return nullptr;
    }

    // Clicks a button of a dialog and waits until that dialog has gone.
    inline void answer (juce::Button& button)
    {
        juce::Component::SafePointer<juce::Component> window (button.getTopLevelComponent());
        button.triggerClick();
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return window == nullptr; }, 2000)) << "the dialog closes";
        testsupport::runMessageLoopFor (5);
    }

    inline void click (juce::Button& button)
    {
        button.triggerClick();
        testsupport::runMessageLoopFor (15);
    }

    // Clicks the bar's "확인하고 다음" as the user does and waits until the step's verdict has
    // come back from the judging thread and is shown.
    inline void judgeStep (MainComponent& main)
    {
        const int judged = main.getAutoJudgements();
        main.getAutoStatusBar()->getNextButton().triggerClick();
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return main.getAutoJudgements() > judged; }, 30000))
            << "the step's verdict arrives";
        testsupport::runMessageLoopFor (15);
    }

    // Goes to a step through the step list, as the user picks its row.
    inline void pickStep (MainComponent& main, int index)
    {
        click (main.getAutoStatusBar()->getStepsButton());
        auto* manager = juce::ModalComponentManager::getInstance();
        auto* w = dynamic_cast<juce::DialogWindow*> (manager->getModalComponent (0));
        ASSERT_NE (w, nullptr);
        auto* viewport = dynamic_cast<juce::Viewport*> (w->getContentComponent());
        ASSERT_NE (viewport, nullptr);
        auto* rows = dynamic_cast<AutoStepList::Rows*> (viewport->getViewedComponent());
        ASSERT_NE (rows, nullptr);
        answer (rows->getRowButton (index));
    }

    // The number in a verdict's text right after `before` (a sign allowed).
    inline double numberAfter (const juce::String& text, const juce::String& before)
    {
        return text.fromFirstOccurrenceOf (before, false, false).getDoubleValue();
    }
}
