#include "platform/Fonts.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
    const char* const koreanFaces[] = { "NanumGothic", "NanumBarunGothic", "NanumSquare" };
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
    installDefaultTypeface (juce::LookAndFeel::getDefaultLookAndFeel());
}

juce::Typeface::Ptr Fonts::typefaceFor (const juce::Font& font)
{
    if (font.getTypefaceName() != juce::Font::getDefaultSansSerifFontName())
        return font.getTypefacePtr();

    juce::Font mapped (font);
    mapped.setTypefaceName (sansSerifTypefaceName());
    return mapped.getTypefacePtr();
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
