#pragma once

#include "engine/tuning/PassBand.h"

#include <functional>
#include <vector>

// When a deficit (the response lying below its target) may be filled by a boost, shared
// by everything that advises or applies equalisation (the EQ recommendation, the live
// equaliser's automatic EQ, the channel target's corrections), so that one measurement
// gets one verdict.
//
// A dip narrower than narrowestBoostOct, or deeper than deepestBoostDb and narrower than
// broadestNullOct (widths at half the dip's depth, in octaves), is an acoustic null
// (cancellation, a standing wave): a boost cannot fill it, it only spends amplifier
// headroom and excursion, so it is left alone. A broader deficit is something the car
// lacks and is boosted, within maxBoostDb; so is one that reaches an edge of the band
// judged (a shelf or tilt). Where a deficit may be boosted at all (inside the driver's own
// pass band) is PassBand's to say.
//
// A dip is judged on the response's own shape (shapeGrid: the response against its pass
// band's level, shaped by the band's filters), never against the target an adviser aims
// at: one measurement has one set of nulls whatever target is chosen. Pure functions, any
// thread.
namespace BoostRule
{
    // No boost goes above this.
    constexpr float maxBoostDb = 6.0f;

    // A dip shallower than this is a ripple, no null (a boost of it is harmless).
    constexpr float shallowestNullDb = 0.5f;
    constexpr double narrowestBoostOct = 1.0 / 3.0;
    constexpr float deepestBoostDb = 6.0f;
    constexpr double broadestNullOct = 1.0;

    // Whether a dip of this width (octaves, at half its depth) and depth below the target
    // (dB, positive) is a null. A dip shallower than shallowestNullDb is none.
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

    // The grid the null verdict is given on: the response's deviation from its own pass
    // band (the band's level, shaped by its filters' responses at their corners), on
    // deviationGrid's resolution and steps. The same for every target.
    DeviationGrid shapeGrid (const std::vector<float>& responseDb, double binHz, const PassBand::Band& band,
                             double lowHz, double highHz);

    // The bottom of the dip around hz: the lowest point of the grid within
    // PassBand::boostInsideEdgeOct of hz, then downhill to the dip's own bottom. hz itself
    // when the grid holds no point there.
    double nullBottomHz (const DeviationGrid& grid, double hz);

    // Whether the deficit around hz (within PassBand::boostInsideEdgeOct of it) lies in a null:
    // from the lowest point there downhill to the dip's own bottom, its true depth, and its
    // width at half that depth (crossings interpolated), judged by isNull. A dip that runs
    // to either end of the grid is a shelf or tilt, never a null; so is a point that is no
    // deficit.
    bool inNull (const DeviationGrid& grid, double hz);

}
