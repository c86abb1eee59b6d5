/*
 * Judges one step of the guided tuning flow: evaluate picks a judge from the step's checkKind, and
 * the judge reads the Context and returns a Verdict with a state, a headline and detail lines in
 * Korean. The judges first return early when the data they need is missing, and apply their
 * thresholds after that. Curves reach them through channelMagnitude, which prefers the context's
 * shared magnitudes to the channel's own, and sweep levels through measuredLevel, built on the
 * same lookup. Nothing is kept between calls, so a verdict depends on the Context and the step
 * alone. Several helpers hand out references or pointers into the Context, which has to stay alive
 * and unchanged while a judge runs.
 */
#include "guide/AutoFlowEvaluation.h"

#include "engine/analysis/DistortionSummary.h"
#include "engine/analysis/SweepResults.h"
#include "engine/audio/SpeakerChannels.h"
#include "engine/tuning/PassBand.h"
#include "engine/tuning/ChannelTargetScoring.h"
#include "panels/common/NumberText.h"
#include "panels/common/Palette.h"
#include "session/ReportText.h"

#include <algorithm>
#include <cmath>

namespace AutoFlow
{

namespace
{
    // The literals hold Korean text and signs such as the middle dot as UTF-8 bytes. A
    // juce::String built straight from a char pointer expects plain ASCII and would garble them,
    // so every non-ASCII literal has to pass through here or through fromUTF8.
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    // Fixed notation with this many decimals, a point whatever the locale.
    juce::String fixed (double value, int decimals) { return Session::fixedText (value, decimals); }

    // Rounded half away from zero, as an integer text.
    juce::String rounded (double value) { return juce::String ((long long) std::llround (value)); }

    juce::String nameOf (const Session::Channel& c) { return channelDisplayName (c.id, c.name); }

    // A channel measured (its curve holds a level over its pass band) whose level as
    // recorded the job does not know: a job saved before levels were kept, or a level
    // the file could not hold. It is left out of every level comparison, and named.
    bool levelUnknown (const Context& c, const Session::Channel& ch)
    {
        float passBand = 0.0f;
        // The value written to passBand is dropped; only whether levelOf succeeds counts. Both
        // halves are needed: without the second, a channel that was never measured would also be
        // named as one whose level is unknown.
        return ! ch.levelDb.has_value() && PassBand::levelOf (channelMagnitude (c, ch), ch.sampleRate, { sweepBandLowHz, sweepBandHighHz }, passBand);
    }

    juce::String unknownLevelLine (const Session::Channel& ch)
    {
        return nameOf (ch) + juce::String::fromUTF8 (" : 측정 레벨을 모릅니다 (이 작업에 저장되지 않았습니다) — 레벨 비교에서 뺐습니다. 다시 측정하세요.");
    }

    // For headlines that are fixed text. A judge whose headline contains numbers fills in the
    // Verdict itself. The details start empty, and callers append to them in the order they are to
    // be read.
    Verdict make (Verdict::State state, const char* headline)
    {
        Verdict v;
        v.state = state;
        v.headline = utf8 (headline);
        return v;
    }

    //==========================================================================
    Verdict audioDevice (const Context& c)
    {
        // Tested before the input count, so that with no device open the user is told to pick a
        // device and not to look for a missing input.
        if (! c.deviceOpen)
        {
            auto v = make (Verdict::fail, "오디오 장치가 열려 있지 않습니다.");
            v.details.add (utf8 ("Device 화면에서 드라이버와 장치를 선택하세요."));
            return v;
        }
        if (c.inputChannels < 1)
        {
            auto v = make (Verdict::fail, "입력 채널이 없습니다 — 마이크를 받을 수 없습니다.");
            v.details.add (utf8 ("입력이 있는 장치를 고르고, 마이크가 꽂힌 채널을 활성화하세요."));
            return v;
        }
        Verdict v;
        v.state = Verdict::ok;
        // The rate is divided down to kHz with one decimal: 44100 Hz reads "44.1 kHz" and 48000 Hz
        // reads "48.0 kHz".
        v.headline = c.deviceName + "  " + utf8 ("·") + "  " + fixed (c.sampleRate / 1000.0, 1) + " kHz  "
                     + utf8 ("·") + "  " + utf8 ("입력 ") + juce::String (c.inputChannels) + "ch";
        return v;
    }

    // The tests run from no reading, through no calibration, to the SPL limits, and each one
    // relies on those before it having returned.
    Verdict backgroundNoise (const Context& c)
    {
        // Without a calibrated microphone the meter reads dBFS (at or below 0), so whether
        // the meter has read anything is a flag of its own, not the sign of the level.
        if (! c.noiseReading && c.noiseMeterRunning)
            return make (Verdict::notJudged, "Sound Meter가 지금 차 안 소음을 재고 있습니다 — 몇 초 뒤 '확인하고 다음 ▶'을 다시 누르면 판정합니다.");
        if (! c.noiseReading)
            return make (Verdict::notJudged, "Sound Meter에서 'Start'를 눌러 몇 초 재면 여기서 판정합니다.");

        // This text is for display only; the limits below are compared with the unrounded value. A
        // level of 60.04 is shown as 60.0 and still counts as above 60.
        const auto level = fixed (c.noiseSpl, 1);
        // This has to return before the limits below, which are in dB SPL. An uncalibrated reading
        // of, say, -35 dBFS is below 50 and would be reported as good measuring conditions.
        if (! c.micCalibrated)
        {
            Verdict v;
            v.state = Verdict::warn;
            v.headline = utf8 ("마이크 보정이 없어 절대 SPL로는 판정할 수 없습니다 (읽은 값 ") + level + " dB).";
            v.details.add (utf8 ("귀로 판단하세요. 대화 소리가 편하게 들리는 정도면 측정 가능합니다."));
            return v;
        }

        Verdict v;
        // Both limits are exclusive: exactly 60 dB gives a warning, not a failure, and exactly 50
        // dB is still ok.
        if (c.noiseSpl > 60.0f)
        {
            v.state = Verdict::fail;
            v.headline = utf8 ("배경 소음 ") + level + utf8 (" dB SPL — 이 상태로는 측정값을 믿을 수 없습니다.");
            v.details.add (utf8 ("엔진·공조를 껐는지, 문이 모두 닫혔는지 확인하세요."));
            v.details.add (utf8 ("주변이 시끄러우면 조용한 곳으로 차를 옮기세요."));
        }
        else if (c.noiseSpl > 50.0f)
        {
            v.state = Verdict::warn;
            v.headline = utf8 ("배경 소음 ") + level + utf8 (" dB SPL — 측정은 되지만 저역과 왜율 값이 흔들릴 수 있습니다.");
            v.details.add (utf8 ("가능하면 더 조용한 곳에서 다시 하세요."));
        }
        else
        {
            v.state = Verdict::ok;
            v.headline = utf8 ("배경 소음 ") + level + utf8 (" dB SPL — 측정하기 좋은 조건입니다.");
        }
        return v;
    }

    // Gives a warning at worst, never a failure, because the steps that follow compare channels
    // with each other and an offset common to all of them cancels out.
    Verdict referenceLevel (const Context& c)
    {
        if (! c.micCalibrated)
        {
            auto v = make (Verdict::warn, "마이크 보정이 없습니다 — 절대 SPL은 믿을 수 없습니다.");
            v.details.add (utf8 ("캘리브레이터가 있으면 Reference Level에서 'Calibrate'를 하세요."));
            v.details.add (utf8 ("없다면 이대로 진행해도 됩니다. 레벨 매칭·타임 얼라인·EQ는 상대값만으로 정확합니다."));
            return v;
        }
        // The accepted range, 60 to 130 dB with both ends included, is wider than the 70 to 110 dB
        // the hint describes as usual. An offset of 65 passes without remark, while 59.9 or 130.1
        // brings the warning.
        if (c.micCalOffset < 60.0f || c.micCalOffset > 130.0f)
        {
            Verdict v;
            v.state = Verdict::warn;
            v.headline = utf8 ("마이크 보정값 ") + fixed (c.micCalOffset, 1) + utf8 (" dB는 일반적인 측정 마이크의 범위를 벗어납니다.");
            v.details.add (utf8 ("보통 70~110 dB 사이입니다. 캘리브레이터 레벨(94 dB)과 입력 게인을 확인하고 다시 보정하세요."));
            return v;
        }
        Verdict v;
        v.state = Verdict::ok;
        v.headline = utf8 ("출력 기준 ") + fixed (c.outputRefDBFS, 1) + utf8 (" dBFS · 마이크 보정 ") + fixed (c.micCalOffset, 1)
                     + " dB" + utf8 (c.micCalLoaded ? " · 보정 곡선 적용됨" : " · 보정 곡선 없음");
        return v;
    }

    Verdict channelSelection (const Context& c)
    {
        if (c.activeChannels < 1)
        {
            auto v = make (Verdict::fail, "선택된 채널이 없습니다.");
            v.details.add (utf8 ("Channels 화면에서 이 차에 달린 유닛을 켜세요."));
            return v;
        }
        Verdict v;
        v.state = Verdict::ok;
        v.headline = juce::String (c.activeChannels) + utf8 ("개 채널이 선택되었습니다.");
        return v;
    }

    Verdict crossoverSetUp (const Context& c)
    {
        // Without this test, no channels and no crossovers would compare as 0 < 0, which is false,
        // and the step would pass with nothing set up.
        if (c.activeChannels < 1)
            return make (Verdict::fail, "채널을 먼저 선택하세요.");

        Verdict v;
        if (c.xoverChannels < c.activeChannels)
        {
            // Only counts are compared, so the verdict can say how many channels lack a crossover
            // but not which: 6 active and 4 set up gives "2". It stays a warning because a missing
            // crossover is not wrong for every kind of unit, as the first detail line explains.
            v.state = Verdict::warn;
            v.headline = juce::String (c.activeChannels - c.xoverChannels) + utf8 ("개 채널에 크로스오버가 설정되지 않았습니다.");
            v.details.add (utf8 ("서브우퍼처럼 LPF만 쓰는 채널은 이대로도 됩니다."));
            v.details.add (utf8 ("트위터에 HPF가 없다면 반드시 지금 거세요 — 유닛이 상합니다."));
            return v;
        }
        v.state = Verdict::ok;
        v.headline = juce::String (c.xoverChannels) + utf8 ("개 채널에 크로스오버가 설정되었습니다.");
        v.details.add (utf8 ("같은 값을 DSP에도 넣었는지 확인하세요."));
        return v;
    }

    Verdict polarity (const Context& c)
    {
        const auto& channels = c.session.channels;
        if (channels.empty())
            return make (Verdict::fail, "측정된 채널이 없습니다. Time Alignment에서 채널별로 스윕을 재생하세요.");

        Verdict v;
        int inverted = 0, undecided = 0;
        for (const auto& ch : channels)
        {
            // Certainty is tested first because the sign means nothing when it could not be
            // decided. An uncertain channel is therefore counted once, as undecided, and never
            // also as inverted.
            if (! ch.polarityCertain)
            {
                v.details.add (nameOf (ch) + utf8 (" : 판정 불가 (SNR ") + fixed (ch.snrDb, 1) + utf8 (" dB) — 출력을 올리고 다시 측정"));
                ++undecided;
            }
            else if (! ch.polarityPositive)
            {
                v.details.add (nameOf (ch) + utf8 (" : 역상 → DSP에서 이 채널의 극성을 반전(Invert)하세요"));
                ++inverted;
            }
        }

        // One undecided channel is enough to fail, just like an inverted one: its polarity is
        // simply not known yet. With 1 inverted and 2 undecided channels, the headline gives both
        // counts and the details name all three.
        if (inverted > 0 || undecided > 0)
        {
            v.state = Verdict::fail;
            v.headline = utf8 ("역상 ") + juce::String (inverted) + utf8 ("개, 판정 불가 ") + juce::String (undecided)
                         + utf8 ("개 — 고친 뒤 다시 측정하세요.");
            return v;
        }
        v.state = Verdict::ok;
        v.headline = juce::String ((int) channels.size()) + utf8 ("개 채널 모두 정상 극성입니다.");
        return v;
    }

    Verdict timeAlignment (const Context& c)
    {
        const auto& channels = c.session.channels;
        if (channels.size() < 2)
            return make (Verdict::fail, "최소 두 개 채널을 측정해야 지연을 계산할 수 있습니다.");

        // The furthest unit (largest arrival time, the first on a tie) stays at 0 ms.
        size_t reference = 0;
        // Starts from the first channel, which the size test above guarantees to exist. The loop
        // then finds the latest arrival and the poorest SNR in a single pass.
        float lowestSnr = channels[0].snrDb;
        for (size_t i = 0; i < channels.size(); ++i)
        {
            if (channels[i].delayMs > channels[reference].delayMs)
                reference = i;
            lowestSnr = std::min (lowestSnr, channels[i].snrDb);
        }

        // The delay each other channel still needs (never negative), and the largest.
        float largest = 0.0f;
        for (const auto& ch : channels)
            largest = std::max (largest, std::abs (channels[reference].delayMs - ch.delayMs));
        // In 0.05 ms sound travels about 1.7 cm. Arrivals of 5.00, 4.98 and 4.97 ms differ from
        // the latest by at most 0.03 ms and count as aligned; an earliest arrival of 4.90 ms would
        // not.
        const bool aligned = largest < 0.05f;

        // A reference and delays to enter are named only while delays are still to be
        // entered: once every channel arrives together, the delays now set in the DSP are
        // the ones to keep, and "0 ms" for the reference would undo them.
        Verdict v;
        if (aligned)
        {
            v.details.add (utf8 ("지금 DSP에 넣어 둔 지연값을 그대로 두세요 — 기준 채널을 새로 잡거나 0 ms로 되돌리지 마세요."));
        }
        else
        {
            v.details.add (utf8 ("기준(가장 먼 유닛): ") + nameOf (channels[reference]) + utf8 ("  —  지연 0 ms 유지"));
            for (size_t i = 0; i < channels.size(); ++i)
            {
                if (i == reference)
                    continue;
                // The reference has the largest arrival time, so this is zero or more. It is the
                // delay that makes an earlier channel wait for the furthest one.
                const float d = channels[reference].delayMs - channels[i].delayMs;
                // Milliseconds times 343 m/s gives millimetres, and the factor 0.1 turns them into
                // centimetres. With the reference at 6.5 ms and this channel at 4.5 ms, d is 2.00
                // ms and the path difference 68.6 cm.
                const float cm = d * 343.0f * 0.1f;
                v.details.add (nameOf (channels[i]) + utf8 (" : DSP 지연 ") + fixed (d, 2) + utf8 (" ms 입력   (거리차 ")
                               + fixed (cm, 1) + " cm)");
            }
        }

        // Tested before alignment, because arrival times read from a noisy sweep prove nothing
        // even when they agree. One channel below 10 dB fails the whole step, since that channel
        // may be the very reference the other delays are taken from. The delay lines already
        // collected stay in the details.
        if (lowestSnr < 10.0f)
        {
            v.state = Verdict::fail;
            v.headline = utf8 ("SNR이 ") + fixed (lowestSnr, 1) + utf8 (" dB까지 떨어진 채널이 있습니다 — 이 값은 믿을 수 없습니다.");
            // Inserted at the front, so the advice to measure again is read before the delays,
            // which are not to be relied on yet.
            v.details.insert (0, utf8 ("출력을 올리거나 주변 소음을 줄이고 다시 측정하세요."));
        }
        else if (aligned)
        {
            v.state = Verdict::ok;
            v.headline = utf8 ("모든 채널의 도달 시간이 0.05 ms 안으로 맞았습니다. 정렬 완료입니다.");
        }
        else
        {
            // Still a warning, because the delays are only calculated here. The step turns ok once
            // a new measurement shows the arrivals together.
            v.state = Verdict::warn;
            v.headline = utf8 ("아래 값을 DSP에 넣고, 넣은 뒤 다시 한 번 측정해 확인하세요.");
        }
        return v;
    }

    // A level screen's saved readings that are numbers, when there are at least two.
    std::vector<SavedLevel> comparableReadings (const std::vector<SavedLevel>& readings)
    {
        std::vector<SavedLevel> finite;
        for (const auto& r : readings)
            if (std::isfinite (r.levelDb))
                finite.push_back (r);
        // Fewer than two usable readings come back as an empty list, so callers need to test only
        // for empty. Three readings with one NaN leave two to compare; two readings with one NaN
        // leave none, and that screen is passed over.
        return finite.size() >= 2 ? finite : std::vector<SavedLevel>();
    }

    // Rows that played on the same output measured the same loudspeakers: no channel is
    // compared with another that way. Each such row is named with its output.
    Verdict sameOutputVerdict (const std::vector<SavedLevel>& readings, const std::vector<std::size_t>& shared,
                               const std::vector<juce::String>& names, const char* screen)
    {
        // The entries of shared are indices into both readings and names, so those two lists have
        // to run in parallel and must be the ones the indices were computed from.
        Verdict v;
        v.state = Verdict::fail;
        v.headline = juce::String (screen) + utf8 (" 화면에서 같은 출력으로 재생해 저장한 행은 두 채널로 비교할 수 없습니다 "
                                                  "— 같은 스피커를 두 번 잰 값입니다.");
        bool everyOutput = false;
        for (const auto i : shared)
        {
            // A reading saved without an output is treated as -1, and any negative number counts
            // as playing on every output. One such row is enough to add the explanation of 'Out:
            // All' below the rows.
            const int output = readings[i].output.value_or (-1);
            everyOutput = everyOutput || output < 0;
            v.details.add (names[i] + utf8 (" : 재생 출력 ") + outputChoiceName (output)
                           + utf8 (" → 'Out:'에서 이 유닛이 연결된 출력 번호를 골라 다시 재생하고 저장하세요"));
        }
        if (everyOutput)
            v.details.add (utf8 ("'Out: All'은 모든 출력으로 동시에 재생합니다 — 어느 한 채널의 레벨도 아닙니다."));
        return v;
    }

    Verdict levelMatch (const Context& c)
    {
        // The level-match screen's own readings when it has two or more, else the left/right
        // level screen's, else the levels the time-alignment sweeps measured.
        std::vector<std::pair<juce::String, float>> levels;
        // The order of this table is the order of preference. The first screen with comparable
        // readings settles the matter and the loop stops, so readings from two screens are never
        // mixed in one comparison.
        const std::pair<const std::vector<SavedLevel>*, const char*> screens[] {
            { &c.levelMatchReadings, "Channel Level Match" }, { &c.lrLevelReadings, "L/R Level" } };
        for (const auto& [list, screen] : screens)
        {
            // A filtered copy, not the saved list. The names and the shared-output indices below
            // refer to positions in this copy, which can differ from those in the list when a
            // reading was dropped.
            const auto readings = comparableReadings (*list);
            if (readings.empty())
                continue;
            std::vector<juce::String> names;
            for (const auto& r : readings)
            {
                // The name saved with the reading is only the fallback; if the session has a
                // channel with the same id, its current name is used.
                juce::String name = r.name;
                for (const auto& ch : c.session.channels)
                    if (ch.id == r.id)
                        name = ch.name;
                names.push_back (channelDisplayName (r.id, name));
            }
            // Ends the step with a failure without trying the next screen or the sweep levels, so
            // that the wrongly saved rows are pointed out and not silently replaced by other data.
            if (const auto shared = levelsOnASharedOutput (readings); ! shared.empty())
                return sameOutputVerdict (readings, shared, names, screen);
            for (std::size_t i = 0; i < readings.size(); ++i)
                levels.emplace_back (names[i], readings[i].levelDb);
            break;
        }
        juce::StringArray unknown;   // measured channels whose level the job does not know
        // At this point levels holds either nothing or at least two entries, so this means that
        // neither screen supplied a comparison.
        if (levels.size() < 2)
        {
            levels.clear();
            for (const auto& ch : c.session.channels)
            {
                float level = 0.0f;
                // A channel with a usable level is compared, and one with a curve but no recorded
                // level is named as left out. A channel with neither was not measured and is
                // passed over without a line.
                if (measuredLevel (c, ch, level))
                    levels.emplace_back (nameOf (ch), level);
                else if (levelUnknown (c, ch))
                    unknown.add (unknownLevelLine (ch));
            }
        }

        if (levels.size() < 2)
        {
            // A warning and not a failure, because the levels can also be matched by hand with the
            // meter. The lines on unknown levels are added last, as they may explain why measured
            // channels did not count.
            auto v = make (Verdict::warn, "자동 계산할 스윕 데이터가 아직 없습니다.");
            v.details.add (utf8 ("Channel Level Match 화면의 미터를 보며 직접 맞춰도 됩니다."));
            v.details.add (utf8 ("다음 단계(타임 얼라인먼트)에서 채널별 스윕을 측정하고 나면, 이 단계로 돌아왔을 때 넣을 값을 자동으로 계산해 줍니다."));
            v.details.addArray (unknown);
            return v;
        }

        // Reading the first entry is valid only because fewer than two levels returned above.
        float low = levels[0].second, high = levels[0].second;
        for (const auto& p : levels)
        {
            low = std::min (low, p.second);
            high = std::max (high, p.second);
        }

        // The quietest channel is the reference; the others are turned down to it.
        Verdict v;
        for (const auto& p : levels)
        {
            // The gain is the lowest level minus this one, so it is never positive and no channel
            // is boosted. With levels of 72.0, 74.5 and 72.2 dB, the first is the reference, the
            // second gets -2.5 dB, and the third lies within 0.3 dB of the lowest and is left as
            // it is. Several channels can therefore carry the reference label.
            const auto text = p.second < low + 0.3f ? utf8 ("그대로 (기준)")
                                                    : utf8 ("DSP 게인 ") + fixed (low - p.second, 1) + " dB";
            v.details.add (p.first + " : " + text);
        }

        const float spread = high - low;
        // A spread of exactly 10 dB still passes. The gain for each channel is listed in either
        // case; only the headline and state change.
        if (spread > 10.0f)
        {
            v.state = Verdict::warn;
            v.headline = utf8 ("채널 간 차이가 ") + fixed (spread, 1)
                         + utf8 (" dB입니다 — 10 dB가 넘으면 DSP 게인만으로 맞추기보다 앰프 게인이나 유닛 배치를 먼저 확인하세요.");
        }
        else
        {
            v.state = Verdict::ok;
            v.headline = utf8 ("채널 간 차이 ") + fixed (spread, 1) + utf8 (" dB. 아래 값을 DSP에 넣으면 맞습니다 (내리는 방향입니다).");
        }
        v.details.addArray (unknown);
        return v;
    }

    Verdict leftRightBalance (const Context& c)
    {
        const char* whatStays = "레벨을 맞춰도 남는 차이는 유닛 위치와 반사 때문입니다. 좁은 딥은 EQ로 메우지 마세요.";
        // Left and right are compared driver by driver, each with its partner of the same
        // kind on the other side: a subwoofer, a tweeter or a woofer averaged into one
        // side's group would move that side's mean by its own level.
        struct Measured
        {
            // Points into the session's channels, which the Context owns and which do not change
            // while this runs.
            const Session::Channel* channel;
            float level;
        };
        std::vector<Measured> measured;
        juce::StringArray unknown;   // measured channels whose level the job does not know
        for (const auto& ch : c.session.channels)
        {
            // Channels on neither side take no part in this step, so they are skipped before their
            // level is looked at and get no line even if it is unknown.
            if (! (isLeftSide (ch.id) || isRightSide (ch.id)))
                continue;
            float level = 0.0f;
            if (measuredLevel (c, ch, level))
                measured.push_back ({ &ch, level });
            else if (levelUnknown (c, ch))
                unknown.add (unknownLevelLine (ch));
        }

        struct Pair
        {
            // Both pointers refer to elements of measured. That vector must not grow once pairs
            // are being collected, or they would dangle.
            const Measured* left;
            const Measured* right;
            float diff; // left minus right
        };
        std::vector<Pair> pairs;
        juce::StringArray unpaired;
        for (const auto& m : measured)
        {
            const auto partner = speakerChannelPartner (m.channel->id);
            const Measured* other = nullptr;
            for (const auto& o : measured)
                if (o.channel->id == partner)
                    other = &o;
            // The loop meets each complete pair twice, once from either side, and stores it only
            // on the left channel's turn, which also fixes the sign of the difference. A channel
            // without a measured partner is named whichever side it is on.
            if (other == nullptr)
                unpaired.add (nameOf (*m.channel) + utf8 (" : 반대쪽에 같은 종류의 유닛이 없어 좌/우 비교에서 뺐습니다."));
            else if (isLeftSide (m.channel->id))
                pairs.push_back ({ &m, other, m.level - other->level });
        }

        // The lines on unpaired and unknown channels go along, so the user can see why measured
        // channels were not enough for a comparison.
        if (pairs.empty())
        {
            auto v = make (Verdict::notJudged, "좌/우 채널이 모두 측정되면 여기서 자동으로 비교합니다.");
            v.details.addArray (unpaired);
            v.details.addArray (unknown);
            return v;
        }

        std::vector<float> diffs;
        float largest = 0.0f;
        for (const auto& p : pairs)
        {
            diffs.push_back (p.diff);
            largest = std::max (largest, std::abs (p.diff));
        }
        // The mean keeps the signs, so opposite pairs cancel: +4 and -4 dB average to 0. That is
        // why the verdict rests on the largest single difference and the mean serves only for the
        // headline and the trim of a whole side.
        const float diff = mean (diffs);
        const float a = std::abs (diff);
        // One trim for a whole side is the advice only while every driver of the side has
        // a partner and every pair needs about the same; otherwise each pair gets its own.
        bool oneTrim = unpaired.isEmpty();
        // Pairs of +3.5 and +4.5 dB average 4.0 and lie within 1 dB of it, so a single trim of 4.0
        // dB on the left serves both. Pairs of +6 and +1 average 3.5 and are 2.5 away, so each
        // gets its own value.
        for (const auto& p : pairs)
            oneTrim = oneTrim && std::abs (p.diff - diff) <= 1.0f;

        Verdict v;
        // The limit applies to the worst pair and includes 3.0 dB itself. Pairs within it pass
        // even if some channels had no partner; those are still listed at the end.
        if (largest <= 3.0f)
        {
            v.state = Verdict::ok;
            v.headline = utf8 ("좌/우 평균 레벨 차이 ") + fixed (a, 1) + utf8 (" dB — 3 dB 안쪽입니다.");
        }
        else if (oneTrim)
        {
            v.state = Verdict::warn;
            v.headline = utf8 ("좌/우 평균 레벨 차이가 ") + fixed (a, 1) + utf8 (" dB입니다.");
            // The sign is settled here: one pair differs by more than 3 dB and all lie within 1 dB
            // of the mean, so the mean is at least 2 dB away from zero. The louder side is the one
            // turned down, and the value shown is positive because the sentence itself says to
            // lower it.
            if (diff > 0.0f)
                v.details.add (utf8 ("왼쪽이 더 큽니다 — DSP에서 왼쪽 그룹을 ") + fixed (diff, 1) + utf8 (" dB 내리세요."));
            else
                v.details.add (utf8 ("오른쪽이 더 큽니다 — DSP에서 오른쪽 그룹을 ") + fixed (-diff, 1) + utf8 (" dB 내리세요."));
            v.details.add (utf8 (whatStays));
        }
        else
        {
            v.state = Verdict::warn;
            v.headline = utf8 ("좌/우 레벨 차이가 가장 큰 유닛 짝은 ") + fixed (largest, 1) + utf8 (" dB입니다.");
            for (const auto& p : pairs)
            {
                // The louder unit is always lowered to its partner. A difference of -5.2 dB means
                // the right one is louder, so it gets -5.2 dB and the left one stays as it is.
                const auto& louder = p.diff > 0.0f ? *p.left : *p.right;
                const auto& quieter = p.diff > 0.0f ? *p.right : *p.left;
                if (std::abs (p.diff) < 0.3f)
                    v.details.add (nameOf (*p.left->channel) + " / " + nameOf (*p.right->channel) + utf8 (" : 그대로 (차이 ")
                                   + fixed (std::abs (p.diff), 1) + " dB)");
                else
                    v.details.add (nameOf (*louder.channel) + utf8 (" : DSP 게인 ") + fixed (-std::abs (p.diff), 1)
                                   + utf8 (" dB (") + nameOf (*quieter.channel) + utf8 ("에 맞춤)"));
            }
            v.details.add (utf8 (whatStays));
        }
        v.details.addArray (unpaired);
        v.details.addArray (unknown);
        return v;
    }

    Verdict channelTargetScore (const Context& c)
    {
        struct Record
        {
            juce::String name;
            float score;
            juce::String advice;
        };
        std::vector<Record> records;
        // Counts the channels dropped as too quiet, so they can be mentioned instead of vanishing.
        // Channels without a curve or a valid evaluation are skipped without being counted.
        int leftOut = 0;

        for (const auto& ch : c.session.channels)
        {
            const auto& magDb = channelMagnitude (c, ch);
            if (magDb.empty())
                continue;

            // Scored as the channel-target screen scores this sweep selected alone.
            ChannelTargetScoring::State screen;
            screen.rows = { { ch.id, ch.name, 0, -1 } };
            // The shared magnitude is handed over as it is; a channel's own one is copied.
            const auto shared = c.magnitudes.find (ch.id);
            screen.measured = { { ch.id, ch.name, 0, shared != c.magnitudes.end() ? shared->second : SharedCurve (magDb),
                                  ch.sampleRate, ch.snrDb } };
            screen.targetFreqs = c.targetFreqs;
            screen.targetDb = c.targetDb;
            screen.adjustments = c.targetShaping;
            // Looks up the channel's band in the Context and returns false, leaving band
            // untouched, when there is none for the id. It captures the Context by reference,
            // which is fine as long as screen does not outlive this call.
            screen.getBand = [&c] (const juce::String& id, ChannelTarget::Band& band)
            {
                const auto it = c.bands.find (id);
                if (it == c.bands.end())
                    return false;
                band = it->second;
                return true;
            };
            const auto scored = ChannelTargetScoring::scoreAlone (screen, ch.id);

            // Too close to the noise to score.
            if (scored.tooQuiet)
            {
                ++leftOut;
                continue;
            }
            if (scored.curve != ChannelTargetScoring::Curve::sweep || ! scored.evaluation.valid)
                continue;
            const auto& e = scored.evaluation;

            juce::String advice;
            if (! e.corrections.empty())
            {
                // Only the first correction becomes advice. One of -3.5 dB at 2500 Hz reads "2.50
                // kHz -3.5 dB". Below 1000 Hz the frequency is given in Hz, and the plus sign of a
                // boost is added by hand because the number text does not supply it.
                const auto& first = e.corrections.front();
                const auto freq = first.frequencyHz >= 1000.0f ? fixed (first.frequencyHz / 1000.0, 2) + " kHz"
                                                               : Session::wholeText (first.frequencyHz) + " Hz";
                advice = freq + " " + (first.gainDb > 0.0f ? "+" : "") + fixed (first.gainDb, 1) + " dB";
            }
            records.push_back ({ nameOf (ch), e.score, advice });
        }

        // Nothing could be scored; the count of quiet channels decides which reason is given, a
        // signal too weak or no data at all.
        if (records.empty())
            return make (Verdict::warn, leftOut > 0 ? "측정이 너무 조용해서 채점할 수 없습니다 — 출력을 올리고 다시 재세요."
                                                    : "채점할 측정 데이터가 없습니다 — 타임 얼라인먼트에서 채널을 먼저 재세요.");

        Verdict v;
        if (leftOut > 0)
            v.details.add (juce::String (leftOut) + utf8 ("개 채널은 소음 대비 신호가 작아 채점에서 뺐습니다 — 출력을 올려 다시 재세요."));

        // Sorted with the weakest channel first, so the most urgent line leads and front() below
        // is the minimum. Being stable, the sort keeps channels with equal scores in session
        // order.
        std::stable_sort (records.begin(), records.end(),
                          [] (const Record& a, const Record& b) { return a.score < b.score; });
        std::vector<float> scores;
        for (const auto& r : records)
        {
            scores.push_back (r.score);
            v.details.add (r.name + " : " + rounded (r.score) + utf8 ("점")
                           + (r.advice.isNotEmpty() ? utf8 ("  → 먼저 ") + r.advice : utf8 ("  (손댈 곳 없음)")));
        }
        const float low = records.front().score;
        const float average = mean (scores);

        // The lowest channel decides, not the average: scores of 90, 90 and 60 average 80 but
        // still fail. The limits use the unrounded score, so 64.6 is shown as 65 and fails.
        if (low < 65.0f)
        {
            v.state = Verdict::fail;
            v.headline = utf8 ("가장 낮은 채널이 ") + rounded (low) + utf8 ("점입니다. 위 값을 DSP에 넣고 다시 측정해 주세요.");
        }
        else if (low < 80.0f)
        {
            v.state = Verdict::warn;
            v.headline = utf8 ("평균 ") + rounded (average) + utf8 ("점, 가장 낮은 채널 ") + rounded (low)
                         + utf8 ("점. 아래 값을 넣으면 더 좋아집니다.");
        }
        else
        {
            v.state = Verdict::ok;
            v.headline = utf8 ("평균 ") + rounded (average) + utf8 ("점. 유닛별 음색은 맞았습니다.");
        }
        return v;
    }

    Verdict unitDistortion (const Context& c)
    {
        const auto& d = c.session.distortion;
        if (! d.valid)
            return make (Verdict::fail, "왜율 측정 결과가 없습니다. Distortion Sweep에서 채널별로 측정하세요.");

        Verdict v;
        v.details.add (utf8 ("측정 채널: ") + d.channelName);
        // The figures as the distortion screen and the reports give them: a worst value
        // with its frequency only where it stood above the sweep's limit, else the limit.
        const auto t = Session::distortionTexts (d);
        v.details.add (utf8 ("최대 THD ") + t.worstThd);
        v.details.add (utf8 ("Rub & Buzz ") + t.worstRubBuzz);
        // When the job kept no limits, 0 is passed as the limit, since the stored floor then has
        // the other meaning described below and must not be used as one.
        const auto thd = distortionWorst (d.worstThdPct, d.worstThdHz, d.limitsKept ? d.noiseFloorPct : 0.0f);
        const auto rub = distortionWorst (d.worstRubPct, d.worstRubHz, d.limitsKept ? d.rubBuzzFloorPct : 0.0f);

        // A distortion not above the measurement's limit says nothing about the unit, so
        // the limit is checked before rub and buzz. A job saved before limits were kept
        // holds the mean noise floor instead: a worst value within twice it is not trusted.
        const bool notRead = d.limitsKept ? thd.kind != DistortionWorst::Kind::reading
                                          : d.worstThdPct < 2.0f * d.noiseFloorPct;
        // For a job without limits and a mean floor of 0.4%, a worst THD below 0.8% is not
        // trusted, while 0.8% itself is. This branch comes first, so an unreadable THD also keeps
        // the rub and buzz result from deciding the verdict.
        if (notRead)
        {
            v.state = Verdict::warn;
            v.headline = d.limitsKept
                ? utf8 ("측정 한계(") + t.limit + utf8 (")를 넘는 왜율이 읽히지 않았습니다 — 이 값으로는 판단할 수 없습니다.")
                : utf8 ("왜율이 측정 한계(") + fixed (d.noiseFloorPct, 2) + utf8 ("%)에 가깝습니다 — 이 값으로는 판단할 수 없습니다.");
            v.details.add (utf8 ("출력을 올리거나 마이크를 유닛에 더 가까이 두고 다시 측정하세요."));
        }
        else if (rub.kind == DistortionWorst::Kind::reading && rub.pct > 3.0f)
        {
            // Checked before THD, because a mechanical noise is a fault to be found by hand and
            // fails the step, whereas high THD only suggests a gentler crossover and gives a
            // warning.
            v.state = Verdict::fail;
            v.headline = utf8 ("Rub & Buzz가 ") + fixed (rub.pct, 2) + utf8 ("%입니다 — 유닛이나 트림에서 물리적인 잡음이 납니다.");
            v.details.add (utf8 ("해당 주파수를 재생하며 도어 트림·그릴·배선을 손으로 눌러 확인하세요."));
            v.details.add (utf8 ("유닛 자체 문제라면 크로스오버를 올려도 사라지지 않습니다."));
        }
        else if (d.worstThdPct > 10.0f)
        {
            // Reached only when rub and buzz gave no reading above 3%. Exactly 10% THD still
            // passes.
            v.state = Verdict::warn;
            v.headline = utf8 ("최대 THD ") + fixed (d.worstThdPct, 2) + utf8 ("% — 유닛이 무리하고 있습니다.");
            v.details.add (utf8 ("크로스오버 단계로 돌아가 이 채널의 크로스오버를 올리거나 슬로프를 가파르게 하고 다시 측정하세요."));
        }
        else
        {
            v.state = Verdict::ok;
            v.headline = utf8 ("왜율 정상 — 남은 채널이 있으면 '이 단계에 머물기'를 누르고 Distortion Sweep에서 이어서 재고, 모두 정상이면 '다음 단계로 ▶'를 누르세요.");
        }
        return v;
    }

} // namespace

//==============================================================================
Verdict evaluate (const Step& step, const Context& context)
{
    // These numbers are the link between a step and its judge, so renumbering a case means
    // changing the checkKind of the steps that use it. A kind outside 1 to 11 gets a
    // default-constructed Verdict, with no headline set here.
    switch (step.checkKind)
    {
        case 1:  return audioDevice (context);
        case 2:  return backgroundNoise (context);
        case 3:  return referenceLevel (context);
        case 4:  return channelSelection (context);
        case 5:  return crossoverSetUp (context);
        case 6:  return polarity (context);
        case 7:  return timeAlignment (context);
        case 8:  return levelMatch (context);
        case 9:  return leftRightBalance (context);
        case 10: return channelTargetScore (context);
        case 11: return unitDistortion (context);
        default: return {};
    }
}

juce::Colour stateColour (Verdict::State state)
{
    // A state without a case of its own falls to the same dim colour as notJudged, so it is never
    // painted as a result.
    switch (state)
    {
        case Verdict::ok:   return Palette::emerald;
        case Verdict::warn: return Palette::amber;
        case Verdict::fail: return Palette::softRed;
        case Verdict::notJudged:
        default:            return Palette::dimText;
    }
}

juce::String channelDisplayName (const juce::String& id, const juce::String& name)
{
    return speakerChannelKoreanName (id, name);
}

bool isLeftSide (const juce::String& id)
{
    // The id is looked up first, so an unknown one belongs to neither side whatever
    // speakerChannelSide would give for it. leftRightBalance depends on this to leave such
    // channels out.
    return findSpeakerChannel (id) != nullptr && speakerChannelSide (id) == SpeakerSide::left;
}

bool isRightSide (const juce::String& id)
{
    return findSpeakerChannel (id) != nullptr && speakerChannelSide (id) == SpeakerSide::right;
}

namespace
{
    // The level as recorded (levelDb) plus the pass-band level of the magnitude
    // (PassBand::levelOf): the reports' level too.
    bool levelOf (const std::vector<float>& magDb, const Session::Channel& channel, float& levelDb)
    {
        // Returns false when no level can be given, and callers have to test that before using
        // levelDb.
        return PassBand::recordedLevelOf (channel.levelDb, magDb, channel.sampleRate, { sweepBandLowHz, sweepBandHighHz }, levelDb);
    }
}

bool measuredLevel (const Session::Channel& channel, float& levelDb)
{
    // Uses the curve stored in the channel itself. The overload with a Context uses the shared
    // curve if there is one, so the two can give different levels for the same channel.
    return levelOf (channel.magDb, channel, levelDb);
}

bool measuredLevel (const Context& context, const Session::Channel& channel, float& levelDb)
{
    return levelOf (channelMagnitude (context, channel), channel, levelDb);
}

const std::vector<float>& channelMagnitude (const Context& context, const Session::Channel& channel)
{
    // An entry in the shared map wins over the channel's own curve, even if the shared one is
    // empty. The reference returned points into the Context or the channel, so neither may be a
    // temporary or be changed while it is in use.
    if (auto it = context.magnitudes.find (channel.id); it != context.magnitudes.end())
        return it->second.get();
    return channel.magDb;
}

float mean (const std::vector<float>& values)
{
    // An empty list gives 0 and not a division by zero, so callers for whom 0 would be a
    // meaningful result have to rule out an empty list themselves, as the judges above do.
    if (values.empty())
        return 0.0f;
    // Summed in double, so that adding many floats does not pile up rounding errors before the
    // result is narrowed again.
    double sum = 0.0;
    for (auto v : values)
        sum += v;
    return (float) (sum / (double) values.size());
}

} // namespace AutoFlow
