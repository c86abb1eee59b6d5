/*
 * Checks the calculations behind the measurement display on hand-made values, without opening an
 * audio device. Chart ranges are reset for a view, then zoomed or clamped. Spectra are reduced to
 * spectrogram rows or smoothed over a fraction of an octave, and analyser settings are derived
 * from FFT order and sample rate. The last tests follow colours and names through a list of stored
 * measurements, where each step depends on the stores, removals and renames before it.
 */
#include "engine/analysis/MeasurementBench.h"
#include "engine/analysis/MeasurementChartView.h"
#include "engine/dsp/DspHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (MeasurementChartView, ResetClampAndZoom)
{
    MeasurementChartRange r;
    r.view = MeasurementView::impulse;
    // The view must be set first: the reset takes its limits from it, -5..20 here and a left edge
    // of 20 for magnitude below.
    resetView (r);
    EXPECT_EQ (r.xMin, -5.0f);   // around the impulse's peak, at 0 ms
    EXPECT_EQ (r.xMax, 20.0f);
    zoomViewX (r, 0.8f);   // "X+" on -5..20 ms: about 7.5 ms, half-width 12.5 -> 10
    EXPECT_NEAR (r.xMin, -2.5f, 1e-4f);
    EXPECT_NEAR (r.xMax, 17.5f, 1e-4f);

    r.view = MeasurementView::magnitude;
    resetView (r);
    zoomViewX (r, 1.25f);   // zooming out stops at 10 Hz and 25 kHz
    EXPECT_GE (r.xMin, 10.0f);
    EXPECT_LE (r.xMax, 25000.0f);
    resetView (r);
    EXPECT_EQ (r.xMin, 20.0f);
    EXPECT_EQ (r.yMin, -80.0f);
    EXPECT_EQ (r.yMax, 15.0f);

    struct Case { MeasurementView view; float yMin, yMax, wantMin, wantMax; };
    // A snap keeps the span: 10..30 moves down by 10 to 0..20, and -60..-20 moves up by 20 to
    // -40..0. Phase loses span instead, from 600 to 440.
    const Case cases[] = {
        { MeasurementView::magnitude, 10.0f, 30.0f, 0.0f, 20.0f },     // dragged above 0: snaps down
        { MeasurementView::magnitude, -60.0f, -20.0f, -40.0f, 0.0f },  // below 0: snaps up
        { MeasurementView::coherence, 0.5f, 0.9f, 0.5f, 0.9f },        // coherence does not snap
        { MeasurementView::phase, -300.0f, 300.0f, -220.0f, 220.0f },  // limits
        { MeasurementView::impulse, 0.0f, 0.05f, 0.0f, 0.2f },         // smallest span
    };
    for (const auto& c : cases)
    {
        MeasurementChartRange v;
        v.view = c.view;
        // Reset before the case's y values go in, since it writes yMin and yMax itself and would
        // overwrite them.
        resetView (v);
        v.yMin = c.yMin;
        v.yMax = c.yMax;
        clampView (v, v.xMin);
        EXPECT_NEAR (v.yMin, c.wantMin, 1e-4f) << (int) c.view;
        EXPECT_NEAR (v.yMax, c.wantMax, 1e-4f) << (int) c.view;
    }
}

TEST (MeasurementChartView, SpectrogramRowsFollowTheSampleRate)
{
    // A single peak bin at 1 kHz: it lands in the row that covers 1 kHz at both rates.
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const int bins = 8193;   // N = 16384
        std::vector<float> s ((size_t) bins, -100.0f);
        // At 48 kHz this is 341.33, rounded to bin 341, whose centre is about 999 Hz.
        const int k = (int) std::lround (1000.0 * 16384.0 / rate);
        s[(size_t) k] = 0.0f;
        const auto frame = spectrogramFrame (s, rate);
        ASSERT_EQ (frame.size(), 239u);
        const auto peakRow = (int) (std::max_element (frame.begin(), frame.end()) - frame.begin());
        // Rows are spaced by logarithm over a factor of 1000 from 20 Hz. Bin 341 at 48 kHz gives
        // about 135.3, and the tolerance of one row covers the fraction.
        const double rowOf1k = std::log (k * rate / 16384.0 / 20.0) / std::log (1000.0) * 239.0;
        EXPECT_NEAR (peakRow, rowOf1k, 1.0) << rate;
        EXPECT_EQ (*std::min_element (frame.begin(), frame.end()), -100.0f);
    }
    // A spectrum this short comes back unchanged instead of being spread over 239 rows.
    EXPECT_EQ (spectrogramFrame ({ 1.0f, 2.0f, 3.0f }, 48000.0), (std::vector<float> { 1.0f, 2.0f, 3.0f }));
    std::vector<float> quiet (1025, -200.0f);
    EXPECT_EQ (spectrogramFrame (quiet, 48000.0).front(), -120.0f);
}

TEST (MeasurementBench, SmoothingAndAnalyserSettings)
{
    // Power mean: a flat curve stays flat; a single 0 dB bin among -100 dB spreads over
    // about a 1/6 octave and bin 0 follows bin 1.
    std::vector<float> flat (1000, -20.0f);
    smoothMagnitudeDb (flat, 1.0f / 6.0f, BinZero::followsBinOne);
    for (float v : flat)
        EXPECT_NEAR (v, -20.0f, 1e-4f);
    std::vector<float> spike (1000, -100.0f);
    spike[500] = 0.0f;
    smoothMagnitudeDb (spike, 1.0f / 12.0f, BinZero::followsBinOne);
    // bin 500 averages bins floor(500 * 2^-1/24) .. floor(500 * 2^1/24) = 485..514 (30)
    EXPECT_NEAR (spike[500], 10.0f * std::log10 ((1.0 + 29e-10) / 30.0), 1e-3f);
    // The window here is about bins 97..102, so the spike at 500 cannot reach it.
    EXPECT_NEAR (spike[100], -100.0f, 1e-3f);
    EXPECT_EQ (spike[0], spike[1]);
    std::vector<float> untouched { 1.0f, 5.0f, 3.0f, 4.0f };
    // Zero width leaves the curve alone, and even bin 0 keeps 1 instead of taking 5 from bin 1.
    smoothMagnitudeDb (untouched, 0.0f, BinZero::followsBinOne);
    EXPECT_EQ (untouched, (std::vector<float> { 1.0f, 5.0f, 3.0f, 4.0f }));
    const auto s = benchAnalyserSettings (14, SpectrumAveraging::lowPass, 0, 48000.0);
    EXPECT_EQ (s.fftOrder, 14);
    // 16384 samples at 48 kHz last 341.3 ms; 85 percent of that, less the 5 ms before the peak, is
    // 285.1. Order 12 fits the same rule: 0.85 * 85.33 - 5 = 67.53.
    EXPECT_NEAR (s.postMs, 285.1f, 0.05f);
    EXPECT_EQ (s.averaging, 0.96f);
    EXPECT_EQ (s.minFrames, 20);
    EXPECT_EQ (s.preMs, 5.0f);
    EXPECT_EQ (s.windowType, 0);
    EXPECT_NEAR (benchAnalyserSettings (12, SpectrumAveraging::fifo, 8, 48000.0).postMs, 67.533f, 0.01f);
    EXPECT_EQ (benchAnalyserSettings (12, SpectrumAveraging::fifo, 8, 48000.0).windowType, 3);
    EXPECT_EQ (benchAnalyserSettings (12, SpectrumAveraging::fifo, 8, 48000.0).averaging, 0.78f);
    // 65536 samples at 8 kHz last 8192 ms, so that rule would give about 6958 ms; the result is
    // capped at 3000.
    EXPECT_EQ (benchAnalyserSettings (16, SpectrumAveraging::off, -1, 8000.0).postMs, 3000.0f);
    EXPECT_EQ (benchAnalyserSettings (16, SpectrumAveraging::off, -1, 8000.0).windowType, 0);
    EXPECT_EQ (benchAnalyserSettings (16, SpectrumAveraging::off, -1, 8000.0).averaging, 0.65f);
    // Orders outside 12..16 are moved to the nearer end.
    EXPECT_EQ (benchAnalyserSettings (9, SpectrumAveraging::off, 0, 48000.0).fftOrder, 12);
    EXPECT_EQ (benchAnalyserSettings (20, SpectrumAveraging::off, 0, 48000.0).fftOrder, 16);
    EXPECT_TRUE (sameSettings (s, benchAnalyserSettings (14, SpectrumAveraging::lowPass, 0, 48000.0)));
    // Just the rate differs, but it changes the derived time after the peak.
    EXPECT_FALSE (sameSettings (s, benchAnalyserSettings (14, SpectrumAveraging::lowPass, 0, 44100.0)));
}

TEST (MeasurementBench, PaletteCycles)
{
    const std::uint32_t ten[] = { 0xfffbbf24, 0xff34d399, 0xfff87171, 0xffa78bfa, 0xff60a5fa,
                                  0xfffd8c73, 0xff2dd4bf, 0xfffca5a5, 0xffff6eb4, 0xffccff00 };
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (nextBenchColour (ten[i]), ten[(i + 1) % 10]);
    EXPECT_EQ (nextBenchColour (0x80fbbf24), 0xff34d399u);   // compared by RGB
    // A colour outside the palette restarts at the first entry.
    EXPECT_EQ (nextBenchColour (0xff123456), 0xfffbbf24u);
    // Store colours repeat sooner than the ten-colour cycle: index 6 is already the first colour
    // again.
    EXPECT_EQ (benchStoreColour (6), 0xfffbbf24u);
    EXPECT_EQ (benchStoreColour (2), 0xfff87171u);
}

TEST (MeasurementBench, StoredNamesStayUnique)
{
    StoredMeasurementList list;
    for (int i = 0; i < 3; ++i)
        list.store ({});
    EXPECT_EQ (list[0].name, "Stored 1");
    EXPECT_EQ (list[2].name, "Stored 3");
    EXPECT_EQ (list[1].colour, 0xff34d399u);

    // After a deletion the next store does not reuse a live name.
    EXPECT_TRUE (list.remove (0));
    EXPECT_FALSE (list.remove (5));
    EXPECT_FALSE (list.remove (-1));
    // Two entries remain, "Stored 2" and "Stored 3", so a name built from the list's size plus one
    // would clash.
    list.store ({});
    EXPECT_EQ (list[2].name, "Stored 4");
    EXPECT_EQ (list[2].colour, 0xffa78bfa);

    using R = StoredMeasurementList::RenameResult;
    EXPECT_EQ (list.rename (0, "  "), R::emptyName);
    EXPECT_EQ (list.rename (0, "Stored 3"), R::nameInUse);
    EXPECT_EQ (list[0].name, "Stored 2");
    // Names are trimmed before comparing, and an entry's own name counts as unchanged, not as in
    // use.
    EXPECT_EQ (list.rename (0, " Stored 2 "), R::unchanged);
    EXPECT_EQ (list.rename (0, " Door open "), R::renamed);
    EXPECT_EQ (list[0].name, "Door open");
    EXPECT_EQ (list.rename (9, "x"), R::noSuchMeasurement);

    // A measurement renamed to a future name: the next store skips it.
    EXPECT_EQ (list.rename (1, "Stored 5"), R::renamed);
    list.store ({});
    EXPECT_EQ (list[3].name, "Stored 6");
    // The skipped name uses up no colour: this is the fifth store and it gets the fifth palette
    // entry, although its name says 6.
    EXPECT_EQ (list[3].colour, 0xff60a5fa);
}
