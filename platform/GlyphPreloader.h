#pragma once

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <set>
#include <utility>
#include <vector>

// Loads the glyphs of given texts into their typefaces ahead of need, a few milliseconds
// at a time on the message thread.
//
// JUCE 7's FreeType typefaces load a glyph the first time it is drawn or measured, and
// for a face with a kerning table (NanumGothic has one) each load scans the kerning of
// that glyph against every character of the face: about 0.3 ms per Hangul syllable, so
// the first screen full of Korean text stalls for a tenth of a second or more. The
// typefaces are not thread-safe, hence the slices on the message thread, run while the
// splash window is showing.
class GlyphPreloader : private juce::Timer
{
public:
    GlyphPreloader();
    ~GlyphPreloader() override;

    // Queues every distinct character of the text for the font's typeface.
    void add (const juce::Font& font, const juce::String& text);

    // Starts loading after the delay, then every interval for at most the slice each time.
    void start (int firstDelayMs = 100, int intervalMs = 15, double sliceMs = 4.0);

    // Loads everything still queued at once.
    void finishNow();

    bool isFinished() const   { return next >= pending.size(); }
    int getNumQueued() const  { return (int) pending.size(); }

private:
    void timerCallback() override;
    void loadOne (size_t index);

    struct Glyph
    {
        juce::Font font;
        juce::juce_wchar character;
    };

    std::vector<Glyph> pending;
    std::set<std::pair<juce::String, juce::juce_wchar>> queued;
    size_t next = 0;
    int interval = 15;
    double slice = 4.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlyphPreloader)
};
