/*
 * Checks the raw bytes of a settings file before JUCE parses them, and reads numbers strictly from
 * settings already loaded. openSettingsFile hands the path to setAsideBrokenSettingsFile, which
 * reads a bounded number of bytes and asks isSoundSettingsText for a verdict. That tests the size,
 * then the UTF-8, then the document's shape with SettingsShape, a matcher that moves one cursor
 * forward without recursion or going back. A file that fails is renamed before the PropertiesFile
 * is constructed.
 */
#include "engine/stores/SettingsFileGuard.h"

#include "engine/io/DecimalText.h"
#include "engine/io/TextFromBytes.h"

#include <cmath>
#include <cstring>

namespace
{
    // The shape of a settings file as JUCE writes it, and nothing else:
    //   [BOM] [<?xml ...?>] <PROPERTIES> (<VALUE name="..." val="..."/>)* </PROPERTIES>
    // with white space between the parts, attribute values in double quotes without "<",
    // and only the predefined and numeric character references. JUCE's XML parser is not
    // safe on other input, valid UTF-8 included: some malformed documents of 1.4 KB take
    // seconds and hundreds of megabytes.
    class SettingsShape
    {
    public:
        // The text is bounded by its length and needs no terminating zero. It is not copied, so it
        // must outlive the object, and matches can run only once because the cursor is not reset.
        SettingsShape (const char* text, size_t length) : p (text), end (text + length) {}

        bool matches()
        {
            if (startsWith ("\xef\xbb\xbf"))
                p += 3;
            skipSpace();

            if (take ("<?xml"))
            {
                // The declaration's content is skipped unread. A "<" inside it, or a text that
                // ends before "?>", is a failure.
                while (p < end && ! startsWith ("?>"))
                {
                    if (*p == '<')
                        return false;
                    ++p;
                }
                if (p >= end)
                    return false;
                p += 2;
                skipSpace();
            }

            if (! take ("<PROPERTIES"))
                return false;
            skipSpace();
            // A set without values is a single self-closed element; only white space may follow
            // it.
            if (take ("/>"))
                return atEnd();
            if (! take (">"))
                return false;

            // Each pass consumes one whole VALUE element or returns, so the loop ends with the
            // text. Comments, loose text and other elements match neither branch and fail.
            for (;;)
            {
                skipSpace();
                if (take ("</PROPERTIES"))
                {
                    skipSpace();
                    return take (">") && atEnd();
                }
                // The name needs no check of its own end: for "<VALUES", attributes finds neither
                // space nor "/>" at the "S" and fails.
                if (! take ("<VALUE") || ! attributes())
                    return false;
            }
        }

    private:
        const char* p;
        const char* const end;

        bool startsWith (const char* s) const
        {
            const auto n = std::strlen (s);
            // The length is compared first so that memcmp does not read beyond the end of the
            // text.
            return (size_t) (end - p) >= n && std::memcmp (p, s, n) == 0;
        }

        bool take (const char* s)
        {
            if (! startsWith (s))
                return false;
            p += std::strlen (s);
            return true;
        }

        void skipSpace()
        {
            while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
                ++p;
        }

        bool atEnd()
        {
            skipSpace();
            return p == end;
        }

        static bool isNameChar (char c)
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        }

        // (space name="value")* then "/>".
        bool attributes()
        {
            // Each pass takes one attribute or the closing "/>", so eight passes allow at most
            // seven attributes.
            for (int count = 0; count < 8; ++count)
            {
                const auto before = p;
                skipSpace();
                if (take ("/>"))
                    return true;
                if (p == before)
                    return false; // attributes need space before them

                const auto nameStart = p;
                while (p < end && isNameChar (*p))
                    ++p;
                // The equals sign and the opening quote must follow the name directly; spaces
                // around "=" and single quotes are refused.
                if (p == nameStart || ! take ("=\""))
                    return false;

                while (p < end && *p != '"')
                {
                    if (*p == '<')
                        return false;
                    if (*p == '&')
                    {
                        if (! reference())
                            return false;
                    }
                    else
                    {
                        ++p;
                    }
                }
                // The loop above also stops at the end of the text, and this then fails for a
                // value left open.
                if (! take ("\""))
                    return false;
            }
            return false;
        }

        // &amp; &lt; &gt; &quot; &apos; &#digits; &#xhex; for a character up to U+10FFFF.
        bool reference()
        {
            // Each name includes its semicolon, so "&amp" without one is refused.
            for (auto* named : { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" })
                if (take (named))
                    return true;

            if (! take ("&#"))
                return false;

            const bool hex = take ("x");
            long value = 0;
            int digits = 0;
            while (p < end && *p != ';')
            {
                const char c = *p++;
                int d = -1;
                if (c >= '0' && c <= '9') d = c - '0';
                else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
                // The eighth digit is refused before it is added. Seven hex digits reach at most
                // 0xfffffff, which fits even a 32-bit long.
                if (d < 0 || ++digits > 7)
                    return false;
                value = value * (hex ? 16 : 10) + d;
            }
            // "&#x41;" gives 4 * 16 + 1 = 65 and passes; "&#0;", "&#;" and "&#1114112;", one above
            // the limit, do not.
            return digits > 0 && value > 0 && value <= 0x10ffff && take (";");
        }
    };
}

bool isSoundSettingsText (const void* data, size_t size)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);

    // An empty file is not sound either, so it is set aside like a damaged one.
    if (data == nullptr || size == 0 || size > (size_t) maxSettingsFileBytes)
        return false;

    return isStrictUtf8 (bytes, size) && SettingsShape (static_cast<const char*> (data), size).matches();
}

bool setAsideBrokenSettingsFile (const juce::File& file)
{
    if (! file.exists())
        return true;

    // Stays false for a file that is too large or cannot be opened, and for a folder at that path;
    // the folder is reported as failed but not moved.
    bool sound = false;

    if (file.existsAsFile() && file.getSize() <= maxSettingsFileBytes)
    {
        juce::MemoryBlock data;
        juce::FileInputStream in (file);
        if (in.openedOk())
        {
            // Asks for one byte more than the limit, so a file that grew after the size test is
            // still found too large.
            in.readIntoMemoryBlock (data, (ssize_t) maxSettingsFileBytes + 1);
            sound = isSoundSettingsText (data.getData(), data.getSize());
        }
    }

    if (sound)
        return true;

    // Kept for the user (and for whoever looks into what happened); the next save writes
    // a fresh file in its place.
    const auto aside = file.getSiblingFile (file.getFileName() + ".broken");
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
    // The PropertiesFile constructor loads and parses the file, so the check has to come first.
    setAsideBrokenSettingsFile (file);
    return std::make_unique<juce::PropertiesFile> (file, options);
}

double readSettingsNumber (const juce::PropertySet& settings, juce::StringRef key, double fallback)
{
    const auto text = settings.getValue (key, {}).trim();

    bool wholeText = false;
    const double value = readLeadingDecimal (text, &wholeText);
    // "94.0" gives 94, while "94 dB" starts with a number but gives the fallback.
    return wholeText && std::isfinite (value) ? value : fallback;
}
