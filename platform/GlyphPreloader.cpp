/*
 * Works through a queue of single characters, measuring each so that its typeface loads the glyph.
 * Timer slices and finishNow() share the index next, so neither repeats what the other has loaded.
 */
#include "platform/GlyphPreloader.h"

#include "platform/TextMetrics.h"

GlyphPreloader::GlyphPreloader() = default;

GlyphPreloader::~GlyphPreloader()
{
    stopTimer();
}

void GlyphPreloader::add (const juce::Font& font, const juce::String& text)
{
    // One entry per (typeface, character): the glyphs belong to the typeface, whatever
    // the height.
    const auto key = font.getTypefaceName() + "|" + font.getTypefaceStyle();
    // A repeated pair is refused by the set, even after its glyph has been loaded.
    for (auto c : text)
        if (c > ' ' && queued.insert ({ key, c }).second)
            pending.push_back ({ font, c });
}

void GlyphPreloader::start (int firstDelayMs, int intervalMs, double sliceMs)
{
    interval = juce::jmax (1, intervalMs);
    slice = sliceMs;
    startTimer (juce::jmax (1, firstDelayMs));
}

void GlyphPreloader::finishNow()
{
    stopTimer();
    while (! isFinished())
        loadOne (next++);
}

void GlyphPreloader::loadOne (size_t index)
{
    auto& glyph = pending[index];
    TextMetrics::width (glyph.font, juce::String::charToString (glyph.character));
}

void GlyphPreloader::timerCallback()
{
    // The first tick comes after the start delay; later ones keep to the interval.
    if (getTimerInterval() != interval)
        startTimer (interval);

    // The clock is read before each glyph, so a slice can overrun by one load.
    const auto end = juce::Time::getMillisecondCounterHiRes() + slice;
    while (! isFinished() && juce::Time::getMillisecondCounterHiRes() < end)
        loadOne (next++);

    if (isFinished())
        stopTimer();
}
