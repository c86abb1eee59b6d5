/*
 * Styles a chart's zoom buttons, makes them children of the chart and turns clicks into calls to
 * its zoom handlers. attachTo stores the axis choice that layout reads, so it comes first.
 */
#include "panels/charts/ChartZoom.h"
#include "panels/common/Palette.h"

ChartZoom::ChartZoom() = default;

// Members go in reverse order: "Y-", "Y+", "X-", "X+", then onZoomY, then onZoomX. A
// button still inside its chart removes itself from it.
ChartZoom::~ChartZoom() = default;

void ChartZoom::attachTo (juce::Component& chart, Axes newAxes)
{
    axes = newAxes;

    juce::TextButton* buttons[] = { &yInButton, &yOutButton, &xInButton, &xOutButton };
    for (auto* button : buttons)
    {
        if (axes == XOnly && (button == &yInButton || button == &yOutButton))
            continue;

        button->getProperties().set ("cornerRadius", 4.0);
        button->setColour (juce::TextButton::buttonColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x30));
        button->setColour (juce::TextButton::textColourOffId, Palette::zoomButtonText);
        chart.addAndMakeVisible (*button);
    }

    // The handlers are looked up at click time, so a chart can set them after attachTo; while one
    // is empty, its buttons do nothing.
    xInButton.onClick  = [this] { if (onZoomX) onZoomX (zoomInFactor); };
    xOutButton.onClick = [this] { if (onZoomX) onZoomX (zoomOutFactor); };
    yInButton.onClick  = [this] { if (onZoomY) onZoomY (zoomInFactor); };
    yOutButton.onClick = [this] { if (onZoomY) onZoomY (zoomOutFactor); };
}

void ChartZoom::layout (juce::Rectangle<int> plot)
{
    constexpr int w = 20, h = 16;
    // X+ spans right - 44 to right - 24 and X- starts at right - 22, which leaves 2 pixels between
    // them and to the edges.
    xInButton.setBounds (plot.getX() + plot.getWidth() - 44, plot.getY() + plot.getHeight() - 18, w, h);
    xOutButton.setBounds (plot.getX() + plot.getWidth() - 22, plot.getY() + plot.getHeight() - 18, w, h);

    if (axes == XY)
    {
        yInButton.setBounds (plot.getX() + 2, plot.getY() + 2, w, h);
        yOutButton.setBounds (plot.getX() + 24, plot.getY() + 2, w, h);
    }
}
