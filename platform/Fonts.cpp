#include "platform/Fonts.h"

#include "platform/FallbackTypeface.h"
#include "platform/FocusMark.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

namespace
{
    const char* const koreanFaces[] = { "NanumGothic", "NanumBarunGothic", "NanumSquare" };

    // The face for the signs the Korean face lacks ("−", arrows, ...).
    const char* const signFace = "DejaVu Sans";

    // The face for the pictographs a user types (🚗 🔊 🎵 ...) that neither face before it
    // has: Symbola (fonts-symbola), an outline face, as JUCE draws no colour emoji.
    const char* const pictographFace = "Symbola";

    // A new default sans-serif typeface of the font's style: the Korean face, with the
    // signs it lacks from a second face and the pictographs from a third.
    juce::Typeface::Ptr makeSansFace (const juce::Font& font)
    {
        juce::Font primary (font), signs (font), pictographs (font);
        primary.setTypefaceName (Fonts::sansSerifTypefaceName());
        signs.setTypefaceName (signFace);
        std::vector<juce::Typeface::Ptr> fallbacks { juce::Typeface::createSystemTypefaceFor (signs) };
        // Only where it is installed: JUCE would hand out another face for a name it does
        // not know. Pictographs have one style.
        if (juce::Font::findAllTypefaceNames().contains (pictographFace))
        {
            pictographs.setTypefaceName (pictographFace);
            pictographs.setTypefaceStyle ("Regular");
            fallbacks.push_back (juce::Typeface::createSystemTypefaceFor (pictographs));
        }
        return new FallbackTypeface (juce::Typeface::createSystemTypefaceFor (primary), std::move (fallbacks));
    }

    // The default sans-serif typefaces made so far, one per style; kept until shutdown so
    // that glyphs are loaded once.
    class SansFaces : private juce::DeletedAtShutdown
    {
    public:
        ~SansFaces() override { clearSingletonInstance(); }

        juce::Typeface::Ptr forStyle (const juce::Font& font)
        {
            const juce::ScopedLock sl (lock);
            auto& face = faces[font.getTypefaceStyle()];
            if (face == nullptr)
                face = makeSansFace (font);
            return face;
        }

        JUCE_DECLARE_SINGLETON (SansFaces, false)

    private:
        juce::CriticalSection lock;
        std::map<juce::String, juce::Typeface::Ptr> faces;
    };

    JUCE_IMPLEMENT_SINGLETON (SansFaces)

    // The framework's default look and feel decides the typeface of every font drawn
    // anywhere. This one is the framework's own, except that the default sans-serif name
    // maps to the program's typefaces.
    class DefaultLookAndFeel : public juce::LookAndFeel_V4,
                               private juce::DeletedAtShutdown
    {
    public:
        ~DefaultLookAndFeel() override { clearSingletonInstance(); }

        juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override
        {
            if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
                return Fonts::typefaceFor (font);
            return juce::LookAndFeel_V4::getTypefaceForFont (font);
        }

        // The framework's button, and on the button that has the keyboard focus (the one
        // Return presses in a message box or dialog) a ring in the program's accent blue:
        // the framework's own sign of it, a change of saturation, cannot be seen on grey.
        void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                   bool highlighted, bool down) override
        {
            juce::LookAndFeel_V4::drawButtonBackground (g, button, background, highlighted, down);
            if (! button.hasKeyboardFocus (false))
                return;
            g.setColour (juce::Colour (FocusMark::argb));
            g.drawRoundedRectangle (button.getLocalBounds().toFloat().reduced (1.0f), 6.0f, 2.0f);
        }

        JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (DefaultLookAndFeel)
    };

    JUCE_IMPLEMENT_SINGLETON (DefaultLookAndFeel)
}

juce::String Fonts::sansSerifTypefaceName()
{
    static const juce::String name = []
    {
        const auto installed = juce::Font::findAllTypefaceNames();
        for (auto* face : koreanFaces)
            if (installed.contains (face))
                return juce::String (face);
        return juce::Font::getDefaultSansSerifFontName();
    }();
    return name;
}

juce::String Fonts::monospacedTypefaceName()
{
    return juce::Font::getDefaultMonospacedFontName();
}

void Fonts::installDefaultTypeface (juce::LookAndFeel& lookAndFeel)
{
    lookAndFeel.setDefaultSansSerifTypefaceName (sansSerifTypefaceName());
}

void Fonts::installDefaultTypefaces()
{
    if (dynamic_cast<DefaultLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()) != nullptr)
        return;

    auto* lookAndFeel = DefaultLookAndFeel::getInstance();
    installDefaultTypeface (*lookAndFeel);
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel);
    // Fonts made before keep the typefaces they found; the cache must not hand them out again.
    juce::Typeface::clearTypefaceCache();
}

juce::Typeface::Ptr Fonts::typefaceFor (const juce::Font& font)
{
    if (font.getTypefaceName() != juce::Font::getDefaultSansSerifFontName())
        return font.getTypefacePtr();

    return SansFaces::getInstance()->forStyle (font);
}

juce::Typeface::Ptr Fonts::unsharedSansTypeface (bool bold)
{
    return makeSansFace (sans (12.0f, bold));
}

bool Fonts::hasGlyph (const juce::Font& font, juce::juce_wchar c)
{
    auto typeface = font.getTypefacePtr();
    return typeface != nullptr && FallbackTypeface::hasGlyph (*typeface, c);
}

juce::Font Fonts::sans (float height, bool bold)
{
    return sansWithStyle (height, bold ? juce::Font::bold : juce::Font::plain);
}

juce::Font Fonts::sansWithStyle (float height, int styleFlags)
{
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), height, styleFlags);
}

juce::Font Fonts::mono (float height)
{
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), height, juce::Font::plain);
}

juce::String Fonts::mapTypefaceName (const juce::String& typefaceName)
{
    if (typefaceName.equalsIgnoreCase ("Consolas"))
        return juce::Font::getDefaultMonospacedFontName();
    return typefaceName;
}

juce::Font Fonts::named (const juce::String& typefaceName, float height, int styleFlags)
{
    return juce::Font (mapTypefaceName (typefaceName), height, styleFlags);
}
