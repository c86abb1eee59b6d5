/*
 * Draws a dial whose zones, ticks and needle all get their position from angleFor, so a value
 * lands at the same place in each. Colours come from colourOf, which uses the owner's scale once
 * one is set and colourFor before that. The setters only store state and repaint; paint works out
 * all geometry anew from the component's size.
 */
#include "panels/charts/HarmanGaugeComponent.h"

#include "panels/common/Palette.h"

#include "platform/Fonts.h"

#include <array>
#include <cmath>

HarmanGaugeComponent::HarmanGaugeComponent() = default;
HarmanGaugeComponent::~HarmanGaugeComponent() = default;

void HarmanGaugeComponent::setScore (float newScore)
{
    // A score that is not a number would pass through jlimit unchanged and reach the cast to int
    // in paint, which is undefined.
    score = std::isnan (newScore) ? 0.0f : newScore;
    hasScore = true;
    repaint();
}

void HarmanGaugeComponent::clearScore()
{
    hasScore = false;
    repaint();
}

float HarmanGaugeComponent::angleFor (float value)
{
    constexpr float pi = juce::MathConstants<float>::pi;
    // The clamp stops the needle at the ends of the dial, while the printed number may go beyond:
    // 130 points at 100. A value of 50 gives 0.75 pi + 0.75 pi = 1.5 pi, nine o'clock.
    return 0.75f * pi + juce::jlimit (0.0f, 1.0f, value / 100.0f) * 1.5f * pi;
}

juce::Colour HarmanGaugeComponent::colourFor (float s)
{
    // These bounds are exclusive, so exactly 70 is orange; under an owner's scale a score equal to
    // goodFrom is already good.
    if (s > 70.0f) return Palette::green;
    if (s > 40.0f) return Palette::orange;
    return Palette::red;
}

void HarmanGaugeComponent::setScale (const Scale& newScale)
{
    // Stays in force until another scale replaces it. paint draws the zones from 0 over fairFrom
    // and goodFrom to 100, so the two should ascend within that range.
    scale = newScale;
    repaint();
}

juce::Colour HarmanGaugeComponent::colourOf (float s) const
{
    if (! scale)
        return colourFor (s);
    if (s >= scale->goodFrom) return scale->good;
    if (s >= scale->fairFrom) return scale->fair;
    return scale->poor;
}

void HarmanGaugeComponent::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float cx = w / 2.0f, cy = h / 2.0f;
    const float R = 0.34f * juce::jmin (w, h);
    if (R < 1.0f)
        return; // no room for a dial

    auto pointAt = [&] (float radius, float angle)
    {
        // Sine for x and minus cosine for y, because angles run clockwise from twelve o'clock and
        // y grows downwards.
        return juce::Point<float> (cx + radius * std::sin (angle), cy - radius * std::cos (angle));
    };
    auto disc = [&] (float radius) { return juce::Rectangle<float> (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius); };

    g.setColour (Palette::black.withAlpha ((juce::uint8) 0x8c));
    g.fillEllipse (disc (R + 8.0f));

    g.setColour (Palette::lineGrey.withAlpha ((juce::uint8) 0x99));
    g.drawEllipse (disc (R + 6.0f), 1.5f);

    g.setColour (Palette::faceGrey.withAlpha ((juce::uint8) 0xeb));
    g.fillEllipse (disc (R));

    // Zones.
    const float ra = 0.86f * R, t = 0.14f * R;
    const juce::uint8 zoneAlpha = hasScore ? 0xd9 : 0x2e;
    struct Zone { float from, to; juce::Colour colour; };
    const auto zones = scale ? std::array<Zone, 3> { Zone { 0, scale->fairFrom, scale->poor }, Zone { scale->fairFrom, scale->goodFrom, scale->fair },
                                                     Zone { scale->goodFrom, 100, scale->good } }
                             : std::array<Zone, 3> { Zone { 0, 40, Palette::red }, Zone { 40, 70, Palette::orange }, Zone { 70, 100, Palette::green } };
    for (auto zone : zones)
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, ra, ra, 0.0f, angleFor (zone.from), angleFor (zone.to), true);
        g.setColour (zone.colour.withAlpha (zoneAlpha));
        // The stroke is centred on ra, so with R = 100 the ring covers radii 79 to 93; the tick
        // offsets below build on these edges.
        g.strokePath (arc, juce::PathStrokeType (t));
    }

    // Ticks and numbers.
    const auto numberFont = Fonts::sans (11.0f, true);
    for (int v = 0; v <= 100; v += 20)
    {
        const float a = angleFor ((float) v);
        g.setColour (Palette::white.withAlpha ((juce::uint8) 0xd9));
        g.drawLine (juce::Line<float> (pointAt (ra - t / 2.0f - 2.0f, a), pointAt (ra + t / 2.0f + 5.0f, a)), 1.8f);

        const auto p = pointAt (ra + t / 2.0f + 13.0f, a);
        g.setColour (Palette::dimText);
        g.setFont (numberFont);
        g.drawText (juce::String (v), juce::Rectangle<int> ((int) p.x - 16, (int) p.y - 8, 32, 16), juce::Justification::centred, false);
    }

    const juce::Colour c = hasScore ? colourOf (score) : Palette::dimText;

    if (hasScore)
    {
        const float a = angleFor (score);
        juce::Path needle;
        // Half a turn further on gives the needle a short tail behind the hub.
        needle.startNewSubPath (pointAt (0.16f * R, a + juce::MathConstants<float>::pi));
        needle.lineTo (pointAt (0.78f * R, a));
        g.setColour (c);
        g.strokePath (needle, juce::PathStrokeType (3.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (hasScore ? 0xff : 0x59)));
    g.fillEllipse (disc (7.0f));
    g.setColour (c);
    g.fillEllipse (disc (3.5f));

    // Limited first because casting a float outside the range of int is undefined. The cast drops
    // decimals but the colour uses the full score, so 70.4 reads 70 and is green by default.
    const juce::String valueText = hasScore ? juce::String ((int) juce::jlimit (-1.0e9f, 1.0e9f, score)) : juce::String ("--");
    g.setFont (Fonts::sans (0.42f * R, true));
    g.drawText (valueText, juce::Rectangle<int> ((int) (cx - R), (int) (cy + 0.12f * R), (int) (2.0f * R), (int) (0.5f * R)),
                juce::Justification::centred, false);

    g.setFont (Fonts::sans (0.13f * R, true));
    g.setColour (hasScore ? Palette::dimText : Palette::orange);
    g.drawText (hasScore ? juce::String ("HARMAN SCORE") : juce::String::fromUTF8 ("신호 없음"),
                juce::Rectangle<int> ((int) (cx - R), (int) (cy + 0.56f * R), (int) (2.0f * R), (int) (0.2f * R)),
                juce::Justification::centred, false);
}
