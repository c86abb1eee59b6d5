#pragma once

#include "engine/tuning/PassBand.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

// How well one loudspeaker channel (or several played together) follows a target curve
// within the band its crossover gives it: the channel's band, its own target curve, the
// score against it with suggested EQ corrections, and the crossover magnitude underneath.
//
// Spectra passed here are dB magnitudes on linear FFT bins from 0 Hz to sampleRate / 2
// inclusive, so bin k lies at k * (sampleRate / 2) / (size - 1) Hz. All routines are pure
// and meant for the message thread.
namespace ChannelTarget
{
    // Filter family of a crossover slope.
    enum FilterType : int32_t
    {
        linkwitzRiley = 0,
        butterworth = 1,
        bessel = 2
    };

    // One channel's crossover corners, slopes and families.
    struct Band
    {
        float hpHz = 0.0f;     // high-pass corner in Hz, 0 = no high-pass
        float lpHz = 0.0f;     // low-pass corner in Hz, 0 = no low-pass
        int32_t hpSlope = 24;  // dB per octave
        int32_t lpSlope = 24;  // dB per octave
        int32_t hpType = 0;    // FilterType
        int32_t lpType = 0;    // FilterType
    };

    // Tilt (dB per octave about 1 kHz) and level offset (dB) applied to a target.
    struct TiltLevel
    {
        float tilt = 0.0f;
        float level = 0.0f;
    };

    // One suggested EQ correction at a third-octave centre.
    struct Correction
    {
        float frequencyHz = 0.0f; // ISO third-octave centre
        float gainDb = 0.0f;      // the live equaliser's gain for this band (fitCorrectionGains), 0.1 dB
        float deviationDb = 0.0f; // measured minus target
    };

    struct Evaluation
    {
        bool valid = false;
        float score = 0.0f;          // 0..100
        float rmsDeviationDb = 0.0f;
        float lowHz = 0.0f;          // evaluation band
        float highHz = 0.0f;
        std::vector<Correction> corrections; // at most 5, largest deviation first (allowCorrections, fitCorrectionGains)
        PassBand::Band passBand;     // the band scored, its model fitted to the spectrum with the band's
                                     // edges held (PassBand::make): the corrections' allowance
    };

    // The usual band of the channel's driver kind in the channel table (slopes 24,
    // Linkwitz-Riley): the band a channel is assumed to play when nothing else tells.
    // No band (0, 0) for an id not in the table.
    Band defaultBand (const juce::String& channelId);

    // What the program knows of a channel's band before any measurement, for
    // PassBand::make: the usual band of its driver kind (defaultBand), assumed at an end
    // where neither a designed crossover nor the measured response gives an edge. Nothing
    // for an id not in the table.
    PassBand::Known usualKnown (const juce::String& channelId);

    // What the program knows of a channel the installer designed a crossover for: its
    // corners, slopes and families; an end the design leaves without a filter stays open.
    PassBand::Known designedKnown (const Band& designed);

    // The crossover band of a driver's pass band (PassBand::make), as the target is shaped
    // and the score's range is set by it: each end the corner of its edge with the edge's
    // slope and family; an edge the response falls away at but no filter's shape follows
    // (PassBand::Edge::unread) ends the band at its drop with a 24 dB/octave
    // Linkwitz-Riley; an open end has no filter.
    Band bandOf (const PassBand::Band& passBand);

    // Magnitude in dB at freqHz of the crossover filter the engine builds for these
    // settings; 0 when cornerHz <= 0 (no filter) or sampleRate <= 0.
    double crossoverResponseDb (double freqHz, double sampleRate, float cornerHz, int slopeDbPerOct,
                                int type, bool highPass);

    // The channel's own target on 240 log-spaced points from 20 Hz to 20 kHz: the given
    // target (or 0 dB to 2 kHz falling 3 dB/oct above when none is usable), shaped by the
    // band's filters, tilted and offset. sampleRate <= 0 means 48000.
    void targetCurveFor (const std::vector<float>& targetFreqs, const std::vector<float>& targetDb,
                         const Band& band, const TiltLevel& tiltLevel, double sampleRate,
                         std::vector<float>& outFreqs, std::vector<float>& outDb);

    // Power sum of the targets of several channels; empty for no bands.
    void combinedTargetCurve (const std::vector<float>& targetFreqs, const std::vector<float>& targetDb,
                              const std::vector<Band>& bands, const TiltLevel& tiltLevel, double sampleRate,
                              std::vector<float>& outFreqs, std::vector<float>& outDb);

    // The sample rates a spectrum to be scored may come from.
    constexpr double minSampleRate = 8000.0;
    constexpr double maxSampleRate = 768000.0;

    // Score (100 - 8.333333 x RMS deviation, clamped to 0..100) of a measured spectrum
    // against a target within the band, with up to five EQ corrections. Not valid (and no
    // corrections) for a sample rate outside minSampleRate .. maxSampleRate, a spectrum
    // holding a value that is not a number or +infinity (a damaged spectrum; minus
    // infinity is a bin without power), a target holding a value that is not finite, or
    // a deviation that comes out not finite.
    // The corrections' allowance takes passBand when it is given (the band the caller read
    // off this very spectrum, which band is the crossover band of): the band is read once
    // per scoring. Without it the band is read here (passBandScored).
    Evaluation evaluate (const std::vector<float>& spectrumDb, double sampleRate,
                         const std::vector<float>& targetFreqs, const std::vector<float>& targetDb,
                         const Band& band, const PassBand::Band* passBand = nullptr);

    // The allowance the corrections follow (the sweep's and the live curve's alike), that
    // of every adviser: a correction of a deficit is no boost where PassBand::mayBoost
    // forbids it on passBand (the band scored: one band for the score and the allowance),
    // where its third-octave band lies more than PassBand::unfillableDeficitDb under the
    // target (no boost within the limit fills it) or where the deficit is a null
    // (BoostRule::inNull on the deviation grid from a third of an octave below lowHz to one
    // above highHz); a boost goes no higher than BoostRule::maxBoostDb. Such boosts are
    // dropped, the rest kept in order. spectrumDb is the level-matched response on linear
    // bins, as evaluate takes it.
    void allowCorrections (std::vector<Correction>& corrections, const std::vector<float>& spectrumDb,
                           double sampleRate, const std::vector<float>& targetFreqs,
                           const std::vector<float>& targetDb, float lowHz, float highHz,
                           const PassBand::Band& passBand);

    // The band scored as PassBand takes it: band's edges held as the channel's crossover, the
    // model fitted to spectrumDb with them (the level, the shelves and tilt within).
    PassBand::Band passBandScored (const std::vector<float>& spectrumDb, double sampleRate, const Band& band);

    // The gains of corrections as the live equaliser takes them: its bands at the
    // corrections' centres solved together (LiveEQFit::fitAtCentres) so that their summed
    // response meets the opposite of each correction's deviation at its centre (a boost
    // within BoostRule::maxBoostDb), the boosts summed within the same limit; each gain
    // rounded towards 0 to 0.1 dB. A correction whose gain comes to nothing is dropped.
    // These are the gains the screen shows and sends.
    // Corrections found in `held` (the same centre, deviation and gain: shown before and
    // kept) keep their gains; the others are solved around them.
    void fitCorrectionGains (std::vector<Correction>& corrections, double sampleRate,
                             const std::vector<Correction>* held = nullptr);
}
