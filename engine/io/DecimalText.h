#pragma once

#include <juce_core/juce_core.h>

// Decimal numbers in text from outside, read without JUCE's number parser's faults (its
// exponent overflows a signed int on "1e99999999999", which is undefined behaviour).
// Any thread; no state.

// The leading decimal number of text ([+-]digits[.digits][(e|E)[+-]digits], as C's strtod
// reads it, without hex, "inf" or "nan"); 0 when text starts with no number. An exponent
// beyond +-9999 gives infinity or 0. wholeText, when given, is set to whether nothing but
// white space follows the number.
double readLeadingDecimal (const juce::String& text, bool* wholeText = nullptr);
