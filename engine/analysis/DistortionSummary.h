#pragma once

#include "engine/signals/LogSweep.h"

#include <juce_core/juce_core.h>

#include <array>

// Figures that the distortion-sweep screen shows beside its chart, taken from a
// SweepDistortion: the octave table and the high-order hint. Pure functions, any thread.

// One column of the octave table.
struct DistortionOctaveCell
{
    float centreHz = 0.0f;   // 31.5, 63, 125, 250, 500, 1000, 2000 or 4000
    bool hasValue = false;   // false: the column shows "-"
    int pointIndex = -1;     // the analysed point shown, -1 without a value
    float thdPct = 0.0f;
    float rubBuzzPct = 0.0f;
    bool thdAtNoise = false;     // thdPct is the limit the noise leaves ("<0.30"), not a reading
    bool rubBuzzAtNoise = false; // the same for rubBuzzPct
    bool thdMeasured = false;    // false: no harmonic of the group was measured at the point ("-")
    bool rubBuzzMeasured = false;
};

// The octave frequencies of the table.
constexpr std::array<float, 8> distortionOctaveCentres { 31.5f, 63.0f, 125.0f, 250.0f, 500.0f, 1000.0f, 2000.0f, 4000.0f };

// For each octave frequency F the nearest analysed point (the first on equal distances).
// F has a value only when that point lies less than 0.25 * F away and F is not below the
// start of the representative band (strongFromHz, when that is above 0) nor below the
// frequency from which the harmonics were separated (cleanFromHz, when above 0). A result whose
// curves do not have one value per frequency has no values.
// A value is the point's reading where that is firm, else the limit the noise leaves
// (its thdLimitPct, rubBuzzLimitPct; for a record without them, the value of a point at
// the noise).
std::array<DistortionOctaveCell, 8> distortionOctaveTable (const SweepDistortion& result);

// The text of a cell of the table, 2 decimals: the THD row (rubBuzz false) or the rub &
// buzz row. "-" without a value or where nothing of the group was measured; a limit as
// "<" and the limit rounded up (at least "<0.01": a limit is never written as 0).
juce::String distortionCellText (const DistortionOctaveCell& cell, bool rubBuzz);

// True when the high orders stand out: worst rub & buzz above 1 % and above half the
// worst THD (trim rattle, grille contact or voice-coil rub are then likely). Both come only
// from points whose harmonics stand clear of the noise.
bool distortionHighOrderHint (const SweepDistortion& result);
