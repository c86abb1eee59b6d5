/*
 * Draws an oscilloscope screen from short histories of sample frames and lets the mouse move the
 * cursors and the trigger marker. pushFrame fills the histories and asks for a repaint; paint then
 * layers graticule, traces, snapshots, markers, cursors and labels, later ones on top. Vertical
 * positions of signals go through levelToY, so traces, markers and labels stay aligned. mouseDown
 * chooses the cursor that mouseDrag then moves. The plot margins are repeated as literals in
 * getPlotArea, pickCursor, mouseDrag and paint, and have to change together.
 */
#include "panels/charts/ScopeDisplay.h"
#include "panels/common/Palette.h"

#include "engine/analysis/ScopeFrames.h"
#include "platform/Fonts.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Keeps the newest frame at the back and drops from the front, so index 0 is the oldest, as
    // frameAlpha expects. With a limit of 4, a fifth push removes the first frame.
    void pushLimited (std::deque<std::vector<float>>& history, std::vector<float> frame)
    {
        history.push_back (std::move (frame));
        while ((int) history.size() > ScopeDisplay::historyLength)
            history.pop_front();
    }
}

ScopeDisplay::ScopeDisplay()
{
    zoom.attachTo (*this, ChartZoom::XY);
    // The owner's callback is looked up when a button is pressed, not here, so it may be set or
    // replaced after construction; an empty one is skipped.
    zoom.onZoomX = [this] (float f) { if (onZoomTime) onZoomTime (f); };
    zoom.onZoomY = [this] (float f) { if (onZoomVolts) onZoomVolts (f); };
}

void ScopeDisplay::pushFrame (std::vector<float> ch1, std::vector<float> ch2)
{
    if (showMath)
    {
        // The math frame has to be built before the channel frames are moved into their histories
        // below, which leaves ch1 and ch2 without their samples.
        auto math = scopeMathFrame (ch1, ch2, mathMode);
        if (! math.empty())
            pushLimited (historyMath, std::move (math));
    }
    // An empty frame is not stored, so the histories can differ in length, and a channel without
    // new data keeps showing its last frame.
    if (! ch1.empty())
        pushLimited (historyCh1, std::move (ch1));
    if (! ch2.empty())
        pushLimited (historyCh2, std::move (ch2));
    repaint();
}

// Snapshots are left alone; they are replaced through setSnapshots.
void ScopeDisplay::clearHistory()
{
    historyCh1.clear();
    historyCh2.clear();
    historyMath.clear();
    repaint();
}

void ScopeDisplay::setSnapshots (const std::vector<ScopeSnapshot>& list)
{
    snapshots = list;
    repaint();
}

juce::Rectangle<int> ScopeDisplay::getPlotArea() const
{
    // Leaves 40 pixels left and right, 8 above and 28 below: a 480 x 336 component gives a 400 x
    // 300 plot at (40, 8).
    return { 40, 8, std::max (0, getWidth() - 80), std::max (0, getHeight() - 36) };
}

float ScopeDisplay::levelToY (float level, float voltsPerDiv, float offset, juce::Rectangle<int> plot)
{
    const float centre = (float) (plot.getY() + plot.getHeight() / 2);
    // Written as a negated test so that a NaN scale also ends on the centre line, as zero and
    // negative ones do, instead of reaching the division.
    if (! (voltsPerDiv > 0.0f))
        return centre;
    // At 0.5 V per division the plot spans 4 V, so on a 400 pixel high plot a level of 1 V lies
    // 100 pixels above the centre. The offset is in the same unit as the level.
    return centre - (level + offset) * (float) plot.getHeight() / (voltsPerDiv * 8.0f);
}

juce::Path ScopeDisplay::makeTracePath (const std::vector<float>& frame, juce::Rectangle<int> plot, float voltsPerDiv,
                                        float offset)
{
    juce::Path path;
    const int n = (int) frame.size();
    if (n == 0)
        return path;

    // Integer division keeps all samples up to 2399; 2400 samples give step 2 and 4800 give step
    // 4, 1200 points each.
    const int step = std::max (1, n / 1200);
    const auto top = (float) plot.getY() - 2.0f, bottom = (float) plot.getBottom() + 2.0f;
    for (int i = 0; i < n; i += step)
    {
        const float x = (float) plot.getX() + (float) i / (float) n * (float) plot.getWidth();
        float y = levelToY (frame[(size_t) i], voltsPerDiv, offset, plot);
        // Non-finite values need their own case to keep them out of the path: y of +infinity goes
        // to the bottom edge, -infinity and NaN to the top.
        y = std::isfinite (y) ? juce::jlimit (top, bottom, y) : (y > 0.0f ? bottom : top);
        if (i == 0)
            path.startNewSubPath (x, y);
        else
            path.lineTo (x, y);
    }
    return path;
}

int ScopeDisplay::frameAlpha (int i, int n, bool persistence)
{
    if (i >= n - 1)
        return 255;
    if (! persistence)
        return 0;
    // With four frames held the older ones get 32, 64 and 96, so even the brightest of them stays
    // well below the newest at 255.
    return juce::roundToInt (255.0 * (double) (i + 1) / (double) n * 0.5);
}

int ScopeDisplay::pickCursor (int x, int componentWidth, float a, float b)
{
    const float w = (float) std::max (0, componentWidth - 80);
    // Cursor positions are fractions of the plot width. At a component width of 480, cursors at
    // 0.25 and 0.75 stand at x 140 and 340, and a press at 240 is a tie that goes to B.
    const float toB = std::abs ((float) x - (w * b + 40.0f));
    const float toA = std::abs ((float) x - (w * a + 40.0f));
    return toB <= toA ? 1 : 0;
}

void ScopeDisplay::mouseDown (const juce::MouseEvent& e)
{
    // The choice is made once per press, so a cursor dragged past the other one stays the one
    // being moved.
    if (cursorsOn)
        dragCursor = pickCursor (e.getPosition().x, getWidth(), cursorA, cursorB);
}

void ScopeDisplay::mouseDrag (const juce::MouseEvent& e)
{
    const int w = getWidth() - 80;
    // dragCursor is -1 until a first press with cursors on, and a component no wider than 80
    // pixels has no plot width to divide by.
    if (! cursorsOn || dragCursor < 0 || w <= 0)
        return;
    const float t = juce::jlimit (0.0f, 1.0f, (float) (e.getPosition().x - 40) / (float) w);
    (dragCursor == 1 ? cursorB : cursorA) = t;
    repaint();
}

void ScopeDisplay::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (onWheel)
    {
        onWheel (wheel.deltaY);
        return;
    }
    // Used without a handler: a wheel delta of 1 moves the marker by 0.05, held within -1 to 1.
    triggerMarker = juce::jlimit (-1.0f, 1.0f, triggerMarker + wheel.deltaY * 0.05f);
    repaint();
}

void ScopeDisplay::drawHistory (juce::Graphics& g, const std::deque<std::vector<float>>& history, juce::Colour colour,
                                float voltsPerDiv, float offset, juce::Rectangle<int> plot) const
{
    const int n = (int) history.size();
    // Runs from oldest to newest, so the newest frame, also the thicker one, is stroked over the
    // faded ones.
    for (int i = 0; i < n; ++i)
    {
        const int alpha = frameAlpha (i, n, persistence);
        if (alpha <= 0)
            continue;
        g.setColour (colour.withAlpha ((juce::uint8) alpha));
        g.strokePath (makeTracePath (history[(size_t) i], plot, voltsPerDiv, offset),
                      juce::PathStrokeType (i == n - 1 ? 2.0f : 1.0f, juce::PathStrokeType::curved,
                                            juce::PathStrokeType::rounded));
    }
}

void ScopeDisplay::drawChannelMarker (juce::Graphics& g, float voltsPerDiv, float offset, juce::Colour colour,
                                      juce::Rectangle<int> plot) const
{
    // A zero level outside the plot is held at the nearer edge, so its marker stays visible there.
    const float y = juce::jlimit ((float) plot.getY(), (float) plot.getBottom(), levelToY (0.0f, voltsPerDiv, offset, plot));
    const auto right = (float) plot.getRight();
    juce::Path p;
    p.addTriangle (right + 2.0f, y - 5.0f, right + 2.0f, y + 5.0f, right - 8.0f, y);
    g.setColour (colour);
    g.fillPath (p);
}

void ScopeDisplay::paint (juce::Graphics& g)
{
    const auto plot = getPlotArea();
    const int w = plot.getWidth(), h = plot.getHeight();

    g.fillAll (Palette::black);
    g.setColour (Palette::plotBackground);
    g.fillRect (plot);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x10));
    // 50 by 40 fine cells make five subdivisions per division each way; the coarser grids are
    // painted over these lines.
    for (int k = 1; k < 50; ++k)
        g.fillRect ((int) ((float) k * (float) w / 50.0f + 40.0f), 8, 1, h);
    for (int k = 1; k < 40; ++k)
        g.fillRect (40, (int) ((float) k * (float) h / 40.0f + 8.0f), w, 1);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x20));
    for (int k = 1; k < 10; ++k)
        g.fillRect ((int) ((float) k * (float) w / 10.0f + 40.0f), 8, 1, h);
    for (int k = 1; k < 8; ++k)
        g.fillRect (40, (int) ((float) k * (float) h / 8.0f + 8.0f), w, 1);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x40));
    g.fillRect (40, h / 2 + 8, w, 1);
    g.fillRect (w / 2 + 40, 8, 1, h);

    g.setColour (Palette::lineGrey.withAlpha ((juce::uint8) 0x99));
    g.drawRect (plot, 1);

    if (showCh1)
        drawHistory (g, historyCh1, ch1Colour, voltsPerDivCh1, offsetCh1, plot);
    if (showCh2)
        drawHistory (g, historyCh2, ch2Colour, voltsPerDivCh2, offsetCh2, plot);
    if (showMath)
        drawHistory (g, historyMath, mathColour, voltsPerDivMath, 0.0f, plot);

    for (const auto& snapshot : snapshots)
    {
        if (snapshot.ch1.empty())
            continue;
        g.setColour (juce::Colour (snapshot.colour).withAlpha ((juce::uint8) 0xbf));
        // Snapshots follow CH1's present scale and offset, not those at the time they were taken,
        // and are drawn even when CH1 is hidden.
        g.strokePath (makeTracePath (snapshot.ch1, plot, voltsPerDivCh1, offsetCh1),
                      juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    }

    {
        // The trigger level is read in CH1's scale and held inside the plot, so the line and its
        // marker move with CH1's offset.
        const float y = juce::jlimit (8.0f, (float) (h + 8), levelToY (triggerMarker, voltsPerDivCh1, offsetCh1, plot));
        if (w > 0)
        {
            g.setColour (Palette::deepAmber.withAlpha ((juce::uint8) 0xaa));
            g.fillRect (40, (int) y, w, 1);
        }
        juce::Path marker;
        marker.addTriangle (38.0f, y - 5.0f, 38.0f, y + 5.0f, 48.0f, y);
        g.setColour (Palette::orange);
        g.fillPath (marker);
    }

    if (showCh1)
        drawChannelMarker (g, voltsPerDivCh1, offsetCh1, ch1Colour, plot);
    if (showCh2)
        drawChannelMarker (g, voltsPerDivCh2, offsetCh2, ch2Colour, plot);

    if (cursorsOn)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x80));
        for (float c : { cursorA, cursorB })
            g.fillRect ((int) (c * (float) w + 40.0f), 8, 1, h);
        for (float level : { levelCursorA, levelCursorB })
            g.fillRect (40, (int) levelToY (level, voltsPerDivCh1, offsetCh1, plot), w, 1);
    }

    g.setColour (Palette::dimText);
    g.setFont (Fonts::mono (8.5f));
    for (int i = -4; i <= 4; ++i)
    {
        // One label per division, from -2.00 to 2.00 at 0.5 V. CH1's offset shifts them with the
        // trace; those pushed outside the plot are left out.
        const float v = (float) i * voltsPerDivCh1;
        const float y = levelToY (v, voltsPerDivCh1, offsetCh1, plot);
        if (y >= 8.0f && y <= (float) (h + 8))
            g.drawText (juce::String (v, 2), 0, (int) y - 7, 38, 14, juce::Justification::centredRight, true);
    }
}

void ScopeDisplay::resized()
{
    zoom.layout (getPlotArea());
}
