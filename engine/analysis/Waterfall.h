#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

// The decay and phase view of one measured channel: the cumulative-spectral-decay map
// (windowed spectra of successive slices of the impulse response), the choice of phase
// curve (as measured, its minimum-phase part or its excess phase, through analysePhase)
// and the texts that go with them.
//
// Pure functions on plain values; meant for the message thread, safe on any thread (the
// slices' transform buffers are kept per thread between calls).
// Spectra and phase curves are on linear bins from 0 Hz to sampleRate / 2 inclusive:
// bin k of n lies at k * sampleRate / (2 (n - 1)) Hz.

// The screen's choices of slice step and total span, in ms (combo-box item id - 1 indexes
// these).
inline constexpr std::array<float, 4> waterfallStepChoicesMs { 5.0f, 10.0f, 20.0f, 50.0f };
inline constexpr std::array<float, 4> waterfallSpanChoicesMs { 200.0f, 500.0f, 1000.0f, 2000.0f };

// Number of grid frequencies of a map row (fLow to 20 kHz, logarithmic).
inline constexpr int waterfallGridPoints = 61;

// How a step setting cuts the impulse response.
struct WaterfallSlicing
{
    bool valid = false;      // false: sample rate, step or span unusable, or a hop under 1 sample
    int hopSamples = 0;      // trunc(step x sampleRate / 1000): samples between slice starts
    int maxSlices = 0;       // trunc(span / step): slices when the response is long enough
    int fftSize = 0;         // smallest power of two >= 4 x hop, limited to 1024 .. 8192
    float lowestHz = 0.0f;   // the frequency of bin 2 of that FFT, at least 20 Hz
};

// The slicing for a sample rate, a step and a span (all positive and finite, or the
// record is not valid).
WaterfallSlicing waterfallSlicing (double sampleRate, float stepMs, float spanMs);

// The cumulative-spectral-decay map.
struct WaterfallMap
{
    // False, with every other field at its default, when the impulse response is empty,
    // the slicing is not valid, or the loudest cell lies below waterfallSilenceDb (a
    // silent or practically silent response, which normalisation would otherwise turn
    // into a full-scale map).
    bool valid = false;
    std::vector<std::vector<float>> rows; // one per slice, waterfallGridPoints dB values, loudest cell 0 dB
    std::vector<float> freqs;             // the grid frequencies, Hz, rising
    float stepMs = 0.0f;                  // time between rows
    int fftSize = 0;                      // FFT size of every slice
    float lowestHz = 0.0f;                // first grid frequency
};

// Loudest cell (dB of the unnormalised FFT magnitude) below which a response counts as
// silent.
inline constexpr float waterfallSilenceDb = -150.0f;

// Slices the impulse response ir (from its first sample) every hop samples, up to
// maxSlices slices or the end of the response, whichever comes first. Slice s is the
// min(length - s x hop, fftSize) samples from s x hop under a periodic Hann window of its
// own length, zero-padded to fftSize; each grid frequency takes the dB magnitude of its
// nearest-below bin (trunc(f / binHz), limited to 1 .. fftSize / 2), floored at -200 dB.
// The rows are then shifted so that the loudest cell is 0 dB.
WaterfallMap computeWaterfall (const std::vector<float>& ir, double sampleRate, float stepMs, float spanMs);

// The status text of a map, e.g. "50 slices  |  10 ms/slice  |  2048-pt window (46.875 Hz min)";
// step and lowest frequency in their shortest decimal form. Empty for an invalid map.
juce::String formatWaterfallSummary (const WaterfallMap& map);

// Heat-map colour (opaque ARGB) of a level a in 0 .. 1 (clamped): a polynomial dark
// violet -> teal -> green map whose brightness rises with a. A cell of v dB (0 dB the
// loudest) is drawn with a = (v + 60) / 60.
uint32_t waterfallLevelColour (float a);

// Which phase curve the phase strip shows.
enum class WaterfallPhaseMode
{
    measured = 1, // "측정 위상"
    minimum = 2,  // "최소위상"
    excess = 3    // "초과위상"
};

struct WaterfallPhaseView
{
    enum class Curve
    {
        none,     // no phase: clear the strip
        measured, // the phase as given
        minimum,  // the minimum phase of the magnitude
        excess    // measured minus minimum phase
    };

    Curve curve = Curve::none;
    std::vector<float> phaseDeg;     // the curve to draw, degrees wrapped to -180 .. 180 (empty for none)
    bool showsDelay = false;         // the delay label shows medianExcessDelayMs; else it is empty
    float medianExcessDelayMs = 0.0f;
};

// The phase strip's curve and delay for a mode. Minimum and excess phase need a valid
// analysePhase of equally long magnitude and phase (at least 8 bins, a positive sample
// rate); without it the measured phase is shown and the delay label is emptied, as it
// is for the measured mode and for no phase at all.
WaterfallPhaseView waterfallPhaseView (const std::vector<float>& magnitudeDb, const std::vector<float>& phaseDeg,
                                       double sampleRate, WaterfallPhaseMode mode);

// "지연 보정 +0.412 ms": the median excess delay with three decimals, "+" when it is >= 0
// (so 0 reads "+0.000 ms", -0.25 reads "-0.250 ms"). Empty when not finite.
juce::String formatExcessDelayLabel (float medianExcessDelayMs);
