/*
 * Draws a phase curve over a log frequency axis and, when showCoherence is set, a filled coherence
 * curve in a second plot below it. The wheel, drags, double-clicks and the zoom callback change
 * one shared view and ask for a repaint. Painting derives the axes of both plots from that view,
 * and both have the same left edge and width, so a frequency stands at the same x in each. A
 * value's frequency follows from its index alone, through binHz.
 */
#include "panels/charts/PhaseCoherenceStrip.h"

#include "panels/common/Palette.h"

#include "panels/charts/PolylineReducer.h"
#include "platform/Fonts.h"

#include <cmath>

namespace
{
    // Leaves room for the value labels, which end at x = 38. The plots are the component's width
    // less 46, so 4 pixels stay free on the right.
    constexpr int plotX = 42;

    const float gridFrequencies[] = { 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000 };

    juce::Font gridFont()  { return Fonts::named ("Consolas", 8.5f); }
    juce::Font titleFont() { return Fonts::sans (9.5f, true); }
}

PhaseCoherenceStrip::PhaseCoherenceStrip()
{
    zoom.attachTo (*this, ChartZoom::XOnly);
    zoom.onZoomX = [this] (float factor) { zoomFrequency (factor); };
}

PhaseCoherenceStrip::~PhaseCoherenceStrip() = default;

void PhaseCoherenceStrip::setData (const std::vector<float>& phaseDeg, const std::vector<float>& coherenceIn, double rate)
{
    phase = phaseDeg;
    coherence = coherenceIn;
    // A rate of zero, below zero or NaN becomes 48000, so binHz works from a positive rate.
    sampleRate = rate > 0.0 ? rate : 48000.0;
    repaint();
}

void PhaseCoherenceStrip::clear()
{
    phase.clear();
    coherence.clear();
    repaint();
}

//==============================================================================
juce::Rectangle<int> PhaseCoherenceStrip::phaseArea() const
{
    const int w = getWidth(), h = getHeight();
    const int innerHeight = juce::jmax (0, h - 4);
    // At a height of 200 the phase plot is 96 high with coherence on and 182 without. In the
    // second case it ends at 184, and the frequency labels take 186 .. 198 below it.
    const int height = showCoherence ? juce::jmin (innerHeight, h / 2 - 4) : juce::jmax (0, h - 18);
    return { plotX, 2, juce::jmax (0, w - 46), juce::jmax (0, height) };
}

juce::Rectangle<int> PhaseCoherenceStrip::coherenceArea() const
{
    if (! showCoherence)
        return {};

    const int w = getWidth(), h = getHeight();
    const int innerHeight = juce::jmax (0, h - 4);
    // At a height of 200, k is 86 and the plot covers 112 .. 198, leaving 14 pixels below the
    // phase plot, which ends at 98. Below a height of 30, k is 0 and paint leaves the coherence
    // plot out.
    const int k = juce::jmax (0, juce::jmin (innerHeight, h / 2 - 14));
    return { plotX, innerHeight - k + 2, juce::jmax (0, w - 46), k };
}

LogFrequencyAxis PhaseCoherenceStrip::axisFor (juce::Rectangle<int> plot) const
{
    // Built from the current view on each call, so nothing has to be updated after a zoom or a
    // pan.
    return view.axis ((float) plot.getX(), (float) plot.getWidth());
}

float PhaseCoherenceStrip::xForFrequency (float hz, juce::Rectangle<int> plot) const
{
    return axisFor (plot).toXClamped (hz);
}

float PhaseCoherenceStrip::binHz (size_t size) const
{
    // The values run from 0 Hz to half the rate with both ends included, hence size - 1 steps:
    // 1025 values at 48000 lie 24000 / 1024 = 23.4375 Hz apart. The lower bound of 1 keeps a
    // single value from dividing by zero.
    return (float) (sampleRate * 0.5 / (double) juce::jmax ((size_t) 1, size - 1));
}

int PhaseCoherenceStrip::plotWidth() const
{
    // Must match the width in phaseArea and coherenceArea, or a dragged frequency would drift away
    // from the mouse.
    return juce::jmax (0, getWidth() - 46);
}

void PhaseCoherenceStrip::resized()
{
    zoom.layout (phaseArea());
}

//==============================================================================
void PhaseCoherenceStrip::zoomFrequency (float factor)
{
    // The negated comparison also rejects NaN, so the view is scaled by positive, finite factors
    // only.
    if (! (factor > 0.0f) || ! std::isfinite (factor))
        return;

    view.zoomAboutMiddle (factor);
    repaint();
}

void PhaseCoherenceStrip::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const int pw = plotWidth();
    if (pw < 2)
        return;

    // Only the direction counts, not how far the wheel turned. One step in and one step out
    // cancel, as 0.8 x 1.25 = 1, unless the view's limits cut in.
    const float factor = wheel.deltaY > 0.0f ? 0.8f : 1.25f;
    const auto axis = axisFor (phaseArea());
    // With the pointer beside the plot, over the value labels for instance, the nearest plot edge
    // becomes the anchor. The phase plot's axis also serves a pointer over the coherence plot, as
    // both share their horizontal extent.
    const float anchor = axis.toFrequency (juce::jlimit (axis.getLeft(), axis.getLeft() + axis.getWidth(), e.position.x));
    view.zoomAbout (anchor, factor);
    repaint();
}

void PhaseCoherenceStrip::mouseDown (const juce::MouseEvent& e)
{
    dragStart = e.position;
    // Goes with dragStart: mouseDrag measures from that position and needs the range as it was at
    // the same moment.
    view.press();
}

void PhaseCoherenceStrip::mouseDrag (const juce::MouseEvent& e)
{
    const int pw = plotWidth();
    if (pw < 2)
        return;

    // Passes the whole distance since the press, not the step since the last event, because the
    // pan starts from the pressed range.
    view.dragBy (e.position.x - dragStart.x, (float) pw);
    repaint();
}

void PhaseCoherenceStrip::mouseDoubleClick (const juce::MouseEvent&)
{
    view.set (20.0f, 20000.0f);
    repaint();
}

//==============================================================================
void PhaseCoherenceStrip::drawFrequencyGrid (juce::Graphics& g, juce::Rectangle<int> plot, bool withLabels) const
{
    const auto axis = axisFor (plot);
    g.setFont (gridFont());

    for (float hz : gridFrequencies)
    {
        // Skipped here because toXClamped would otherwise pile the lines outside the view onto the
        // plot's edges.
        if (! axis.contains (hz))
            continue;

        const float x = axis.toXClamped (hz);
        g.setColour (Palette::white.withAlpha ((juce::uint8) 0x14));
        g.fillRect ((int) x, plot.getY(), 1, plot.getHeight());

        if (withLabels)
        {
            g.setColour (Palette::dimText);
            g.drawText (LogFrequencyAxis::gridLabel (hz), juce::Rectangle<int> ((int) (x - 16.0f), plot.getBottom() + 2, 32, 12),
                        juce::Justification::centred, false);
        }
    }

    g.setColour (Palette::lineGrey.withAlpha ((juce::uint8) 0x99));
    g.drawRect (plot, 1);
}

void PhaseCoherenceStrip::paint (juce::Graphics& g)
{
    const auto phasePlot = phaseArea();
    const auto coherencePlot = coherenceArea();
    if (phasePlot.isEmpty())
        return; // no room for a plot: nothing is drawn

    // A strip too low for its coherence plot shows the phase alone.
    const bool withCoherence = showCoherence && ! coherencePlot.isEmpty();

    g.fillAll (Palette::black);
    g.setColour (Palette::plotBackground);
    g.fillRect (phasePlot);
    if (withCoherence)
        g.fillRect (coherencePlot);

    // Phase grid.
    const float phaseBottom = (float) phasePlot.getBottom(), phaseHeight = (float) phasePlot.getHeight();
    // Maps -180 to the bottom edge and 180 to the top. With the bottom at 98 and a height of 96,
    // 90 degrees lies at 98 - 0.75 x 96 = 26. Values beyond +-180 are not held and land outside
    // the plot.
    auto phaseY = [&] (float degrees) { return phaseBottom - (degrees + 180.0f) / 360.0f * phaseHeight; };

    g.setFont (gridFont());
    for (int d : { -180, -90, 0, 90, 180 })
    {
        const float y = phaseY ((float) d);
        g.setColour (Palette::white.withAlpha ((juce::uint8) (d == 0 ? 0x28 : 0x14)));
        g.fillRect (phasePlot.getX(), (int) y, phasePlot.getWidth(), 1);
        g.setColour (Palette::dimText);
        g.drawText (juce::String (d), juce::Rectangle<int> (0, (int) (y - 6.0f), 38, 12), juce::Justification::centredRight, false);
    }

    // Tests showCoherence rather than withCoherence because phaseArea chooses its height by the
    // same flag, and only the taller layout reserves the label row.
    drawFrequencyGrid (g, phasePlot, ! showCoherence);

    // Phase curve: straight lines through every bin inside the view.
    if (phase.size() >= 2)
    {
        const auto axis = axisFor (phasePlot);
        const float df = binHz (phase.size());

        // The coherence curve fills the same points later, so each curve empties them first.
        points.clear();
        for (size_t i = 0; i < phase.size(); ++i)
        {
            const float f = (float) i * df;
            // A bin that is not finite is left out, and the line then runs straight between its
            // neighbours.
            if (axis.contains (f) && std::isfinite (phase[i]))
                points.emplace_back (axis.toXClamped (f), phaseY (phase[i]));
        }
        PolylineReducer::reduceColumns (points);
        PolylineReducer::dropStraightRuns (points);

        if (! points.empty())
        {
            juce::Path path;
            // A JUCE path stores a marker and two coordinates for each line, hence three elements
            // per point.
            path.preallocateSpace ((int) points.size() * 3 + 3);
            path.startNewSubPath (points.front());
            for (size_t i = 1; i < points.size(); ++i)
                path.lineTo (points[i]);

            g.setColour (Palette::yellow);
            g.strokePath (path, juce::PathStrokeType (1.5f));
        }
    }

    if (! withCoherence)
    {
        g.setColour (Palette::bodyText);
        g.setFont (titleFont());
        g.drawText ("Phase", juce::Rectangle<int> (phasePlot.getRight() - 44, phasePlot.getY() + 2, 40, 12),
                    juce::Justification::centredRight, false);
        return;
    }

    const float cohBottom = (float) coherencePlot.getBottom(), cohHeight = (float) coherencePlot.getHeight();

    g.setFont (gridFont());
    for (float v : { 0.0f, 0.5f, 1.0f })
    {
        const float y = cohBottom - v * cohHeight;
        g.setColour (Palette::white.withAlpha ((juce::uint8) 0x14));
        g.fillRect (coherencePlot.getX(), (int) y, coherencePlot.getWidth(), 1);
        g.setColour (Palette::dimText);
        g.drawText (juce::String (v, 1), juce::Rectangle<int> (0, (int) (y - 6.0f), 38, 12), juce::Justification::centredRight, false);
    }

    // With the plot's bottom at 198 and a height of 86, the line for 0.7 lies at 198 - 60.2 =
    // 137.8.
    const float y07 = cohBottom - 0.7f * cohHeight;
    const float dashes[] = { 4.0f, 3.0f };
    g.setColour (Palette::softRed.withAlpha ((juce::uint8) 0x80));
    g.drawDashedLine (juce::Line<float> ((float) coherencePlot.getX(), y07, (float) coherencePlot.getRight(), y07), dashes, 2, 1.0f);

    drawFrequencyGrid (g, coherencePlot, false);

    if (coherence.size() >= 2)
    {
        const auto axis = axisFor (coherencePlot);
        const float df = binHz (coherence.size());

        points.clear();
        for (size_t i = 0; i < coherence.size(); ++i)
        {
            const float f = (float) i * df;
            if (axis.contains (f))
            {
                // NaN is replaced before the clamp, since jlimit's comparisons would let it
                // through. Unlike in the phase curve the bin is kept, so the area drops to the
                // baseline there.
                const float c = std::isnan (coherence[i]) ? 0.0f : juce::jlimit (0.0f, 1.0f, coherence[i]);
                points.emplace_back (axis.toXClamped (f), cohBottom - c * cohHeight);
            }
        }
        PolylineReducer::reduceColumns (points);
        PolylineReducer::dropStraightRuns (points);

        if (! points.empty())
        {
            juce::Path area;
            area.preallocateSpace ((int) points.size() * 3 + 9);
            // Starts on the baseline below the first point and returns to it below the last, so
            // the fill has a flat bottom edge. A single point encloses no area.
            area.startNewSubPath (points.front().x, cohBottom);
            for (auto p : points)
                area.lineTo (p);
            area.lineTo (points.back().x, cohBottom);
            area.closeSubPath();

            g.setColour (Palette::emerald.withAlpha ((juce::uint8) 0x59));
            g.fillPath (area);
        }
    }

    // The titles come after the curves so that the curves cannot cover them.
    g.setColour (Palette::bodyText);
    g.setFont (titleFont());
    g.drawText ("Phase", juce::Rectangle<int> (phasePlot.getRight() - 44, phasePlot.getY() + 2, 40, 12),
                juce::Justification::centredRight, false);
    g.drawText ("Coherence", juce::Rectangle<int> (coherencePlot.getRight() - 64, coherencePlot.getY() + 2, 60, 12),
                juce::Justification::centredRight, false);
}
