#pragma once

#include "engine/dsp/DspHelpers.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

// Room-acoustics figures of a measured impulse response: the backward-integrated
// (Schroeder) decay curve and straight-line fits to it (EDT, T20, T30, overall and per
// octave band), early-to-late energy ratios, and a speech transmission index.
// Pure functions; unusable input gives the default or empty result.

// A straight-line fit to part of a decay curve.
struct DecayFit
{
    float decayTimeMs = 0.0f; // time for 60 dB of decay
    bool valid = false;
    float rSquared = 0.0f;    // 0 .. 1
    float stretchMs = 0.0f;   // duration of the fitted stretch
    float maxDeviationDb = 0.0f; // largest distance of the curve from the line over the fitted stretch
};

//==============================================================================
// The range rule (after ISO 3382-1). A figure stands only where the decay curve falls
// this far above the noise: the end of its fitted range plus decayRangeMarginDb (EDT
// 20 dB, T20 35 dB, T30 45 dB). The energy ratios, the centre time and the speech index
// need what T20 needs. The same rule holds for the full band and for every octave band.
// A fit also stands only where its stretch lasts decayFitMinimumMs: a fall quicker than
// that is the direct sound's own shape (a few samples from 0 to -10 dB gave an EDT of
// 0.5 ms), not a decay. A decay that bends gently keeps its figures: each is the regression
// over its range, as ISO 3382 defines it, and decayCurvaturePct says how far the two
// disagree. But T20 and T30 stand only where their line follows their stretch of the curve
// within decayFitFollowDb: a curve that falls part of
// the way, lies level over a stretch of energy that is no part of the decay (a floor the
// truncation did not take off) and only then reaches the range's end gives a line through
// neither part (a 63 Hz octave that decays in 0.235 s read 3.9 s; such a curve strays 12 dB
// or more from the line). A decay that turns from 0.25 s into a 1.0 s tail strays 5-7 dB
// and keeps its figures. The EDT's range holds the direct sound's own fall and is
// not judged so.
inline constexpr float decayRangeMarginDb = 10.0f;
inline constexpr float decayFitMinimumMs = 5.0f;
inline constexpr float decayFitFollowDb = 8.0f;

// A fit whose stretch is long enough to be a decay.
bool fitLastsLongEnough (const DecayFit& fit) noexcept;

// A fit whose line follows its stretch of the curve (within decayFitFollowDb).
bool fitFollowsCurve (const DecayFit& fit) noexcept;

// The range above the noise a fit down to endDb (negative) needs.
constexpr float requiredDecayRangeDb (float endDb) noexcept { return decayRangeMarginDb - endDb; }

// A range above the noise as a refusal names it: whole dB, rounded down, so that a range
// just short of what a figure needs never reads as enough ("35 dB above the noise (needs
// 35 dB)" for 34.95 dB).
inline float shownRangeDb (float rangeDb) noexcept { return std::floor (rangeDb); }

// The fitted ranges of the screen's decay times, and the range the energy figures need.
inline constexpr float edtEndDb = -10.0f, t20EndDb = -25.0f, t30EndDb = -35.0f;
inline constexpr float ratiosRequiredRangeDb = requiredDecayRangeDb (t20EndDb);

struct EnergyRatios
{
    float c50Db = 0.0f;  // clarity, early (< 50 ms) to late energy
    float c80Db = 0.0f;  // clarity, early (< 80 ms) to late energy
    float d50Pct = 0.0f; // definition, early (< 50 ms) share of all energy
    float tsMs = 0.0f;   // centre time, energy-weighted mean time
};

// What ends the decay a response shows, and so limits its range.
enum class DecayFloor
{
    none,      // silence after the decay: nothing limits it
    noise,     // the decay meets background noise (a louder signal or a quieter car helps)
    capture,   // the samples end while the decay still falls (a longer capture helps)
    transform, // the decay meets the measurement's own floor: frames too short for it, whose
               // leakage of the decay beyond them stands as noise (a larger FFT size helps)
    frame      // the samples end while the decay still falls, and the capture is already as
               // long as the frames let it be (a larger FFT size helps)
};

// Whether the decay's floor is the end of its samples (the curve then runs on along the
// decay extrapolated after them).
constexpr bool floorIsEndOfSamples (DecayFloor floor) noexcept
{
    return floor == DecayFloor::capture || floor == DecayFloor::frame;
}

// The longest window after the direct sound a frame of frameSamples points holds: 85 % of
// the frame less 20 ms (the rest keeps the window clear of the frame's wrapped end), never
// below 20 ms. A capture chosen longer is cut to it.
double longestCaptureMs (int frameSamples, double sampleRate) noexcept;

// How a refusal for too little range names the floor: "above the noise", "within the
// capture" (also for frame), "above the measurement's own floor"; and what helps: "raise
// the level or quieten the car", "choose a longer capture", "choose a larger FFT size" (for
// transform and frame).
// With the largest frames there are (largestFrames), no larger FFT size can help against
// transform or frame: "this decay needs more than one frame of the largest FFT size holds".
const char* floorRangeWords (DecayFloor floor) noexcept;
const char* floorRemedy (DecayFloor floor, bool largestFrames = false) noexcept;

// The largest frame of the room-acoustics measurement (its largest FFT size, 2^17 points).
inline constexpr int largestMeasurementFrame = 1 << 17;

// Why an octave band's decay time is left out.
enum class BandRefusal
{
    none,
    range,       // the band's decay does not reach far enough before its floor (the range rule)
    noFit,       // its curve does not fall through the fitted range over decayFitMinimumMs or more
    crooked,     // the line fitted strays from the curve over its range (decayFitFollowDb)
    filter       // the decay is too short for the band's filter (bandFilterMinimumBT)
};

// Decay times of one octave band.
struct BandDecay
{
    float centreHz = 0.0f;
    float t20Ms = 0.0f;   // 0 where the figure is left out
    float t30Ms = 0.0f;
    bool t20Valid = false;
    bool t30Valid = false;
    float decayRangeDb = 0.0f; // how far the band's decay reaches before its floor (300 without one)
    DecayFloor floor = DecayFloor::none; // what ends the band's decay
    float t20RequiredRangeDb = requiredDecayRangeDb (t20EndDb); // the range its T20 needs before that floor
    BandRefusal t20Refusal = BandRefusal::none;
    BandRefusal t30Refusal = BandRefusal::none;
    bool largestFrames = false; // measured with the largest frames there are (DecayTruncation)
};

// A band-pass filter rings on after its input ends, and a decay not much longer than its
// ringing reads the filter's decay as much as the room's. The bands are filtered backwards
// in time, so that the ringing after the direct sound falls before it, where no decay is
// fitted; ISO 3382 then asks B T > 4 (16 forwards in time), B the bandwidth in Hz (an
// octave's: centre / sqrt 2) and T the decay time: a band's decay time stands only from
// bandFilterMinimumDecayMs on (63 Hz 90 ms, 125 Hz 45 ms, 250 Hz 23 ms, 1 kHz 6 ms).
inline constexpr double bandFilterMinimumBT = 4.0;
float bandFilterMinimumDecayMs (float centreHz) noexcept;
bool bandFilterAllows (float centreHz, float decayTimeMs) noexcept;

struct SpeechRating
{
    float sti = 0.0f;          // 0 .. 1
    const char* rating = "N/A"; // "Excellent", "Good", "Fair", "Poor", "Bad" or "N/A"
};

inline constexpr std::array<double, 7> stiBandCentres { 125.0, 250.0, 500.0, 1000.0,
                                                        2000.0, 4000.0, 8000.0 };

inline constexpr std::array<double, 14> stiModulationFrequencies { 0.63, 0.8, 1.0, 1.25, 1.6, 2.0, 2.5,
                                                                   3.15, 4.0, 5.0, 6.25, 8.0, 10.0, 12.5 };

// Energy remaining after each sample, in dB relative to the total energy: count values,
// the first exactly 0 dB, falling towards the end. All zeros for a silent response; empty
// for count <= 0 or no response. sampleRate is not used.
std::vector<float> schroederDecayDb (const float* ir, int count, double sampleRate);

// Least-squares line through the decay curve from the first point at or below startDb
// to the first point from there at or below endDb, looking at no more than maxSamples
// points. decayTimeMs is the time the line takes to fall 60 dB. Invalid when the range
// is not reached, spans fewer than 5 points or the line does not fall.
DecayFit fitDecay (const std::vector<float>& decayDb, double sampleRate, float startDb, float endDb,
                   int maxSamples);

// C50, C80, D50 and centre time. Sums are floored at 1e-30, so a response without late
// energy gives 300 dB. All zeros for count <= 0 or sampleRate <= 0.
EnergyRatios energyRatios (const float* ir, int count, double sampleRate);

// T20 and T30 per octave band (octaveBandCentres, up to 0.45 * sampleRate), each band
// filtered backwards in time by two identical band-pass sections (q = 1.4142), with room
// before the direct sound for the energy the filter spreads there. That energy, from the
// band's own start on (its first sample no more than 20 dB under its loudest, after ISO
// 3382-1), is the band's direct sound: the band's decay curve is taken relative to all of
// the band's energy from there, and judged and fitted from the direct sound on, as the full
// band's is. ir[0] is the direct sound; ir[-leadIn .. -1] what precedes it (noiseShape
// likewise), and silence before that. maxSamples counts from the direct sound. Each band's decay is
// integrated up to where it meets that band's noise (findDecayTruncation, with the noise's
// shape, nullptr for noise of one level), and the fits use at most maxSamples samples. A fit
// the noise cuts short, whose line does not follow the curve or that is too short for the
// band's filter is left out, with its reason. Empty for fewer than 32 samples or
// sampleRate <= 0. frames: judgeOwnFloor for each band, where known. fullBandFloor: what
// ended the full band's decay, where known; where that is the end of the samples, no band
// is taken to meet noise either.
struct MeasurementFrames;
std::vector<BandDecay> octaveBandDecay (const float* ir, int count, double sampleRate, int maxSamples,
                                        const float* noiseShape = nullptr, const MeasurementFrames* frames = nullptr,
                                        const DecayFloor* fullBandFloor = nullptr, int leadIn = 0);

// Magnitude of the discrete Fourier transform of the first count values of x at freqHz
// (Goertzel). 0 for count <= 0 or sampleRate <= 0; count is limited to x.size().
double goertzelMagnitude (const std::vector<double>& x, int count, double freqHz, double sampleRate);

// Speech transmission index from the modulation transfer of the response in the octave
// bands of stiBandCentres (weighted equally), with its rating word. {0, "N/A"} for fewer
// than 64 samples, sampleRate <= 0 or no band with energy. The transforms are made once
// per size and shared; any thread may call.
SpeechRating speechTransmissionIndex (const float* ir, int count, double sampleRate);

//==============================================================================
// Background noise. A measured response decays into a floor of noise; integrated to the
// end, the noise bends the decay curve up and lengthens every decay time. The decay is
// therefore integrated only up to the point where it meets the noise, and the energy the
// decay would have had after that point is added back from a line fitted to its late
// decay (iterative truncation after Lundeby et al., as in ISO 3382-1).

// Where a decay stops being usable, and what is added for the energy after it.
struct DecayTruncation
{
    int limit = 0;                // samples integrated: [0, limit)
    double tailEnergy = 0.0;      // energy of the extrapolated decay from limit on (squared samples)
    double tailRate = 0.0;        // its energy falls as exp (-tailRate * samples)
    double noiseEnergy = 0.0;     // mean noise energy per sample, taken off each sample before the limit
    bool noiseFloorFound = false; // the decay was cut at limit where it met a level found in the
                                  // samples, taken off as noise (floor noise, transform, or
                                  // capture where those samples still fell: the decay itself);
                                  // false: no noise, or the decay still falls where the samples
                                  // end (then limit is their count)
    double floorEnergy = 0.0;     // the level found at the end of the samples, mean energy per sample at
                                  // weight 1, wherever the decay meets one: noiseEnergy where the decay was
                                  // cut there, and also where no decay of 10 dB stands above it (nothing is
                                  // taken off then); 0 where none was found
    float noiseFloorDb = -300.0f; // noise energy per sample, dB relative to the response's largest
                                  // short-time energy; -300 when none was found
    float decayRangeDb = 0.0f;    // how far the compensated decay curve falls before limit (>= 0); where no
                                  // line could be fitted to the decay, how far its loudest 10 ms after the
                                  // direct sound (from decayFitMinimumMs on) stand above the level found
    bool decayLine = false;       // a line was fitted to the decay above the level found (and tailEnergy is its)
    DecayFloor floor = DecayFloor::none; // what ends the decay at limit
    bool largestFrames = false;   // the response was averaged from the largest frames there are
                                  // (judgeOwnFloor): a larger FFT size cannot help

    // The range a fit down to endDb (negative) needs before this floor: requiredDecayRangeDb
    // (endDb) above noise of either kind, which bends the curve near it; endDb itself where
    // the samples end, since the curve runs on straight along the extrapolated decay (unless
    // the decay was cut at a level found in the samples, taken off as noise: the curve
    // bends near that as near noise).
    float requiredRangeDb (float endDb) const noexcept
    {
        return floorIsEndOfSamples (floor) && ! noiseFloorFound ? -endDb : requiredDecayRangeDb (endDb);
    }

    // A decay fit down to endDb stands only where the decay reaches requiredRangeDb (endDb)
    // before its floor. Silence after the decay requires nothing here (the fit itself must
    // still reach endDb).
    bool supportsFitTo (float endDb) const noexcept
    {
        return floor == DecayFloor::none || decayRangeDb >= requiredRangeDb (endDb);
    }
};

// Finds the integration limit of ir[0 .. count) (time 0 at the direct sound): estimates
// the noise from the end of the samples, fits the late decay above it, moves the crossing
// point of the two until it settles, then checks that the samples the noise was taken
// from are not simply more of the decay. Where they are not (the decay has met noise) and the
// decay stands 30 dB or more above it, the late decay is fitted again from 20 down to 5 dB
// above the noise, the noise taken off, and the crossing point moved until it settles
// (Lundeby's own range: the first range reaches back into the early part of a decay that
// bends). A late decay that never settles and puts more
// energy there than the samples hold (a fit of few blocks, far too flat) gives way to the
// first line, fitted over the whole decay above the noise; samples that lie below even
// that line are the noise the decay has met. Silence after the decay gives limit = count and
// no tail; a decay still falling at the end gives limit = count and the fitted decay after
// it as the tail; both with noiseFloorFound false. A response without a decay of 10 dB
// above its noise gives limit = count, no tail, no decayLine and as decayRangeDb how far its
// loudest 10 ms after the direct sound stand above the level found (under 10 dB, so no fit
// stands), and nothing taken off; floorEnergy still holds the level found.
// decayRangeDb never exceeds what the samples show: the loudest 10 ms of the response
// over the noise (a line fitted to a sharp direct sound would put the noise far below a
// tail that lies in it).
//
// noiseShape (count values, or nullptr for noise of one level all along): the noise's relative
// energy at each sample, where the noise is known to change along the response (a response
// whose window weighting was undone, hannLagNoiseShape). The noise is then estimated, compared
// and taken off at its level at each sample; noiseEnergy is its energy at weight 1.
//
// checkStillFalling: a level found in the samples (taken off as noise) that they still fall
// to, from the first half of the stretch it was taken from to the second by 3 dB or more over
// 20 ms or more, is the decay itself where the samples end: the floor is then
// DecayFloor::capture, with the same limit, tail and range. Off for a narrow band, whose noise
// varies as much over such a stretch.
DecayTruncation findDecayTruncation (const float* ir, int count, double sampleRate, const float* noiseShape = nullptr,
                                     bool checkStillFalling = true);

// The Schroeder curve of ir[0 .. truncation.limit), less truncation.noiseEnergy per sample
// (times noiseShape at each sample where given), with truncation.tailEnergy added to every
// remaining sum: truncation.limit values, the first exactly 0 dB. Empty for no response or a
// limit <= 0.
std::vector<float> schroederDecayDb (const float* ir, const DecayTruncation& truncation, const float* noiseShape = nullptr);

// C50, C80, D50 and centre time of ir[0 .. truncation.limit) (less the noise energy of
// each sample) followed by the extrapolated
// decay (tailEnergy, spread over time as the fitted decay), so that the noise after the
// limit takes no part. Same floors and unusable input as energyRatios; with limit = count
// and no tail the same figures.
EnergyRatios energyRatios (const float* ir, double sampleRate, const DecayTruncation& truncation,
                           const float* noiseShape = nullptr);

//==============================================================================
// The figures of the room-acoustics measurement.

// The part of a transfer-function worker's impulse response that the figures analyse:
// from the direct-sound peak to the end, and of that the part before the worker's
// fade-out, which the decay fits may use.
struct AnalysedStretch
{
    int peak = 0;     // index of the direct-sound peak in the impulse
    int count = 0;    // samples from the peak to the end of the impulse
    int fitLimit = 0; // samples from the peak that the decay analysis may use (0 .. count)

    static constexpr int minCount = 16;
    bool usable() const noexcept { return count >= minCount; }
};

// peakIndex is limited to the impulse; postMs is the worker's window after the peak: the
// last min(impulseSize, postSamples) / 4 samples are its fade-out.
AnalysedStretch selectAnalysedStretch (int impulseSize, int peakIndex, float postMs, double sampleRate);

// The full-band decay: the compensated Schroeder curve (for the chart) and the three fits.
// A fit whose decay range the noise cuts short is invalid (DecayTruncation::supportsFitTo).
struct RoomDecay
{
    std::vector<float> decayDb; // one value per sample from the direct sound, up to truncation.limit
    DecayFit edt;               // 0 .. -10 dB
    DecayFit t20;               // -5 .. -25 dB
    DecayFit t30;               // -5 .. -35 dB
    DecayTruncation truncation;
    // The curve falls through the EDT's range within decayFitMinimumMs: the direct sound
    // alone carries over 90 % of the energy, and there is no early decay to time (no EDT).
    bool edtWithinDirectSound = false;
    // Whether the direct sound alone falls those 10 dB depends on the noise taken off the
    // response's start (see roomDecay): no EDT either, since noise never makes a figure.
    bool edtUndecided = false;
};

// The curvature of a decay (ISO 3382-2): C = 100 (T30 / T20 - 1) in percent, 0 unless both
// fits stand. A straight decay gives about 0; beyond decayCurvatureNoticePct either way the
// decay bends (dense early reflections, then a slower tail) and T20 and T30 are regression
// figures of different parts of it.
inline constexpr float decayCurvatureNoticePct = 10.0f;
float decayCurvaturePct (const RoomDecay& decay) noexcept;

// For the status line, what a response is like rather than what it lacks (empty when
// there is nothing to say): "EDT --: the direct sound alone falls 10 dB ..." when the EDT's
// range lies within the direct sound; "Curved decay: C = 15 % ..." when the curvature
// exceeds decayCurvatureNoticePct either way.
std::string decayCurvatureNote (const RoomDecay& decay);
std::string earlyDecayNote (const RoomDecay& decay);

// x: count samples of decay from the direct sound (leave out anything that is not, such
// as a fade-out); the fits use at most the first fitLimit.
RoomDecay roomDecay (const float* x, int count, double sampleRate, int fitLimit, const float* noiseShape = nullptr);

// C80 sums the energy of the first 80 ms after the direct sound (C50 and D50 of the first
// 50 ms) against the rest: a response shorter than that has no "rest" to speak of, and a
// response cut short before it reads as all early energy (C50 of 300 dB, D50 of 100 %, a
// speech index of 1.00). The energy figures, the centre time and the speech index therefore
// stand together, from responses that last ratiosMinimumMs after the direct sound (before
// the window's fade-out) and whose decay reaches what T20 needs before its floor.
inline constexpr float ratiosMinimumMs = 80.0f;

// Everything the room-acoustics screen shows of one impulse response.
struct RoomFigures
{
    bool analysed = false;     // false: fewer than AnalysedStretch::minCount samples after the peak
    bool signal = false;       // the response holds energy (false: a silent microphone; no decay curve then)
    // C50, C80, D50, Ts and STI stand: the decay reaches as far above the noise as T20 needs
    // (its truncation supports a fit to -25 dB). Below that, noise taken off the late part
    // turns them into nonsense (C50 of 300 dB, D50 of 100 %).
    // They also need the response to last ratiosMinimumMs after the direct sound.
    bool ratiosSupported = false;
    float analysedMs = 0.0f;   // the response after the direct sound, before the window's fade-out
    bool lastsForRatios() const noexcept { return analysedMs >= ratiosMinimumMs; }
    AnalysedStretch stretch;
    RoomDecay decay;
    EnergyRatios ratios;       // with the noise after the decay's limit left out
    bool speechAndBands = false; // the two below were computed (they cost the most)
    SpeechRating speech;
    std::vector<BandDecay> bands;
};

// Why figures of f are not shown, for the status line; empty when every figure is shown:
// "No signal -- ..." without energy; "Response too short: it lasts X ms ..." below
// ratiosMinimumMs; "Noise floor too high: the decay stands only X dB above the noise ...",
// "Capture too short: the decay falls only X dB within the capture ..." or "FFT size too
// small: ... above the measurement's own floor ..." when the ratios lack their range (each
// with what helps); "T30 needs 45 dB ..." when only T30 lacks it; and the fits left out
// because the curve does not fall through their range over decayFitMinimumMs or more (not
// an EDT within the direct sound: that is earlyDecayNote's), and those whose line the curve
// strays from ("T20: no straight decay -- the curve strays more than 8 dB from its line
// over its range").
std::string roomFiguresProblem (const RoomFigures& f);

// A band's short name: "63", "125", "1k", "8k".
std::string bandLabel (float centreHz);

// Why octave bands show no T20, for the status line; empty when every band shows one:
// "Band T20 --: 63 Hz too short for its filter (needs 0.36 s); 4k, 8k Hz 30-34 dB above the
// noise (needs 35 dB); 2k Hz 28 dB above the measurement's own floor (needs 35 dB: choose a
// larger FFT size); 125 Hz no fall through its range over 5 ms or more; 63 Hz no straight
// decay (strays more than 8 dB from its line)".
std::string bandDecayProblem (const std::vector<BandDecay>& bands);

// The frames a response was averaged from, where known: a decay much longer than its
// frames leaks the part they do not hold into the averaged response as a floor of its own
// (frames of `samples` points, exponential averaging factor `averaging`). samples 0: not
// known (every floor found is taken as noise).
struct MeasurementFrames
{
    int samples = 0;
    float averaging = 0.92f;
    float postMs = 0.0f; // the window after the direct sound the response was cut to (0: not known)
};

// The floor a decay leaves in a response averaged from such frames: the energy per sample
// (at noise weight 1) of the response's part the frames do not hold coherently (each lag's
// energy times 1 - R(lag), R the Hann window's normalised autocorrelation, the decay after
// truncation.limit extrapolated), spread over a frame and divided by the frames the
// averaging holds ((1 + a) / (1 - a)). 0 where the frames are not known.
double ownFloorEnergy (const float* x, const DecayTruncation& truncation, const float* noiseShape, MeasurementFrames frames);

// A reverberant decay (per-sample energy e0 exp (-rate L), rate in nepers of energy per
// sample) folded into a frame of frameSamples N points that it outlasts: its part at lag
// L + k N (k >= 1) lands on lag L. The parts of a decay that is noise under its envelope
// add in energy, so the folded parts add e(L) (q + q^2 + ...) = e(L) q / (1 - q) at lag L,
// q = exp (-rate N); averaged over the frame's N lags that is
//     e0 q / (N (1 - exp (-rate)))   (the energy the decay holds beyond the frame, spread
// over the frame). Returns that mean relative to e0; 0 for N < 1 or a rate <= 0.
double wrappedDecayFloor (double rate, int frameSamples) noexcept;

// The floor a decay leaves in a response averaged from frames it outlasts, from the
// decay's own slope rather than from the samples near the floor (which short frames leave
// too weak to read: the window weighting is undone only down to a tenth, and a 0.4 s decay
// read 0.25-0.3 s there in frames of 8192 points): an exponential line fitted to the decay
// from decayFitMinimumMs after the direct sound up to where the frames hold half of it
// (hannLagWeight 0.5) or the floor begins, whichever comes first. Its energy that the
// frames do not hold coherently, e(L) (1 - R(L)) over the frame plus what lies beyond it
// (N e0 wrappedDecayFloor), spread over the frame and divided by the frames the averaging
// holds, as ownFloorEnergy. 0 where the frames are not known or no line of three blocks
// (2 ms each) falls there by three times its standard error or more (a line through noise
// falls by chance, slowly, and would leak without end).
double decayLeakageFloorEnergy (const float* x, int count, const DecayTruncation& truncation, MeasurementFrames frames,
                                double sampleRate);

// A floor found (DecayFloor::noise) that lies within ownFloorMarginDb of the floor the
// frames themselves leave is the measurement's own (DecayFloor::transform): a larger FFT
// size lowers it, a louder signal does not. Measured through the transfer-function worker
// on the virtual car (0.3 and 0.6 s tails, frames of 16384 to 65536 points), a noiseless
// car's floor lay 13-14 dB above ownFloorEnergy (the averaged response's errors do not
// follow the window's weighting near its start), noise from -55 to -25 dBFS 23-81 dB.
// A decay the samples cut off while it still falls (DecayFloor::capture) in a window after the
// direct sound already as long as the frames hold (longestCaptureMs) is cut off by the frames
// (DecayFloor::frame): a longer capture cannot help there, a larger FFT size does.
inline constexpr double ownFloorMarginDb = 18.0;
// The same rule for decayLeakageFloorEnergy. Over pink-noise runs 1-6 through the virtual
// car (0.4 and 0.8 s tails 3 dB over the direct sound, frames of 8192 to 131072 points) a
// noiseless car's floor lay 12-18 dB above it, one in noise at -35 dBFS that the noise
// raised 5 dB or more 20-34 dB.
inline constexpr double leakageFloorMarginDb = 19.0;
// The level judged is truncation.floorEnergy, also where no decay of 10 dB stood above it.
// count: the samples of x (0: not known); the decay after the direct sound (its first
// decayFitMinimumMs left out) is then judged by itself as well, and by its slope
// (decayLeakageFloorEnergy, within leakageFloorMarginDb); the floor found is the
// measurement's own where any of them says so (a direct sound far above the decay draws
// the late line down with its own fall, and the decay extrapolated from there leaks far
// less than the decay itself).
void judgeOwnFloor (const float* x, DecayTruncation& truncation, const float* noiseShape, MeasurementFrames frames,
                    double sampleRate, int count = 0);

// Analyses impulse[peakIndex ..] of a transfer-function worker's result; postMs is the
// worker's window after the peak. The speech index and the octave bands are computed only
// when withSpeechAndBands is set. noiseShape: the relative noise energy of each impulse
// sample (as many values as the impulse; otherwise noise of one level is assumed), such as
// hannLagNoiseShape gives for a response whose window weighting was undone. Thread-safe; no
// state is kept between calls apart from the transforms the speech index reuses.
// frames: those the response was averaged from (judgeOwnFloor), where known; their postMs is
// taken from postMs here.
RoomFigures analyseRoomResponse (const std::vector<float>& impulse, int peakIndex, double sampleRate,
                                 float postMs, bool withSpeechAndBands, const std::vector<float>& noiseShape = {},
                                 MeasurementFrames frames = {});
