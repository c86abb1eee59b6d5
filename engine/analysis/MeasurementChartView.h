#pragma once

#include <cstdint>
#include <vector>

// View maths of the sound meter's measurement charts: the axis ranges of each view, their
// limits, zooming and spectrogram frames (their colours are the charts' own, see
// SpectrogramRenderer). Plain values, any thread.
enum class MeasurementView
{
    impulse = 0,
    magnitude,
    phase,
    coherence,
    groupDelay,
    spectrum,
    spectrogram
};

struct MeasurementChartRange
{
    MeasurementView view = MeasurementView::magnitude;
    float xMin = 20.0f, xMax = 20000.0f, yMin = -80.0f, yMax = 15.0f;

    bool isLogFrequency() const noexcept { return view != MeasurementView::impulse; }
};

// The default range of the view: Impulse -5..20 ms around the peak (time 0) and
// -1.2..1.2, so that the peak and the first reflections fill the chart; the others 20..20000 Hz
// with Magnitude/Spectrum -80..15 dB, Phase -180..180, Coherence 0..1, Group Delay
// -20..20 ms, Spectrogram -90..0 dB.
void resetView (MeasurementChartRange& range);

// Holds the range inside the view's limits; oldXMin is xMin before the change that is
// being clamped (a logarithmic x range stays at least 5 % wide above it).
void clampView (MeasurementChartRange& range, float oldXMin);

// The zoom buttons: factor 0.8 zooms in, 1.25 out. X about the geometric (logarithmic
// views) or arithmetic (Impulse) centre, Y about the middle; both end with clampView.
void zoomViewX (MeasurementChartRange& range, float factor);
void zoomViewY (MeasurementChartRange& range, float factor);

// One spectrogram frame from a dB spectrum of n = N/2 + 1 bins at sampleRate: rows of
// 1/24 octave from 20 Hz to 20 kHz (239 rows), each the largest bin value it covers, at
// least -120 dB. A spectrum of 8 values or fewer gives its first min(n, 512) values.
std::vector<float> spectrogramFrame (const std::vector<float>& spectrumDb, double sampleRate);
