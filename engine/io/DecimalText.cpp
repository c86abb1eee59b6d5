#include "engine/io/DecimalText.h"

#include <cmath>
#include <limits>

double readLeadingDecimal (const juce::String& text, bool* wholeText)
{
    auto p = text.getCharPointer();
    while (juce::CharacterFunctions::isWhitespace (*p))
        ++p;

    juce::String clean;
    bool negative = false;

    if (*p == '+' || *p == '-')
        negative = (p.getAndAdvance() == '-');

    bool digits = false;
    while (juce::CharacterFunctions::isDigit (*p)) { clean << juce::String::charToString (p.getAndAdvance()); digits = true; }
    if (*p == '.')
    {
        clean << juce::String::charToString (p.getAndAdvance());
        while (juce::CharacterFunctions::isDigit (*p)) { clean << juce::String::charToString (p.getAndAdvance()); digits = true; }
    }

    if (! digits)
    {
        if (wholeText != nullptr)
            *wholeText = false;
        return 0.0;
    }

    double value = 0.0;
    auto afterMantissa = p;

    if (*p == 'e' || *p == 'E')
    {
        auto q = p + 1;
        bool negativeExponent = false;
        if (*q == '+' || *q == '-')
            negativeExponent = (q.getAndAdvance() == '-');

        if (juce::CharacterFunctions::isDigit (*q))
        {
            while (*q == '0')
                ++q;
            int exponent = 0, significant = 0;
            while (juce::CharacterFunctions::isDigit (*q))
            {
                if (++significant <= 5)
                    exponent = exponent * 10 + (int) (*q - '0');
                ++q;
            }
            afterMantissa = q;

            if (significant > 4)
            {
                const bool zeroMantissa = clean.removeCharacters (".").containsOnly ("0");
                value = (negativeExponent || zeroMantissa) ? 0.0 : std::numeric_limits<double>::infinity();
                if (wholeText != nullptr)
                    *wholeText = juce::String (afterMantissa).trim().isEmpty();
                return negative ? -value : value;
            }

            clean << "e" << (negativeExponent ? "-" : "") << exponent;
        }
    }

    value = clean.getDoubleValue();

    if (wholeText != nullptr)
        *wholeText = juce::String (afterMantissa).trim().isEmpty();

    return negative ? -value : value;
}

std::optional<double> readDecibelText (const juce::String& text)
{
    const auto number = text.trim().upToFirstOccurrenceOf ("dB", false, true).trim();
    if (number.isEmpty() || ! number.containsOnly ("0123456789.+-eE") || ! number.containsAnyOf ("0123456789"))
        return std::nullopt;

    const double value = readLeadingDecimal (number);
    if (! std::isfinite (value))
        return std::nullopt;
    return value;
}
