#include <benchmark/benchmark.h>

#include "app/TolmLookAndFeel.h"
#include "panels/charts/PhaseCoherenceStrip.h"
#include "panels/charts/SpectrumDisplay.h"
#include "tests/ui/RepaintRecorder.h"

#include <cmath>
#include <random>

namespace
{
    constexpr int bins = 8193;
    constexpr double sampleRate = 48000.0;

    // A rough room response: a falling slope, some broad bumps and, per bin, the scatter of
    // a noise spectrum (5.6 dB). `smoothed` averages the power over 1/12 octave, as the
    // analyser screens show it by default; raw is the worst case for drawing.
    // noiseSeed (when not 0) draws another scatter on the same shape: the next frame of
    // the same noise.
    std::vector<float> spectrum (unsigned seed, float level, bool smoothed, unsigned noiseSeed = 0)
    {
        std::mt19937 rng (noiseSeed != 0 ? noiseSeed : seed);
        std::normal_distribution<float> ripple (0.0f, 5.6f);
        std::vector<float> v ((size_t) bins);
        for (size_t i = 0; i < v.size(); ++i)
        {
            const double hz = juce::jmax (1.0, (double) i * sampleRate / 2.0 / (bins - 1));
            v[i] = level - 3.0f * (float) std::log2 (hz / 1000.0) + 6.0f * (float) std::sin (std::log (hz) * 3.0 + seed)
                 + ripple (rng);
        }

        if (! smoothed)
            return v;

        std::vector<double> sum (v.size() + 1, 0.0);
        for (size_t i = 0; i < v.size(); ++i)
            sum[i + 1] = sum[i] + std::pow (10.0, v[i] / 10.0);

        std::vector<float> out (v.size());
        const double half = std::pow (2.0, 1.0 / 24.0);
        for (size_t i = 0; i < v.size(); ++i)
        {
            const size_t lo = (size_t) ((double) i / half), hi = juce::jmin (v.size() - 1, (size_t) ((double) i * half));
            out[i] = (float) (10.0 * std::log10 ((sum[hi + 1] - sum[lo]) / (double) (hi + 1 - lo)));
        }
        return out;
    }

    std::vector<float> binFrequencies()
    {
        std::vector<float> f ((size_t) bins);
        for (size_t i = 0; i < f.size(); ++i)
            f[i] = (float) ((double) i * sampleRate / 2.0 / (bins - 1));
        return f;
    }

    const juce::uint32 colours[] = { 0xff64d2ff, 0xff30d158, 0xffffd60a, 0xffbf5af2, 0xffff9f0a, 0xffff375f };

    // The chart as an analyser screen shows it: six full traces, max hold, a target band.
    struct LoadedDisplay
    {
        LoadedDisplay (bool pointMode, bool bars, bool smoothed = true)
        {
            display.setLookAndFeel (&lookAndFeel);
            display.setBounds (0, 0, 1230, 700);
            display.sampleRate = sampleRate;
            display.maxHoldEnabled = true;
            display.barMode = bars;

            const auto freqs = binFrequencies();
            for (int t = 0; t < SpectrumDisplay::numTraces; ++t)
            {
                const auto values = spectrum ((unsigned) t + 1, -30.0f - 6.0f * (float) t, smoothed);
                if (pointMode)
                    display.setTracePoints (t, freqs, values, juce::Colour (colours[t]), "T", t == 0, false);
                else
                    display.setTrace (t, values, juce::Colour (colours[t]), "T", t == 0, false);
            }
            if (! pointMode)  // max hold differs from trace 0
                display.setTrace (0, spectrum (99, -20.0f, smoothed), juce::Colour (colours[0]), "T", true, false);

            std::vector<float> tf, td;
            for (int i = 0; i <= 30; ++i)
            {
                tf.push_back (20.0f * std::pow (1000.0f, (float) i / 30.0f));
                td.push_back (-30.0f - 1.0f * (float) i / 3.0f);
            }
            display.setTargetCurve (tf, td);
            display.targetToleranceDb = 3.0f;
        }

        ~LoadedDisplay() { display.setLookAndFeel (nullptr); }

        TolmLookAndFeel lookAndFeel;
        SpectrumDisplay display;
    };

    void paintLoop (benchmark::State& state, juce::Component& c)
    {
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);

        // One paint first: the first use of each typeface loads its glyphs.
        {
            juce::Graphics g (image);
            c.paintEntireComponent (g, true);
        }

        for (auto _ : state)
        {
            juce::Graphics g (image);
            c.paintEntireComponent (g, true);
            benchmark::ClobberMemory();
        }
    }
}

// One full paint of the spectrum chart at 1230 x 700 (the report size): six 8193-bin
// traces as lines (1/12-octave smoothed, the analyser's default), max hold of trace 0,
// a target curve with a +-3 dB band.
static void BM_SpectrumDisplayPaint (benchmark::State& state)
{
    LoadedDisplay loaded (false, false);
    paintLoop (state, loaded.display);
}
BENCHMARK (BM_SpectrumDisplayPaint)->Unit (benchmark::kMillisecond);

// The same with unsmoothed spectra: every drawn point scatters by several dB, the most
// ink a line trace can take.
static void BM_SpectrumDisplayPaintRaw (benchmark::State& state)
{
    LoadedDisplay loaded (false, false, false);
    paintLoop (state, loaded.display);
}
BENCHMARK (BM_SpectrumDisplayPaintRaw)->Unit (benchmark::kMillisecond);

// The same with the six traces given as 8193 (frequency, level) points.
static void BM_SpectrumDisplayPaintPointTraces (benchmark::State& state)
{
    LoadedDisplay loaded (true, false);
    paintLoop (state, loaded.display);
}
BENCHMARK (BM_SpectrumDisplayPaintPointTraces)->Unit (benchmark::kMillisecond);

// The same in bar mode.
static void BM_SpectrumDisplayPaintBars (benchmark::State& state)
{
    LoadedDisplay loaded (false, true);
    paintLoop (state, loaded.display);
}
BENCHMARK (BM_SpectrumDisplayPaintBars)->Unit (benchmark::kMillisecond);

// The analyser screen's chart as it runs: one 8193-bin trace, 1/12-octave smoothed,
// shaded below, at 1230 x 700.
static void BM_SpectrumDisplayPaintAnalyserScreen (benchmark::State& state)
{
    TolmLookAndFeel lookAndFeel;
    SpectrumDisplay display;
    display.setLookAndFeel (&lookAndFeel);
    display.setBounds (0, 0, 1230, 700);
    display.sampleRate = sampleRate;
    display.setTrace (0, spectrum (1, -40.0f, true), juce::Colour (colours[0]), "RTA", true, false);
    paintLoop (state, display);
    display.setLookAndFeel (nullptr);
}
BENCHMARK (BM_SpectrumDisplayPaintAnalyserScreen)->Unit (benchmark::kMillisecond);

// The analyser screen's chart as it runs, frame by frame: each frame the trace takes the
// next spectrum of the same noise (the shape stays, the 1/12-octave scatter changes, as
// the analyser's frames of pink noise do) and the chart repaints what it asks to, as the
// window system does: the asked areas cleared, then painted clipped to them.
// The first argument is the chart's width and height: 1230 x 700, or 1124 x 584, the size
// the analyser screen gives it in a 1440 x 900 window. The variants with a fixed number of
// frames are for instruction counts: (count at 150 frames - count at 50) / 100 is one
// frame's cost, the same on any machine (valgrind --tool=callgrind, see bench/frame-cost.sh).
static void BM_SpectrumDisplayAnalyserScreenFrames (benchmark::State& state)
{
    TolmLookAndFeel lookAndFeel;
    SpectrumDisplay display;
    display.setLookAndFeel (&lookAndFeel);
    if (state.range (0) == 0)
        display.setBounds (0, 0, 1230, 700);
    else
        display.setBounds (0, 0, 1124, 584);
    display.setVisible (true);
    display.sampleRate = sampleRate;

    std::vector<std::vector<float>> frames;
    for (unsigned k = 0; k < 16; ++k)
        frames.push_back (spectrum (1, -40.0f, true, 1000 + k));

    auto& recorder = RepaintRecorder::attachTo (display);
    juce::Image image (juce::Image::ARGB, display.getWidth(), display.getHeight(), true);
    display.setTrace (0, frames[0], juce::Colour (colours[0]), "RTA", true, false);
    recorder.repaintInto (image);
    display.setTrace (0, frames[1], juce::Colour (colours[0]), "RTA", true, false);
    recorder.repaintInto (image);

    size_t next = 2;
    double pixels = 0.0;
    for (auto _ : state)
    {
        display.setTrace (0, frames[next++ % frames.size()], juce::Colour (colours[0]), "RTA", true, false);
        const auto area = recorder.repaintInto (image);
        for (auto r : area)
            pixels += (double) r.getWidth() * r.getHeight();
        benchmark::ClobberMemory();
    }
    state.counters["repaintedShare"] = pixels / ((double) state.iterations() * display.getWidth() * display.getHeight());
    display.setLookAndFeel (nullptr);
}
BENCHMARK (BM_SpectrumDisplayAnalyserScreenFrames)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SpectrumDisplayAnalyserScreenFrames)->Arg (1)->Iterations (50)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SpectrumDisplayAnalyserScreenFrames)->Arg (1)->Iterations (150)->Unit (benchmark::kMillisecond);

// The phase and coherence strip under a 1230-pixel chart with 8193-bin curves.
static void BM_PhaseCoherenceStripPaint (benchmark::State& state)
{
    TolmLookAndFeel lookAndFeel;
    PhaseCoherenceStrip strip;
    strip.setLookAndFeel (&lookAndFeel);
    strip.setBounds (0, 0, 1230, 160);

    std::vector<float> phase ((size_t) bins), coherence ((size_t) bins);
    for (size_t i = 0; i < phase.size(); ++i)
    {
        phase[i] = std::fmod ((float) i * 7.3f, 360.0f) - 180.0f;
        coherence[i] = 0.5f + 0.5f * std::sin ((float) i * 0.01f);
    }
    strip.setData (phase, coherence, sampleRate);

    paintLoop (state, strip);
    strip.setLookAndFeel (nullptr);
}
BENCHMARK (BM_PhaseCoherenceStripPaint)->Unit (benchmark::kMillisecond);
