/*
 * Checks the rules that turn a context of device, noise, calibration, channel and sweep data into
 * a verdict of state, headline and advice. Most tests describe a context by the few fields that
 * matter, let AutoFlow::evaluate judge it with the step of a given check kind, and compare the
 * Korean texts it returns. Builders make synthetic channels whose level, delay, SNR, polarity or
 * spectral tilt is known beforehand, so the expected numbers can be worked out by hand. The
 * channel-target tests build finer spectra, and one of them also scores the same sweep through
 * ChannelTargetScoring to hold the two results together. The last tests call the smaller helpers
 * (measured level, names, sides, mean, colours) directly.
 */
#include <gtest/gtest.h>

#include "engine/tuning/ChannelTargetScoring.h"
#include "guide/AutoFlowEvaluation.h"

#include <cmath>
#include <limits>

using AutoFlow::Verdict;

namespace
{
    // The expected texts are UTF-8 with Korean characters, and juce::String's plain const char*
    // constructor is meant for ASCII only, so each literal has to be decoded here before it is
    // compared or searched for.
    juce::String u (const char* text) { return juce::String::fromUTF8 (text); }

    // Finds the first step in the guide's table that carries this kind. A kind that no step
    // carries gives the first step without any failure, so a mistyped kind shows up only as
    // verdicts that do not match. Use stepWithKind to test such kinds on purpose.
    const AutoFlow::Step& stepOfKind (int kind)
    {
        for (auto& s : AutoFlow::steps())
            if (s.checkKind == kind)
                return s;
        return AutoFlow::steps().front();
    }

    // Lets evaluate see a kind that the table may not contain. The step is a copy, so overwriting
    // its kind leaves the shared table as it was for the other tests.
    AutoFlow::Step stepWithKind (int kind)
    {
        auto s = AutoFlow::steps().front();
        s.checkKind = kind;
        return s;
    }

    // A channel measured flat at `levelDb` (2049 bins at 48 kHz): its magnitude referenced
    // to 0 dB, as the time-alignment analysis gives it, and the level taken off.
    Session::Channel flatChannel (const char* id, float levelDb, float delayMs = 0.0f, float snrDb = 40.0f)
    {
        Session::Channel c;
        c.id = id;
        c.name = id;
        c.sampleRate = 48000.0;
        // With the same 0 dB in each bin, an average over whichever pass band is chosen is 0 too.
        // The level read from this channel is therefore levelDb itself, and level cases can state
        // their differences directly.
        c.magDb.assign (2049, 0.0f);
        c.levelDb = levelDb;
        c.delayMs = delayMs;
        c.snrDb = snrDb;
        return c;
    }

    // Only the two flags and the SNR matter to the polarity cases. The flags are separate so that
    // a case can give a channel a sign and still mark it as uncertain.
    Session::Channel polarityChannel (const char* id, bool positive, bool certain, float snrDb)
    {
        auto c = flatChannel (id, 0.0f, 0.0f, snrDb);
        c.polarityPositive = positive;
        c.polarityCertain = certain;
        return c;
    }

    struct Expected
    {
        // The three fields are compared in full by expectVerdict: the exact headline, and the
        // details as whole lines in their exact order. A changed word, rounding or order in the
        // evaluation therefore has to be changed here too.
        Verdict::State state;
        const char* headline;
        std::vector<const char*> details;
    };

    // The size is asserted before the loop because the loop indexes e.details by the verdict's own
    // count. A failed ASSERT leaves only this function, so the cases that follow in runCases are
    // still judged.
    void expectVerdict (const Verdict& v, const Expected& e)
    {
        EXPECT_EQ (v.state, e.state);
        EXPECT_EQ (v.headline, u (e.headline));
        ASSERT_EQ (v.details.size(), (int) e.details.size()) << v.details.joinIntoString ("\n");
        for (int i = 0; i < v.details.size(); ++i)
            EXPECT_EQ (v.details[i], u (e.details[(size_t) i])) << "detail " << i;
    }

    struct Case
    {
        const char* what;
        // Receives a default context and changes only what the case is about. An empty lambda thus
        // tests the defaults themselves, such as no open device or no measured channel.
        std::function<void (AutoFlow::Context&)> set;
        Expected expected;
    };

    void runCases (int kind, const std::vector<Case>& cases)
    {
        for (auto& c : cases)
        {
            // Names the case in each failure below it. Without this a mismatch would point at the
            // shared comparison code and not tell which table row caused it.
            SCOPED_TRACE (c.what);
            // Built anew in each round, so nothing one case sets can reach the next and the order
            // of the table does not matter.
            AutoFlow::Context context;
            c.set (context);
            expectVerdict (AutoFlow::evaluate (stepOfKind (kind), context), c.expected);
        }
    }
}

// A kind without a rule has to give an empty verdict rather than fall through to some other rule.
// The context is one that the device rule rejects, so a wrong fall-through to kind 1 would be seen
// as a fail.
TEST (AutoFlowEvaluation, RulesOutsideTheTableAndKindZeroAreNotJudged)
{
    AutoFlow::Context context;
    context.deviceOpen = false; // would fail kind 1
    // The kinds tested elsewhere here run from 1 to 11, so 0 and 12 are the neighbours on either
    // side, while 99 and -1 lie further out.
    for (int kind : { 0, 12, 99, -1 })
    {
        const auto v = AutoFlow::evaluate (stepWithKind (kind), context);
        EXPECT_EQ (v.state, Verdict::notJudged) << kind;
        EXPECT_TRUE (v.headline.isEmpty());
        EXPECT_TRUE (v.details.isEmpty());
    }
}

// The open device is checked before its inputs: the second case has a device, a name and a rate,
// and fails only because the input count keeps its default. The rate is written in kHz with one
// decimal, so 44100 Hz reads 44.1.
TEST (AutoFlowEvaluation, AudioDevice)
{
    runCases (1, {
        { "no device", [] (auto&) {},
          { Verdict::fail, "오디오 장치가 열려 있지 않습니다.", { "Device 화면에서 드라이버와 장치를 선택하세요." } } },
        { "no input", [] (auto& c) { c.deviceOpen = true; c.deviceName = "JACK"; c.sampleRate = 48000.0; },
          { Verdict::fail, "입력 채널이 없습니다 — 마이크를 받을 수 없습니다.", { "입력이 있는 장치를 고르고, 마이크가 꽂힌 채널을 활성화하세요." } } },
        { "open", [] (auto& c) { c.deviceOpen = true; c.deviceName = "Scarlett 2i2"; c.sampleRate = 44100.0; c.inputChannels = 2; },
          { Verdict::ok, "Scarlett 2i2  ·  44.1 kHz  ·  입력 2ch", {} } },
    });
}

// A reading from this visit is required before a level is judged: the case with an old 41.0 dB and
// a running meter stays unjudged. With a calibration, above 60 dB fails, above 50 warns and the
// rest passes, so exactly 60.0 still warns and exactly 50.0 is fine. Without one, both a quiet and
// a loud reading only warn.
TEST (AutoFlowEvaluation, BackgroundNoise)
{
    // Shared by the two uncalibrated cases. The reading of -43.25 in the first is exact in binary,
    // so it also pins how a tie is written: -43.2, not -43.3.
    const char* uncalibratedHint = "귀로 판단하세요. 대화 소리가 편하게 들리는 정도면 측정 가능합니다.";
    runCases (2, {
        { "never read, calibrated", [] (auto& c) { c.micCalibrated = true; },
          { Verdict::notJudged, "Sound Meter에서 'Start'를 눌러 몇 초 재면 여기서 판정합니다.", {} } },
        // The meter measures but has not read this visit's level yet (it holds an older one).
        { "running, not read yet", [] (auto& c) { c.micCalibrated = true; c.noiseMeterRunning = true; c.noiseSpl = 41.0f; },
          { Verdict::notJudged, "Sound Meter가 지금 차 안 소음을 재고 있습니다 — 몇 초 뒤 '확인하고 다음 ▶'을 다시 누르면 판정합니다.", {} } },
        { "running and read", [] (auto& c) { c.micCalibrated = true; c.noiseMeterRunning = true; c.noiseReading = true; c.noiseSpl = 38.4f; },
          { Verdict::ok, "배경 소음 38.4 dB SPL — 측정하기 좋은 조건입니다.", {} } },
        // Without a calibration the meter reads dBFS, at or below 0: still judged.
        { "read, uncalibrated dBFS", [] (auto& c) { c.noiseReading = true; c.noiseSpl = -43.25f; },
          { Verdict::warn, "마이크 보정이 없어 절대 SPL로는 판정할 수 없습니다 (읽은 값 -43.2 dB).", { uncalibratedHint } } },
        { "read, uncalibrated, loud", [] (auto& c) { c.noiseReading = true; c.noiseSpl = 72.0f; },
          { Verdict::warn, "마이크 보정이 없어 절대 SPL로는 판정할 수 없습니다 (읽은 값 72.0 dB).", { uncalibratedHint } } },
        { "60.1 dB", [] (auto& c) { c.noiseReading = true; c.micCalibrated = true; c.noiseSpl = 60.1f; },
          { Verdict::fail, "배경 소음 60.1 dB SPL — 이 상태로는 측정값을 믿을 수 없습니다.",
            { "엔진·공조를 껐는지, 문이 모두 닫혔는지 확인하세요.", "주변이 시끄러우면 조용한 곳으로 차를 옮기세요." } } },
        { "exactly 60.0 dB", [] (auto& c) { c.noiseReading = true; c.micCalibrated = true; c.noiseSpl = 60.0f; },
          { Verdict::warn, "배경 소음 60.0 dB SPL — 측정은 되지만 저역과 왜율 값이 흔들릴 수 있습니다.", { "가능하면 더 조용한 곳에서 다시 하세요." } } },
        { "exactly 50.0 dB", [] (auto& c) { c.noiseReading = true; c.micCalibrated = true; c.noiseSpl = 50.0f; },
          { Verdict::ok, "배경 소음 50.0 dB SPL — 측정하기 좋은 조건입니다.", {} } },
        { "38.4 dB", [] (auto& c) { c.noiseReading = true; c.micCalibrated = true; c.noiseSpl = 38.4f; },
          { Verdict::ok, "배경 소음 38.4 dB SPL — 측정하기 좋은 조건입니다.", {} } },
    });
}

TEST (AutoFlowEvaluation, ReferenceLevel)
{
    // The advice speaks of the usual 70 to 110 dB, while the rule accepts the wider 60 to 130 dB.
    // Changing one of these ranges does not change the other.
    const char* range = "보통 70~110 dB 사이입니다. 캘리브레이터 레벨(94 dB)과 입력 게인을 확인하고 다시 보정하세요.";
    runCases (3, {
        { "uncalibrated", [] (auto& c) { c.micCalOffset = 94.0f; },
          { Verdict::warn, "마이크 보정이 없습니다 — 절대 SPL은 믿을 수 없습니다.",
            { "캘리브레이터가 있으면 Reference Level에서 'Calibrate'를 하세요.",
              "없다면 이대로 진행해도 됩니다. 레벨 매칭·타임 얼라인·EQ는 상대값만으로 정확합니다." } } },
        { "59.9", [] (auto& c) { c.micCalibrated = true; c.micCalOffset = 59.9f; },
          { Verdict::warn, "마이크 보정값 59.9 dB는 일반적인 측정 마이크의 범위를 벗어납니다.", { range } } },
        { "130.1", [] (auto& c) { c.micCalibrated = true; c.micCalOffset = 130.1f; },
          { Verdict::warn, "마이크 보정값 130.1 dB는 일반적인 측정 마이크의 범위를 벗어납니다.", { range } } },
        { "exactly 60", [] (auto& c) { c.micCalibrated = true; c.micCalOffset = 60.0f; c.outputRefDBFS = -20.0f; },
          { Verdict::ok, "출력 기준 -20.0 dBFS · 마이크 보정 60.0 dB · 보정 곡선 없음", {} } },
        { "exactly 130, curve", [] (auto& c) { c.micCalibrated = true; c.micCalOffset = 130.0f; c.outputRefDBFS = -18.5f; c.micCalLoaded = true; },
          { Verdict::ok, "출력 기준 -18.5 dBFS · 마이크 보정 130.0 dB · 보정 곡선 적용됨", {} } },
    });
}

// Two steps that only count. The crossover step warns with the difference between active channels
// and channels with a crossover, 7 - 5 = 2 in the second case of its table.
TEST (AutoFlowEvaluation, ChannelSelectionAndCrossover)
{
    runCases (4, {
        { "none", [] (auto&) {}, { Verdict::fail, "선택된 채널이 없습니다.", { "Channels 화면에서 이 차에 달린 유닛을 켜세요." } } },
        { "seven", [] (auto& c) { c.activeChannels = 7; }, { Verdict::ok, "7개 채널이 선택되었습니다.", {} } },
    });
    // The missing channels are counted only once some are active. The first case has 3 crossovers
    // and no active channel, where the plain difference would be -3, so the empty selection has to
    // be caught beforehand.
    runCases (5, {
        { "no channel", [] (auto& c) { c.xoverChannels = 3; }, { Verdict::fail, "채널을 먼저 선택하세요.", {} } },
        { "two of seven missing", [] (auto& c) { c.activeChannels = 7; c.xoverChannels = 5; },
          { Verdict::warn, "2개 채널에 크로스오버가 설정되지 않았습니다.",
            { "서브우퍼처럼 LPF만 쓰는 채널은 이대로도 됩니다.", "트위터에 HPF가 없다면 반드시 지금 거세요 — 유닛이 상합니다." } } },
        { "all set", [] (auto& c) { c.activeChannels = 4; c.xoverChannels = 4; },
          { Verdict::ok, "4개 채널에 크로스오버가 설정되었습니다.", { "같은 값을 DSP에도 넣었는지 확인하세요." } } },
    });
}

// Certainty is looked at before the sign: an uncertain channel counts as undecided whether its
// flag says positive or negative, and is not counted as inverted as well. One inverted or
// undecided channel is enough to fail. The details name only those channels, in the order
// measured; xx_custom has no built-in name and appears under its own.
TEST (AutoFlowEvaluation, Polarity)
{
    runCases (6, {
        { "nothing measured", [] (auto&) {},
          { Verdict::fail, "측정된 채널이 없습니다. Time Alignment에서 채널별로 스윕을 재생하세요.", {} } },
        { "all positive", [] (auto& c) { c.session.channels = { polarityChannel ("fl_tw", true, true, 30.0f), polarityChannel ("fr_tw", true, true, 30.0f) }; },
          { Verdict::ok, "2개 채널 모두 정상 극성입니다.", {} } },
        { "one inverted, one undecided (whatever its flag says)",
          [] (auto& c) { c.session.channels = { polarityChannel ("fl_tw", true, true, 30.0f), polarityChannel ("fr_mw", false, true, 30.0f),
                                                polarityChannel ("xx_custom", false, false, 4.25f) }; },
          { Verdict::fail, "역상 1개, 판정 불가 1개 — 고친 뒤 다시 측정하세요.",
            { "프론트 우측 미드우퍼 : 역상 → DSP에서 이 채널의 극성을 반전(Invert)하세요",
              "xx_custom : 판정 불가 (SNR 4.2 dB) — 출력을 올리고 다시 측정" } } },
        { "three undecided", [] (auto& c) { c.session.channels = { polarityChannel ("sub_l", true, false, 3.0f), polarityChannel ("sub_c", false, false, 3.0f),
                                                                  polarityChannel ("sub_r", true, false, 3.0f) }; },
          { Verdict::fail, "역상 0개, 판정 불가 3개 — 고친 뒤 다시 측정하세요.",
            { "서브우퍼 좌 : 판정 불가 (SNR 3.0 dB) — 출력을 올리고 다시 측정",
              "서브우퍼 중앙 : 판정 불가 (SNR 3.0 dB) — 출력을 올리고 다시 측정",
              "서브우퍼 우 : 판정 불가 (SNR 3.0 dB) — 출력을 올리고 다시 측정" } } },
    });
}

// The largest delay is the reference and each other channel gets the difference: with 3, 5 and 4
// ms the first needs 5 - 3 = 2 ms, or 2 x 34.3 = 68.6 cm. Arrivals within 0.05 ms need no entry,
// so 3.10 and 3.08 ms pass while 2.50 and 2.56 ms do not. An SNR below 10 dB turns the state to
// fail and puts its advice first, but the delay lines still follow it.
TEST (AutoFlowEvaluation, TimeAlignment)
{
    runCases (7, {
        { "one channel", [] (auto& c) { c.session.channels = { flatChannel ("fl_tw", 0.0f, 3.0f) }; },
          { Verdict::fail, "최소 두 개 채널을 측정해야 지연을 계산할 수 있습니다.", {} } },
        // The furthest unit is the reference; the others get the difference (cm at 343 m/s).
        { "three channels", [] (auto& c) { c.session.channels = { flatChannel ("fl_tw", 0.0f, 3.0f), flatChannel ("fr_tw", 0.0f, 5.0f),
                                                                  flatChannel ("sub_l", 0.0f, 4.0f) }; },
          { Verdict::warn, "아래 값을 DSP에 넣고, 넣은 뒤 다시 한 번 측정해 확인하세요.",
            { "기준(가장 먼 유닛): 프론트 우측 트위터  —  지연 0 ms 유지",
              "프론트 좌측 트위터 : DSP 지연 2.00 ms 입력   (거리차 68.6 cm)",
              "서브우퍼 좌 : DSP 지연 1.00 ms 입력   (거리차 34.3 cm)" } } },
        // Once every channel arrives within 0.05 ms, no reference is named and no delay is
        // to be entered: the delays now in the DSP are the ones to keep.
        { "equal delays", [] (auto& c) { c.session.channels = { flatChannel ("fl_tw", 0.0f, 2.5f), flatChannel ("fr_tw", 0.0f, 2.5f) }; },
          { Verdict::ok, "모든 채널의 도달 시간이 0.05 ms 안으로 맞았습니다. 정렬 완료입니다.",
            { "지금 DSP에 넣어 둔 지연값을 그대로 두세요 — 기준 채널을 새로 잡거나 0 ms로 되돌리지 마세요." } } },
        // The car measured again after the mid-woofer's 1.20 ms went into the DSP: the
        // tweeter (3.10 ms) and the delayed mid-woofer (3.08 ms) arrive together.
        { "re-measured after the delays were entered",
          [] (auto& c) { c.session.channels = { flatChannel ("fl_tw", 0.0f, 3.10f), flatChannel ("fl_mw", 0.0f, 3.08f) }; },
          { Verdict::ok, "모든 채널의 도달 시간이 0.05 ms 안으로 맞았습니다. 정렬 완료입니다.",
            { "지금 DSP에 넣어 둔 지연값을 그대로 두세요 — 기준 채널을 새로 잡거나 0 ms로 되돌리지 마세요." } } },
        { "an SNR of exactly 10 dB passes", [] (auto& c) { c.session.channels = { flatChannel ("fl_tw", 0.0f, 2.5f, 10.0f), flatChannel ("fr_tw", 0.0f, 2.52f, 30.0f) }; },
          { Verdict::ok, "모든 채널의 도달 시간이 0.05 ms 안으로 맞았습니다. 정렬 완료입니다.",
            { "지금 DSP에 넣어 둔 지연값을 그대로 두세요 — 기준 채널을 새로 잡거나 0 ms로 되돌리지 마세요." } } },
        // Just outside the tolerance the delays are still to be entered.
        { "0.06 ms apart", [] (auto& c) { c.session.channels = { flatChannel ("fl_tw", 0.0f, 2.5f), flatChannel ("fr_tw", 0.0f, 2.56f) }; },
          { Verdict::warn, "아래 값을 DSP에 넣고, 넣은 뒤 다시 한 번 측정해 확인하세요.",
            { "기준(가장 먼 유닛): 프론트 우측 트위터  —  지연 0 ms 유지",
              "프론트 좌측 트위터 : DSP 지연 0.06 ms 입력   (거리차 2.1 cm)" } } },
        { "a low SNR puts the advice first", [] (auto& c) { c.session.channels = { flatChannel ("fl_tw", 0.0f, 2.5f, 9.95f), flatChannel ("fr_tw", 0.0f, 3.5f, 30.0f) }; },
          { Verdict::fail, "SNR이 9.9 dB까지 떨어진 채널이 있습니다 — 이 값은 믿을 수 없습니다.",
            { "출력을 올리거나 주변 소음을 줄이고 다시 측정하세요.",
              "기준(가장 먼 유닛): 프론트 우측 트위터  —  지연 0 ms 유지",
              "프론트 좌측 트위터 : DSP 지연 1.00 ms 입력   (거리차 34.3 cm)" } } },
        { "a low SNR with aligned channels", [] (auto& c) { c.session.channels = { flatChannel ("fl_tw", 0.0f, 2.5f, 9.95f), flatChannel ("fr_tw", 0.0f, 2.5f, 30.0f) }; },
          { Verdict::fail, "SNR이 9.9 dB까지 떨어진 채널이 있습니다 — 이 값은 믿을 수 없습니다.",
            { "출력을 올리거나 주변 소음을 줄이고 다시 측정하세요.",
              "지금 DSP에 넣어 둔 지연값을 그대로 두세요 — 기준 채널을 새로 잡거나 0 ms로 되돌리지 마세요." } } },
    });
}

// Each gain is the quietest level minus the channel's own, so the advice only ever turns channels
// down: against -20 dB, a channel at -14 dB gets -6.0 dB. A spread of exactly 10 dB is still
// accepted; 12.5 dB warns but lists the gains all the same.
TEST (AutoFlowEvaluation, LevelMatch)
{
    // Both cases without two readable levels expect these same two lines, so a single channel and
    // a channel that cannot be read have to end in the same advice.
    const std::vector<const char*> noDataHints = {
        "Channel Level Match 화면의 미터를 보며 직접 맞춰도 됩니다.",
        "다음 단계(타임 얼라인먼트)에서 채널별 스윕을 측정하고 나면, 이 단계로 돌아왔을 때 넣을 값을 자동으로 계산해 줍니다." };
    runCases (8, {
        { "one channel", [] (auto& c) { c.session.channels = { flatChannel ("fl_tw", -20.0f) }; },
          { Verdict::warn, "자동 계산할 스윕 데이터가 아직 없습니다.", noDataHints } },
        { "a second channel too short to read", [] (auto& c) { auto shortOne = flatChannel ("fr_tw", -20.0f); shortOne.magDb.resize (7);
                                                               // Seven bins are too few for measuredLevel, as its
                                                               // own test shows. Only one readable level is left
                                                               // although two channels are present, so the rule has
                                                               // to count levels, not channels.
                                                               c.session.channels = { flatChannel ("fl_tw", -20.0f), shortOne }; },
          { Verdict::warn, "자동 계산할 스윕 데이터가 아직 없습니다.", noDataHints } },
        // 0.2 dB above the quietest stays, 0.5 dB above is turned down.
        { "quietest is the reference", [] (auto& c) { c.session.channels = { flatChannel ("fl_tw", -20.0f), flatChannel ("fr_tw", -19.8f),
                                                                             flatChannel ("fl_mw", -19.5f), flatChannel ("sub_c", -14.0f) }; },
          { Verdict::ok, "채널 간 차이 6.0 dB. 아래 값을 DSP에 넣으면 맞습니다 (내리는 방향입니다).",
            { "프론트 좌측 트위터 : 그대로 (기준)", "프론트 우측 트위터 : 그대로 (기준)",
              "프론트 좌측 미드우퍼 : DSP 게인 -0.5 dB", "서브우퍼 중앙 : DSP 게인 -6.0 dB" } } },
        { "exactly 10 dB apart", [] (auto& c) { c.session.channels = { flatChannel ("fl_tw", 0.0f), flatChannel ("fr_tw", 10.0f) }; },
          { Verdict::ok, "채널 간 차이 10.0 dB. 아래 값을 DSP에 넣으면 맞습니다 (내리는 방향입니다).",
            { "프론트 좌측 트위터 : 그대로 (기준)", "프론트 우측 트위터 : DSP 게인 -10.0 dB" } } },
        { "more than 10 dB apart", [] (auto& c) { c.session.channels = { flatChannel ("fl_tw", 0.0f), flatChannel ("fr_tw", 12.5f) }; },
          { Verdict::warn, "채널 간 차이가 12.5 dB입니다 — 10 dB가 넘으면 DSP 게인만으로 맞추기보다 앰프 게인이나 유닛 배치를 먼저 확인하세요.",
            { "프론트 좌측 트위터 : 그대로 (기준)", "프론트 우측 트위터 : DSP 게인 -12.5 dB" } } },
        // The level-match screen's own readings, taken where the step asks, come first...
        { "the level-match readings", [] (auto& c) { c.session.channels = { flatChannel ("fl_mw", -20.0f), flatChannel ("fr_mw", -20.0f) };
                                                     // The sweeps are equal here and the readings 6 dB
                                                     // apart, so the headline tells which source was
                                                     // used: 6.0 dB comes from the readings, while the
                                                     // sweeps would give 0.0.
                                                     c.levelMatchReadings = { { "fl_mw", -37.2f }, { "fr_mw", -31.2f } }; },
          { Verdict::ok, "채널 간 차이 6.0 dB. 아래 값을 DSP에 넣으면 맞습니다 (내리는 방향입니다).",
            { "프론트 좌측 미드우퍼 : 그대로 (기준)", "프론트 우측 미드우퍼 : DSP 게인 -6.0 dB" } } },
        // ...but one reading compares with nothing: the sweeps' levels then.
        { "one level-match reading", [] (auto& c) { c.session.channels = { flatChannel ("fl_mw", -20.0f), flatChannel ("fr_mw", -22.0f) };
                                                    // The sources must not be mixed channel by channel:
                                                    // the one reading of -37.2 dB against the other
                                                    // channel's sweep at -22 dB would claim a spread of
                                                    // 15.2 dB. The two sweeps alone give 2.0 dB.
                                                    c.levelMatchReadings = { { "fl_mw", -37.2f } }; },
          { Verdict::ok, "채널 간 차이 2.0 dB. 아래 값을 DSP에 넣으면 맞습니다 (내리는 방향입니다).",
            { "프론트 좌측 미드우퍼 : DSP 게인 -2.0 dB", "프론트 우측 미드우퍼 : 그대로 (기준)" } } },
    });
}

// Drivers are paired by position and kind, and up to 3.0 dB counts as balanced. Pairs that lean
// the same way share one trim for the side: differences of 5.5 and 4.9 dB average to 5.2 dB. In
// the last case +4, -4 and +0.2 dB average to almost nothing, so the largest pair decides and each
// pair gets its own line.
TEST (AutoFlowEvaluation, LeftRightBalance)
{
    // In the warning cases this line follows the gains and comes before the drivers left out for
    // want of a partner. The order matters because the details are compared by index.
    const char* reflections = "레벨을 맞춰도 남는 차이는 유닛 위치와 반사 때문입니다. 좁은 딥은 EQ로 메우지 마세요.";
    runCases (9, {
        { "left only (centre never counts)", [] (auto& c) { c.session.channels = { flatChannel ("fl_tw", 0.0f), flatChannel ("ce_tw", 0.0f), flatChannel ("sub_c", 0.0f) }; },
          { Verdict::notJudged, "좌/우 채널이 모두 측정되면 여기서 자동으로 비교합니다.",
            { "프론트 좌측 트위터 : 반대쪽에 같은 종류의 유닛이 없어 좌/우 비교에서 뺐습니다." } } },
        { "equal means", [] (auto& c) { c.session.channels = { flatChannel ("fl_tw", -3.0f), flatChannel ("fr_tw", -3.0f), flatChannel ("ce_wf", 20.0f) }; },
          { Verdict::ok, "좌/우 평균 레벨 차이 0.0 dB — 3 dB 안쪽입니다.", {} } },
        { "exactly 3.0 dB", [] (auto& c) { c.session.channels = { flatChannel ("rl_wf", 3.0f), flatChannel ("rr_wf", 0.0f) }; },
          { Verdict::ok, "좌/우 평균 레벨 차이 3.0 dB — 3 dB 안쪽입니다.", {} } },
        // Drivers are compared with their partner of the same kind: the left tweeter is
        // 5 dB louder than the right one; the left subwoofer has no partner and is named,
        // not averaged into the left side (which read 4.0 dB).
        { "left louder, a subwoofer without a partner", [] (auto& c) { c.session.channels = { flatChannel ("fl_tw", -2.0f), flatChannel ("sub_l", -4.0f),
                                                                                             flatChannel ("fr_tw", -7.0f), flatChannel ("sub_c", 30.0f) }; },
          { Verdict::warn, "좌/우 레벨 차이가 가장 큰 유닛 짝은 5.0 dB입니다.",
            { "프론트 좌측 트위터 : DSP 게인 -5.0 dB (프론트 우측 트위터에 맞춤)", reflections,
              "서브우퍼 좌 : 반대쪽에 같은 종류의 유닛이 없어 좌/우 비교에서 뺐습니다." } } },
        { "right louder, every driver paired", [] (auto& c) { c.session.channels = { flatChannel ("rl_tw", -10.0f), flatChannel ("rr_tw", -4.5f),
                                                                                    flatChannel ("sub_l", -20.0f), flatChannel ("sub_r", -15.1f) }; },
          { Verdict::warn, "좌/우 평균 레벨 차이가 5.2 dB입니다.", { "오른쪽이 더 큽니다 — DSP에서 오른쪽 그룹을 5.2 dB 내리세요.", reflections } } },
        // A tweeter and a subwoofer on opposite sides are no pair.
        { "no partners", [] (auto& c) { c.session.channels = { flatChannel ("rl_tw", -10.0f), flatChannel ("sub_r", -4.5f) }; },
          { Verdict::notJudged, "좌/우 채널이 모두 측정되면 여기서 자동으로 비교합니다.",
            { "리어 좌측 트위터 : 반대쪽에 같은 종류의 유닛이 없어 좌/우 비교에서 뺐습니다.",
              "서브우퍼 우 : 반대쪽에 같은 종류의 유닛이 없어 좌/우 비교에서 뺐습니다." } } },
        // Pairs that disagree get their own gains: one 4 dB hot on the left, one 4 dB hot on
        // the right average to 0 dB, which is no balance.
        { "pairs that disagree", [] (auto& c) { c.session.channels = { flatChannel ("fl_mw", -8.0f), flatChannel ("fr_mw", -12.0f),
                                                                      flatChannel ("fl_tw", -14.0f), flatChannel ("fr_tw", -10.0f),
                                                                      flatChannel ("rl_wf", -20.0f), flatChannel ("rr_wf", -20.2f) }; },
          { Verdict::warn, "좌/우 레벨 차이가 가장 큰 유닛 짝은 4.0 dB입니다.",
            { "프론트 좌측 미드우퍼 : DSP 게인 -4.0 dB (프론트 우측 미드우퍼에 맞춤)",
              "프론트 우측 트위터 : DSP 게인 -4.0 dB (프론트 좌측 트위터에 맞춤)",
              "리어 좌측 우퍼 / 리어 우측 우퍼 : 그대로 (차이 0.2 dB)", reflections } } },
    });
}

namespace
{
    // A flat 0 dB target over the audible band, a band without filters (scored from
    // 20 Hz to 20 kHz) and a finely resolved spectrum (16385 bins at 48 kHz) that rises
    // `dbPerOctave` across the band, `offsetDb` off the target at 1 kHz. The score judges
    // the shape, not the level: level-matched, the deviation at f is
    // dbPerOctave x log2 (f / 632.5 Hz), whose RMS over 49 points evenly spaced over the
    // 9.966 octaves is dbPerOctave x 9.966 x sqrt (50 / (12 x 48)) = 2.936 x dbPerOctave,
    // so the score is 100 - 24.47 x dbPerOctave whatever the offset.
    Session::Channel scoredChannel (const char* id, float dbPerOctave, float snrDb = 40.0f, float offsetDb = -20.0f)
    {
        Session::Channel c;
        c.id = id;
        c.name = id;
        c.sampleRate = 48000.0;
        // One bin more than a power of two, so that the last bin falls on half the sample rate.
        // The spacing is 24000 / 16384 = 1.46 Hz, fine enough to resolve the lowest octave from 20
        // Hz, which the 11.7 Hz bins of flatChannel are not.
        c.magDb.resize (16385);
        const double binHz = c.sampleRate * 0.5 / (double) (c.magDb.size() - 1);
        for (size_t k = 1; k < c.magDb.size(); ++k)
            c.magDb[k] = (float) (offsetDb + dbPerOctave * std::log2 ((double) k * binHz / 1000.0));
        // Bin 0 lies at 0 Hz, where the logarithm is minus infinity. Even a flat channel would get
        // NaN there, since 0 times infinity is not a number, so the loop starts at bin 1 and bin 0
        // copies its neighbour.
        c.magDb[0] = c.magDb[1];
        c.snrDb = snrDb;
        return c;
    }

    // Call this after the channels are in the context: it gives a band only to those already
    // there, and a channel added later would have its band found from its sweep instead.
    void setFlatTarget (AutoFlow::Context& c)
    {
        c.targetFreqs = { 20.0f, 20000.0f };
        c.targetDb = { 0.0f, 0.0f };
        // An entry holding a default band is not the same as no entry. The first says that the
        // channel has no filters and is scored over the whole range; with the second the band is
        // looked for in the response.
        for (auto& ch : c.session.channels)
            c.bands[ch.id] = ChannelTarget::Band {};
    }

    // Adds `db` to the bins between lowHz and highHz.
    void addBump (Session::Channel& c, float lowHz, float highHz, float db)
    {
        const double binHz = c.sampleRate * 0.5 / (double) (c.magDb.size() - 1);
        // Both edges belong to the bump and it has no skirts. From 28 to 35.5 Hz it covers bins 20
        // to 24, that is 29.3 to 35.2 Hz; a range narrower than the 1.46 Hz spacing could miss the
        // bins altogether.
        for (size_t k = 0; k < c.magDb.size(); ++k)
            if (k * binHz >= lowHz && k * binHz <= highHz)
                c.magDb[k] += db;
    }
}

// The lowest score sets the state: from 80 it is ok, from 65 a warning, and below that a fail. The
// mean only appears in the headline: 100 and 82.1 give 91. Channels are listed from the lowest
// score up, whatever order they were measured in.
TEST (AutoFlowEvaluation, ChannelTargetScoreThresholdsAndAdvice)
{
    // Slopes of 0.73, 0.9, 1.38 and 1.5 dB per octave score 82.1, 78.0, 66.2 and 63.3.
    struct Expected
    {
        Verdict::State state;
        const char* headline;
        // Only the beginning of each line is pinned, up to the first correction. Its frequency and
        // gain come from the scoring engine and depend on the tilt, so other tests look at them.
        std::vector<const char*> detailStarts;
    };
    struct ScoreCase
    {
        const char* what;
        std::vector<Session::Channel> channels;
        Expected expected;
    };
    // An SNR under 12 dB takes a channel out of the scoring, as 11.9 and 0.1 do, but a value of
    // exactly 0 is scored. Channels left out are counted in one line ahead of the scores and do
    // not enter the mean: 100 and 66.2 still give 83.
    const ScoreCase cases[] = {
        { "nothing measured", {}, { Verdict::warn, "채점할 측정 데이터가 없습니다 — 타임 얼라인먼트에서 채널을 먼저 재세요.", {} } },
        { "every channel too close to the noise", { scoredChannel ("fl_tw", 0.0f, 11.9f), scoredChannel ("fr_tw", 0.0f, 0.1f) },
          { Verdict::warn, "측정이 너무 조용해서 채점할 수 없습니다 — 출력을 올리고 다시 재세요.", {} } },
        { "on target 20 dB down (SNR of exactly 12 dB and of 0 dB are scored)",
          { scoredChannel ("fl_tw", 0.0f, 12.0f), scoredChannel ("fr_tw", 0.0f, 0.0f, 6.0f) },
          { Verdict::ok, "평균 100점. 유닛별 음색은 맞았습니다.",
            { "프론트 좌측 트위터 : 100점  (손댈 곳 없음)", "프론트 우측 트위터 : 100점  (손댈 곳 없음)" } } },
        { "lowest above 80", { scoredChannel ("fl_tw", 0.0f), scoredChannel ("fr_tw", 0.73f) },
          { Verdict::ok, "평균 91점. 유닛별 음색은 맞았습니다.",
            { "프론트 우측 트위터 : 82점  → 먼저 ", "프론트 좌측 트위터 : 100점  (손댈 곳 없음)" } } },
        { "lowest below 80", { scoredChannel ("fl_tw", 0.0f), scoredChannel ("fr_tw", 0.9f) },
          { Verdict::warn, "평균 89점, 가장 낮은 채널 78점. 아래 값을 넣으면 더 좋아집니다.",
            { "프론트 우측 트위터 : 78점  → 먼저 ", "프론트 좌측 트위터 : 100점  (손댈 곳 없음)" } } },
        { "lowest above 65, one left out", { scoredChannel ("fl_tw", 0.0f), scoredChannel ("fr_tw", 1.38f), scoredChannel ("sub_l", 0.0f, 5.0f) },
          { Verdict::warn, "평균 83점, 가장 낮은 채널 66점. 아래 값을 넣으면 더 좋아집니다.",
            { "1개 채널은 소음 대비 신호가 작아 채점에서 뺐습니다 — 출력을 올려 다시 재세요.",
              "프론트 우측 트위터 : 66점  → 먼저 ", "프론트 좌측 트위터 : 100점  (손댈 곳 없음)" } } },
        { "below 65", { scoredChannel ("fl_tw", 1.5f) },
          { Verdict::fail, "가장 낮은 채널이 63점입니다. 위 값을 DSP에 넣고 다시 측정해 주세요.",
            { "프론트 좌측 트위터 : 63점  → 먼저 " } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        AutoFlow::Context context;
        context.session.channels = c.channels;
        // The channels have to be assigned before this call, because it walks them to fill in the
        // bands.
        setFlatTarget (context);
        const auto v = AutoFlow::evaluate (stepOfKind (10), context);
        EXPECT_EQ (v.state, c.expected.state);
        EXPECT_EQ (v.headline, u (c.expected.headline));
        ASSERT_EQ (v.details.size(), (int) c.expected.detailStarts.size()) << v.details.joinIntoString ("\n");
        for (int i = 0; i < v.details.size(); ++i)
            EXPECT_TRUE (v.details[i].startsWith (u (c.expected.detailStarts[(size_t) i]))) << v.details[i];
    }
}

// The guided step and the channel-target screen give one score for the same sweep and
// band: the screen's, which judges the curve's shape against the target with the level
// matched. A tilted tweeter 20 dB under the target scores 100 - 24.47 x 0.5 = 87.8 in
// both (the level would cost it all its points if it were judged); a mid-woofer with a
// broad 1 kHz bump whose band both read from its sweep scores alike and is advised the same
// first correction.
TEST (AutoFlowEvaluation, ChannelTargetScoresAsTheChannelTargetScreenDoes)
{
    // Starts flat at -12 dB and is shaped in place below. The overall offset should not cost any
    // points, since both sides match the level before they judge the curve.
    auto midWoofer = scoredChannel ("fl_mw", 0.0f, 30.0f, -12.0f);
    {
        const double binHz = midWoofer.sampleRate * 0.5 / (double) (midWoofer.magDb.size() - 1);
        for (size_t k = 1; k < midWoofer.magDb.size(); ++k)
        {
            // Distance from 1 kHz in octaves, which makes the bump symmetrical on a logarithmic
            // axis. It adds 6 dB at the centre and 6 / e = 2.2 dB half an octave away on either
            // side.
            const double f = (double) k * binHz, octaves = std::log2 (f / 1000.0);
            // Gains in decibels add where filters in series multiply, so the high-pass at 70 Hz,
            // the low-pass at 3 kHz and the bump are simply summed onto the flat level.
            midWoofer.magDb[k] += (float) (ChannelTarget::crossoverResponseDb (f, 48000.0, 70.0f, 24, 0, true)
                                           + ChannelTarget::crossoverResponseDb (f, 48000.0, 3000.0f, 24, 0, false)
                                           + 6.0 * std::exp (-octaves * octaves / (0.5 * 0.5)));
        }
        // The loop skipped bin 0, which would otherwise stay at the flat -12 dB beside a neighbour
        // far down the high-pass slope.
        midWoofer.magDb[0] = midWoofer.magDb[1];
    }
    // A negative expectedScore means that no figure was worked out by hand; such a case checks
    // instead that the band came from the sweep. crossoverGiven also decides whether the flat
    // target is set, because setFlatTarget does both.
    struct ScreenCase { const char* what; Session::Channel channel; bool crossoverGiven; float expectedScore; };
    const ScreenCase cases[] = {
        { "a tilted tweeter, 20 dB down", scoredChannel ("fl_tw", 0.5f), true, 87.8f },
        { "a mid-woofer with a bump, its band read from the sweep", midWoofer, false, -1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        AutoFlow::Context context;
        context.session.channels = { c.channel };
        if (c.crossoverGiven)
            setFlatTarget (context);
        const auto v = AutoFlow::evaluate (stepOfKind (10), context);
        ASSERT_EQ (v.details.size(), 1);

        // The screen's state is put together by hand from the same channel, target and bands as
        // the context. Whatever differs between the two results then comes from the scoring and
        // not from the input.
        ChannelTargetScoring::State screen;
        screen.rows = { { c.channel.id, c.channel.name, 0xff112233, -1 } };
        screen.selected = { c.channel.id };
        screen.measured = { { c.channel.id, c.channel.name, 0xff112233, c.channel.magDb, c.channel.sampleRate, c.channel.snrDb } };
        screen.targetFreqs = context.targetFreqs;
        screen.targetDb = context.targetDb;
        // The lambda holds the context by reference, which is sound because the context lives
        // until the end of this round and the state is declared after it.
        screen.getBand = [&context] (const juce::String& id, ChannelTarget::Band& band)
        {
            // A missing entry has to be reported as false. Handing back a default band would tell
            // the screen that there are no filters, and it would score the roll-offs at 70 Hz and
            // 3 kHz as errors instead of finding the band.
            if (context.bands.count (id) == 0)
                return false;
            band = context.bands.at (id);
            return true;
        };
        const auto r = ChannelTargetScoring::score (screen);
        ASSERT_TRUE (r.showsScore());
        if (c.expectedScore > 0.0f)
            EXPECT_NEAR (r.evaluation.score, c.expectedScore, 0.3f);
        else
            EXPECT_EQ (r.bandSource, ChannelTargetScoring::BandSource::measured);

        // Both texts are compared through the screen's own rounding, so they cannot drift apart by
        // a point. With a single channel in the context the mean is that channel's score, and one
        // number serves the headline, the unit text and the detail.
        const auto shown = juce::String (ChannelTargetScoring::shownScore (r.evaluation.score));
        EXPECT_TRUE (v.headline.contains (u ("평균 ") + shown + u ("점"))) << v.headline;
        EXPECT_TRUE (r.unitText.startsWith (u ("유닛 평균 ") + shown + u ("점"))) << r.unitText;
        juce::String advice = u ("  (손댈 곳 없음)");
        if (r.hasCorrections())
        {
            const auto& first = r.evaluation.corrections.front();
            // From 1000 Hz the frequency is written in kHz with two decimals; below that it is cut
            // to whole hertz, so 31.5 Hz becomes 31 Hz.
            const auto hz = first.frequencyHz >= 1000.0f ? juce::String (first.frequencyHz / 1000.0f, 2) + " kHz"
                                                         : juce::String ((int) first.frequencyHz) + " Hz";
            // Only a boost needs a sign put in front, since a negative number brings its own
            // minus.
            advice = u ("  → 먼저 ") + hz + " " + (first.gainDb > 0.0f ? "+" : "") + juce::String (first.gainDb, 1) + " dB";
        }
        EXPECT_EQ (v.details[0], AutoFlow::channelDisplayName (c.channel.id, c.channel.name) + " : " + shown + u ("점") + advice);
    }
}

// Checks the written advice on both sides of the 1 kHz change of unit and for both signs. A raised
// region has to be advised down and a dip up, so each expected sign is the opposite of the case's
// db.
TEST (AutoFlowEvaluation, ChannelTargetAdviceNamesTheLargestCorrection)
{
    // A bump around 31.5 Hz is written as 31 Hz with its own minus sign; a dip around
    // 1 kHz as 1.00 kHz with a plus (a broad, shallow dip: one deeper than 6 dB and
    // narrower than an octave is a null, which no advice boosts).
    struct Case { float lowHz, highHz, db; const char* advice; };
    const Case cases[] = {
        { 28.0f, 35.5f, 8.0f, "31 Hz -" },
        { 850.0f, 1180.0f, -5.0f, "1.00 kHz +" },
    };
    for (auto& k : cases)
    {
        AutoFlow::Context c;
        auto ch = scoredChannel ("fl_mw", 0.0f);
        // The bump has to go in before the channel is put into the session: the braces copy it,
        // and a later change to ch would not reach the context.
        addBump (ch, k.lowHz, k.highHz, k.db);
        c.session.channels = { ch };
        setFlatTarget (c);
        const auto v = AutoFlow::evaluate (stepOfKind (10), c);
        ASSERT_EQ (v.details.size(), 1);
        SCOPED_TRACE (v.details[0]);
        EXPECT_TRUE (v.details[0].startsWith (u ("프론트 좌측 미드우퍼 : ")));
        EXPECT_TRUE (v.details[0].contains (u ("  → 먼저 ") + k.advice));
        EXPECT_TRUE (v.details[0].endsWith (" dB"));
        // Guards against a plus being put in front of a number that already carries its minus.
        EXPECT_FALSE (v.details[0].contains ("+-"));
    }
}

TEST (AutoFlowEvaluation, ChannelTargetUsesTheCrossoverBandOrFindsOne)
{
    // A tweeter measured with its 3 kHz high-pass, judged against a flat target: scored
    // inside its band it is on target; scored over the whole range (no band known and
    // none given) the roll-off would count against it.
    AutoFlow::Context c;
    auto tw = scoredChannel ("fl_tw", 0.0f);
    const double binHz = tw.sampleRate * 0.5 / (double) (tw.magDb.size() - 1);
    // Replaces the flat curve by the filter's response alone, which makes the tweeter fall away
    // below 3 kHz. Bin 0 is evaluated at 1 Hz, because at 0 Hz a high-pass lets nothing through
    // and its level in decibels has no finite value.
    for (size_t k = 0; k < tw.magDb.size(); ++k)
        tw.magDb[k] = (float) ChannelTarget::crossoverResponseDb (std::max (1.0, k * binHz), 48000.0, 3000.0f, 24, 0, true);
    c.session.channels = { tw };
    c.targetFreqs = { 20.0f, 20000.0f };
    c.targetDb = { 0.0f, 0.0f };

    ChannelTarget::Band band;
    // Only the high-pass is given; the rest of the band keeps its defaults. It matches the filter
    // built into the sweep, so the roll-off is expected and costs no points.
    band.hpHz = 3000.0f;
    c.bands["fl_tw"] = band;
    const auto withBand = AutoFlow::evaluate (stepOfKind (10), c);
    EXPECT_EQ (withBand.state, Verdict::ok) << withBand.headline;

    // Removes the entry itself instead of resetting it to a default band, so that the second
    // evaluation has to find the pass band from the response. Channel and target stay the same.
    c.bands.clear();
    const auto found = AutoFlow::evaluate (stepOfKind (10), c);
    EXPECT_EQ (found.state, Verdict::ok) << found.headline << " (the band is found from the response)";
}

// The rules are tried in order, and the first that applies gives the verdict: nothing measured,
// too close to the noise floor, rub and buzz above 3 %, THD above 10 %. Values of exactly 3 % and
// 10 % pass. The first case with a 4 % rub therefore only warns, since its THD of 0.35 % is too
// near the 0.20 % floor.
TEST (AutoFlowEvaluation, UnitDistortion)
{
    auto distortion = [] (float thd, float thdHz, float rub, float rubHz, float floorPct)
    {
        // The values are captured by copy because runCases calls this lambda long after distortion
        // has returned; references to its parameters would dangle by then.
        return [=] (AutoFlow::Context& c)
        {
            auto& d = c.session.distortion;
            d.valid = true;
            d.channelName = "Out 3";
            d.worstThdPct = thd;
            d.worstThdHz = thdHz;
            d.worstRubPct = rub;
            d.worstRubHz = rubHz;
            d.noiseFloorPct = floorPct;
        };
    };
    // Frequencies in whole hertz, truncated, as the distortion screen shows them
    // ("3560 Hz", never "3560.31 Hz").
    runCases (11, {
        { "nothing measured", [] (auto&) {},
          { Verdict::fail, "왜율 측정 결과가 없습니다. Distortion Sweep에서 채널별로 측정하세요.", {} } },
        // The floor check comes first: rub and buzz above 3 % is not judged here.
        { "at the floor", distortion (0.35f, 2500.0f, 4.0f, 63.5f, 0.2f),
          { Verdict::warn, "왜율이 측정 한계(0.20%)에 가깝습니다 — 이 값으로는 판단할 수 없습니다.",
            { "측정 채널: Out 3", "최대 THD 0.35% @ 2500 Hz", "Rub & Buzz 4.00% @ 63 Hz",
              "출력을 올리거나 마이크를 유닛에 더 가까이 두고 다시 측정하세요." } } },
        { "rub and buzz", distortion (2.0f, 16000.0f, 3.5f, 120.75f, 0.1f),
          { Verdict::fail, "Rub & Buzz가 3.50%입니다 — 유닛이나 트림에서 물리적인 잡음이 납니다.",
            { "측정 채널: Out 3", "최대 THD 2.00% @ 16000 Hz", "Rub & Buzz 3.50% @ 120 Hz",
              "해당 주파수를 재생하며 도어 트림·그릴·배선을 손으로 눌러 확인하세요.", "유닛 자체 문제라면 크로스오버를 올려도 사라지지 않습니다." } } },
        { "high THD", distortion (12.5f, 80.0f, 1.0f, 80.0f, 0.1f),
          { Verdict::warn, "최대 THD 12.50% — 유닛이 무리하고 있습니다.",
            { "측정 채널: Out 3", "최대 THD 12.50% @ 80 Hz", "Rub & Buzz 1.00% @ 80 Hz",
              "크로스오버 단계로 돌아가 이 채널의 크로스오버를 올리거나 슬로프를 가파르게 하고 다시 측정하세요." } } },
        { "THD exactly 10 %, rub and buzz exactly 3 %", distortion (10.0f, 3560.31f, 3.0f, 199.9f, 0.1f),
          { Verdict::ok, "왜율 정상 — 남은 채널이 있으면 '이 단계에 머물기'를 누르고 Distortion Sweep에서 이어서 재고, 모두 정상이면 '다음 단계로 ▶'를 누르세요.",
            { "측정 채널: Out 3", "최대 THD 10.00% @ 3560 Hz", "Rub & Buzz 3.00% @ 199 Hz" } } },
    });
}

// The level of a channel is the level its sweep measured over its pass band: the curve is
// referenced to 0 dB, so judging the curve alone read every channel level with every other.
TEST (AutoFlowEvaluation, MeasuredLevelIsTheChannelsLevelOverItsPassBand)
{
    Session::Channel c;
    c.sampleRate = 48000.0;
    c.levelDb = -31.2f;
    // A marker that no channel here could give. Reading 123 after a refused call shows that the
    // output was left alone, so a caller can keep its previous value when the function returns
    // false.
    float level = 123.0f;

    c.magDb.assign (7, 0.0f);
    EXPECT_FALSE (AutoFlow::measuredLevel (c, level)) << "too short to be a measurement";
    EXPECT_EQ (level, 123.0f);

    c.magDb.assign (2049, 0.0f);
    // Bin frequencies are derived from the sample rate. At zero every bin would sit at 0 Hz and no
    // pass band could be found, so the curve is refused despite its valid level.
    c.sampleRate = 0.0;
    EXPECT_FALSE (AutoFlow::measuredLevel (c, level));

    c.sampleRate = 48000.0;
    // A level that is present but not a number has to be refused like an absent one; otherwise NaN
    // would spread into the differences and the mean of the level steps.
    c.levelDb = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE (AutoFlow::measuredLevel (c, level));
    EXPECT_EQ (level, 123.0f);

    // A curve at 0 dB with its level of -31.2 dB reads -31.2.
    c.levelDb = -31.2f;
    ASSERT_TRUE (AutoFlow::measuredLevel (c, level));
    EXPECT_FLOAT_EQ (level, -31.2f);
    // A curve referenced elsewhere than its pass band (12 dB above it) reads its pass band.
    c.magDb.assign (2049, 12.0f);
    // The result is the curve's level over its pass band plus the stored level: 12 + (-31.2) =
    // -19.2 dB. The looser tolerance leaves room for rounding when many bins are averaged.
    ASSERT_TRUE (AutoFlow::measuredLevel (c, level));
    EXPECT_NEAR (level, -19.2f, 1e-4f);
}

// A known id takes its built-in name over the one stored with the channel; an unknown id shows the
// stored name, and the id itself when that is empty, so a line of advice does not lose its
// channel.
TEST (AutoFlowEvaluation, ChannelNamesSidesAndMean)
{
    EXPECT_EQ (AutoFlow::channelDisplayName ("fl_tw", "Whatever"), u ("프론트 좌측 트위터"));
    EXPECT_EQ (AutoFlow::channelDisplayName ("ce_wf", ""), u ("센터 우퍼"));
    EXPECT_EQ (AutoFlow::channelDisplayName ("door_x", "Door X"), "Door X");
    EXPECT_EQ (AutoFlow::channelDisplayName ("door_x", ""), "door_x");

    // Centre channels belong to neither side, hence two flags instead of one. The id sub_left
    // shows that the subwoofers are matched as whole ids: a test for the beginning sub_l would
    // wrongly put it on the left.
    struct Side { const char* id; bool left, right; };
    const Side sides[] = {
        { "fl_tw", true, false }, { "rl_wf", true, false }, { "sub_l", true, false },
        { "fr_mw", false, true }, { "rr_mr", false, true }, { "sub_r", false, true },
        { "ce_tw", false, false }, { "sub_c", false, false }, { "sub_left", false, false },
    };
    for (auto& s : sides)
    {
        EXPECT_EQ (AutoFlow::isLeftSide (s.id), s.left) << s.id;
        EXPECT_EQ (AutoFlow::isRightSide (s.id), s.right) << s.id;
    }

    EXPECT_FLOAT_EQ (AutoFlow::mean ({ 1.0f, 2.0f, 6.0f }), 3.0f);
    // Around 1e8 neighbouring floats are 8 apart, so adding 1 in single precision would be lost
    // and the mean would come out as 0. In double precision the 1 survives and a third of it is
    // left.
    EXPECT_FLOAT_EQ (AutoFlow::mean ({ 1.0e8f, 1.0f, -1.0e8f }), 1.0f / 3.0f) << "summed in double precision";
}

// The exact ARGB values are pinned, alpha included. The last check casts a number that is none of
// the four states above it and expects the grey of an unjudged step, so an unforeseen value cannot
// look like a pass or a fail.
TEST (AutoFlowEvaluation, StateColours)
{
    EXPECT_EQ (AutoFlow::stateColour (Verdict::ok).getARGB(), 0xff34d399u);
    EXPECT_EQ (AutoFlow::stateColour (Verdict::warn).getARGB(), 0xfffbbf24u);
    EXPECT_EQ (AutoFlow::stateColour (Verdict::fail).getARGB(), 0xfff87171u);
    EXPECT_EQ (AutoFlow::stateColour (Verdict::notJudged).getARGB(), 0xff6e6e76u);
    EXPECT_EQ (AutoFlow::stateColour ((Verdict::State) 7).getARGB(), 0xff6e6e76u);
}
