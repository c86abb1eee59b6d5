#pragma once


// When a deficit (the response lying below its target) may be filled by a boost, shared
// by everything that advises or applies equalisation (the EQ recommendation, the live
// equaliser's automatic EQ), so that one measurement gets one verdict.
//
// A dip narrower than narrowestBoostOct, or deeper than deepestBoostDb and narrower than
// broadestNullOct (widths at half the dip's depth, in octaves), is an acoustic null
// (cancellation, a standing wave): a boost cannot fill it, it only spends amplifier
// headroom and excursion, so it is left alone. A broader deficit is something the car
// lacks and is boosted, within maxBoostDb; so is one that reaches an edge of the band
// judged (a shelf or tilt). Pure functions, any thread.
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
}
