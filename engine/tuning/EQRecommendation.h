#pragma once

#include "engine/tuning/BoostRule.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

// Parametric EQ bands proposed from a measured response against a target: bands fitted
// together to the deviation over the driver's pass band within the boost allowance, each
// with a limited gain, a Q and a severity note, and the response those bands predict.
// Pure functions, any thread; a recommendation takes 50-65 ms (31 bands on a rippled
// 8193-point response; a door mid-woofer with the driver's model read first), so the
// screen runs it on its job thread.
//
// The measured points are taken as evenly spaced from 0 Hz: point i lies at i * binWidth,
// binWidth = freqs[1] - freqs[0] (48000 / 16384 Hz when there are fewer than two
// frequencies or that step is not a positive number).
namespace EQRecommendation
{
    // Target choices of the recommendation screen (its combo-box ids).
    enum Target : int
    {
        none = 0,           // nothing chosen: the in-car target
        harmanInCar = 1,    // 0 dB to 2 kHz, -3 dB/oct above
        flat = 2,
        currentTarget = 3   // the applied target curve; the in-car target while there is none
    };

    // The band counts offered, in list order.
    constexpr int bandCountChoices[] = { 5, 7, 10, 15, 31 };

    struct Settings
    {
        int maxBands = 7;
        float minDeviationDb = 1.0f; // a point must deviate at least this much
        float maxGainDb = 6.0f;      // gains are limited to +-maxGainDb
        int target = none;
        PassBand::Range range;       // the measurement's own range (its sweep's clean band), over
                                     // which the driver's pass band is read
    };

    // One proposed band.
    struct Band
    {
        float freq = 0.0f;   // centre in Hz
        float gainDb = 0.0f; // positive = boost, within +-maxGainDb
        float q = 1.0f;      // 0.5 .. 10, fitted with the gain and centre
        juce::String note;   // "Major correction", "Moderate" or "Minor"
    };

    // Boosts are never larger than this, whatever the Max setting (BoostRule).
    constexpr float maxBoostDb = BoostRule::maxBoostDb;

    struct Result
    {
        std::vector<Band> bands;        // by frequency, ascending
        std::vector<float> predictedDb; // measured plus every band's peaking response, per point
        float levelOffsetDb = 0.0f;     // median of measured - target over the pass band
        int nullsLeft = 0;              // dips left alone as nulls (BoostRule::inNull)
        float leftDb = 0.0f;            // the largest deviation the bands leave over the band
        float leftHz = 0.0f;            // judged (see recommend), and where it lies
    };

    // Spacing of the measured points (see above).
    double binWidth (const std::vector<float>& measuredFreqs);

    // The target at every measured point for the chosen target.
    std::vector<float> targetAtPoints (size_t numPoints, double binWidthHz, int target,
                                       const std::vector<float>& targetFreqs, const std::vector<float>& targetDb);

    // The recommendation. The driver's pass band is read off the measurement over its own
    // range (PassBand::read over settings.range; a response too short to read has none and is judged whole, nothing in
    // it boosted; a band read but not valid still bounds what is judged, nothing in it boosted). The measurement is level-matched to the target over that band, a sixth of
    // an octave inside its edges: the median of its difference from the target where both
    // are valid (finite; for an applied curve, between its first and last frequency) between
    // 30 Hz and 18 kHz, each point weighted by the share of an octave it covers.
    //
    // What is judged: the band between 30 Hz and 18 kHz, but for the filters' skirts (from
    // each corner out to where its filter is within 1 dB of the pass band; for an edge not
    // read, inward from its drop while the curve lies more than 0.5 dB under the band's
    // level, an octave at most). There the correction wanted is the target, shaped by the
    // band's filters, less the matched response: an excess in full; a deficit only where a
    // boost may go (PassBand::mayBoost, and not in a null: BoostRule::inNull on
    // BoostRule::shapeGrid, the response's own shape, the same for every target), no deeper
    // than twice what the null rule's resolution shows and no more than the boost limit;
    // elsewhere nothing (a band must not deepen it either).
    //
    // The bands are fitted to it: least squares on a log-frequency grid (every point low
    // down, 32 an octave above), every band's centre, gain and Q together (NLopt's SLSQP),
    // under the allowance as constraints: a boost's centre only where a boost may go, its
    // gain 0 .. min (maxGainDb, maxBoostDb), a cut's -maxGainDb .. 0 (cuts may add up where
    // one cannot reach), the boosts summed within the boost limit at every frequency, Q
    // 0.5 .. 10 and no sharper than 1.5 times the Q of the car's own deviation where the band
    // was started, neighbouring centres at least a sixth of an octave apart. Bands are added
    // one at a time where the largest deviation left is (of at least minDeviationDb, and of
    // an area of at least minDeviationDb over a twelfth of an octave): started at the middle
    // of its half-size span with the Q of that width (a span running into an end of the
    // judged band reaches as far beyond it) and the gain left there, fitted to what the
    // others leave, and kept only while it takes a clear amount off what is left (the
    // squares by minDeviationDb^2 / 12, or a tenth of minDeviationDb off the largest
    // deviation); then all are fitted together once more. A band of less than half
    // minDeviationDb is not proposed, and the boosts are held within the limit on the analog
    // bells (BoostSum::holdWithin). The fit's steps are bounded (not its time: the same response gets the same bands on any machine).
    //
    // leftDb is the largest deviation the bands leave at any judged point (the correction
    // wanted there less what the bands do), at leftHz; nullsLeft counts the nulls whose
    // deficit is left alone. An empty measurement gives an empty result (no predicted curve
    // either).
    Result recommend (const std::vector<float>& measuredFreqs, const std::vector<float>& measuredDb,
                      const std::vector<float>& targetFreqs, const std::vector<float>& targetDb,
                      const Settings& settings);

    // The Q of a peaking band whose bell is widthOct octaves wide at half its gain in dB:
    // 1 / (2 sinh (ln 2 / 2 * width)), limited to 0.5 .. 10.
    float qForWidth (double widthOct);

    // Note of a band of the given gain.
    juce::String noteForGain (float gainDb);

    // "Freq(Hz),Gain(dB),Q,Note\n" and one line per band: the frequency truncated to an
    // integer, the gain and Q with two decimals, the note.
    juce::String toCsv (const std::vector<Band>& bands);
}
