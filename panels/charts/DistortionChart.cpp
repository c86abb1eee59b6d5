/*
 * Plots a sweep's distortion in percent over frequency, both axes logarithmic, with a legend and a
 * dashed noise floor, or a prompt while there is no valid result. The view is held by two range
 * objects, frequencies and percents, which the buttons, drags and the wheel change before asking
 * for a repaint; on percents, the getters named for Hz return percentages. paint takes the grid
 * and the traces from the same ranges and plot rectangle, so they line up. A new result leaves the
 * view as it is.
 */
#include "panels/charts/DistortionChart.h"
#include "panels/common/Palette.h"

#include "panels/charts/LogFrequencyAxis.h"
#include "platform/Fonts.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float plotLeft = 46.0f, plotTop = 14.0f;

    // Ties a colour and a stroke width to the SweepDistortion member that holds the values. A
    // pointer to member names the vector without an object, so the table stays constant while
    // paint applies it to the current result.
    struct Trace
    {
        const std::vector<float> SweepDistortion::* values;
        juce::Colour colour;
        float width;
    };

    // Back to front: H5, H4, H3, H2, rub & buzz, THD.
    const Trace traces[] = {
        { &SweepDistortion::h5Pct, Palette::yellow.withAlpha ((juce::uint8) 0x8c), 1.2f },
        { &SweepDistortion::h4Pct, Palette::purple.withAlpha ((juce::uint8) 0x8c), 1.2f },
        { &SweepDistortion::h3Pct, Palette::orange, 1.6f },
        { &SweepDistortion::h2Pct, Palette::cyan, 1.6f },
        { &SweepDistortion::rubBuzzPct, Palette::red, 2.0f },
        { &SweepDistortion::thdPct, Palette::green, 2.6f },
    };

    struct LegendEntry
    {
        const char* name;
        juce::Colour colour;
    };

    // The H4 and H5 entries are solid while their traces are translucent. The colours are listed
    // separately from those in traces, so a change to one table has to be made in the other.
    const LegendEntry legend[] = {
        { "THD", Palette::green },   { "H2", Palette::cyan },   { "H3", Palette::orange },
        { "H4", Palette::purple },   { "H5", Palette::yellow }, { "Rub&Buzz", Palette::red },
    };
}

DistortionChart::DistortionChart()
{
    zoom.attachTo (*this, ChartZoom::XY);
    zoom.onZoomX = [this] (float f) { zoomFrequency (f); };
    zoom.onZoomY = [this] (float f) { zoomPercent (f); };
}

void DistortionChart::setResult (const SweepDistortion& newResult)
{
    result = newResult;
    repaint();
}

void DistortionChart::clear()
{
    setResult (SweepDistortion());
}

juce::Rectangle<float> DistortionChart::getPlotArea() const
{
    // The margins are 46 on both sides, 14 above and 34 below: 592 x 248 leaves a 500 x 200 plot.
    // A component smaller than its margins gets a size of 0, not a negative one.
    const float w = std::max (0.0f, (float) getWidth() - 92.0f);
    const float h = std::max (0.0f, std::max (0.0f, (float) getHeight() - 28.0f) - 20.0f);
    return { plotLeft, plotTop, w, h };
}

void DistortionChart::zoomFrequency (float factor)
{
    frequencies.zoomAboutMiddle (factor);
    repaint();
}

void DistortionChart::zoomPercent (float factor)
{
    percents.zoomAboutMiddle (factor);
    repaint();
}

void DistortionChart::resetView()
{
    frequencies.set (defaultMinHz, defaultMaxHz);
    percents.set (defaultMinPct, defaultMaxPct);
    repaint();
}

float DistortionChart::percentToY (float pct) const
{
    const auto plot = getPlotArea();
    const float pctMin = percents.getMinHz(), pctMax = percents.getMaxHz();
    // Equal distances stand for equal ratios: with 0.01 to 100 in view the span is 4 decades, and
    // 1% lies halfway up. Zero and negative values have no logarithm and go to the bottom edge;
    // values outside the view land outside the plot.
    const float span = std::log10 (pctMax) - std::log10 (pctMin);
    if (! (span > 0.0f) || ! (pct > 0.0f))
        return plot.getBottom();
    return plot.getBottom() - plot.getHeight() * (std::log10 (pct) - std::log10 (pctMin)) / span;
}

juce::String DistortionChart::percentLabel (float v)
{
    // The decimals follow the size of the value: 0.002, 0.05, 0.3, then whole percents.
    if (v < 1.0f)
        return juce::String (v, v < 0.01f ? 3 : (v < 0.1f ? 2 : 1)) + "%";
    return juce::String ((int) v) + "%";
}

juce::String DistortionChart::frequencyLabel (float hz)
{
    if (hz < 1000.0f)
        return juce::String ((int) hz);
    // Cuts the fraction, so 1500 would read 1k; the grid values from 1000 up are whole thousands.
    return juce::String ((int) (hz / 1000.0f)) + "k";
}

std::vector<float> DistortionChart::gridValues (float lo, float hi, float firstDecade, float lastDecade)
{
    std::vector<float> values;
    // firstDecade must be above 0, or multiplying by ten would never end the loop. The factor
    // 1.0001 keeps rounding from dropping the last decade. Limits of 20 and 300 give 20, 30, 50,
    // 100, 200 and 300.
    for (double decade = firstDecade; decade <= lastDecade * 1.0001; decade *= 10.0)
        for (double m : { 1.0, 2.0, 3.0, 5.0 })
        {
            const auto v = (float) (m * decade);
            if (v >= lo && v <= hi)
                values.push_back (v);
        }
    return values;
}

void DistortionChart::paint (juce::Graphics& g)
{
    g.fillAll (Palette::plotBackground);
    const auto plot = getPlotArea();
    const LogFrequencyAxis axis = frequencies.axis (plot.getX(), plot.getWidth());
    const juce::Colour labelColour = Palette::dimText;

    g.setFont (Fonts::sans (9.5f));
    for (float f : gridValues (frequencies.getMinHz(), frequencies.getMaxHz(), 1.0f, 10000.0f))
    {
        const int x = (int) axis.toX (f);
        g.setColour (Palette::lineGrey.withAlpha ((juce::uint8) 0x59));
        g.fillRect ((float) x, plot.getY(), 1.0f, plot.getHeight());
        g.setColour (labelColour);
        g.drawText (frequencyLabel (f), juce::Rectangle<float> ((float) x - 18.0f, plot.getBottom() + 3.0f, 36.0f, 14.0f),
                    juce::Justification::centred, false);
    }

    for (float v : gridValues (percents.getMinHz(), percents.getMaxHz(), 0.0001f, 100.0f))
    {
        const float y = percentToY (v);
        // The 1% line is drawn stronger than the others, as a reference.
        g.setColour (Palette::lineGrey.withAlpha ((juce::uint8) (std::abs (v - 1.0f) < 0.0001f ? 0xb2 : 0x4c)));
        g.fillRect (plot.getX(), y, plot.getWidth(), 1.0f);
        g.setColour (labelColour);
        g.drawText (percentLabel (v), juce::Rectangle<float> (0.0f, y - 7.0f, plot.getX() - 5.0f, 14.0f),
                    juce::Justification::centredRight, false);
    }

    if (result.valid)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (plot.toNearestInt());

        std::vector<juce::Point<float>> points;
        for (const auto& trace : traces)
        {
            const auto& values = result.*(trace.values);
            // Values and frequencies are paired by index, so a trace whose length differs from
            // freqs is left out.
            if (values.size() != result.freqs.size() || values.empty())
                continue;

            points.clear();
            // Values at or below 0 have no place on a logarithmic axis and are dropped; the line
            // then joins the points on either side directly.
            for (std::size_t i = 0; i < values.size(); ++i)
                if (values[i] > 0.0f)
                    points.push_back ({ axis.toX (std::max (result.freqs[i], 1.0f)),
                                        percentToY (std::max (values[i], 0.00001f)) });
            if (points.size() < 2)
                continue;

            juce::Path path;
            path.startNewSubPath (points.front());
            for (std::size_t i = 1; i < points.size(); ++i)
                path.lineTo (points[i]);
            g.setColour (juce::Colour (trace.colour));
            g.strokePath (path, juce::PathStrokeType (trace.width, juce::PathStrokeType::curved));
        }

        if (result.noiseFloorPct > 0.0f)
        {
            const float y = percentToY (result.noiseFloorPct);
            g.setColour (Palette::dimText.withAlpha ((juce::uint8) 0x80));
            // Dashes of 4 pixels with gaps of 4, the last one shortened to end at the plot's edge.
            for (float x = plot.getX(); x < plot.getRight(); x += 8.0f)
                g.fillRect (x, y, std::min (4.0f, plot.getRight() - x), 1.0f);
        }
    }

    if (result.valid)
    {
        g.setFont (Fonts::sans (10.5f, true));
        float x = plot.getX() + 50.0f;
        for (const auto& entry : legend)
        {
            const juce::String name (entry.name);
            g.setColour (juce::Colour (entry.colour));
            g.fillRect (x, plot.getY() + 6.0f, 14.0f, 3.0f);
            g.drawText (name, juce::Rectangle<float> (x + 18.0f, plot.getY(), 70.0f, 14.0f),
                        juce::Justification::centredLeft, false);
            // The advance is estimated from the name's length: 59 pixels for THD, 50 for H2.
            x += 9.0f * (float) name.length() + 32.0f;
        }
    }
    else
    {
        g.setColour (labelColour);
        g.setFont (Fonts::sans (13.0f));
        g.drawText (juce::String::fromUTF8 ("'Start Sweep'을 눌러 측정하세요 — 스윕 한 번으로 전 대역 왜율이 나옵니다."),
                    getLocalBounds(), juce::Justification::centred, true);
    }

    g.setColour (Palette::lineGrey.withAlpha ((juce::uint8) 0x99));
    g.drawRect (plot, 1.0f);
}

void DistortionChart::resized()
{
    zoom.layout (getPlotArea().toNearestInt());
}

void DistortionChart::mouseDown (const juce::MouseEvent& e)
{
    dragStart = e.position;
    // Both ranges are told of the press, because mouseDrag hands them the whole distance from
    // dragStart, not the step since the last event.
    frequencies.press();
    percents.press();
}

void DistortionChart::mouseDrag (const juce::MouseEvent& e)
{
    const auto plot = getPlotArea();
    if (plot.getWidth() < 2.0f || plot.getHeight() < 2.0f)
        return;

    frequencies.dragBy (e.position.x - dragStart.x, plot.getWidth());

    // The percent axis grows upwards: a drag down shows higher values, as a drag to the
    // left does on the frequency axis.
    percents.dragBy (dragStart.y - e.position.y, plot.getHeight());
    repaint();
}

void DistortionChart::mouseDoubleClick (const juce::MouseEvent&)
{
    resetView();
}

void DistortionChart::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto plot = getPlotArea();
    if (plot.getWidth() < 2.0f || plot.getHeight() < 2.0f)
        return;
    const auto p = e.position;
    if (p.x < plot.getX() || p.x >= plot.getRight() || p.y < plot.getY() || p.y >= plot.getBottom())
        return;

    const float factor = wheel.deltaY > 0.0f ? 0.8f : 1.25f;
    if (e.mods.isCtrlDown())
    {
        // The inverse of percentToY: the cursor's share of the height becomes an exponent, so
        // halfway up a view of 0.01 to 100 is 0.01 x 10000^0.5 = 1%. The zoom is centred on that
        // value.
        const float a = percents.getMinHz()
                        * std::pow (percents.getMaxHz() / percents.getMinHz(),
                                    (plot.getBottom() - p.y) / std::max (plot.getHeight(), 1.0f));
        percents.zoomAbout (a, factor);
    }
    else
    {
        frequencies.zoomAbout (frequencies.axis (plot.getX(), plot.getWidth()).toFrequency (p.x), factor);
    }
    repaint();
}
