/*
 * Turns a time base and sample rate into buffer lengths, then picks and measures the stretch of
 * samples to draw. The window length feeds both the copy length and the frame pick, which runs the
 * trigger search and applies the mode's rules to its result. Nothing is kept between calls, so the
 * caller passes in whether a single shot is already done.
 */
#include "engine/analysis/ScopeFrames.h"

#include <algorithm>
#include <cmath>
#include <limits>

int scopeWindowSamples (double msPerDiv, double sampleRate) noexcept
{
    const double samples = msPerDiv * 0.001 * sampleRate * 10.0;
    // The negated test also catches NaN, which a plain samples <= 0 would let through to the cast.
    if (! (samples > 0.0))
        return 0;
    // Limiting comes before the cast because converting a double beyond int's range is undefined.
    return (int) std::min (samples, (double) std::numeric_limits<int>::max());
}

int scopeCaptureSamples (double sampleRate) noexcept
{
    const double four = 4.0 * sampleRate;
    return std::max (four > 0.0 && four < 1.0e9 ? (int) four : 0, 48000);
}

int scopeCopySamples (int window, double sampleRate) noexcept
{
    window = std::max (window, 0);
    const int shortest = (int) std::ceil (std::max (sampleRate, 0.0) * 0.1);
    const int longest = (int) std::ceil (std::max (sampleRate, 0.0) * 0.5);
    // A 480-sample window at 48000 Hz gets the 4800 minimum as its span, so 5280 are copied. The
    // sum is formed in long long because a window near INT_MAX would overflow int before the cap
    // applies.
    const int span = std::clamp (window, shortest, std::max (shortest, longest));
    return (int) std::min<long long> ((long long) window + span, scopeCaptureSamples (sampleRate));
}

ScopeTriggerSearch findScopeTrigger (const float* ch1, int n, int window, float level) noexcept
{
    ScopeTriggerSearch result;
    const int excess = n - window;
    if (ch1 == nullptr || excess <= 1)
        return result;

    for (int i = excess; i >= 1; --i)
    {
        // Strict on the left only, so a plateau at the level counts once: 0.1, 0.5, 0.5 with level
        // 0.5 matches at the first 0.5.
        if (ch1[i - 1] < level && level <= ch1[i])
        {
            result.start = i;
            result.triggered = true;
            return result;
        }
    }
    result.start = excess;
    return result;
}

ScopeFramePick pickScopeFrame (const float* ch1, int n, int window, float level, ScopeTriggerMode mode,
                               bool singleDone) noexcept
{
    ScopeFramePick pick;
    window = std::min (window, n);
    if (window <= 0 || (mode == ScopeTriggerMode::single && singleDone))
        return pick;

    // The window was cut to n above, so a short buffer gives a start of 0 and is shown whole,
    // except in normal mode, which needs a crossing.
    const auto search = findScopeTrigger (ch1, n, window, level);
    if (mode == ScopeTriggerMode::normal && ! search.triggered)
        return pick;

    pick.start = search.start;
    pick.triggered = search.triggered;
    pick.count = std::min (n - search.start, window);
    pick.take = pick.count > 0;
    return pick;
}

std::vector<float> scopeMathFrame (const std::vector<float>& ch1, const std::vector<float>& ch2, int mode)
{
    std::vector<float> out;
    if (ch1.empty() || ch1.size() != ch2.size())
        return out;

    out.resize (ch1.size());
    for (size_t i = 0; i < ch1.size(); ++i)
        out[i] = mode == 0 ? ch1[i] - ch2[i] : mode == 1 ? ch1[i] + ch2[i] : ch1[i] * ch2[i];
    return out;
}

ScopeLevels measureScopeFrame (const std::vector<float>& frame) noexcept
{
    ScopeLevels levels;
    if (frame.empty())
        return levels;

    const auto [lo, hi] = std::minmax_element (frame.begin(), frame.end());
    double sumSquares = 0.0; // a float sum drifts over the 96000 samples of a long frame
    for (auto v : frame)
        sumSquares += (double) v * (double) v;
    levels.peakToPeak = *hi - *lo;
    levels.rms = (float) std::sqrt (sumSquares / (double) frame.size());
    return levels;
}
