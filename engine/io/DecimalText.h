#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string_view>

// Decimal numbers in text from outside. The syntax is checked here, then the digits are
// read by std::from_chars, which rounds correctly and ignores the locale: every number
// reads as C's strtod reads it in the "C" locale (JUCE's own reader misreads large
// exponents and long mantissas). Any thread; no state.

// The leading decimal number of text, after white space: [+-]digits[.digits][(e|E)[+-]digits]
// or [+-].digits[...], without hex, "inf" or "nan"; 0 when text starts with no number.
// A number too large for a double reads as +-infinity and one too small as +-0, as with
// strtod. wholeText, when given, is set to whether there was a number and nothing but
// white space follows it. Linear in the length of the text.
double readLeadingDecimal (std::string_view utf8, bool* wholeText = nullptr);
double readLeadingDecimal (const char* utf8, bool* wholeText = nullptr);
double readLeadingDecimal (const juce::String& text, bool* wholeText = nullptr);

// A level typed by the user, such as "3.5", "-2 dB" or "+1e1dB": the text up to its first
// "dB" (any case), trimmed, made only of digits, ".", "+", "-", "e" and "E" with at least
// one digit, read as its leading decimal number. None for any other text and for a
// number that is not finite.
std::optional<double> readDecibelText (const juce::String& text);
