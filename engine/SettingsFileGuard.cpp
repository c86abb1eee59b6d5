/*
 * Checks a settings file before JUCE loads it, and reads numbers from the loaded settings
 * strictly. Opening goes through setAsideBrokenSettingsFile, which reads a limited number of bytes
 * and hands them to isSoundSettingsText; the cheap byte scans there run before the XML parser sees
 * the text. A file that fails is renamed, and the properties file is created only after that. No
 * state is kept between calls.
 */
#include "engine/SettingsFileGuard.h"

#include "engine/TextFromBytes.h"

#include <cmath>

namespace
{
    // Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no zero byte.
    bool isStrictUtf8 (const juce::uint8* p, size_t size)
    {
        size_t i = 0;
        while (i < size)
        {
            const auto c = p[i];

            if (c == 0)
                return false;

            if (c < 0x80) { ++i; continue; }

            int extra = 0;
            juce::uint32 value = 0;
            juce::uint32 minimum = 0;

            // The lead byte tells how many bytes follow, and minimum is the smallest value that
            // needs this length. A continuation byte in lead position, 0x80 to 0xbf, matches none
            // of the patterns and is refused.
            if ((c & 0xe0) == 0xc0)      { extra = 1; value = c & 0x1fu; minimum = 0x80; }
            else if ((c & 0xf0) == 0xe0) { extra = 2; value = c & 0x0fu; minimum = 0x800; }
            else if ((c & 0xf8) == 0xf0) { extra = 3; value = c & 0x07u; minimum = 0x10000; }
            else return false;

            // Compares what is left, lead byte included, so the loop below cannot read past the
            // end of the buffer.
            if (size - i <= (size_t) extra)
                return false;

            for (int k = 1; k <= extra; ++k)
            {
                const auto d = p[i + (size_t) k];
                if ((d & 0xc0) != 0x80)
                    return false;
                // Each following byte adds six bits: e2 82 ac goes from 0x2 to 0x82 to 0x20ac.
                value = (value << 6) | (d & 0x3fu);
            }

            // The minimum catches overlong forms: c0 80 decodes to 0, below 0x80. The last range
            // catches surrogates such as ed a0 80, which decodes to 0xd800.
            if (value < minimum || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
                return false;

            i += (size_t) extra + 1;
        }
        return true;
    }

    // An upper bound of the element nesting: every "<" that opens an element counts one
    // level, every "</" and "/>" closes one. Markup inside comments counts too, which can
    // only overstate the depth.
    bool nestingWithin (const juce::uint8* p, size_t size, int limit)
    {
        int depth = 0;
        for (size_t i = 0; i < size; ++i)
        {
            if (p[i] == '<' && i + 1 < size)
            {
                // Declarations and comments, "<?" and "<!", open no level. The limit itself is
                // allowed: with 16, the seventeenth open element fails.
                const auto next = p[i + 1];
                if (next == '/')
                    depth = std::max (0, depth - 1);
                else if (next != '?' && next != '!' && ++depth > limit)
                    return false;
            }
            else if (p[i] == '/' && i + 1 < size && p[i + 1] == '>')
            {
                depth = std::max (0, depth - 1);
            }
        }
        return true;
    }

    // A finite decimal number and nothing else: [+-]digits[.digits][(e|E)[+-]digits].
    bool isDecimalNumber (const juce::String& text)
    {
        auto p = text.getCharPointer();
        // Set by digits on either side of the point, so "5." and ".5" pass while "." and "+" do
        // not.
        bool digits = false;

        if (*p == '+' || *p == '-') ++p;
        while (juce::CharacterFunctions::isDigit (*p)) { ++p; digits = true; }
        if (*p == '.')
        {
            ++p;
            while (juce::CharacterFunctions::isDigit (*p)) { ++p; digits = true; }
        }
        if (! digits)
            return false;
        if (*p == 'e' || *p == 'E')
        {
            ++p;
            if (*p == '+' || *p == '-') ++p;
            // An exponent sign needs at least one digit after it: "1e" and "1e+" fail here.
            if (! juce::CharacterFunctions::isDigit (*p))
                return false;
            while (juce::CharacterFunctions::isDigit (*p)) ++p;
        }
        // Anything left over, such as the unit in "12 dB", makes the text not a number.
        return p.isEmpty();
    }
}

bool isSoundSettingsText (const void* data, size_t size)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);

    if (data == nullptr || size == 0 || size > (size_t) maxSettingsFileBytes)
        return false;

    // Both scans must pass before the text reaches the parser, which recurses once per level.
    if (! isStrictUtf8 (bytes, size) || ! nestingWithin (bytes, size, maxSettingsNesting))
        return false;

    const auto text = textFromBytes (data, size);
    std::unique_ptr<juce::XmlElement> root (juce::XmlDocument::parse (text).release());
    // The root's name is checked as well, because well-formed XML of another kind is not a
    // settings document.
    return root != nullptr && root->hasTagName ("PROPERTIES");
}

bool setAsideBrokenSettingsFile (const juce::File& file)
{
    if (! file.exists())
        return true;

    // Stays false for a file that is too large or cannot be opened, and for a folder of that name.
    bool sound = false;

    if (file.existsAsFile() && file.getSize() <= maxSettingsFileBytes)
    {
        juce::MemoryBlock data;
        // Closed at the end of this block, before the file is moved; an open handle can block a
        // rename on some systems.
        juce::FileInputStream in (file);
        if (in.openedOk())
        {
            // Reading one byte more than allowed lets the size check catch a file that has grown
            // since getSize was asked.
            in.readIntoMemoryBlock (data, (ssize_t) maxSettingsFileBytes + 1);
            sound = isSoundSettingsText (data.getData(), data.getSize());
        }
    }

    if (sound)
        return true;

    // Kept for the user (and for whoever looks into what happened); the next save writes
    // a fresh file in its place.
    const auto aside = file.getSiblingFile (file.getFileName() + ".broken");
    // A folder in the file's place is left where it is, though the result is still false.
    if (file.existsAsFile())
    {
        aside.deleteFile();
        if (! file.moveFileTo (aside))
            DBG ("Settings file could not be set aside: " << file.getFullPathName());
    }
    return false;
}

std::unique_ptr<juce::PropertiesFile> openSettingsFile (const juce::PropertiesFile::Options& options)
{
    return openSettingsFile (options.getDefaultFile(), options);
}

std::unique_ptr<juce::PropertiesFile> openSettingsFile (const juce::File& file, const juce::PropertiesFile::Options& options)
{
    // Has to come first, because the PropertiesFile constructor loads the file.
    setAsideBrokenSettingsFile (file);
    return std::make_unique<juce::PropertiesFile> (file, options);
}

double readSettingsNumber (const juce::PropertySet& settings, juce::StringRef key, double fallback)
{
    const auto text = settings.getValue (key, {}).trim();

    if (! isDecimalNumber (text))
        return fallback;

    const double value = text.getDoubleValue();
    // The text check does not limit the size of the number: "1e999" is well formed but beyond a
    // double, and an infinite value becomes the fallback here.
    return std::isfinite (value) ? value : fallback;
}
