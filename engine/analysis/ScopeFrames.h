#pragma once

#include <cstdint>
#include <vector>

// The oscilloscope's frame maths: how many samples a time base shows, where a frame
// starts (a rising crossing of the trigger level on CH1), which frames each trigger mode
// shows, the math trace and CH1's peak-to-peak and RMS values. Plain functions on sample
// arrays; no state, no threads of their own.

// Trigger modes of the scope, as the mode box numbers them.
enum class ScopeTriggerMode : int
{
    automatic = 0, // a triggered frame when there is a crossing, else the newest window
    normal = 1,    // only triggered frames: without a crossing the last frame stays
    single = 2     // the first frame taken is frozen until the mode is chosen again
};

// Samples in ten divisions of msPerDiv at sampleRate: whole part of
// msPerDiv * 0.001 * sampleRate * 10, in double precision.
int scopeWindowSamples (double msPerDiv, double sampleRate) noexcept;

// Samples the capture keeps per channel: four seconds, at least 48000.
int scopeCaptureSamples (double sampleRate) noexcept;

// Samples the display copies out of the capture per tick: the window plus the span in
// which the trigger search looks for a crossing before it (one window, at least 100 ms
// and at most 500 ms of samples), no more than the capture keeps.
int scopeCopySamples (int window, double sampleRate) noexcept;

// Where the frame starts in ch1[0 .. n): the largest i from n - window down to 1 with
// ch1[i - 1] < level <= ch1[i] (a rising crossing that still leaves a whole window after
// it). Without a crossing the start is n - window (the newest window); when n - window is
// 1 or less the start is 0 and nothing is searched.
struct ScopeTriggerSearch
{
    int start = 0;
    bool triggered = false;
};
ScopeTriggerSearch findScopeTrigger (const float* ch1, int n, int window, float level) noexcept;

// What one display tick takes from the newest n samples of CH1: take = false when nothing
// is to be drawn (an empty window, a frozen SINGLE frame, NORMAL without a crossing);
// otherwise the frame is ch1[start, start + count).
struct ScopeFramePick
{
    bool take = false;
    bool triggered = false;
    int start = 0;
    int count = 0;
};
ScopeFramePick pickScopeFrame (const float* ch1, int n, int window, float level, ScopeTriggerMode mode,
                               bool singleDone) noexcept;

// The math trace of two equal-length frames: mode 0 ch1 - ch2, 1 ch1 + ch2, any other
// ch1 * ch2. Empty when either frame is empty or their lengths differ.
std::vector<float> scopeMathFrame (const std::vector<float>& ch1, const std::vector<float>& ch2, int mode);

// Peak-to-peak (maximum - minimum) and RMS of a frame, in single precision; zeros for an
// empty frame.
struct ScopeLevels
{
    float peakToPeak = 0.0f;
    float rms = 0.0f;
};
ScopeLevels measureScopeFrame (const std::vector<float>& frame) noexcept;
