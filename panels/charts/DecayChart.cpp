/*
 * Draws a decay curve and its fit lines over a grid of level and time, in a view that the mouse
 * and the zoom buttons change. The view is four numbers, the times and levels at the plot's edges,
 * from which msToX and dbToY compute pixels. Zooming, dragging and the wheel write new edges, then
 * call clampView before the repaint, which keeps both spans wide enough to divide by and to label.
 * setDecay sets the length before resetView, which takes the end of the view from it.
 */
#include "panels/charts/DecayChart.h"

#include "panels/common/NumberText.h"
#include "panels/common/Palette.h"
#include "platform/Fonts.h"

#include <cmath>

namespace
{
    constexpr float plotLeft = 52.0f;
    constexpr float plotTop = 8.0f;

    juce::String gridValueText (float value, float step)
    {
        // clampView leaves at least 2 ms and 5 dB in view, so paint's steps go no finer than 0.2
        // and 0.5 and one decimal tells neighbouring lines apart.
        return step < 1.0f ? juce::String (value, 1) : generalNumberText ((double) value);
    }
}

DecayChart::DecayChart()
{
    zoom.attachTo (*this, ChartZoom::XY);
    zoom.onZoomX = [this] (float f) { zoomTime (f); };
    zoom.onZoomY = [this] (float f) { zoomDb (f); };
}

void DecayChart::setDecay (const std::vector<float>& curve, double rate)
{
    decayDb = curve;
    sampleRate = rate > 0.0 ? rate : 48000.0;
    // An empty curve keeps the previous length. At 48000, 24000 samples give 500 ms; 480 give 10,
    // raised to 50.
    if (! decayDb.empty())
        lengthMs = std::max ((float) ((double) decayDb.size() * 1000.0 / sampleRate), 50.0f);
    resetView();
    repaint();
}

void DecayChart::setFitLine (int index, const FitLine& line)
{
    if (index < 0 || index >= numFitLines)
        return;
    fitLines[(size_t) index] = line;
    repaint();
}

juce::Rectangle<int> DecayChart::plotArea() const
{
    // The margins are 52 left, 8 right, 8 above and 28 below; paint writes the level labels in the
    // left one and the time labels in the bottom one.
    return { (int) plotLeft, (int) plotTop, std::max (0, getWidth() - 60), std::max (0, getHeight() - 36) };
}

float DecayChart::msToX (float ms, juce::Rectangle<int> area) const
{
    return (float) area.getX() + (ms - viewStartMs) / std::max (viewEndMs - viewStartMs, 0.001f) * (float) area.getWidth();
}

float DecayChart::dbToY (float db, juce::Rectangle<int> area) const
{
    return (float) area.getY() + (float) area.getHeight()
           - (db - viewMinDb) / std::max (viewMaxDb - viewMinDb, 0.001f) * (float) area.getHeight();
}

void DecayChart::zoomTime (float factor)
{
    // Scales the span about its middle: 0 to 1000 ms with 0.8 becomes 100 to 900.
    const float mid = 0.5f * (viewStartMs + viewEndMs);
    const float half = 0.5f * (viewEndMs - viewStartMs) * factor;
    viewStartMs = mid - half;
    viewEndMs = mid + half;
    clampView();
    repaint();
}

void DecayChart::zoomDb (float factor)
{
    const float mid = 0.5f * (viewMinDb + viewMaxDb);
    const float half = 0.5f * (viewMaxDb - viewMinDb) * factor;
    viewMinDb = mid - half;
    viewMaxDb = mid + half;
    clampView();
    repaint();
}

void DecayChart::resetView()
{
    viewStartMs = 0.0f;
    viewEndMs = lengthMs;
    viewMinDb = -80.0f;
    viewMaxDb = 5.0f;
}

void DecayChart::clampView()
{
    // The start is limited before the end, which is checked against it. For a length of 1000 ms
    // the start stays within -250 to 1000 and the end goes up to 1260. The ends are limited
    // separately, so a pan past a limit shortens the span: -400 to 600 becomes -250 to 600.
    const float l = lengthMs;
    if (viewEndMs - viewStartMs < 2.0f)
        viewEndMs = viewStartMs + 2.0f;
    viewStartMs = viewStartMs < -0.25f * l ? -0.25f * l : std::min (viewStartMs, l);
    viewEndMs = viewEndMs < viewStartMs + 2.0f ? viewStartMs + 2.0f : std::min (viewEndMs, 1.25f * l + 10.0f);

    if (viewMaxDb - viewMinDb < 5.0f)
        viewMaxDb = viewMinDb + 5.0f;
    viewMinDb = viewMinDb < -160.0f ? -160.0f : std::min (viewMinDb, 0.0f);
    viewMaxDb = viewMaxDb < viewMinDb + 5.0f ? viewMinDb + 5.0f : std::min (viewMaxDb, 40.0f);
}

float DecayChart::gridStep (float range, int k)
{
    if (! (range > 0.0f))
        return 1.0f;
    // Rounds the ideal spacing to a round one: 85 dB in 7 steps is about 12.1, so p is 10, d is
    // 1.21 and the step is 10.
    const double c = (double) range / (double) std::max (1, k);
    const double p = std::pow (10.0, std::floor (std::log10 (c)));
    const double d = c / p;
    const double m = d < 1.5 ? 1.0 : d < 3.5 ? 2.0 : d < 7.5 ? 5.0 : 10.0;
    return (float) (p * m);
}

//==============================================================================
void DecayChart::mouseDown (const juce::MouseEvent& e)
{
    dragStart = e.position;
    // Kept for the whole drag: mouseDrag works from this view and the total distance, so dragging
    // back also undoes what clampView cut.
    dragView = { viewStartMs, viewEndMs, viewMinDb, viewMaxDb };
}

void DecayChart::mouseDrag (const juce::MouseEvent& e)
{
    const auto p = plotArea();
    if (p.getWidth() < 2 || p.getHeight() < 2)
        return;

    // The data follows the pointer: a drag to the right shows earlier times and a drag down higher
    // levels, as y grows downwards.
    const float dt = (e.position.x - dragStart.x) * (dragView[1] - dragView[0]) / (float) p.getWidth();
    viewStartMs = dragView[0] - dt;
    viewEndMs = dragView[1] - dt;
    const float dl = (e.position.y - dragStart.y) * (dragView[3] - dragView[2]) / (float) p.getHeight();
    viewMinDb = dragView[2] + dl;
    viewMaxDb = dragView[3] + dl;
    clampView();
    repaint();
}

void DecayChart::mouseDoubleClick (const juce::MouseEvent&)
{
    resetView();
    repaint();
}

void DecayChart::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto p = plotArea();
    const int x = e.getPosition().x, y = e.getPosition().y;
    if (! (x >= p.getX() && x < p.getRight() && y >= p.getY() && y < p.getBottom()))
        return;

    const float f = wheel.deltaY > 0.0f ? 0.82f : 1.22f;
    if (e.mods.isCtrlDown())
    {
        // The level under the cursor stays in place, because the distances of both edges from it
        // scale by f: about -40, a view of -80 to 0 becomes -72.8 to -7.2 when zooming in.
        const float a = (float) (p.getBottom() - y) / (float) p.getHeight() * (viewMaxDb - viewMinDb) + viewMinDb;
        viewMaxDb = a + (viewMaxDb - a) * f;
        viewMinDb = a - (a - viewMinDb) * f;
    }
    else
    {
        const float a = (float) (x - p.getX()) / (float) p.getWidth() * (viewEndMs - viewStartMs) + viewStartMs;
        viewEndMs = a + (viewEndMs - a) * f;
        viewStartMs = a - (a - viewStartMs) * f;
    }
    clampView();
    repaint();
}

void DecayChart::resized()
{
    zoom.layout (plotArea());
}

//==============================================================================
void DecayChart::paint (juce::Graphics& g)
{
    const auto p = plotArea();
    g.fillAll (Palette::black);
    g.setColour (Palette::plotBackground);
    g.fillRect (p);

    g.setFont (Fonts::named ("Consolas", 9.5f));

    // Level grid.
    {
        const float s = gridStep (viewMaxDb - viewMinDb, 7);
        // k counts whole multiples of the step, so the lines sit on round values however the view
        // is panned. The small slack keeps a line that rounding puts just past the top edge.
        for (double k = std::ceil ((double) viewMinDb / s); k * s <= (double) viewMaxDb + s * 1e-4; k += 1.0)
        {
            const float v = (float) (k * s);
            const int y = (int) dbToY (v, p);
            g.setColour (Palette::white.withAlpha ((juce::uint8) (std::abs (v) < 0.001f ? 0x30 : 0x18)));
            g.fillRect (p.getX(), y, p.getWidth(), 1);
            g.setColour (Palette::dimText);
            g.drawText (gridValueText (std::abs (v) < 1e-4f ? 0.0f : v, s) + " dB",
                        juce::Rectangle<int> (0, y - 7, 48, 14), juce::Justification::centredRight, false);
        }
    }

    // Time grid.
    {
        const float s = gridStep (viewEndMs - viewStartMs, 8);
        for (double k = std::ceil ((double) viewStartMs / s); k * s <= (double) viewEndMs + s * 1e-4; k += 1.0)
        {
            const float v = (float) (k * s);
            const int x = (int) msToX (v, p);
            g.setColour (Palette::white.withAlpha ((juce::uint8) 0x18));
            g.fillRect (x, p.getY(), 1, p.getHeight());
            g.setColour (Palette::dimText);
            g.drawText (gridValueText (std::abs (v) < 1e-4f ? 0.0f : v, s),
                        juce::Rectangle<int> (x - 18, p.getBottom() + 2, 36, 14), juce::Justification::centred, false);
        }
    }

    g.saveState();
    g.reduceClipRegion (p);

    const int count = (int) decayDb.size();
    if (count >= 2)
    {
        // About four points per pixel over the whole curve: 48000 samples in 400 pixels give a
        // stride of 30. It does not depend on the view, so zooming in spreads the same samples
        // further apart.
        const int q = std::max (1, count / std::max (1, 4 * p.getWidth()));
        const double dt = 1000.0 / sampleRate;
        juce::Path curve;
        bool started = false;
        for (int i = 0; i < count; i += q)
        {
            const double t = (double) i * dt;
            // Points up to one stride outside the view are kept, so the line runs on to the plot's
            // edge, where the clip cuts it.
            if (t < (double) viewStartMs - q * dt)
                continue;
            if (t > (double) viewEndMs + q * dt)
                break;
            const float x = msToX ((float) t, p), y = dbToY (decayDb[(size_t) i], p);
            if (! started)
                curve.startNewSubPath (x, y);
            else
                curve.lineTo (x, y);
            started = true;
        }
        g.setColour (Palette::cyan);
        g.strokePath (curve, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    for (const auto& line : fitLines)
    {
        if (! line.valid)
            continue;
        const float x0 = msToX (line.x0Ms, p), y0 = dbToY (line.y0Db, p);
        const float x1 = msToX (line.x1Ms, p), y1 = dbToY (line.y1Db, p);
        juce::Path straight;
        straight.startNewSubPath (x0, y0);
        straight.lineTo (x1, y1);
        juce::Path dashed;
        const float dashes[] = { 5.0f, 4.0f };
        // Dashes of 5 pixels with gaps of 4. The result is already the outline of the dashes, so
        // it is filled, not stroked.
        juce::PathStrokeType (2.0f).createDashedStroke (dashed, straight, dashes, 2);
        g.setColour (juce::Colour (line.colour));
        g.fillPath (dashed);
        g.setFont (Fonts::sans (10.5f, true));
        g.drawText (line.label, juce::Rectangle<int> ((int) x1 + 4, (int) y1 - 7, 60, 14),
                    juce::Justification::centredLeft, false);
    }

    g.restoreState();
    g.setColour (Palette::lineGrey);
    g.drawRect (p, 1);
}
