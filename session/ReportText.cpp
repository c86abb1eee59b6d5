#include "session/ReportText.h"

#include <charconv>
#include <cmath>

namespace Session
{
    juce::String fixedText (double value, int decimals)
    {
        if (! std::isfinite (value))
            return "-";

        char buffer[400];
        const auto r = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, decimals);
        return r.ec == std::errc() ? juce::String (std::string (buffer, r.ptr)) : juce::String ("-");
    }

    juce::String wholeText (double value)
    {
        if (! std::isfinite (value))
            return "-";
        return fixedText (std::trunc (value), 0);
    }
}
