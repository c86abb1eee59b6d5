#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// A level saved on a level screen (channel level match, left/right level): the row it
// belongs to and the output its noise played on while the level was measured. Two rows
// that played on the same output measured the same loudspeakers: their levels are one
// measurement taken twice, never a difference between two channels.
//
// Plain record and pure functions; any thread.
struct SavedLevel
{
    juce::String id;                 // channel or group id
    float levelDb = -120.0f;         // microphone level, dBFS
    std::optional<int> output;       // zero-based output, -1 every output; empty: not known
    juce::String name;               // the row's name
};

// The rows of `levels` that share a known output with another row (indices in order).
std::vector<std::size_t> levelsOnASharedOutput (const std::vector<SavedLevel>& levels);

// The output choice as the level screens name it: "Out: All" for every output (-1),
// "Out: n" (one-based) for output n - 1.
juce::String outputChoiceName (int output);
