/*
 * Presents several faces as one: a character is drawn by the primary face if that has it, else by
 * the first fallback that does. getGlyphPositions packs the choice into the glyph number, and the
 * outline and edge table methods unpack it to reach the same face. Fallback widths are scaled by
 * the ratio of the capital heights, to match the primary's size.
 */
#include "platform/FallbackTypeface.h"

namespace
{
    // A private-use character of the last plane: no face of the program has it.
    constexpr juce::juce_wchar noSuchCharacter = 0x10fffd;

    // Gives 0 for a face without an outline for H; the constructor then leaves that fallback
    // unscaled.
    float capitalHeight (juce::Typeface& typeface)
    {
        juce::Path h;
        typeface.getOutlineForGlyph ((int) 'H', h);
        return h.getBounds().getHeight();
    }
}

FallbackTypeface::FallbackTypeface (juce::Typeface::Ptr primaryFace, juce::Typeface::Ptr fallbackFace)
    : FallbackTypeface (primaryFace, std::vector<juce::Typeface::Ptr> { fallbackFace })
{
}

// primaryFace must not be null. Null fallbacks are dropped, so fallbacks and scales keep matching
// indices.
FallbackTypeface::FallbackTypeface (juce::Typeface::Ptr primaryFace, std::vector<juce::Typeface::Ptr> fallbackFaces)
    : juce::Typeface (primaryFace->getName(), primaryFace->getStyle()),
      primary (primaryFace)
{
    const float own = capitalHeight (*primary);
    for (auto& face : fallbackFaces)
    {
        if (face == nullptr)
            continue;
        const float other = capitalHeight (*face);
        fallbacks.push_back (face);
        // Capitals of 0.7 in the primary and 0.5 in the fallback give a scale of 1.4.
        scales.push_back (own > 0.0f && other > 0.0f ? own / other : 1.0f);
    }
}

bool FallbackTypeface::hasGlyph (juce::Typeface& typeface, juce::juce_wchar c)
{
    if (auto* fallbackFace = dynamic_cast<FallbackTypeface*> (&typeface))
        return fallbackFace->covers (c);

    // A face may draw a replacement shape for a character it lacks, so success alone proves
    // nothing: an outline equal to that of noSuchCharacter counts as missing.
    juce::Path glyph, missing;
    const bool found = typeface.getOutlineForGlyph ((int) c, glyph);
    typeface.getOutlineForGlyph ((int) noSuchCharacter, missing);
    return found && glyph != missing;
}

bool FallbackTypeface::covers (juce::juce_wchar c)
{
    // Source 0 means either that the primary has the character or that no face has it, so the
    // primary is asked again.
    if (sourceOf (c) != 0)
        return true;
    return hasGlyph (*primary, c);
}

// Returns 0 for the primary and k for fallbacks[k - 1]. The answer is cached, 0 included, since
// probing builds outlines.
int FallbackTypeface::sourceOf (juce::juce_wchar c)
{
    const juce::ScopedLock sl (lock);
    if (const auto found = sources.find (c); found != sources.end())
        return found->second;

    int source = 0;
    if (! hasGlyph (*primary, c))
        for (size_t k = 0; k < fallbacks.size() && source == 0; ++k)
            if (hasGlyph (*fallbacks[k], c))
                source = (int) k + 1;
    sources.emplace (c, source);
    return source;
}

// The vertical metrics are the primary's alone, so fallback characters don't change the line
// height.
float FallbackTypeface::getAscent() const                { return primary->getAscent(); }
float FallbackTypeface::getDescent() const               { return primary->getDescent(); }
float FallbackTypeface::getHeightToPointsFactor() const  { return primary->getHeightToPointsFactor(); }

float FallbackTypeface::getStringWidth (const juce::String& text)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    getGlyphPositions (text, glyphs, offsets);
    return offsets.isEmpty() ? 0.0f : offsets.getLast();
}

// xOffsets gets one entry more than glyphs: glyph i lies between offsets i and i + 1, and the last
// offset is the whole width.
void FallbackTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
{
    xOffsets.add (0.0f);
    float x = 0.0f;

    // Runs of the primary face go to it whole, so that its kerning applies within them.
    auto t = text.getCharPointer();
    while (! t.isEmpty())
    {
        const auto runStart = t;
        int runLength = 0;
        while (! t.isEmpty() && sourceOf (*t) == 0)
        {
            ++t;
            ++runLength;
        }

        if (runLength > 0)
        {
            juce::Array<int> runGlyphs;
            juce::Array<float> runOffsets;
            primary->getGlyphPositions (juce::String (runStart, (size_t) runLength), runGlyphs, runOffsets);
            for (int i = 0; i < runGlyphs.size(); ++i)
            {
                glyphs.add (runGlyphs.getUnchecked (i));
                // The run's leading 0 is skipped, as x already stands in the list. With x at 10,
                // run offsets 0, 4, 9 add 14 and 19, and x becomes 19.
                xOffsets.add (x + runOffsets[i + 1]);
            }
            x += runOffsets.getLast();
            continue;
        }

        // Reached only when the run was empty, so this character's source is at least 1 and k - 1
        // is a valid index.
        const auto c = t.getAndAdvance();
        const int k = sourceOf (c);
        x += fallbacks[(size_t) k - 1]->getStringWidth (juce::String::charToString (c)) * scales[(size_t) k - 1];
        // Division by fallbackGlyphBase gives k back and the remainder the character, as long as
        // characters and the primary's glyph numbers stay below the base.
        glyphs.add (fallbackGlyphBase * k + (int) c);
        xOffsets.add (x);
    }
}

bool FallbackTypeface::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    const int k = glyphNumber / fallbackGlyphBase;
    if (k == 0 || k > (int) fallbacks.size())
        return primary->getOutlineForGlyph (glyphNumber, path);

    if (! fallbacks[(size_t) k - 1]->getOutlineForGlyph (glyphNumber % fallbackGlyphBase, path))
        return false;
    path.applyTransform (fallbackScale (k));
    return true;
}

juce::EdgeTable* FallbackTypeface::getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight)
{
    const int k = glyphNumber / fallbackGlyphBase;
    if (k == 0 || k > (int) fallbacks.size())
        return primary->getEdgeTableForGlyph (glyphNumber, transform, fontHeight);
    // The fallback's scale comes first, so the glyph is resized in its own coordinates before the
    // caller's transform places it.
    return fallbacks[(size_t) k - 1]->getEdgeTableForGlyph (glyphNumber % fallbackGlyphBase, fallbackScale (k).followedBy (transform),
                                                             fontHeight);
}
