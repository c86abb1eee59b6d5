/*
 * Plots impedance and, when it has as many points as the frequencies, phase over a logarithmic
 * frequency axis and a linear ohms axis. setCurve stores the data and fits the ohms range;
 * gestures then change only the two views, and paint derives every pixel from them. The phase
 * curve has a fixed scale of its own and does not follow the ohms zoom. A drag needs the ranges
 * that mouseDown stored with press.
 */
#include "panels/charts/ImpedanceDisplay.h"
#include "panels/common/Palette.h"

#include "panels/charts/LogFrequencyAxis.h"
#include "panels/charts/PolylineReducer.h"
#include "platform/Fonts.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Every gesture on the ohms axis, dragging too: 0 .. 4000 ohm, at least 1 ohm high.
    LinearView::Limits ohmsLimits()
    {
        LinearView::Limits limits;
        limits.lowestMin = 0.0f;
        limits.highestMax = 4000.0f;
        limits.minSpan = 1.0f;
        return limits;
    }
}

ImpedanceDisplay::ImpedanceDisplay()
{
    zoom.attachTo (*this, ChartZoom::XY);
    // The buttons give no mouse position, so their factors go to the methods that zoom about the
    // middle of the view.
    zoom.onZoomX = [this] (float f) { zoomFrequency (f); };
    zoom.onZoomY = [this] (float f) { zoomOhms (f); };
}

void ImpedanceDisplay::setCurve (const std::vector<float>& f, const std::vector<float>& z, const std::vector<float>& p)
{
    freqs = f;
    impedance = z;
    phaseDeg = p;
    float largest = 0.0f;
    // Skips values that are not finite, since an infinite maximum would leave the ohms axis
    // without a usable scale.
    for (float v : impedance)
        if (std::isfinite (v))
            largest = std::max (largest, v);
    // Adds 10 % headroom but shows at least 32 ohm: a peak of 8 still gives 32, a peak of 100
    // gives 110. It must be set before resetView, which reads it.
    autoTop = std::max (32.0f, 1.1f * largest);
    resetView();
}

void ImpedanceDisplay::resetView()
{
    frequencies.set (20.0f, 20000.0f);
    ohms.set (0.0f, autoTop);
    repaint();
}

juce::Rectangle<float> ImpedanceDisplay::getPlotArea() const
{
    // The side margins hold the ohm labels and the phase scale, the bottom one the frequency
    // labels. A component of 600 x 300 leaves a plot of 500 x 256.
    return { 50.0f, 10.0f, (float) std::max (0, getWidth() - 100), (float) std::max (0, getHeight() - 44) };
}

void ImpedanceDisplay::zoomFrequency (float factor)
{
    frequencies.zoomAboutMiddle (factor);
    repaint();
}

void ImpedanceDisplay::zoomOhms (float factor)
{
    ohms.zoomAboutMiddle (factor, ohmsLimits());
    repaint();
}

float ImpedanceDisplay::ohmsToY (float z) const
{
    const auto plot = getPlotArea();
    // The visible span must not be zero: a reset shows at least 32 ohm and gestures pass a minimum
    // of 1. With 0 .. 32 ohm on a plot 256 high with its bottom at 266, 8 ohm is row 202.
    return plot.getBottom() - (z - ohms.getMin()) / (ohms.getMax() - ohms.getMin()) * plot.getHeight();
}

float ImpedanceDisplay::gridStep() const
{
    // About eight steps per view, in multiples of half an ohm: a span of 32 gives 4. The floor
    // matters for narrow views, where rounding can give 0 and the grid loop in paint would never
    // advance.
    return std::max (0.5f, std::round ((ohms.getMax() - ohms.getMin()) / 4.0f) / 2.0f);
}

juce::String ImpedanceDisplay::ohmsLabel (float value) const
{
    // A space and the ohm sign: "33O" (or a small "33Ω") reads as 330.
    const auto ohm = juce::String::fromUTF8 (" \xce\xa9");
    // With half-ohm steps whole values keep their decimal too, so neighbouring labels read alike.
    if (gridStep() < 1.0f)
        return juce::String (value, 1) + ohm;
    if (value == std::floor (value))
        return juce::String ((juce::int64) value) + ohm;
    return juce::String (value, 1) + ohm;
}

void ImpedanceDisplay::paint (juce::Graphics& g)
{
    g.fillAll (Palette::plotBackground);

    // The curve loops index both lists by the same i, so lists of unequal length show the prompt
    // as well.
    if (freqs.empty() || freqs.size() != impedance.size())
    {
        g.setColour (Palette::dimText);
        g.setFont (Fonts::sans (13.0f));
        g.drawText ("Connect R_ref, then press Measure", getLocalBounds(), juce::Justification::centred, true);
        g.setColour (Palette::lineGrey.withAlpha ((juce::uint8) 0x99));
        g.drawRect (juce::Rectangle<float> (1.0f, 1.0f, (float) getWidth() - 2.0f, (float) getHeight() - 2.0f), 1.0f);
        return;
    }

    const auto plot = getPlotArea();
    const LogFrequencyAxis axis = frequencies.axis (plot.getX(), plot.getWidth());
    const float freqMin = frequencies.getMinHz(), freqMax = frequencies.getMaxHz();
    const float ohmsMin = ohms.getMin(), ohmsMax = ohms.getMax();
    g.setFont (Fonts::named ("Consolas", 8.5f));

    const float s = gridStep();
    // Starts at the first multiple of the step inside the view, so lines stay on round values
    // while panning: from 5 ohm with step 4 the first line is 8.
    for (float v = std::ceil (ohmsMin / s) * s; v <= ohmsMax; v += s)
    {
        const float y = ohmsToY (v);
        if (y < plot.getY())
            break;
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x15));
        g.fillRect (plot.getX(), y, plot.getWidth(), 1.0f);
        g.setColour (Palette::dimText);
        g.drawText (ohmsLabel (v), juce::Rectangle<float> (0.0f, y - 7.0f, 48.0f, 14.0f), juce::Justification::centredRight, false);
    }

    for (double decade = 1.0; decade <= 10000.0; decade *= 10.0)
        for (double m : { 1.0, 2.0, 5.0 })
        {
            const auto f = (float) (m * decade);
            if (f < freqMin || f > freqMax)
                continue;
            const float x = axis.toX (f);
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x15));
            g.fillRect (x, plot.getY(), 1.0f, plot.getHeight());
            g.setColour (Palette::dimText);
            // The cast applies before the division, which loses nothing because the grid values
            // from 1000 up are whole thousands.
            const auto label = f >= 1000.0f ? juce::String ((int) f / 1000) + "k" : juce::String ((int) f);
            g.drawText (label, juce::Rectangle<float> (x - 14.0f, plot.getBottom() + 2.0f, 28.0f, 14.0f),
                        juce::Justification::centred, false);
        }

    {
        // Ends the clipping with this block, so that the phase scale can be drawn in the margin
        // afterwards.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (plot.toNearestInt());

        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x40));
        for (float ref : { 4.0f, 8.0f, 16.0f })
            if (ref > ohmsMin && ref < ohmsMax)
                g.fillRect (plot.getX(), ohmsToY (ref), plot.getWidth(), 1.0f);

        auto stroke = [&] (std::vector<juce::Point<float>>& points, juce::Colour colour, float width)
        {
            // Works on the caller's vector in place, which is why points is filled again before
            // the phase curve.
            PolylineReducer::reduceColumns (points);
            if (points.size() < 2)
                return;
            juce::Path path;
            path.startNewSubPath (points.front());
            for (std::size_t i = 1; i < points.size(); ++i)
                path.lineTo (points[i]);
            g.setColour (colour);
            g.strokePath (path, juce::PathStrokeType (width));
        };

        std::vector<juce::Point<float>> points;
        points.reserve (freqs.size());
        // Zero has no place on a logarithmic axis, so frequencies are raised to at least 1 Hz.
        for (std::size_t i = 0; i < freqs.size(); ++i)
            points.push_back ({ axis.toX (std::max (freqs[i], 1.0f)), ohmsToY (impedance[i]) });
        stroke (points, Palette::cyan, 2.0f);

        if (phaseDeg.size() == freqs.size())
        {
            points.clear();
            for (std::size_t i = 0; i < freqs.size(); ++i)
            {
                // Puts 0 degrees at mid-plot and 90 degrees 45 % of the height away; the 10 is the
                // plot's top from getPlotArea. At height 256 that is row 138 for 0 and about 23
                // for +90.
                const float y = plot.getHeight() / 2.0f + 10.0f - phaseDeg[i] / 90.0f * 0.45f * plot.getHeight();
                // Larger phases are held 2 pixels outside the plot, where the clip region hides
                // them.
                points.push_back ({ axis.toX (std::max (freqs[i], 1.0f)), juce::jlimit (8.0f, plot.getBottom() + 2.0f, y) });
            }
            stroke (points, Palette::yellow.withAlpha ((juce::uint8) 0xb2), 1.5f);
        }

        g.setColour (Palette::lineGrey.withAlpha ((juce::uint8) 0x99));
        g.drawRect (plot, 1.0f);
    }

    // The phase curve's own scale, in its colour, in the margin on the right.
    if (phaseDeg.size() == freqs.size())
    {
        g.setColour (Palette::yellow.withAlpha ((juce::uint8) 0xcc));
        for (int deg = -90; deg <= 90; deg += 45)
        {
            // Must stay the same formula as for the phase curve above, or the scale would no
            // longer match it.
            const float y = plot.getHeight() / 2.0f + 10.0f - (float) deg / 90.0f * 0.45f * plot.getHeight();
            g.fillRect (plot.getRight(), y, 4.0f, 1.0f);
            g.drawText ((deg > 0 ? "+" : "") + juce::String (deg) + juce::String::fromUTF8 ("°"),
                        juce::Rectangle<float> (plot.getRight() + 6.0f, y - 7.0f, 40.0f, 14.0f),
                        juce::Justification::centredLeft, false);
        }
    }
}

void ImpedanceDisplay::resized()
{
    zoom.layout (getPlotArea().toNearestInt());
}

void ImpedanceDisplay::mouseDown (const juce::MouseEvent& e)
{
    dragStart = e.position;
    // Both ranges are remembered because one drag pans both axes, each from its state at the
    // press.
    frequencies.press();
    ohms.press();
}

void ImpedanceDisplay::mouseDrag (const juce::MouseEvent& e)
{
    const auto plot = getPlotArea();
    // Avoids panning by a fraction of a plot that has practically no size.
    if (plot.getWidth() < 2.0f || plot.getHeight() < 2.0f)
        return;
    frequencies.dragBy (e.position.x - dragStart.x, plot.getWidth());
    ohms.dragBy (dragStart.y - e.position.y, plot.getHeight(), ohmsLimits());  // ohms grow upwards
    repaint();
}

void ImpedanceDisplay::mouseDoubleClick (const juce::MouseEvent&)
{
    resetView();
}

void ImpedanceDisplay::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto plot = getPlotArea();
    if (plot.getWidth() < 2.0f || plot.getHeight() < 2.0f || ! plot.contains (e.position))
        return;
    // Only the direction counts. The factors are reciprocal, so one step in and one out cancel
    // unless a limit intervenes.
    const float factor = wheel.deltaY > 0.0f ? 0.8f : 1.25f;
    if (e.mods.isCtrlDown())
    {
        // Passes the height of the mouse above the plot's bottom as a fraction, so a quarter of
        // the way up is 0.25, and zooms about the value there.
        ohms.zoomAbout (ohms.valueAt ((plot.getBottom() - e.position.y) / plot.getHeight()), factor, ohmsLimits());
    }
    else
    {
        frequencies.zoomAbout (frequencies.axis (plot.getX(), plot.getWidth()).toFrequency (e.position.x), factor);
    }
    repaint();
}
