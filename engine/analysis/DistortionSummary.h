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
// distortionLimitText writes it.
juce::String distortionCellText (const DistortionOctaveCell& cell, bool rubBuzz);

// A percentage that the distortion stays below, as written: "<" and the value rounded up
// to `decimals` (at least one unit of the last decimal: a limit is never written as 0).
juce::String distortionLimitText (float limitPct, int decimals);

// A point's value as written, 2 decimals unless asked: the reading, the limit it stays
// below ("<" as distortionLimitText), or "-" where nothing of the group was measured. The
// point's value and limit as a SweepDistortion holds them (limitPct > 0: the value is not
// a firm reading and the limit is written); atNoise tells a point with nothing measured
// (value 0 at the noise) from a reading, and is false where the record does not keep it.
juce::String distortionPointText (float valuePct, float limitPct, bool atNoise, int decimals = 2);

// The figure a headline gives for one group (THD, or rub & buzz): the worst value with its
// frequency only where it stands above the sweep's limit (noiseFloorPct, rubBuzzFloorPct):
// then no distortion the noise hides anywhere in the band can exceed it. Otherwise the
// limit alone, which the distortion of the whole band stays below, and no frequency.
// Without either (no limit known, e.g. a job saved before limits were kept, and no worst
// value) there is no figure: nothing stood above a limit that is not known.
struct DistortionWorst
{
    enum class Kind
    {
        reading,     // pct at hz
        belowLimit,  // below pct everywhere in the band
        none         // nothing read, limit not known
    };
    Kind kind = Kind::none;
    float pct = 0.0f;
    float hz = 0.0f;
};
DistortionWorst distortionWorst (float worstPct, float worstHz, float limitPct);
inline DistortionWorst distortionWorstThd (const SweepDistortion& r) { return distortionWorst (r.worstThdPct, r.worstThdHz, r.noiseFloorPct); }
inline DistortionWorst distortionWorstRubBuzz (const SweepDistortion& r) { return distortionWorst (r.worstRubPct, r.worstRubHz, r.rubBuzzFloorPct); }

// The figure as the screen, the reports and the guide write it: "1.23% @ 125 Hz" (2
// decimals, whole hertz), "< 7.71%" (the limit rounded up), or "측정 한계 아래" for none.
juce::String distortionWorstText (const DistortionWorst& worst);

// True when the high orders stand out: worst rub & buzz above 1 % and above half the
// worst THD (trim rattle, grille contact or voice-coil rub are then likely). Both come only
// from points whose harmonics stand clear of the noise, and count only as readings
// (distortionWorst).
bool distortionHighOrderHint (const SweepDistortion& result);
