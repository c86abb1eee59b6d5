#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/UpdateDialog.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/ui/MessageLoop.h"

#include <vector>

namespace testsupport
{
    inline juce::StringArray strings (std::initializer_list<juce::String> items)
    {
        juce::StringArray result;
        for (auto& s : items)
            result.add (s);
        return result;
    }

    // Every open update window, oldest first.
    inline std::vector<juce::DocumentWindow*> updateWindows()
    {
        std::vector<juce::DocumentWindow*> found;

        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* w = dynamic_cast<juce::DocumentWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (dynamic_cast<UpdateDialog*> (w->getContentComponent()) != nullptr)
                    found.push_back (w);

        return found;
    }

    inline UpdateDialog* dialogOf (juce::DocumentWindow* window)
    {
        return window != nullptr ? dynamic_cast<UpdateDialog*> (window->getContentComponent()) : nullptr;
    }

    // The first direct child of the given type for which the predicate holds.
    template <typename ComponentType, typename Predicate>
    ComponentType* findChild (juce::Component& parent, Predicate&& predicate)
    {
        for (auto* child : parent.getChildren())
            if (auto* c = dynamic_cast<ComponentType*> (child))
                if (predicate (*c))
                    return c;

        return nullptr;
    }

    inline juce::TextButton* buttonWithText (juce::Component& parent, const char* utf8Text)
    {
        const auto text = juce::String::fromUTF8 (utf8Text);
        return findChild<juce::TextButton> (parent, [&] (juce::TextButton& b) { return b.getButtonText() == text; });
    }

    // Every label text of a component, in child order.
    inline juce::StringArray labelTexts (juce::Component& parent)
    {
        juce::StringArray texts;

        for (auto* child : parent.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                texts.add (label->getText());

        return texts;
    }

    inline juce::TextEditor* textEditorOf (juce::Component& parent)
    {
        return findChild<juce::TextEditor> (parent, [] (juce::TextEditor&) { return true; });
    }

    // Closes every update window at once (tests clean up after themselves).
    inline void deleteUpdateWindows()
    {
        for (auto* w : updateWindows())
            delete w;
    }

    // Pumps the message loop for the given time while counting how many turns of it ran a
    // posted call: a loop that stays responsive runs many.
    inline int countMessageLoopTurns (int milliseconds)
    {
        auto turns = std::make_shared<int> (0);
        auto pending = std::make_shared<bool> (false);
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

        while (juce::Time::getMillisecondCounter() < end)
        {
            if (! *pending)
            {
                *pending = true;
                juce::MessageManager::callAsync ([turns, pending] { ++*turns; *pending = false; });
            }

            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        }

        return *turns;
    }
}
