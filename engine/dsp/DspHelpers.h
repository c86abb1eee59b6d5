#pragma once

#include <array>
#include <cstddef>
#include <vector>

// Small DSP routines that many screens share. Spectra and phase curves are vectors of
// N/2 + 1 bins from 0 Hz to half the sample rate: bin i lies at
// i * (sampleRate / 2) / (size - 1) Hz.

// The eight octave-band centres from 63 Hz to 8 kHz.
inline constexpr std::array<float, 8> octaveBandCentres { 63.0f, 125.0f, 250.0f, 500.0f,
                                                          1000.0f, 2000.0f, 4000.0f, 8000.0f };

// The 31 ISO one-third-octave centres from 20 Hz to 20 kHz.
const std::vector<float>& thirdOctaveCentres();

// n band centres: the ISO table for 31, otherwise n log-spaced values from 20 Hz to
// 20 kHz. 0 gives an empty vector, 1 gives { 20 }.
std::vector<float> bandCentresFor (int n);

// Linear interpolation of the curve (xs, ys) at x, held flat beyond both ends.
// 0 when xs is empty or the sizes differ.
float interpolateCurve (const std::vector<float>& xs, const std::vector<float>& ys, float x);

// Power mean in dB of the bins within widthOct octaves around centreHz. binHz is the bin
// spacing; 0 for an empty spectrum or a bin spacing that is not positive and finite.
float bandAverage (const std::vector<float>& spectrumDb, double binHz, float centreHz, float widthOct);

// Adds a pure delay of delayMs to a phase curve (degrees) and wraps it to -180..180.
void addDelayToPhase (std::vector<float>& phaseDeg, double sampleRate, double delayMs);

// What smoothing does with bin 0 (0 Hz), which has no octave around it.
enum class BinZero
{
    kept,          // keeps its value
    followsBinOne  // takes bin 1's smoothed value (a display curve without a step at 0 Hz)
};

// Fractional-octave power-mean smoothing of a dB magnitude curve in place: bin i becomes
// the mean power of bins floor(i * 2^-f/2) .. floor(i * 2^f/2), clamped to 1 .. last.
// False, and nothing changes, for f <= 0, fewer than 4 values, or a curve holding a value
// that is not a number or above maxSmoothedDb (-infinity is a power of 0 and smooths);
// bin 0 as binZero says.
constexpr float maxSmoothedDb = 1000.0f;
bool smoothMagnitudeDb (std::vector<float>& magnitudeDb, float octaveFraction, BinZero binZero = BinZero::kept);

// smoothMagnitudeDb again after a change outside lo..hi: smoothed holds the smoothing of a
// curve that agreed with magnitudeDb on bins lo..hi; the bins whose window reaches outside
// lo..hi become the smoothing of magnitudeDb, the others keep their values (their windows
// hold the same values), and bin 0 becomes magnitudeDb's. The same curve as smoothing
// magnitudeDb whole (to rounding), at the cost of the changed windows only. False, and
// nothing changes, where smoothMagnitudeDb (magnitudeDb) would refuse, for sizes that
// differ, or lo > hi.
bool resmoothMagnitudeDbOutside (const std::vector<float>& magnitudeDb, float octaveFraction,
                                 std::size_t lo, std::size_t hi, std::vector<float>& smoothed);

// Fractional-octave band levels of a dB power spectrum in place: bin i becomes the summed
// power of the same window as smoothMagnitudeDb, the level of the band around it. A tone
// reads its level in its band, and pink noise (whose bins fall 3 dB per octave) reads
// level. False, and nothing changes, where smoothMagnitudeDb would refuse; bin 0 keeps
// its value.
bool bandLevelMagnitudeDb (std::vector<float>& powerDb, float octaveFraction);

// The bins of a Hann-windowed power spectrum (scaled so that a sine's bins sum to its
// level) read as sines, in place: every bin plus toneOffsetDb (the window's equivalent
// noise bandwidth, so that a sine centred on a bin reads its level there), and each peak
// that has the shape of a sine's main lobe (its two neighbours within 1.5 dB of what a
// sine between them would give) raised by the window's scalloping loss at the sine's
// place between the bins, found from the ratio of the peak to its larger neighbour: a
// sine reads its level at its peak bin wherever it lies. Other bins (noise) are only
// offset. Bins that are not finite are left as they are.
void hannBinsAsSines (std::vector<float>& powerDb, float toneOffsetDb);

// Fractional-octave smoothing of a wrapped phase curve in place, by averaging unit
// vectors on a log grid; optional weights (0..1, typically coherence) per bin. False,
// and nothing changes, for f <= 0, fewer than 4 values, a sample rate not above 0 or a
// phase that is not finite.
bool smoothPhase (std::vector<float>& phaseDeg, double sampleRate, float octaveFraction,
                  const std::vector<float>* weights = nullptr);

// Minimum phase (radians) of a dB magnitude curve by the homomorphic (cepstral) method;
// empty for fewer than 4 values or no finite value. Computed in double precision on
// FFTW, in buffers kept per thread between calls.
std::vector<float> minimumPhaseFromMagnitude (const std::vector<float>& magnitudeDb);
// The same into phase (its memory reused); false, and phase empty, where the other gives
// an empty vector.
bool minimumPhaseFromMagnitude (const std::vector<float>& magnitudeDb, std::vector<float>& phase);

// Wraps degrees into -180..180.
float wrapDegrees (float x);

// atan2 (y, x) within 7e-9 radians (4e-7 degrees, far inside a float's last bit near 180
// degrees) at a fraction of the library's cost, for per-bin phases; signed zeros as
// atan2, not a number for a not-a-number or two infinite arguments.
double atan2Close (double y, double x) noexcept;

// Measured phase split into minimum and excess phase, with the excess group delay.
struct PhaseAnalysis
{
    std::vector<float> minimumPhaseDeg;  // degrees, wrapped
    std::vector<float> excessPhaseDeg;   // degrees, wrapped
    std::vector<float> excessGroupDelay; // ms per bin
    float medianExcessDelay = 0.0f;      // ms, over 200..5000 Hz
    bool valid = false;
};

PhaseAnalysis analysePhase (const std::vector<float>& magnitudeDb, const std::vector<float>& phaseDeg,
                            double sampleRate);

//==============================================================================
// Transform sizes, windows, levels and the microphone input: the one copy of each that
// the engine's analysers and the screens use. Free functions without state; safe on any
// thread, and the ones marked noexcept allocate nothing (audio thread).

// log2 of the smallest power of two that is at least n (0 for n <= 1; n up to 2^62).
int fftOrderAtLeast (long long n) noexcept;

// log2 of the largest power of two that is at most n (0 for n <= 1).
int fftOrderAtMost (long long n) noexcept;

// An n-point Hann window, 0.5 (1 - cos (2 pi i / d)), computed in double: symmetric
// (d = n - 1, zero at both ends) or periodic (d = n, for frames analysed as if repeating).
// n = 1 gives { 1 } for the symmetric window; n = 0 gives an empty vector.
std::vector<float> hannWindow (std::size_t n, bool periodic);

// Total power of a dB spectrum in dB: 10 log10 (sum of 10^(v/10) + 1e-20); an empty
// spectrum gives -200.
float spectrumPowerDb (const std::vector<float>& spectrumDb);

// The linear gain of a percent output-level slider: (percent / 100)^2 with percent clamped
// to 0..100 (0 for NaN).
float levelGainForPercent (double percent) noexcept;

// The slider percent (0..100, not snapped) that gives this gain; 0 for a gain <= 0 or NaN.
float levelPercentForGain (double gain) noexcept;

// The microphone's samples in a device callback: the chosen input channel, or the last
// one when the device has fewer inputs (a negative choice is the first); null when the
// device has no inputs. No allocation.
const float* micInputOf (const float* const* inputChannelData, int numInputChannels, int micChannel) noexcept;

// Silences a device callback's outputs: numSamples zeros in every channel that is not
// null. Nothing for a null list or numSamples <= 0. No allocation.
void clearOutputs (float* const* outputChannelData, int numOutputChannels, int numSamples) noexcept;

// How bandLevelDb combines the bins of a band.
enum class BandLevel
{
    powerSum,   // 10 log10 of the summed powers (the band's total level)
    powerMean,  // 10 log10 of the mean power
    dbMean      // the mean of the dB values
};

// The level of the bins lo..hi (inclusive) of a dB spectrum, the one band-level sum that
// every band analysis uses (each chooses its own band edges). The edges are swapped when
// reversed and held inside the spectrum; the power forms add 1e-20 before the logarithm.
// An empty spectrum gives -200 (0 for dbMean).
float bandLevelDb (const std::vector<float>& spectrumDb, int lo, int hi, BandLevel kind);

// The frequencies of n spectrum bins from 0 Hz to sampleRate / 2 (bin i at
// i * (sampleRate / 2) / max (1, n - 1), computed in double): the axis of a one-sided
// spectrum such as a time-alignment result's magnitude. Empty for n = 0.
std::vector<float> linearBinFrequencies (std::size_t n, double sampleRate);

// The index of the first sample of largest magnitude of x[0 .. n) (a later equal one does
// not replace it); 0 for n = 0. The peak of an impulse response.
std::size_t largestMagnitudeIndex (const float* x, std::size_t n) noexcept;

// The offset from the middle point, in steps of the grid, of the vertex of the parabola
// through three equally spaced values (before, at, after): 0.5 (before - after) /
// (before - 2 at + after); 0 when that denominator is within 1e-12 of 0 (a straight line).
// The one refinement of a sampled peak to a position between samples.
double parabolicPeakOffset (double before, double at, double after) noexcept;
