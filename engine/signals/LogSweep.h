#pragma once

#include <complex>
#include <cstdint>
#include <vector>

// Exponential sine sweeps: the test signal with its inverse filter, deconvolution of a
// recording into an impulse response, and harmonic distortion from the harmonic impulse
// responses that an exponential sweep leaves ahead of the linear one.
//
// Every routine is pure: inputs by constant reference, a new record by value, any thread.
// The FFT objects (plans) are made once per size and shared between calls and threads, as
// making a large plan costs more than using it; the deconvolution's large work buffers
// are kept per thread and reused from call to call.

// A sweep and its inverse filter, made by makeLogSweep.
struct LogSweep
{
    std::vector<float> sweep;   // amplitude 1, ending in a 5 ms raised-cosine fade-out
    std::vector<float> inverse; // the inverse filter of the faded sweep, same length
    double sampleRate = 0.0;    // Hz
    double durationSec = 0.0;   // the requested duration (ms / 1000), not length / sampleRate
    double startHz = 0.0;
    double endHz = 0.0;
    double fadeInEndHz = 0.0;   // a fade-in ends here (0: the start is not faded); the clean band starts here
    double equalisedEdgeHz = 0.0; // deconvolveSweep equalises the sweep's own response to a minimum-phase
                                  // high-pass at this frequency (see sweepEdgeResponse); 0: not equalised
};

// The deconvolved impulse response of a recording, made by deconvolveSweep.
struct SweepImpulse
{
    // The whole linear convolution of the recording with the inverse filter, padded to a
    // power of two. A sound that reaches the recording d samples after it starts peaks at
    // index d + (sweep length - 1).
    std::vector<float> ir;
    std::int32_t peakIndex = 0;  // the first sample of largest magnitude
    float peakPosition = 0.0f;   // peakIndex refined by parabolic interpolation
    bool valid = false;          // true once a deconvolution has run
    double sampleRate = 48000.0; // always the sweep's rate in a record from deconvolveSweep
    std::int32_t recordingSize = 0; // samples of the recording (0: not known); ir[0 .. recordingSize)
                                    // holds the recording's noise at every frequency
};

// Harmonic distortion per analysed frequency, made by analyseSweepDistortion. The
// vectors have one entry per point, in ascending frequency. Percentages are relative to
// the fundamental.
struct SweepDistortion
{
    bool valid = false;             // at least 5 points
    std::vector<float> freqs;       // Hz
    std::vector<float> thdPct;      // harmonics 2..5
    std::vector<float> h2Pct;
    std::vector<float> h3Pct;
    std::vector<float> h4Pct;
    std::vector<float> h5Pct;
    std::vector<float> rubBuzzPct;  // harmonics 6..10 ("Rub & Buzz")
    // Per point: no harmonic of the group stands distortionClearOfNoiseDb clear of the
    // noise of its own window. The point's value is then the noise-limited bound (the
    // distortion is below it), never a reading; harmonics that stand clear are read as
    // measured, those that do not are left out (0 in h2Pct..h5Pct).
    std::vector<bool> thdAtNoise;
    std::vector<bool> rubBuzzAtNoise;
    // Per point: where the noise can make the value (no harmonic of the group stands
    // clear, or those read stand less than distortionReadingAboveNoiseDb above the noise
    // of their windows), the level the distortion stays below: what was read plus what
    // the noise can add to each harmonic, and the bound of the others. 0 where the value
    // is a firm reading, and where no harmonic of the group was measured at all (above
    // the sweep's band, or outside the impulse).
    std::vector<float> thdLimitPct;
    std::vector<float> rubBuzzLimitPct;
    float worstThdPct = 0.0f;       // largest octave-mean THD of the strong points (see analyseSweepDistortion)
    float worstThdHz = 0.0f;
    float worstRubPct = 0.0f;       // the same for rub & buzz
    float worstRubHz = 0.0f;
    // The sweep's limit, one per group: the most distortion the noise can hide anywhere in
    // the band the worst values come from (the largest level a group's harmonics must
    // reach there to be read). A cell at the noise shows its point's share of it; a worst
    // value counts only above it (distortionWorst). 0 where the noise windows hold nothing.
    float noiseFloorPct = 0.0f;     // THD (harmonics 2..5)
    float rubBuzzFloorPct = 0.0f;   // rub & buzz (harmonics 6..10)
    float firstHz = 0.0f;           // first and last analysed frequency
    float lastHz = 0.0f;
    float strongFromHz = 0.0f;      // first point whose fundamental is within 10 dB of the maximum
    float cleanFromHz = 0.0f;       // no point below: the sweep separates the harmonics from here up (distortionCleanFromHz)
    bool tooFewPoints = false;      // the point loop ran and kept 4 points or fewer
    bool noSignal = false;          // the impulse's peak stands less than distortionPeakAboveNoiseDb above its RMS
};

// A point's distortion counts towards the worst values only when its fundamental stands
// this far above the noise at its frequency: below, the noise itself reads as distortion.
constexpr float distortionSignalAboveNoiseDb = 30.0f;
// A harmonic stands clear of the noise when its power stands at least this far above the
// noise power measured in the same window at the same frequency: its reading then holds
// within 5 %.
constexpr float distortionClearOfNoiseDb = 10.0f;
// A point's reading is firm where the harmonics read stand this far above the noise of
// their windows: even the noise's rare largest swing (ten times its mean power) then moves
// it by a tenth at most. Below, the noise can make much of it (at 20 dB a reading of
// 1.00 % read 1.18 %), and it is shown as the limit the distortion stays below.
constexpr float distortionReadingAboveNoiseDb = 30.0f;
// An octave mean gives the worst values only where it stands this far above the noise
// of its harmonics: the noise then moves it by a few per cent at most, and decides neither
// whether it is read nor whether it is the largest.
constexpr float distortionWorstAboveNoiseDb = 20.0f;
// A run whose deconvolved peak stands less than this above the RMS of the whole impulse
// heard no sweep: noise alone deconvolves into a peak about 17 dB above its RMS, a sweep
// heard through noise 27 dB below it into one more than 50 dB above.
constexpr float distortionPeakAboveNoiseDb = 25.0f;

// The sweep from startHz to endHz of durationMs milliseconds and its inverse filter. The
// sweep ends in a 5 ms raised-cosine fade-out (at most an eighth of its length), and the
// inverse filter is made from the faded sweep, so that its abrupt end leaves no phantom
// harmonics and no ripple at the top of the band; the start is not faded. Never
// fails; at least 16 samples. A request that cannot make a sweep (sampleRate, durationMs
// or startHz not positive, endHz not above startHz, a value not finite) gives a record
// that keeps the requested values but whose sweep and inverse hold only zeros; such an
// inverse makes deconvolveSweep return an invalid impulse.
LogSweep makeLogSweep (double sampleRate, int durationMs, double startHz, double endHz);

// The sweep of a measurement of bandLowHz..endHz: it starts an octave lower, at
// bandLowHz / 2, and fades in over that octave (a raised cosine of the time the sweep
// takes to rise by an octave), and its inverse filter is made from the same faded sweep.
// An abrupt start splatters a click whose harmonic copies read as distortion at the bottom
// of the band, and ripples the magnitude there; started an octave below, bandLowHz..endHz
// is clean. fadeInEndHz is bandLowHz; otherwise as makeLogSweep.
LogSweep makeBandSweep (double sampleRate, int durationMs, double bandLowHz, double endHz);

// The sweep of a response measurement of bandLowHz..bandHighHz, flat over the whole band.
// As makeBandSweep, but it goes on an eighth of an octave past bandHighHz (no further
// than 0.47 of the sample rate), so that its fade-out lies above the band, and its record
// asks deconvolveSweep to equalise it (equalisedEdgeHz at its start, bandLowHz / 2).
//
// Why: a sweep's deconvolved response to itself is not flat near where it is faded. Its
// spectrum at f comes from the few tens of milliseconds around the moment it plays f, so
// a fade-in ending at 20 Hz still pulls 20-30 Hz down and up (-3.4 dB at 20 Hz, +1.6 dB
// at 28 Hz with 0.5 s, -0.8 and +1.0 dB with 1 s), and a fade-out ending at 20 kHz takes
// 20 kHz away. And the zero-phase band edge at 10-20 Hz rings for tens of milliseconds
// before the peak, where an analysis window must stop short of the harmonics' responses
// (see analyseTimeAlignment): cut there, a straight wire read -3.9 dB at 20 Hz and
// +0.56 dB at 46 Hz with 0.5 s, -1.6 dB at 20 Hz and +0.45 dB at 28 Hz with 1 s. A start
// further down or a longer fade-in left 0.3-0.7 dB at 20-30 Hz for 0.5 and 1 s.
// Equalised, the response to itself is the minimum-phase high-pass of sweepEdgeResponse,
// whose ringing lies after the peak only, and which the analysis divides out: a straight
// wire reads flat within 0.1 dB from 20 Hz to 20 kHz with 0.5, 1, 2 and 4 s.
LogSweep makeResponseSweep (double sampleRate, int durationMs, double bandLowHz, double bandHighHz);

// The stretch a sweep measures cleanly, where its own response to itself is flat: from a
// faded start's fadeInEndHz (a response sweep's band, equalised), or a third of an octave
// above an abrupt start (there a straight wire read -4.5 dB at 22 Hz and -0.6 dB at 25 Hz
// from 20 Hz with 2 s); to an eighth of an octave under the end (the fade-out: -4.2 dB at
// the end, -0.8 dB a fourteenth of an octave under it). A driver's band is read over this
// stretch only: the sweep's own roll-off is no filter of the driver's. Both 0 for a record
// that holds no sweep (see makeLogSweep).
double sweepCleanLowHz (const LogSweep& sweep);
double sweepCleanHighHz (const LogSweep& sweep);

// The response that deconvolveSweep leaves of a sweep whose equalisedEdgeHz is set, at hz:
// a fourth-order Butterworth high-pass at equalisedEdgeHz (minimum phase: its ringing
// follows the peak), 1 elsewhere in the band the sweep covers. 1 for a sweep that is not
// equalised.
std::complex<double> sweepEdgeResponse (const LogSweep& sweep, double hz);

// Impulse response of a recording of the played sweep. Invalid (empty ir, the sweep's
// sampleRate) when the recording is shorter than the sweep or the inverse filter is empty
// or silent. For a sweep with equalisedEdgeHz the inverse filter's spectrum is multiplied
// by E = B conj (P) / (|P|^2 + (1e-3 max |P|)^2), P the spectrum of the sweep convolved
// with its inverse less its delay, B = sweepEdgeResponse: the sweep's own response becomes
// B wherever it stands within 60 dB of its maximum, and the response of a system at unit
// gain reads at unit gain (a delta of height 1 for a straight wire).
SweepImpulse deconvolveSweep (const std::vector<float>& recording, const LogSweep& sweep);
// The same into result, whose ir keeps its memory from call to call; false where the other
// gives an invalid impulse. The transform buffers are kept per thread between calls.
bool deconvolveSweep (const std::vector<float>& recording, const LogSweep& sweep, SweepImpulse& result);

// fftSize / 2 + 1 FFT magnitudes of signal[centre - halfWidth, centre + halfWidth) under a
// Hann window of the segment's own length. Empty when the segment holds 8 samples or fewer
// or fftSize is not a power of two of at least 2.
std::vector<float> segmentSpectrum (const std::vector<float>& signal, int centre, int halfWidth, int fftSize);

// The larger of the two bins around hz (bins binHz apart); 0 below bin 1, at or above the
// last bin, for fewer than 2 bins or for binHz not positive.
float magnitudeAt (const std::vector<float>& magnitude, double hz, double binHz);

// The lowest fundamental at which a distortion analysis of this sweep reads the
// harmonics cleanly. Harmonic k's response lies L ln k before the linear one, and its
// window cannot be longer than the gap to its neighbours, so its frequency resolution is
// fixed by the sweep's length. Below this frequency the fundamental's own ringing at the
// bottom of the sweep (where the fade-in ends, or an octave above an abrupt start) leaks
// into the harmonics' windows, and the windows average over fundamentals that the sweep
// played below full level: a linear system read up to 1 % THD, a cubic one 3.0 % for
// 2.28 %. About 36 Hz for the screen's 1 s sweep from 10 Hz, 25 Hz for 2 s and 23 Hz
// for 4 s at 48 kHz; 0 for a sweep record that no sweep could come from.
float distortionCleanFromHz (const LogSweep& sweep);

// Harmonics 2..10 per frequency from an impulse deconvolved with the given sweep, from
// the end of its fade-in (or 1.2 times its start) upwards, but no point below
// distortionCleanFromHz (cleanFromHz; the worst values from it rounded up to a whole
// hertz, as the screen names it). Each harmonic is divided by the fundamental read at
// the same resolution (a window k times as long as harmonic k's) and judged against the
// noise in windows of its own length taken where no response lies (after the linear
// response within the recording, else beyond the tenth harmonic), over a third of an
// octave: it counts only where it stands distortionClearOfNoiseDb clear of it, and then
// reads as measured; a group (THD 2..5, rub & buzz 6..10) with no harmonic clear carries the noise-limited
// bound. Harmonics above the sweep's end are not read. The worst values are the largest
// octave means (each harmonic's power less the noise's, where it stands clear,
// distortionWorstAboveNoiseDb above the noise) at points whose fundamental is within 10 dB of the
// maximum and distortionSignalAboveNoiseDb above the noise; a run
// whose impulse has no peak distortionPeakAboveNoiseDb above its RMS is not valid and says
// noSignal (nothing reached the microphone but noise).
SweepDistortion analyseSweepDistortion (const SweepImpulse& impulse, const LogSweep& sweep);
