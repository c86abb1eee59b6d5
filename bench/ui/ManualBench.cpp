#include <benchmark/benchmark.h>

#include "app/PanelInfoTable.h"
#include "guide/ManualPanel.h"

// The manual lays a chapter out again on every size update (measuring) and every repaint
// (measuring while painting); text layouts are not kept. These are the costs of one pass
// of the longest guide chapter ("2. AUTO 모드로 따라 하기") and of a screen chapter with
// its picture (a flat stand-in of 1230 x 780) and callouts, at a content width of 1000.

namespace
{
    struct Manual
    {
        explicit Manual (int chapter)
        {
            panel.getPanelShot = [] (const juce::String&, int w, int h, const juce::StringArray& texts)
            {
                ManualPanel::PanelShot shot;
                shot.image = juce::Image (juce::Image::ARGB, w, h, true);
                int y = 40;
                for (auto& t : texts)
                {
                    shot.buttons[t] = { 60, y, 180, 30 };
                    y += 60;
                }
                return shot;
            };
            panel.selectChapter (chapter);
        }

        ManualPanel panel { panelInfoTable() };
    };

    constexpr int width = 1000;
}

static void BM_ManualMeasure (benchmark::State& state)
{
    Manual manual ((int) state.range (0));
    for (auto _ : state)
        benchmark::DoNotOptimize (manual.panel.layoutContent (nullptr, width));
}
// 1: the guided mode's chapter; 10: "11. Reference Level" (picture with three callouts).
BENCHMARK (BM_ManualMeasure)->Arg (1)->Arg (10)->Unit (benchmark::kMillisecond);

static void BM_ManualPaint (benchmark::State& state)
{
    Manual manual ((int) state.range (0));
    const int height = manual.panel.layoutContent (nullptr, width);
    juce::Image image (juce::Image::RGB, width, height, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        benchmark::DoNotOptimize (manual.panel.layoutContent (&g, width));
    }
}
BENCHMARK (BM_ManualPaint)->Arg (1)->Arg (10)->Unit (benchmark::kMillisecond);
