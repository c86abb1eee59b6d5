/*
 * Keeps one gain per band and turns mouse gestures into edits of those gains. xForBand, bandAtX
 * and yForGain hold the mapping between pixels and bands or decibels, and both the painting and
 * the hit test rest on them, so they must change together. A press records the band, its gain and
 * the mouse row, and later drags are measured from that record. Drag, wheel and double click end
 * in edit, which stores, reports and repaints, while setGains and resetGains change the gains
 * silently. The summed curve is separate data that edits leave untouched, so the owner has to
 * supply a new one.
 */
#include "panels/charts/EQ31Display.h"

#include "panels/common/Palette.h"

#include "engine/dsp/DspHelpers.h"
#include "panels/charts/LogFrequencyAxis.h"
#include "platform/Fonts.h"

#include <cmath>

namespace
{
    constexpr float margin = 52.0f;
}

juce::String EQ31Display::bandLabel (float hz)
{
    // Between 1 and 10 kHz always one decimal; elsewhere as the frequency grids read.
    if (hz >= 1000.0f && hz < 10000.0f)
        return juce::String (hz / 1000.0f, 1) + "k";

    return LogFrequencyAxis::gridLabel (hz);
}

// Members initialise in declaration order, so bandCount is already clamped when it sizes gains.
// paint reads centres by band index, so that vector needs at least bandCount entries.
EQ31Display::EQ31Display (int bandCountIn, float rangeDbIn)
    : bandCount (juce::jmax (0, bandCountIn)),
      rangeDb (juce::jmax (0.0f, rangeDbIn)), // a range that is negative or not a number edits nothing
      centres (bandCentresFor (bandCount)),
      gains ((size_t) bandCount, 0.0f)
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

EQ31Display::~EQ31Display() = default;

void EQ31Display::setGains (const std::vector<float>& newGains)
{
    // A list of another length is dropped whole, because the rest of the class indexes gains up to
    // bandCount - 1 without checking.
    if ((int) newGains.size() != bandCount)
        return;

    gains = newGains;
    repaint();
}

void EQ31Display::resetGains()
{
    std::fill (gains.begin(), gains.end(), 0.0f);
    repaint();
}

//==============================================================================
bool EQ31Display::hasRoom() const
{
    return bandCount > 0 && (float) getWidth() - 2.0f * margin > 0.0f;
}

float EQ31Display::xForBand (int band) const
{
    // Each band sits in the middle of an equal slot, hence the half. With 31 bands at width 414 a
    // slot is 10 pixels, so band 0 lies at 57 and band 30 at 357. jmax only guards the division
    // when there are no bands.
    return ((float) getWidth() - 2.0f * margin) * ((float) band + 0.5f) / (float) juce::jmax (1, bandCount) + margin;
}

juce::Rectangle<int> EQ31Display::plotBounds() const
{
    if (! hasRoom())
        return {};

    // Rounded outwards so that the centres of the first and last handles stay inside the
    // rectangle.
    const int left = (int) std::floor (xForBand (0)), right = (int) std::ceil (xForBand (bandCount - 1));
    return { left, 12, std::max (right - left, 0), std::max (getHeight() - 24, 0) };
}

int EQ31Display::bandAtX (float x) const
{
    if (! hasRoom())
        return -1;

    // Inverse of xForBand in slot units: at width 414 with 31 bands, x = 73 gives 2.1 and so band
    // 2. Positions in the margins go to the nearest end band.
    const float position = (x - margin) / ((float) getWidth() - 2.0f * margin) * (float) bandCount;
    // Written as a negation so that a position that is not a number also lands on band 0 instead
    // of reaching the cast.
    if (! (position > 0.0f))
        return 0;

    return position >= (float) (bandCount - 1) ? bandCount - 1 : (int) position;
}

float EQ31Display::yForGain (float gainDb) const
{
    const float h = (float) getHeight();
    // A zero range would divide by zero below, so each gain then sits on the middle row.
    if (! (rangeDb > 0.0f))
        return h / 2.0f;

    // Leaves 12 pixels above and below. At height 224 and range 12, +12 dB is row 12, 0 dB row 112
    // and -12 dB row 212.
    return (rangeDb - gainDb) / (2.0f * rangeDb) * (h - 24.0f) + 12.0f;
}

void EQ31Display::edit (int band, float gainDb)
{
    // The band must be valid here, as the callers have checked. Storing comes before the callback,
    // so an owner that calls getGains inside onChange sees the new value.
    gains[(size_t) band] = gainDb;
    if (onChange)
        onChange (band, gainDb);
    repaint();
}

//==============================================================================
void EQ31Display::mouseDown (const juce::MouseEvent& e)
{
    // Becomes -1 without room for bands, which makes the following drags do nothing.
    dragBand = bandAtX ((float) e.x);
    dragStartY = (float) e.y;
    dragStartGain = dragBand >= 0 ? gains[(size_t) dragBand] : 0.0f;
}

void EQ31Display::mouseDrag (const juce::MouseEvent& e)
{
    // The band may be gone if the display shrank since the press.
    if (dragBand < 0 || dragBand >= bandCount || getHeight() <= 0)
        return;

    // Computed from the press, not from the previous event, so clamping at the range loses no
    // mouse travel. At height 200 and range 12, moving up 50 pixels adds 50 / 200 x 24 = 6 dB.
    const float gain = juce::jlimit (-rangeDb, rangeDb,
                                     dragStartGain + (dragStartY - (float) e.y) / (float) getHeight() * 2.0f * rangeDb);
    edit (dragBand, gain);
}

void EQ31Display::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int band = bandAtX ((float) e.x);
    if (band < 0)
        return;

    edit (band, 0.0f);
}

void EQ31Display::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const int band = bandAtX ((float) e.x);
    if (band < 0)
        return;

    edit (band, juce::jlimit (-rangeDb, rangeDb, gains[(size_t) band] + 0.5f * wheel.deltaY));
}

//==============================================================================
void EQ31Display::setSummedCurve (const std::vector<float>& db)
{
    summed = db;
    repaint();
}

void EQ31Display::paint (juce::Graphics& g)
{
    // Also guarantees at least one band, which the reads of gains[0] and band bandCount - 1 below
    // depend on.
    if (! hasRoom())
        return;

    const float h = (float) getHeight();
    const int width = getWidth();

    g.fillAll (Palette::plotBackground);

    g.setColour (Palette::white.withAlpha ((juce::uint8) 0x40));
    g.fillRect (0, (int) yForGain (0.0f), width, 1);

    g.setFont (Fonts::sans (8.5f));
    for (float value : { -rangeDb / 2.0f, -rangeDb, rangeDb / 2.0f, rangeDb })
    {
        const float y = yForGain (value);
        g.setColour (Palette::white.withAlpha ((juce::uint8) 0x18));
        g.fillRect (0, (int) y, width, 1);

        g.setColour (Palette::dimText);
        g.drawText (juce::String ((int) value) + "dB", juce::Rectangle<int> (2, (int) (y - 8.0f), 30, 16),
                    juce::Justification::centredLeft, false);
    }

    g.setColour (Palette::white.withAlpha ((juce::uint8) 0x0d));
    for (int i = 0; i < bandCount; ++i)
        g.fillRect ((int) xForBand (i), 0, 1, getHeight());

    juce::Path curve;
    curve.startNewSubPath (xForBand (0), yForGain (gains[0]));
    for (int i = 1; i < bandCount; ++i)
    {
        const float x0 = xForBand (i - 1), x1 = xForBand (i);
        const float y0 = yForGain (gains[(size_t) i - 1]), y1 = yForGain (gains[(size_t) i]);
        const float m = (x0 + x1) / 2.0f;
        // Both control points share the middle x and take the height of their own end, so the
        // curve is level at each handle and cannot overshoot between two gains.
        curve.cubicTo (m, y0, m, y1, x1, y1);
    }

    juce::Path area (curve);
    // Closes the shape along the 0 dB row, so boosts are shaded downwards to it and cuts upwards.
    area.lineTo (xForBand (bandCount - 1), yForGain (0.0f));
    area.lineTo (xForBand (0), yForGain (0.0f));
    area.closeSubPath();

    const juce::Colour blue = Palette::accentBlue;
    g.setGradientFill (juce::ColourGradient (blue.withAlpha ((juce::uint8) 0x40), 0.0f, 0.0f,
                                             blue.withAlpha ((juce::uint8) 0x0d), 0.0f, h, false));
    g.fillPath (area);

    g.setColour (blue);
    g.strokePath (curve, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // One value has no extent, and dividing by last would then divide by zero.
    if (summed.size() >= 2)
    {
        juce::Path sum;
        const float last = (float) (summed.size() - 1);
        const float x0 = xForBand (0), span = xForBand (bandCount - 1) - x0;
        for (size_t k = 0; k < summed.size(); ++k)
        {
            const float x = x0 + span * (float) k / last;
            // Overlapping bands can add up beyond the range, so the line is held at the range
            // limits.
            const float y = yForGain (juce::jlimit (-rangeDb, rangeDb, summed[k]));
            if (k == 0)
                sum.startNewSubPath (x, y);
            else
                sum.lineTo (x, y);
        }
        g.setColour (Palette::amber);
        g.strokePath (sum, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setFont (Fonts::sans (10.0f));
        g.drawText (juce::String::fromUTF8 ("합산 응답"), juce::Rectangle<int> (width - 52 - 80, 2, 80, 14),
                    juce::Justification::centredRight, false);
    }

    // Above 40 bands the slots get tight: handles shrink, every second frequency is labelled and
    // gain numbers are left out.
    const bool dense = bandCount > 40;
    const float r = dense ? 3.5f : 5.0f;
    const juce::Font frequencyFont = Fonts::sans (7.5f), gainFont = Fonts::sans (8.0f);

    for (int i = 0; i < bandCount; ++i)
    {
        const float x = xForBand (i), y = yForGain (gains[(size_t) i]);

        g.setColour (blue);
        g.fillEllipse (x - r, y - r, 2.0f * r, 2.0f * r);
        g.setColour (Palette::plotBackground);
        g.fillEllipse (x - 0.6f * r, y - 0.6f * r, 1.2f * r, 1.2f * r);

        if (! dense || i % 2 == 0)
        {
            g.setColour (Palette::dimText);
            g.setFont (frequencyFont);
            g.drawText (bandLabel (centres[(size_t) i]), juce::Rectangle<int> ((int) (x - 14.0f), (int) h - 14, 28, 12),
                        juce::Justification::centred, false);
        }

        const float gain = gains[(size_t) i];
        if (! dense && std::abs (gain) > 0.1f)
        {
            g.setColour (gain > 0.0f ? Palette::green : Palette::red);
            g.setFont (gainFont);
            g.drawText (juce::String (gain, 1), juce::Rectangle<int> ((int) (x - 16.0f), (int) (y - 18.0f), 32, 14),
                        juce::Justification::centred, false);
        }
    }

    g.setColour (Palette::lineGrey.withAlpha ((juce::uint8) 0x99));
    g.drawRect (getLocalBounds(), 1);
}
