#include "guide/AutoFlowEvaluation.h"
#include "panels/setup/LRLevelPanel.h"
#include "panels/setup/LevelMatchPanel.h"
#include "tests/ui/LevelScreensTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

// The guided level step judges the levels saved on the level screens by the outputs they
// were played on: two rows played on the same output measured the same loudspeakers, so
// the step fails and names each row's output instead of passing with a difference of
// 0 dB. Rows on outputs of their own compare by their levels. Both level screens, on a car
// whose second output is 4 dB quieter than its first.

namespace
{
    using AutoFlow::Verdict;

    juce::String utf8Text (const char* text) { return juce::String::fromUTF8 (text); }

    // 20 log10 (0.630957) = -4.000 dB.
    const std::vector<float> outputGainsFourDbApart { 1.0f, 0.630957f };

    const AutoFlow::Step& levelStep()
    {
        return AutoFlow::steps()[(size_t) AutoFlow::indexOf ("levelmatch")];
    }

    // -1 for "Out: All", else the zero-based output.
    int comboIdFor (int output) { return output < 0 ? 1 : output + 2; }

    struct LevelStepCase
    {
        const char* what;
        int firstOutput, secondOutput;          // where the first and the second row play
        Verdict::State state;
        const char* headlineHas;
        std::vector<const char*> detailsHave;   // each in some detail line
    };

    const std::vector<LevelStepCase> levelStepCases {
        { "both rows on every output", -1, -1, Verdict::fail, "같은 출력으로 재생해 저장한 행은 두 채널로 비교할 수 없습니다",
          { "재생 출력 Out: All", "'Out: All'은 모든 출력으로 동시에 재생합니다" } },
        { "both rows on output 1", 0, 0, Verdict::fail, "같은 출력으로 재생해 저장한 행은 두 채널로 비교할 수 없습니다",
          { "재생 출력 Out: 1" } },
        { "each row on its own output", 0, 1, Verdict::ok, "채널 간 차이 4.0 dB", { "DSP 게인 -4.0 dB", "그대로 (기준)" } },
    };

    void expectLevelStepVerdict (const Verdict& v, const LevelStepCase& c, const char* screen, const juce::StringArray& names)
    {
        SCOPED_TRACE (juce::String (screen) + ": " + c.what);
        EXPECT_EQ (v.state, c.state) << v.headline;
        EXPECT_TRUE (v.headline.contains (utf8Text (c.headlineHas))) << v.headline;
        if (c.state == Verdict::fail)
        {
            EXPECT_TRUE (v.headline.startsWith (screen)) << v.headline;
        }
        for (const auto* text : c.detailsHave)
        {
            bool found = false;
            for (const auto& line : v.details)
                found = found || line.contains (utf8Text (text));
            EXPECT_TRUE (found) << text << " in\n" << v.details.joinIntoString ("\n");
        }
        // Every row is named: with its output when the step fails.
        for (const auto& name : names)
        {
            bool found = false;
            for (const auto& line : v.details)
                found = found || line.startsWith (name + " : ");
            EXPECT_TRUE (found) << name << " in\n" << v.details.joinIntoString ("\n");
        }
    }

    // Every row hears the same stretch of noise, so that only the outputs' gains differ.
    void restartLevelStepNoise (LevelProbeControls& controls)
    {
        controls.probe.random.setSeed (7);
        controls.probe.pink.reset();
    }

    struct LevelStepOnLevelMatch : public leveltest::ScreenTest<LevelMatchPanel>
    {
        LevelStepOnLevelMatch() : ScreenTest (outputGainsFourDbApart) {}

        // Chooses the output, then plays the row until a full window is measured, saves, stops.
        void measure (const char* id, int output)
        {
            panel.controls.outputCombo.setSelectedId (comboIdFor (output), juce::sendNotificationSync);
            restartLevelStepNoise (panel.controls);
            panel.playRow (id);
            tick (0.8);
            panel.saveRow (id);
            panel.playRow (id);
        }
    };

    struct LevelStepOnLRLevel : public leveltest::ScreenTest<LRLevelPanel>
    {
        LevelStepOnLRLevel() : ScreenTest (outputGainsFourDbApart) {}

        // A row plays on its own choice, made while it plays (a choice made before Play
        // gives way to the row's own).
        void measure (const char* id, int output)
        {
            restartLevelStepNoise (panel.controls);
            panel.playRow (id);
            panel.controls.outputCombo.setSelectedId (comboIdFor (output), juce::sendNotificationSync);
            tick (0.8);
            panel.saveRow (id);
            panel.playRow (id);
        }
    };
}

TEST_F (LevelStepOnLevelMatch, RowsOnTheSameOutputAreNeverComparedAsTwoChannels)
{
    ASSERT_NE (car.device, nullptr);
    panel.setEnabledChannels ({ "fl_mw", "fr_mw" });
    for (const auto& c : levelStepCases)
    {
        panel.clear();
        measure ("fl_mw", c.firstOutput);
        measure ("fr_mw", c.secondOutput);
        AutoFlow::Context context;
        context.levelMatchReadings = panel.savedLevels();
        ASSERT_EQ (context.levelMatchReadings.size(), 2u) << c.what;
        EXPECT_EQ (context.levelMatchReadings[0].output, c.firstOutput) << c.what;
        EXPECT_EQ (context.levelMatchReadings[1].output, c.secondOutput) << c.what;
        expectLevelStepVerdict (AutoFlow::evaluate (levelStep(), context), c, "Channel Level Match",
                       { utf8Text ("프론트 좌측 미드우퍼"), utf8Text ("프론트 우측 미드우퍼") });
    }
}

TEST_F (LevelStepOnLRLevel, RowsOnTheSameOutputAreNeverComparedAsTwoChannels)
{
    ASSERT_NE (car.device, nullptr);
    for (const auto& c : levelStepCases)
    {
        panel.clear();
        measure ("fl", c.firstOutput);
        measure ("fr", c.secondOutput);
        AutoFlow::Context context;
        context.lrLevelReadings = panel.savedLevels();
        ASSERT_EQ (context.lrLevelReadings.size(), 2u) << c.what;
        EXPECT_EQ (context.lrLevelReadings[0].output, c.firstOutput) << c.what;
        EXPECT_EQ (context.lrLevelReadings[1].output, c.secondOutput) << c.what;
        expectLevelStepVerdict (AutoFlow::evaluate (levelStep(), context), c, "L/R Level", { "Front Left", "Front Right" });
    }
}

// A level saved on an output it no longer plays on keeps the output it was measured on:
// the choice changed while the row was not yet measured again does not relabel it.
TEST_F (LevelStepOnLevelMatch, ASavedLevelKeepsTheOutputItWasMeasuredOn)
{
    ASSERT_NE (car.device, nullptr);
    panel.setEnabledChannels ({ "fl_mw", "fr_mw" });
    measure ("fl_mw", 0);
    panel.controls.outputCombo.setSelectedId (comboIdFor (1), juce::sendNotificationSync);
    panel.playRow ("fl_mw");
    panel.playRow ("fl_mw");   // stopped before a window on output 2 was measured
    panel.saveRow ("fl_mw");
    const auto saved = panel.savedLevels();
    ASSERT_EQ (saved.size(), 1u);
    EXPECT_EQ (saved[0].output, 0);
}
