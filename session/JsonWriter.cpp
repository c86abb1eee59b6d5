/*
 * Builds JSON text in memory with commas, line breaks and indents worked out from a stack of open
 * containers. Each value, key and opening bracket first goes through beforeValue, which writes
 * what must stand in front of it and counts it in its container. In an object the caller
 * alternates key and value, and the afterKey flag keeps the value on the key's line. close uses
 * the same count to tell empty containers from filled ones. Begin and end calls must pair up;
 * debug assertions check only part of this.
 */
#include "session/JsonWriter.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace
{
    // Drops trailing zeros of the digits after the point, keeping one.
    std::string trimFraction (std::string s)
    {
        const auto point = s.find ('.');
        if (point == std::string::npos)
            return s;

        // Stops at the first digit after the point: "1.500" gives "1.5" and "3.000" gives "3.0". A
        // text without a point has returned already, so zeros of a whole number are never cut.
        auto last = s.size() - 1;
        while (last > point + 1 && s[last] == '0')
            --last;
        return s.substr (0, last + 1);
    }
}

// Only the pointer to lineEnd is kept, so the characters must outlive the writer; a string literal
// does.
JsonWriter::JsonWriter (const char* lineEnd, size_t expectedBytes)
    : newline (lineEnd)
{
    if (expectedBytes > 0)
        out.preallocate (expectedBytes);
}

juce::MemoryBlock JsonWriter::takeBytes()
{
    // Has to come before the move: the stream writes into block, which may have grown larger than
    // its content.
    out.flush();  // trims the block to what was written
    return std::move (block);
}

void JsonWriter::base64Floats (const std::vector<float>& values)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static_assert (sizeof (float) == 4);

    beforeValue();
    out << '"';

    // Three bytes in, four characters out, a chunk at a time.
    const auto* bytes = reinterpret_cast<const juce::uint8*> (values.data());
    const size_t size = values.size() * 4;
    // The size is a multiple of four and each group adds four characters, so used meets it exactly
    // and one test per group is enough.
    char chunk[4 * 1024];
    size_t used = 0;
    std::vector<juce::uint8> littleEndian;
    if constexpr (juce::ByteOrder::isBigEndian())
    {
        littleEndian.resize (size);
        for (size_t i = 0; i < values.size(); ++i)
        {
            // Copied through an integer of the same size, as swapping needs the bits and not the
            // float's value.
            std::uint32_t bits;
            std::memcpy (&bits, &values[i], 4);
            bits = juce::ByteOrder::swap (bits);
            std::memcpy (littleEndian.data() + 4 * i, &bits, 4);
        }
        bytes = littleEndian.data();
    }

    // Missing bytes of the last group count as zero and their characters become "=". The single
    // float 1.0 is 00 00 80 3F: the first three bytes give "AACA", the lone 3F gives "Pw==". An
    // empty vector skips the loop and leaves just the two quotes.
    for (size_t i = 0; i < size; i += 3)
    {
        const std::uint32_t b0 = bytes[i];
        const std::uint32_t b1 = i + 1 < size ? bytes[i + 1] : 0;
        const std::uint32_t b2 = i + 2 < size ? bytes[i + 2] : 0;
        const std::uint32_t group = (b0 << 16) | (b1 << 8) | b2;
        chunk[used++] = alphabet[(group >> 18) & 63];
        chunk[used++] = alphabet[(group >> 12) & 63];
        chunk[used++] = i + 1 < size ? alphabet[(group >> 6) & 63] : '=';
        chunk[used++] = i + 2 < size ? alphabet[group & 63] : '=';
        if (used == sizeof (chunk))
        {
            out.write (chunk, used);
            used = 0;
        }
    }

    out.write (chunk, used);
    out << '"';
}

juce::String JsonWriter::numberText (double value)
{
    if (! std::isfinite (value))
        return "null";

    char buffer[64];
    const double magnitude = std::abs (value);

    // Zero takes this branch as well: "0.000000000000000e+00" loses its zeros and its whole
    // exponent and ends as "0.0". 15000000 goes from "1.500000000000000e+07" to "1.5e7".
    if (magnitude >= 1.0e6 || magnitude <= 1.0e-5)
    {
        const auto r = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::scientific, 15);
        const std::string all (buffer, r.ptr);
        const auto e = all.find ('e');
        auto mantissa = trimFraction (all.substr (0, e));

        // The exponent without '+' and leading zeros; none at all when it is zero.
        auto exponent = all.substr (e + 1);
        const bool negative = exponent[0] == '-';
        exponent = exponent.substr (exponent[0] == '-' || exponent[0] == '+' ? 1 : 0);
        // For an exponent of zeros only the search gives npos, and the erase then empties the
        // string.
        exponent.erase (0, exponent.find_first_not_of ('0'));

        if (! exponent.empty())
            mantissa += (negative ? "e-" : "e") + exponent;

        return juce::String (mantissa);
    }

    // The cast cannot overflow, as magnitudes from a million up have returned above.
    const int whole = (int) value;
    if ((double) whole == value)
    {
        const auto r = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, 1);
        return juce::String (std::string (buffer, r.ptr));
    }

    // From 1 upwards this keeps 16 significant digits: one before the point and 15 after, or six
    // and 10. Just above 0.00001 the 15 places still hold 11, more than the nine a float needs to
    // read back.
    const int places = magnitude < 10.0     ? 15
                     : magnitude < 100.0    ? 14
                     : magnitude < 1000.0   ? 13
                     : magnitude < 10000.0  ? 12
                     : magnitude < 100000.0 ? 11
                                            : 10;

    const auto r = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, places);
    return juce::String (trimFraction (std::string (buffer, r.ptr)));
}

juce::String JsonWriter::quoted (const juce::String& text)
{
    juce::MemoryOutputStream stream;
    writeQuoted (stream, text);
    return stream.toUTF8();
}

void JsonWriter::writeQuoted (juce::OutputStream& stream, const juce::String& text)
{
    // Byte by byte over the UTF-8 form: every byte of a multi-byte character is 0x80 or
    // above, so only ASCII bytes are ever escaped; runs without escapes go out whole.
    const auto* bytes = reinterpret_cast<const juce::uint8*> (text.toRawUTF8());
    const auto size = text.getNumBytesAsUTF8();

    stream << '"';
    size_t runStart = 0;

    for (size_t i = 0; i < size; ++i)
    {
        const auto c = bytes[i];
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;

        // The pending run goes out before the escape, and the next starts behind the escaped byte.
        // For a"b that writes a, then \", and the last write after the loop adds b.
        stream.write (bytes + runStart, i - runStart);
        runStart = i + 1;

        switch (c)
        {
            case '"':  stream << "\\\""; break;
            case '\\': stream << "\\\\"; break;
            case '\b': stream << "\\b"; break;
            case '\t': stream << "\\t"; break;
            case '\n': stream << "\\n"; break;
            case '\f': stream << "\\f"; break;
            case '\r': stream << "\\r"; break;
            default:   stream << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4); break;
        }
    }

    stream.write (bytes + runStart, size - runStart);
    stream << '"';
}

// Directly after a key it writes nothing and only clears the flag. Otherwise it adds a comma
// unless this is the container's first item, then the line break and two spaces per open level.
// Outside any container there is nothing to separate.
void JsonWriter::beforeValue()
{
    if (afterKey)
    {
        afterKey = false;
        return;
    }

    if (! levels.empty())
    {
        auto& level = levels.back();
        out << (level.count++ > 0 ? "," : "") << newline;
        out.writeRepeatedByte (' ', 2 * levels.size());
    }
}

void JsonWriter::close (char bracket)
{
    jassert (! levels.empty());
    // Read before the pop removes the entry. The indent below uses the reduced depth, which puts
    // the bracket in line with the line that opened it.
    const bool empty = levels.back().count == 0;
    const bool isObject = levels.back().isObject;
    levels.pop_back();

    // An empty array stays "[]"; an empty object gets a line break, as JUCE writes them.
    if (! empty || isObject)
    {
        out << newline;
        out.writeRepeatedByte (' ', 2 * levels.size());
    }
    out << bracket;
}

void JsonWriter::beginObject()
{
    // Called before the push, so the new object is counted and indented as an item of its parent.
    beforeValue();
    out << '{';
    levels.push_back ({ true, 0 });
}

void JsonWriter::endObject() { close ('}'); }

void JsonWriter::beginArray()
{
    beforeValue();
    out << '[';
    levels.push_back ({ false, 0 });
}

void JsonWriter::endArray() { close (']'); }

void JsonWriter::key (const char* name)
{
    jassert (! levels.empty() && levels.back().isObject && ! afterKey);
    // The comma and indent of a member are written here, before its name; the flag set last makes
    // the value's own call skip them.
    beforeValue();
    writeQuoted (out, juce::String::fromUTF8 (name));
    out << ": ";
    afterKey = true;
}

void JsonWriter::string (const juce::String& text)
{
    beforeValue();
    writeQuoted (out, text);
}

void JsonWriter::number (double value)
{
    beforeValue();
    out << numberText (value);
}

void JsonWriter::integer (int value)
{
    beforeValue();
    // Has no decimal part: 5 is written "5", where number gives "5.0".
    out << juce::String (value);
}

void JsonWriter::boolean (bool value)
{
    beforeValue();
    out << (value ? "true" : "false");
}
