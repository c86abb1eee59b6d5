/*
 * Draws a set of distortion results as bars whose height is linear in dB, with the order below and
 * the percentage above each. setData replaces the whole state and asks for a repaint; paint works
 * out the layout afresh from the current size, so resizing leaves nothing stale. Without bars,
 * paint stops after one centred text.
 */
#include "panels/charts/THDBarDisplay.h"
#include "panels/common/Palette.h"

#include "platform/Fonts.h"

#include <algorithm>

void THDBarDisplay::setData (const std::vector<Bar>& newBars, float newTotal, const juce::String& newTitle,
                             const juce::String& newPrefix, const juce::String& newMessage)
{
    bars = newBars;
    total = newTotal;
    title = newTitle;
    prefix = newPrefix;
    message = newMessage;
    repaint();
}

juce::String THDBarDisplay::promptText() const
{
    return "Press Start to measure " + juce::String (title == "IMD" ? "intermodulation products" : "harmonics");
}

void THDBarDisplay::paint (juce::Graphics& g)
{
    g.fillAll (Palette::plotBackground);

    if (bars.empty())
    {
        g.setColour (Palette::dimText);
        g.setFont (Fonts::sans (14.0f));
        g.drawText (message.isNotEmpty() ? message : promptText(), getLocalBounds(), juce::Justification::centred, true);
        return;
    }

    static const juce::Colour palette[] = { Palette::liveBlue, Palette::deepAmber, Palette::violet, Palette::softGreen,
                                            Palette::softRed,  Palette::softBlue,  Palette::emerald, Palette::amber,
                                            Palette::fuchsia };

    // Height goes to the headline (t) first, then the order labels (s), then the bars (A), so a
    // low component loses its bars first and no height turns negative. At 316 x 216: W = 300, t =
    // 24, s = 16, A = 160.
    const float W = (float) std::max (0, getWidth() - 16);
    const float H = (float) std::max (0, getHeight() - 16);
    const float t = std::min (H, 24.0f);
    const float s = std::min (H - t, 16.0f);
    const float A = H - t - s;
    const auto n = (float) bars.size();
    const float slot = W / (n + 1.0f);
    const float barWidth = 0.65f * slot;

    for (std::size_t i = 0; i < bars.size(); ++i)
    {
        const auto& bar = bars[i];
        const float db = juce::jlimit (-80.0f, 0.0f, bar.levelDb);
        // 0 dB reaches 85 % of A, leaving space for the percentage: with A = 160, -40 dB gives 68
        // pixels and 0 dB gives 136. The 2 pixel minimum keeps a bar at -80 dB visible.
        const float height = std::max (2.0f, A * (db + 80.0f) / 80.0f * 0.85f);
        // Centres lie one slot apart with a full slot before the first: four bars over W = 300
        // stand at 68, 128, 188 and 248.
        const float x = (float) (i + 1) * W / (n + 1.0f) + 8.0f;
        const float bottom = 8.0f + t + A;
        const float top = bottom - height;
        const juce::Colour colour (palette[i % 9]);

        g.setColour (colour);
        g.fillRect (x - barWidth / 2.0f, top, barWidth, height);

        g.setColour (Palette::dimText);
        g.setFont (Fonts::sans (9.0f));
        g.drawText (prefix + juce::String (bar.order), juce::Rectangle<float> ((float) (int) (x - 16.0f), bottom, 32.0f, s),
                    juce::Justification::centred, false);

        g.setColour (colour);
        g.setFont (Fonts::sans (7.5f));
        // Sits 12 pixels above the bar, but is held below the headline's band when the bar area is
        // low.
        g.drawText (juce::String (bar.percent, 2) + "%",
                    juce::Rectangle<float> ((float) (int) (x - 18.0f), std::max (t + 8.0f, (float) (int) top - 12.0f), 36.0f, 12.0f),
                    juce::Justification::centred, false);
    }

    g.setColour (Palette::accentBlue);
    g.setFont (Fonts::sans (13.0f, true));
    g.drawText (title + " = " + juce::String (total, 3) + "%", juce::Rectangle<float> (12.0f, 8.0f, 240.0f, t),
                juce::Justification::centredLeft, false);

    g.setColour (Palette::lineGrey.withAlpha ((juce::uint8) 0x99));
    g.drawRect (juce::Rectangle<float> (1.0f, 1.0f, (float) std::max (0, getWidth() - 2), (float) std::max (0, getHeight() - 2)), 1.0f);
}
