#pragma once

#include <juce_core/juce_core.h>

// A number in the standard library's default stream form: at most six significant
// digits, no trailing zeros, scientific notation only for very large or small values
// (1.5 -> "1.5", 49.9123456 -> "49.9123", 20 -> "20"). Any thread.
juce::String generalNumberText (double value);
