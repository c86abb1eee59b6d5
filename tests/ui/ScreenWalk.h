#pragma once

// Walks every screen of a main component's registry, so that tests of all screens cover
// the screens added later without being told about them.

#include "app/MainComponent.h"
#include "app/ScreenRegistry.h"
#include "panels/common/ScreenHooks.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace screenwalk
{
    // Shows each screen of the registry in turn in the main component's panel area and
    // calls visit with its row and the screen. A screen that refuses to open now is placed
    // and shown directly (its refusal is handed to visit), so that no message box opens.
    inline void forEachScreen (MainComponent& main,
                               const std::function<void (const ScreenRegistry::Row&, juce::Component&,
                                                         const ScreenHooks::Refusal*)>& visit)
    {
        for (auto& row : main.getRegistry().getRows())
        {
            auto* screen = main.findPanel (row.id);
            if (screen == nullptr)
                continue;

            std::optional<ScreenHooks::Refusal> refusal;
            if (auto* hooks = dynamic_cast<ScreenHooks*> (screen))
                refusal = hooks->refuseToOpen();

            if (refusal)
            {
                // Shown by hand in place of the screen on show, which steps aside meanwhile.
                auto* current = main.findPanel (main.getCurrentPanelId());
                const bool currentWasVisible = current != nullptr && current != screen && current->isVisible();
                if (currentWasVisible)
                    current->setVisible (false);
                const bool wasVisible = screen->isVisible();
                screen->setBounds (main.getPanelArea());
                screen->setVisible (true);
                visit (row, *screen, &*refusal);
                screen->setVisible (wasVisible);
                if (currentWasVisible)
                    current->setVisible (true);
            }
            else
            {
                main.showPanel (row.id);
                visit (row, *screen, nullptr);
            }
        }
    }

    // Calls visit for c and every descendant that is visible (its own flag and all of its
    // parents' up to c).
    inline void forEachVisible (juce::Component& c, const std::function<void (juce::Component&)>& visit)
    {
        visit (c);
        for (auto* child : c.getChildren())
            if (child->isVisible())
                forEachVisible (*child, visit);
    }

    // The texts a component shows by itself: a label's, a button's, every item of a combo
    // box, an editor's text, and its tooltip. Appends them with where they came from.
    inline void addOwnTexts (juce::Component& c, juce::StringArray& texts, juce::StringArray& sources)
    {
        auto add = [&] (const juce::String& text, const juce::String& what)
        {
            if (text.isNotEmpty())
            {
                texts.add (text);
                sources.add (what);
            }
        };
        const auto name = juce::String (typeid (c).name()) + " " + c.getName();

        if (auto* label = dynamic_cast<juce::Label*> (&c))
            add (label->getText(), "label of " + name);
        if (auto* button = dynamic_cast<juce::Button*> (&c))
            add (button->getButtonText(), "button " + name);
        if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
        {
            for (int i = 0; i < box->getNumItems(); ++i)
                add (box->getItemText (i), "item of " + name);
            add (box->getTextWhenNothingSelected(), "empty text of " + name);
        }
        if (auto* editor = dynamic_cast<juce::TextEditor*> (&c))
            add (editor->getText(), "editor " + name);
        if (auto* tip = dynamic_cast<juce::SettableTooltipClient*> (&c))
            add (tip->getTooltip(), "tooltip of " + name);
    }
}
