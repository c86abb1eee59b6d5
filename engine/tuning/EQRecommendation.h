#pragma once

#include "engine/tuning/BoostRule.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

// Parametric EQ bands proposed from a measured response against a target: the
// deviations of largest area, each with a limited gain, a Q and a severity note,
// and the response those bands predict. Pure functions for the message thread.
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
    };

    // One proposed band.
    struct Band
    {
        float freq = 0.0f;   // centre in Hz: the frequency of the chosen point
        float gainDb = 0.0f; // positive = boost, within +-maxGainDb
        float q = 1.0f;      // from the width of the deviation it corrects (qForWidth)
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
        float leftDb = 0.0f;            // the largest deviation the bands leave where they may
        float leftHz = 0.0f;            // correct (see recommend), and where it lies
    };

    // Spacing of the measured points (see above).
    double binWidth (const std::vector<float>& measuredFreqs);

    // The target at every measured point for the chosen target.
    std::vector<float> targetAtPoints (size_t numPoints, double binWidthHz, int target,
                                       const std::vector<float>& targetFreqs, const std::vector<float>& targetDb);

    // The recommendation. The driver's pass band is read off the measurement
    // (PassBand::read: its edges where the response falls away at a filter's slope; a
    // response too short to read has none). The measurement is level-matched to the
    // target over that band only, a sixth of an octave inside its edges: the median of its
    // difference from the target where both are valid (finite; for an applied curve,
    // between its first and last frequency) between 30 Hz and 18 kHz, each point weighted
    // by the share of an octave it covers, is taken off, so that a measurement referred to
    // some other level, the filters' skirts, a noise floor, a region the target shapes on
    // purpose or a strong feature spends no band on the offset. Only the pass band (30 Hz
    // to 18 kHz within it) is judged, and a deficit only where PassBand::mayBoost allows a
    // boost (inside the edges, not far under the band's level; nowhere in a band not
    // read). Bands are then chosen one at a time,
    // while any still takes deviation away, on what is left to correct (the deviation
    // target - matched less the bells already chosen; a deficit only as far as the boost
    // limit still allows there): among its local maxima of at least minDeviationDb in the
    // judged band where the car itself deviates that much the same way (not a band's own
    // skirt; the first two and last two points excluded; at an end of the judged band
    // only a deviation at least BoostRule::narrowestBoostOct wide, a shelf or tilt, not the
    // skirt of a feature beyond it), the one of largest area (size times the width of its
    // half-size span in octaves). A point within 1/6 octave of a band already chosen is
    // passed over unless the car's deviation there is at least an octave wide (one band
    // cannot reach all of it). A deficit in a null is not boosted and its span is left
    // alone: every boost is judged by BoostRule::inNull on BoostRule::deviationGrid of the
    // level-matched response against the target (the dip at its true depth and width,
    // whatever the boost limit), at the deficit chosen and wherever its band would go. The
    // band sits at the middle of the span (log frequency; a span running into an end is
    // taken to reach as far beyond it), with the Q of its width (qForWidth) and the gain
    // left there, limited to -maxGainDb .. +min (maxGainDb, maxBoostDb), a boost also by
    // the boosts already overlapping there. Where that middle is within 1/6 octave of a
    // band already chosen, the band would gain nothing there, or a boost is held back by
    // the limit, it goes where within the span it removes the most deviation area. When
    // nothing there gains anything and either every band within 1/6 octave of the middle
    // is a cut at -maxGainDb or the deviation runs into an end of the judged band, a
    // further cut goes on top of them (cuts add up where one cannot reach; an idle band
    // takes what the others leave at the top) if it takes at least half minDeviationDb
    // off the worst point within its reach: at the middle or up to four twelfths of an
    // octave inward from it, never within 1/24 octave of a band already chosen (one
    // frequency, one band). A band of less than half minDeviationDb is not proposed, and
    // a peak on which no band gains anything is passed over without blocking anything
    // else. Each bell is taken off before the next choice, so bands on one broad deviation
    // add up to it, not beyond it. Last, the boosts are held together within
    // +min (maxGainDb, maxBoostDb) at every frequency (BoostSum::holdWithin on the analog
    // bells; a boost brought below half minDeviationDb is dropped). What the bands leave
    // where they may correct (the judged points, but for a null's span and a deficit no
    // boost may fill) is stated as leftDb at leftHz. An empty measurement gives an empty
    // result (no predicted curve either).
    Result recommend (const std::vector<float>& measuredFreqs, const std::vector<float>& measuredDb,
                      const std::vector<float>& targetFreqs, const std::vector<float>& targetDb,
                      const Settings& settings);

    // The Q of a peaking band whose bell is widthOct octaves wide at half its gain in dB:
    // 1 / (2 sinh (ln 2 / 2 * width)), limited to 0.5 .. 10.
    float qForWidth (double widthOct);

    // The stretch of a deviation at half its size: the points of one sign around point i
    // whose deviation is at least half of dev[i], the crossings interpolated, within
    // points lo .. hi.
    struct DeviationSpan
    {
        double loHz = 0.0, hiHz = 0.0;
        double widthOct() const { return loHz > 0.0 && hiHz > loHz ? std::log2 (hiHz / loHz) : 0.0; }
    };
    DeviationSpan deviationSpan (const std::vector<float>& dev, size_t i, size_t lo, size_t hi, double binWidthHz);

    // Note of a band of the given gain.
    juce::String noteForGain (float gainDb);

    // "Freq(Hz),Gain(dB),Q,Note\n" and one line per band: the frequency truncated to an
    // integer, the gain and Q with two decimals, the note.
    juce::String toCsv (const std::vector<Band>& bands);
}
