#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A question box whose keyboard answer is the safe one.
//
// JUCE puts the keyboard focus of an AlertWindow on its first button (every button has
// the same explicit focus order, so the leftmost wins), and a focused button takes Return
// before the box's own shortcuts. A box whose first button loses something ("덮어쓰기",
// "저장하지 않고 닫기") would then do it on Return. This puts the safe button first in
// the focus order and gives it the focus: Return (and Space, which no button takes)
// answers safely; the other buttons are chosen by the pointer, or by Tab and then Return.
//
// Message thread.
namespace SafeAnswer
{
    // Call once the box is modal (enterModalState with keyboard focus): the button that
    // returns safeResult becomes the box's first and focused one. Nothing when no button
    // returns safeResult.
    void focusSafeButton (juce::AlertWindow& box, int safeResult);
}
