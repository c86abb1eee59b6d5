// This file reaches into JUCE's X11 layer, which JUCE exposes only on request, so it is
// built without the precompiled header.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/WindowEvents.h"

#include "platform/XEventQueueWake.h"

namespace
{
    ::Display* displayOrNull()
    {
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    }
}

namespace WindowEvents
{
    void paintNow (juce::Component& component)
    {
        auto* peer = component.getPeer();
        auto* display = displayOrNull();
        if (peer == nullptr || display == nullptr)
            return;

        auto* x = juce::X11Symbols::getInstance();
        const auto window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();

        // A paint still on its way to the server holds back the next one: wait for the
        // server, take its answer, then paint and send this one at once.
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            x->xSync (display, False);
        }
        juce::XWindowSystem::getInstance()->processPendingPaintsForWindow (window);
        peer->performAnyPendingRepaintsNow();

        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            x->xFlush (display);
        }
        // The sync read whatever events had come: JUCE's loop must still see them.
        XEventQueueWake::wakeIfEventsQueued();
    }
}
