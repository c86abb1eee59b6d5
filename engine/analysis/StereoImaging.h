#pragma once

#include "engine/signals/LogSweep.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

// Left/right imaging: one log sweep is played through the left outputs and recorded at the
// listening seat, then through the right outputs; the two recordings give the level
// difference per fractional-octave band, the arrival difference, where the image sits
// between the two ends of the dashboard, and the regions in which one side is louder.
//
// Pure functions on plain records, for any thread (analyseRecording runs FFTs in buffers it
// keeps per thread between calls; the screen runs it on the analysis thread). A screen
// plays, records and shows; everything it judges comes from here.
namespace StereoImaging
{
    // Why a side has no result.
    enum class Failure : int
    {
        none = 0,           // analysed
        notMeasured,        // the initial record: nothing analysed yet
        recordingTooShort,  // fewer recorded samples than the sweep has
        noSweep,            // the sweep record has no usable inverse filter
        noPeak,             // the deconvolved impulse is silent or not finite
        windowTooShort      // fewer than 64 samples of impulse around the peak
    };

    // The bands of a resolution: centres[k] = 20 * 2^(k / perOctave) Hz (single
    // precision) for k = 0, 1, ... up to 20020 Hz; 30, 60, 120, 240 bands for 1/3, 1/6,
    // 1/12, 1/24 octave.
    struct Bands
    {
        int perOctave = 0;
        std::vector<float> centres;
    };

    // The result of one side.
    struct SideResult
    {
        std::vector<float> power;   // |X_k|^2 of the windowed impulse, bins 0 .. N/2 - 1 of an N-point FFT
        double binHz = 0.0;         // sample rate / N
        std::vector<float> bandLevels; // dB per band centre; NaN while the side is not valid
        float arrivalMs = 0.0f;     // arrival of the impulse (device latency included)
        bool valid = false;
        Failure failure = Failure::notMeasured;
    };

    // A run of neighbouring bands in which one side is louder by at least 1.5 dB.
    struct Region
    {
        float loHz = 0.0f;       // centre of its first band
        float hiHz = 0.0f;       // centre of its last band
        float meanDiffDb = 0.0f; // mean of left - right over its bands; positive = left louder
        int bandCount = 0;
    };

    // The judgement of a pair of sides.
    struct Verdict
    {
        juce::String headline;
        juce::String detail;
        std::uint32_t colour = 0xff9a9aa2; // ARGB
        float position = 0.0f;      // -1 left end of the dashboard, 0 centre, +1 right end
        float levelDiffDb = 0.0f;   // e: mean left - right over the bands of 100 Hz .. 10 kHz
        float arrivalDiffMs = 0.0f; // d: left arrival - right arrival
    };

    // The bands of 1/perOctave octave; no bands for perOctave < 1 or above 96.
    Bands makeBands (int perOctave);

    // Analyses the recording of one side made while `sweep` played (the sweep's sample
    // rate is the recording's). Deconvolves it, takes the arrival from the refined peak
    // (zero delay lies at sweep length - 1), windows 5 ms before to 300 ms after the peak
    // with a half-cosine taper over the last 30 %, and keeps its power spectrum and band
    // levels. On failure the result is not valid, its levels NaN and `failure` says why.
    SideResult analyseRecording (const std::vector<float>& recording, const LogSweep& sweep, const Bands& bands);

    // Band levels of a side from its stored spectrum: 10 log10 of the mean power of the
    // bins within half a band of each centre (bin 0 never counts; a band narrower than a
    // bin uses the one bin at its lower edge). NaN for every band while the side is not
    // valid or has fewer than 2 bins.
    void computeBandLevels (SideResult& side, const Bands& bands);

    // Regions in which one side is louder by at least 1.5 dB in each band, largest
    // |mean| x band count first; empty unless both sides are valid. A band counts only
    // when both of its levels lie within 25 dB of their side's loudest band. A run of
    // bands of one sign becomes a region when it spans at least a quarter octave from
    // first to last centre.
    std::vector<Region> findBiasedRegions (const SideResult& left, const SideResult& right, const Bands& bands);

    // Position, headline, detail text and colour. Centred when |e| <= 1 dB and
    // |d| <= 0.05 ms; position = clamp(d / 0.7 - e / 10, -1, 1). "측정 전" unless both
    // sides are valid.
    Verdict computeVerdict (const SideResult& left, const SideResult& right, const Bands& bands);

    // The correction for a region: which side to turn down by how much (or the other up).
    juce::String regionAdvice (const Region& region);

    // The reason of a failed side for the user, e.g. after "측정 실패"; empty for none.
    juce::String failureText (Failure failure);
}
