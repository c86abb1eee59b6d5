/*
 * Draws measurement traces against time or frequency, or a history of recent spectra, in the view
 * picked from a combo box, and lets the mouse pan and zoom it. One shared range holds the view and
 * its x and y limits: the wheel, drags, zoom controls and view changes alter it and ask for a
 * repaint, and painting reads it back, mostly through xOf and yOf. Stored traces are kept by name,
 * apart from the single live trace, which is drawn over them. Spectrum frames come in separately
 * through pushFrame and show only in the spectrogram view.
 */
#include "panels/charts/SMChart.h"
#include "panels/common/Palette.h"

#include <cmath>

namespace
{
const juce::Colour labelColour = Palette::SoundMeter::dimBlue;
}

SMChart::SMChart (MeasurementView view)
{
    // Item ids start at 1 because a ComboBox reserves 0 for "nothing selected", so an id is the
    // MeasurementView value plus one. The names must stay in the order of that enum, and the upper
    // bound in onChange must match their number.
    viewBox.addItemList ({ "Impulse", "Magnitude", "Phase", "Coherence", "Group Delay", "Spectrum", "Spectrogram" }, 1);
    range.view = view;
    viewBox.setSelectedId ((int) view + 1, juce::dontSendNotification);
    // range.view has to be set by now: the range is all that the free resetView gets to choose the
    // limits from.
    resetView();
    viewBox.onChange = [this]
    {
        const int id = viewBox.getSelectedId();
        if (id >= 1 && id <= 7)
            setView ((MeasurementView) (id - 1));
    };
    addAndMakeVisible (viewBox);
    setMouseCursor (juce::MouseCursor::CrosshairCursor);
    zoom.attachTo (*this, ChartZoom::XY);
    zoom.onZoomX = [this] (float z) { zoomViewX (range, z); repaint(); };
    zoom.onZoomY = [this] (float z) { zoomViewY (range, z); repaint(); };
}

// Switching views discards the current pan and zoom. The box is updated without a notification, as
// its onChange calls this method and would otherwise enter it again.
void SMChart::setView (MeasurementView view)
{
    range.view = view;
    resetView();
    viewBox.setSelectedId ((int) view + 1, juce::dontSendNotification);
    repaint();
}

// The :: is needed: inside the class the plain name finds this member, which takes no argument,
// and hides the free function.
void SMChart::resetView() { ::resetView (range); }

void SMChart::setLiveTrace (Trace t) { liveTrace = std::move (t); hasLive = true; repaint(); }
// Replaces the whole entry of that name, its colour and visibility included. The name stored in
// the trace is overwritten so that it always equals its key.
void SMChart::setTrace (const juce::String& name, Trace t) { t.name = name; traces[name] = std::move (t); repaint(); }

void SMChart::setTraceColour (const juce::String& name, juce::uint32 colour)
{
    if (auto it = traces.find (name); it != traces.end())
        it->second.colour = colour;
    repaint();
}

void SMChart::setTraceVisible (const juce::String& name, bool visible)
{
    if (auto it = traces.find (name); it != traces.end())
        it->second.visible = visible;
    repaint();
}

void SMChart::removeTrace (const juce::String& name) { traces.erase (name); repaint(); }

// Does nothing when the old name is unknown or the new one is taken, so a rename never overwrites
// another trace. The trace is moved out before its entry is erased, then stored under the new key.
void SMChart::renameTrace (const juce::String& oldName, const juce::String& newName)
{
    auto it = traces.find (oldName);
    if (oldName == newName || it == traces.end() || traces.count (newName) > 0)
        return;
    auto t = std::move (it->second);
    traces.erase (it);
    t.name = newName;
    traces[newName] = std::move (t);
    repaint();
}

// Null for an unknown name. The pointer leads into the stored entry, so it must not be kept across
// removeTrace or renameTrace of that trace.
const SMChart::Trace* SMChart::findTrace (const juce::String& name) const
{
    auto it = traces.find (name);
    return it == traces.end() ? nullptr : &it->second;
}

void SMChart::setShowLive (bool show) { showLive = show; repaint(); }
// A negative value means no reference: drawTrace then places each time trace by its own delayMs.
void SMChart::setReferenceMs (float ms) { referenceMs = ms; repaint(); }

void SMChart::pushFrame (const std::vector<float>& spectrumDb, double sampleRate)
{
    frames.push_back (spectrogramFrame (spectrumDb, sampleRate));
    // Keeps the newest 512 frames: the 513th pushes out the oldest.
    while (frames.size() > 512)
        frames.pop_front();
    repaint();
}

juce::Rectangle<int> SMChart::plotArea() const
{
    // Leaves 44 pixels on the left for the y labels, 26 on top for the view box, 4 on the right
    // and 18 below for the x labels; a 400 x 300 chart gets a plot of 352 x 256. The mouse
    // handlers and the painting repeat 44 and 26 as literals, so they must change together. A
    // component smaller than the margins gives an empty plot, not a negative size.
    return { 44, 26, std::max (0, getWidth() - 48), std::max (0, getHeight() - 44) };
}

// Not held inside the plot, so callers test the range first. On a log axis equal ratios take equal
// widths: with 20..20000 Hz, 200 Hz lies a third of the way across. There v and range.xMin must be
// above 0.
float SMChart::xOf (float v, juce::Rectangle<int> p) const
{
    if (! range.isLogFrequency())
        return (float) p.getX() + (v - range.xMin) / (range.xMax - range.xMin) * (float) p.getWidth();
    return (float) p.getX() + std::log10 (v / range.xMin) / std::log10 (range.xMax / range.xMin) * (float) p.getWidth();
}

float SMChart::yOf (float v, juce::Rectangle<int> p) const
{
    return (float) p.getBottom() - (v - range.yMin) / (range.yMax - range.yMin) * (float) p.getHeight();
}

void SMChart::resized()
{
    viewBox.setBounds (getWidth() - 118, 3, 116, 20);
    zoom.layout (plotArea());
}

void SMChart::mouseDown (const juce::MouseEvent& e)
{
    // The strip above the plot belongs to the view box, so presses there start no drag.
    if (e.y < 26)
        return;
    dragging = true;
    dragStart = e.position;
    dragRange = range;
}

void SMChart::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    const auto p = plotArea();
    if (p.getWidth() <= 0 || p.getHeight() <= 0)
        return;
    const float dx = e.position.x - dragStart.x, dy = e.position.y - dragStart.y;
    // Each event starts again from the range saved at the press and applies the whole distance
    // moved, so neither rounding nor limiting adds up over a drag.
    range = dragRange;
    if (range.isLogFrequency())
    {
        // Panning a log axis multiplies both ends by one factor, and a drag across the full width
        // shifts by one whole span. From 20..20000 Hz, a third of the width to the right gives k =
        // 0.1, hence 2..2000, which the 10 Hz limit turns into 10..2000.
        const float k = std::pow (dragRange.xMax / dragRange.xMin, -dx / (float) p.getWidth());
        range.xMin = std::max (dragRange.xMin * k, 10.0f);
        range.xMax = std::min (dragRange.xMax * k, 25000.0f);
    }
    else
    {
        const float shift = (dragRange.xMax - dragRange.xMin) / (float) p.getWidth() * dx;
        range.xMin -= shift;
        range.xMax -= shift;
    }
    // Screen y grows downwards, so dragging down raises both limits and the curve follows the
    // pointer.
    const float yShift = (dragRange.yMax - dragRange.yMin) / (float) p.getHeight() * dy;
    range.yMin += yShift;
    range.yMax += yShift;
    clampView (range, dragRange.xMin);
    repaint();
}

void SMChart::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.y < 26)
        return;
    resetView();
    repaint();
}

void SMChart::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& w)
{
    if (e.y < 26)
        return;
    const auto p = plotArea();
    if (p.getWidth() <= 0 || p.getHeight() <= 0)
        return;
    // The two factors are nearly reciprocal (0.82 * 1.22 = 1.0004), so a step in and a step out
    // bring the view back almost exactly.
    const float f = w.deltaY > 0.0f ? 0.82f : 1.22f;
    // Read before the range changes, because clampView below is given the lower x limit from
    // before this step.
    const float old = range.xMin;
    if (e.mods.isCtrlDown())
    {
        // Frequency views zoom about the value under the mouse, the others about the middle of the
        // y range. 26 is the top of the plot.
        const float v = range.isLogFrequency()
                            ? range.yMin + ((float) p.getHeight() - (e.position.y - 26.0f)) / (float) p.getHeight() * (range.yMax - range.yMin)
                            : 0.5f * (range.yMin + range.yMax);
        range.yMax = v + (range.yMax - v) * f;
        range.yMin = v - (v - range.yMin) * f;
    }
    else if (range.isLogFrequency())
    {
        // The frequency under the mouse stays where it is: its log distance to each end is scaled
        // by f. With 100..10000 Hz and the mouse at 1000, f = 0.82 gives about 151..6607, and 1000
        // is still in the middle. The 10 and 25000 Hz limits can shift it near the ends.
        const float fm = range.xMin * std::pow (range.xMax / range.xMin, (e.position.x - 44.0f) / (float) p.getWidth());
        range.xMin = std::max (fm / std::pow (fm / range.xMin, f), 10.0f);
        range.xMax = std::min (fm * std::pow (range.xMax / fm, f), 25000.0f);
    }
    else
    {
        const float t = range.xMin + (e.position.x - 44.0f) / (float) p.getWidth() * (range.xMax - range.xMin);
        range.xMax = t + (range.xMax - t) * f;
        range.xMin = t - (t - range.xMin) * f;
    }
    clampView (range, old);
    repaint();
}

// Samples the trace once per pixel column and strokes the result. Time traces go through the first
// branch, which returns early; the rest are read as linear frequency bins on the log axis. Fewer
// than two values or an empty plot draw nothing, and the interpolation below relies on there being
// two.
void SMChart::drawTrace (juce::Graphics& g, const Trace& tr, juce::Colour colour, float thickness, juce::Rectangle<int> p)
{
    const auto& v = tr.values;
    const int n = (int) v.size();
    if (n <= 1 || p.getWidth() <= 0 || p.getHeight() <= 0)
        return;
    const int s = std::max (2, p.getWidth());
    // Values beyond the range are held 2 pixels outside the plot, so the curve leaves the edge
    // visibly without reaching far-off coordinates.
    const float top = (float) p.getY() - 2.0f, bottom = (float) p.getBottom() + 2.0f;
    auto clampY = [&] (float y) { return juce::jlimit (top, bottom, y); };
    g.setColour (colour);
    juce::Path path;

    if (range.view == MeasurementView::impulse || tr.isTime)
    {
        const double dt = 1000.0 / tr.sampleRate;
        // r is the moment shown as 0 ms, and t0 the time of sample 0. Without a reference r is the
        // trace's own delay, so its peak sits at 0. With a reference of 5 ms and a delay of 7 ms,
        // the peak appears at +2 ms.
        const double r = referenceMs >= 0.0f ? referenceMs : tr.delayMs;
        const double t0 = tr.delayMs - tr.peakIndex * dt;
        const auto valueAt = [&] (double pos)
        {
            // Outside the samples the curve is 0. The negated form also catches a position that is
            // not a number.
            if (! (pos >= 0.0 && pos <= n - 1))
                return 0.0f;
            // Capped at n - 2 so that k + 1 exists: at pos = n - 1 this gives k = n - 2 with fr =
            // 1, the last sample.
            const int k = std::min ((int) pos, n - 2);
            const double fr = pos - k;
            return (float) (v[(size_t) k] * (1.0 - fr) + v[(size_t) k + 1] * fr);
        };
        // Each pixel column spans many samples at most zooms: it draws from the lowest to
        // the highest sample it covers, so that a peak one sample wide is never missed.
        for (int i = 0; i <= s; ++i)
        {
            const double t = range.xMin + (range.xMax - range.xMin) * (double) i / s;
            const double pos = (t + r - t0) / dt;
            const double nextPos = pos + (range.xMax - range.xMin) / s / dt;
            float lo = valueAt (pos), hi = lo;
            // Takes the samples from pos up to, but not including, nextPos: for 10.3 to 14.1 those
            // are 11, 12, 13 and 14. One lying on the boundary is left to the next column. The
            // last step only closes the curve, so it has no samples of its own.
            if (i < s)
                for (int k = std::max (0, (int) std::ceil (pos)); k < std::min (n, (int) std::ceil (nextPos)); ++k)
                {
                    lo = std::min (lo, v[(size_t) k]);
                    hi = std::max (hi, v[(size_t) k]);
                }
            const float x = (float) (p.getX() + i);
            const juce::Point<float> pt (x, clampY (yOf (valueAt (pos), p)));
            if (i == 0) path.startNewSubPath (pt); else path.lineTo (pt);
            if (hi > lo)
            {
                path.lineTo (x, clampY (yOf (hi, p)));
                path.lineTo (x, clampY (yOf (lo, p)));
            }
        }
        g.strokePath (path, juce::PathStrokeType (thickness));
        const float peak = (float) (tr.delayMs - r);
        if (peak >= range.xMin && peak <= range.xMax)
        {
            // The marker sits at the value 1.0, not at the height of the trace's own peak.
            const float x = xOf (peak, p), y = yOf (1.0f, p);
            g.setColour (Palette::amber);
            g.fillEllipse (x - 4.0f, y - 4.0f, 8.0f, 8.0f);
            g.setFont (9.0f);
            juce::String text;
            if (referenceMs >= 0.0f)
            {
                // Positive when the trace arrives later than the reference: a delay of 12.35 ms
                // against 10 reads "+2.35 ms". Only the plus is added by hand, as the number
                // brings its own minus.
                const float d = tr.delayMs - referenceMs;
                text = (d >= 0.0f ? "+" : "") + juce::String (d, 2) + " ms";
                g.setColour ((std::abs (d) < 0.1f ? Palette::emerald : d > 0.0f ? Palette::amber : Palette::softRed));
            }
            else
            {
                text = juce::String (tr.delayMs, 2) + " ms";
            }
            g.drawText (text, juce::Rectangle<float> (x + 6.0f, y - 10.0f, 80.0f, 14.0f), juce::Justification::centredLeft);
        }
        if (0.0f >= range.xMin && 0.0f <= range.xMax)
        {
            const float x = xOf (0.0f, p);
            juce::Path line;
            line.startNewSubPath (x, (float) p.getY());
            line.lineTo (x, (float) p.getBottom());
            const float dashes[] = { 4.0f, 3.0f };
            // The dashed result is an outline of the dashes, which is why it is filled and not
            // stroked.
            juce::PathStrokeType (1.0f).createDashedStroke (line, line, dashes, 2);
            g.setColour (Palette::SoundMeter::band.withAlpha ((juce::uint8) 0x66));
            g.fillPath (line);
        }
        return;
    }

    // The values run from 0 Hz to half the sample rate inclusive, so n values make n - 1 steps:
    // 1025 values at 48000 Hz are 23.4375 Hz apart.
    const double binHz = tr.sampleRate * 0.5 / std::max (n - 1, 1);
    const bool phase = range.view == MeasurementView::phase;
    float prev = 0.0f;
    for (int i = 0; i <= s; ++i)
    {
        const double f = range.xMin * std::pow ((double) range.xMax / range.xMin, (double) i / s);
        const double t = f / binHz;
        float val;
        // Beyond either end the nearest value is held. Testing the upper end here also guarantees
        // that k + 1 below is a valid index.
        if (t <= 0.0) val = v[0];
        else if (t >= n - 1) val = v[(size_t) n - 1];
        else
        {
            const int k = (int) t;
            const double fr = t - k;
            if (phase)
            {
                // Phase is blended as directions on a circle, not as numbers: halfway between 170
                // and -170 degrees comes out at 180, where a plain average would give 0.
                const double a = juce::degreesToRadians ((double) v[(size_t) k]), b = juce::degreesToRadians ((double) v[(size_t) k + 1]);
                val = (float) juce::radiansToDegrees (std::atan2 ((1 - fr) * std::sin (a) + fr * std::sin (b),
                                                                  (1 - fr) * std::cos (a) + fr * std::cos (b)));
            }
            else
                val = (float) (v[(size_t) k] * (1.0 - fr) + v[(size_t) k + 1] * fr);
        }
        const juce::Point<float> pt ((float) (p.getX() + i), clampY (yOf (val, p)));
        // A wrapped phase jumps, for example from 179 to -179 degrees. The path so far is stroked
        // and a new one begun, so no vertical line crosses the plot.
        if (i == 0 || (phase && std::abs (val - prev) > 160.0f))
        {
            if (i > 0)
            {
                g.strokePath (path, juce::PathStrokeType (thickness));
                path.clear();
            }
            path.startNewSubPath (pt);
        }
        else
            path.lineTo (pt);
        prev = val;
    }
    g.strokePath (path, juce::PathStrokeType (thickness));
}

void SMChart::paintSpectrogram (juce::Graphics& g, juce::Rectangle<int> p)
{
    g.setColour (Palette::SoundMeter::spectrogramFill);
    g.fillRect (p);
    if (frames.empty())
    {
        g.setColour (Palette::SoundMeter::hint.withAlpha ((juce::uint8) 0x80));
        g.setFont (12.0f);
        g.drawText ("Spectrogram  --  Start measurement", p, juce::Justification::centred);
    }
    else if (p.getWidth() > 0 && p.getHeight() > 0)
    {
        juce::Image img (juce::Image::RGB, p.getWidth(), p.getHeight(), false);
        // In this view yMin..yMax is the level range in dB, while the frequencies of xMin..xMax
        // run up the vertical axis. The image is created without being cleared, so the renderer
        // has to fill it.
        renderer.render (img, frames, range.yMin, range.yMax);
        g.drawImage (img, p.toFloat());
    }
    g.setFont (8.5f);
    for (float hz : { 31.5f, 63.0f, 125.0f, 250.0f, 500.0f, 1000.0f, 2000.0f, 4000.0f, 8000.0f, 16000.0f })
    {
        if (hz < range.xMin || hz > range.xMax)
            continue;
        // Log position measured up from the bottom edge: with 20..20000 Hz, the 2000 Hz line lies
        // two thirds of the way up.
        const float y = 26.0f + p.getHeight() - p.getHeight() * std::log (hz / range.xMin) / std::log (range.xMax / range.xMin);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x22));
        g.fillRect ((float) p.getX(), y, (float) p.getWidth(), 1.0f);
        g.setColour (Palette::SoundMeter::frequencyLabel);
        g.drawText (hz >= 1000.0f ? juce::String ((int) (hz / 1000.0f)) + "k" : juce::String ((int) hz),
                    juce::Rectangle<float> (0.0f, y - 7.0f, 42.0f, 14.0f), juce::Justification::centredRight);
    }
    renderer.drawScale (g, { p.getWidth() + 46, 26, 6, p.getHeight() });
    g.setColour (Palette::SoundMeter::scaleLabel);
    g.setFont (7.5f);
    g.drawText (juce::String ((int) range.yMax) + "dB", p.getWidth() + 46, 26, 24, 10, juce::Justification::centredLeft);
    g.drawText (juce::String ((int) range.yMin) + "dB", p.getWidth() + 46, p.getHeight() + 16, 24, 10, juce::Justification::centredLeft);
}

// The spectrogram replaces everything else, so it returns before the grid, the traces and the
// mouse hint. Otherwise the grid goes down first and the live trace last, on top of the stored
// ones.
void SMChart::paint (juce::Graphics& g)
{
    g.fillAll (Palette::SoundMeter::background);
    const auto p = plotArea();
    if (range.view == MeasurementView::spectrogram)
    {
        paintSpectrogram (g, p);
        return;
    }
    g.setColour (Palette::SoundMeter::plotFill);
    g.fillRect (p);
    g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 8.0f, juce::Font::plain));

    if (range.isLogFrequency())
    {
        for (float hz : { 20.0f, 31.5f, 63.0f, 125.0f, 250.0f, 500.0f, 1000.0f, 2000.0f, 4000.0f, 8000.0f, 16000.0f, 20000.0f })
        {
            if (hz < range.xMin || hz > range.xMax)
                continue;
            const float x = xOf (hz, p);
            g.setColour (Palette::white.withAlpha ((juce::uint8) (hz == 1000.0f ? 0x35 : 0x12)));
            g.fillRect (x, 26.0f, 1.0f, (float) p.getHeight());
            g.setColour (labelColour);
            g.drawText (hz >= 1000.0f ? juce::String ((int) hz / 1000) + "K" : juce::String ((int) hz),
                        juce::Rectangle<float> (x - 14.0f, (float) p.getHeight() + 28.0f, 28.0f, 14.0f), juce::Justification::centred);
        }
    }
    else
    {
        const float span = range.xMax - range.xMin;
        // The step grows with the visible span to keep the labels apart: 110 ms gets a line every
        // 10, 30 ms every 5.
        const float step = span > 200.0f ? 50.0f : span > 50.0f ? 10.0f : span > 20.0f ? 5.0f : 2.0f;
        // Starts at the first multiple of the step inside the view, so the lines stay on round
        // times while panning: xMin = -7 with a step of 2 starts at -6. The small allowance keeps
        // the last line when the repeated addition has rounded slightly upwards.
        for (float t = std::ceil (range.xMin / step) * step; t <= range.xMax + 0.001f; t += step)
        {
            const float x = xOf (t, p);
            if (x < (float) p.getX() || x > (float) p.getRight())
                continue;
            g.setColour (Palette::white.withAlpha ((juce::uint8) (std::abs (t) < 0.01f ? 0x35 : 0x12)));
            g.fillRect (x, 26.0f, 1.0f, (float) p.getHeight());
            g.setColour (labelColour);
            g.drawText (juce::String ((int) std::round (t)), juce::Rectangle<float> (x - 14.0f, (float) p.getHeight() + 28.0f, 28.0f, 14.0f),
                        juce::Justification::centred);
        }
    }

    const float yStep = range.view == MeasurementView::impulse ? 0.5f : range.view == MeasurementView::phase ? 45.0f
                      : range.view == MeasurementView::coherence ? 0.2f : range.view == MeasurementView::groupDelay ? 5.0f : 10.0f;
    // These views step by less than 1, and their labels would lose the fraction in the
    // whole-number form used for the others.
    const bool decimals = range.view == MeasurementView::impulse || range.view == MeasurementView::coherence;
    for (float v = range.yMin; v <= range.yMax + 0.001f; v += yStep)
    {
        const float y = yOf (v, p);
        // Allows one pixel beyond the plot's top and bottom, so lines on the very limits survive
        // rounding.
        if (y < 25.0f || y > (float) p.getHeight() + 27.0f)
            continue;
        g.setColour (Palette::white.withAlpha ((juce::uint8) (std::abs (v) < 0.001f ? 0x35 : 0x12)));
        g.fillRect ((float) p.getX(), y, (float) p.getWidth(), 1.0f);
        g.setColour (labelColour);
        g.drawText (decimals ? juce::String (v, 1) : juce::String ((int) v), juce::Rectangle<float> (0.0f, y - 7.0f, 42.0f, 14.0f),
                    juce::Justification::centredRight);
    }
    g.setColour (Palette::SoundMeter::border);
    g.drawRect (p, 1);

    for (const auto& [name, tr] : traces)
        if (tr.visible)
            drawTrace (g, tr, juce::Colour (tr.colour).withAlpha ((juce::uint8) 0xd1), 1.6f, p);
    if (hasLive && showLive)
        drawTrace (g, liveTrace, Palette::liveBlue, 2.0f, p);

    g.setColour (Palette::SoundMeter::dimBlue.withAlpha ((juce::uint8) 0x4c));
    g.setFont (7.5f);
    g.drawText ("Wheel:zoom  Ctrl+Wheel:Y  Drag:pan  DblClick:reset", 92, 29, 280, 11, juce::Justification::centredLeft);
}
