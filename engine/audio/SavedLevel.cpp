/*
 * Finds, by comparing each row with the others, the saved levels whose known output occurs more
 * than once, and words an output choice for display.
 */
#include "engine/audio/SavedLevel.h"

std::vector<std::size_t> levelsOnASharedOutput (const std::vector<SavedLevel>& levels)
{
    std::vector<std::size_t> shared;
    for (std::size_t i = 0; i < levels.size(); ++i)
    {
        // Two empty optionals compare equal, so unknown outputs would otherwise count as shared.
        if (! levels[i].output.has_value())
            continue;
        for (std::size_t k = 0; k < levels.size(); ++k)
        {
            if (k != i && levels[k].output == levels[i].output)
            {
                shared.push_back (i);
                break;
            }
        }
    }
    return shared;
}

juce::String outputChoiceName (int output)
{
    return output < 0 ? juce::String ("Out: All") : "Out: " + juce::String (output + 1);
}
