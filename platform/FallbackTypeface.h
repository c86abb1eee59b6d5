#pragma once

#include <juce_graphics/juce_graphics.h>

#include <unordered_map>
#include <vector>

// A typeface that draws each character with its primary face where that face has a glyph
// for it, and otherwise with the first of its fallback faces that has one (scaled to the
// primary's capital height).
//
// JUCE 7 on Linux loads a face's "missing glyph" box for any character the face lacks and
// never consults its own fallback font, so "−" (U+2212) and other signs NanumGothic lacks,
// or the emoji a user types (🚗 🔊 🎵), would come out as boxes. Runs of characters of the
// primary face go to it whole (its kerning stays); a character no face has gets the
// primary's box.
//
// Glyph numbers: the primary's own (its character codes), and fallbackGlyphBase × k + the
// character code for a glyph of the k-th fallback face (k from 1).
//
// Thread safety: any thread, as JUCE's typefaces (one lock guards the coverage table).
class FallbackTypeface : public juce::Typeface
{
public:
    FallbackTypeface (juce::Typeface::Ptr primary, juce::Typeface::Ptr fallback);
    FallbackTypeface (juce::Typeface::Ptr primary, std::vector<juce::Typeface::Ptr> fallbacks);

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
    // 0 for the primary face, k for the k-th fallback face.
    int sourceOf (juce::juce_wchar c);
    juce::AffineTransform fallbackScale (int k) const   { return juce::AffineTransform::scale (scales[(size_t) k - 1]); }

    juce::Typeface::Ptr primary;
    std::vector<juce::Typeface::Ptr> fallbacks;
    std::vector<float> scales;
    juce::CriticalSection lock;
    std::unordered_map<juce::juce_wchar, int> sources;

    JUCE_DECLARE_NON_COPYABLE (FallbackTypeface)
};
