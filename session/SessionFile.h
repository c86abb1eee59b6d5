#pragma once

#include "session/SessionData.h"

#include <cstddef>
#include <limits>

// The session file (".tolm"): one Session::Data as UTF-8 JSON without byte-order mark,
// CR LF line ends, "format" 1. Members in a fixed order, two spaces of indent per level;
// the per-channel sample lists as Base64 of little-endian 32-bit floats, the distortion
// and acoustics lists as number arrays. Message thread; each call completes before it
// returns and reports failure as false plus a message for the user.
//
// Reading is guarded: a file over maxFileBytes, nested deeper than maxNesting, holding
// more than maxValues values or a number JUCE's parser cannot read safely is refused as
// not a session file; lists longer than their cap are cut; values that are not finite
// read as 0; a channel's sample rate outside (0, 1,000,000] Hz reads as 48000.
namespace Session
{
    constexpr juce::int64 maxFileBytes = 64 * 1024 * 1024;
    constexpr int maxNesting = 32;
    constexpr juce::int64 maxValues = 1 << 20;
    constexpr size_t maxChannelFloats = 4194304;  // per ir, magDb or phaseDeg
    constexpr size_t maxResultFloats = 100000;    // per distortion or acoustics list
    constexpr double maxSampleRate = 1000000.0;

    // Writes the record, stamped with the current local time as "createdAt", through a
    // temporary file that replaces the target only when complete (and flushed to disk).
    // On failure sets error and returns false, the target unchanged; on success leaves
    // error untouched.
    bool save (const Data& data, const juce::File& target, juce::String& error);

    // Reads a file into data. On failure sets error, returns false and leaves data exactly
    // as it was; on success data holds only what the file gave plus defaults (and error is
    // untouched).
    bool load (Data& data, const juce::File& file, juce::String& error);

    // The file's JSON text (lines ended by "\n") with the given "createdAt".
    juce::String toJsonText (const Data& data, const juce::String& createdAt);

    // Reads JSON text as load does (the guard included); false with error set when refused.
    bool fromJsonText (Data& data, const juce::String& text, juce::String& error);

    // Base64 (standard alphabet, padded, no line breaks) of the floats' little-endian bytes;
    // empty for an empty list.
    juce::String floatsToBase64 (const std::vector<float>& values);

    // The floats of such a text: empty for empty text or text that does not decode; a
    // trailing group of fewer than four bytes is dropped; at most maxFloats are decoded.
    std::vector<float> base64ToFloats (const juce::String& text, size_t maxFloats = std::numeric_limits<size_t>::max());

    // An array var with one double per float.
    juce::var floatsToVar (const std::vector<float>& values);

    // The numeric values of an array var (numbers as they are, numeric text parsed, other
    // elements 0) narrowed to float, at most maxFloats of them; any other var gives an
    // empty list.
    std::vector<float> varToFloats (const juce::var& value, size_t maxFloats = std::numeric_limits<size_t>::max());
}
