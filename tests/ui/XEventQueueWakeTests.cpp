// A window event that an Xlib round trip has already read off the socket must still reach
// its window. The fixture puts a window manager's close request into exactly that state:
// it sends the request and syncs, which reads it into Xlib's queue and leaves the socket
// empty, so JUCE's socket-driven reader does not see it.

// Google Test before Xlib's headers, whose macros (None, Bool, ...) would break it.
#include <gtest/gtest.h>

#include "tests/ui/MessageLoop.h"

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/XEventQueueWake.h"
#include "tests/ui/XServerSupport.h"

#include <cstdio>
#include <poll.h>

namespace
{
    class CloseCountingWindow : public juce::DocumentWindow
    {
    public:
        CloseCountingWindow() : juce::DocumentWindow ("X queue test", juce::Colours::black, 0, true)
        {
            setUsingNativeTitleBar (false);
            setSize (200, 120);
            setVisible (true);
        }

        void closeButtonPressed() override { ++closeRequests; }

        int closeRequests = 0;
    };

    struct XQueueState
    {
        int queued = 0;
        bool socketReadable = false;
    };

    ::Display* display() { return juce::XWindowSystem::getInstance()->getDisplay(); }

    // Sends the window the close request of Alt+F4 (WM_DELETE_WINDOW) and syncs with the
    // server, as a painting round trip does.
    XQueueState queueCloseRequestUnseen (juce::Component& window)
    {
        auto* x = juce::X11Symbols::getInstance();
        auto* d = display();
        const auto handle = (::Window) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle();

        juce::XWindowSystemUtilities::ScopedXLock lock;
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.display = d;
        event.xclient.window = handle;
        event.xclient.message_type = x->xInternAtom (d, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) x->xInternAtom (d, "WM_DELETE_WINDOW", False);
        x->xSendEvent (d, handle, False, NoEventMask, &event);
        x->xSync (d, False);

        pollfd socket { x->xConnectionNumber (d), POLLIN, 0 };
        return { x->xEventsQueued (d, QueuedAlready), poll (&socket, 1, 0) > 0 };
    }
}

TEST (XEventQueueWake, AnEventReadIntoXlibsQueueReachesItsWindow)
{
    CloseCountingWindow window;
    ASSERT_NE (window.getPeer(), nullptr);
    // The window's own map and expose traffic is over once the server shows it painted.
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return xserver::screenShows (window); }, 20000))
        << "the X server never showed the window as painted";
    ASSERT_EQ (window.closeRequests, 0);

    // JUCE alone leaves the request there as long as nothing else makes the socket readable.
    // Any other event the server sends this process meanwhile (a late reply or error about a
    // window an earlier test destroyed, traffic of another window still open) wakes JUCE's
    // reader, which then drains Xlib's queue and hands the request on by chance. Such a round
    // shows nothing either way; the fixture is set again until one stays quiet.
    int handedOnByOtherTraffic = 0;
    for (;;)
    {
        const int before = window.closeRequests;
        const auto state = queueCloseRequestUnseen (window);
        ASSERT_GE (state.queued, 1);
        if (state.socketReadable)
        {
            ++handedOnByOtherTraffic;
        }
        else
        {
            testsupport::runMessageLoopFor (150);
            if (window.closeRequests == before)
                break;
            ++handedOnByOtherTraffic;
        }
        ASSERT_LT (handedOnByOtherTraffic, 5) << "other X traffic reached the process in every round: the fixture cannot "
                                                 "leave a request in Xlib's queue alone";
        // Let whatever woke the reader be handled before the next round.
        testsupport::runMessageLoopFor (50);
    }
    if (handedOnByOtherTraffic > 0)
        std::printf ("XEventQueueWake: %d round(s) woken by other X traffic\n", handedOnByOtherTraffic);
    const int beforeWake = window.closeRequests;

    XEventQueueWake wake (10);
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { return window.closeRequests == beforeWake + 1; }, 2000));
    testsupport::runMessageLoopFor (50);
    EXPECT_EQ (window.closeRequests, beforeWake + 1);
}

TEST (XEventQueueWake, WakesOnlyWhileEventsWait)
{
    XEventQueueWake wake (10);
    EXPECT_FALSE (wake.checkNow()) << "no windows: nothing to wake";

    // Creating and mapping a window leaves some of its own events in Xlib's queue; the
    // wakes get them handled, and their own messages with them, so the checks run dry
    // instead of waking each other for ever.
    CloseCountingWindow window;
    const auto settled = [&]
    {
        for (int i = 0; i < 20; ++i)
        {
            if (! wake.checkNow())
                return true;
            testsupport::runMessageLoopFor (50);
        }
        return false;
    };
    EXPECT_TRUE (settled());

    queueCloseRequestUnseen (window);
    EXPECT_TRUE (wake.checkNow());
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { return window.closeRequests == 1; }, 2000));
    EXPECT_TRUE (settled());
    EXPECT_EQ (window.closeRequests, 1);
}
