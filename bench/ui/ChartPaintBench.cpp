#include <benchmark/benchmark.h>

#include "app/TolmLookAndFeel.h"
#include "panels/charts/PhaseCoherenceStrip.h"
#include "panels/charts/SpectrumDisplay.h"

#include <cmath>
#include <random>

namespace
{
    constexpr int bins = 8193;
    constexpr double sampleRate = 48000.0;

    // A rough room response: a falling slope, some broad bumps and bin-to-bin ripple.
    std::vector<float> spectrum (unsigned seed, float level)
    {
        std::mt19937 rng (seed);
        std::normal_distribution<float> ripple (0.0f, 3.0f);
        std::vector<float> v ((size_t) bins);
        for (size_t i = 0; i < v.size(); ++i)
        {
            const double hz = juce::jmax (1.0, (double) i * sampleRate / 2.0 / (bins - 1));
            v[i] = level - 3.0f * (float) std::log2 (hz / 1000.0) + 6.0f * (float) std::sin (std::log (hz) * 3.0 + seed)
                 + ripple (rng);
        }
        return v;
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
        LoadedDisplay (bool pointMode, bool bars)
        {
            display.setLookAndFeel (&lookAndFeel);
            display.setBounds (0, 0, 1230, 700);
            display.sampleRate = sampleRate;
            display.maxHoldEnabled = true;
            display.barMode = bars;

            const auto freqs = binFrequencies();
            for (int t = 0; t < SpectrumDisplay::numTraces; ++t)
            {
                const auto values = spectrum ((unsigned) t + 1, -30.0f - 6.0f * (float) t);
                if (pointMode)
                    display.setTracePoints (t, freqs, values, juce::Colour (colours[t]), "T", t == 0, false);
                else
                    display.setTrace (t, values, juce::Colour (colours[t]), "T", t == 0, false);
            }
            display.setTrace (0, spectrum (99, -20.0f), juce::Colour (colours[0]), "T", true, false); // max hold differs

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
        for (auto _ : state)
        {
            juce::Graphics g (image);
            c.paintEntireComponent (g, true);
            benchmark::ClobberMemory();
        }
    }
}

// One full paint of the spectrum chart at 1230 x 700 (the report size): six 8193-bin
// traces as lines, max hold of trace 0, a target curve with a +-3 dB band.
static void BM_SpectrumDisplayPaint (benchmark::State& state)
{
    LoadedDisplay loaded (false, false);
    paintLoop (state, loaded.display);
}
BENCHMARK (BM_SpectrumDisplayPaint)->Unit (benchmark::kMillisecond);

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
