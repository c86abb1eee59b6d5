#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Decimal numbers in text from outside, read without JUCE's number parser's faults (its
// exponent overflows a signed int on "1e99999999999", which is undefined behaviour).
// Any thread; no state.

// The leading decimal number of text ([+-]digits[.digits][(e|E)[+-]digits], as C's strtod
// reads it, without hex, "inf" or "nan"); 0 when text starts with no number. An exponent
// beyond +-9999 gives infinity or 0. wholeText, when given, is set to whether nothing but
// white space follows the number.
double readLeadingDecimal (const juce::String& text, bool* wholeText = nullptr);

// A level typed by the user, such as "3.5", "-2 dB" or "+1e1dB": the text up to its first
// "dB" (any case), trimmed, made only of digits, ".", "+", "-", "e" and "E" with at least
// one digit, read as its leading decimal number. None for any other text and for a
// number that is not finite.
std::optional<double> readDecibelText (const juce::String& text);
