#pragma once

#include <juce_core/juce_core.h>

// Number texts of the reports: a point as decimal mark whatever the locale.
namespace Session
{
    // Fixed notation with exactly `decimals` digits after the point, a leading minus sign
    // for negatives. A value that is not finite gives "-" (nothing a measurement can show).
    juce::String fixedText (double value, int decimals);

    // The value truncated towards zero to an integer ("whole Hz"); "-" when not finite.
    juce::String wholeText (double value);
}
