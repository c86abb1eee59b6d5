/*
 * Checks the zoom buttons that ChartZoom adds to a chart: their place among the chart's children,
 * their styling, their bounds for a given plot, and the factor a click hands to a handler. The
 * tests that attach a ChartZoom call attachTo on a bare Host component first, and those that check
 * positions or click then call layout. The click test sends mouse events through a real window, so
 * hit testing and dispatch are covered along with the handlers.
 */
#include <gtest/gtest.h>

#include "app/TolmLookAndFeel.h"
#include "panels/charts/ChartZoom.h"
#include "tests/ui/ChartTestSupport.h"

#include <optional>

using namespace charttest;

namespace
{
    // A chart-like component that already has a child of its own.
    struct Host : juce::Component
    {
        // Added in the constructor, so this child holds index 0 before any zoom button is
        // attached.
        Host() { addAndMakeVisible (own); setBounds (0, 0, 400, 300); }
        juce::Component own;
    };
}

TEST (ChartZoom, AttachAddsStyledButtonsOnTopOfTheChart)
{
    Host host;
    ChartZoom zoom;
    zoom.attachTo (host, ChartZoom::XY);

    // JUCE paints children in index order and hit-tests them from the last, so indices 1 to 4 put
    // the buttons above the chart's own child.
    ASSERT_EQ (host.getNumChildComponents(), 5);
    EXPECT_EQ (host.getChildComponent (0), &host.own);
    EXPECT_EQ (host.getChildComponent (1), &zoom.yInButton);
    EXPECT_EQ (host.getChildComponent (2), &zoom.yOutButton);
    EXPECT_EQ (host.getChildComponent (3), &zoom.xInButton);
    EXPECT_EQ (host.getChildComponent (4), &zoom.xOutButton);

    for (auto* b : { &zoom.xInButton, &zoom.xOutButton, &zoom.yInButton, &zoom.yOutButton })
    {
        EXPECT_TRUE (b->isVisible());
        EXPECT_EQ (TolmLookAndFeel::buttonCornerRadius (*b), 4.0f);
        EXPECT_EQ (b->findColour (juce::TextButton::buttonColourId).getARGB(), 0x30ffffffu);
        EXPECT_EQ (b->findColour (juce::TextButton::textColourOffId).getARGB(), 0xffb8cce0u);
    }
    EXPECT_EQ (zoom.xInButton.getButtonText(), "X+");
    EXPECT_EQ (zoom.xOutButton.getButtonText(), "X-");
    EXPECT_EQ (zoom.yInButton.getButtonText(), "Y+");
    EXPECT_EQ (zoom.yOutButton.getButtonText(), "Y-");
}

TEST (ChartZoom, XOnlyShowsOnlyTheXPair)
{
    Host host;
    ChartZoom zoom;
    zoom.attachTo (host, ChartZoom::XOnly);

    // The host's own child plus the X pair.
    EXPECT_EQ (host.getNumChildComponents(), 3);
    EXPECT_EQ (zoom.xInButton.getParentComponent(), &host);
    EXPECT_EQ (zoom.xOutButton.getParentComponent(), &host);
    EXPECT_EQ (zoom.yInButton.getParentComponent(), nullptr);
    EXPECT_EQ (zoom.yOutButton.getParentComponent(), nullptr);

    zoom.layout ({ 52, 10, 300, 200 });
    EXPECT_TRUE (zoom.yInButton.getBounds().isEmpty());
    EXPECT_TRUE (zoom.yOutButton.getBounds().isEmpty());
}

TEST (ChartZoom, LayoutPlacesTheButtonsInThePlotCorners)
{
    struct Case { juce::Rectangle<int> plot; juce::Rectangle<int> xIn, xOut, yIn, yOut; };
    // Buttons are 20 x 16, 2 px from the plot's edges and from each other. In the first case the
    // plot ends at x = 1178 and y = 662, so "X-" starts at 1178 - 22 = 1156, "X+" at 1178 - 44 =
    // 1134, both at y = 662 - 18 = 644.
    const Case cases[] = {
        { { 52, 10, 1126, 652 }, { 1134, 644, 20, 16 }, { 1156, 644, 20, 16 }, { 54, 12, 20, 16 }, { 76, 12, 20, 16 } },
        { { 0, 0, 100, 50 }, { 56, 32, 20, 16 }, { 78, 32, 20, 16 }, { 2, 2, 20, 16 }, { 24, 2, 20, 16 } },
        { { 10, 10, 30, 20 }, { -4, 12, 20, 16 }, { 18, 12, 20, 16 }, { 12, 12, 20, 16 }, { 34, 12, 20, 16 } }, // not clamped
    };

    for (const auto& c : cases)
    {
        Host host;
        ChartZoom zoom;
        zoom.attachTo (host, ChartZoom::XY);
        zoom.layout (c.plot);
        EXPECT_EQ (zoom.xInButton.getBounds(), c.xIn);
        EXPECT_EQ (zoom.xOutButton.getBounds(), c.xOut);
        EXPECT_EQ (zoom.yInButton.getBounds(), c.yIn);
        EXPECT_EQ (zoom.yOutButton.getBounds(), c.yOut);
    }
}

TEST (ChartZoom, ClicksCallTheHandlersWithTheirFactors)
{
    Host host;
    ChartZoom zoom;
    zoom.attachTo (host, ChartZoom::XY);
    zoom.layout ({ 40, 20, 300, 200 });
    Mouse mouse (host);

    // Bounds are relative to the host, which is itself the window the mouse drives, so they need
    // no conversion.
    auto centre = [] (juce::Component& c) { return c.getBounds().getCentre().toFloat(); };

    // Without handlers a click does nothing.
    for (auto* b : { &zoom.xInButton, &zoom.xOutButton, &zoom.yInButton, &zoom.yOutButton })
        mouse.click (centre (*b));

    std::optional<float> x, y;
    zoom.onZoomX = [&] (float f) { x = f; };
    zoom.onZoomY = [&] (float f) { y = f; };

    struct Case { juce::TextButton* button; std::optional<float>* target; float factor; };
    for (auto c : { Case { &zoom.xInButton, &x, 0.8f }, Case { &zoom.xOutButton, &x, 1.25f },
                    Case { &zoom.yInButton, &y, 0.8f }, Case { &zoom.yOutButton, &y, 1.25f } })
    {
        // Both are cleared before each click, so a value left by the previous button can't pass
        // for this one's.
        x.reset();
        y.reset();
        mouse.click (centre (*c.button));
        ASSERT_TRUE (c.target->has_value()) << c.button->getButtonText();
        EXPECT_EQ (**c.target, c.factor);
        // The other axis' handler must stay silent.
        EXPECT_FALSE ((c.target == &x ? y : x).has_value());
    }

    // One step in and one step out give back the same span: 0.8 x 1.25 = 1.
    EXPECT_FLOAT_EQ (ChartZoom::zoomInFactor * ChartZoom::zoomOutFactor, 1.0f);
}

TEST (ChartZoom, ButtonsLeaveTheChartWithTheirZoom)
{
    Host host;
    {
        // Destroyed before the host: a JUCE component removes itself from its parent when it is
        // deleted, which leaves only the host's own child.
        ChartZoom zoom;
        zoom.attachTo (host, ChartZoom::XY);
        EXPECT_EQ (host.getNumChildComponents(), 5);
    }
    EXPECT_EQ (host.getNumChildComponents(), 1);
}
