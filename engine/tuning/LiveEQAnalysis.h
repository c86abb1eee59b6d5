#pragma once

#include "engine/filters/GraphicEqualiser.h"
#include "engine/tuning/BoostRule.h"
#include "engine/tuning/PassBand.h"

#include <array>
#include <deque>
#include <functional>
#include <vector>

// The analysis behind the live equaliser: smoothing, banding, deviation from a target and
// the two steps of the automatic equaliser. Plain functions on dB spectra of linear FFT
// bins (bin k at k * binHz, the last bin at half the sample rate); no window needed.
namespace LiveEQAnalysis
{
    constexpr int numBands = 31;
    constexpr int numDisplayBands = 100;
    constexpr int framesPerStep = 30;
    constexpr float deadBandDb = 0.8f;
    constexpr float maxStepDb = 1.5f;
    constexpr float gainLimitDb = 12.0f;
    // A band whose reference level lies further below the reference's loudest band is
    // not excited by the played signal: what the microphone shows there is leakage or
    // noise, and it is never corrected.
    constexpr float unexcitedBelowDb = 40.0f;
    // A band whose measured level lies further below the mean of the excited bands of the
    // same measurement is a null or outside the driver's range: it may be cut, never boosted.
    constexpr float cutOnlyBelowDb = 15.0f;
    // A boost never fills a dip that BoostRule calls a null (too narrow, or deep and not
    // broad), the rule the EQ recommendation follows too. No boost goes above maxBoostDb.
    constexpr float maxBoostDb = BoostRule::maxBoostDb;

    using Gains = std::array<float, numBands>;
    using TargetFunction = std::function<float (float hz)>;

    // The 100 display-band centres, 20 Hz .. 20 kHz (made once).
    const std::vector<float>& displayCentres();

    // The 100 display-band levels (power mean over each band's bins); -200 each for an
    // empty spectrum.
    std::vector<float> toDisplayBands (const std::vector<float>& db, double sampleRate);

    // What the automatic EQ may do with each band of one measurement.
    enum class Correction { none, cutOnly, any };
    using Corrections = std::array<Correction, numBands>;

    // Per ISO band: the band's level less the target, referred to the mean of that
    // difference over the bands that count (those 'over' marks any; all bands when it is
    // null; of those only the ones at least PassBand::boostInsideEdgeOct inside the edges
    // of passBand, or the bounds of its edges not read, when it is given and holds any; a
    // band read but not valid bounds them too). 31 zeros for fewer than 4 values,
    // binHz <= 0 or no band that counts.
    //
    // When the measurement ran through the equaliser, equaliserDb (its response at the
    // band centres) is taken out of the mean: the deviations are then referred to the car's
    // own mean level, which the equaliser's corrections do not move. (Referred to the mean
    // of the corrected response, every dip that may not be boosted would hold the mean
    // down, the other bands would be cut towards it, the mean would follow them, and the
    // whole equaliser would sink to its lower limit.) Referred to the driver's pass band
    // alone, the bands beyond its own filters do not pull the level down, which would
    // make the whole pass band look loud and be cut.
    std::vector<float> computeBandDeviations (const std::vector<float>& db, double binHz, const TargetFunction& target,
                                              const Corrections* over = nullptr, const Gains* equaliserDb = nullptr,
                                              const PassBand::Band* passBand = nullptr);

    // The target at hz: the given curve when both lists are equally long and not empty,
    // otherwise 0 dB up to 2 kHz and -3 dB per octave above.
    float targetDbAt (float hz, const std::vector<float>& targetFreqs, const std::vector<float>& targetDb);

    // The quality of each of the engine's 31 equaliser bands (peaking sections).
    constexpr float equaliserBandQ = GraphicEqualiser::bandQ;

    // The response in dB of the engine's 31-band equaliser with these gains at each band
    // centre (every section's bell, its neighbours' included).
    Gains equaliserResponseAtBands (const Gains& gains, double sampleRate);

    // The car's own response: a response measured through the equaliser with these gains
    // (dB per linear bin, the last bin at half the sample rate) less the equaliser's
    // response at every bin (its sections summed on a grid of 1/48 octave, interpolated).
    std::vector<float> carResponse (const std::vector<float>& measuredDb, const Gains& gains, double sampleRate);

    // From the reference's spectrum (power per bin in dB, any offset) and the measured
    // response (microphone over reference, dB per bin), both of the same measurement, and
    // the equaliser's response at the band centres during it (equaliserResponseAtBands;
    // zeros when it was off): none where the reference band (power mean over the band's
    // bins) lies more than 40 dB below the reference's loudest band; cutOnly where the car
    // itself (the measured band less the equaliser) lies more than 15 dB below its mean
    // over the excited bands, so that a boost never talks itself past the limit; any
    // elsewhere. Everything none when either spectrum holds fewer than 4 values or a bin
    // spacing is not positive.
    Corrections allowedCorrections (const std::vector<float>& referenceDb, double referenceBinHz,
                                    const std::vector<float>& measuredDb, double measuredBinHz,
                                    const Gains& equaliserDb);

    // The live measurement's own range: from the lower edge of the lowest to the upper edge
    // of the highest ISO band (a sixth of an octave beyond its centre) whose reference level (power mean over the band's
    // bins) lies within unexcitedBelowDb of the loudest, within 20 Hz - 20 kHz; the car's
    // pass band is read over it (PassBand::read), so that what the played signal does not
    // reach is no edge of the driver's. 20 Hz - 20 kHz for a reference of fewer than 4
    // values.
    PassBand::Range excitedRange (const std::vector<float>& referenceDb, double referenceBinHz);

    // Which bands of a deviation (computeBandDeviations over 'allowed' with the same
    // equaliserDb and passBand) a boost may correct, judged on the car's own response
    // (carDb, dB per linear bin at binHz: carResponse of what was measured) and its pass
    // band (PassBand::read of carDb over excitedRange), the rules every adviser follows:
    // - only bands marked any;
    // - only where PassBand::mayBoost at the band's centre: inside the driver's own
    //   filters, and not where the response lies too far under the band's level for a
    //   boost within the limit to fill;
    // - not in an edge's skirt: from the corner of the edge's filter (its family and slope)
    //   out to where that filter is within 1 dB of its pass band;
    // - only where no null lies within the band's reach: BoostRule::inNull at the
    //   band's centre on BoostRule::deviationGrid of carDb against the target at the
    //   car's mean level (the level the deviations are referred to: the car itself is the
    //   deviation less equaliserDb), from the first band's centre to the last's. A band
    //   above the target beside a null is no exception: raised against its neighbours'
    //   cuts, it would fill the null.
    std::array<bool, numBands> boostsAllowed (const std::vector<float>& deviation, const Gains& equaliserDb,
                                              const Corrections& allowed, const std::vector<float>& carDb, double binHz,
                                              const PassBand::Band& passBand, const TargetFunction& target);

    // The automatic EQ's steps refer every band to the mean over the excited bands (not to
    // one band, which would move with its own correction) inside the pass band of the
    // car's own response, and boost only what boostsAllowed lets them, never above
    // maxBoostDb. Each step is one fit of all the bands together (LiveEQFit): the
    // equaliser's summed response at every band's centre moves by that band's step, the
    // response rises nowhere a boost is not allowed, and the boosts summed (the equaliser's
    // sections as they sound together) stay within maxBoostDb exactly, step after step.
    //
    // One automatic-EQ step on a transfer-function result: every band whose deviation is
    // at least the dead band moves by -0.7 x deviation (at most 1.5 dB), weighted by the
    // band's mean coherence mapped 0.3..0.7 -> 0..1, within +-12 dB, as far as
    // allowedCorrections (with the result's reference spectrum) lets it. equaliserOn says
    // whether the gains were in effect during the measurement. True when a gain moved.
    bool autoEqTransferStep (Gains& gains, const std::vector<float>& magnitudeDb, const std::vector<float>& coherence,
                             const std::vector<float>& referenceDb, double sampleRate, const TargetFunction& target,
                             bool equaliserOn = true);

    // Analyser mode: appends the frames (keeping the newest 30 of each); at 30 frames
    // corrects the gains from the averaged microphone minus averaged reference (when the
    // reference's highest averaged bin is above -80 dB), as far as allowedCorrections
    // (with the averaged reference) lets it, and empties both lists. The spectra are
    // those of an FFT of 2 x (size - 1) points. True when a gain moved. The same as
    // averageAnalyserFrames followed, when it gives an average, by autoEqAverageStep.
    bool autoEqAnalyserStep (Gains& gains, std::deque<std::vector<float>>& micFrames,
                             std::deque<std::vector<float>>& originFrames, const std::vector<float>& mic,
                             const std::vector<float>& origin, double binHz, const TargetFunction& target,
                             bool equaliserOn = true);

    // Analyser mode's measurement: framesPerStep frames of the microphone and of the
    // reference averaged (dB per bin at binHz, as many bins as the newest microphone frame).
    struct AnalyserAverage
    {
        std::vector<float> measuredDb;  // the averaged microphone less the averaged reference
        std::vector<float> referenceDb; // the averaged reference
        double binHz = 0.0;
        bool excited = false;           // bins there are, and the reference's highest lies above -80 dB
    };

    // The first half of autoEqAnalyserStep: appends the frames (keeping the newest 30 of
    // each); at 30 frames writes their average, empties both lists and returns true.
    bool averageAnalyserFrames (std::deque<std::vector<float>>& micFrames, std::deque<std::vector<float>>& originFrames,
                                const std::vector<float>& mic, const std::vector<float>& origin, double binHz,
                                AnalyserAverage& average);

    // The second half: corrects the gains from an average (when it is excited), as far
    // as allowedCorrections (with the averaged reference) lets it. True when a gain moved.
    bool autoEqAverageStep (Gains& gains, const AnalyserAverage& average, const TargetFunction& target,
                            bool equaliserOn = true);

    // The judgement behind each step and transferMatchedLevelDb reads the car's pass band
    // (PassBand::read of carResponse over excitedRange), a fit of tens to hundreds of
    // milliseconds. These make that reading and keep it (PassBand::keepPassing), meant for a
    // worker: a step or a matched level of the same measurement, gains and equaliserOn
    // then takes the kept reading and fits nothing. Nothing to keep where the step fits
    // nothing either (too few values, an average not excited).
    void keepTransferReading (const Gains& gains, const std::vector<float>& magnitudeDb,
                              const std::vector<float>& referenceDb, double sampleRate, bool equaliserOn = true);
    void keepAverageReading (const Gains& gains, const AnalyserAverage& average, bool equaliserOn = true);

    // The level the automatic EQ's transfer-function step matches the target to for this
    // result (the same judgement as autoEqTransferStep's): a response that lies this many
    // dB above the target everywhere shows no deviation. The target plus this is where a
    // view of the measured response draws the target. NaN when the result allows no band a
    // correction (too short, nothing excited).
    float transferMatchedLevelDb (const Gains& gains, const std::vector<float>& magnitudeDb,
                                  const std::vector<float>& referenceDb, double sampleRate, const TargetFunction& target,
                                  bool equaliserOn = true);
}
