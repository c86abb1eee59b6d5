#pragma once

#include "engine/analysis/SharedCurve.h"
#include "engine/tuning/ChannelTarget.h"
#include "engine/tuning/PassBand.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

// The channel-target screen's scoring: from everything the screen knows (its channels,
// the selection, the sweep measurements, the live pink-noise records, the target and the
// user's shaping of it) to everything it shows (the scored curve and its target, the
// evaluation, the signal-to-noise verdict, the texts and the summary over all units).
// The screen gathers a State, calls score and shows the Result. Nothing here keeps state
// between calls but each unit's score for the inputs it was last scored from (per thread),
// which spares the unit line's rescorings work already done; a sweep's band is the reading
// PassBand keeps for a stored measurement. The live records are filled frame by frame
// with addSpectrumFrame.
//
// Curves are dB values on linear FFT bins from 0 Hz to sampleRate / 2 inclusive.
// Everything here is pure, for any thread; score and scoreAlone belong on a worker, not
// on the message thread: they may fit the driver's model (PassBand, tens to hundreds of
// milliseconds) to a live curve (of at least framesToScore frames), and to a stored sweep
// too wherever a filter is held fixed in the fit (the crossover designer's band, or the
// driver's usual one where the sweep's own band could not be read) or the curve is no
// sweep's own (summed sweeps); only a sweep's own band is a kept reading. The screen and
// the guided mode score on a worker, on a copy of their state.
namespace ChannelTargetScoring
{
    // One channel's sweep measurement.
    struct Measured
    {
        juce::String id;
        juce::String name;
        std::uint32_t colour = 0;       // ARGB
        SharedCurve magDb;              // may be empty (fewer than minimumBins: not scored); copies share it
        double sampleRate = 48000.0;
        float snrDb = 0.0f;             // 0 or less: not measured
    };

    // One channel the user can pick.
    struct ChannelRow
    {
        juce::String id;
        juce::String name;
        std::uint32_t colour = 0;       // ARGB
        int output = -1;                // 0.. = that output plays it, -1 = every output
    };

    enum class BandSource { crossover = 0, measured = 1, byDriver = 2 };

    // The pink-noise measurement of one selection (one channel, or several played
    // together): the microphone's smoothed spectrum in silence (the noise floor) and the
    // mean of its spectra while the noise plays, both microphone-corrected dBFS per bin.
    struct LiveRecord
    {
        std::vector<float> spectrum;
        std::vector<float> noise;
        double sampleRate = 48000.0;
        int frames = 0;
        int noiseFrames = 0;
        // The pass band read from the record (PassBand::make, as a sweep's) once it has
        // been read alike at bandReadsToFreeze scorings in a row, each from a curve known
        // well enough around its measured edges to place them within a sixth of an
        // octave, as a crossover band, and where it came from; kept until the selection is
        // measured again (the crossover designer's band is never frozen). bandReads counts
        // the scorings that read it, bandsAlike the last ones that agreed with
        // bandCandidate.
        bool hasBand = false;
        PassBand::Band passBand;
        ChannelTarget::Band band;
        BandSource bandSource = BandSource::measured;
        int bandReads = 0, bandsAlike = 0;
        PassBand::Band bandCandidate;

        // How much the pink spectrum varies from frame to frame, per band of
        // thirdOctaveCentres(): the running mean and variance of each frame's band level
        // (dB) with the weights of the spectrum's own mean. squaredWeights is the sum of
        // the squared weights (1 / the effective number of frames); newAudio the mean share
        // of each frame's window that was not in the frame before (1: no overlap). Empty
        // for a record not built frame by frame: it is judged as known exactly.
        std::vector<double> bandMeanDb, bandVarianceDb;
        double squaredWeights = 1.0;
        double newAudio = 1.0;

        // The corrections last shown for this record: each is kept while the curve stays
        // consistent with it, so that advice changes only when the car does.
        bool hasAdvice = false;
        std::vector<ChannelTarget::Correction> advice;
    };

    // Frames of pink noise before a live record is scored, and noise-floor frames before
    // the pink noise starts.
    constexpr int framesToScore = 30;
    constexpr int noiseFloorFrames = 20;
    // Below this signal-to-noise ratio (dB) nothing is judged.
    constexpr float minimumSnrDb = 12.0f;
    // Curves (sweeps, live spectra) of fewer bins are not scored.
    constexpr size_t minimumBins = 16;
    // Weight of the old noise-floor spectrum in each new frame.
    constexpr float frameSmoothing = 0.9f;
    // The pink spectrum is the mean of all its frames up to this many, then a running mean
    // of about this many (5 s of the screen's 33 ms frames): a steady car reads steadier
    // the longer it plays, and a change in the car still shows within seconds.
    constexpr int averagedFrames = 150;
    // A channel's live curve gives its band once the band has been read alike at this many
    // scorings in a row (each a third of a 16384-point window of new audio at the screen's
    // pace: together about two windows), each read from a curve known to within 2 dB (99 %)
    // in the third-octave bands around the band's edges; one not read so within
    // bandReadsToDecide scorings keeps the band the channel has without it.
    constexpr int bandReadsToFreeze = 6;
    constexpr int bandReadsToDecide = 12;
    // The confidence of a live curve's uncertainty: the half-width of its 99 % interval
    // in standard errors.
    constexpr double confidenceFactor = 2.58;
    enum class Curve { none, live, summedSweeps, sweep };
    enum class Stage { noChannels, noSelection, noCurve, scored };

    struct State
    {
        std::vector<ChannelRow> rows;                    // display order
        std::set<juce::String> selected;                 // byte-wise order of the ids
        std::vector<Measured> measured;
        std::vector<float> targetFreqs, targetDb;        // both empty: the default target
        std::map<juce::String, LiveRecord> liveRecords;  // by selection key
        std::map<juce::String, ChannelTarget::TiltLevel> adjustments; // by selection key
        // The crossover designer's band of a channel (true when it has one); may be empty.
        std::function<bool (const juce::String& id, ChannelTarget::Band& band)> getBand;
        bool playing = false;       // pink noise is wanted
        bool noisePhase = true;     // the noise floor is being measured
    };

    struct Result
    {
        Stage stage = Stage::noChannels;
        Curve curve = Curve::none;
        juce::String key;                            // selectionKey of the selection
        std::vector<float> curveDb;                  // the scored curve, level-matched (score only; empty from scoreAlone)
        double sampleRate = 48000.0;                 // of curveDb
        // The selection's target as the chart draws it, 240 points: shaped by the tilt and
        // moved by the level. The score and the corrections judge the curve's shape against
        // it without the level (the curve is level-matched to that).
        std::vector<float> targetFreqs, targetDb;
        // The selection's pass band (of its first channel) and its crossover band, which
        // shapes the target and sets the range scored. bandSource is where the band came
        // from as a whole: the crossover designer's; else read from a measurement (every
        // end that has an edge measured, or not read); else byDriver when any end is the
        // driver's usual one (assumed), the ends read then marked in the information line.
        PassBand::Band passBand;
        ChannelTarget::Band band;
        BandSource bandSource = BandSource::byDriver;
        ChannelTarget::Evaluation evaluation;        // the corrections are empty when tooQuiet
        bool tooQuiet = false;
        float signalDb = -120.0f;                    // mean live level in the range, -120: none
        float snrDb = 0.0f;                          // used by the gate, 0: none
        // A channel's live curve whose band is not decided yet (see bandReadsToFreeze): the
        // band read from it at this scoring (bandReadOk false: none could be read). The
        // curve is shown but not judged. bandUnread: no steady band was read from it, so
        // it keeps the band it has without it.
        bool bandOpen = false;
        bool bandReadOk = false;
        PassBand::Band bandRead;
        bool bandUnread = false;
        // The corrections of a live curve to keep as the record's shown advice.
        bool keepAdvice = false;

        std::uint32_t traceColour = 0xff64d2ff;
        juce::String selectionLabel;
        juce::String statusText, infoText;
        bool unitsCounted = false;   // false: the unit line keeps its previous text
        juce::String unitText;
        float unitAverage = 0.0f;
        int unitCount = 0;

        bool hasCorrections() const noexcept { return ! evaluation.corrections.empty(); }
        bool showsScore() const noexcept     { return evaluation.valid && ! tooQuiet; }
    };

    Result score (const State& state);

    // A copy of the state to score on another thread: the crossover designer's bands are
    // asked now (getBand, on the calling thread) for every channel a scoring may ask of,
    // and the copy's getBand answers from them. Curves are shared (SharedCurve) or copied.
    State detached (const State& state);

    // One channel scored as the screen scores it selected alone (its own shaping, band,
    // level match and signal-to-noise gate): what the unit line averages and the guided
    // mode judges. The unit counts when showsScore().
    Result scoreAlone (const State& state, const juce::String& id);

    // What a scoring leaves in the live record of its selection: the band read (frozen
    // once read alike often enough) and the corrections shown (for the next scoring to
    // hold them still).
    void keepInRecord (std::map<juce::String, LiveRecord>& liveRecords, const Result& result);

    // The ids of the selection joined by "+" in set order ("" for none).
    juce::String selectionKey (const std::set<juce::String>& selected);

    // "" for none; one channel: its row's name; else the first two selected rows' names in
    // display order joined by " + ", and " 외 " + (count - 2) + "개" beyond two.
    juce::String selectionLabel (const std::vector<ChannelRow>& rows, const std::set<juce::String>& selected);

    // 80 -> "80", 1250 -> "1.25k", 12500 -> "12.5k".
    juce::String formatFrequency (float hz);

    // The score as every text and the gauge show it: rounded half away from zero to a
    // whole number.
    int shownScore (float score);

    // Where a score's colour changes: fair (yellow) from scoreFairFrom, good (green) from
    // scoreGoodFrom.
    constexpr float scoreFairFrom = 70.0f;
    constexpr float scoreGoodFrom = 85.0f;

    // Green from scoreGoodFrom up, yellow from scoreFairFrom up, else red (ARGB).
    std::uint32_t scoreColour (float score);

    // The pass band of one channel and where it came from: the crossover designer's
    // (crossover; an end designed without a filter stays open), else PassBand::make on the
    // given curve, else on the channel's last sweep, with the driver kind's usual band
    // assumed at an end no edge was read at (measured, or byDriver when any end is
    // assumed), else the usual band alone (byDriver).
    // readOffCurve (when given) says whether the band was read off curveDb itself.
    PassBand::Band passBandFor (const State& state, const juce::String& id, BandSource& source,
                                const std::vector<float>* curveDb, double sampleRate, bool* readOffCurve = nullptr);

    // passBandFor as a crossover band (ChannelTarget::bandOf).
    ChannelTarget::Band bandFor (const State& state, const juce::String& id, BandSource& source,
                                 const std::vector<float>* curveDb, double sampleRate);

    // A live spectrum as a response: the pink noise's own fall of 3 dB per octave taken
    // out (referred to 1 kHz), so that a flat car reads flat. Bin 0 takes bin 1's value.
    std::vector<float> responseFromPinkSpectrum (const std::vector<float>& spectrumDb, double sampleRate);

    // The noise floor's mean third-octave level over 13 points from 100 Hz to 10 kHz.
    float noiseFloorDb (const std::vector<float>& noiseDb, double sampleRate);

    // What one microphone spectrum did to a live record.
    enum class Frame { noiseFloor, noiseFloorDone, pinkNoise };

    // Smooths a new spectrum into the record's noise floor (while noisePhase:
    // frameSmoothing of the old per bin) or averages it into its pink spectrum (the mean
    // of up to averagedFrames, see there) and its spread; a spectrum of another length
    // starts the curve afresh at 1 frame. newSamples is how many samples of the spectrum's
    // window were not in the previous one (0: unknown, taken as a whole window).
    // noiseFloorDone when the noise floor has just reached noiseFloorFrames.
    Frame addSpectrumFrame (LiveRecord& record, const std::vector<float>& spectrumDb, bool noisePhase,
                            int newSamples = 0);

    // The uncertainty of a live record's pink spectrum per band of thirdOctaveCentres():
    // the half-width in dB of the 99 % interval of each band's mean level, from the
    // frames' spread and the number of independent windows in the mean (infinite while
    // there is only one). Empty for a record without frame statistics.
    std::vector<float> bandUncertaintyDb (const LiveRecord& record);

    // The corrections of a live curve, judged against its uncertainty: a band is advised
    // only where its deviation from the target is known to be at least 1 dB (at least
    // 1 dB plus the band's uncertainty) and known to within half the gain advised (a 1 dB
    // correction needs the band known to 0.5 dB); a correction shown before (`shown`) is
    // kept as it is while the current deviation stays within its uncertainty (and a
    // rounding step) of it. Held to the allowance of every adviser
    // (ChannelTarget::allowCorrections on passBand, the band scored, then
    // fitCorrectionGains over the five kept). At most five, the largest gains first.
    // curveDb is the level-matched response.
    std::vector<ChannelTarget::Correction> judgeLiveCorrections (const std::vector<float>& curveDb, double sampleRate,
                                                                 const std::vector<float>& targetFreqs,
                                                                 const std::vector<float>& targetDb, float lowHz,
                                                                 float highHz, const std::vector<float>& uncertaintyDb,
                                                                 const std::vector<ChannelTarget::Correction>* shown,
                                                                 const PassBand::Band& passBand);

    // The status line while the noise floor is measured, with its level.
    juce::String noiseFloorStatus (float levelDb);

    // The corrections as (frequency Hz, gain dB) pairs, in list order.
    std::vector<std::pair<float, float>> correctionPairs (const ChannelTarget::Evaluation& evaluation);
}
