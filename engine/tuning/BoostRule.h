#pragma once

#include <functional>
#include <limits>
#include <vector>

// When a deficit (the response lying below its target) may be filled by a boost, shared
// by everything that advises or applies equalisation (the EQ recommendation, the live
// equaliser's automatic EQ), so that one measurement gets one verdict.
//
// A dip narrower than narrowestBoostOct, or deeper than deepestBoostDb and narrower than
// broadestNullOct (widths at half the dip's depth, in octaves), is an acoustic null
// (cancellation, a standing wave): a boost cannot fill it, it only spends amplifier
// headroom and excursion, so it is left alone. A broader deficit is something the car
// lacks and is boosted, within maxBoostDb; so is one that reaches an edge of the band
// judged (a shelf or tilt). Where the response falls away at the driver's own filter
// (boostRange) nothing is a deficit. Pure functions, any thread.
namespace BoostRule
{
    // No boost goes above this.
    constexpr float maxBoostDb = 6.0f;

    constexpr double narrowestBoostOct = 1.0 / 3.0;
    constexpr float deepestBoostDb = 6.0f;
    constexpr double broadestNullOct = 1.0;

    // Whether a dip of this width (octaves, at half its depth) and depth below the target
    // (dB, positive) is a null. A dip that is no dip (depth 0 or less) is none.
    bool isNull (double widthOct, float depthDb);

    // The one resolution every adviser judges a dip on: the deviation of a response from
    // its target, the response smoothed to nullResolutionOct, on a grid of gridStepOct from
    // lowHz to highHz. A point whose deviation cannot be read holds -1000 (no boost fills it).
    constexpr float nullResolutionOct = 1.0f / 12.0f;
    constexpr double gridStepOct = 1.0 / 48.0;
    struct DeviationGrid
    {
        std::vector<float> hz, db;
    };
    DeviationGrid deviationGrid (const std::vector<float>& responseDb, double binHz,
                                 const std::function<float (float hz)>& targetDb, double lowHz, double highHz);

    // Whether the deficit around hz (within a sixth of an octave of it) lies in a null:
    // from the lowest point there downhill to the dip's own bottom, its true depth, and its
    // width at half that depth (crossings interpolated), judged by isNull. A dip that runs
    // to either end of the grid is a shelf or tilt, never a null; so is a point that is no
    // deficit.
    bool inNull (const DeviationGrid& grid, double hz);

    // A roll-off: an end of the judged band over which the response (smoothed to 1/6
    // octave) falls continuously outward, by at least rollOffFallDb in all, at least
    // rollOffSlopeDbPerOct steeply somewhere (a filter's slope, not a shelf or tilt) and
    // more steeply than passBandSlopeDbPerOct all the way from there to the end (not the
    // skirt of a peak standing on a level floor).
    // It starts, seen from the band's middle, where the fall towards that end first grows
    // steeper than passBandSlopeDbPerOct (a Butterworth high-pass of fourth order about a
    // third of an octave above its corner, within about half a dB of its pass band).
    constexpr float rollOffFallDb = 6.0f;
    constexpr float rollOffSlopeDbPerOct = 10.0f;
    constexpr float passBandSlopeDbPerOct = 3.0f;

    // Where a boost may fill a deficit: between the roll-offs at either end of fromHz ..
    // toHz (the ends themselves where there is none). Beyond them the driver falls away
    // at its own filter: that is no deficit, and a boost there only spends excursion and
    // amplifier power. responseDb holds dB per linear bin, bin i at i * binHz.
    struct Range
    {
        double lowHz = 0.0;
        double highHz = std::numeric_limits<double>::infinity();
        bool contains (double hz) const noexcept { return hz >= lowHz && hz <= highHz; }
    };
    Range boostRange (const std::vector<float>& responseDb, double binHz, double fromHz, double toHz);
}
