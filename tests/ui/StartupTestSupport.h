#pragma once

#include "app/ModeSelectContent.h"
#include "app/ModeSelectDialog.h"
#include "app/SplashScreen.h"
#include "tests/ui/ShellTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The start-up windows driven as the user meets them: the splash run to its end, a mode
// card clicked, and the windows a test left open closed.
namespace shelltest
{
    // Runs the splash's remaining ticks at once.
    inline void finishSplash (SplashScreen& splash)
    {
        splash.stopTimer();
        juce::Component::SafePointer<SplashScreen> safe (&splash);
        while (safe != nullptr)
            safe->timerCallback();
    }

    // Clicks a card as the mouse does: enter, press, release over it.
    inline void clickCard (ModeCard& card)
    {
        const juce::Point<float> p (100.0f, 100.0f);
        card.mouseEnter (mouseEventAt (card, p, {}));
        card.mouseDown (mouseEventAt (card, p));
        card.mouseUp (mouseEventAt (card, p));
    }

    // The manual-mode card of an open mode window.
    inline ModeCard& manualCardOf (ModeWindow& window)
    {
        return *dynamic_cast<ModeSelectContent*> (window.getContentComponent())->manualCard;
    }

    // Deletes the splash and mode windows a test left open (the framework would delete
    // them at shutdown).
    inline void closeStartupWindows()
    {
        while (auto* w = findTopLevel<ModeWindow>())
            delete w;
        while (auto* s = findTopLevel<SplashScreen>())
            delete s;
    }
}
