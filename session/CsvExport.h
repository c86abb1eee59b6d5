#pragma once

#include "session/SessionData.h"

#include <functional>

// The CSV export: the per-channel time-alignment table and, when there is one, the
// distortion sweep, as UTF-8 with a byte-order mark and CR LF line ends, for a spreadsheet.
// Any one thread (the screen writes it on its report thread).
namespace Session
{
    // Builds the text and writes it through a temporary file that replaces the target only
    // when complete. On failure error = "CSV를 저장할 수 없습니다." and false, the target
    // unchanged.
    // stillWanted, when given, is asked right before the replace (replaceFileIfStillWanted).
    bool toCsv (const Data& data, const juce::File& target, juce::String& error,
                const std::function<bool()>& stillWanted = {});

    // The text (starting with U+FEFF, lines ended by "\n"). Missing THD and Rub & Buzz
    // values of a distortion row (lists shorter than the frequencies) are written 0.000.
    juce::String csvText (const Data& data);

    // A text cell as the file holds it: inside double quotes, each double quote doubled.
    // A cell a spreadsheet would run as a formula (one that starts with "=", "+", "-" or
    // "@", or with a tab or a carriage return) gets an apostrophe in front, so that it is
    // read as text; a number ("-3.5", "+2", "-1.5e3") and a lone "-" are not formulas and
    // stay as they are.
    juce::String csvTextCell (const juce::String& text);
}
