/*
 * Paints a filled, rounded card and then its outline on top, keeping no state.
 */
#include "panels/common/CardDrawing.h"

#include "panels/common/Palette.h"

#include <algorithm>

void drawCard (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius)
{
    g.setColour (Palette::surface);
    g.fillRoundedRectangle (area, cornerRadius);

    // A 100 px card gets a 99 px outline; the floor keeps sizes under 1 px from going negative.
    const juce::Rectangle<float> outline (area.getX() + 0.5f, area.getY() + 0.5f, std::max (0.0f, area.getWidth() - 1.0f),
                                          std::max (0.0f, area.getHeight() - 1.0f));
    g.setColour (Palette::lineGrey.withAlpha ((juce::uint8) 0x8c));
    g.drawRoundedRectangle (outline, cornerRadius, 1.0f);
}
