// Text and numbers from outside bytes: strict UTF-8 (or Windows-1252, never a lax UTF-8
// decode), and decimal numbers that read as C's strtod reads them.
#include <gtest/gtest.h>

#include "engine/io/DecimalText.h"
#include "engine/io/TextFromBytes.h"
#include "engine/io/VisibleText.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>

using namespace std::string_literals;

namespace
{
    // The length goes along with the pointer because several inputs hold zero bytes.
    juce::String text (const std::string& bytes) { return textFromBytes (bytes.data(), bytes.size()); }

    // The code points of a string, for comparing texts that hold control characters.
    std::vector<juce::juce_wchar> codePoints (const juce::String& s)
    {
        std::vector<juce::juce_wchar> out;
        for (auto p = s.getCharPointer(); ! p.isEmpty();)
            out.push_back (p.getAndAdvance());
        return out;
    }
}

TEST (TextFromBytes, InvalidUtf8IsReadAsWindows1252AndNeverDecodedLaxly)
{
    // Two rules for writing these bytes: a literal is split where the next letter would be read as
    // a further hex digit, as in "\xbf" "a", and it takes the s suffix where it holds a zero byte,
    // at which a plain literal would end.
    struct Case { const char* name; std::string bytes; std::vector<juce::juce_wchar> expected; };
    // One bad sequence turns the whole text to Windows-1252, byte for byte: 0x80 becomes U+20AC,
    // while 0x81 and 0x90, which have no character there, keep their own values. In the UTF-16
    // pair, units D83D and DF35 give 0x10000 + 0x3D * 0x400 + 0x335 = U+1F735; a surrogate alone
    // becomes U+FFFD, and a last odd byte is dropped.
    const Case cases[] = {
        { "ASCII", "20 -0.5", { '2', '0', ' ', '-', '0', '.', '5' } },
        { "Korean", "\xeb\xb3\xb4\xec\xa0\x95", { 0xbcf4, 0xc815 } },
        { "four-byte sign", "\xf0\x9f\x8e\xb5", { 0x1f3b5 } },
        { "byte-order mark dropped", "\xef\xbb\xbf" "a", { 'a' } },
        // A sign and an overlong "A": JUCE's decoder took it for "A" and then overflowed.
        { "overlong A after a sign", "+\xc1\x81", { '+', 0xc1, 0x81 } },
        { "overlong slash", "\xc0\xaf", { 0xc0, 0xaf } },
        { "overlong three bytes", "\xe0\x80\x80", { 0xe0, 0x20ac, 0x20ac } },
        { "surrogate", "\xed\xa0\x80", { 0xed, 0xa0, 0x20ac } },
        { "beyond U+10FFFF", "\xf4\x90\x80\x80", { 0xf4, 0x0090, 0x20ac, 0x20ac } },
        { "cut sequence", "a\xe2\x82", { 'a', 0xe2, 0x201a } },
        { "Windows-1252 quotes", "\x93x\x94", { 0x201c, 'x', 0x201d } },
        { "text ends at a zero byte", "ab\0\xc1\x81"s, { 'a', 'b' } },
        { "UTF-16 LE with a pair", "\xff\xfe" "A\0\x3d\xd8\x35\xdf"s, { 'A', 0x1f735 } },
        { "UTF-16 BE", "\xfe\xff\0A\xac\x00"s, { 'A', 0xac00 } },
        { "UTF-16 lone surrogates", "\xff\xfe\x00\xd8x\0\x00\xdc"s, { 0xfffd, 'x', 0xfffd } },
        { "UTF-16 odd length", "\xff\xfe{", {} },
        { "byte-order mark only", "\xef\xbb\xbf", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto s = text (c.bytes);
        EXPECT_EQ (codePoints (s), c.expected);
        // What JUCE holds is valid UTF-8 of as many bytes as it says.
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (s.toRawUTF8(), (int) s.getNumBytesAsUTF8()));
        // Equal only when no zero byte stands inside the text, so code that takes it as a C string
        // sees all of it.
        EXPECT_EQ (std::strlen (s.toRawUTF8()), s.getNumBytesAsUTF8());
    }

    EXPECT_EQ (textFromBytes (nullptr, 4), juce::String());
    EXPECT_TRUE (isStrictUtf8 ("\xea\xb9\x80", 3));
    EXPECT_FALSE (isStrictUtf8 ("\xc1\x81", 2));
    // A zero byte is refused here although the standard counts it as valid UTF-8; textFromBytes
    // ends its text there instead.
    EXPECT_FALSE (isStrictUtf8 ("a\0b", 3));
}

TEST (DecimalText, NumbersReadAsStrtodReadsThem)
{
    // About 1.1e1099, far beyond the largest double, so it reads as infinity.
    const std::string longInteger (1100, '1');
    const std::string longFraction = "0." + std::string (30, '0') + "123456789012345678901234567890";

    // whole tells whether nothing but white space surrounds the number: "3.5dB" reads 3.5 and
    // "20,5" reads 20, both with whole false.
    struct Case { const char* name; std::string text; bool whole; };
    // Mantissa and exponent together decide whether a value fits a double: 0.001e310 is the finite
    // 1e307 and 0e400 is 0, while 1.8e308 is infinity and 1e-400 is 0.
    const Case cases[] = {
        { "plain", "-12.5", true },
        { "sign and exponent", "+1.25E-3", true },
        { "leading point", ".5", true },
        { "trailing point", "5.", true },
        { "white space around", " \t42 \r\n", true },
        { "unit after", "3.5dB", false },
        { "exponent without digits", "1e", false },
        { "zero with a huge exponent", "0e400", true },
        { "small mantissa, large exponent", "0.001e310", true },
        { "1100 digits", longInteger, true },
        { "40 digits after leading zeros", longFraction, true },
        { "19 significant digits", "0.1234567890123456789", true },
        { "tiny", "1e-400", true },
        { "subnormal", "4.9406564584124654e-324", true },
        { "largest double", "1.7976931348623157e308", true },
        { "just beyond", "1.8e308", true },
        { "minus zero", "-0", true },
        { "huge exponent", "1e99999999999", true },
        { "huge negative exponent", "-1e-99999999999", true },
        { "comma is not a point", "20,5", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Starts as the wrong answer, so a call that does not write it fails.
        bool whole = ! c.whole;
        const double value = readLeadingDecimal (std::string_view (c.text), &whole);
        // strtod follows the decimal point of the current C locale, so switching this program to a
        // locale with a decimal comma would change the reference.
        const double reference = std::strtod (c.text.c_str(), nullptr);
        // Compares bits, because == takes -0 and 0 as equal, and "-0" and "-1e-99999999999" must
        // keep their sign.
        EXPECT_EQ (std::memcmp (&value, &reference, sizeof (double)), 0) << value << " vs strtod " << reference;
        EXPECT_EQ (whole, c.whole);

        // The same through a juce::String.
        bool wholeString = ! c.whole;
        EXPECT_EQ (readLeadingDecimal (juce::String (c.text), &wholeString), value);
        EXPECT_EQ (wholeString, c.whole);
    }

    // What strtod would read but the syntax leaves out reads as no number, or stops.
    struct Refused { const char* text; double value; };
    // strtod would give 16 for "0x10"; here the number ends after the first 0, so the value is 0
    // and whole is false.
    for (const auto& r : { Refused { "inf", 0.0 }, Refused { "nan", 0.0 }, Refused { "0x10", 0.0 }, Refused { "", 0.0 },
                           Refused { "-", 0.0 }, Refused { ".", 0.0 }, Refused { "e5", 0.0 } })
    {
        SCOPED_TRACE (r.text);
        bool whole = true;
        EXPECT_EQ (readLeadingDecimal (r.text, &whole), r.value);
        EXPECT_FALSE (whole);
    }
}

TEST (DecimalText, TheHostileNumbersReadRight)
{
    const auto dir = juce::File (TOLM_TEST_DATA_DIR).getChildFile ("hostile").getChildFile ("numbers");
    const std::map<juce::String, double> expected {
        { "zero-e400.txt", 0.0 },
        { "0.001e310.txt", 1e307 },
        { "1100-digits.txt", std::numeric_limits<double>::infinity() },
        { "leading-zeros-after-point.txt", 1.23456789012345678901234567890e-31 },
        { "exponent-overflow.txt", std::numeric_limits<double>::infinity() },
        { "subnormal.txt", 4.9406564584124654e-324 },
        { "overlong-after-sign.txt", 0.0 },
    };

    for (const auto& [name, value] : expected)
    {
        SCOPED_TRACE (name.toStdString());
        juce::MemoryBlock bytes;
        // Stops the test when a file cannot be read: empty text reads as 0, which would pass for
        // the files that expect 0.
        ASSERT_TRUE (dir.getChildFile (name).loadFileAsData (bytes));
        EXPECT_EQ (readLeadingDecimal (textFromBytes (bytes.getData(), bytes.getSize())), value);
    }
}

// Text a message quotes: every character that draws nothing is shown by its code, so that a
// quoted value is the one the file holds ("1000<VT>0.5" was shown as "10000.5"); visible
// text, Korean and spaces included, is left as it is.
TEST (VisibleText, CharactersThatDrawNothingAreShownByTheirCode)
{
    // Unlike textFromBytes, which drops a leading byte-order mark, visibleText shows it. The code
    // shown is the decoded code point, not the bytes: C2 85 is 2 * 64 + 5 = U+0085. The Korean row
    // must come back unchanged, its no-break space (C2 A0) included.
    const std::pair<std::string, const char*> cases[] = {
        { "1000\v0.5", "1000<U+000B>0.5" },
        { "a\tb\x7f" "c", "a<U+0009>b<U+007F>c" },
        { "1000\xc2\x85" "0.5", "1000<U+0085>0.5" },                                 // next line (C1)
        { "10\xe2\x80\x8b" "00", "10<U+200B>00" },                                    // zero-width space
        { "\xe2\x80\xae" "12", "<U+202E>12" },                                        // right-to-left override
        { "\xef\xbb\xbf" "20", "<U+FEFF>20" },                                        // byte-order mark
        { "1\xc2\xad" "000", "1<U+00AD>000" },                                         // soft hyphen
        { "\xec\xb8\xa1\xec\xa0\x95 2\xc2\xa0" "000 \"x\"", "\xec\xb8\xa1\xec\xa0\x95 2\xc2\xa0" "000 \"x\"" },
        { "", "" },
    };
    for (const auto& [in, out] : cases)
    {
        SCOPED_TRACE (out);
        // The expected text goes through fromUTF8 because a juce::String built from a plain char
        // pointer is meant for ASCII only.
        EXPECT_EQ (visibleText (std::string_view (in)), juce::String::fromUTF8 (out));
        EXPECT_EQ (visibleText (juce::String::fromUTF8 (in.data(), (int) in.size())), juce::String::fromUTF8 (out));
    }
}
