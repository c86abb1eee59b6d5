/*
 * Turns raw bytes into a juce::String by first deciding which encoding they hold. The function
 * textFromBytes looks for a byte-order mark, cuts at the first zero byte and uses the strict check
 * to choose between UTF-8 and Windows-1252. UTF-16 and Windows-1252 are re-encoded here through
 * one UTF-8 encoder, so that JUCE receives well-formed UTF-8 on each path.
 */
#include "engine/io/TextFromBytes.h"

#include <cstring>
#include <limits>
#include <string>

namespace
{
    // The code point must be at most U+10FFFF and no surrogate, which is left to the callers. For
    // example U+20AC takes the third branch and becomes e2 82 ac.
    void appendUtf8 (std::string& out, juce::uint32 c)
    {
        if (c < 0x80)
        {
            out += (char) c;
        }
        else if (c < 0x800)
        {
            out += (char) (0xc0 | (c >> 6));
            out += (char) (0x80 | (c & 0x3f));
        }
        else if (c < 0x10000)
        {
            out += (char) (0xe0 | (c >> 12));
            out += (char) (0x80 | ((c >> 6) & 0x3f));
            out += (char) (0x80 | (c & 0x3f));
        }
        else
        {
            out += (char) (0xf0 | (c >> 18));
            out += (char) (0x80 | ((c >> 12) & 0x3f));
            out += (char) (0x80 | ((c >> 6) & 0x3f));
            out += (char) (0x80 | (c & 0x3f));
        }
    }

    juce::String fromCheckedUtf8 (const std::string& utf8)
    {
        return juce::String (juce::CharPointer_UTF8 (utf8.data()), juce::CharPointer_UTF8 (utf8.data() + utf8.size()));
    }

    juce::String fromUtf16 (const juce::uint8* p, std::size_t size, bool bigEndian)
    {
        std::string utf8;
        // Enough for any input: a two-byte unit gives at most three bytes, and a four-byte pair
        // gives four.
        utf8.reserve (size * 3 / 2);

        auto unitAt = [&] (std::size_t i) -> juce::uint32
        {
            return bigEndian ? (juce::uint32) ((p[i] << 8) | p[i + 1]) : (juce::uint32) ((p[i + 1] << 8) | p[i]);
        };

        // An odd byte at the end is dropped.
        for (std::size_t i = 0; i + 1 < size; i += 2)
        {
            const auto unit = unitAt (i);
            if (unit == 0)
                break;

            if (unit >= 0xd800 && unit <= 0xdbff && i + 3 < size)
            {
                const auto low = unitAt (i + 2);
                if (low >= 0xdc00 && low <= 0xdfff)
                {
                    // The units d83d de00 give 0x10000 + (0x3d << 10) + 0x200 = U+1F600. The extra
                    // step over the low unit keeps it from being read again as a lone surrogate.
                    appendUtf8 (utf8, 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00));
                    i += 2;
                    continue;
                }
            }

            // A high unit without its partner is replaced alone, and the unit after it is then
            // decoded in its own right.
            appendUtf8 (utf8, (unit >= 0xd800 && unit <= 0xdfff) ? 0xfffdu : unit);
        }
        return fromCheckedUtf8 (utf8);
    }

    juce::String fromWindows1252 (const juce::uint8* p, std::size_t size)
    {
        // 0x80 .. 0x9f; the five unassigned bytes keep their C1 code points.
        static constexpr juce::uint16 high[32] = {
            0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008d, 0x017d, 0x008f,
            0x0090, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x009d, 0x017e, 0x0178
        };

        std::string utf8;
        utf8.reserve (size * 2);
        // Bytes from 0xa0 up equal their code points, so only 0x80 to 0x9f need the table: e9
        // stays U+00E9, while 80 becomes U+20AC.
        for (std::size_t i = 0; i < size; ++i)
            appendUtf8 (utf8, (p[i] >= 0x80 && p[i] < 0xa0) ? high[p[i] - 0x80] : p[i]);
        return fromCheckedUtf8 (utf8);
    }
}

bool isStrictUtf8 (const void* data, std::size_t size) noexcept
{
    if (data == nullptr)
        return size == 0;

    const auto* p = static_cast<const juce::uint8*> (data);
    std::size_t i = 0;

    while (i < size)
    {
        const auto c = p[i];

        if (c == 0)
            return false;

        if (c < 0x80) { ++i; continue; }

        int extra = 0;
        juce::uint32 value = 0, minimum = 0;

        if ((c & 0xe0) == 0xc0)      { extra = 1; value = c & 0x1fu; minimum = 0x80; }
        else if ((c & 0xf0) == 0xe0) { extra = 2; value = c & 0x0fu; minimum = 0x800; }
        else if ((c & 0xf8) == 0xf0) { extra = 3; value = c & 0x07u; minimum = 0x10000; }
        else return false;

        // Written as a subtraction because i is below size here, so it cannot wrap. A three-byte
        // lead with only two bytes left gives 2 <= 2 and is refused.
        if (size - i <= (std::size_t) extra)
            return false;

        for (int k = 1; k <= extra; ++k)
        {
            const auto d = p[i + (std::size_t) k];
            if ((d & 0xc0) != 0x80)
                return false;
            value = (value << 6) | (d & 0x3fu);
        }

        // The minimum catches overlong forms: c0 80 decodes to 0, below 0x80. The bytes ed a0 80
        // decode to U+D800 and fail as a surrogate.
        if (value < minimum || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return false;

        i += (std::size_t) extra + 1;
    }
    return true;
}

juce::String textFromBytes (const void* data, std::size_t size)
{
    if (data == nullptr || size == 0 || size > (std::size_t) std::numeric_limits<int>::max() - 8)
        return {};

    const auto* p = static_cast<const juce::uint8*> (data);

    // This has to come before the cut at a zero byte, since plain Latin letters in UTF-16 each
    // contain one.
    if (size >= 2 && ((p[0] == 0xfe && p[1] == 0xff) || (p[0] == 0xff && p[1] == 0xfe)))
        return fromUtf16 (p + 2, size - 2, p[0] == 0xfe);

    if (size >= 3 && p[0] == 0xef && p[1] == 0xbb && p[2] == 0xbf)
    {
        p += 3;
        size -= 3;
    }

    // Cutting first lets UTF-8 text with zero padding pass the strict check, which refuses zero
    // bytes.
    if (const auto* zero = std::memchr (p, 0, size))
        size = (std::size_t) (static_cast<const juce::uint8*> (zero) - p);

    if (size == 0)
        return {};

    if (isStrictUtf8 (p, size))
        return juce::String (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (p)),
                             juce::CharPointer_UTF8 (reinterpret_cast<const char*> (p + size)));

    return fromWindows1252 (p, size);
}
