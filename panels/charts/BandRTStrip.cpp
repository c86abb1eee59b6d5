/*
 * Draws one column per band from the stored list: setBands replaces it and asks for a repaint, and
 * paint derives scale and geometry from it anew each time. The height is shared out in turn to the
 * title, the frequency row and the value row, and the bars get what is left, so a very small
 * component yields zero heights instead of negative ones.
 */
#include "panels/charts/BandRTStrip.h"

#include "panels/common/Palette.h"
#include "platform/Fonts.h"

#include <algorithm>
#include <cmath>

void BandRTStrip::setBands (const std::vector<BandDecay>& newBands)
{
    bands = newBands;
    repaint();
}

juce::Colour BandRTStrip::barColour (float seconds)
{
    // The limits belong to the higher class: exactly 0.35 is orange and exactly 0.6 is red.
    return seconds < 0.35f ? Palette::green : seconds < 0.6f ? Palette::orange : Palette::red;
}

juce::String BandRTStrip::frequencyLabel (float centreHz)
{
    // The casts cut off decimals: 31.5 becomes "31" and 2500 becomes "2k".
    if (centreHz >= 1000.0f)
        return juce::String ((int) (centreHz / 1000.0f)) + "k";
    return juce::String ((int) centreHz);
}

void BandRTStrip::paint (juce::Graphics& g)
{
    const float w = (float) std::max (0, getWidth() - 12);
    const float h = (float) std::max (0, getHeight() - 12);

    g.fillAll (Palette::plotBackground);

    const float titleHeight = std::min (h, 15.0f);
    g.setColour (Palette::bodyText);
    g.setFont (Fonts::sans (11.0f, true));
    g.drawText (juce::String::fromUTF8 ("옥타브 밴드별 T20 (초)"), juce::Rectangle<float> (6.0f, 6.0f, w, titleHeight),
                juce::Justification::centredLeft, false);

    const float top = 6.0f + titleHeight;
    const float body = h - titleHeight;

    if (bands.empty())
    {
        g.setColour (Palette::dimText);
        g.setFont (Fonts::sans (11.0f));
        g.drawText (juce::String::fromUTF8 ("측정을 시작하면 밴드별 잔향시간이 표시됩니다."),
                    juce::Rectangle<float> (6.0f, top, w, body), juce::Justification::centred, false);
        return;
    }

    // The 0.1 s floor avoids a division by zero and keeps very short times from filling the chart:
    // a longest time of 0.05 s reaches half the height. Bands without a valid fit do not affect
    // the scale.
    float maxT = 0.1f;
    for (const auto& b : bands)
        if (b.t20Valid)
            maxT = std::max (maxT, b.t20Ms / 1000.0f);

    // bands is not empty here because of the return above.
    const float cw = w / (float) bands.size();
    const float labelRow = std::min (body, 13.0f);
    const float valueRow = std::min (body - labelRow, 13.0f);
    const float barArea = body - labelRow - valueRow;

    for (size_t u = 0; u < bands.size(); ++u)
    {
        const auto& b = bands[u];
        const float x = 6.0f + (float) u * cw;
        const float colW = cw - 3.0f;

        if (b.t20Valid)
        {
            const float t = b.t20Ms / 1000.0f;
            // At least 2 px, so a valid time near zero still shows. With maxT = 0.8, a band of 0.4
            // s fills half of barArea.
            const float barH = std::max (2.0f, barArea * juce::jlimit (0.0f, 1.0f, t / maxT));
            g.setColour (barColour (t));
            // Measured up from the common baseline at top + valueRow + barArea, so the bars grow
            // upwards.
            g.fillRoundedRectangle (juce::Rectangle<float> (x, top + valueRow + barArea - barH, colW, barH), 3.0f);
            g.setColour (juce::Colours::white);
            g.setFont (Fonts::sans (10.5f, true));
            g.drawText (juce::String (t, 2), juce::Rectangle<float> (x, top, colW, valueRow), juce::Justification::centred, false);
        }
        else
        {
            g.setColour (Palette::dimText);
            g.setFont (Fonts::sans (10.5f));
            g.drawText ("-", juce::Rectangle<float> (x, top, colW, valueRow), juce::Justification::centred, false);
        }

        g.setColour (Palette::dimText);
        g.setFont (Fonts::sans (9.5f));
        g.drawText (frequencyLabel (b.centreHz), juce::Rectangle<float> (x, top + body - labelRow, colW, labelRow),
                    juce::Justification::centred, false);
    }
}
