#include "app/HoverTooltip.h"
#include "platform/FrameTick.h"
#include "platform/XEventQueueWake.h"
#include "tests/ui/MessageLoop.h"

#include <gtest/gtest.h>

// The idle program's ticks on real windows under Xvfb: a FrameTick runs on its window's
// refresh ticks (inside the refresh timer's own pass, so no wake-up of its own) and on a
// timer of its own without a window; the tooltip window exists only while the mouse is in
// use.

namespace
{
    struct Window : public juce::DocumentWindow
    {
        Window() : juce::DocumentWindow ("idle tick test", juce::Colours::black, 0, true)
        {
            setUsingNativeTitleBar (false);
            setTitleBarHeight (0);
            setBounds (100, 100, 300, 200);
            setVisible (true);
        }
        void closeButtonPressed() override {}
    };

    // Tells whether a tick ran within a refresh tick's pass: every refresh (of the listened
    // window) marks a pass that lasts until a message posted from it runs.
    struct RefreshPasses : juce::ComponentPeer::VBlankListener
    {
        explicit RefreshPasses (juce::ComponentPeer& p) : peer (p) { peer.addVBlankListener (this); }
        ~RefreshPasses() override
        {
            if (juce::ComponentPeer::isValidPeer (&peer))
                peer.removeVBlankListener (this);
        }

        void onVBlank() override
        {
            ++refreshes;
            if (tickPending)
                ++ticksInPass;   // the tick came first in this pass
            inPass = true;
            juce::MessageManager::callAsync ([alive = std::weak_ptr<bool> (alive), this]
            {
                if (! alive.expired())
                    inPass = false;
            });
        }

        void tick()
        {
            ++ticks;
            if (inPass)
            {
                ++ticksInPass;
                return;
            }
            tickPending = true;
            juce::MessageManager::callAsync ([alive = std::weak_ptr<bool> (alive), this]
            {
                if (! alive.expired())
                    tickPending = false;
            });
        }

        juce::ComponentPeer& peer;
        std::shared_ptr<bool> alive = std::make_shared<bool> (true);
        bool inPass = false, tickPending = false;
        int refreshes = 0, ticks = 0, ticksInPass = 0;
    };
}

TEST (FrameTick, RunsOnTheRefreshTickNearestItsPeriod)
{
    struct Case { int sinceLast, period, frame; bool due; };
    const Case cases[] = {
        { 90, 100, 10, false }, { 95, 100, 10, true }, { 100, 100, 10, true },      // 100 Hz refresh
        { 96, 100, 16, true }, { 80, 100, 16, false }, { 64, 66, 10, true },       // 60 Hz, the meter
        { 60, 66, 10, false }, { 0, 1, 10, true }, { 499, 500, 10, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (FrameTick::isDue (c.sinceLast, c.period, c.frame), c.due)
            << c.sinceLast << " ms since the last run, period " << c.period << ", frame " << c.frame;
}

TEST (FrameTick, RunsInsideTheWindowsRefreshPassAndOnATimerOfItsOwnWithoutAWindow)
{
    juce::Component content;
    content.setSize (300, 200);
    int runs = 0;
    RefreshPasses* passes = nullptr;
    FrameTick tick (content, [&]
    {
        ++runs;
        if (passes != nullptr)
            passes->tick();
    });

    // No window: its own timer.
    tick.start (50);
    EXPECT_FALSE (tick.isOnFrames());
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return runs >= 3; }, 5000));

    {
        // In a window: the window's refresh ticks, each run inside a refresh pass.
        Window window;
        window.setContentNonOwned (&content, false);
        ASSERT_NE (content.getPeer(), nullptr);
        EXPECT_TRUE (tick.isOnFrames());
        RefreshPasses refresh (*content.getPeer());
        passes = &refresh;
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return refresh.ticks >= 8; }, 5000));
        testsupport::runPostedMessages (2);
        EXPECT_EQ (refresh.ticksInPass, refresh.ticks) << "a tick ran on a wake-up of its own";
        EXPECT_GT (refresh.refreshes, refresh.ticks) << "50 ms ticks ride 10-17 ms refreshes";

        // Stopped, it stays silent on the refresh ticks too.
        tick.stop();
        const int before = refresh.ticks;
        testsupport::runMessageLoopFor (200);
        EXPECT_EQ (refresh.ticks, before);
        tick.start (50);
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return refresh.ticks > before; }, 5000));
        passes = nullptr;
        window.clearContentComponent();
    }

    // The window is gone: back on its own timer.
    EXPECT_FALSE (tick.isOnFrames());
    const int before = runs;
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { return runs >= before + 2; }, 5000));
}

TEST (HoverTooltip, TheTooltipWindowExistsOnlyWhileTheMouseIsInUse)
{
    // Moving the pointer syncs with the server, which leaves its motion event in Xlib's
    // queue: the program's wake brings it to JUCE, as in the program.
    XEventQueueWake wake (10);
    Window window;
    juce::Component content;
    content.setSize (300, 200);
    juce::TextButton withTip ("tip");
    withTip.setTooltip ("a tip");
    withTip.setBounds (150, 0, 150, 200);
    content.addAndMakeVisible (withTip);
    window.setContentNonOwned (&content, false);
    testsupport::runMessageLoopFor (100);

    auto& desktop = juce::Desktop::getInstance();
    desktop.setMousePosition ({ 10, 10 });   // outside the window
    testsupport::runMessageLoopFor (100);

    HoverTooltip tooltips (content, 300, 200);
    EXPECT_EQ (tooltips.getWindow(), nullptr);

    // The mouse moves over the window: the tooltip window is there, then goes once the mouse
    // rests where no control has a tip.
    desktop.setMousePosition (content.localPointToGlobal (juce::Point<int> (50, 100)));
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return tooltips.getWindow() != nullptr; }, 3000));
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { return tooltips.getWindow() == nullptr; }, 3000));

    // Resting on a control with a tip: the tip shows and stays past the rest time.
    desktop.setMousePosition (withTip.localPointToGlobal (juce::Point<int> (70, 100)));
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&]
    {
        return tooltips.getWindow() != nullptr && tooltips.getWindow()->isVisible();
    }, 3000)) << "no tip";
    testsupport::runMessageLoopFor (500);
    ASSERT_NE (tooltips.getWindow(), nullptr);
    EXPECT_TRUE (tooltips.getWindow()->isVisible());
    window.clearContentComponent();
}
