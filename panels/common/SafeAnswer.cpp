#include "panels/common/SafeAnswer.h"

namespace SafeAnswer
{
    void focusSafeButton (juce::AlertWindow& box, int safeResult)
    {
        juce::Button* safe = nullptr;
        for (auto* child : box.getChildren())
        {
            auto* button = dynamic_cast<juce::Button*> (child);
            if (button == nullptr)
                continue;
            // AlertWindow gives each button its result as the command it triggers.
            const bool isSafe = button->getCommandID() == safeResult;
            // The focus traverser takes the lowest explicit order first (0 = none = last).
            button->setExplicitFocusOrder (isSafe ? 1 : 2);
            if (isSafe)
                safe = button;
        }
        if (safe == nullptr)
            return;

        // The box passes its focus on to its default child (now the safe button) whenever
        // its window gains the focus later; this covers the focus it already gave away.
        if (box.isShowing())
            safe->grabKeyboardFocus();
    }
}
