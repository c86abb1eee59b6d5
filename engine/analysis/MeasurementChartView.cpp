/*
 * Computes the axis ranges of the measurement charts and condenses spectra into spectrogram rows.
 * A zoom changes one axis and then passes the whole range through clampView, which enforces limits
 * and minimum spans on both axes. Nothing is kept between calls: the caller owns the range, and
 * its view selects the limits and the kind of x axis.
 */
#include "engine/analysis/MeasurementChartView.h"

#include <algorithm>
#include <cmath>

void resetView (MeasurementChartRange& r)
{
    if (r.view == MeasurementView::impulse)
    {
        r.xMin = -5.0f; r.xMax = 20.0f; r.yMin = -1.2f; r.yMax = 1.2f;
        return;
    }
    r.xMin = 20.0f;
    r.xMax = 20000.0f;
    switch (r.view)
    {
        case MeasurementView::phase:       r.yMin = -180.0f; r.yMax = 180.0f; break;
        case MeasurementView::coherence:   r.yMin = 0.0f;    r.yMax = 1.0f;   break;
        case MeasurementView::groupDelay:  r.yMin = -20.0f;  r.yMax = 20.0f;  break;
        case MeasurementView::spectrogram: r.yMin = -90.0f;  r.yMax = 0.0f;   break;
        default:                           r.yMin = -80.0f;  r.yMax = 15.0f;  break;
    }
}

void clampView (MeasurementChartRange& r, float oldXMin)
{
    if (r.isLogFrequency())
    {
        r.xMax = std::max (r.xMax, 1.05f * oldXMin);
        r.xMin = std::clamp (r.xMin, 10.0f, 24000.0f);
        if (r.xMax < 1.05f * r.xMin)
            r.xMax = 1.05f * r.xMin;
        r.xMax = std::min (r.xMax, 25000.0f);
    }
    else
    {
        r.xMax = std::max (r.xMax, r.xMin + 2.0f);
        r.xMin = std::clamp (r.xMin, -2000.0f, 9000.0f);
        if (r.xMax < r.xMin + 2.0f)
            r.xMax = r.xMin + 2.0f;
        r.xMax = std::min (r.xMax, 10000.0f);
    }

    // In each view hi + span is no more than top, so a range widened to its minimum span from a
    // clamped yMin still ends within the limits.
    float span, lo, hi, top;
    switch (r.view)
    {
        case MeasurementView::impulse:    span = 0.2f; lo = -2.0f;   hi = 1.8f;  top = 2.0f;   break;
        case MeasurementView::phase:      span = 20.0f; lo = -220.0f; hi = 180.0f; top = 220.0f; break;
        case MeasurementView::coherence:  span = 0.1f; lo = -0.05f;  hi = 0.9f;  top = 1.05f;  break;
        case MeasurementView::groupDelay: span = 2.0f; lo = -100.0f; hi = 98.0f; top = 100.0f; break;
        default:                          span = 5.0f; lo = -100.0f; hi = 35.0f; top = 40.0f;  break;
    }
    if (r.yMax - r.yMin < span)
        r.yMax = r.yMin + span;
    r.yMin = std::clamp (r.yMin, lo, hi);
    r.yMax = r.yMax < r.yMin + span ? r.yMin + span : std::min (r.yMax, top);

    // A range that lies wholly on one side of zero slides until zero is on its edge, keeping its
    // width: 5..20 becomes 0..15. Coherence is left out, so it can be zoomed to 0.8..1.
    if (r.view != MeasurementView::coherence)
    {
        if (r.yMin > 0.0f)
        {
            r.yMax -= r.yMin;
            r.yMin = 0.0f;
        }
        else if (r.yMax < 0.0f)
        {
            r.yMin -= r.yMax;
            r.yMax = 0.0f;
        }
    }
}

void zoomViewX (MeasurementChartRange& r, float z)
{
    const float old = r.xMin;
    if (r.isLogFrequency())
    {
        // Scales the distances from the centre as ratios: 20..20000 Hz has its centre at 632 Hz, a
        // ratio of 31.6 each way; factor 0.8 makes that 15.8, giving about 40..10024 Hz. xMin must
        // be above zero.
        const double c = std::sqrt ((double) r.xMin * r.xMax);
        r.xMin = (float) std::max (c / std::pow (c / r.xMin, (double) z), 10.0);
        r.xMax = (float) std::min (c * std::pow (r.xMax / c, (double) z), 25000.0);
    }
    else
    {
        const float mid = 0.5f * (r.xMin + r.xMax), half = 0.5f * (r.xMax - r.xMin) * z;
        r.xMin = mid - half;
        r.xMax = mid + half;
    }
    clampView (r, old);
}

void zoomViewY (MeasurementChartRange& r, float z)
{
    const float mid = 0.5f * (r.yMin + r.yMax), half = 0.5f * (r.yMax - r.yMin) * z;
    r.yMin = mid - half;
    r.yMax = mid + half;
    clampView (r, r.xMin);
}

std::vector<float> spectrogramFrame (const std::vector<float>& s, double sampleRate)
{
    const int n = (int) s.size();
    if (n <= 8)
        return std::vector<float> (s.begin(), s.begin() + std::min (n, 512));

    const int rows = std::clamp ((int) (std::log2 (1000.0) * 24.0), 16, 512);
    // n = N/2 + 1 bins from 0 Hz to half the rate: bin width rate / N.
    const double nyquist = (sampleRate > 0.0 ? sampleRate : 48000.0) * 0.5;
    const double binHz = nyquist / (double) (n - 1);
    std::vector<float> frame ((size_t) rows);
    for (int j = 0; j < rows; ++j)
    {
        const double f0 = 20.0 * std::pow (1000.0, (double) j / rows);
        const double f1 = 20.0 * std::pow (1000.0, (double) (j + 1) / rows);
        // Low rows can be narrower than a bin and then repeat it: with 2049 values at 48 kHz a bin
        // is 11.7 Hz wide, and row 0 (20..20.6 Hz) reads bin 1 alone. Rows above half the rate
        // read the last bin.
        const int b0 = std::clamp ((int) (f0 / binHz), 0, n - 1);
        const int b1 = std::clamp ((int) (f1 / binHz), 0, n - 1);
        float v = -120.0f;
        for (int b = b0; b <= b1; ++b)
            v = std::max (v, s[(size_t) b]);
        frame[(size_t) j] = v;
    }
    return frame;
}
