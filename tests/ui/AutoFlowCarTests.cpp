#include <gtest/gtest.h>

#include "engine/analysis/SweepResults.h"
#include "engine/tuning/TargetCurve.h"
#include "guide/AutoFlowEvaluation.h"
#include "session/ReportText.h"
#include "session/SessionConversions.h"
#include "session/SessionFile.h"
#include "tests/engine/CarSweep.h"
#include "tests/ui/AutoModeTestSupport.h"
#include "tests/ui/ShellAppSupport.h"
#include "tests/ui/ShellTestSupport.h"

#include <functional>

#include <optional>

// The car's model runs in this process (compiled into this binary by
// AcousticsJackTests.cpp): the drivers are measured as the screens measure them, without
// an audio device.
#include "tests/virtualcar/CarModel.h"

// The guided steps judging what was measured in the virtual car.
//
// The level steps with drivers of different kinds:
// the level-match step (11) and its DSP gains, and the left/right step (16). Each driver
// plays the time-alignment screen's sweep (1 s, 0.7 of full scale) through its own filters
// at a known gain; its result goes through the sweep store, its export and the session
// record as on the screen. Before, the steps compared the level each curve is referenced
// to, 1 kHz for a mid-woofer and the mean within 10 dB of the maximum for a subwoofer or a
// tweeter: equal mid-woofers and subwoofer read 3.2 dB apart, a right mid-woofer 6 dB hot
// beside two tweeters 6.5 dB (with the left one turned down 0.5 dB), and the left/right
// step averaged a subwoofer into the left side and passed a pair 6 dB apart.

using AutoFlow::Verdict;
using automodetest::numberAfter;

namespace
{
    juce::String u (const char* text) { return juce::String::fromUTF8 (text); }

    struct Driver
    {
        const char* id;
        std::string filters;
        double gainDb;
    };

    const std::string midWoofer = carsweep::lr24Low (3000.0);
    const std::string tweeter = carsweep::lr24High (3000.0);
    const std::string subwoofer = carsweep::lr24Low (80.0);

    Session::Data measuredCar (const std::vector<Driver>& drivers)
    {
        carsweep::noMicCalibration();
        const auto sweep = makeResponseSweep (carsweep::rate, 1000, 20.0, 20000.0);
        SweepResultMap store;
        for (const auto& d : drivers)
        {
            const auto car = "output out_1 delay_ms 3 gain_db " + std::to_string (d.gainDb) + d.filters;
            const auto a = carsweep::measure (car, 0, 1, sweep, 0.7);
            EXPECT_TRUE (a.valid) << d.id;
            store[d.id] = makeSweepChannelResult (a);
        }
        Session::Data data;
        for (const auto& r : exportSweepResults (store, {}))
            data.channels.push_back (Session::channelFromSweepResult (r));
        return data;
    }

    Verdict judge (int kind, const Session::Data& data)
    {
        AutoFlow::Context context;
        context.session = data;
        for (const auto& s : AutoFlow::steps())
            if (s.checkKind == kind)
                return AutoFlow::evaluate (s, context);
        ADD_FAILURE() << "no step of kind " << kind;
        return {};
    }

    // Sweeps of mid-woofers in the virtual car, loaded into the sweep screen: Linkwitz-Riley
    // slopes at 70 Hz and 3 kHz, and what each channel adds to them.
    void loadMidWooferSweeps (MainComponent& main, const std::vector<std::pair<juce::String, std::string>>& added)
    {
        const std::string slopes = " biquad highpass 70 0.7071068 biquad highpass 70 0.7071068" + carsweep::lr24Low (3000.0);
        const auto sweep = makeResponseSweep (carsweep::rate, 1000, 20.0, 20000.0);
        SweepResultMap store;
        for (const auto& [id, more] : added)
            store[id] = makeSweepChannelResult (carsweep::measure ("output out_1 delay_ms 3" + slopes + more, 0, 1, sweep, 0.7));
        main.getSweepPanel()->loadResults (exportSweepResults (store, {}));
    }

    // The channel-target step's index among the guided mode's steps (-1: none).
    int channelTargetStep()
    {
        for (size_t i = 0; i < AutoFlow::steps().size(); ++i)
            if (AutoFlow::steps()[i].checkKind == 10)
                return (int) i;
        return -1;
    }

    double gainOf (const std::vector<Driver>& drivers, const juce::String& name)
    {
        for (const auto& d : drivers)
            if (AutoFlow::channelDisplayName (d.id, {}) == name)
                return d.gainDb;
        ADD_FAILURE() << name;
        return 0.0;
    }
}

// Step 11: the quietest driver is the reference and every other one is turned down to it;
// the gains advised are the car's differences within 0.3 dB, whatever the drivers' filters.
TEST (AutoFlowCar, LevelMatchAdvisesTheCarsGainDifferencesForEveryKindOfDriver)
{
    struct Case
    {
        const char* name;
        std::vector<Driver> drivers;
    };
    const Case cases[] = {
        { "two equal mid-woofers and an equal subwoofer",
          { { "fl_mw", midWoofer, -12.0 }, { "fr_mw", midWoofer, -12.0 }, { "sub_c", subwoofer, -12.0 } } },
        { "the right mid-woofer 6 dB hot, two tweeters",
          { { "fl_mw", midWoofer, -12.0 }, { "fr_mw", midWoofer, -6.0 }, { "fl_tw", tweeter, -12.0 }, { "fr_tw", tweeter, -12.0 } } },
        { "a subwoofer 4 dB hot, a tweeter 2.5 dB quieter than the mid-woofers",
          { { "fl_mw", midWoofer, -12.0 }, { "fr_mw", midWoofer, -12.0 }, { "fl_tw", tweeter, -14.5 }, { "sub_l", subwoofer, -8.0 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto v = judge (8, measuredCar (c.drivers));
        double quietest = 1e9, loudest = -1e9;
        for (const auto& d : c.drivers)
        {
            quietest = std::min (quietest, d.gainDb);
            loudest = std::max (loudest, d.gainDb);
        }

        EXPECT_EQ (v.state, Verdict::ok) << v.headline;
        EXPECT_NEAR (numberAfter (v.headline, u ("채널 간 차이 ")), loudest - quietest, 0.3) << v.headline;
        ASSERT_EQ (v.details.size(), (int) c.drivers.size()) << v.details.joinIntoString ("\n");
        for (const auto& line : v.details)
        {
            const auto name = line.upToFirstOccurrenceOf (" : ", false, false);
            const double advised = line.contains (u ("그대로 (기준)")) ? 0.0 : numberAfter (line, u ("DSP 게인 "));
            EXPECT_NEAR (advised, quietest - gainOf (c.drivers, name), 0.3) << line;
        }
    }
}

// Step 16: left and right drivers of the same kind compared pair by pair; a driver
// without a partner on the other side is left out of the comparison and named.
TEST (AutoFlowCar, LeftRightComparesDriversOfTheSameKindPairByPair)
{
    const auto reflections = u ("레벨을 맞춰도 남는 차이는 유닛 위치와 반사 때문입니다. 좁은 딥은 EQ로 메우지 마세요.");
    const auto leftOut = u ("서브우퍼 좌 : 반대쪽에 같은 종류의 유닛이 없어 좌/우 비교에서 뺐습니다.");
    struct Case
    {
        const char* name;
        std::vector<Driver> drivers;
        Verdict::State state;
        const char* headline;      // up to the number
        double headlineDb;
        std::vector<std::pair<const char*, double>> details; // text up to a number, the number (NaN: none)
    };
    const double none = std::nan ("");
    const Case cases[] = {
        { "equal pair, equal subwoofer",
          { { "fl_mw", midWoofer, -12.0 }, { "fr_mw", midWoofer, -12.0 }, { "sub_c", subwoofer, -12.0 } },
          Verdict::ok, "좌/우 평균 레벨 차이 ", 0.0, {} },
        { "a pair 6 dB apart beside a subwoofer on the left",
          { { "fl_mw", midWoofer, -6.0 }, { "fr_mw", midWoofer, -12.0 }, { "sub_l", subwoofer, -12.0 } },
          Verdict::warn, "좌/우 레벨 차이가 가장 큰 유닛 짝은 ", 6.0,
          { { "프론트 좌측 미드우퍼 : DSP 게인 ", -6.0 }, { reflections.toRawUTF8(), none }, { leftOut.toRawUTF8(), none } } },
        { "the right mid-woofer 6 dB hot, equal tweeters",
          { { "fl_mw", midWoofer, -12.0 }, { "fr_mw", midWoofer, -6.0 }, { "fl_tw", tweeter, -12.0 }, { "fr_tw", tweeter, -12.0 } },
          Verdict::warn, "좌/우 레벨 차이가 가장 큰 유닛 짝은 ", 6.0,
          { { "프론트 우측 미드우퍼 : DSP 게인 ", -6.0 }, { "프론트 좌측 트위터 / 프론트 우측 트위터 : 그대로 (차이 ", 0.0 },
            { reflections.toRawUTF8(), none } } },
        { "both pairs 5 dB hot on the right: one trim for the side",
          { { "fl_mw", midWoofer, -12.0 }, { "fr_mw", midWoofer, -7.0 }, { "fl_tw", tweeter, -15.0 }, { "fr_tw", tweeter, -10.0 } },
          Verdict::warn, "좌/우 평균 레벨 차이가 ", 5.0,
          { { "오른쪽이 더 큽니다 — DSP에서 오른쪽 그룹을 ", 5.0 }, { reflections.toRawUTF8(), none } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto v = judge (9, measuredCar (c.drivers));
        EXPECT_EQ (v.state, c.state) << v.headline;
        EXPECT_TRUE (v.headline.startsWith (u (c.headline))) << v.headline;
        EXPECT_NEAR (numberAfter (v.headline, u (c.headline)), c.headlineDb, 0.3) << v.headline;
        ASSERT_EQ (v.details.size(), (int) c.details.size()) << v.details.joinIntoString ("\n");
        for (int i = 0; i < v.details.size(); ++i)
        {
            const auto& [text, db] = c.details[(std::size_t) i];
            EXPECT_TRUE (v.details[i].startsWith (u (text))) << v.details[i];
            if (! std::isnan (db))
                EXPECT_NEAR (numberAfter (v.details[i], u (text)), db, 0.3) << v.details[i];
            else
                EXPECT_EQ (v.details[i], u (text));
        }
    }
}

// Step 9 reads the distortion screen's result. A clean driver in white noise at -40 dBFS
// has no worst THD and no worst rub & buzz: nothing stood above the limit the noise sets,
// which the step names as the result gives it ("< L%"). Before, the step wrote "최대 THD
// 0.00% @ 0 Hz" and "Rub & Buzz 0.00% @ 0 Hz". A car of 1.00 % THD (a cubic term alone)
// in quiet reads its THD and no rub & buzz.
TEST (AutoFlowCar, UnitCheckSaysWhenNoDistortionStandsAboveTheLimit)
{
    struct Case
    {
        const char* car;
        double thdPct; // 0: nothing above the limit
    };
    const Case cases[] = { { "output out_1 delay_samples 300 noise_db -40", 0.0 },
                           { "output out_1 delay_samples 300 poly 0 0.65979 noise_db -70", 1.0 } };

    const auto sweep = makeBandSweep (carsweep::rate, 2000, 20.0, 20000.0);
    std::vector<float> drive (sweep.sweep.size() + 24000, 0.0f);
    for (std::size_t i = 0; i < sweep.sweep.size(); ++i)
        drive[i] = 0.25f * sweep.sweep[i];

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.car);
        const auto r = analyseSweepDistortion (deconvolveSweep (carsweep::throughCar (c.car, { drive.data() }, drive.size()), sweep), sweep);
        ASSERT_TRUE (r.valid);
        const auto data = Session::dataFromScreens (ReferenceLevels::getInstance(), {}, {}, r, "Out: 1", AcousticsResult {});
        const auto v = judge (11, data);
        ASSERT_GE (v.details.size(), 3) << v.details.joinIntoString ("\n");
        EXPECT_EQ (v.details[0], u ("측정 채널: Out: 1"));
        if (c.thdPct > 0.0)
        {
            EXPECT_TRUE (v.details[1].startsWith (u ("최대 THD "))) << v.details[1];
            EXPECT_NEAR (numberAfter (v.details[1], u ("최대 THD ")), c.thdPct, 0.1 * c.thdPct) << v.details[1];
            EXPECT_FALSE (v.details[1].endsWith (" 0 Hz")) << v.details[1];
            EXPECT_EQ (v.state, Verdict::ok) << v.headline;
        }
        else
        {
            EXPECT_TRUE (v.details[1].startsWith (u ("최대 THD < "))) << v.details[1];
            EXPECT_FALSE (v.details[1].contains ("@")) << v.details[1];
            EXPECT_EQ (v.state, Verdict::warn) << v.headline;
        }
        EXPECT_TRUE (v.details[2].startsWith (u ("Rub & Buzz < "))) << v.details[2];
    }
}

// A level the job does not know is no level. Two equal tweeters at -20 dB and two equal
// mid-woofers at -12 dB measured in the car; the right tweeter's level then reaches the
// steps from a file as a file written before levels were kept holds it ("levelDb" 0,
// nothing else): it is not known. The level-match step (11) and the left/right step (16)
// leave it out and name it; the other drivers are compared as measured. Before, the
// right tweeter compared as a level of 0 dB: "좌/우 평균 레벨 차이가 ..." with the right
// group to be turned down, and a spread of 20 dB. A level of exactly 0 dB, saved by this
// program, reads back as a level and is compared.
TEST (AutoFlowCar, LevelStepsLeaveOutALevelTheJobDoesNotKnow)
{
    const std::vector<Driver> drivers { { "fl_tw", tweeter, -20.0 }, { "fr_tw", tweeter, -20.0 },
                                        { "fl_mw", midWoofer, -12.0 }, { "fr_mw", midWoofer, -12.0 } };
    const auto measured = measuredCar (drivers);
    const auto unknownLine = u ("프론트 우측 트위터 : 측정 레벨을 모릅니다");

    const auto throughFile = [] (Session::Data data, std::optional<float> rightTweeter)
    {
        for (auto& c : data.channels)
            if (c.id == "fr_tw")
                c.levelDb = rightTweeter;
        Session::Data loaded;
        juce::String error;
        EXPECT_TRUE (Session::fromJsonText (loaded, Session::toJsonText (data, "2026-12-15T10:00:00.000+00:00"), error)) << error;
        return loaded;
    };

    {
        SCOPED_TRACE ("the right tweeter's level not known");
        const auto loaded = throughFile (measured, std::nullopt);
        const auto text = Session::toJsonText (loaded, "x");
        EXPECT_FALSE (text.contains ("levelKnown")) << "an unknown level is written as files have always held it";
        for (const auto& c : loaded.channels)
            EXPECT_EQ (c.levelDb.has_value(), c.id != "fr_tw") << c.id;

        const auto lr = judge (9, loaded);
        EXPECT_EQ (lr.state, Verdict::ok) << lr.headline << "\n" << lr.details.joinIntoString ("\n");
        EXPECT_LT (numberAfter (lr.headline, u ("좌/우 평균 레벨 차이 ")), 0.3) << lr.headline;
        EXPECT_TRUE (lr.details.joinIntoString ("\n").contains (unknownLine)) << lr.details.joinIntoString ("\n");
        for (const auto& line : lr.details)
            EXPECT_FALSE (line.contains (u ("내리세요"))) << line;

        const auto match = judge (8, loaded);
        EXPECT_EQ (match.state, Verdict::ok) << match.headline;
        EXPECT_NEAR (numberAfter (match.headline, u ("채널 간 차이 ")), 8.0, 0.3) << match.headline;
        int named = 0;
        for (const auto& line : match.details)
        {
            named += line.startsWith (unknownLine) ? 1 : 0;
            EXPECT_FALSE (line.startsWith (u ("프론트 우측 트위터 : DSP")) || line.startsWith (u ("프론트 우측 트위터 : 그대로")))
                << line;
        }
        EXPECT_EQ (named, 1) << match.details.joinIntoString ("\n");
    }

    {
        SCOPED_TRACE ("the right tweeter at exactly 0 dB");
        const auto loaded = throughFile (measured, 0.0f);
        for (const auto& c : loaded.channels)
            if (c.id == "fr_tw")
                EXPECT_EQ (c.levelDb, std::optional<float> (0.0f));
        const auto lr = judge (9, loaded);
        EXPECT_EQ (lr.state, Verdict::warn) << lr.headline;
        EXPECT_FALSE (lr.details.joinIntoString ("\n").contains (unknownLine));
    }
}

// Step 12 judges each channel's sweep as the channel-target screen shows it: one curve,
// one score, one advice. Two mid-woofers measured in the virtual car (Linkwitz-Riley
// slopes at 70 Hz and 3 kHz, the right one with a 1 kHz resonance), scored on the screen
// and in step 12: with no target applied (the screen scores against the default target,
// the step took the target screen's unapplied draft, flat), with a tilt chosen on the
// screen for one channel, and with a target applied. Before, the step read 96/87 where
// the screen showed 99/88, with other advice.
TEST (AutoFlowCar, ChannelTargetStepScoresEachSweepAsTheScreenDoes)
{
    shelltest::useProgramFonts();
    shelltest::useScratchSettings();
    carsweep::noMicCalibration();
    MainComponent main;
    main.setVisible (true);

    loadMidWooferSweeps (main, { { "fl_mw", "" }, { "fr_mw", " biquad peaking 1000 6 3" } });

    auto* screen = main.getChannelTargetPanel();
    const int index = channelTargetStep();
    ASSERT_GE (index, 0);
    const AutoFlow::Step* step = &AutoFlow::steps()[(size_t) index];

    struct Case
    {
        const char* name;
        std::function<void()> setUp;
    };
    const Case cases[] = {
        { "no target applied", [] {} },
        { "a brighter tilt for the right mid-woofer", [&] { screen->scoring.adjustments["fr_mw"] = { 1.0f, 0.0f }; } },
        { "a target applied", [&]
          {
              auto* target = main.getTargetPanel();
              target->curveBox.setSelectedId (TargetCurve::harmanInCar2018, juce::sendNotificationSync);
              target->applyButton.triggerClick();
              testsupport::runMessageLoopFor (20);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.setUp();
        main.showPanel ("channel_target");
        const auto verdict = AutoFlow::evaluate (*step, main.buildAutoContext());
        for (const char* id : { "fl_mw", "fr_mw" })
        {
            SCOPED_TRACE (id);
            screen->scoring.selected = { id };
            screen->refreshSelection();
            // The screen's scoring arrives from its scoring thread.
            ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return ! screen->scoringPending(); }, 30000));
            const auto& shown = screen->result;
            ASSERT_TRUE (shown.showsScore()) << shown.infoText;
            ASSERT_EQ (shown.curve, ChannelTargetScoring::Curve::sweep);

            juce::String expected = AutoFlow::channelDisplayName (id, {}) + " : "
                                    + juce::String (ChannelTargetScoring::shownScore (shown.evaluation.score)) + u ("점");
            if (shown.hasCorrections())
            {
                const auto& first = shown.evaluation.corrections.front();
                // The step's own number texts (the screen's box writes the frequency its own way).
                const auto hz = first.frequencyHz >= 1000.0f ? Session::fixedText (first.frequencyHz / 1000.0, 2) + " kHz"
                                                             : Session::wholeText (first.frequencyHz) + " Hz";
                expected << u ("  → 먼저 ") << hz << " " << (first.gainDb > 0.0f ? "+" : "") << Session::fixedText (first.gainDb, 1) << " dB";
            }
            else
            {
                expected << u ("  (손댈 곳 없음)");
            }
            std::printf ("  %s / %s: screen \"%s\"\n", c.name, id, expected.toRawUTF8());
            EXPECT_TRUE (verdict.details.contains (expected)) << verdict.details.joinIntoString (" | ").toRawUTF8();
        }
    }
}

// The guided mode judges a step off the message thread: the channel-target step scores a
// sweep against the crossover designer's band, fitting the driver's model with the
// designed filters fixed, and the message thread fits nothing while "확인하고 다음" is
// answered. The verdict shown is the step's judgement of the program as it is (this test
// judges it itself).
TEST (AutoFlowCar, TheChannelTargetStepIsJudgedOffTheMessageThread)
{
    shelltest::useProgramFonts();
    shelltest::useScratchSettings();
    carsweep::noMicCalibration();
    MainComponent main;
    main.setVisible (true);

    loadMidWooferSweeps (main, { { "fl_mw", "" } });
    main.getChannelsPanel()->setActiveChannels ({ "fl_mw" });
    auto* xover = main.getXoverPanel();
    xover->selectChannel ("fl_mw");
    xover->hpFreqSlider.setValue (70.0, juce::sendNotificationSync);
    xover->lpFreqSlider.setValue (3000.0, juce::sendNotificationSync);
    ChannelTarget::Band band;
    ASSERT_TRUE (xover->getChannelXover ("fl_mw", band));
    ASSERT_EQ (band.lpHz, 3000.0f);

    const int index = channelTargetStep();
    ASSERT_GE (index, 0);

    main.startAutoMode();
    automodetest::pickStep (main, index);
    automodetest::closeEveryModal();
    const auto fitsBefore = PassBand::fitsOnThisThread();
    automodetest::judgeStep (main);
    EXPECT_EQ (PassBand::fitsOnThisThread(), fitsBefore) << "a fit on the message thread";
    auto* guide = automodetest::newestGuide();
    ASSERT_NE (guide, nullptr);
    EXPECT_EQ (main.getCurrentAutoStep(), index);

    const auto fitsOfTheTest = PassBand::fitsOnThisThread();
    const auto expected = AutoFlow::evaluate (AutoFlow::steps()[(size_t) index], main.buildAutoContext());
    EXPECT_GT (PassBand::fitsOnThisThread(), fitsOfTheTest) << "the judgement fits a model: the work the message thread is spared";
    EXPECT_NE (expected.state, AutoFlow::Verdict::notJudged) << expected.headline;
    EXPECT_EQ (guide->getVerdict().state, expected.state);
    EXPECT_EQ (guide->getVerdict().headline, expected.headline);
    EXPECT_EQ (guide->getVerdict().details, expected.details);
    EXPECT_EQ (main.getAutoStepStates()[(size_t) index], expected.state);
    automodetest::closeEveryModal();
}
