#pragma once

#include <limits>
#include <utility>

// The range a chart shows on a linear axis (time, level), and the gestures on it that
// such charts share, the counterpart of FrequencyView: a press remembers the range, a
// drag pans it from there so that the value under the mouse follows it, the wheel and
// the zoom buttons scale it about a value. Each gesture is held to the limits the chart
// gives with it (a chart may hold its wheel and its buttons to different limits). A plain
// member of its chart; message thread only.
class LinearView
{
public:
    struct Limits
    {
        static constexpr float unbounded = std::numeric_limits<float>::infinity();

        float lowestMin = -unbounded, highestMin = unbounded;  // where the lower end may lie
        float lowestMax = -unbounded, highestMax = unbounded;  // where the upper end may lie
        float minSpan = 0.0f;                                  // the narrowest range

        // The range [min, max] held to these limits: each end is limited to its interval,
        // then the upper end is raised to min + minSpan when closer (so that the range is
        // never inverted, whatever the ends' intervals).
        std::pair<float, float> hold (float min, float max) const noexcept;

        // No bounds on the ends, only the narrowest range.
        static Limits narrowest (float span) noexcept
        {
            Limits limits;
            limits.minSpan = span;
            return limits;
        }
    };

    LinearView (float min, float max) noexcept;

    // Shows this range as it is (a reset to the chart's whole data or default view).
    void set (float min, float max) noexcept;

    // Scales the range about anchor (0.8 in, 1.25 out): min = a - (a - min) x factor,
    // max = a + (max - a) x factor; or about its middle.
    void zoomAbout (float anchor, float factor, const Limits& limits) noexcept;
    void zoomAboutMiddle (float factor, const Limits& limits) noexcept;

    // A press remembers the range; a drag then shows it moved by `pixels` along an axis
    // `length` pixels long, counted in the direction in which values grow on screen (so
    // that the value under the mouse follows it). A length below 2 pixels is ignored.
    void press() noexcept;
    void dragBy (float pixels, float length, const Limits& limits) noexcept;
    void dragBy (float pixels, float length) noexcept;  // not held

    // The value a fraction 0 .. 1 of the way from min to max.
    float valueAt (float fraction) const noexcept { return min + fraction * (max - min); }

    float getMin() const noexcept { return min; }
    float getMax() const noexcept { return max; }

private:
    float min, max;
    float pressedMin, pressedMax;
};
