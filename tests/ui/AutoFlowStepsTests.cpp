/*
 * Checks the fixed table of guided steps that AutoFlow::steps() returns, and AutoFlow::indexOf(),
 * which turns a step id into a position. The first test compares the steps row by row with a table
 * of expected values, so a change to the flow has to be made in both places. The others look at
 * selected Korean texts, at words the bodies may not contain, and at how exactly an id must match.
 * Positions are zero-based, so index 8 is the ninth step.
 */
#include <gtest/gtest.h>

#include "app/ScreenRegistry.h"
#include "guide/AutoFlowSteps.h"

#include <cstring>
#include <set>

namespace
{
    // One row of what a step must carry. An empty panel means that the step opens no screen, a
    // null backTarget that it offers no way back.
    struct ExpectedStep
    {
        const char* id;
        const char* panel;
        bool required;
        // 0 is what the first test counts as never judged; the judged steps in the table use 1 to
        // 11, each once.
        int checkKind;
        int figure;   // -1: no figure
        const char* backTarget;
    };

    const ExpectedStep expectedSteps[] = {
        { "prep",       "",               true,  0,  -1, nullptr },
        { "device",     "device",         true,  1,   0, nullptr },
        { "reflevel",   "reflevel",       true,  3,   3, nullptr },
        { "noise",      "soundmeter",     false, 2,  -1, nullptr },
        { "channels",   "channels",       true,  4,  -1, nullptr },
        { "xover",      "xover",          true,  5,   5, nullptr },
        { "mic_near",   "",               false, 0,   7, nullptr },
        { "polarity",   "sweep",          true,  6,  -1, nullptr },
        { "unitcheck",  "distortion",     true,  11, -1, "xover" },
        { "mic_seat",   "",               false, 0,   2, nullptr },
        { "levelmatch", "levelmatch",     true,  8,  -1, nullptr },
        { "chtarget",   "channel_target", false, 10,  4, nullptr },
        { "timealign",  "sweep",          true,  7,   6, nullptr },
        { "chcenter",   "channelcenter",  false, 0,   6, nullptr },
        { "xoversum",   "xoveralign",     false, 0,   5, nullptr },
        { "leftright",  "pinknoise",      false, 9,   4, nullptr },
        { "eq",         "eq_recommend",   true,  0,  -1, nullptr },
        { "listen",     "liveeq",         false, 0,  -1, nullptr },
        { "verify",     "session",        false, 0,  -1, nullptr },
    };
}

TEST (AutoFlowSteps, NineteenStepsInOrderWithTheirPanelsRulesFiguresAndBackTargets)
{
    const auto& steps = AutoFlow::steps();
    // ASSERT rather than EXPECT, since the loop indexes both tables with the same i and would read
    // past the end of a shorter one.
    ASSERT_EQ (steps.size(), std::size (expectedSteps));
    EXPECT_EQ (&steps, &AutoFlow::steps()) << "built once";

    int required = 0, neverJudged = 0;
    for (size_t i = 0; i < steps.size(); ++i)
    {
        const auto& s = steps[i];
        const auto& e = expectedSteps[i];
        SCOPED_TRACE (e.id);
        EXPECT_STREQ (s.id, e.id);
        EXPECT_STREQ (s.panel, e.panel);
        EXPECT_EQ (s.required, e.required);
        EXPECT_EQ (s.checkKind, e.checkKind);
        // Figure 0 is a real figure (the device step has it), so -1 has to stand for none, and the
        // number is compared just for steps that have one.
        EXPECT_EQ (s.hasFigure, e.figure >= 0);
        if (e.figure >= 0)
        {
            EXPECT_EQ (s.figure, e.figure);
        }
        if (e.backTarget == nullptr)
            EXPECT_EQ (s.backTarget, nullptr);
        else
            EXPECT_STREQ (s.backTarget, e.backTarget);
        EXPECT_GT (std::strlen (s.title), 0u);
        EXPECT_GT (std::strlen (s.body), 0u);

        // Every panel a step opens is a screen of the program.
        if (std::strlen (s.panel) > 0)
        {
            EXPECT_NE (ScreenRegistry::program().find (s.panel), nullptr);
        }

        // The totals are counted from the real steps and compared with plain numbers, so making a
        // required step optional in the flow and in the expected table still fails here.
        required += s.required ? 1 : 0;
        neverJudged += s.checkKind == 0 ? 1 : 0;
    }
    EXPECT_EQ (required, 10);
    EXPECT_EQ (neverJudged, 8);
}

TEST (AutoFlowSteps, TitlesAndBodiesAreTheGuideTexts)
{
    const auto& steps = AutoFlow::steps();
    EXPECT_EQ (juce::String::fromUTF8 (steps[0].title), juce::String::fromUTF8 ("시작 전 — DSP를 백지 상태로"));
    EXPECT_EQ (juce::String::fromUTF8 (steps[8].title), juce::String::fromUTF8 ("유닛별 소리 확인"));
    EXPECT_EQ (juce::String::fromUTF8 (steps[18].title), juce::String::fromUTF8 ("최종 검증과 리포트"));

    // The unit check's body names the button that its back target gives the guide.
    EXPECT_TRUE (juce::String::fromUTF8 (steps[8].body).contains (juce::String::fromUTF8 ("'크로스오버로 돌아가기'")));

    // The device step recommends what works on this system, and nothing of another one.
    const auto device = juce::String::fromUTF8 (steps[1].body);
    EXPECT_TRUE (device.contains ("JACK"));
    EXPECT_TRUE (device.contains ("ALSA"));
    EXPECT_TRUE (device.contains ("PipeWire"));
    for (auto& step : steps)
    {
        const auto body = juce::String::fromUTF8 (step.body);
        EXPECT_FALSE (body.contains ("ASIO") || body.contains ("WASAPI") || body.contains ("Windows")) << step.id;
        EXPECT_FALSE (body.endsWith ("\n")) << step.id;
        EXPECT_TRUE (body.isNotEmpty());
    }

    // The microphone at the seat points up, as its figure's note says too.
    EXPECT_TRUE (juce::String::fromUTF8 (steps[9].body).contains (juce::String::fromUTF8 ("천장을 향하게")));
}

TEST (AutoFlowSteps, IndexOfFindsIdsExactly)
{
    struct Case { const char* id; int index; };
    // The misses cover an empty id, other letter case, a trailing blank and "sweep", which is the
    // panel of two steps but the id of none.
    const Case cases[] = {
        { "prep", 0 }, { "xover", 5 }, { "unitcheck", 8 }, { "verify", 18 },
        { "", -1 }, { "XOVER", -1 }, { "Xover", -1 }, { "xover ", -1 }, { "sweep", -1 }, { "auto", -1 },
    };
    for (auto& c : cases)
        EXPECT_EQ (AutoFlow::indexOf (c.id), c.index) << "'" << c.id << "'";

    // Every step's id finds its own row; ids are unique.
    std::set<std::string> ids;
    const auto& steps = AutoFlow::steps();
    for (size_t i = 0; i < steps.size(); ++i)
    {
        EXPECT_EQ (AutoFlow::indexOf (steps[i].id), (int) i);
        ids.insert (steps[i].id);
    }
    // A set drops duplicates, so two steps sharing an id would leave it smaller than the step
    // list.
    EXPECT_EQ (ids.size(), steps.size());

    // The one back target names an earlier step.
    EXPECT_LT (AutoFlow::indexOf (steps[8].backTarget), 8);
}
