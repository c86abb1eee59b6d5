#pragma once

#include <juce_graphics/juce_graphics.h>

namespace juce { class LookAndFeel; }

// The one place where the program makes fonts.
//
// JUCE 7 on Linux has no per-glyph fallback, so a Latin face draws Hangul as empty
// boxes. Every look and feel therefore gets a Korean-capable face as its default
// sans-serif typeface, and every font of the program is made here, with the default
// sans-serif name (which the look and feel maps to that face) or a mapped name.
class Fonts
{
public:
    // Makes the Korean-capable face the default sans-serif typeface of this look and feel.
    // (JUCE then forgets every typeface it has loaded, glyphs included: a look and feel
    // created later is better served by overriding getTypefaceForFont with typefaceFor.)
    static void installDefaultTypeface (juce::LookAndFeel& lookAndFeel);

    // The same for the framework's default look and feel, which decides the typeface of
    // every font drawn anywhere (plain windows, tooltips, message boxes): it becomes the
    // framework's own look and feel with the default sans-serif name mapped by
    // typefaceFor. Call before the first window opens; calling it again changes nothing.
    static void installDefaultTypefaces();

    // The typeface for a font as the program's look and feels map it: the default
    // sans-serif name becomes the Korean-capable face, with the signs it lacks ("−",
    // arrows, ...) drawn from a second face and the pictographs of neither (🚗 🔊 🎵)
    // from a third (FallbackTypeface). Made once per style and kept, so loaded glyphs are
    // kept.
    static juce::Typeface::Ptr typefaceFor (const juce::Font& font);

    // A new typeface of the default sans-serif faces (as typefaceFor makes them, bold when
    // asked) that nothing else uses, for drawing text on another thread: JUCE's typefaces
    // load their glyphs without a lock, so the shared ones belong to the message thread.
    // Make it on the message thread (opening faces is not thread-safe either) and hand it
    // to one thread at a time.
    static juce::Typeface::Ptr unsharedSansTypeface (bool bold);

    // True when the font, as it is drawn now, shows c with a real glyph rather than a
    // "missing glyph" box.
    static bool hasGlyph (const juce::Font& font, juce::juce_wchar c);

    // The face used for the default sans-serif font: NanumGothic where it is installed,
    // else the platform's own default.
    static juce::String sansSerifTypefaceName();

    // Monospaced face of the platform (DejaVu Sans Mono here).
    static juce::String monospacedTypefaceName();

    // Default sans-serif font of this height; bold when asked.
    static juce::Font sans (float height, bool bold = false);

    // Default sans-serif font with a JUCE style flag set (juce::Font::bold, italic, ...).
    static juce::Font sansWithStyle (float height, int styleFlags);

    // The platform's default monospaced font.
    static juce::Font mono (float height);

    // A font by typeface name. Names of faces that do not exist on this platform are
    // mapped to ones that do ("Consolas" to the monospaced face).
    static juce::Font named (const juce::String& typefaceName, float height, int styleFlags = juce::Font::plain);

    // The name actually used for a requested typeface name.
    static juce::String mapTypefaceName (const juce::String& typefaceName);
};
