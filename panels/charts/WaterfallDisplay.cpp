/*
 * Paints a grid of levels as coloured cells, frequency running logarithmically to the right and
 * time linearly downwards. setData stores the grid and derives the full ranges, which resetView
 * copies into the two view objects; zooming, dragging and the wheel then change only those views,
 * never the data. Painting and the mouse handlers share the same plot rectangle and the same
 * views, so a cell, its axis label and the point under the mouse agree.
 */
#include "panels/charts/WaterfallDisplay.h"

#include "engine/analysis/Waterfall.h"
#include "panels/charts/LogFrequencyAxis.h"
#include "panels/common/NumberText.h"
#include "panels/common/Palette.h"
#include "platform/Fonts.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float left = 50.0f, top = 8.0f;
}

WaterfallDisplay::WaterfallDisplay()
{
    zoom.attachTo (*this, ChartZoom::XY);
    zoom.onZoomX = [this] (float f) { zoomX (f); };
    zoom.onZoomY = [this] (float f) { zoomY (f); };
}

WaterfallDisplay::~WaterfallDisplay() = default;

void WaterfallDisplay::setData (const std::vector<std::vector<float>>& newRows, const std::vector<float>& newFreqs,
                                float newStepMs)
{
    rows = newRows;
    freqs = newFreqs;
    stepMs = newStepMs;
    // With fewer than two frequencies there is no range to take, so the previous one stays.
    if (freqs.size() >= 2)
    {
        dataFMin = freqs.front();
        dataFMax = freqs.back();
    }
    // The 1 ms minimum gives the time view a usable span even for empty data. The ranges must be
    // set before resetView, which reads them and so drops any earlier zoom or pan.
    totalMs = std::max (1.0f, (float) rows.size() * stepMs);
    resetView();
}

void WaterfallDisplay::resetView()
{
    frequencies.set (dataFMin, dataFMax);
    times.set (0.0f, totalMs);
    repaint();
}

juce::Rectangle<int> WaterfallDisplay::getPlotArea() const
{
    // The margins are 50 left and right, 8 above and 28 below. The first and third must match the
    // constants left and top, which the coordinate conversions use instead of this rectangle.
    return { 50, 8, std::max (0, getWidth() - 100), std::max (0, getHeight() - 36) };
}

LogFrequencyAxis WaterfallDisplay::frequencyAxis() const
{
    return frequencies.axis (left, (float) getPlotArea().getWidth());
}

float WaterfallDisplay::freqToX (float f) const
{
    // A logarithmic axis has no place for zero or negative values, hence the 1 Hz floor.
    return frequencyAxis().toX (std::max (f, 1.0f));
}

float WaterfallDisplay::timeToY (float t) const
{
    const float ph = (float) getPlotArea().getHeight();
    // With a plot 400 high and a view of 0 to 200 ms, 50 ms lands at 8 + 400 * 50 / 200 = 108. The
    // floor on the span prevents a division by zero.
    return top + ph * (t - times.getMin()) / std::max (times.getMax() - times.getMin(), 0.001f);
}

LinearView::Limits WaterfallDisplay::timeButtonLimits() const noexcept
{
    LinearView::Limits limits;
    // The buttons may show a quarter of the length before the start and half of it past the end:
    // 200 ms of data allows -50 to 300 ms.
    limits.lowestMin = -0.25f * totalMs;
    limits.highestMax = 1.5f * totalMs;
    limits.minSpan = 1.0f;
    return limits;
}

void WaterfallDisplay::zoomX (float factor)
{
    frequencies.zoomAboutMiddle (factor);
    repaint();
}

void WaterfallDisplay::zoomY (float factor)
{
    times.zoomAboutMiddle (factor, timeButtonLimits());
    repaint();
}

void WaterfallDisplay::mouseDown (const juce::MouseEvent& e)
{
    pressPos = e.position;
    frequencies.press();
    times.press();
}

void WaterfallDisplay::mouseDrag (const juce::MouseEvent& e)
{
    const auto plot = getPlotArea();
    const float pw = (float) plot.getWidth(), ph = (float) plot.getHeight();
    if (pw < 2.0f || ph < 2.0f)
        return;

    // The distance is measured from the press point, not from the previous event, so pressPos must
    // stay unchanged during a drag.
    frequencies.dragBy (e.position.x - pressPos.x, pw);
    times.dragBy (e.position.y - pressPos.y, ph, LinearView::Limits::narrowest (1.0f));
    repaint();
}

void WaterfallDisplay::mouseDoubleClick (const juce::MouseEvent&)
{
    resetView();
}

void WaterfallDisplay::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto plot = getPlotArea();
    const float pw = (float) plot.getWidth(), ph = (float) plot.getHeight();
    const auto p = e.position;
    if (! (p.x >= left && p.y >= top && p.x < (float) getWidth() - 50.0f && p.y < ph + top) || pw <= 0.0f || ph <= 0.0f)
        return;

    // The factors are reciprocal, so a step in and a step out cancel unless a limit intervenes.
    const float factor = wheel.deltaY > 0.0f ? 0.8f : 1.25f;
    if (e.mods.isCtrlDown())
    {
        // The wheel is held only to the narrowest range, not to the buttons' limits.
        times.zoomAbout (times.valueAt ((p.y - top) / ph), factor, LinearView::Limits::narrowest (1.0f));
        repaint();
    }
    else
    {
        frequencies.zoomAbout (frequencyAxis().toFrequency (p.x), factor);
        repaint();
    }
}

void WaterfallDisplay::resized()
{
    zoom.layout (getPlotArea());
}

void WaterfallDisplay::paint (juce::Graphics& g)
{
    g.fillAll (Palette::plotBackground);
    const auto plot = getPlotArea();
    const float ph = (float) plot.getHeight();
    const float width = (float) getWidth();

    if (rows.empty())
    {
        g.setColour (Palette::dimText);
        g.setFont (Fonts::sans (13.0f));
        g.drawText ("Run Time Alignment sweep first, then Refresh", getLocalBounds(), juce::Justification::centred);
        g.setColour (Palette::lineGrey.withAlpha ((juce::uint8) 0x99));
        g.drawRect (1, 1, getWidth() - 2, getHeight() - 2, 1);
        return;
    }

    {
        // The clip keeps partly visible cells out of the margins; it ends with this block because
        // the axis labels are drawn there.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (plot);
        for (size_t i = 0; i < rows.size(); ++i)
        {
            const float y0 = timeToY ((float) i * stepMs), y1 = timeToY ((float) (i + 1) * stepMs);
            if (y1 < top || y0 > ph + top)
                continue;
            const auto& row = rows[i];
            // A cell reaches from its own frequency to the next, so n frequencies make n - 1
            // columns and the last one only closes the row.
            for (size_t j = 0; j + 1 < freqs.size(); ++j)
            {
                const float x0 = freqToX (freqs[j]), x1 = freqToX (freqs[j + 1]);
                if (x1 < left || x0 > width - 50.0f)
                    continue;
                // A row shorter than the frequency list is filled up with the bottom of the colour
                // scale, where -60 dB maps to 0, -30 to 0.5 and 0 to 1.
                const float v = j < row.size() ? row[j] : -60.0f;
                g.setColour (juce::Colour (waterfallLevelColour ((v + 60.0f) / 60.0f)));
                // The extra pixel overlaps the next cell, so fractional edges leave no gaps.
                g.fillRect (x0, y0, std::max (1.0f, x1 - x0 + 1.0f), std::max (1.0f, y1 - y0 + 1.0f));
            }
        }
    }

    g.setColour (Palette::dimText);
    g.setFont (Fonts::sans (8.5f));
    for (float f : { 10.0f, 20.0f, 50.0f, 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f, 20000.0f, 50000.0f })
    {
        if (f < frequencies.getMinHz() || f > frequencies.getMaxHz())
            continue;
        const juce::String text = f >= 1000.0f ? juce::String ((int) (f / 1000.0f)) + "k" : juce::String ((int) f);
        g.drawText (text, (int) freqToX (f) - 14, (int) ph + 10, 28, 14, juce::Justification::centred);
    }

    const float tMin = times.getMin(), tMax = times.getMax();
    // Aims at about eight intervals, rounded to 1, 2, 5 or 10 times a power of ten. A view of 30
    // to 230 ms gives raw = 25, m = 10, ratio = 2.5 and step = 20; the first label is then 40 ms,
    // the first multiple inside the view.
    const float raw = (tMax - tMin) * 0.125f;
    const float m = std::pow (10.0f, std::floor (std::log10 (std::max (raw, 0.001f))));
    const float ratio = raw / m;
    const float step = (ratio < 1.5f ? 1.0f : ratio < 3.5f ? 2.0f : ratio < 7.5f ? 5.0f : 10.0f) * m;
    for (float t = std::ceil (tMin / step) * step; t <= tMax; t += step)
    {
        // At a span of 1 ms the step is 0.1, so one decimal is enough.
        const juce::String text = step < 1.0f ? juce::String (t, 1) : generalNumberText (t);
        g.drawText (text + "ms", 2, (int) timeToY (t) - 7, 46, 14, juce::Justification::centredRight);
    }

    g.setColour (Palette::lineGrey.withAlpha ((juce::uint8) 0x99));
    g.drawRect (plot, 1);
}
