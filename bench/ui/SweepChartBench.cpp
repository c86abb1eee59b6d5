#include <benchmark/benchmark.h>

#include "app/TolmLookAndFeel.h"
#include "engine/dsp/DspHelpers.h"
#include "engine/analysis/SweepResults.h"
#include "panels/charts/SweepChart.h"

#include <cmath>
#include <random>

// One paint of each view of the time-alignment charts at 1230 x 700 (the report size)
// with all 19 channels measured (the 4 s cases also with 38, to show the growth per trace): 12240-sample impulses and, as the screen hands them
// over, 65537-bin magnitude and phase curves (1 s sweeps at 48 kHz) or, the "4s" cases,
// 262145-bin ones (4 s sweeps).

namespace
{
    constexpr int channels = 19;
    constexpr int irSamples = 12240;
    constexpr int bins1s = 65537, bins4s = 262145;
    constexpr double fs = 48000.0;

    SweepChart::Trace impulseTrace (int c)
    {
        std::mt19937 rng ((unsigned) c + 1);
        std::normal_distribution<float> noise (0.0f, 1.0f);
        SweepChart::Trace t;
        const double delayMs = 2.0 + 0.3 * c;
        for (int i = 0; i < irSamples; ++i)
        {
            const double ms = (i - 240) * 1000.0 / fs;
            const float decay = (float) std::exp (-std::abs (ms) / 8.0);
            t.x.push_back ((float) (ms + delayMs));
            t.y.push_back (i == 240 ? 1.0f : 0.3f * decay * noise (rng) + 0.001f * noise (rng));
        }
        return t;
    }

    // A room's bumps plus per-bin scatter; unsmoothed is the worst case for drawing,
    // smoothed by 1/6 octave is what the screen shows by default.
    SweepChart::Trace frequencyTrace (int c, int bins, bool phase, bool wrapping, bool smoothed)
    {
        std::mt19937 rng ((unsigned) c + 100);
        std::normal_distribution<float> scatter (0.0f, phase ? 20.0f : 3.0f);
        SweepChart::Trace t;
        const double peakMs = 5.0 + 0.01 * c;
        for (int k = 1; k < bins; ++k)
        {
            const double hz = k * fs * 0.5 / (bins - 1);
            t.x.push_back ((float) hz);
            if (! phase)
            {
                t.y.push_back ((float) (6.0 * std::sin (std::log (hz) * 3.0 + c)) + scatter (rng) - 0.3f * c);
            }
            else
            {
                double deg = 40.0 * std::sin (std::log (hz) * 2.0 + c) + scatter (rng);
                if (wrapping)
                    deg -= 360.0 * hz * peakMs / 1000.0;
                deg = std::remainder (deg, 360.0);
                t.y.push_back ((float) deg);
            }
        }
        if (smoothed)
        {
            auto full = t.y;
            full.insert (full.begin(), full.front()); // the 0 Hz bin the screen leaves out
            if (phase)
                smoothPhase (full, fs, 1.0f / 6.0f, nullptr);
            else
                smoothMagnitudeDb (full, 1.0f / 6.0f, BinZero::followsBinOne);
            t.y.assign (full.begin() + 1, full.end());
        }
        return t;
    }

    // `panning`: the view moves by about a pixel before each paint, as while dragging, so
    // the chart's fixed picture (grid, axes) is drawn again every time.
    void paintView (benchmark::State& state, int kind, bool smoothed, bool wrapping = false, bool panning = false, int bins = bins1s,
                    int traces = channels)
    {
        TolmLookAndFeel lookAndFeel;
        SweepChart chart;
        chart.setLookAndFeel (&lookAndFeel);
        chart.setBounds (0, 0, 1230, 700);
        chart.setKind (kind);

        for (int c = 0; c < traces; ++c)
        {
            auto t = kind == SweepChart::Impulse ? impulseTrace (c) : frequencyTrace (c, bins, kind == SweepChart::Phase, wrapping, smoothed);
            t.colour = 0xff000000u | ((juce::uint32) (0x3050a0 + c * 0x0a1f13) & 0xffffffu);
            t.label = "Channel " + juce::String (c + 1);
            chart.setTrace ("ch" + juce::String (c).paddedLeft ('0', 2), t);
        }
        if (kind == SweepChart::Impulse)
            chart.fitTimeRange (2.0f, 2.0f + 0.3f * (channels - 1));

        juce::Image image (juce::Image::ARGB, 1230, 700, true);
        {
            juce::Graphics g (image);
            chart.paintEntireComponent (g, true);
        }
        const float step = kind == SweepChart::Impulse ? 0.07f : 1.006f;
        int paints = 0;
        for (auto _ : state)
        {
            if (panning)
            {
                auto v = chart.getView();
                const bool back = (paints++ / 50) % 2 == 1;
                if (kind == SweepChart::Impulse) { v.xMin += back ? -step : step; v.xMax += back ? -step : step; }
                else { v.xMin *= back ? 1.0f / step : step; v.xMax *= back ? 1.0f / step : step; }
                chart.setView (v);
            }
            juce::Graphics g (image);
            chart.paintEntireComponent (g, true);
            benchmark::ClobberMemory();
        }
        chart.setLookAndFeel (nullptr);
    }
}

static void BM_SweepChartPaintImpulse (benchmark::State& state)   { paintView (state, SweepChart::Impulse, false); }
// 1/6-octave smoothing, the screen's default.
static void BM_SweepChartPaintFrequency (benchmark::State& state) { paintView (state, SweepChart::Frequency, true); }
static void BM_SweepChartPaintPhase (benchmark::State& state)     { paintView (state, SweepChart::Phase, true); }
// Unsmoothed ("None"): every bin scatters, the most ink the curves can take.
static void BM_SweepChartPaintFrequencyRaw (benchmark::State& state) { paintView (state, SweepChart::Frequency, false); }
static void BM_SweepChartPaintPhaseRaw (benchmark::State& state)     { paintView (state, SweepChart::Phase, false); }
// The phase as measured, unsmoothed: it wraps every 200 Hz, so it is drawn in hundreds
// of strokes.
static void BM_SweepChartPaintPhaseAsMeasured (benchmark::State& state) { paintView (state, SweepChart::Phase, false, true); }
// While dragging: each paint with a new view.
static void BM_SweepChartPaintFrequencyPanning (benchmark::State& state) { paintView (state, SweepChart::Frequency, true, false, true); }
static void BM_SweepChartPaintImpulsePanning (benchmark::State& state)   { paintView (state, SweepChart::Impulse, false, false, true); }

// The same views with the curves of 4 s sweeps, each still and while dragging, with 19
// traces and with 38 (the argument).
static void BM_SweepChartPaintFrequency4s (benchmark::State& state)   { paintView (state, SweepChart::Frequency, true, false, false, bins4s, (int) state.range (0)); }
static void BM_SweepChartPaintPhase4s (benchmark::State& state)       { paintView (state, SweepChart::Phase, true, false, false, bins4s, (int) state.range (0)); }
static void BM_SweepChartPaintFrequencyRaw4s (benchmark::State& state) { paintView (state, SweepChart::Frequency, false, false, false, bins4s, (int) state.range (0)); }
static void BM_SweepChartPaintPhaseRaw4s (benchmark::State& state)    { paintView (state, SweepChart::Phase, false, false, false, bins4s, (int) state.range (0)); }
static void BM_SweepChartPaintPhaseAsMeasured4s (benchmark::State& state) { paintView (state, SweepChart::Phase, false, true, false, bins4s, (int) state.range (0)); }
static void BM_SweepChartPaintFrequencyPanning4s (benchmark::State& state) { paintView (state, SweepChart::Frequency, true, false, true, bins4s, (int) state.range (0)); }
static void BM_SweepChartPaintPhasePanning4s (benchmark::State& state) { paintView (state, SweepChart::Phase, true, false, true, bins4s, (int) state.range (0)); }
static void BM_SweepChartPaintFrequencyRawPanning4s (benchmark::State& state) { paintView (state, SweepChart::Frequency, false, false, true, bins4s, (int) state.range (0)); }
static void BM_SweepChartPaintPhaseRawPanning4s (benchmark::State& state) { paintView (state, SweepChart::Phase, false, false, true, bins4s, (int) state.range (0)); }
static void BM_SweepChartPaintPhaseAsMeasuredPanning4s (benchmark::State& state) { paintView (state, SweepChart::Phase, false, true, true, bins4s, (int) state.range (0)); }

BENCHMARK (BM_SweepChartPaintImpulse)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SweepChartPaintFrequency)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SweepChartPaintPhase)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SweepChartPaintFrequencyRaw)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SweepChartPaintPhaseRaw)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SweepChartPaintPhaseAsMeasured)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SweepChartPaintFrequencyPanning)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SweepChartPaintImpulsePanning)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SweepChartPaintFrequency4s)->Arg (19)->Arg (38)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SweepChartPaintPhase4s)->Arg (19)->Arg (38)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SweepChartPaintFrequencyRaw4s)->Arg (19)->Arg (38)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SweepChartPaintPhaseRaw4s)->Arg (19)->Arg (38)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SweepChartPaintPhaseAsMeasured4s)->Arg (19)->Arg (38)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SweepChartPaintFrequencyPanning4s)->Arg (19)->Arg (38)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SweepChartPaintPhasePanning4s)->Arg (19)->Arg (38)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SweepChartPaintFrequencyRawPanning4s)->Arg (19)->Arg (38)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SweepChartPaintPhaseRawPanning4s)->Arg (19)->Arg (38)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SweepChartPaintPhaseAsMeasuredPanning4s)->Arg (19)->Arg (38)->Unit (benchmark::kMillisecond);

// What a screen's refresh costs the chart: all 19 traces of 4 s sweeps set again, with the
// points they already hold (a refresh after another channel's result or a colour change),
// or with new points (every trace measured again: the points are mapped and summarised).
static void setTraces4s (benchmark::State& state, bool samePoints)
{
    SweepChart chart;
    chart.setBounds (0, 0, 1230, 700);
    chart.setKind (SweepChart::Frequency);
    std::vector<SweepChart::Trace> sets[2];
    for (int c = 0; c < channels; ++c)
    {
        auto t = frequencyTrace (c, bins4s, false, false, true);
        t.label = "Channel " + juce::String (c + 1);
        sets[0].push_back (t);
        for (auto& y : t.y)
            y += 0.5f;
        sets[1].push_back (t);
    }
    int round = 0;
    for (auto _ : state)
    {
        const auto& set = sets[samePoints ? 0 : (round++ & 1)];
        for (int c = 0; c < channels; ++c)
            chart.setTrace ("ch" + juce::String (c).paddedLeft ('0', 2), set[(size_t) c]);
    }
}
static void BM_SweepChartSetSameTraces4s (benchmark::State& state) { setTraces4s (state, true); }
static void BM_SweepChartSetNewTraces4s (benchmark::State& state)  { setTraces4s (state, false); }
BENCHMARK (BM_SweepChartSetSameTraces4s)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SweepChartSetNewTraces4s)->Unit (benchmark::kMillisecond);
