#pragma once

#include "engine/audio/DeviceTiming.h"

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
    // correlation outside the three search windows,
    constexpr float minPeakToRms = 10.0f;
    // when the part of the recording that the probe explains (matchedFraction) is at least
    // this share of it: a probe 10 dB under noise reads about 0.09, a recording that
    // holds no probe about (1 + matchedBeforeMs + matchedAfterMs) / probe length (0.009 for
    // the 0.6 s probe), whatever its level,
    constexpr float minMatchedFraction = 0.04f;
    // and when the three copies were found at the same lag (within this many ms): a sound
    // that is not the probe puts its three largest correlations anywhere.
    constexpr float maxLagSpreadMs = 0.1f;

    // The correlation taps, around a copy's peak, that count as its matched part: the
    // direct sound and the first reflections and ringing of the car and its drivers.
    constexpr double matchedBeforeMs = 0.5;
    constexpr double matchedAfterMs = 5.0;

    // Where the output can put the probe: a lag of at least -earliestMarginMs, and at most
    // the round trip of the interface plus the sound's way over the largest distance in a
    // car (carDistanceM) and the delay of a driver behind its crossover (driverDelayMs).
    constexpr double earliestMarginMs = 1.0;
    constexpr double carDistanceM = 5.0;
    constexpr double speedOfSound = 343.0;
    constexpr double driverDelayMs = 5.0;

    // The latest lag (ms) at which a pass can hear the probe: the loopback latency (the
    // calibrated one, or the driver's), two device blocks (the run plays and records in
    // the same block, so a round trip takes at least one), carDistanceM at speedOfSound
    // and driverDelayMs.
    double latestArrivalMs (double loopbackLatencyMs, int bufferSize, double sampleRate) noexcept;

    // What the matched filter read from one recording.
    struct MatchResult
    {
        bool ok = false;          // at least one search window was searched
        float delayMs = 0.0f;     // mean offset of the peaks from their expected places (0 when not ok)
        float levelDb = 0.0f;     // 20 log10 of the mean peak magnitude, at least floorDb (0 when not ok)
        float peakToRms = 0.0f;   // mean |r| of the integer peaks / RMS of the correlation outside the windows
                                  // (0 when nothing lies outside them or not ok)
        float matchedFraction = 0.0f; // energy of the matched parts / energy of the recording under the copies
        float lagSpreadMs = 0.0f;     // largest minus smallest integer peak lag of the copies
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
    //
    // With latestMs >= 0 a copy is searched only where the output can put it: from
    // earliestMarginMs before its expected place to latestMs after it (latestArrivalMs).
    //
    // The matched part of a copy is the correlation from matchedBeforeMs before its peak
    // to matchedAfterMs after it; its energy (sum of r^2 / the probe's energy, the energy
    // of the probe passed through the response those taps describe, for a white probe)
    // against the energy of the recording under the copy (the probe's length from the
    // copy's start at the peak's lag) is how much of what the microphone heard there the
    // probe explains.
    MatchResult matchedFilter (const std::vector<float>& recording, const std::vector<float>& probe, double sampleRate,
                               double latestMs = -1.0);

    // Whether a pass really heard the probe: ok, a level above the floor, peaks that stand
    // out of the correlation (peakToRms >= minPeakToRms), a recording that the probe
    // explains (matchedFraction >= minMatchedFraction) and three copies at one lag
    // (lagSpreadMs <= maxLagSpreadMs). A silent or unrelated recording (microphone
    // unplugged, wrong input, amplifier muted, a door, a voice, another probe) is not
    // found.
    bool passFound (const MatchResult& pass) noexcept;

    // The largest difference between the arrivals of two passes that a car allows: the
    // sound's way over the largest distance in it (carDistanceM at speedOfSound). Beyond
    // it the round trip moved between the passes, not the sound.
    constexpr double maxArrivalDifferenceMs = 1000.0 * carDistanceM / speedOfSound;

    // Whether a pair's arrival difference (ms) can come from the car (within
    // maxArrivalDifferenceMs).
    bool arrivalDifferencePlausible (float delayMs) noexcept;

    // The device set-up a pass ran on, and how a second pass's set-up differs from the
    // first's (the round trip, and with it every arrival, moves with the device, its rate,
    // its block size, its latencies and with cycles it skipped: two passes are comparable
    // only on one set-up with none of these changes from the first block of the first
    // pass to the last block of the second).
    struct PassSetUp
    {
        juce::String deviceName;
        double sampleRate = 0.0;
        int bufferSize = 0;  // as the device reported it when the pass started
        int blockSize = 0;   // the size of the pass's last block, as the audio callback got it (0: unknown)
        DeviceTiming::Snapshot timingAtStart, timingAtEnd; // the device's timing in its first and last block
    };
    enum class SetUpChange
    {
        none,
        device,
        sampleRate,
        bufferSize,    // the reported buffer size, or the blocks' size, differs
        periodChanged, // the period changed (and maybe back) during or between the passes
        latency,       // the device's latency changed during or between the passes
        dropout        // the device skipped cycles during or between the passes
    };
    SetUpChange setUpChange (const PassSetUp& first, const PassSetUp& second) noexcept;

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
