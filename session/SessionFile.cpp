#include "session/SessionFile.h"

#include "engine/analysis/SweepResults.h"
#include "engine/io/DecimalText.h"
#include "engine/io/RegularFile.h"
#include "engine/io/TextFromBytes.h"
#include "engine/io/VisibleText.h"
#include "session/DurableFile.h"
#include "session/JsonWriter.h"

#include <rapidjson/reader.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cctype>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <type_traits>
#include <string>
#include <string_view>

namespace
{
    const char* const cannotSave = "파일을 저장할 수 없습니다. 경로와 쓰기 권한을 확인하세요.";
    const char* const tooLargeToSave = "파일을 저장할 수 없습니다. 작업 정보나 메모가 너무 깁니다.";
    const char* const notFound = "파일을 찾을 수 없습니다.";
    const char* const notASession = "측정 파일 형식이 아닙니다.";
    const char* const notUtf8 = "측정 파일 형식이 아닙니다. UTF-8이 아닌 글자가 있습니다 (";
    const char* const notAFile = "일반 파일이 아니어서 열 수 없습니다.";
    const char* const unreadable = "파일을 읽을 수 없습니다. 읽기 권한을 확인하세요.";

    // "파일이 너무 큽니다. 측정 파일은 832.9 MiB (873,355,944바이트)까지 읽습니다."
    juce::String tooLargeToRead()
    {
        auto bytes = juce::String (Session::maxFileBytes);
        for (int i = bytes.length() - 3; i > 0; i -= 3)
            bytes = bytes.substring (0, i) + "," + bytes.substring (i);
        return juce::String::fromUTF8 ("파일이 너무 큽니다. 측정 파일은 ")
               + juce::String ((double) Session::maxFileBytes / (1024.0 * 1024.0), 1) + " MiB (" + bytes
               + juce::String::fromUTF8 ("바이트)까지 읽습니다.");
    }

    juce::String text (const char* utf8) { return juce::String::fromUTF8 (utf8); }

    void writeSession (JsonWriter& w, const Session::Data& data, const juce::String& createdAt);

    void writeReferenceFields (JsonWriter& w, const Session::Reference& r)
    {
        Session::forEachReferenceField ([&w] (const char* key, const auto& value)
        {
            w.key (key);
            using Field = std::decay_t<decltype (value)>;
            if constexpr (std::is_same_v<Field, bool>)
                w.boolean (value);
            else if constexpr (std::is_same_v<Field, juce::String>)
                w.string (value);
            else
                w.number (value);
        }, r);
    }

    void writeFloatArray (JsonWriter& w, const std::vector<float>& values)
    {
        w.beginArray();
        for (auto v : values)
            w.number ((double) v);
        w.endArray();
    }

    //==============================================================================
    // Base64 of little-endian floats, decoded as JUCE's Base64 decodes (groups of four
    // characters; "=" only in the last two places of a group; nothing else allowed), at most
    // maxFloats of them: only as many groups as those need are read. False (and an empty
    // list) when those characters do not decode. cut, when given, is set when the text held
    // more than maxFloats floats' worth.
    bool decodeBase64Floats (const char* chars, size_t length, size_t maxFloats, std::vector<float>& values, bool* cut = nullptr)
    {
        values.clear();
        if (cut != nullptr)
            *cut = false;
        if (length == 0 || maxFloats == 0)
            return true;

        const auto maxBytes = (std::uint64_t) std::min (maxFloats, (size_t) 1 << 40) * 4;
        const auto maxChars = (maxBytes + 2) / 3 * 4;
        if ((std::uint64_t) length > maxChars)
        {
            length = (size_t) maxChars;
            if (cut != nullptr)
                *cut = true;
        }
        if (length % 4 != 0)
            return false;

        static const auto table = []
        {
            std::array<juce::uint8, 256> t {};
            t.fill (255);
            for (int i = 0; i < 64; ++i)
                t[(size_t) (juce::uint8) "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[i]] = (juce::uint8) i;
            t[(size_t) '='] = 64;
            return t;
        }();

        const size_t capacityBytes = length / 4 * 3;
        values.resize ((capacityBytes + 3) / 4);
        auto* out = reinterpret_cast<juce::uint8*> (values.data());
        size_t written = 0;
        const auto* in = reinterpret_cast<const juce::uint8*> (chars);

        for (size_t g = 0; g < length; g += 4)
        {
            const auto a = table[in[g]], b = table[in[g + 1]], c = table[in[g + 2]], d = table[in[g + 3]];
            if (a >= 64 || b >= 64 || c == 255 || d == 255)
            {
                values.clear();
                return false;
            }
            out[written++] = (juce::uint8) ((a << 2) | (b >> 4));
            if (c < 64)
            {
                out[written++] = (juce::uint8) ((b << 4) | (c >> 2));
                if (d < 64)
                    out[written++] = (juce::uint8) ((c << 6) | d);
            }
        }

        values.resize (std::min (written / 4, maxFloats));
        if constexpr (juce::ByteOrder::isBigEndian())
            for (auto& v : values)
            {
                std::uint32_t bits;
                std::memcpy (&bits, &v, 4);
                bits = juce::ByteOrder::swap (bits);
                std::memcpy (&v, &bits, 4);
            }
        return true;
    }

    // Half a step above the largest float: a double below this (in magnitude) rounds to a
    // finite float, the largest one included; this one itself rounds to even, beyond it.
    constexpr double floatRoundingLimit = 0x1.ffffffp+127;

    bool roundsToFiniteFloat (double d)
    {
        return std::abs (d) < floatRoundingLimit;
    }

    // The numeric value of a var for varToFloats: numbers as they are, booleans 0 or 1,
    // numeric text read by the project's decimal reader, other values 0; values that are
    // not finite or beyond the float range read as 0.
    float floatOfVar (const juce::var& v)
    {
        double d = 0.0;
        if (v.isString())
            d = readLeadingDecimal (v.toString());
        else if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
            d = (double) v;
        return roundsToFiniteFloat (d) ? (float) d : 0.0f;
    }

    //==============================================================================
    // Where the bytes come from: a file read in pieces, or text in memory.
    struct ByteSource
    {
        virtual ~ByteSource() = default;
        virtual size_t read (char* buffer, size_t size) = 0;
        virtual juce::int64 total() const = 0;
    };

    struct MemorySource final : ByteSource
    {
        MemorySource (const char* d, size_t n) : data (d), size (n) {}
        size_t read (char* buffer, size_t wanted) override
        {
            const auto n = std::min (wanted, size - position);
            std::memcpy (buffer, data + position, n);
            position += n;
            return n;
        }
        juce::int64 total() const override { return (juce::int64) size; }

        const char* data;
        size_t size, position = 0;
    };

    // The bytes of the one descriptor the file was opened as (never opened again by name).
    struct FileSource final : ByteSource
    {
        explicit FileSource (RegularFile& f) : in (f) {}
        size_t read (char* buffer, size_t wanted) override
        {
            const auto n = in.read (buffer, wanted);
            return n > 0 ? (size_t) n : 0;
        }
        juce::int64 total() const override { return in.getSize(); }

        RegularFile& in;
    };

    // RapidJSON's input stream over a source, read 64 kB at a time. It ends the text early
    // (as if the file ended there) at the first control byte other than white space, or
    // when the text runs past maxFileBytes (the file may have grown since its size was
    // checked), and says so; the caller then refuses the file whatever the parser made of it.
    //
    // RapidJSON refuses some valid numbers: an exponent above 308 (1e999, even 0e400) and
    // an integer part of over 308 digits. Such a token (outside strings), once it is known
    // to be a JSON number (RFC 8259's grammar, checked on the whole token), is handed to
    // the parser as zeros of the same length ("0e000", "-0e0000"), and its own text is kept
    // under the offset where it ends, for the handler to read instead (takeRewritten). A
    // token that is not a number is handed over unchanged, for the parser to refuse. A fill
    // never ends inside a token: its last token waits for the next fill, and the buffer
    // grows for a token longer than itself, so that every token is seen whole.
    class GuardedStream
    {
    public:
        using Ch = char;

        GuardedStream (ByteSource& s, const std::function<void (double)>& p) : source (s), progress (p), buffer (64 * 1024)
        {
            position = end = buffer.data();
            refill();
        }

        Ch Peek() const { return position < end ? *position : '\0'; }
        Ch Take()
        {
            if (position >= end)
                return '\0';
            const Ch c = *position++;
            if (position == end)
                refill();
            return c;
        }
        size_t Tell() const { return (size_t) (consumed + (position - buffer.data())); }

        // Not used: the text is never parsed in place.
        Ch* PutBegin() { jassertfalse; return nullptr; }
        void Put (Ch) { jassertfalse; }
        void Flush() { jassertfalse; }
        size_t PutEnd (Ch*) { jassertfalse; return 0; }

        // The original text of a rewritten number that ends at this offset, or nothing.
        bool takeRewritten (size_t tokenEnd, std::string& text)
        {
            while (! rewritten.empty() && rewritten.front().first < (juce::int64) tokenEnd)
                rewritten.pop_front();
            if (rewritten.empty() || rewritten.front().first != (juce::int64) tokenEnd)
                return false;
            text = std::move (rewritten.front().second);
            rewritten.pop_front();
            return true;
        }

        // Every byte of the source has been handed over (and the text was not ended early).
        bool exhausted() const { return position >= end && carried == 0 && ! controlByte && ! tooLong; }

        // Where the string (a key or a value) that ends before offset starts: the offset of
        // its opening quote. Asked for every string in turn, which lets the starts before
        // it go.
        juce::int64 stringStartBefore (size_t offset)
        {
            while (stringStarts.size() >= 2 && stringStarts[1] < (juce::int64) offset)
                stringStarts.pop_front();
            return stringStarts.empty() ? 0 : stringStarts.front();
        }

        // An escape that names a character no text can hold: U+0000, or half of a surrogate
        // pair without the other half. at: the offset of its backslash; text: as the file
        // writes it ("\u0000").
        struct Escape
        {
            juce::int64 at = 0;
            std::string text;
        };

        // The first such escape from offset `from` on and before offset `before`; null when
        // there is none. Those before `from` are let go.
        const Escape* badEscapeIn (juce::int64 from, juce::int64 before)
        {
            while (! badEscapes.empty() && badEscapes.front().at < from)
                badEscapes.pop_front();
            return ! badEscapes.empty() && badEscapes.front().at < before ? &badEscapes.front() : nullptr;
        }

        bool controlByte = false;
        bool tooLong = false;

    private:
        // Hands over the next fill; one that is all an unfinished token is read on (into a
        // larger buffer) until the token ends.
        void refill()
        {
            do
                fill();
            while (position == end && carried > 0);
        }

        void fill()
        {
            consumed += (juce::int64) (end - buffer.data());
            // The unfinished token the last fill held back comes first.
            const size_t kept = carried;
            std::memmove (buffer.data(), end, kept);
            if (kept == buffer.size())
                buffer.resize (buffer.size() * 2);
            position = buffer.data();
            end = buffer.data() + kept;
            carried = 0;
            if (controlByte || tooLong)
                return;

            const auto n = source.read (buffer.data() + kept, buffer.size() - kept);
            size_t usable = kept + n;
            for (size_t i = kept; i < kept + n; ++i)
            {
                const auto b = (juce::uint8) buffer[i];
                if (b < 0x20 && b != '\t' && b != '\n' && b != '\r')
                {
                    controlByte = true;
                    usable = i;
                    break;
                }
            }
            if (consumed + (juce::int64) usable > Session::maxFileBytes)
            {
                tooLong = true;
                usable = (size_t) std::max<juce::int64> (0, Session::maxFileBytes - consumed);
            }
            const bool more = kept + n == buffer.size() && ! controlByte && ! tooLong;
            end = buffer.data() + rewriteNumbers (usable, more);

            if (progress && source.total() > 0 && (consumed - reported >= (juce::int64) 4 << 20 || usable == 0))
            {
                reported = consumed;
                progress (juce::jlimit (0.0, 1.0, (double) consumed / (double) source.total()));
            }
        }

        // Scans the fill's first `usable` bytes (strings followed across fills), rewrites
        // the numbers RapidJSON would refuse, and returns how many bytes to hand over: a
        // last number that may go on in the next fill is held back (`carried`).
        size_t rewriteNumbers (size_t usable, bool more)
        {
            char* const b = buffer.data();
            for (size_t i = 0; i < usable; ++i)
            {
                const char c = b[i];
                if (inString)
                {
                    followEscape (c, consumed + (juce::int64) i);
                    continue;
                }
                if (c == '"')
                {
                    inString = true;
                    stringStarts.push_back (consumed + (juce::int64) i);
                    continue;
                }
                if (c != '-' && (c < '0' || c > '9'))
                    continue;

                const size_t start = i;
                while (i < usable && (std::isdigit ((unsigned char) b[i]) || b[i] == '-' || b[i] == '+' || b[i] == '.' || b[i] == 'e' || b[i] == 'E'))
                    ++i;
                if (i == usable && more)
                {
                    carried = usable - start;
                    return start;
                }
                if (isJsonNumber (b + start, b + i) && refusedByParser (b + start, b + i))
                {
                    rewritten.emplace_back (consumed + (juce::int64) i, std::string (b + start, b + i));
                    char* p = b + start;
                    if (*p == '-')
                        ++p;
                    *p++ = '0';
                    if (p < b + i)
                        *p++ = 'e';
                    std::fill (p, b + i, '0');
                }
                --i; // the byte after the number is looked at again
            }
            return usable;
        }

        // One byte inside a string, at offset `at`: follows the escapes, noting those that
        // name U+0000 or a surrogate without its other half (the parser stops at a lone
        // first half itself; a zero or a lone second half it hands over as text).
        void followEscape (char c, juce::int64 at)
        {
            if (hexLeft > 0)
            {
                const int digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) c);
                if (digit >= 0)
                {
                    hexValue = hexValue * 16 + (unsigned) digit;
                    escapeText += c;
                    if (--hexLeft == 0)
                        escapeEnds();
                    return;
                }
                hexLeft = 0;   // not an escape: the parser refuses it
            }
            if (escaped)
            {
                escaped = false;
                if (c == 'u')
                {
                    hexLeft = 4;
                    hexValue = 0;
                    escapeText = "\\u";
                    return;
                }
                loneHigh();
                return;
            }
            if (c == '\\')
            {
                escaped = true;
                escapeAt = at;
                return;
            }
            loneHigh();
            if (c == '"')
                inString = false;
        }

        void escapeEnds()
        {
            const bool high = hexValue >= 0xd800 && hexValue <= 0xdbff;
            const bool low = hexValue >= 0xdc00 && hexValue <= 0xdfff;
            const bool pairs = low && pendingHigh.has_value();
            if (! pairs)
                loneHigh();
            pendingHigh.reset();
            if (hexValue == 0 || (low && ! pairs))
                badEscapes.push_back ({ escapeAt, escapeText });
            else if (high)
                pendingHigh = Escape { escapeAt, escapeText };
        }

        // A first half of a surrogate pair not followed by its second half.
        void loneHigh()
        {
            if (pendingHigh.has_value())
                badEscapes.push_back (std::move (*pendingHigh));
            pendingHigh.reset();
        }

        // RFC 8259: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [-+]? [0-9]+)?, the whole token.
        static bool isJsonNumber (const char* p, const char* last)
        {
            const auto digits = [&]
            {
                const auto* from = p;
                while (p < last && *p >= '0' && *p <= '9')
                    ++p;
                return p - from;
            };
            if (p < last && *p == '-')
                ++p;
            if (p < last && *p == '0')
                ++p;
            else if (digits() == 0)
                return false;
            if (p < last && *p == '.')
            {
                ++p;
                if (digits() == 0)
                    return false;
            }
            if (p < last && (*p == 'e' || *p == 'E'))
            {
                ++p;
                if (p < last && (*p == '-' || *p == '+'))
                    ++p;
                if (digits() == 0)
                    return false;
            }
            return p == last;
        }

        // An integer part of over 300 digits or a positive exponent over 300 (RapidJSON's
        // bounds are 308, less the fraction's digits; beyond them the handler reads the
        // text itself, so erring on the safe side costs nothing).
        static bool refusedByParser (const char* p, const char* last)
        {
            if (p < last && *p == '-')
                ++p;
            const char* digits = p;
            while (p < last && std::isdigit ((unsigned char) *p))
                ++p;
            if (p - digits > 300)
                return true;
            while (p < last && *p != 'e' && *p != 'E')
                ++p;
            if (p == last)
                return false;
            ++p;
            if (p < last && *p == '-')
                return false;
            if (p < last && *p == '+')
                ++p;
            while (p < last && *p == '0')
                ++p;
            return last - p > 3 || (last - p == 3 && std::string_view (p, 3) > "300");
        }

        ByteSource& source;
        const std::function<void (double)>& progress;
        std::vector<char> buffer;
        char* position = nullptr;
        char* end = nullptr;
        size_t carried = 0;
        juce::int64 consumed = 0, reported = 0;
        bool inString = false, escaped = false;
        std::deque<std::pair<juce::int64, std::string>> rewritten;
        std::deque<juce::int64> stringStarts;
        std::deque<Escape> badEscapes;
        int hexLeft = 0;
        unsigned hexValue = 0;
        juce::int64 escapeAt = 0;
        std::string escapeText;
        std::optional<Escape> pendingHigh;
    };

    //==============================================================================
    // For a number that std::from_chars finds out of the double range: true when it is too
    // large rather than too small, from the decimal exponent of its first significant digit.
    bool beyondDoubleRange (const char* str, const char* last)
    {
        const char* p = str;
        if (p < last && *p == '-')
            ++p;
        juce::int64 place = 0, fractionDigit = 0;   // the first significant digit's power of ten, before the exponent
        bool point = false, found = false;
        for (; p < last && *p != 'e' && *p != 'E'; ++p)
        {
            if (*p == '.')
            {
                point = true;
                continue;
            }
            if (point)
                ++fractionDigit;
            if (! found && *p != '0')
            {
                found = true;
                place = point ? -fractionDigit : 0;
            }
            else if (found && ! point)
            {
                ++place;
            }
        }
        if (! found)
            return false;

        juce::int64 exponent = 0;
        if (p < last)
        {
            ++p;
            const bool negative = p < last && *p == '-';
            if (p < last && (*p == '-' || *p == '+'))
                ++p;
            // An exponent beyond any place a file can hold a digit at: its sign decides
            // (and place + exponent cannot overflow).
            constexpr juce::int64 beyondAnyPlace = (juce::int64) 1 << 40;
            if (std::from_chars (p, last, exponent).ec != std::errc() || exponent > beyondAnyPlace)
                return ! negative;
            if (negative)
                exponent = -exponent;
        }
        return place + exponent > 0;
    }

    // One JSON value as a member of the record sees it (RapidJSON hands numbers over as
    // their text, which std::from_chars then reads exactly). Kind missing is also null.
    struct Scalar
    {
        enum Kind { missing, boolean, number, chars, container };
        Kind kind = missing;
        bool flag = false;               // a boolean's value; a container's: it is an object
        double value = 0.0;
        bool integral = false;           // a number without fraction or exponent that fits an int64
        juce::int64 whole = 0;
        std::string_view text;           // a string's text, a number's text as the file holds it
    };

    // At most this many characters of a text from the file go into a message, then "…".
    constexpr size_t quotedChars = 40;

    // Characters that draw nothing are shown by their code ("<U+0007>").
    juce::String shortened (std::string_view t)
    {
        if (t.size() <= quotedChars)
            return visibleText (t);
        size_t n = quotedChars;
        while (n > 0 && ((unsigned char) t[n] & 0xc0) == 0x80)   // not inside a character
            --n;
        return visibleText (t.substr (0, n)) + juce::String::fromUTF8 ("…");
    }

    juce::String shortened (const juce::String& t)
    {
        return visibleText (t.length() <= (int) quotedChars ? t : t.substring (0, (int) quotedChars)) + juce::String::fromUTF8 (t.length() <= (int) quotedChars ? "" : "…");
    }

    // The value as the file writes it, for a message ("1e400", "\"48000abc\"", "true", "[…]").
    juce::String fileText (const Scalar& s)
    {
        switch (s.kind)
        {
            case Scalar::number:    return shortened (s.text);
            case Scalar::chars:     return "\"" + shortened (s.text) + "\"";
            case Scalar::boolean:   return s.flag ? "true" : "false";
            case Scalar::container: return juce::String::fromUTF8 (s.flag ? "{…}" : "[…]");
            case Scalar::missing:
            default:                return "null";
        }
    }

    // The float a JSON number reads as: its text rounded straight to the nearest float (not
    // through a double, which can land on the half-way point above the largest float and
    // then round beyond it). None when that is not finite; a number too small for the
    // smallest float reads as a zero of its sign.
    std::optional<float> floatOfNumber (const Scalar& s)
    {
        const char* first = s.text.data();
        const char* last = first + s.text.size();
        float value = 0.0f;
        const auto r = std::from_chars (first, last, value);
        if (r.ec == std::errc() && r.ptr == last)
            return value;
        const bool negative = first < last && *first == '-';
        if (r.ec == std::errc::result_out_of_range && std::abs (s.value) < 1.0)
            return negative ? -0.0f : 0.0f;
        if (r.ec == std::errc::result_out_of_range || ! roundsToFiniteFloat (s.value))
            return std::nullopt;
        return (float) s.value;
    }

    juce::String textOf (const Scalar& s)
    {
        switch (s.kind)
        {
            case Scalar::chars:   return juce::String::fromUTF8 (s.text.data(), (int) s.text.size());
            case Scalar::boolean: return s.flag ? "true" : "false";
            case Scalar::number:  return s.integral ? juce::String (s.whole) : JsonWriter::numberText (s.value);
            case Scalar::missing:
            case Scalar::container:
            default:              return {};
        }
    }

    // The 32-bit value of a colour text: one to eight hexadecimal digits and nothing else.
    std::optional<std::uint32_t> colourOf (const Scalar& s)
    {
        if (s.kind != Scalar::chars || s.text.empty() || s.text.size() > 8)
            return std::nullopt;
        std::uint32_t value = 0;
        for (const char ch : s.text)
        {
            const int digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) ch);
            if (digit < 0)
                return std::nullopt;
            value = (value << 4) | (std::uint32_t) digit;
        }
        return value;
    }

    // A channel's name in a message: its name, else its id, else its place; long names cut.
    juce::String listName (const Session::Channel& c, int index)
    {
        if (c.name.isNotEmpty())
            return shortened (c.name);
        if (c.id.isNotEmpty())
            return shortened (c.id);
        return text ("채널 ") + juce::String (index + 1);
    }

    //==============================================================================
    // What the reader took in place of a value it could not take as the file holds it. One
    // per member and kind (a member stands once in its object: the parse stops at a name
    // given twice) and one per list and kind, counted:
    // the report grows with the members of the record, never with the values of the file.
    // Names are made only when the report is written.
    class Repairs
    {
    public:
        enum class Fault { beyondFloat, notANumber, notABoolean, notAColour, notAList, notAnArray, notAnObject };

        // Where a value stands: a channel's index (or -1), and its member ("targetSPL",
        // "delayMs", "distortion.freqs"; text of static storage).
        struct Place
        {
            int channel = -1;
            const char* member = "";
        };

        // A value of a member, replacing any repair of that member before it. took: what
        // was taken instead (text of static storage).
        void member (Place at, Fault fault, const Scalar& value, const char* took)
        {
            forget (at);
            add (at, fault, value, took);
        }

        // A value of a list: counted with the others of its kind in that list.
        void element (Place at, Fault fault, const Scalar& value, const char* took)
        {
            add (at, fault, value, took);
        }

        // A member read afresh: no repair of it stands before it.
        void forget (Place at)
        {
            if (entries.empty())
                return;
            for (const auto fault : { Fault::beyondFloat, Fault::notANumber, Fault::notABoolean, Fault::notAColour, Fault::notAList,
                                       Fault::notAnArray, Fault::notAnObject })
                if (const auto found = index.find (keyOf (at, fault)); found != index.end())
                    entries[found->second].count = 0;
        }

        // The report's lines, in the order the values came, leaving out those of channels
        // not kept (keep empty: every channel kept).
        juce::StringArray texts (const std::vector<Session::Channel>& channels, const std::vector<bool>& keep) const
        {
            juce::StringArray lines;
            for (const auto& e : entries)
            {
                if (e.count == 0 || (e.at.channel >= 0 && ! keep.empty() && ! keep[(size_t) e.at.channel]))
                    continue;
                juce::String line;
                if (e.at.channel >= 0)
                    line << listName (channels[(size_t) e.at.channel], e.at.channel) << ".";
                line << e.at.member << ": " << faultText (e.fault);
                if (e.count > 1)
                    line << " " << juce::String (e.count) << text ("개 (처음 값 ") << e.value << ")";
                else
                    line << " " << e.value;
                line << juce::String::fromUTF8 (" → ") << e.took;
                lines.add (line);
            }
            return lines;
        }

    private:
        struct Entry
        {
            Place at;
            Fault fault;
            juce::String value, took;   // the first value's text as the file holds it; what was taken
            juce::int64 count = 0;       // 0: forgotten
        };

        using Key = std::tuple<int, std::string_view, Fault>;
        static Key keyOf (Place at, Fault fault) { return { at.channel, std::string_view (at.member), fault }; }

        static juce::String faultText (Fault fault)
        {
            switch (fault)
            {
                case Fault::beyondFloat: return text ("float 범위를 넘는 수");
                case Fault::notANumber:  return text ("수가 아닌 값");
                case Fault::notABoolean: return text ("참/거짓이 아닌 값");
                case Fault::notAColour:  return text ("색이 아닌 값");
                case Fault::notAList:    return text ("수의 목록이 아닌 값");
                case Fault::notAnArray:  return text ("목록이 아닌 값");
                case Fault::notAnObject: return text ("객체가 아닌 값");
            }
            return {};
        }

        void add (Place at, Fault fault, const Scalar& value, const char* took)
        {
            const auto [found, isNew] = index.try_emplace (keyOf (at, fault), entries.size());
            if (isNew)
                entries.push_back ({ at, fault, {}, {}, 0 });
            auto& e = entries[found->second];
            if (e.count++ == 0)   // the text of the first value only: a list's others are counted
            {
                e.value = fileText (value);
                e.took = juce::String::fromUTF8 (took);
            }
        }

        std::vector<Entry> entries;
        std::map<Key, size_t> index;
    };

    //==============================================================================
    // The names one object has given, to find one given twice: the names end to end in one
    // text, found by an open-addressing table of their hashes (two allocations that grow
    // with the object, not one per name: an object of a million names is read in linear
    // time).
    class NameSet
    {
    public:
        // False when the name was there already.
        bool insert (std::string_view name)
        {
            if ((used + 1) * 2 > slots.size())
                grow();
            const auto hash = std::hash<std::string_view>() (name) | 1u;   // 0 marks an empty slot
            for (size_t i = hash & (slots.size() - 1);; i = (i + 1) & (slots.size() - 1))
            {
                auto& slot = slots[i];
                if (slot.hash == 0)
                {
                    slot = { hash, names.size(), name.size() };
                    names.append (name);
                    ++used;
                    return true;
                }
                if (slot.hash == hash && std::string_view (names).substr (slot.at, slot.length) == name)
                    return false;
            }
        }

    private:
        struct Slot
        {
            size_t hash = 0, at = 0, length = 0;
        };

        void grow()
        {
            std::vector<Slot> old (std::max<size_t> (8, slots.size() * 2));
            old.swap (slots);
            for (const auto& slot : old)
                if (slot.hash != 0)
                    for (size_t i = slot.hash & (slots.size() - 1);; i = (i + 1) & (slots.size() - 1))
                        if (slots[i].hash == 0)
                        {
                            slots[i] = slot;
                            break;
                        }
        }

        std::vector<Slot> slots;
        std::string names;
        size_t used = 0;
    };

    //==============================================================================
    // RapidJSON's SAX events straight into a record, with the guard's limits: nesting,
    // number of values, strict UTF-8 in every text and name, no name twice in one object
    // (every object: the parse stops there). Keys other than the record's are skipped
    // whole. Every value
    // is taken whole as the type its member holds, or the member keeps its default and the
    // repair is noted (Repairs): a number written as text, a boolean where a number
    // belongs, a number beyond the float range.
    class SessionHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, SessionHandler>
    {
    public:
        Session::Data d;
        bool formatIsOne = false;
        juce::String formatText { "0" };  // "format" as the file holds it (0 when missing)
        bool rootIsObject = false;
        juce::String refusal;             // why the parse was stopped, when it was
        Repairs repairs;

        // The curves of a channel that were given but could not be read (damaged Base64,
        // or not text): read as empty, and named. A sample rate that is no number or
        // beyond the double range, as the file holds it.
        struct ChannelNotes
        {
            juce::StringArray unreadable;
            // "levelDb" read as exactly 0, and "levelKnown" read: files written before the
            // flag wrote 0 for a level they did not know, so a 0 is a level only with it.
            bool levelZero = false;
            bool levelKnown = false;
            juce::StringArray cut;               // curves longer than their cap
            juce::String sampleRateText;
            bool sampleRateNotANumber = false;
        };
        std::vector<ChannelNotes> channelNotes;
        int channelsInFile = 0;
        GuardedStream* stream = nullptr;   // for the text of the numbers it rewrote
        std::string rewrittenText;

        // A key given twice in one object: the key, where the object stands ("channels[0]";
        // empty for the outermost) and where the second one starts.
        std::string repeatedKey;
        juce::String repeatedIn;
        juce::int64 repeatedKeyAt = 0;
        // A string refused for an escape that names U+0000 or half a surrogate pair.
        std::optional<GuardedStream::Escape> badEscape;

        bool Null()                 { element(); Scalar s; return scalar (s); }
        bool Bool (bool b)          { element(); Scalar s; s.kind = Scalar::boolean; s.flag = b; return scalar (s); }
        bool RawNumber (const char* str, rapidjson::SizeType length, bool)
        {
            element();
            Scalar s;
            s.kind = Scalar::number;
            const auto* last = str + length;
            // A number the stream rewrote for the parser: its own text.
            if (stream != nullptr && stream->takeRewritten (stream->Tell(), rewrittenText))
            {
                str = rewrittenText.data();
                last = str + rewrittenText.size();
            }
            s.text = std::string_view (str, (size_t) (last - str));
            const auto r = std::from_chars (str, last, s.value);
            // RapidJSON has checked the syntax, but a number can lie beyond the double
            // range (5e308, 1e999), or be too small for a double, which rounds to zero.
            // The first is infinite: a member that must be finite then repairs it and
            // says so.
            if (r.ec == std::errc::result_out_of_range)
                s.value = (str[0] == '-' ? -1.0 : 1.0) * (beyondDoubleRange (str, last) ? std::numeric_limits<double>::infinity() : 0.0);
            if (std::find_if (str, last, [] (char c) { return c == '.' || c == 'e' || c == 'E'; }) == last)
            {
                const auto w = std::from_chars (str, last, s.whole);
                s.integral = w.ec == std::errc() && w.ptr == last;
            }
            return scalar (s);
        }
        bool String (const char* str, rapidjson::SizeType length, bool)
        {
            // RapidJSON checks the raw bytes; escapes can still make a lone surrogate or a
            // zero character, which no text of the record holds.
            element();
            const auto start = stringStart();
            if (! isStrictUtf8 (str, length))
                return refuseText (start);
            Scalar s;
            s.kind = Scalar::chars;
            s.text = std::string_view (str, length);
            return scalar (s);
        }
        // A member's name. A name given twice in one object stops the parse, in every
        // object, known or not: which of the two values is meant cannot be known, and
        // taking either would drop the other without a word.
        bool Key (const char* str, rapidjson::SizeType length, bool)
        {
            const auto start = stringStart();
            if (! isStrictUtf8 (str, length))
                return refuseText (start);
            key.assign (str, length);
            if (! stack.back().keys.insert (key))
            {
                refusal = "key";
                repeatedKey = key;
                repeatedKeyAt = start;
                repeatedIn = path();
                return false;
            }
            return true;
        }
        bool StartObject()          { element(); return open (true); }
        bool StartArray()           { element(); return open (false); }
        bool EndObject (rapidjson::SizeType) { return close(); }
        bool EndArray (rapidjson::SizeType)  { return close(); }

        // A text that is not strict UTF-8 once its escapes are read, from the string that
        // starts at offset start: names the escape that made it so, when one did.
        bool refuseText (juce::int64 start)
        {
            refusal = "text";
            if (stream != nullptr)
                if (const auto* e = stream->badEscapeIn (start, (juce::int64) stream->Tell()))
                    badEscape = *e;
            return false;
        }

    private:
        enum class Ctx { top, reference, channels, channel, channelReference, distortion, acoustics, list, skip };
        struct Frame
        {
            Ctx ctx;
            std::vector<float>* list = nullptr;
            const char* what = nullptr;
            bool cut = false;
            // The JSON layer: where the container stands in its parent ("channels", "[2]"),
            // the names its object has given, the elements its array has had.
            bool isObject = false;
            std::string label;
            NameSet keys;
            juce::int64 elements = 0;
        };

        std::vector<Frame> stack;
        std::string key;
        juce::int64 values = 0;
        std::string nextLabel;   // of the container open() pushes next

        // The offset of the opening quote of the string just read.
        juce::int64 stringStart()
        {
            return stream != nullptr ? stream->stringStartBefore (stream->Tell()) : 0;
        }

        // A value is coming: an element of an array is counted, and the place of a container
        // that opens noted.
        void element()
        {
            if (stack.empty())
                nextLabel.clear();
            else if (stack.back().isObject)
                nextLabel = key;
            else
                nextLabel = "[" + std::to_string (stack.back().elements++) + "]";
        }

        // Where the current object stands, for a message: "channels[0].reference"; empty
        // for the outermost object.
        juce::String path() const
        {
            std::string p;
            for (size_t i = 1; i < stack.size(); ++i)
            {
                if (! p.empty() && (stack[i].label.empty() || stack[i].label.front() != '['))
                    p += '.';
                p += stack[i].label;
            }
            return shortened (std::string_view (p));
        }

        bool count (juce::int64 n = 1)
        {
            if ((values += n) > Session::maxValues)
            {
                refusal = "values";
                return false;
            }
            return true;
        }

        bool is (const char* name) const { return key == name; }

        // Where the current member stands, for a repair: its channel and its name.
        Repairs::Place place (const char* member) const
        {
            const bool inChannel = ! stack.empty() && (stack.back().ctx == Ctx::channel || stack.back().ctx == Ctx::channelReference);
            return { inChannel ? (int) d.channels.size() - 1 : -1, member };
        }

        // A float member: a number within the float range, or null (the fallback; the writer
        // writes a value that is not finite as null). Anything else reads as 0 and is noted.
        float floatOf (const Scalar& s, Repairs::Place at, float fallback = 0.0f, bool element = false)
        {
            if (! element)
                repairs.forget (at);
            if (s.kind == Scalar::missing)
                return fallback;
            const auto value = takenFloat (s, at, element, "0");
            return value.value_or (0.0f);
        }

        // A number that rounds to a finite float; anything else is noted with what was
        // taken instead (took) and gives none.
        std::optional<float> takenFloat (const Scalar& s, Repairs::Place at, bool element, const char* took)
        {
            std::optional<float> value;
            if (s.kind == Scalar::number)
                value = floatOfNumber (s);
            if (value.has_value())
                return value;
            const auto fault = s.kind == Scalar::number ? Repairs::Fault::beyondFloat : Repairs::Fault::notANumber;
            if (element)
                repairs.element (at, fault, s, took);
            else
                repairs.member (at, fault, s, took);
            return std::nullopt;
        }

        // A boolean member: true or false; null keeps the fallback; anything else the fallback, noted.
        bool boolOf (const Scalar& s, Repairs::Place at, bool fallback)
        {
            repairs.forget (at);
            if (s.kind == Scalar::boolean)
                return s.flag;
            if (s.kind != Scalar::missing)
                repairs.member (at, Repairs::Fault::notABoolean, s, fallback ? "true" : "false");
            return fallback;
        }

        // A list member given as something else than an array (an array is read by open):
        // the list stays empty, noted unless null.
        void notAList (const Scalar& s, std::vector<float>& list, const char* member)
        {
            list.clear();
            if (s.kind == Scalar::missing)
                forget (member);
            else
                repairs.member (place (member), Repairs::Fault::notAList, s, "빈 목록");
        }

        // A member that is read again: its earlier repairs go.
        void forget (const char* member)
        {
            repairs.forget (place (member));
        }

        // The value of a member (or array element) that is not an object or an array, or
        // what such a member reads as when it is one (kind container).
        bool scalar (const Scalar& s)
        {
            if (! count())
                return false;
            if (stack.empty())
                return true;  // a root that is not an object

            auto& f = stack.back();
            switch (f.ctx)
            {
                case Ctx::top:        top (s); break;
                case Ctx::reference:  reference (s); break;
                case Ctx::channels:
                    if (! count (Session::valuesPerChannel - 1))
                        return false;
                    d.channels.emplace_back();
                    channelNotes.emplace_back();
                    ++channelsInFile;
                    break;
                case Ctx::channel:    channel (s); break;
                case Ctx::channelReference:
                    referenceField (*d.channels.back().reference, s);
                    break;
                case Ctx::distortion: distortion (s); break;
                case Ctx::acoustics:  acoustics (s); break;
                case Ctx::list:
                    if (f.list->size() < Session::maxResultFloats)
                        f.list->push_back (floatOf (s, { -1, f.what }, 0.0f, true));
                    else
                        f.cut = true;
                    break;
                case Ctx::skip:       break;
            }
            return true;
        }

        bool open (bool isObject)
        {
            if ((int) stack.size() + 1 > Session::maxNesting)
            {
                refusal = "nesting";
                return false;
            }

            if (stack.empty())
            {
                if (! count())
                    return false;
                rootIsObject = isObject;
                push ({ isObject ? Ctx::top : Ctx::skip }, isObject);
                return true;
            }

            // First what the member reads as when it is not what the record wants there.
            Scalar asContainer;
            asContainer.kind = Scalar::container;
            asContainer.flag = isObject;
            auto next = Ctx::skip;
            std::vector<float>* list = nullptr;
            const char* what = nullptr;
            const auto ctx = stack.back().ctx;

            if (ctx == Ctx::channels)
            {
                if (! count (Session::valuesPerChannel))
                    return false;
                d.channels.emplace_back();
                channelNotes.emplace_back();
                ++channelsInFile;
                push ({ isObject ? Ctx::channel : Ctx::skip }, isObject);
                return true;
            }

            if (ctx == Ctx::list)
            {
                if (! scalar (asContainer))
                    return false;
                push ({ Ctx::skip }, isObject);
                return true;
            }

            if (ctx == Ctx::distortion && ! isObject)
            {
                if (is ("freqs"))           { list = &d.distortion.freqs; what = "distortion.freqs"; }
                else if (is ("thdPct"))     { list = &d.distortion.thdPct; what = "distortion.thdPct"; }
                else if (is ("rubBuzzPct")) { list = &d.distortion.rubBuzzPct; what = "distortion.rubBuzzPct"; }
                else if (is ("thdLimitPct")) { list = &d.distortion.thdLimitPct; what = "distortion.thdLimitPct"; }
                else if (is ("rubBuzzLimitPct")) { list = &d.distortion.rubBuzzLimitPct; what = "distortion.rubBuzzLimitPct"; }
            }
            else if (ctx == Ctx::acoustics && ! isObject)
            {
                if (is ("bandCentres"))     { list = &d.acoustics.bandCentres; what = "acoustics.bandCentres"; }
                else if (is ("bandT20Ms"))  { list = &d.acoustics.bandT20Ms; what = "acoustics.bandT20Ms"; }
            }

            if (list != nullptr)
            {
                list->clear();
                push ({ Ctx::list, list, what }, isObject);
                return true;
            }

            if (! scalar (asContainer))  // resets the member to its default (or notes it)
                return false;

            if (ctx == Ctx::channel && isObject && is ("reference"))
            {
                d.channels.back().reference = Session::Reference();
                next = Ctx::channelReference;
            }
            else if (ctx == Ctx::top)
            {
                if (isObject && is ("reference"))       next = Ctx::reference;
                else if (! isObject && is ("channels")) next = Ctx::channels;
                else if (isObject && is ("distortion")) { next = Ctx::distortion; d.distortion.valid = true; }
                else if (isObject && is ("acoustics"))  { next = Ctx::acoustics; d.acoustics.valid = true; }
            }

            push ({ next, list, what }, isObject);
            return true;
        }

        void push (Frame f, bool isObject)
        {
            f.isObject = isObject;
            f.label = std::move (nextLabel);
            stack.push_back (std::move (f));
        }

        bool close()
        {
            const auto f = std::move (stack.back());
            stack.pop_back();
            if (f.ctx == Ctx::list && f.cut)
                cutLists.add (juce::String (f.what) + text (": ") + juce::String ((int) Session::maxResultFloats)
                              + text ("개를 넘는 값을 버렸습니다"));
            return true;
        }

    public:
        juce::StringArray cutLists;       // lists longer than the cap, named

    private:
        void top (const Scalar& s)
        {
            if (is ("format"))
            {
                // Format 1 is the number 1 (1.0 and 1e0 too); "1", true and 1.5 are not.
                formatIsOne = s.kind == Scalar::number && s.value == 1.0;
                formatText = fileText (s);
            }
            else if (is ("app"))        d.app = textOf (s);
            else if (is ("createdAt"))  d.createdAt = textOf (s);
            else if (is ("title"))      d.title = textOf (s);
            else if (is ("vehicle"))    d.vehicle = textOf (s);
            else if (is ("engineer"))   d.engineer = textOf (s);
            else if (is ("notes"))      d.notes = textOf (s);
            else if (is ("reference"))
            {
                static_cast<Session::Reference&> (d) = {};
                d.referenceMixed = false;
                Session::forEachReferenceField ([this] (const char* member, auto&) { forget (member); }, d);
                forget ("mixed");
                notAContainer (s, true, "reference", "기본값");
            }
            else if (is ("channels"))
            {
                d.channels.clear();
                channelNotes.clear();
                channelsInFile = 0;
                notAContainer (s, false, "channels", "채널 없음");
            }
            else if (is ("distortion"))
            {
                d.distortion = {};
                notAContainer (s, true, "distortion", "없음");
            }
            else if (is ("acoustics"))
            {
                d.acoustics = {};
                notAContainer (s, true, "acoustics", "없음");
            }
        }

        // A block given as something else than the object or array it is (null aside):
        // what it held is not read, and the report says so.
        void notAContainer (const Scalar& s, bool wantObject, const char* member, const char* took)
        {
            if (s.kind == Scalar::missing || (s.kind == Scalar::container && s.flag == wantObject))
                return;
            repairs.member (place (member), wantObject ? Repairs::Fault::notAnObject : Repairs::Fault::notAnArray, s, took);
        }

        void reference (const Scalar& s)
        {
            if (is ("mixed"))
                d.referenceMixed = boolOf (s, place ("mixed"), false);
            else
                referenceField (d, s);
        }

        // A member of a reference (the job's, or a channel's own), by the one field list.
        void referenceField (Session::Reference& r, const Scalar& s)
        {
            Session::forEachReferenceField ([this, &s] (const char* member, auto& field)
            {
                if (! is (member))
                    return;
                using Field = std::decay_t<decltype (field)>;
                if constexpr (std::is_same_v<Field, bool>)
                    field = boolOf (s, place (member), false);
                else if constexpr (std::is_same_v<Field, juce::String>)
                    field = textOf (s);
                else
                    field = floatOf (s, place (member));
            }, r);
        }

        void channel (const Scalar& s)
        {
            auto& c = d.channels.back();
            auto& notes = channelNotes.back();

            if (is ("id"))             c.id = textOf (s);
            else if (is ("name"))      c.name = textOf (s);
            else if (is ("reference"))
            {
                // Given as something else than an object (open reads an object).
                c.reference.reset();
                Session::forEachReferenceField ([this] (const char* member, auto&) { forget (member); }, d);
                notAContainer (s, true, "reference", "없음");
            }
            else if (is ("colour"))
            {
                const auto colour = colourOf (s);
                c.colour = colour.value_or (0xffffffffu);
                if (colour.has_value() || s.kind == Scalar::missing)
                    forget ("colour");
                else
                    repairs.member (place ("colour"), Repairs::Fault::notAColour, s, "ffffffff");
            }
            else if (is ("sampleRate"))
            {
                // Never a rate of another's: one that is no number, or beyond the double
                // range, is kept as the file writes it, for the channel to be named.
                notes.sampleRateText = {};
                notes.sampleRateNotANumber = false;
                forget ("sampleRate");
                if (s.kind == Scalar::missing)
                {
                    c.sampleRate = 48000.0;
                }
                else if (s.kind == Scalar::number && std::isfinite (s.value))
                {
                    c.sampleRate = s.value;
                }
                else
                {
                    c.sampleRate = 0.0;
                    notes.sampleRateText = fileText (s);
                    notes.sampleRateNotANumber = s.kind != Scalar::number;
                    repairs.member (place ("sampleRate"), s.kind == Scalar::number ? Repairs::Fault::beyondFloat
                                                                                   : Repairs::Fault::notANumber,
                                    s, "0");
                }
            }
            else if (is ("delayMs"))          c.delayMs = floatOf (s, place ("delayMs"));
            else if (is ("snrDb"))            c.snrDb = floatOf (s, place ("snrDb"));
            else if (is ("levelDb"))
            {
                // A level that is no float is not known (never the 0 taken for other
                // members, which "levelKnown" would then make a measured 0 dB).
                forget ("levelDb");
                const auto level = s.kind == Scalar::missing ? std::nullopt
                                                             : takenFloat (s, place ("levelDb"), false, "모름");
                notes.levelZero = level == 0.0f;
                if (! level.has_value() || (notes.levelZero && ! notes.levelKnown))
                    c.levelDb.reset();
                else
                    c.levelDb = level;
            }
            else if (is ("levelKnown"))
            {
                notes.levelKnown = boolOf (s, place ("levelKnown"), false);
                if (notes.levelZero)
                    c.levelDb = notes.levelKnown ? std::optional<float> (0.0f) : std::nullopt;
            }
            else if (is ("polarityPositive")) c.polarityPositive = boolOf (s, place ("polarityPositive"), true);
            else if (is ("polarityCertain"))  c.polarityCertain = boolOf (s, place ("polarityCertain"), true);
            else if (is ("ir") || is ("magDb") || is ("phaseDeg"))
            {
                auto& list = is ("ir") ? c.ir : is ("magDb") ? c.magDb : c.phaseDeg;
                const auto cap = is ("ir") ? Session::maxImpulseFloats : Session::maxChannelFloats;
                list.clear();
                bool cut = false;
                notes.unreadable.removeString (key.c_str());
                if (s.kind == Scalar::chars ? ! decodeBase64Floats (s.text.data(), s.text.size(), cap, list, &cut)
                                            : s.kind != Scalar::missing)
                    notes.unreadable.add (key.c_str());
                notes.cut.removeString (key.c_str());
                if (cut)
                    notes.cut.add (key.c_str());
            }
        }

        void distortion (const Scalar& s)
        {
            auto& x = d.distortion;
            if (is ("channelName"))        x.channelName = textOf (s);
            else if (is ("freqs"))         notAList (s, x.freqs, "distortion.freqs");
            else if (is ("thdPct"))        notAList (s, x.thdPct, "distortion.thdPct");
            else if (is ("rubBuzzPct"))    notAList (s, x.rubBuzzPct, "distortion.rubBuzzPct");
            else if (is ("worstThdPct"))   x.worstThdPct = floatOf (s, place ("distortion.worstThdPct"));
            else if (is ("worstThdHz"))    x.worstThdHz = floatOf (s, place ("distortion.worstThdHz"));
            else if (is ("worstRubPct"))   x.worstRubPct = floatOf (s, place ("distortion.worstRubPct"));
            else if (is ("worstRubHz"))    x.worstRubHz = floatOf (s, place ("distortion.worstRubHz"));
            else if (is ("noiseFloorPct")) x.noiseFloorPct = floatOf (s, place ("distortion.noiseFloorPct"));
            else if (is ("rubBuzzFloorPct"))
            {
                // Written by the programs that keep the limits: noiseFloorPct is then a limit too.
                x.rubBuzzFloorPct = floatOf (s, place ("distortion.rubBuzzFloorPct"));
                x.limitsKept = s.kind != Scalar::missing;
            }
            else if (is ("thdLimitPct"))     notAList (s, x.thdLimitPct, "distortion.thdLimitPct");
            else if (is ("rubBuzzLimitPct")) notAList (s, x.rubBuzzLimitPct, "distortion.rubBuzzLimitPct");
        }

        void acoustics (const Scalar& s)
        {
            auto& a = d.acoustics;
            if (is ("edtMs"))            a.edtMs = floatOf (s, place ("acoustics.edtMs"));
            else if (is ("t20Ms"))       a.t20Ms = floatOf (s, place ("acoustics.t20Ms"));
            else if (is ("t30Ms"))       a.t30Ms = floatOf (s, place ("acoustics.t30Ms"));
            else if (is ("ratiosShown")) a.ratiosShown = boolOf (s, place ("acoustics.ratiosShown"), true);
            else if (is ("c50Db"))       a.c50Db = floatOf (s, place ("acoustics.c50Db"));
            else if (is ("c80Db"))       a.c80Db = floatOf (s, place ("acoustics.c80Db"));
            else if (is ("d50Pct"))      a.d50Pct = floatOf (s, place ("acoustics.d50Pct"));
            else if (is ("tsMs"))        a.tsMs = floatOf (s, place ("acoustics.tsMs"));
            else if (is ("sti"))         a.sti = floatOf (s, place ("acoustics.sti"));
            else if (is ("bandCentres")) notAList (s, a.bandCentres, "acoustics.bandCentres");
            else if (is ("bandT20Ms"))   notAList (s, a.bandT20Ms, "acoustics.bandT20Ms");
        }
    };

    // A limit of the imported records' rules, as the messages name it.
    juce::String wholeNumber (double limit)
    {
        return juce::String ((juce::int64) limit);
    }

    juce::String curvesFaultText (ImportedCurvesFault fault, const Session::Channel& c)
    {
        switch (fault)
        {
            case ImportedCurvesFault::notFinite:     return text ("NaN 또는 무한대 값이 있음");
            case ImportedCurvesFault::beyondLimit:   return text ("±") + wholeNumber (importedMagnitudeLimitDb) + text (" dB 또는 ±")
                                                            + wholeNumber (importedPhaseLimitDeg) + text ("도를 넘는 값이 있음");
            case ImportedCurvesFault::lengthsDiffer: return text ("길이가 다름 (") + juce::String ((juce::int64) c.magDb.size()) + text ("개와 ")
                                                            + juce::String ((juce::int64) c.phaseDeg.size()) + text ("개)");
            case ImportedCurvesFault::tooShort:      return text ("값이 2개보다 적음");
            case ImportedCurvesFault::none:
            default:                                 return {};
        }
    }

    // What the parse repaired (of the channels kept; keep empty: all), then the lists it cut.
    juce::StringArray parseRepairs (const SessionHandler& h, const std::vector<bool>& keep)
    {
        auto lines = h.repairs.texts (h.d.channels, keep);
        lines.addArray (h.cutLists);
        for (size_t i = 0; i < h.d.channels.size(); ++i)
            if (keep.empty() || keep[i])
                for (const auto& member : h.channelNotes[i].cut)
                    lines.add (listName (h.d.channels[i], (int) i) + "." + member + text (": ")
                               + juce::String ((juce::int64) (member == "ir" ? Session::maxImpulseFloats : Session::maxChannelFloats))
                               + text ("개를 넘는 값을 버렸습니다"));
        return lines;
    }

    // Keeps only the channels the time-alignment screen takes, as it takes them (its rules:
    // importedRecordTaken and the rest, which importSweepResults applies after and then
    // finds nothing to change). Dropped: a channel with a sample rate out of range, or a
    // delay or SNR that is not a number, and an earlier channel of an id that a later one
    // repeats. Repaired: magnitude and phase that the screen would empty, or that were given
    // but are not Base64 (both emptied: the channel keeps its delay, polarity and level, as
    // a channel saved without curves does), an impulse response that is not Base64 or holds
    // NaN or infinity (emptied), a level out of bounds (read as not known). Every channel
    // dropped and every value repaired is named; what is left, the screen takes as it is.
    void keepWhatTheScreenTakes (SessionHandler& h, Session::LoadReport& report)
    {
        auto& channels = h.d.channels;
        std::vector<bool> keep (channels.size(), true);
        std::set<juce::String> later;
        for (size_t i = channels.size(); i-- > 0;)
        {
            const auto& c = channels[i];
            juce::String why;

            const auto& notes = h.channelNotes[i];
            if (notes.sampleRateText.isNotEmpty())
            {
                why = notes.sampleRateNotANumber ? text ("표본율이 수가 아님 (") + notes.sampleRateText + ")"
                                                 : text ("표본율 ") + notes.sampleRateText + text (" Hz (") + wholeNumber (importedSampleRateMin)
                                                       + "-" + wholeNumber (importedSampleRateMax) + text (" Hz 밖)");
            }
            else if (! importedRecordTaken (c.sampleRate, c.delayMs, c.snrDb))
            {
                why = c.sampleRate >= importedSampleRateMin && c.sampleRate <= importedSampleRateMax
                          ? text ("지연 또는 SNR이 수가 아님")
                          : text ("표본율 ") + JsonWriter::numberText (c.sampleRate) + text (" Hz (") + wholeNumber (importedSampleRateMin)
                                + "-" + wholeNumber (importedSampleRateMax) + text (" Hz 밖)");
            }
            else if (! later.insert (c.id).second)
            {
                why = text ("같은 채널 (") + shortened (c.id) + text (")이 파일 뒤쪽에 다시 있음");
            }

            if (why.isNotEmpty())
            {
                keep[i] = false;
                report.dropped.add (listName (c, (int) i) + ": " + why);
            }
        }
        report.dropped = [&]
        {
            juce::StringArray inFileOrder;
            for (int i = report.dropped.size(); --i >= 0;)
                inFileOrder.add (report.dropped[i]);
            return inFileOrder;
        }();
        report.repaired = parseRepairs (h, keep);

        std::vector<Session::Channel> kept;
        kept.reserve (channels.size());
        for (size_t i = 0; i < channels.size(); ++i)
        {
            if (! keep[i])
                continue;
            auto& c = channels[i];
            const auto name = listName (c, (int) i);
            const auto& unreadable = h.channelNotes[i].unreadable;

            juce::String curvesWhy;
            if (unreadable.contains ("magDb") || unreadable.contains ("phaseDeg"))
            {
                juce::StringArray which;
                for (const char* m : { "magDb", "phaseDeg" })
                    if (unreadable.contains (m))
                        which.add (m);
                curvesWhy = which.joinIntoString ("/") + text (" Base64로 읽을 수 없음");
            }
            else if (const auto fault = importedCurvesFault (c.magDb, c.phaseDeg); fault != ImportedCurvesFault::none)
            {
                curvesWhy = curvesFaultText (fault, c);
            }
            if (curvesWhy.isNotEmpty())
            {
                c.magDb.clear();
                c.phaseDeg.clear();
                report.repaired.add (name + text (".magDb/phaseDeg: ") + curvesWhy + text (" → 비웠습니다"));
            }

            if (unreadable.contains ("ir"))
                report.repaired.add (name + text (".ir: Base64로 읽을 수 없어 비웠습니다"));
            if (! importedImpulseTaken (c.ir))
            {
                c.ir.clear();
                report.repaired.add (name + text (".ir: NaN 또는 무한대 값이 있어 비웠습니다"));
            }

            if (c.levelDb.has_value() && ! importedLevelTaken (*c.levelDb))
            {
                report.repaired.add (name + text (".levelDb: ±") + wholeNumber (importedMagnitudeLimitDb) + text (" dB 밖의 값 → 모름"));
                c.levelDb.reset();
            }

            kept.push_back (std::move (c));
        }
        channels = std::move (kept);
    }

    bool readSession (Session::Data& data, ByteSource& source, juce::String& error, Session::LoadReport* report,
                      const std::function<void (double)>& progress, Session::ChannelRules rules)
    {
        constexpr unsigned flags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag
                                   | rapidjson::kParseNumbersAsStringsFlag;

        SessionHandler handler;
        GuardedStream stream (source, progress);
        handler.stream = &stream;
        rapidjson::Reader reader;
        const auto result = reader.Parse<flags> (stream, handler);

        if (handler.refusal == "nesting")
        {
            error = text (notASession) + text (" 값이 ") + juce::String (Session::maxNesting)
                    + text ("단계보다 깊게 겹쳐 있습니다 (") + juce::String ((juce::int64) result.Offset()) + text ("바이트째).");
            return false;
        }

        if (handler.refusal == "values")
        {
            error = text (notASession) + text (" 값이 ") + juce::String ((juce::int64) Session::maxValues)
                    + text ("개보다 많습니다 (채널 하나는 ") + juce::String ((juce::int64) Session::valuesPerChannel) + text ("개로 셉니다).");
            return false;
        }

        if (handler.refusal == "key")
        {
            error = text (notASession) + text (" 키 \"") + shortened (std::string_view (handler.repeatedKey))
                    + text ("\"가 한 객체(") + (handler.repeatedIn.isEmpty() ? text ("최상위") : handler.repeatedIn)
                    + text (")에 두 번 있습니다 (두 번째는 ") + juce::String (handler.repeatedKeyAt)
                    + text ("바이트째부터). 어느 값이 맞는지 알 수 없습니다.");
            return false;
        }

        // An escape that names a character no text can hold (the parser stops at the first
        // half of a surrogate pair without its second; the handler at the rest).
        {
            std::optional<GuardedStream::Escape> escape = handler.badEscape;
            if (! escape.has_value() && result.Code() == rapidjson::kParseErrorStringUnicodeSurrogateInvalid)
            {
                const auto at = (juce::int64) result.Offset();
                if (const auto* e = stream.badEscapeIn (stream.stringStartBefore ((size_t) at), at + 1))
                    escape = *e;
            }
            if (escape.has_value())
            {
                const bool zero = escape->text.find_first_not_of ("\\u0") == std::string::npos;
                error = text (notASession) + text (zero ? " 문자열에 NUL 문자 이스케이프(" : " 문자열에 짝이 없는 서로게이트 이스케이프(")
                        + juce::String (escape->text) + text (")가 있습니다 (") + juce::String (escape->at) + text ("바이트째부터).");
                return false;
            }
        }

        // A parse that failed with every byte of the file taken (the parser stops at the
        // first byte it cannot take, before it: so it ran out of text): the file ends
        // before its JSON does, a copy or a save cut short, perhaps inside a character or
        // an escape. An empty file is just no session file.
        if (result.IsError() && handler.refusal.isEmpty() && result.Code() != rapidjson::kParseErrorDocumentEmpty
            && stream.exhausted())
        {
            error = text ("측정 파일이 중간에 끝납니다 (") + juce::String ((juce::int64) stream.Tell())
                    + text ("바이트까지만 있음). 저장이나 복사가 끝나지 않은 잘린 파일입니다.");
            return false;
        }

        if (handler.refusal == "text" || result.Code() == rapidjson::kParseErrorStringInvalidEncoding)
        {
            error = text (notUtf8) + juce::String ((juce::int64) result.Offset()) + text ("바이트째).");
            return false;
        }

        if (stream.tooLong)
        {
            error = tooLargeToRead();
            return false;
        }

        if (result.IsError() || stream.controlByte || ! handler.rootIsObject)
        {
            error = text (notASession);
            return false;
        }

        if (! handler.formatIsOne)
        {
            error = text ("이 버전에서 열 수 없는 측정 파일입니다 (형식 ") + handler.formatText + ").";
            return false;
        }

        Session::LoadReport notes;
        notes.channelsInFile = handler.channelsInFile;
        if (rules == Session::ChannelRules::screens)
            keepWhatTheScreenTakes (handler, notes);
        else
            notes.repaired = parseRepairs (handler, {});

        // Built apart and moved in at the end: nothing of the old record survives, and a
        // refused file changes nothing.
        data = std::move (handler.d);
        if (report != nullptr)
            *report = std::move (notes);
        return true;
    }
}

namespace Session
{
    juce::String floatsToBase64 (const std::vector<float>& values)
    {
        if (values.empty())
            return {};

        std::vector<char> bytes (values.size() * 4);
        for (size_t i = 0; i < values.size(); ++i)
        {
            std::uint32_t bits;
            std::memcpy (&bits, &values[i], 4);
            bits = juce::ByteOrder::swapIfBigEndian (bits);
            std::memcpy (bytes.data() + 4 * i, &bits, 4);
        }

        return juce::Base64::toBase64 (bytes.data(), bytes.size());
    }

    std::vector<float> base64ToFloats (const juce::String& text, size_t maxFloats)
    {
        std::vector<float> values;
        decodeBase64Floats (text.toRawUTF8(), text.getNumBytesAsUTF8(), maxFloats, values);
        return values;
    }

    juce::String loadReportText (const LoadReport& report, int channelsLoaded)
    {
        if (report.dropped.isEmpty() && report.repaired.isEmpty())
            return {};

        // At most five of each, then how many more.
        const auto listed = [] (const juce::StringArray& items)
        {
            juce::StringArray shown;
            for (int i = 0; i < juce::jmin (5, items.size()); ++i)
                shown.add (items[i]);
            auto t = shown.joinIntoString (", ");
            if (items.size() > 5)
                t << text (" 외 ") << juce::String (items.size() - 5) << text ("개");
            return t;
        };

        auto t = text ("측정 채널 ") + juce::String (report.channelsInFile) + text ("개 중 ") + juce::String (channelsLoaded)
                 + text ("개를 불러왔습니다");
        if (! report.dropped.isEmpty())
            t << text (" - 뺀 채널: ") << listed (report.dropped);
        if (! report.repaired.isEmpty())
            t << text (" - 고친 값 ") << juce::String (report.repaired.size()) << text ("개: ") << listed (report.repaired);
        return t;
    }

    juce::var floatsToVar (const std::vector<float>& values)
    {
        juce::Array<juce::var> array;
        array.ensureStorageAllocated ((int) values.size());
        for (auto v : values)
            array.add ((double) v);
        return array;
    }

    std::vector<float> varToFloats (const juce::var& value, size_t maxFloats)
    {
        std::vector<float> values;
        if (const auto* array = value.getArray())
        {
            const auto count = juce::jmin ((size_t) array->size(), maxFloats);
            values.reserve (count);
            for (size_t i = 0; i < count; ++i)
                values.push_back (floatOfVar (array->getReference ((int) i)));
        }
        return values;
    }

    juce::String toJsonText (const Data& data, const juce::String& createdAt)
    {
        JsonWriter w;
        writeSession (w, data, createdAt);
        return w.text();
    }

    juce::MemoryBlock toFileBytes (const Data& data, const juce::String& createdAt)
    {
        // Room for the curves at once: the text grows by one copy-free append each.
        size_t expected = 64 * 1024;
        for (const auto& c : data.channels)
            expected += (size_t) (base64Chars (c.ir.size()) + base64Chars (c.magDb.size()) + base64Chars (c.phaseDeg.size())) + 1024;

        JsonWriter w ("\r\n", expected);
        writeSession (w, data, createdAt);
        return w.takeBytes();
    }
}

namespace
{
    void writeSession (JsonWriter& w, const Session::Data& data, const juce::String& createdAt)
    {
        w.beginObject();
        w.key ("format");    w.integer (1);
        w.key ("app");       w.string (data.app);
        w.key ("createdAt"); w.string (createdAt);
        w.key ("title");     w.string (data.title);
        w.key ("vehicle");   w.string (data.vehicle);
        w.key ("engineer");  w.string (data.engineer);
        w.key ("notes");     w.string (data.notes);

        w.key ("reference");
        w.beginObject();
        writeReferenceFields (w, data);
        if (data.referenceMixed)   // written only when set: files without it read as before
        {
            w.key ("mixed");       w.boolean (true);
        }
        w.endObject();

        w.key ("channels");
        w.beginArray();
        for (const auto& c : data.channels)
        {
            w.beginObject();
            w.key ("id");               w.string (c.id);
            w.key ("name");             w.string (c.name);
            w.key ("colour");           w.string (juce::String::toHexString ((juce::int64) c.colour));
            w.key ("sampleRate");       w.number (c.sampleRate);
            w.key ("delayMs");          w.number (c.delayMs);
            w.key ("snrDb");            w.number (c.snrDb);
            // A level not known is written 0, as files have always held it; a level of
            // exactly 0 dB says so, so that it reads back as a level.
            w.key ("levelDb");          w.number (c.levelDb.value_or (0.0f));
            if (c.levelDb == 0.0f)
            {
                w.key ("levelKnown");   w.boolean (true);
            }
            w.key ("polarityPositive"); w.boolean (c.polarityPositive);
            w.key ("polarityCertain");  w.boolean (c.polarityCertain);
            w.key ("ir");               w.base64Floats (c.ir);
            w.key ("magDb");            w.base64Floats (c.magDb);
            w.key ("phaseDeg");         w.base64Floats (c.phaseDeg);
            if (c.reference.has_value())   // a mixed job's channel: what it was measured with
            {
                w.key ("reference");
                w.beginObject();
                writeReferenceFields (w, *c.reference);
                w.endObject();
            }
            w.endObject();
        }
        w.endArray();

        if (data.distortion.valid)
        {
            const auto& d = data.distortion;
            w.key ("distortion");
            w.beginObject();
            w.key ("channelName");   w.string (d.channelName);
            w.key ("freqs");         writeFloatArray (w, d.freqs);
            w.key ("thdPct");        writeFloatArray (w, d.thdPct);
            w.key ("rubBuzzPct");    writeFloatArray (w, d.rubBuzzPct);
            w.key ("worstThdPct");   w.number (d.worstThdPct);
            w.key ("worstThdHz");    w.number (d.worstThdHz);
            w.key ("worstRubPct");   w.number (d.worstRubPct);
            w.key ("worstRubHz");    w.number (d.worstRubHz);
            w.key ("noiseFloorPct"); w.number (d.noiseFloorPct);
            if (d.limitsKept) // written only with the limits: older jobs' files stay as they were
            {
                w.key ("rubBuzzFloorPct"); w.number (d.rubBuzzFloorPct);
                w.key ("thdLimitPct");     writeFloatArray (w, d.thdLimitPct);
                w.key ("rubBuzzLimitPct"); writeFloatArray (w, d.rubBuzzLimitPct);
            }
            w.endObject();
        }

        if (data.acoustics.valid)
        {
            const auto& a = data.acoustics;
            w.key ("acoustics");
            w.beginObject();
            w.key ("edtMs");       w.number (a.edtMs);
            w.key ("t20Ms");       w.number (a.t20Ms);
            w.key ("t30Ms");       w.number (a.t30Ms);
            if (! a.ratiosShown) // written only where it says something: files of shown ratios stay as they were
            {
                w.key ("ratiosShown"); w.boolean (false);
            }
            w.key ("c50Db");       w.number (a.c50Db);
            w.key ("c80Db");       w.number (a.c80Db);
            w.key ("d50Pct");      w.number (a.d50Pct);
            w.key ("tsMs");        w.number (a.tsMs);
            w.key ("sti");         w.number (a.sti);
            w.key ("bandCentres"); writeFloatArray (w, a.bandCentres);
            w.key ("bandT20Ms");   writeFloatArray (w, a.bandT20Ms);
            w.endObject();
        }

        w.endObject();
    }
}

namespace Session
{
    bool save (const Data& data, const juce::File& target, juce::String& error, const std::function<bool()>& stillWanted)
    {
        // A loaded job keeps the time it was measured; a live one gets the time of writing.
        const auto createdAt = data.createdAt.isNotEmpty() ? data.createdAt : juce::Time::getCurrentTime().toISO8601 (true);
        const auto bytes = toFileBytes (data, createdAt);
        if ((juce::int64) bytes.getSize() > maxFileBytes)
        {
            // More than any job of the screens holds: it could not be opened again.
            error = text (tooLargeToSave);
            return false;
        }
        // Asked before the bytes are written, and again right before they replace the target.
        if (stillWanted && ! stillWanted())
        {
            error = notWantedText();
            return false;
        }
        int failure = 0;
        switch (replaceFileIfStillWanted (target, bytes, stillWanted, &failure))
        {
            case Replaced::yes:       return true;
            case Replaced::notWanted: error = notWantedText(); return false;
            case Replaced::failed:    break;
        }
        error = writeFailureText (target, text (cannotSave), failure);
        return false;
    }

    bool fromJsonText (Data& data, const juce::String& jsonText, juce::String& error, LoadReport* report)
    {
        const auto* bytes = jsonText.toRawUTF8();
        MemorySource source { bytes, jsonText.getNumBytesAsUTF8() };
        return readSession (data, source, error, report, {}, ChannelRules::screens);
    }

    bool load (Data& data, const juce::File& file, juce::String& error, LoadReport* report,
               const std::function<void (double)>& progress, ChannelRules rules)
    {
        // Only a regular file is read, from the one descriptor opened: a named pipe would
        // hold the program for ever.
        RegularFile in (file, maxFileBytes);
        switch (in.getStatus())
        {
            case RegularFile::Status::ok:         break;
            case RegularFile::Status::missing:    error = text (notFound); return false;
            case RegularFile::Status::notRegular: error = text (notAFile); return false;
            case RegularFile::Status::unreadable: error = text (unreadable); return false;
            case RegularFile::Status::tooLarge:   error = tooLargeToRead(); return false;
        }

        FileSource source (in);
        return readSession (data, source, error, report, progress, rules);
    }
}
