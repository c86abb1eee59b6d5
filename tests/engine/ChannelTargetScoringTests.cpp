#include "engine/tuning/ChannelTargetScoring.h"
#include "engine/analysis/SweepResults.h"
#include "engine/audio/SpectrumAnalyser.h"
#include "engine/signals/PinkNoiseFilter.h"
#include "tests/engine/CarSweep.h"
#include "tests/virtualcar/CarModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <thread>
#include <vector>

using namespace ChannelTargetScoring;

namespace
{
    constexpr double fs = 48000.0;
    constexpr size_t bins = 8193; // a 16384-point FFT

    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    double binHz (size_t k) { return (double) k * fs * 0.5 / (double) (bins - 1); }

    // A curve of bins from a function of frequency (bin 0 takes bin 1's value).
    std::vector<float> curveOf (const std::function<double (double hz)>& db)
    {
        std::vector<float> c (bins);
        for (size_t k = 1; k < bins; ++k)
            c[k] = (float) db (binHz (k));
        c[0] = c[1];
        return c;
    }

    // The microphone spectrum of pink noise through a flat car: dBFS per bin falling
    // 3 dB per octave.
    std::vector<float> pinkSpectrum (double levelAt1kDb)
    {
        return curveOf ([=] (double f) { return levelAt1kDb - 10.0 * std::log10 (f / 1000.0); });
    }

    // A flat user target (0 dB everywhere).
    void flatTarget (State& s)
    {
        s.targetFreqs = { 20.0f, 20000.0f };
        s.targetDb = { 0.0f, 0.0f };
    }

    // The crossover designer's band of every channel: none (full range).
    bool fullRange (const juce::String&, ChannelTarget::Band& b)
    {
        b = ChannelTarget::Band {};
        return true;
    }

    ChannelRow row (const char* id, const char* name) { return { id, utf8 (name), 0xff112233, -1 }; }

    Measured sweep (const char* id, std::vector<float> magDb, float snrDb = 0.0f)
    {
        Measured m;
        m.id = id;
        m.name = id;
        m.magDb = std::move (magDb);
        m.sampleRate = fs;
        m.snrDb = snrDb;
        return m;
    }

    LiveRecord liveRecord (std::vector<float> spectrum, int frames, std::vector<float> noise = {}, int noiseFrames = 0)
    {
        LiveRecord r;
        r.spectrum = std::move (spectrum);
        r.frames = frames;
        r.noise = std::move (noise);
        r.noiseFrames = noiseFrames;
        r.sampleRate = fs;
        return r;
    }
}

// A channel whose response rises 1 dB per octave across the whole range, against a flat
// target without crossover: once its level is matched, the deviation at f is
// log2 (f / 632.5 Hz) (632.5 Hz is the range's middle in octaves), so the RMS deviation
// over 49 evenly spaced octave points of the 9.97 octaves is
// 9.966 * sqrt (50 / (12 * 48)) = 2.936 dB and the score 100 - 8.333 * 2.936 = 75.5. The
// five largest deviations are at the two ends of the third-octave table.
TEST (ChannelTargetScoring, ATiltedChannelScoresItsDeviationAndProposesTheEndBands)
{
    State s;
    s.rows = { row ("fl_mw", "FL Mid-Woofer") };
    s.selected = { "fl_mw" };
    s.measured = { sweep ("fl_mw", curveOf ([] (double f) { return std::log2 (f / 1000.0); }), 40.0f) };
    s.getBand = fullRange;
    flatTarget (s);

    const auto r = score (s);
    ASSERT_EQ (r.stage, Stage::scored);
    EXPECT_EQ (r.curve, Curve::sweep);
    EXPECT_EQ (r.bandSource, BandSource::crossover);
    ASSERT_TRUE (r.evaluation.valid);
    EXPECT_NEAR (r.evaluation.rmsDeviationDb, 2.936f, 0.05f);
    EXPECT_NEAR (r.evaluation.score, 75.5f, 0.5f);
    EXPECT_TRUE (r.showsScore());

    // Largest first: 20 Hz and 20 kHz (4.98 dB), 25 Hz and 16 kHz (4.66 dB), then one of
    // 31.5 Hz and 12.5 kHz (4.32 and 4.31 dB: equal within the bins' resolution).
    // (The gains are solved together for the live equaliser: a band beside another whose
    // share comes to nothing is dropped, so four or five remain.)
    ASSERT_GE (r.evaluation.corrections.size(), 4u);
    ASSERT_LE (r.evaluation.corrections.size(), 5u);
    for (size_t i = 0; i < r.evaluation.corrections.size(); ++i)
    {
        const auto& c = r.evaluation.corrections[i];
        SCOPED_TRACE (c.frequencyHz);
        const std::set<float> ends { 20.0f, 25.0f, 31.5f, 12500.0f, 16000.0f, 20000.0f };
        EXPECT_EQ (ends.count (c.frequencyHz), 1u);
        const double deviation = std::log2 (c.frequencyHz / 632.5);
        EXPECT_NEAR (c.deviationDb, deviation, 0.15);
        // The gains are the live equaliser's, solved together: a cut and a boost each keep
        // their side, and none goes past what its deviation asks alone.
        if (c.deviationDb > 0.0f)
        {
            EXPECT_LT (c.gainDb, 0.0f);
            EXPECT_GE (c.gainDb, -c.deviationDb - 0.05f) << "the gain cancels the deviation";
        }
        else
        {
            EXPECT_GT (c.gainDb, 0.0f);
            EXPECT_LE (c.gainDb, 6.0f);
        }
        EXPECT_EQ (c.gainDb < 0.0f, c.frequencyHz > 1000.0f) << "cuts where the channel is loud";
    }
    EXPECT_EQ (correctionPairs (r.evaluation).size(), r.evaluation.corrections.size());
    EXPECT_EQ (r.infoText, utf8 ("스윕 측정값 · 크로스오버 설정 기준   HP 없음 · LP 없음   채점 구간 20 ~ 20.0kHz"));
    EXPECT_EQ (r.statusText, juce::String()) << "an SNR of 40 dB needs no hint";
    EXPECT_EQ (r.unitCount, 1);
    EXPECT_NEAR (r.unitAverage, r.evaluation.score, 1e-3f);
    EXPECT_EQ (r.unitText, utf8 ("유닛 평균 ") + juce::String ((int) std::round (r.evaluation.score)) + utf8 ("점  ·  측정된 유닛 1개"));
}

// The user's level offset ("레벨") moves the target drawn on the chart, not the judgement:
// the curve is level-matched to the target without it, so a channel with a 6 dB peak at
// 1 kHz keeps its score and its cut at any level, and the chart's target lies the level
// above (or below) the one at 0 dB.
TEST (ChannelTargetScoring, TheLevelOffsetMovesTheChartsTargetNotTheScore)
{
    const auto peaked = curveOf ([] (double f) { const double o = std::log2 (f / 1000.0); return -7.0 + 6.0 * std::exp (-o * o / 0.08); });
    auto scoreAt = [&] (float level)
    {
        State s;
        s.rows = { row ("fl_mw", "FL Mid-Woofer") };
        s.selected = { "fl_mw" };
        s.measured = { sweep ("fl_mw", peaked, 40.0f) };
        s.getBand = fullRange;
        if (level != 0.0f)
            s.adjustments["fl_mw"] = { 0.0f, level };
        flatTarget (s);
        return score (s);
    };

    const auto base = scoreAt (0.0f);
    ASSERT_TRUE (base.evaluation.valid);
    ASSERT_FALSE (base.evaluation.corrections.empty());
    EXPECT_EQ (base.evaluation.corrections.front().frequencyHz, 1000.0f);
    EXPECT_LE (base.evaluation.corrections.front().gainDb, -4.0f);

    struct Case { float level; const char* infoEnd; };
    const Case cases[] = {
        { 0.04f, "20.0kHz" },
        { -2.5f, "목표 레벨 -2.5 dB" },
        { 3.0f, "목표 레벨 +3.0 dB" },
        { 20.0f, "목표 레벨 +20.0 dB" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.level);
        const auto r = scoreAt (c.level);
        ASSERT_TRUE (r.evaluation.valid);
        EXPECT_EQ (r.evaluation.score, base.evaluation.score);
        EXPECT_EQ (correctionPairs (r.evaluation), correctionPairs (base.evaluation));
        EXPECT_EQ (r.curveDb, base.curveDb) << "the curve stays where the matching puts it";
        ASSERT_EQ (r.targetDb.size(), base.targetDb.size());
        for (size_t i = 0; i < r.targetDb.size(); i += 37)
            EXPECT_NEAR (r.targetDb[i] - base.targetDb[i], c.level, 1e-4f);
        EXPECT_TRUE (r.infoText.endsWith (juce::String::fromUTF8 (c.infoEnd))) << r.infoText;
    }
}

// Pink noise from the program's own generator, through the engine's microphone
// analyser, of a car that is flat: once the noise's own 3 dB per octave is taken out, it
// follows a flat target closely.
TEST (ChannelTargetScoring, PinkNoiseOfAFlatCarFollowsAFlatTarget)
{
    SpectrumAnalyser analyser (16384, 0.0f);
    const auto reader = analyser.subscribe();
    PinkNoiseFilter pink;
    juce::Random random (42);
    std::vector<float> block (16384), spectrum;

    LiveRecord record;
    record.sampleRate = fs;
    for (int frame = 0; frame < 40; ++frame)
    {
        pink.fill (random, block.data(), (int) block.size(), 0.011);
        analyser.pushSamples (block.data(), (int) block.size());
        ASSERT_TRUE (analyser.getSpectrum (spectrum));
        EXPECT_EQ (addSpectrumFrame (record, spectrum, false), Frame::pinkNoise);
    }
    EXPECT_EQ (record.frames, 40);

    State s;
    s.rows = { row ("fl_mw", "FL Mid-Woofer") };
    s.selected = { "fl_mw" };
    s.liveRecords["fl_mw"] = record;
    s.getBand = fullRange;
    flatTarget (s);

    const auto r = score (s);
    ASSERT_EQ (r.curve, Curve::live);
    ASSERT_TRUE (r.evaluation.valid);
    std::printf ("pink noise of a flat car: score %.1f, RMS %.2f dB, %d corrections\n", r.evaluation.score,
                 r.evaluation.rmsDeviationDb, (int) r.evaluation.corrections.size());
    EXPECT_GT (r.evaluation.score, 90.0f);
    EXPECT_LT (r.evaluation.rmsDeviationDb, 1.0f);
    for (const auto& c : r.evaluation.corrections)
        EXPECT_LE (std::abs (c.gainDb), 1.5f) << c.frequencyHz;
    EXPECT_TRUE (r.infoText.startsWith (utf8 ("핑크노이즈 실시간 · 크로스오버 설정 기준   HP 없음 · LP 없음")));
}

// Several channels played together: the selection's band reaches down to the lowest
// high-pass and up to the highest low-pass, and a missing filter on either channel leaves
// none; their sweeps are summed by power only when every channel has one.
TEST (ChannelTargetScoring, SeveralChannelsMergeTheirBands)
{
    struct Case
    {
        const char* name;
        std::set<juce::String> selected;
        float hpHz, lpHz;
        const char* bandText;
    };
    const Case cases[] = {
        { "tweeter and mid-woofer", { "fl_tw", "fl_mw" }, 70.0f, 0.0f, "HP 70Hz (크로스오버 설정) · LP 없음" },
        { "mid-woofer and midrange", { "fl_mw", "fl_mr" }, 70.0f, 5000.0f, "HP 70Hz (크로스오버 설정) · LP 5.00kHz (크로스오버 설정)" },
        { "subwoofer and mid-woofer", { "sub_l", "fl_mw" }, 0.0f, 3000.0f, "HP 없음 · LP 3.00kHz (크로스오버 설정)" },
    };
    const std::map<juce::String, std::pair<float, float>> designer {
        { "fl_tw", { 2500.0f, 0.0f } }, { "fl_mw", { 70.0f, 3000.0f } },
        { "fl_mr", { 300.0f, 5000.0f } }, { "sub_l", { 0.0f, 80.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        State s;
        s.rows = { row ("fl_tw", "T"), row ("fl_mr", "R"), row ("fl_mw", "W"), row ("sub_l", "S") };
        s.selected = c.selected;
        for (const auto& id : c.selected)
            s.measured.push_back (sweep (id.toRawUTF8(), curveOf ([] (double) { return 0.0; })));
        s.getBand = [&designer] (const juce::String& id, ChannelTarget::Band& b)
        {
            b = {};
            b.hpHz = designer.at (id).first;
            b.lpHz = designer.at (id).second;
            return true;
        };

        const auto r = score (s);
        ASSERT_EQ (r.stage, Stage::scored);
        EXPECT_EQ (r.curve, Curve::summedSweeps);
        EXPECT_EQ (r.band.hpHz, c.hpHz);
        EXPECT_EQ (r.band.lpHz, c.lpHz);
        EXPECT_TRUE (r.infoText.contains (utf8 (c.bandText))) << r.infoText;
        EXPECT_TRUE (r.infoText.startsWith (utf8 ("스윕 합산(추정) · 크로스오버 설정 기준")));

        // The target of the pair is the power sum of both channels' targets: 3.01 dB above
        // either one where both pass fully.
        EXPECT_EQ (r.targetDb.size(), 240u);

        // Without the second channel's sweep there is nothing to score.
        auto missing = s;
        missing.measured.pop_back();
        const auto none = score (missing);
        EXPECT_EQ (none.stage, Stage::noCurve);
        EXPECT_FALSE (none.evaluation.valid);
        EXPECT_EQ (none.infoText, juce::String());
        EXPECT_EQ (none.statusText, utf8 ("'핑크노이즈 재생'을 눌러 고른 채널을 측정하세요."));
    }
}

// A channel's live curve gives its band only once the band has been read alike at
// bandReadsToFreeze scorings in a row; meanwhile the curve is shown against the band the
// channel has without it (here the driver's usual one), not judged, and the information
// line says so. Once given, the band stays while further frames arrive. A curve whose
// band is not read alike within bandReadsToDecide scorings keeps the usual band and is
// judged with it. A live record is scored only from its 30th frame.
TEST (ChannelTargetScoring, ALiveCurveGivesItsBandOnlyOnceReadAlike)
{
    // Drivers with 24 dB/octave slopes, heard through pink noise.
    auto driver = [] (float hpHz, float lpHz)
    {
        return curveOf ([=] (double f)
        {
            return -50.0 - 10.0 * std::log10 (f / 1000.0) + ChannelTarget::crossoverResponseDb (f, fs, hpHz, 24, 0, true)
                   + ChannelTarget::crossoverResponseDb (f, fs, lpHz, 24, 0, false);
        });
    };
    const auto band300 = driver (300.0f, 3000.0f);   // read as about 300 Hz .. 3 kHz
    const auto band320 = driver (320.0f, 3200.0f);   // alike: within a sixth of an octave
    const auto band600 = driver (600.0f, 3000.0f);   // another band
    // A damaged spectrum (not a number): no band read.
    const std::vector<float> silent (bins, std::numeric_limits<float>::quiet_NaN());
    ASSERT_FALSE (PassBand::read (responseFromPinkSpectrum (silent, fs), fs * 0.5 / (bins - 1), PassBand::Range {}).valid);

    State s;
    s.rows = { row ("fl_mr", "FL Mid") };
    s.selected = { "fl_mr" };
    s.playing = true;
    s.noisePhase = false;
    s.liveRecords["fl_mr"] = liveRecord (band300, 29);
    auto r = score (s);
    EXPECT_EQ (r.stage, Stage::noCurve) << "29 frames are not scored";
    EXPECT_FALSE (r.bandOpen);

    struct Case
    {
        const char* name;
        std::vector<const std::vector<float>*> reads;   // the curve at each scoring
        bool frozen;                                    // after the last one
        float hpHz;                                     // of the band then used
    };
    const Case cases[] = {
        { "six alike", { &band300, &band320, &band300, &band320, &band300, &band320 }, true, 320.0f },
        { "five alike", { &band300, &band300, &band300, &band300, &band300 }, false, 300.0f },
        { "a stray read restarts the count",
          { &band300, &band300, &band300, &band600, &band300, &band300, &band300, &band300, &band300 }, false, 300.0f },
        { "one that cannot be read too",
          { &band300, &band300, &band300, &silent, &band300, &band300, &band300, &band300, &band300, &band300 }, true, 300.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        s.liveRecords["fl_mr"] = liveRecord (band300, 30);
        for (const auto* curve : c.reads)
        {
            auto& rec = s.liveRecords["fl_mr"];
            ASSERT_FALSE (rec.hasBand);
            rec.spectrum = *curve;
            ++rec.frames;
            r = score (s);
            ASSERT_EQ (r.curve, Curve::live);
            EXPECT_TRUE (r.bandOpen);
            EXPECT_FALSE (r.evaluation.valid) << "not judged while its band is open";
            EXPECT_FALSE (r.showsScore());
            EXPECT_EQ (r.unitCount, 0);
            EXPECT_EQ (r.band.hpHz, 300.0f) << "the mid-range's usual band meanwhile";
            EXPECT_EQ (r.band.lpHz, 5000.0f);
            EXPECT_TRUE (r.infoText.startsWith (utf8 ("핑크노이즈 실시간 · 기본값 기준 (실시간 측정의 대역 확인 중)   HP 300Hz (기본값) · LP 5.00kHz (기본값)")))
                << r.infoText;
            EXPECT_EQ (r.statusText, utf8 ("측정 중입니다. 잠시만 기다려 주세요..."));
            EXPECT_FALSE (r.curveDb.empty()) << "the curve is shown";
            keepInRecord (s.liveRecords, r);
        }
        auto& rec = s.liveRecords["fl_mr"];
        EXPECT_EQ (rec.hasBand, c.frozen);
        rec.spectrum = band600;   // later frames would read another band
        ++rec.frames;
        r = score (s);
        if (! c.frozen)
        {
            EXPECT_TRUE (r.bandOpen);
            continue;
        }
        EXPECT_FALSE (r.bandOpen);
        EXPECT_TRUE (r.evaluation.valid);
        EXPECT_EQ (r.bandSource, BandSource::measured);
        EXPECT_NEAR (std::log2 (r.band.hpHz / c.hpHz), 0.0f, 0.1f) << r.band.hpHz;
        EXPECT_TRUE (r.infoText.startsWith (utf8 ("핑크노이즈 실시간 · 측정에서 읽은 대역   HP "))) << r.infoText;
        EXPECT_EQ (r.unitCount, 1);
    }

    // Never read alike: from the bandReadsToDecide-th scoring on the usual band is kept
    // and the curve judged with it.
    s.liveRecords["fl_mr"] = liveRecord (band300, 30);
    for (int i = 0; i < bandReadsToDecide; ++i)
    {
        auto& rec = s.liveRecords["fl_mr"];
        rec.spectrum = i % 2 == 0 ? band300 : band600;
        r = score (s);
        EXPECT_TRUE (r.bandOpen) << i;
        keepInRecord (s.liveRecords, r);
    }
    r = score (s);
    EXPECT_FALSE (r.bandOpen);
    EXPECT_TRUE (r.bandUnread);
    EXPECT_FALSE (s.liveRecords["fl_mr"].hasBand);
    EXPECT_TRUE (r.evaluation.valid);
    // Nothing is scored outside the usual band, nor below where the newest curve falls
    // away (its high-pass at 600 Hz): that end is stated as not read.
    EXPECT_GE (r.band.hpHz, 300.0f);
    EXPECT_LE (r.band.lpHz, 5000.0f);
    EXPECT_GE (r.evaluation.lowHz, 600.0f);
    // The end read off the live curve is no default: the line says so per end.
    EXPECT_TRUE (r.infoText.startsWith (utf8 ("핑크노이즈 실시간 · 기본값 기준 (실시간 측정에서 대역을 읽지 못함)   HP 약 "))
                 || r.infoText.startsWith (utf8 ("핑크노이즈 실시간 · 측정에서 읽은 대역 (실시간 측정에서 대역을 읽지 못함)   HP 약 ")))
        << r.infoText;
    EXPECT_TRUE (r.infoText.contains (utf8 ("(읽지 못함)"))) << r.infoText;
}

// The signal-to-noise gate: live records compare their pink spectrum with the noise floor
// measured before it (mean of 25 third-octave levels), sweeps use their own SNR; below
// 12 dB the score and the corrections are withheld with a reason.
TEST (ChannelTargetScoring, TheSignalToNoiseGateWithholdsTheScore)
{
    const auto tooQuietText = [] (const char* snr)
    {
        return utf8 ("소리가 너무 작습니다 — 소음보다 ") + snr + utf8 (" dB 클 뿐입니다 (채점에는 12 dB 이상 필요). 출력을 올리고 다시 재세요.");
    };
    const auto hintText = [] (const char* snr)
    {
        return utf8 ("신호가 소음보다 ") + snr + utf8 (" dB 큽니다. 점수는 나오지만, 출력을 조금 더 올리면 더 정확합니다.");
    };

    struct Case
    {
        const char* name;
        bool live;
        float gapOrSnrDb;   // live: signal above noise; sweep: its SNR
        bool tooQuiet;
        juce::String status;
    };
    const Case cases[] = {
        { "live 10 dB above the noise", true, 10.0f, true, tooQuietText ("10.0") },
        { "live 11.5 dB above the noise", true, 11.5f, true, tooQuietText ("11.5") },
        { "live 11.96 dB above the noise (shown as 12.0)", true, 11.96f, false, hintText ("12.0") },
        { "live 43.0072 dB above the noise", true, 43.0072f, false, {} },
        { "live 14 dB above the noise", true, 14.0f, false, hintText ("14.0") },
        { "live 30 dB above the noise", true, 30.0f, false, {} },
        { "sweep of SNR 9", false, 9.0f, true, tooQuietText ("9.0") },
        { "sweep of SNR 15.5", false, 15.5f, false, hintText ("15.5") },
        { "sweep of SNR 7.74497", false, 7.74497f, true, tooQuietText ("7.7") },
        { "sweep of SNR 0 (not measured)", false, 0.0f, false, {} },
    };

    // A channel with a 6 dB step at 1 kHz: it has corrections to withhold.
    const auto stepped = [] (double f) { return f < 1000.0 ? 3.0 : -3.0; };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        State s;
        s.rows = { row ("fl_mw", "FL Mid-Woofer") };
        s.selected = { "fl_mw" };
        s.getBand = fullRange;
        flatTarget (s);
        if (c.live)
        {
            const auto spectrum = curveOf ([&] (double f) { return -40.0 + stepped (f) - 10.0 * std::log10 (f / 1000.0); });
            auto noise = spectrum;
            for (auto& v : noise)
                v -= c.gapOrSnrDb;
            s.liveRecords["fl_mw"] = liveRecord (spectrum, 30, noise, 20);
        }
        else
        {
            s.measured = { sweep ("fl_mw", curveOf (stepped), c.gapOrSnrDb) };
        }

        const auto r = score (s);
        ASSERT_TRUE (r.evaluation.valid);
        EXPECT_EQ (r.tooQuiet, c.tooQuiet);
        EXPECT_EQ (r.showsScore(), ! c.tooQuiet);
        EXPECT_EQ (r.hasCorrections(), ! c.tooQuiet);
        EXPECT_EQ (r.statusText, c.status);
        EXPECT_LT (r.evaluation.score, 80.0f) << "the score is still computed";
        EXPECT_EQ (r.unitCount, c.tooQuiet ? 0 : 1) << "a unit too quiet to judge is not averaged";
        if (c.live)
        {
            EXPECT_NEAR (r.signalDb, -40.0f, 3.5f);
            EXPECT_TRUE (r.infoText.contains (utf8 ("  ·  신호 대 잡음 ") + juce::String (c.gapOrSnrDb, 1) + " dB"));
        }
        else
        {
            EXPECT_EQ (r.signalDb, -120.0f);
        }
    }
}

// What is shown before anything can be scored.
TEST (ChannelTargetScoring, StatusWithoutAScore)
{
    State s;
    auto r = score (s);
    EXPECT_EQ (r.stage, Stage::noChannels);
    EXPECT_EQ (r.statusText, utf8 ("Channels 화면에서 채널을 먼저 선택해 주세요."));
    EXPECT_TRUE (r.unitsCounted);

    s.rows = { row ("fl_tw", "T") };
    r = score (s);
    EXPECT_EQ (r.stage, Stage::noSelection);
    EXPECT_EQ (r.statusText, utf8 ("잴 채널을 하나 이상 눌러 주세요. 두 개 이상 고르면 함께 울려서 잽니다."));
    EXPECT_FALSE (r.unitsCounted) << "the unit line keeps its text";

    s.selected = { "fl_tw" };
    struct Case { bool playing, noisePhase; int frames; const char* status; };
    const Case cases[] = {
        { false, true, -1, "'핑크노이즈 재생'을 눌러 고른 채널을 측정하세요." },
        { true, true, 0, "차 안 소음을 먼저 재고 있습니다. 조용히 해주세요..." },
        { true, false, 12, "측정 중입니다. 잠시만 기다려 주세요..." },
    };
    for (const auto& c : cases)
    {
        auto t = s;
        t.playing = c.playing;
        t.noisePhase = c.noisePhase;
        if (c.frames >= 0)
            t.liveRecords["fl_tw"] = liveRecord (pinkSpectrum (-40.0), c.frames);
        EXPECT_EQ (score (t).statusText, utf8 (c.status));
    }

    // A sweep of two bins resolves no band: it is not scored, not even in the unit line.
    s.measured = { sweep ("fl_tw", { 0.0f, 0.0f }) };
    r = score (s);
    EXPECT_EQ (r.stage, Stage::noCurve);
    EXPECT_EQ (r.unitCount, 0);

    // A band too narrow to score: HP 2 kHz, LP 3 kHz leaves 2520 .. 2381 Hz.
    s.measured = { sweep ("fl_tw", pinkSpectrum (0.0)) };
    s.getBand = [] (const juce::String&, ChannelTarget::Band& b) { b = {}; b.hpHz = 2000.0f; b.lpHz = 3000.0f; return true; };
    r = score (s);
    EXPECT_EQ (r.stage, Stage::scored);
    EXPECT_FALSE (r.evaluation.valid);
    EXPECT_FALSE (r.showsScore());
    EXPECT_EQ (r.infoText, utf8 ("스윕 측정값 · 크로스오버 설정 기준   HP 2.00kHz (크로스오버 설정) · LP 3.00kHz (크로스오버 설정)"));
    EXPECT_EQ (r.statusText, utf8 ("'핑크노이즈 재생'을 눌러 고른 채널을 측정하세요."));
}

TEST (ChannelTargetScoring, TextsAndColours)
{
    const std::pair<float, const char*> frequencies[] = {
        { 80.0f, "80" }, { 80.4f, "80" }, { 999.6f, "1000" }, { 1000.0f, "1.00k" },
        { 1250.0f, "1.25k" }, { 12500.0f, "12.5k" }, { 20000.0f, "20.0k" },
    };
    for (const auto& [hz, text] : frequencies)
        EXPECT_EQ (formatFrequency (hz), text) << hz;

    const std::vector<ChannelRow> rows { row ("fl_tw", "A"), row ("fl_mr", "B"), row ("fl_mw", "C"),
                                         row ("fr_tw", "D"), row ("fr_mr", "E"), row ("sub_l", "F") };
    struct Case { std::set<juce::String> selected; const char* label; const char* key; };
    const Case cases[] = {
        { {}, "", "" },
        { { "fl_mw" }, "C", "fl_mw" },
        { { "fl_mw", "fl_tw" }, "A + C", "fl_mw+fl_tw" },
        { { "fl_tw", "fl_mr", "fl_mw", "fr_tw", "fr_mr" }, "A + B 외 3개", "fl_mr+fl_mw+fl_tw+fr_mr+fr_tw" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (selectionLabel (rows, c.selected), utf8 (c.label));
        EXPECT_EQ (selectionKey (c.selected), c.key);
    }

    // One rounding for every shown score: half away from zero.
    const std::pair<float, int> shown[] = { { 86.6f, 87 }, { 86.4f, 86 }, { 75.5f, 76 }, { 84.5f, 85 }, { 0.0f, 0 }, { 100.0f, 100 } };
    for (const auto& [value, whole] : shown)
        EXPECT_EQ (shownScore (value), whole) << value;
    EXPECT_EQ (shownScore (std::nanf ("")), 0);

    EXPECT_EQ (scoreColour (85.0f), 0xff30d158u);
    EXPECT_EQ (scoreColour (84.99f), 0xffffd60au);
    EXPECT_EQ (scoreColour (70.0f), 0xffffd60au);
    EXPECT_EQ (scoreColour (69.99f), 0xffff453au);

    EXPECT_EQ (noiseFloorStatus (-71.26f), utf8 ("차 안 소음을 먼저 재고 있습니다. 조용히 해주세요...   -71.3 dBFS"));
}

// Frames smooth into the noise floor until it has 20, then into the pink spectrum; a
// spectrum of another length starts the curve again.
TEST (ChannelTargetScoring, FramesFillTheNoiseFloorThenThePinkSpectrum)
{
    LiveRecord rec;
    const std::vector<float> quiet (bins, -90.0f), loud (bins, -40.0f);
    for (int i = 1; i < noiseFloorFrames; ++i)
        ASSERT_EQ (addSpectrumFrame (rec, quiet, true), Frame::noiseFloor);
    EXPECT_EQ (addSpectrumFrame (rec, quiet, true), Frame::noiseFloorDone);
    EXPECT_EQ (rec.noiseFrames, 20);
    EXPECT_NEAR (noiseFloorDb (rec.noise, fs), -90.0f, 1e-3f);

    EXPECT_EQ (addSpectrumFrame (rec, loud, false), Frame::pinkNoise);
    EXPECT_EQ (rec.frames, 1);
    EXPECT_EQ (rec.spectrum[100], -40.0f);
    addSpectrumFrame (rec, quiet, false);
    EXPECT_EQ (rec.frames, 2);
    EXPECT_NEAR (rec.spectrum[100], 0.5f * -40.0f + 0.5f * -90.0f, 1e-4f) << "the mean of the frames so far";
    for (int i = 2; i < averagedFrames + 50; ++i)   // frames 3 .. averagedFrames + 50
        addSpectrumFrame (rec, loud, false);
    EXPECT_EQ (rec.frames, averagedFrames + 50);
    // The quiet frame weighs 1 / n in the mean of n frames, down to 1 / averagedFrames;
    // beyond that a running mean: each of the 50 further frames leaves (1 - 1 / averagedFrames) of it.
    const double quietWeight = std::pow (1.0 - 1.0 / averagedFrames, 50.0) / averagedFrames;
    EXPECT_NEAR (rec.spectrum[100], -40.0f - 50.0f * (float) quietWeight, 0.01f);

    addSpectrumFrame (rec, std::vector<float> (4097, -30.0f), false);
    EXPECT_EQ (rec.frames, 1);
    EXPECT_EQ (rec.spectrum.size(), 4097u);
    EXPECT_EQ (rec.noiseFrames, 20) << "the noise floor stays";
}

namespace
{
    // A live measurement of one channel of the virtual car, frame by frame as the screen
    // takes them: 20 spectra of the quiet car, then the screen's pink noise (its gain
    // 0.011) through the car, one microphone spectrum (16384 points) per 33 ms of audio,
    // rescored every third frame. Returns what each rescoring from the 30th frame on
    // advised (nothing while the band is being read), its score (0 then) and the
    // information line of each.
    struct LiveRun
    {
        std::vector<std::vector<std::pair<float, float>>> advice;
        std::vector<juce::String> info;
        std::vector<float> scores;
        State state;   // as the last rescoring left it
    };

    // The crossover designer's band of every channel: LR24 at 70 Hz and 3 kHz, the car's.
    bool carsCrossover (const juce::String&, ChannelTarget::Band& b)
    {
        b = {};
        b.hpHz = 70.0f;
        b.lpHz = 3000.0f;
        return true;
    }

    // noiseSeed seeds the screen's pink noise; getBand is the crossover designer's.
    LiveRun measureLive (const std::string& car, int refreshes, int noiseSeed = 3,
                         std::function<bool (const juce::String&, ChannelTarget::Band&)> getBand = carsCrossover)
    {
        virtualcar::Config config;
        std::string error;
        EXPECT_TRUE (virtualcar::parseConfig (virtualcar::tokenize (car), config, error)) << error;
        virtualcar::CarModel model (config, fs);

        constexpr int hop = 1600;   // 33 ms
        SpectrumAnalyser analyser (16384, 0.0f, hop);
        const auto reader = analyser.subscribe();
        PinkNoiseFilter pink;
        juce::Random random (noiseSeed);
        std::vector<float> drive (hop), mic (hop), spectrum;
        const float* inputs[] = { drive.data() };

        State s;
        s.rows = { row ("fl_mw", "FR Midwoofer") };
        s.selected = { "fl_mw" };
        flatTarget (s);
        s.getBand = std::move (getBand);
        auto& record = s.liveRecords["fl_mw"];

        auto nextSpectrum = [&] (bool playing)
        {
            std::uint64_t end = 0;
            for (;;)
            {
                std::fill (drive.begin(), drive.end(), 0.0f);
                if (playing)
                    pink.fill (random, drive.data(), hop, 0.011);
                model.process (inputs, mic.data(), hop);
                analyser.pushSamples (mic.data(), hop);
                if (analyser.getSpectrum (spectrum, &end))
                    return;
            }
        };

        for (int i = 0; i < noiseFloorFrames; ++i)
        {
            nextSpectrum (false);
            addSpectrumFrame (record, spectrum, true, hop);
        }
        analyser.reset();   // the pink noise's spectra hold no silence

        LiveRun run;
        bool first = true;
        while ((int) run.advice.size() < refreshes)
        {
            nextSpectrum (true);
            EXPECT_EQ (addSpectrumFrame (s.liveRecords["fl_mw"], spectrum, false, first ? 0 : hop), Frame::pinkNoise);
            first = false;
            if (s.liveRecords["fl_mw"].frames % 3 != 0)
                continue;
            const auto r = score (s);
            keepInRecord (s.liveRecords, r);
            if (r.curve != Curve::live)
                continue;
            EXPECT_EQ (r.showsScore(), ! r.bandOpen) << "scored once its band is decided";
            run.advice.push_back (correctionPairs (r.evaluation));
            run.info.push_back (r.infoText.upToFirstOccurrenceOf (utf8 ("   채점"), false, false));
            run.scores.push_back (r.evaluation.score);
        }
        run.state = s;
        return run;
    }

    juce::String adviceText (const std::vector<std::pair<float, float>>& advice)
    {
        juce::String t;
        for (const auto& [hz, gain] : advice)
            t << formatFrequency (hz) << " " << juce::String (gain, 1) << "; ";
        return t;
    }
}

// Live advice holds still on a steady car. A mid-woofer behind 24 dB/octave slopes at
// 70 Hz and 3 kHz (two Butterworth sections each) with a real +6 dB, Q 4 peak at 1 kHz,
// in a car whose noise lies 50 dB or more under the pink noise: over 80 rescorings (8 s)
// its band, read once, stays; the cut of the peak (at least 3 dB at 1 kHz) is advised
// from the first score on, advice is only ever added (a smaller correction once the
// curve is known well enough for it), never taken back or changed, and over the last 30
// rescorings it does not change at all; nothing far from the peak is advised, although
// the curve's low bands wander by more than a dB from frame to frame. Its twin without
// the peak is advised nothing at any time.
TEST (ChannelTargetScoring, LiveAdviceHoldsStillOnASteadyCar)
{
    const std::string slopes = "noise_db -95; seed 5; output out_1; biquad highpass 70 0.7071; biquad highpass 70 0.7071;"
                               " biquad lowpass 3000 0.7071; biquad lowpass 3000 0.7071";
    struct Case { const char* name; std::string car; bool peak; };
    const Case cases[] = {
        { "a real peak at 1 kHz", slopes + "; biquad peaking 1000 6 4", true },
        { "its flat twin", slopes, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto run = measureLive (c.car, 80);
        ASSERT_EQ (run.advice.size(), 80u);
            for (size_t i = 0; i < run.advice.size(); ++i)
        {
            std::printf ("%s %2d: %.1f  %s  %s\n", c.name, (int) i, run.scores[i], adviceText (run.advice[i]).toRawUTF8(), run.info[i].toRawUTF8());
            if (i == 0)
                continue;
            // From the first score on, advice only grows as the curve becomes known well
            // enough for a smaller correction: nothing advised is taken back or changed.
            for (const auto& shown : run.advice[i - 1])
                EXPECT_NE (std::find (run.advice[i].begin(), run.advice[i].end(), shown), run.advice[i].end())
                    << i << ": " << adviceText (run.advice[i]) << " after " << adviceText (run.advice[i - 1]);
            // Over the last 30 rescorings, once the mean has settled, it does not change.
            if (i >= run.advice.size() - 30)
            {
                EXPECT_EQ (run.advice[i], run.advice.back()) << i << ": " << adviceText (run.advice[i]);
            }
        }
        EXPECT_TRUE (run.info.front().startsWith (utf8 ("핑크노이즈 실시간 · 크로스오버 설정 기준   HP 70Hz (크로스오버 설정) · LP 3.00kHz (크로스오버 설정)")))
            << run.info.front();

        const auto& advice = run.advice.back();
        if (! c.peak)
        {
            EXPECT_TRUE (advice.empty()) << adviceText (advice);
            continue;
        }
        ASSERT_FALSE (run.advice.front().empty()) << "the peak's cut from the first score on";
        EXPECT_EQ (run.advice.front().front().first, 1000.0f);
        ASSERT_FALSE (advice.empty());
        EXPECT_EQ (advice.front().first, 1000.0f);
        EXPECT_LE (advice.front().second, -3.0f);
        for (const auto& [hz, gain] : advice)
            EXPECT_LT (std::abs (std::log2 (hz / 1000.0f)), 0.7f) << "only around the peak: " << hz << " Hz " << gain;

        // "레벨" +3 dB changes neither the score nor the advice of the live curve.
        auto raised = run.state;
        raised.adjustments["fl_mw"] = { 0.0f, 3.0f };
        const auto before = score (run.state), after = score (raised);
        EXPECT_EQ (after.evaluation.score, before.evaluation.score);
        EXPECT_EQ (correctionPairs (after.evaluation), correctionPairs (before.evaluation));
        EXPECT_EQ (correctionPairs (before.evaluation), advice);
    }
}

// Live advice of a channel whose band is read from the live curve. A mid-woofer behind
// 24 dB/octave slopes at 70 Hz and 3 kHz with a real +6 dB, Q 4 peak at 1 kHz, measured
// six times (other car noise, other pink noise) for 30 rescorings with no crossover band
// given: the peak's skirts make its band read now 70 Hz .. 3 kHz, now 876 Hz .. 2.8 kHz,
// now nothing. Each run shows one advice from the first one shown to the last, with the
// peak's cut at 1 kHz; its band is the one read steadily from the car or the
// mid-woofer's usual one (70 Hz .. 3 kHz), never a misread one. The bands beside the
// peak (800 Hz, 1.25 kHz) deviate by about 1 dB, as near the threshold as a curve can
// be: they are not advised, neither at first nor later.
TEST (ChannelTargetScoring, LiveAdviceOfAReadBandHoldsFromTheFirstShownToTheLast)
{
    const std::string car = "noise_db -95; output out_1; biquad highpass 70 0.7071; biquad highpass 70 0.7071;"
                            " biquad lowpass 3000 0.7071; biquad lowpass 3000 0.7071; biquad peaking 1000 6 4";
    for (int seed = 1; seed <= 6; ++seed)
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        const auto run = measureLive ("seed " + std::to_string (seed) + "; " + car, 30, 100 + seed, nullptr);
        ASSERT_EQ (run.advice.size(), 30u);

        size_t first = 0;
        while (first < run.advice.size() && run.advice[first].empty())
            ++first;
        ASSERT_LE (first, (size_t) bandReadsToDecide) << "advice within the scorings that decide the band";
        const auto& shown = run.advice[first];
        for (size_t i = first; i < run.advice.size(); ++i)
        {
            EXPECT_EQ (run.advice[i], shown) << i << ": " << adviceText (run.advice[i]) << " after " << adviceText (shown);
            EXPECT_GT (run.scores[i], 0.0f) << i;
        }
        ASSERT_FALSE (shown.empty());
        EXPECT_EQ (shown.front().first, 1000.0f) << adviceText (shown);
        EXPECT_LE (shown.front().second, -3.0f);
        EXPECT_EQ (shown.size(), 1u) << adviceText (shown);

        // The band: read steadily from the car, or the usual one while it is not.
        const auto& info = run.info.back();
        EXPECT_TRUE (info.startsWith (utf8 ("핑크노이즈 실시간 · 기본값 기준 (실시간 측정에서 대역을 읽지 못함)   HP "))
                     || info.startsWith (utf8 ("핑크노이즈 실시간 · 측정에서 읽은 대역 (실시간 측정에서 대역을 읽지 못함)   HP "))
                     || info.startsWith (utf8 ("핑크노이즈 실시간 · 측정에서 읽은 대역   HP ")))
            << info;
        const auto& record = run.state.liveRecords.at ("fl_mw");
        if (record.hasBand)
        {
            EXPECT_LT (std::abs (std::log2 (record.band.hpHz / 70.0f)), 1.0f / 6.0f) << record.band.hpHz;
            EXPECT_LT (std::abs (std::log2 (record.band.lpHz / 3000.0f)), 1.0f / 6.0f) << record.band.lpHz;
        }
    }
}

// A resonance is no crossover. Mid-woofers behind fourth-order slopes at 80 Hz and 3 kHz
// (two sections each: Butterworth, and two second-order Butterworth sections) with a
// +6 dB, Q 4 peak at 1 kHz and no crossover band given. The peak's skirts fall as steeply
// as a filter's at first, and were read as the band's edges (HP 77 Hz · LP 1.14 kHz by
// sweep, HP 876 Hz · LP 2.96 kHz or HP 124 Hz · LP 1.14 kHz live), so the range scored
// missed the peak and the cut advised was at 800 Hz or none. By sweep (three runs in
// other car noise, as recorded and as the sweep screen smooths it) and live (six runs of
// 30 rescorings, other car noise and other pink noise): the band read lies within a sixth
// of an octave of 80 Hz and 3 kHz (or, live, the mid-woofer's usual band with its note),
// and the largest correction is the cut at 1 kHz.
TEST (ChannelTargetScoring, AResonanceIsNotReadAsACrossover)
{
    struct Car { const char* name; std::string slopes; };
    const Car cars[] = {
        { "Butterworth, fourth order", "biquad highpass 80 0.5411961; biquad highpass 80 1.3065630;"
                                       " biquad lowpass 3000 0.5411961; biquad lowpass 3000 1.3065630" },
        { "two second-order Butterworth sections", "biquad highpass 80 0.7071068; biquad highpass 80 0.7071068;"
                                                   " biquad lowpass 3000 0.7071068; biquad lowpass 3000 0.7071068" },
    };
    const auto near = [] (float hz, float expected)
    {
        return hz > 0.0f && std::abs (std::log2 (hz / expected)) <= 1.0f / 6.0f;
    };

    carsweep::noMicCalibration();
    const auto sweepSignal = makeResponseSweep (fs, 1000, 20.0, 20000.0);
    for (const auto& car : cars)
    {
        const std::string words = "output out_1; " + car.slopes + "; biquad peaking 1000 6 4";
        for (int seed = 1; seed <= 3; ++seed)
        {
            const auto a = carsweep::measure ("noise_db -90; seed " + std::to_string (seed) + "; " + words, 0, 1,
                                              sweepSignal, 0.7);
            ASSERT_TRUE (a.valid);
            for (const float smoothing : { 0.0f, 1.0f / 6.0f, 1.0f / 3.0f })
            {
                SCOPED_TRACE (std::string (car.name) + ", sweep, seed " + std::to_string (seed) + ", smoothing "
                              + std::to_string (smoothing));
                auto result = makeSweepChannelResult (a);
                reprocessSweepResult (result, smoothing, SweepPhaseMode::arrivalRemoved);

                State s;
                s.rows = { row ("fl_mw", "FL Midwoofer") };
                s.selected = { "fl_mw" };
                s.measured = { sweep ("fl_mw", result.magDb, a.snrDb) };
                const auto r = score (s);
                ASSERT_TRUE (r.showsScore()) << r.infoText;
                EXPECT_EQ (r.bandSource, BandSource::measured);
                EXPECT_TRUE (near (r.band.hpHz, 80.0f)) << r.infoText;
                EXPECT_TRUE (near (r.band.lpHz, 3000.0f)) << r.infoText;
                ASSERT_FALSE (r.evaluation.corrections.empty()) << r.infoText;
                EXPECT_EQ (r.evaluation.corrections.front().frequencyHz, 1000.0f) << r.infoText;
                // (The gain is the live equaliser's, solved with the bands beside it and
                // rounded towards 0 to 0.1 dB: a little under the deviation's 3 dB.)
                EXPECT_LE (r.evaluation.corrections.front().gainDb, -2.5f) << r.infoText;
            }
        }

        for (int seed = 1; seed <= 6; ++seed)
        {
            SCOPED_TRACE (std::string (car.name) + ", live, seed " + std::to_string (seed));
            const auto run = measureLive ("noise_db -95; seed " + std::to_string (seed) + "; " + words, 30, 200 + seed,
                                          nullptr);
            ASSERT_EQ (run.advice.size(), 30u);
            const auto& info = run.info.back();
            const auto& record = run.state.liveRecords.at ("fl_mw");
            if (record.hasBand)
            {
                // Each edge read within a sixth of an octave, or stated as not read and
                // bounded inside the driver's corner.
                const bool unread = info.contains (utf8 ("(읽지 못함)"));
                EXPECT_TRUE (near (record.band.hpHz, 80.0f) || (unread && record.band.hpHz >= 80.0f / std::exp2 (1.0f / 6.0f) && record.band.hpHz < 160.0f)) << info;
                EXPECT_TRUE (near (record.band.lpHz, 3000.0f) || (unread && record.band.lpHz <= 3000.0f * std::exp2 (1.0f / 6.0f) && record.band.lpHz > 1500.0f)) << info;
            }
            else
            {
                EXPECT_TRUE (info.startsWith (utf8 ("핑크노이즈 실시간 · 기본값 기준 (실시간 측정에서 대역을 읽지 못함)   HP "))
                             || info.startsWith (utf8 ("핑크노이즈 실시간 · 측정에서 읽은 대역 (실시간 측정에서 대역을 읽지 못함)   HP ")))
                    << info;
            }
            const auto& advice = run.advice.back();
            ASSERT_FALSE (advice.empty()) << info;
            EXPECT_EQ (advice.front().first, 1000.0f) << adviceText (advice) << info;
            EXPECT_LE (advice.front().second, -3.0f) << adviceText (advice) << info;
        }
    }
}

// A sweep's band and score are kept while the sweep is the same curve (the unit line scores
// every measured channel at each rescoring); a channel measured again, a new curve, has
// its band read again, and a copy of the state that shares the curve reads the same.
TEST (ChannelTargetScoring, ASweepsBandIsReadAgainOnlyWhenTheChannelIsMeasuredAgain)
{
    const auto driver = [] (double hpHz)
    {
        return curveOf ([=] (double f)
                        { return -20.0 * std::log10 (1.0 + std::pow (hpHz / f, 4.0)) - 20.0 * std::log10 (1.0 + std::pow (f / 3000.0, 4.0)); });
    };
    State s;
    flatTarget (s);
    s.rows = { row ("fl_mw", "W"), row ("fl_tw", "T") };
    s.selected = { "fl_mw" };
    s.measured = { sweep ("fl_mw", driver (80.0)), sweep ("fl_tw", driver (2500.0)) };

    const auto first = score (s);
    ASSERT_EQ (first.stage, Stage::scored);
    ASSERT_EQ (first.bandSource, BandSource::measured);
    EXPECT_NEAR (first.passBand.low.hz, 80.0, 80.0 * 0.06);
    EXPECT_EQ (first.unitCount, 2);

    const auto shared = s;
    for (const auto& again : { score (s), score (shared) })
    {
        EXPECT_EQ (again.passBand.low.hz, first.passBand.low.hz);
        EXPECT_EQ (again.passBand.high.hz, first.passBand.high.hz);
        EXPECT_EQ (again.evaluation.score, first.evaluation.score);
        EXPECT_EQ (again.unitAverage, first.unitAverage);
    }

    // Measured again behind a 200 Hz high-pass: the new curve's band, not the kept one.
    s.measured[0] = sweep ("fl_mw", driver (200.0));
    const auto remeasured = score (s);
    ASSERT_EQ (remeasured.stage, Stage::scored);
    EXPECT_NEAR (remeasured.passBand.low.hz, 200.0, 200.0 * 0.06);
    EXPECT_NE (remeasured.unitAverage, first.unitAverage);

    // The tweeter scored on its own sweep reads its own band, not the mid-woofer's.
    s.selected = { "fl_tw" };
    EXPECT_NEAR (score (s).passBand.low.hz, 2500.0, 2500.0 * 0.06);
}

// The unit line keeps each unit's score while its inputs stay the same; every input a unit's
// score is made of scores it again. Each change below moves the unit average (or the count),
// and the line must equal the units scored alone from scratch.
TEST (ChannelTargetScoring, TheUnitLineFollowsEveryInputOfAUnitsScore)
{
    const auto driver = [] (double hpHz, double lpHz, double peakDb)
    {
        return curveOf ([=] (double f)
                        {
                            const double bell = peakDb * std::exp (-std::pow (std::log2 (f / 1000.0) / 0.3, 2.0));
                            return -10.0 * std::log10 (1.0 + std::pow (hpHz / f, 4.0))
                                   - 10.0 * std::log10 (1.0 + std::pow (f / lpHz, 4.0)) + bell;
                        });
    };
    // A pink spectrum through a car with a bell at 1 kHz, 40 dB over its noise floor.
    const auto pinkThrough = [] (double peakDb)
    {
        return curveOf ([=] (double f)
                        { return -40.0 - 10.0 * std::log10 (f / 1000.0) + peakDb * std::exp (-std::pow (std::log2 (f / 1000.0) / 0.3, 2.0)); });
    };

    State s;
    flatTarget (s);
    s.rows = { row ("fl_mw", "W"), row ("fl_tw", "T"), row ("fr_mw", "R") };
    s.selected = { "fl_tw" };
    s.measured = { sweep ("fl_mw", driver (80.0, 3000.0, 0.0), 40.0f), sweep ("fl_tw", driver (3000.0, 20000.0, 0.0), 40.0f),
                   sweep ("fr_mw", driver (80.0, 3000.0, 0.0), 40.0f) };
    auto rec = liveRecord (pinkThrough (0.0), 30, curveOf ([] (double) { return -90.0; }), 20);
    rec.hasBand = true;
    rec.band.hpHz = 80.0f;
    rec.band.lpHz = 3000.0f;
    s.liveRecords["fr_mw"] = rec;

    // The unit line as the units score alone, nothing kept.
    const auto fromScratch = [] (const State& st)
    {
        double sum = 0.0;
        int count = 0;
        for (const auto& r : st.rows)
            if (const auto u = scoreAlone (st, r.id); u.showsScore())
            {
                sum += u.evaluation.score;
                ++count;
            }
        return std::make_pair (count, count > 0 ? (float) (sum / count) : 0.0f);
    };

    struct Change
    {
        const char* what;
        std::function<void (State&)> apply;
    };
    const std::vector<Change> changes {
        { "another target", [] (State& st) { st.targetDb = { 6.0f, -6.0f }; } },
        { "a unit's own tilt", [] (State& st) { st.adjustments["fl_mw"] = { -1.5f, 0.0f }; } },
        { "a crossover designed for a unit",
          [] (State& st)
          {
              st.getBand = [] (const juce::String& id, ChannelTarget::Band& b)
              {
                  if (id != "fl_mw")
                      return false;
                  b = ChannelTarget::Band {};
                  b.hpHz = 250.0f;
                  b.lpHz = 1200.0f;
                  return true;
              };
          } },
        { "a unit measured again", [&] (State& st) { st.measured[0] = sweep ("fl_mw", driver (80.0, 3000.0, 8.0), 40.0f); } },
        { "a sweep too close to its noise", [] (State& st) { st.measured[0].snrDb = 8.0f; } },
        { "a live record's spectrum", [&] (State& st) { st.liveRecords["fr_mw"].spectrum = pinkThrough (-8.0); } },
        { "a live record's noise floor", [] (State& st) { st.liveRecords["fr_mw"].noise = curveOf ([] (double) { return -46.0; }); } },
        { "a unit's live record reaching enough frames",
          [&] (State& st)
          {
              st.liveRecords["fr_mw"] = rec;
              st.liveRecords["fl_mw"] = liveRecord (pinkThrough (9.0), 29, curveOf ([] (double) { return -90.0; }), 20);
              st.liveRecords["fl_mw"].hasBand = true;
              st.liveRecords["fl_mw"].band = rec.band;
              (void) score (st);
              st.liveRecords["fl_mw"].frames = 30;
          } },
    };

    auto before = score (s);
    ASSERT_EQ (before.unitCount, 3);
    ASSERT_EQ (before.unitAverage, fromScratch (s).second);
    for (const auto& c : changes)
    {
        SCOPED_TRACE (c.what);
        c.apply (s);
        const auto expected = fromScratch (s);
        ASSERT_TRUE (expected.first != before.unitCount || expected.second != before.unitAverage)
            << "the change moves no unit";
        const auto after = score (s);
        EXPECT_EQ (after.unitCount, expected.first);
        EXPECT_EQ (after.unitAverage, expected.second);
        before = after;
    }
}

// The screen scores a detached copy of its state on its own thread, with live records of
// the selection or of a unit or none. The copy answers the crossover designer's
// bands from what they were when it was made, without calling back, and scores on another
// thread exactly as the state does here.
TEST (ChannelTargetScoring, ADetachedStateScoresOnAnotherThreadAsTheState)
{
    struct Case
    {
        const char* name;
        std::map<juce::String, LiveRecord> records;
    };
    const auto pink = pinkSpectrum (-40.0);
    const Case cases[] = {
        { "no live record", {} },
        { "one frame short of a score", { { "fl_mw", liveRecord (pink, framesToScore - 1) } } },
        { "a curve too short", { { "fl_mw", liveRecord (std::vector<float> (minimumBins - 1, -40.0f), framesToScore) } } },
        { "the selection's live curve", { { "fl_mw", liveRecord (pink, framesToScore) } } },
        { "a unit's live curve beside the selection", { { "fl_tw", liveRecord (pink, framesToScore + 3) } } },
        { "a pair's live curve", { { "fl_mw+fl_tw", liveRecord (pink, framesToScore) } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        State s;
        flatTarget (s);
        s.rows = { row ("fl_tw", "T"), row ("fl_mw", "W") };
        s.selected = { "fl_mw" };
        s.measured = { sweep ("fl_tw", curveOf ([] (double f) { return std::log2 (f / 1000.0); }), 40.0f) };
        s.liveRecords = c.records;
        s.adjustments["fl_mw"] = { 1.0f, 2.0f };
        int asked = 0;
        s.getBand = [&asked] (const juce::String& id, ChannelTarget::Band& b)
        {
            ++asked;
            if (id != "fl_tw")
                return false;
            b = {};
            b.hpHz = 2500.0f;
            return true;
        };
        const auto copy = detached (s);
        EXPECT_GT (asked, 0) << "the bands are asked while the copy is made";
        const int askedWhenMade = asked;
        Result there;
        std::thread ([&] { there = score (copy); }).join();
        EXPECT_EQ (asked, askedWhenMade) << "the copy never calls back";

        const auto here = score (s);
        EXPECT_EQ (there.stage, here.stage);
        EXPECT_EQ (there.curve, here.curve);
        EXPECT_EQ (there.key, here.key);
        EXPECT_EQ (there.band.hpHz, here.band.hpHz);
        EXPECT_EQ (there.band.lpHz, here.band.lpHz);
        EXPECT_EQ (there.bandOpen, here.bandOpen);
        EXPECT_EQ (there.evaluation.valid, here.evaluation.valid);
        EXPECT_EQ (there.evaluation.score, here.evaluation.score);
        EXPECT_EQ (there.infoText, here.infoText);
        EXPECT_EQ (there.statusText, here.statusText);
        EXPECT_EQ (there.unitText, here.unitText);
        EXPECT_EQ (there.unitCount, here.unitCount);
        EXPECT_EQ (there.curveDb, here.curveDb);

        // Pairs too: the designer's band of each of them.
        s.selected = { "fl_mw", "fl_tw" };
        const auto pairCopy = detached (s);
        Result pairThere;
        std::thread ([&] { pairThere = score (pairCopy); }).join();
        const auto pairHere = score (s);
        EXPECT_EQ (pairThere.infoText, pairHere.infoText);
        EXPECT_EQ (pairThere.evaluation.score, pairHere.evaluation.score);
    }
}
