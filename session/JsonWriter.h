#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The session file's JSON text, written member by member in the caller's order: every
// member and array element on a line of its own, two spaces of indent per level, text
// other than control characters written as raw UTF-8, lines ended by "\n" (the file writer
// turns them into CR LF). JUCE 7's own writer cannot be used: it escapes every character
// outside ASCII and writes some control characters as escapes JSON does not have.
// A value type; one thread at a time.
class JsonWriter
{
public:
    // Lines end with newline ("\n", or "\r\n" for the file's own bytes). expectedBytes
    // reserves room for the text at once.
    explicit JsonWriter (const char* newline = "\n", size_t expectedBytes = 0);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    // The name of the next object member.
    void key (const char* name);

    void string (const juce::String& text);
    void number (double value);
    void integer (int value);
    void boolean (bool value);

    // The floats' little-endian bytes as a quoted Base64 string (standard alphabet, padded),
    // encoded straight into the text.
    void base64Floats (const std::vector<float>& values);

    // The UTF-8 text written so far (complete once every object and array is closed).
    juce::String text() const { return out.toUTF8(); }
    const juce::MemoryOutputStream& bytes() const noexcept { return out; }

    // The bytes written, handed over without a copy; the writer is spent afterwards.
    juce::MemoryBlock takeBytes();

    // A number as the file holds it: non-finite values as null; magnitudes of a million
    // and more, and of 0.00001 and less (zero included), in exponent form with up to 15
    // digits after the point ("1.5e7", "-3.0e-6", "0.0"); whole numbers with one decimal
    // ("48000.0"); others with up to 15 decimal places, fewer as the whole part grows,
    // trailing zeros dropped. A float widened to double reads back bit for bit.
    static juce::String numberText (double value);

    // A string's JSON form with its quotes: the quote, the backslash and \b \t \n \f \r
    // escaped with a backslash, other control characters as \u00XX, the rest unchanged.
    static juce::String quoted (const juce::String& text);
    static void writeQuoted (juce::OutputStream& stream, const juce::String& text);

private:
    void beforeValue();
    void close (char bracket);

    struct Level
    {
        bool isObject;
        int count;
    };

    juce::MemoryBlock block;
    juce::MemoryOutputStream out { block, false };
    const char* newline;
    std::vector<Level> levels;
    bool afterKey = false;
};
