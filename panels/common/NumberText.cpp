/*
 * Formats through a classic-locale stream, so the decimal separator stays a point.
 */
#include "panels/common/NumberText.h"

#include <sstream>

juce::String generalNumberText (double value)
{
    std::ostringstream s;
    s.imbue (std::locale::classic());
    s << value;
    return juce::String (s.str());
}
