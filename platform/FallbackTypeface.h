#pragma once

#include <juce_graphics/juce_graphics.h>

#include <unordered_map>

// A typeface that draws each character with its primary face where that face has a glyph
// for it, and otherwise with a second face (scaled to the primary's capital height).
//
// JUCE 7 on Linux loads a face's "missing glyph" box for any character the face lacks and
// never consults its own fallback font, so "−" (U+2212) and other signs NanumGothic lacks
// would come out as boxes. Runs of characters of the primary face go to it whole (its
// kerning stays); a character neither face has gets the primary's box.
//
// Glyph numbers: the primary's own (its character codes), and fallbackGlyphBase + the
// character code for a glyph of the second face.
//
// Thread safety: any thread, as JUCE's typefaces (one lock guards the coverage table).
class FallbackTypeface : public juce::Typeface
{
public:
    FallbackTypeface (juce::Typeface::Ptr primary, juce::Typeface::Ptr fallback);

    // True when the typeface has a real glyph (not a "missing glyph" box) for c: compares
    // the outline of c with that of a character no face has.
    static bool hasGlyph (juce::Typeface& typeface, juce::juce_wchar c);

    // True when this typeface draws c with a real glyph of either face.
    bool covers (juce::juce_wchar c);

    float getAscent() const override;
    float getDescent() const override;
    float getHeightToPointsFactor() const override;
    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override;
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight) override;

    static constexpr int fallbackGlyphBase = 0x200000;

private:
    enum class Source { primary, fallback };
    Source sourceOf (juce::juce_wchar c);
    juce::AffineTransform fallbackScale() const   { return juce::AffineTransform::scale (scale); }

    juce::Typeface::Ptr primary, fallback;
    float scale = 1.0f;
    juce::CriticalSection lock;
    std::unordered_map<juce::juce_wchar, Source> sources;

    JUCE_DECLARE_NON_COPYABLE (FallbackTypeface)
};
