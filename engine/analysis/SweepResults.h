#pragma once

#include "engine/analysis/SharedCurve.h"
#include "engine/analysis/TimeAlignment.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

// The per-channel results of the time-alignment measurement, as the time-alignment screen
// stores them and as they are exchanged with the rest of the program (session file,
// crossover alignment, channel targets, reports). Plain records and free functions; the
// screen owns the store and calls these on the message thread.

// The base a delay was measured on: the device set-up of the run and the latency taken
// off its arrival (a loopback calibration of that set-up, or the driver's latency). Two
// delays compare only on the same base; on the same set-up a delay moves to another
// latency by the difference (rebaseSweepResults).
struct LatencyBase
{
    bool known = false;          // false: not measured here (a loaded result)
    bool calibrated = false;     // the latency is a loopback calibration's
    double latencyMs = 0.0;
    juce::String deviceName;
    double sampleRate = 0.0;
    int bufferSize = 0;

    // Same device, rate (within 0.5 Hz) and buffer size, both known.
    bool sameSetUp (const LatencyBase& other) const noexcept;
};

// One stored channel measurement: raw curves as analysed, display curves derived from
// them by reprocessSweepResult. The impulse and raw curves never change once stored and are shared
// by the copies of a result (SharedCurve), so that copies for another thread cost nothing.
struct SweepChannelResult
{
    SharedCurve ir;                 // 5 ms before to 250 ms after the peak, largest magnitude 1
    std::vector<float> magDb;       // display magnitude (rawMagDb after the display smoothing)
    std::vector<float> phaseDeg;    // display phase (phase mode and smoothing)
    SharedCurve rawMagDb;           // N/2 + 1 bins, 0 Hz .. fs/2, mic-corrected, level-referenced
    SharedCurve rawPhaseDeg;        // same bins, relative to the peak
    float peakOffsetMs = 0;
    float delayMs = 0;
    float snrDb = 0;
    std::optional<float> levelDb;   // the level taken off rawMagDb (TimeAlignment::levelDb); empty: not known (a loaded result)
    bool polarityPositive = true;
    float polarityConfidence = 0;
    double sampleRate = 48000;
    bool visible = true;
    LatencyBase latencyBase;        // what delayMs was measured on
    juce::String name;              // a loaded result's own name; empty: the channel table's (measured here)
};

// The band the time-alignment screen's sweep measures (makeResponseSweep: it reads flat
// over it): the measured range of every response the screen stores, over which a driver's
// pass band is read (PassBand::Range).
constexpr double sweepBandLowHz = 20.0;
constexpr double sweepBandHighHz = 20000.0;

// The exchanged record: raw curves only.
struct SweepResult
{
    juce::String id;
    juce::String name;
    std::uint32_t colour = 0;       // ARGB
    std::vector<float> ir;
    std::vector<float> magDb;       // raw magnitude; bin k of n at k * sampleRate / (2 (n - 1)) Hz
    std::vector<float> phaseDeg;    // raw phase, arrival removed
    double sampleRate = 48000;
    float delayMs = 0;
    float snrDb = 0;
    std::optional<float> levelDb;   // magDb + levelDb is the level as measured; empty: not known (0 dB is a level)
    bool polarityPositive = true;
    bool polarityCertain = true;    // the polarity could be judged
};

// The store: one result per channel id, in byte-wise order of the ids ("ce_tw" first,
// "sub_r" last), which is the order of every list built from it.
using SweepResultMap = std::map<juce::String, SweepChannelResult>;

// User colour overrides by channel id.
using ChannelColourMap = std::map<juce::String, std::uint32_t>;

// The display-curve modes of the screen's phase view.
enum class SweepPhaseMode
{
    arrivalRemoved = 1, // the phase relative to the peak (default)
    asMeasured = 2      // the phase relative to the first sample of ir
};

// A stored result from an analysis (valid or not: the caller decides whether to store
// it). Display curves equal the raw ones until reprocessSweepResult runs.
SweepChannelResult makeSweepChannelResult (const TimeAlignment& analysis);

// Reads the pass band of the raw magnitude over the sweep's band now, on the calling thread,
// and keeps the reading (PassBand::keep): for the worker a result is made or loaded on, so
// that the screens, the guided steps and the reports that read it later (levels, bands)
// take it without fitting it on the message thread. Nothing for a result without curves.
void keepPassBand (const SweepChannelResult& r);

// Rebuilds r.magDb and r.phaseDeg from the raw curves: as measured, the phase is turned
// back by the peak offset and only the magnitude is smoothed; with the arrival removed
// both are smoothed when smoothingOctaves > 0 and stay raw otherwise.
void reprocessSweepResult (SweepChannelResult& r, float smoothingOctaves, SweepPhaseMode mode);

// The colour a channel is drawn in: the user's override, else its sweepChannelTable
// colour, else opaque white.
std::uint32_t sweepChannelColour (const ChannelColourMap& overrides, const juce::String& id);

// The channel's name in sweepChannelTable; the id itself when it has no row.
juce::String sweepChannelName (const juce::String& id);

// One line of the delay table: a channel's arrival against the reference, and the delay
// its DSP must add to arrive together with the furthest channel.
struct SweepDelayRow
{
    juce::String id;
    float delayMs = 0;        // the channel's arrival
    float vsReferenceMs = 0;  // delayMs less the reference's
    float addDelayMs = 0;     // the furthest channel's delayMs less this one's (>= 0)
    bool isReference = false;
    bool otherBase = false;   // measured on another latency base: no offset, no delay to add
};

struct SweepDelayTable
{
    juce::String referenceId, furthestId; // empty for an empty store
    std::vector<SweepDelayRow> rows;       // one per stored result, in the store's order
};

// The delay table of the stored results. The reference is chosenReference when it is
// stored, otherwise the earliest channel (the first in id order on ties); the furthest is
// the latest channel (the first in id order on ties). With a known current base, the
// results on another base (onOtherLatencyBase) are rows marked otherBase that take no
// part: neither reference nor furthest, no offset, no delay to add.
SweepDelayTable sweepDelayTable (const SweepResultMap& results, const juce::String& chosenReference,
                                 const LatencyBase& current = {});

// The advice under the table: one line "<name>: add +<ms, 2 decimals>ms DSP delay" for
// each channel whose added delay exceeds 0.1 ms, then "(<name of the furthest> is
// furthest -- leave it at 0ms)"; empty when no channel needs a delay. Then, for each row
// on another base, "<name>: measured on another latency base (device, rate, buffer or
// calibration) -- measure it again".
juce::String sweepDelayAdvice (const SweepDelayTable& table);

// Whether a result was measured on another device set-up than current's (a loaded result,
// or no current base, is on none).
bool onOtherLatencyBase (const SweepChannelResult& r, const LatencyBase& current);

// Moves every result measured on current's set-up with another latency to current's: its
// delay becomes its arrival less current's latency. The ids of the results moved.
std::vector<juce::String> rebaseSweepResults (SweepResultMap& results, const LatencyBase& current);

// Every stored result, in id order, named from sweepChannelTable (the id itself when it has
// no row) and coloured by sweepChannelColour; polarityCertain is polarityConfidence > 0.25.
// A result without curves (one loaded from a job that held its delay and polarity only) is
// in the list with them empty: it is part of the job, as the delay table shows it.
// Without withCurves, ir, magDb and phaseDeg stay empty (for a summary: no copies).
std::vector<SweepResult> exportSweepResults (const SweepResultMap& results, const ChannelColourMap& overrides,
                                             bool withCurves = true);

// The same list made later: the call takes what it needs now (the impulses and raw curves
// shared, not copied), the function it returns makes the list on any thread,
// whatever the store holds by then.
std::function<std::vector<SweepResult>()> exportSweepResultsLater (const SweepResultMap& results,
                                                                   const ChannelColourMap& overrides);

// What an imported record may hold: the sample rates the program measures at, and
// magnitudes and phases no measurement gives beyond (a phase is stored wrapped, but an
// unwrapped one of a long delay is still a phase).
constexpr double importedSampleRateMin = 8000.0;
constexpr double importedSampleRateMax = 768000.0;
constexpr float importedMagnitudeLimitDb = 300.0f;
constexpr float importedPhaseLimitDeg = 1.0e6f;

// The rules an imported record is held to, one by one (importSweepResults applies them;
// a reader that names what it leaves out applies the same ones first):
// - the record is taken only with a sample rate in importedSampleRateMin .. Max and a
//   finite delay and SNR;
bool importedRecordTaken (double sampleRate, float delayMs, float snrDb);
// - an impulse response with a sample that is not finite is emptied;
bool importedImpulseTaken (const std::vector<float>& ir);
// - magnitude and phase are emptied together when either holds a value that is not finite
//   or beyond its limit above, they differ in length, or they hold fewer than 2 bins (none
//   when both are empty or both can be taken);
enum class ImportedCurvesFault { none, notFinite, beyondLimit, lengthsDiffer, tooShort };
ImportedCurvesFault importedCurvesFault (const std::vector<float>& magDb, const std::vector<float>& phaseDeg);
// - a level that is not finite or beyond importedMagnitudeLimitDb becomes not known.
bool importedLevelTaken (float levelDb);

// A store made from an exchanged list (a later record of the same id replaces an
// earlier one); display curves equal the raw ones (reprocess them for display), or stay
// empty without displayCurves (for a caller that makes them anyway: no copy). A list
// handed over (a temporary, std::move) gives up its curves instead of copying them. Records
// and curves are held to the rules above. `dropped`, when given, receives the number of
// records dropped or repaired.
SweepResultMap importSweepResults (std::vector<SweepResult> list, int* dropped = nullptr, bool displayCurves = true);
