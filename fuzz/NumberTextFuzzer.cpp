// Text from anywhere read as a decimal number: readLeadingDecimal reads exactly what C's
// strtod reads (in the "C" locale) from the longest leading part in the decimal syntax, and
// says rightly whether only white space follows. The text also goes through textFromBytes
// and the juce::String overload, which must read the same.
#include "fuzz/FuzzSupport.h"

#include "engine/io/DecimalText.h"
#include "engine/io/TextFromBytes.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace
{
    bool isDigit (char c) { return c >= '0' && c <= '9'; }
    bool isSpace (char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

    // The reference's own scan of the syntax: [ws][+-](d+[.d*]|.d+)[(e|E)[+-]d+].
    // Returns where the number starts and ends; end == 0 when there is none.
    std::pair<size_t, size_t> scan (std::string_view t)
    {
        size_t i = 0;
        while (i < t.size() && isSpace (t[i])) ++i;
        const size_t start = i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        size_t digits = 0;
        while (i < t.size() && isDigit (t[i])) { ++i; ++digits; }
        if (i < t.size() && t[i] == '.')
        {
            ++i;
            while (i < t.size() && isDigit (t[i])) { ++i; ++digits; }
        }
        if (digits == 0)
            return { start, 0 };
        if (i < t.size() && (t[i] == 'e' || t[i] == 'E'))
        {
            size_t j = i + 1;
            if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
            if (j < t.size() && isDigit (t[j]))
            {
                while (j < t.size() && isDigit (t[j])) ++j;
                i = j;
            }
        }
        return { start, i };
    }

    bool same (double a, double b)
    {
        return std::memcmp (&a, &b, sizeof (double)) == 0;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using fuzzsupport::check;

    if (size > 1 << 16)
        return 0;

    const std::string_view text (reinterpret_cast<const char*> (data), size);
    bool whole = true;
    const double value = readLeadingDecimal (text, &whole);

    const auto [start, end] = scan (text);
    if (end == 0)
    {
        check (same (value, 0.0) && ! whole, "no number reads 0 and is not whole");
        return 0;
    }

    const std::string number (text.substr (start, end - start));
    const double reference = std::strtod (number.c_str(), nullptr);
    check (same (value, reference), "reads what strtod reads");

    bool onlySpaceAfter = true;
    for (size_t i = end; i < text.size(); ++i)
        onlySpaceAfter = onlySpaceAfter && isSpace (text[i]);
    check (whole == onlySpaceAfter, "whole text means only white space follows");

    // Through the text every outside byte passes: the same number (white space and the
    // digits are ASCII, so strict UTF-8 and Windows-1252 keep them alike).
    if (std::memchr (data, 0, size) == nullptr && ! (size >= 2 && (data[0] == 0xfe || data[0] == 0xff)))
    {
        const auto decoded = textFromBytes (data, size);
        bool wholeDecoded = false;
        const double viaString = readLeadingDecimal (decoded, &wholeDecoded);
        const bool bom = size >= 3 && data[0] == 0xef && data[1] == 0xbb && data[2] == 0xbf;
        if (! bom && isStrictUtf8 (data, size))
        {
            check (same (viaString, value), "the juce::String overload reads the same");
            check (wholeDecoded == whole, "and the same whole-text answer");
        }
    }
    return 0;
}
