/*
 * Rewrites characters that would not show as their hexadecimal code in angle brackets. A first
 * pass only looks for such a character, so ordinary text is returned as it came and just the rest
 * is rebuilt.
 */
#include "engine/io/VisibleText.h"

namespace
{
    bool drawsNothing (juce::juce_wchar c)
    {
        return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0xad || c == 0x034f || c == 0x061c
               || (c >= 0x200b && c <= 0x200f) || (c >= 0x2028 && c <= 0x202e) || (c >= 0x2060 && c <= 0x206f)
               || c == 0xfeff || (c >= 0xfff9 && c <= 0xfffb);
    }
}

juce::String visibleText (const juce::String& text)
{
    auto p = text.getCharPointer();
    bool any = false;
    for (auto q = p; ! q.isEmpty(); ++q)
        any = any || drawsNothing (*q);
    if (! any)
        return text;

    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8() + 16);
    for (; ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        // Codes are padded to at least four digits, so U+00AD gives <U+00AD>, not <U+AD>; longer
        // codes keep all their digits.
        if (drawsNothing (c))
            out << "<U+" << juce::String::toHexString ((int) c).toUpperCase().paddedLeft ('0', 4) << ">";
        else
            out << juce::String::charToString (c);
    }
    return out;
}

juce::String visibleText (std::string_view utf8)
{
    if (utf8.empty())
        return {};
    return visibleText (juce::String (juce::CharPointer_UTF8 (utf8.data()), juce::CharPointer_UTF8 (utf8.data() + utf8.size())));
}
