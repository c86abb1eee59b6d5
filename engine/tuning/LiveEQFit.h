#pragma once

#include "engine/filters/GraphicEqualiser.h"

#include <array>
#include <utility>
#include <vector>

// Solves the live equaliser's 31 gains together, so that the equaliser's own summed
// response (its real sections, GraphicEqualiser) follows a wanted correction: bounded least
// squares on the points given (a log-frequency grid, or band centres), with the allowance
// as constraints. Each band's gain is split into a boost part and a cut part (both at
// least 0), so that every limit is smooth:
// - the boosts summed (the sections of the boost parts alone: never less than the real
//   boosts, GraphicEqualiser::boostsDb) reach at most maxBoostDb at every point and on a
//   twelfth-octave grid over the audible range;
// - the summed response reaches at most a point's ceilingDb (0 where no boost is allowed:
//   outside the band, in a null, in a filter's skirt);
// - no band cuts deeper than maxCutDb, and a band boosts no higher than its own bound.
// The fit itself models the sections in double precision; the result is then checked on
// the engine's own sections, and its boosts brought down together, where needed, until
// the limits hold there exactly.
//
// Solved with NLopt's SLSQP (analytic gradients of each band's own section), from the
// given start, within maxEvaluations and maxSeconds of the thread's processor time, in up
// to four rounds that weigh the points missed most more (towards the smallest largest
// miss): a few milliseconds for a step of the automatic EQ (0.15 ms for one band); for the
// 31 bands of an Apply on a 120-point grid, which the live equaliser runs off the message
// thread, 0.1 s on average and up to about 1.2 s, bounded by its evaluations (120) so that
// its gains are the same on every machine (and by 5 s of processor time on one far
// slower). Pure functions, any thread.
namespace LiveEQFit
{
    constexpr int numBands = GraphicEqualiser::numBands;
    using Gains = GraphicEqualiser::Gains;

    // No ceiling at a point.
    constexpr float noCeiling = 1.0e9f;

    struct Point
    {
        double hz = 0.0;
        float wantedDb = 0.0f;        // the summed response wanted here
        float weight = 1.0f;          // 0: the point only bounds the response
        float ceilingDb = noCeiling;  // the summed response reaches no higher here
        float floorDb = -noCeiling;   // and no lower
    };

    struct Problem
    {
        std::vector<Point> points;
        // Bands the fit sets; the others keep their gain in `start`.
        std::array<bool, numBands> free;
        // The gains to start from (and the gains of the bands not free).
        Gains start {};
        // Per band: the highest boost it may take (0: none) and the deepest cut (0: none;
        // never past maxCutDb).
        std::array<float, numBands> highestDb;
        std::array<float, numBands> deepestDb;
        // Per band: the range its gain keeps to besides (a step of a loop moves a band only
        // the way its own step asks).
        std::array<float, numBands> lowDb, highDb;
        float maxBoostDb = 6.0f;
        float maxCutDb = 12.0f;
        // How much each band's move away from its start costs, against the points' misses
        // (0: a small pull towards 0 dB instead). A step of a loop moves the bands no more
        // than it needs to, and neighbours do not swing against each other.
        float moveCost = 0.0f;
        // Minimise the largest miss over the points of positive weight (their squares only
        // break ties) instead of the squares.
        bool uniform = false;
        // Per band: its move costs this many times moveCost.
        std::array<float, numBands> moveScale;
        int maxEvaluations = 400;
        // Of the calling thread's processor time, not of the clock: a fit gets the same work
        // done on a busy machine, and its result does not depend on what else runs.
        double maxSeconds = 0.25;

        Problem()
        {
            free.fill (true);
            highestDb.fill (6.0f);
            deepestDb.fill (12.0f);
            lowDb.fill (-1.0e9f);
            highDb.fill (1.0e9f);
            moveScale.fill (1.0f);
        }
    };

    struct Result
    {
        Gains gains {};
        // The largest |summed response - wanted| over the points of positive weight, on the
        // engine's own sections.
        float worstDb = 0.0f;
        // The highest the boosts reach summed (GraphicEqualiser::boostsDb) over the check grid.
        float boostPeakDb = 0.0f;
        int evaluations = 0;
    };

    Result solve (const Problem& problem, double sampleRate);

    // The hand-offs to the live equaliser.
    //
    // Bands of any frequency and quality (the EQ recommendation's), whose correction is
    // predicted as their analog bells summed (peakingResponseDb): the 31 gains whose summed
    // response follows that curve, as its third-octave average shows it (bellsThirdOctaveDb:
    // third-octave bands cannot make a narrower feature), on a twelfth-octave grid over the
    // audible range; nowhere does it rise more than boostSlackDb above 0 dB where the curve
    // boosts nothing (outside the band, in a null, in a skirt), nor above the curve's own
    // boost where it boosts; the boosts summed stay within maxBoostDb.
    struct Bell
    {
        float hz = 0.0f;
        float gainDb = 0.0f;
        float q = 1.0f;
    };
    constexpr float boostSlackDb = 0.25f;
    constexpr float maxBoostDb = 6.0f;
    constexpr float maxCutDb = 12.0f;
    Result fitBells (const std::vector<Bell>& bells, double sampleRate);

    // The summed correction the bells ask for at hz (their analog bells added), and its
    // average over the third of an octave around hz (nine points 1/24 octave apart, each
    // within -maxCutDb .. +maxBoostDb).
    double bellsDb (const std::vector<Bell>& bells, double hz);
    double bellsThirdOctaveDb (const std::vector<Bell>& bells, double hz);

    // Corrections at band centres (the channel target's: the response wanted at each of
    // these ISO centres): the gains of these bands alone whose summed response meets each
    // wanted value at its centre, a boost no higher than maxBoostDb, the boosts summed
    // within maxBoostDb, no cut deeper than maxCutDb; a band asked to boost never cuts,
    // one asked to cut never boosts. A frequency that is no band centre
    // (within 1 %) is left out.
    // Bands in `held` (centre, gain) keep their gains: the others are solved around them.
    Result fitAtCentres (const std::vector<std::pair<float, float>>& wanted, double sampleRate,
                         const std::vector<std::pair<float, float>>& held = {});

    // The band whose centre lies within 1 % of hz, or -1.
    int bandAt (float hz);

    // A log-frequency grid of perOctave points an octave from lowHz to highHz (both kept
    // within 20 Hz .. 20 kHz and under 0.45 x sampleRate), the top included.
    std::vector<double> logGrid (double lowHz, double highHz, int perOctave, double sampleRate);

    // The highest the boosts of these gains reach summed on the engine's sections, from
    // 20 Hz to 20 kHz (under 0.45 x sampleRate): over a 1/48-octave grid and every band
    // centre, then to 1/384 octave around the three highest points.
    float boostPeakDb (const Gains& gains, double sampleRate);
}
