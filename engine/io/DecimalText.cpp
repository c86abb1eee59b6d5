/*
 * Reads a decimal number in two passes: a hand-written scan fixes where the number ends, then
 * std::from_chars converts exactly that span. The scan also tracks the number's size, which
 * decides between infinity and zero when the conversion is out of range. The C string and JUCE
 * overloads forward to the string_view one, and readDecibelText strips the unit first.
 */
#include "engine/io/DecimalText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace
{
    bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

    // The white space JUCE's trim removes among ASCII characters.
    bool isSpace (char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }
}

double readLeadingDecimal (std::string_view text, bool* wholeText)
{
    if (wholeText != nullptr)
        *wholeText = false;

    const char* p = text.data();
    const char* const end = p + text.size();

    while (p < end && isSpace (*p))
        ++p;

    bool negative = false;
    // The sign is consumed here because from_chars does not accept a leading plus.
    if (p < end && (*p == '+' || *p == '-'))
        negative = (*p++ == '-');

    // Mantissa; where its first non-zero digit stands tells an overflow from an underflow.
    const char* const numberStart = p;
    bool digits = false, nonZero = false;
    // "123" gives 3 and "0.004" gives -2; the exponent is added later.
    long long magnitude = 0; // decimal exponent of the first non-zero digit, plus one

    while (p < end && isDigit (*p))
    {
        if (*p != '0') nonZero = true;
        if (nonZero) ++magnitude;
        ++p;
        digits = true;
    }

    if (p < end && *p == '.')
    {
        ++p;
        while (p < end && isDigit (*p))
        {
            if (*p != '0') nonZero = true;
            else if (! nonZero) --magnitude;
            ++p;
            digits = true;
        }
    }

    if (! digits)
        return 0.0;

    if (p < end && (*p == 'e' || *p == 'E'))
    {
        // A separate cursor, so an "e" without digits stays unread: "12em" reads as 12 and the
        // rest starts at "e".
        const char* q = p + 1;
        bool negativeExponent = false;
        if (q < end && (*q == '+' || *q == '-'))
            negativeExponent = (*q++ == '-');

        if (q < end && isDigit (*q))
        {
            long long exponent = 0;
            while (q < end && isDigit (*q))
            {
                // The cap keeps a very long exponent from overflowing.
                exponent = std::min (exponent * 10 + (*q - '0'), 1000000000LL);
                ++q;
            }
            magnitude += negativeExponent ? -exponent : exponent;
            p = q;
        }
    }

    double value = 0.0;
    const auto result = std::from_chars (numberStart, p, value, std::chars_format::general);

    // from_chars leaves value untouched when out of range. "1e400" has magnitude 401 and becomes
    // infinity; "1e-400" has -399 and becomes 0.
    if (result.ec == std::errc::result_out_of_range)
        value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    else if (result.ec != std::errc() || result.ptr != p)
        return 0.0; // the syntax above is a subset of from_chars'; never reached

    if (wholeText != nullptr)
    {
        const char* rest = p;
        while (rest < end && isSpace (*rest))
            ++rest;
        *wholeText = rest == end;
    }

    // Negating last also gives -0 for "-0".
    return negative ? -value : value;
}

double readLeadingDecimal (const char* text, bool* wholeText)
{
    // A null pointer is treated as empty text: 0, with wholeText false.
    return readLeadingDecimal (text != nullptr ? std::string_view (text) : std::string_view(), wholeText);
}

double readLeadingDecimal (const juce::String& text, bool* wholeText)
{
    return readLeadingDecimal (std::string_view (text.toRawUTF8(), text.getNumBytesAsUTF8()), wholeText);
}

std::optional<double> readDecibelText (const juce::String& text)
{
    const auto number = text.trim().upToFirstOccurrenceOf ("dB", false, true).trim();
    if (number.isEmpty() || ! number.containsOnly ("0123456789.+-eE") || ! number.containsAnyOf ("0123456789"))
        return std::nullopt;

    const double value = readLeadingDecimal (number);
    // Text such as "1e999" passes the character check but reads as infinity, so it is refused
    // here.
    if (! std::isfinite (value))
        return std::nullopt;
    return value;
}
