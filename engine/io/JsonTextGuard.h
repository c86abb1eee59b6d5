#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// A check of JSON text from outside (a file, a server's reply) before JUCE's parser sees
// it. JUCE 7's parser recurses once per nesting level, reads the integer part of a number
// into a 64-bit integer and an exponent into an int without checking either for overflow,
// asserts on a minus sign not followed by a digit, and builds a var for every value, so
// a hostile text can overflow the stack, run into undefined behaviour or take gigabytes.
// isSafeJsonText walks the text once, without recursion, and accepts exactly what JUCE's
// parser reads safely: one object or array (surrounded by white space only), nested at
// most maxDepth levels (the outer one is level 1), with at most maxValues values (every
// number, string, literal, array and object counts one), strings in double or single
// quotes without control characters (tab excepted) and whose \u escapes are four hex
// digits naming neither U+0000 nor a surrogate, and numbers of at most 15 digits before
// the point and at most 3 exponent digits. Trailing commas are accepted, as JUCE accepts
// them. Any thread; no state.
bool isSafeJsonText (const juce::String& text, int maxDepth, std::int64_t maxValues);
