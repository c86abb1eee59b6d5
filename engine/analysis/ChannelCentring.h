#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <vector>

// Centring one channel: a noise probe is played three times back to back through the
// outputs of the channel's left side and recorded at the listening seat, then through the
// outputs of its right side. A matched filter finds the probe in each recording and gives
// one arrival delay and one level per side; the left-minus-right differences place the
// channel on a bar from the left end (-1) to the right end (+1) of the dashboard.
//
// A subwoofer blend is judged the same way: the front pair without, then with the
// subwoofer outputs; how much the level rises when the subwoofer joins says whether the
// bass stays with the front stage.
//
// Pure functions on plain records, for the message thread (matchedFilter allocates and
// runs FFTs). A screen plays, records and shows; everything it judges comes from here.
namespace ChannelCentring
{
    // The probe is played this many times back to back in each pass.
    constexpr int probeRepeats = 3;
    // Gain of the probe on the outputs.
    constexpr float probeGain = 0.8f;
    // The level a search with no signal at all reads (20 log10 of the 1e-9 floor).
    constexpr float floorDb = -180.0f;
    // A pass counts as found when its mean peak is at least this many times the RMS of the
    // correlation outside the three search windows.
    constexpr float minPeakToRms = 10.0f;

    // What the matched filter read from one recording.
    struct MatchResult
    {
        bool ok = false;          // at least one search window was searched
        float delayMs = 0.0f;     // mean offset of the peaks from their expected places (0 when not ok)
        float levelDb = 0.0f;     // 20 log10 of the mean peak magnitude, at least floorDb (0 when not ok)
        float peakToRms = 0.0f;   // mean |r| of the integer peaks / RMS of the correlation outside the windows
                                  // (0 when nothing lies outside them or not ok)
    };

    // The result of a row: left minus right (a channel), or without minus with the
    // subwoofer (the blend).
    struct RowResult
    {
        float levelDb = 0.0f;
        float delayMs = 0.0f;
        bool valid = false;
    };

    // Finds `probeRepeats` back-to-back copies of probe in recording by cross-correlation
    // through the FFT (N = the next power of two >= n + m - 1; the correlation of a copy
    // that starts at sample s peaks at s + m - 1). Copy k is searched within +-m/2 samples
    // of (m - 1) + k m (bounds kept within 1 .. N - 2); its peak is the largest |r| (the
    // earlier on a tie), refined by a parabola through its neighbours (on a white probe
    // this is off by up to a quarter sample between two samples). The delay is the mean of
    // the refined offsets; the level is that of the peaks' magnitudes, each the root of the
    // energy of r within 32 samples of the integer peak, so that a copy arriving between
    // two samples reads the same level as one on a sample (a lone integer peak's magnitude
    // is |r| itself). An inverted copy reads like a normal one. Not ok for n < m, m = 0 or no window with
    // lo < hi. A silent recording is ok with the level at floorDb: use passFound.
    MatchResult matchedFilter (const std::vector<float>& recording, const std::vector<float>& probe, double sampleRate);

    // Whether a pass really heard the probe: ok, a level above the floor, and peaks that
    // stand out of the correlation (peakToRms >= minPeakToRms). A silent or unrelated
    // recording (microphone unplugged, wrong input, amplifier muted) is not found.
    bool passFound (const MatchResult& pass) noexcept;

    // Samples recorded in one pass: the three probes, then 0.3 s of decay and latency
    // (probeRepeats m + trunc(0.3 rate)).
    int passLength (int probeLength, double sampleRate) noexcept;

    // The signal of one pass: the probe three times back to back (the gain is applied when
    // it is played).
    std::vector<float> passSignal (const std::vector<float>& probe);

    // Both passes of a row: first minus second when both were found, else not valid.
    RowResult combinePasses (const MatchResult& first, const MatchResult& second) noexcept;

    // Position of a channel from its left-minus-right differences: clamp(delayMs / 0.7 -
    // levelDb / 10, -1, +1). 10 dB louder or 0.7 ms earlier on the left puts it fully left.
    float position (float delayMs, float levelDb) noexcept;
    inline float position (const RowResult& r) noexcept { return position (r.delayMs, r.levelDb); }

    // How far off centre a position is: 0 centred (|p| < 0.15), 1 off (|p| < 0.45), 2 far.
    int grade (float position) noexcept;

    // A position as the bar writes it: "+" for p >= 0, round(p x 100) (halves to even),
    // "%": "+0%", "-30%", "+50%".
    juce::String percentText (float position);

    // The blend's height in its box from the level rise (dB) that the subwoofer brings:
    // clamp(rise / 6, 0, 1); 0 = the image follows the subwoofer (back), 1 = the front
    // keeps the bass.
    float blendHeight (float riseDb) noexcept;

    // The row the blend borrows its left/right position from: 2 (midwoofer) when valid,
    // else 3 (woofer) when valid, else -1. rows holds at least four results.
    int subSourceRow (const RowResult* rows) noexcept;

    // The sorted union of channel lists, without repeats.
    std::vector<int> mergeOutputs (std::initializer_list<std::vector<int>> lists);
}
