/*
 * Shows dB curves over a logarithmic frequency axis and lets the mouse move and scale the view.
 * The visible ranges live in frequencies and levels: drags, wheel steps and the zoom callbacks
 * change those two and ask for a repaint. paint then maps each point through xForFrequency and
 * yForDb, which read the current ranges and size, so no pixel position is stored between paints.
 * New traces or a new band leave the ranges alone, and a user's zoom survives them.
 */
#include "panels/charts/XoverAlignChart.h"

#include "panels/charts/LogFrequencyAxis.h"
#include "panels/common/Palette.h"
#include "platform/Fonts.h"

#include <algorithm>
#include <cmath>

namespace
{
    // These repeat the 44 and 14 of getPlotArea for the float mapping; the two must change
    // together, or curves and mouse positions drift away from the frame.
    constexpr float left = 44.0f, top = 14.0f;

    // Shared by zoomY and the Ctrl wheel, so both stop at the same ends. The ranges for bottom and
    // top overlap between -40 and 0 dB, which leaves it to minSpan to keep the two apart.
    LinearView::Limits levelZoomLimits()
    {
        LinearView::Limits limits;
        limits.lowestMin = -140.0f;
        limits.highestMin = 0.0f;
        limits.lowestMax = -40.0f;
        limits.highestMax = 40.0f;
        limits.minSpan = 6.0f;
        return limits;
    }
}

XoverAlignChart::XoverAlignChart()
{
    zoom.attachTo (*this, ChartZoom::XY);
    zoom.onZoomX = [this] (float f) { zoomX (f); };
    zoom.onZoomY = [this] (float f) { zoomY (f); };
}

XoverAlignChart::~XoverAlignChart() = default;

void XoverAlignChart::setTraces (std::vector<Trace>&& newTraces)
{
    traces = std::move (newTraces);
    repaint();
}

void XoverAlignChart::setBand (float lo, float hi)
{
    bandLo = lo;
    bandHi = hi;
    repaint();
}

void XoverAlignChart::resetView()
{
    frequencies.set (20.0f, 20000.0f);
    levels.set (-50.0f, 10.0f);
    repaint();
}

juce::Rectangle<int> XoverAlignChart::getPlotArea() const
{
    return { 44, 14, std::max (0, getWidth() - 88), std::max (0, getHeight() - 48) };
}

LogFrequencyAxis XoverAlignChart::frequencyAxis() const
{
    return frequencies.axis (left, (float) getPlotArea().getWidth());
}

float XoverAlignChart::xForFrequency (float f) const
{
    return frequencyAxis().toXClamped (f);
}

// Counts down from the view's top: at -50 .. 10 dB and a height of 300, -20 dB lies at 14 + 300 *
// 30 / 60 = 164. Levels outside the view land on the plot's edge, which keeps curves inside the
// frame without a clip region.
float XoverAlignChart::yForDb (float v) const
{
    const float ph = (float) getPlotArea().getHeight();
    const float dbTop = levels.getMax(), dbBottom = levels.getMin();
    const float clamped = std::clamp (v, std::min (dbBottom, dbTop), std::max (dbBottom, dbTop));
    return top + ph * (dbTop - clamped) / (dbTop - dbBottom);
}

void XoverAlignChart::zoomX (float factor)
{
    frequencies.zoomAboutMiddle (factor);
    repaint();
}

void XoverAlignChart::zoomY (float factor)
{
    levels.zoomAboutMiddle (factor, levelZoomLimits());
    repaint();
}

void XoverAlignChart::mouseDown (const juce::MouseEvent& e)
{
    pressPos = e.position;
    frequencies.press();
    levels.press();
}

void XoverAlignChart::mouseDrag (const juce::MouseEvent& e)
{
    const auto plot = getPlotArea();
    const float pw = (float) plot.getWidth(), ph = (float) plot.getHeight();
    if (pw < 2.0f || ph < 2.0f)
        return;
    // Offsets count from the press, not from the previous event, so they build on the ranges that
    // press() marked in mouseDown.
    frequencies.dragBy (e.position.x - pressPos.x, pw);
    levels.dragBy (pressPos.y - e.position.y, ph);  // levels grow upwards
    repaint();
}

void XoverAlignChart::mouseDoubleClick (const juce::MouseEvent&)
{
    resetView();
}

void XoverAlignChart::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto plot = getPlotArea();
    if (! plot.toFloat().contains (e.position))
        return;
    const float ph = (float) plot.getHeight();
    if (e.mods.isCtrlDown())
    {
        // Screen y grows downwards, levels upwards, hence the 1 minus: 75 px below the top of a
        // 300 px plot is 0.75 of the way up.
        const float v = levels.valueAt (1.0f - (e.position.y - top) / std::max (ph, 1.0f));
        levels.zoomAbout (v, wheel.deltaY > 0.0f ? 0.85f : 1.18f, levelZoomLimits());
        repaint();
    }
    else
    {
        frequencies.zoomAbout (frequencyAxis().toFrequency (e.position.x), wheel.deltaY > 0.0f ? 0.8f : 1.25f);
        repaint();
    }
}

void XoverAlignChart::resized()
{
    zoom.layout (getPlotArea());
}

void XoverAlignChart::paint (juce::Graphics& g)
{
    g.fillAll (Palette::plotBackground);
    const auto plot = getPlotArea();
    const float ph = (float) plot.getHeight();

    // Equal or zero limits, as before the first setBand, draw no strip; a log axis has no place
    // for 0 Hz.
    if (bandLo < bandHi && bandLo > 0.0f)
    {
        const float x0 = xForFrequency (bandLo), x1 = xForFrequency (bandHi);
        g.setColour (Palette::accentBlue.withAlpha ((juce::uint8) 0x1a));
        g.fillRect (x0, top, x1 - x0, ph);
    }

    g.setFont (Fonts::sans (9.5f));
    const std::pair<float, const char*> grid[] = { { 20.0f, "20" }, { 50.0f, "50" }, { 100.0f, "100" }, { 200.0f, "200" },
                                                    { 500.0f, "500" }, { 1000.0f, "1k" }, { 2000.0f, "2k" },
                                                    { 5000.0f, "5k" }, { 10000.0f, "10k" }, { 20000.0f, "20k" } };
    for (const auto& [f, text] : grid)
    {
        const int x = (int) xForFrequency (f);
        g.setColour (Palette::lineGrey.withAlpha ((juce::uint8) 0x59));
        g.fillRect (x, (int) top, 1, (int) ph);
        g.setColour (Palette::dimText);
        g.drawText (text, x - 18, (int) (ph + 14.0f) + 3, 36, 14, juce::Justification::centred);
    }
    if (levels.getMax() > levels.getMin())
        for (float v = levels.getMax(); v >= levels.getMin(); v -= 10.0f)
        {
            const int y = (int) yForDb (v);
            g.setColour (Palette::lineGrey.withAlpha ((juce::uint8) (v == 0.0f ? 0xb2 : 0x4c)));
            g.fillRect ((int) left, y, plot.getWidth(), 1);
            g.setColour (Palette::dimText);
            g.drawText (juce::String ((int) v), 0, y - 7, 39, 14, juce::Justification::centredRight);
        }

    if (traces.empty())
    {
        g.setColour (Palette::dimText);
        g.setFont (Fonts::sans (13.0f));
        g.drawText (juce::String::fromUTF8 ("Time Alignment에서 두 채널 이상 측정한 뒤 여기서 합산을 확인하세요."),
                    getLocalBounds(), juce::Justification::centred);
    }
    else
    {
        for (const auto& t : traces)
        {
            // y is read by x's index, so the lengths must match, and a line needs two points. The
            // legend below still names a trace skipped here.
            if (t.x.size() != t.y.size() || t.x.size() < 2)
                continue;
            juce::Path path;
            path.startNewSubPath (xForFrequency (t.x[0]), yForDb (t.y[0]));
            for (size_t i = 1; i < t.x.size(); ++i)
                path.lineTo (xForFrequency (t.x[i]), yForDb (t.y[i]));
            g.setColour (juce::Colour (t.colour));
            g.strokePath (path, juce::PathStrokeType (t.width, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
        }
        g.setFont (Fonts::sans (10.5f, true));
        int x = 52;
        for (const auto& t : traces)
        {
            g.setColour (juce::Colour (t.colour));
            g.fillRect (x, 20, 14, 3);
            g.drawText (t.name, x + 18, 14, 130, 14, juce::Justification::centredLeft);
            // The width is estimated at 8 px a character plus 34 for swatch and gap: a five-letter
            // name moves the next entry 74 px.
            x += 8 * t.name.length() + 34;
        }
    }

    g.setColour (Palette::lineGrey.withAlpha ((juce::uint8) 0x99));
    g.drawRect (plot, 1);
}
