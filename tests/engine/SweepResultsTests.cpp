/*
 * Checks the path of a sweep measurement from a store keyed by channel id to saved records and
 * back, and from its delays to a table and written advice. Export reads the raw curves; import
 * checks records and rebuilds what they do not carry; reprocessing derives the display curves from
 * the raw ones. The last part covers loopback latency: when a calibration applies, how it is kept
 * in the settings, and how delays measured on one latency base move to another. Settings are
 * reached through one shared ReferenceLevels instance, so the settings test asks for its sandbox
 * file before it saves anything.
 */
#include "engine/stores/LoopbackCalibration.h"
#include "engine/stores/ReferenceLevels.h"
#include "tests/engine/SettingsSandbox.h"
#include "engine/analysis/SweepResults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    // A complete result with a different value in nearly every field, so that a field copied from
    // the wrong place shows up. The peak offset is fixed at sample 2 of 48 kHz (2 / 48000 s =
    // 0.0417 ms) and does not follow the rate argument.
    SweepChannelResult measured (float delayMs, float confidence, double rate = 48000.0)
    {
        SweepChannelResult r;
        r.ir = { 0.0f, 0.2f, -1.0f, 0.5f, 0.1f };
        r.rawMagDb = { -3.0f, -1.0f, 0.0f, 2.0f, 1.0f };
        r.rawPhaseDeg = { 0.0f, 10.0f, -20.0f, 170.0f, -170.0f };
        r.magDb = { 9.0f, 9.0f, 9.0f, 9.0f, 9.0f }; // display curves are never exported
        r.phaseDeg = { 9.0f, 9.0f, 9.0f, 9.0f, 9.0f };
        r.peakOffsetMs = 0.0417f;
        r.delayMs = delayMs;
        r.snrDb = 41.7f;
        r.polarityPositive = false;
        r.polarityConfidence = confidence;
        r.sampleRate = rate;
        return r;
    }

    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
}

TEST (SweepResults, ExportRunsInIdOrderWithRawCurvesNamesAndColours)
{
    SweepResultMap store;
    store["fl_tw"] = measured (3.25f, 0.9f);
    store["ce_wf"] = measured (1.0f, 0.25f); // exactly 0.25: not judged
    // Just above the limit: 0.26 counts as a certain polarity where 0.25 does not, so the
    // comparison is strictly greater.
    store["zz_custom"] = measured (2.0f, 0.26f);
    auto noCurves = measured (4.0f, 1.0f);
    noCurves.rawMagDb.clear();
    noCurves.rawPhaseDeg.clear();
    store["fr_tw"] = noCurves; // a loaded channel without curves: still part of the job

    // Only fl_tw is overridden, so the three sources of a colour can be told apart below: the
    // override, the channel table's colour for ce_wf, and opaque white for zz_custom, which has no
    // table row.
    const ChannelColourMap overrides { { "fl_tw", 0xff123456u } };
    const auto list = exportSweepResults (store, overrides);

    // An assertion rather than an expectation: the lines below index the list, and a short one
    // would be read past its end.
    ASSERT_EQ (list.size(), 4u);
    EXPECT_EQ (list[0].id, "ce_wf");
    EXPECT_EQ (list[1].id, "fl_tw");
    EXPECT_EQ (list[2].id, "fr_tw");
    EXPECT_EQ (list[3].id, "zz_custom");
    EXPECT_TRUE (list[2].magDb.empty() && list[2].phaseDeg.empty());
    EXPECT_FLOAT_EQ (list[2].delayMs, 4.0f);

    EXPECT_EQ (list[0].name, "Center Woofer");
    EXPECT_EQ (list[0].colour, 0xffc2185bu);
    EXPECT_FALSE (list[0].polarityCertain);
    EXPECT_EQ (list[1].colour, 0xff123456u);
    EXPECT_TRUE (list[1].polarityCertain);
    EXPECT_EQ (list[3].name, "zz_custom");
    EXPECT_EQ (list[3].colour, 0xffffffffu);
    EXPECT_TRUE (list[3].polarityCertain);

    // The fixture's display curves are all 9, so equality with the raw curves also proves that the
    // display ones were not taken.
    EXPECT_EQ (list[1].magDb, store["fl_tw"].rawMagDb);
    EXPECT_EQ (list[1].phaseDeg, store["fl_tw"].rawPhaseDeg);
    EXPECT_EQ (list[1].ir, store["fl_tw"].ir);
    EXPECT_FLOAT_EQ (list[1].delayMs, 3.25f);
    EXPECT_FLOAT_EQ (list[1].snrDb, 41.7f);
    EXPECT_FALSE (list[1].polarityPositive);
    EXPECT_DOUBLE_EQ (list[1].sampleRate, 48000.0);
}

TEST (SweepResults, RoundTripRestoresCurvesDelaysAndPolarityFlags)
{
    SweepResultMap store;
    store["fl_tw"] = measured (3.25f, 0.9f);
    store["ce_wf"] = measured (-1.5f, 0.1f, 44100.0);

    const auto list = exportSweepResults (store, {});
    // Starts at -1 so that the 0 expected below must have been written by the import, even though
    // nothing was dropped.
    int dropped = -1;
    const auto loaded = importSweepResults (list, &dropped);
    EXPECT_EQ (dropped, 0);
    ASSERT_EQ (loaded.size(), 2u);

    // The round trip is compared export against export, not store against store: records carry a
    // yes/no polarity certainty and no peak offset, so the loaded store cannot equal the first
    // one, but a second save must equal the first.
    const auto again = exportSweepResults (loaded, {});
    ASSERT_EQ (again.size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        EXPECT_EQ (again[i].id, list[i].id);
        EXPECT_EQ (again[i].ir, list[i].ir);
        EXPECT_EQ (again[i].magDb, list[i].magDb);
        EXPECT_EQ (again[i].phaseDeg, list[i].phaseDeg);
        // Exact comparison of floats is intended: values are carried through without arithmetic,
        // so not even the last bit may change.
        EXPECT_EQ (again[i].delayMs, list[i].delayMs);
        EXPECT_EQ (again[i].snrDb, list[i].snrDb);
        EXPECT_EQ (again[i].sampleRate, list[i].sampleRate);
        EXPECT_EQ (again[i].polarityPositive, list[i].polarityPositive);
        EXPECT_EQ (again[i].polarityCertain, list[i].polarityCertain);
    }

    // The whole-sample peak stands in for the interpolated one: |ir| is largest at 2.
    const auto& fl = loaded.at ("fl_tw");
    EXPECT_FLOAT_EQ (fl.peakOffsetMs, 2.0f * 1000.0f / 48000.0f);
    // The score itself is not saved, only whether it was certain. 0.9 comes back as 1 and 0.1 as
    // 0, each on its own side of the 0.25 limit, so the next export gives the same flag.
    EXPECT_EQ (fl.polarityConfidence, 1.0f);
    EXPECT_EQ (loaded.at ("ce_wf").polarityConfidence, 0.0f);
    // Import fills the display curves with the raw ones, so a loaded channel can be shown before
    // any smoothing or phase mode has been applied.
    EXPECT_EQ (fl.magDb, fl.rawMagDb);
    EXPECT_TRUE (fl.visible);
}

// A loaded channel is exported under the name it was loaded with (the job's own, which
// may not be the channel table's); one loaded without a name, or measured here, under the
// table's (the id where the table has no row).
TEST (SweepResults, ALoadedChannelKeepsItsOwnName)
{
    struct Case
    {
        const char* id;
        const char* loadedName;   // nullptr: measured here
        const char* exported;
    };
    const Case cases[] = {
        { "fl_mid", "Ch fl_mid", "Ch fl_mid" },
        { "fl_tw", "FL TW", "FL TW" },
        { "fl_tw", "", "FL Tweeter" },
        { "zz_custom", "", "zz_custom" },
        { "fl_tw", nullptr, "FL Tweeter" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.exported);
        SweepResultMap store;
        // Null and empty are different cases: null skips the import and stores a measured result,
        // while an empty name goes through the import and must fall back to the table's name or
        // the id.
        if (c.loadedName != nullptr)
        {
            SweepResult r;
            r.id = c.id;
            r.name = c.loadedName;
            // An impulse response alone is enough for a record to be kept; the magnitude and phase
            // stay empty here.
            r.ir = { 0.5f, 1.0f };
            store = importSweepResults ({ r });
        }
        else
        {
            store[c.id] = measured (1.0f, 0.9f);
        }
        const auto list = exportSweepResults (store, {});
        ASSERT_EQ (list.size(), 1u);
        EXPECT_EQ (list[0].name, c.exported);
    }
}

TEST (SweepResults, LoadKeepsTheLastRecordOfAnIdAndDropsDamagedOnes)
{
    // A sound record, of which each case below spoils one thing, so that a rejection can have only
    // one cause. The sample rate is left at its default, which the import must accept for fl_tw to
    // load.
    auto record = [] (const char* id, float delay)
    {
        SweepResult s;
        s.id = id;
        s.ir = { 0.5f, 1.0f };
        s.magDb = { 0.0f, -1.0f, -2.0f };
        s.phaseDeg = { 0.0f, 10.0f, 20.0f };
        s.delayMs = delay;
        return s;
    };

    // The same id twice with different delays: the later record replaces the earlier, and the
    // replaced one is not counted as dropped.
    std::vector<SweepResult> list { record ("fl_tw", 1.0f), record ("fl_tw", 2.0f) };

    auto zeroRate = record ("rate_zero", 1.0f);
    zeroRate.sampleRate = 0.0;
    auto nanRate = record ("rate_nan", 1.0f);
    nanRate.sampleRate = std::numeric_limits<double>::quiet_NaN();
    auto infDelay = record ("delay_inf", inf);
    auto badIr = record ("ir_nan", 1.0f);
    badIr.ir[1] = notANumber;
    auto badMag = record ("mag_inf", 1.0f);
    badMag.magDb[2] = -inf;
    auto badPhase = record ("phase_nan", 1.0f);
    badPhase.phaseDeg[0] = notANumber;
    // Three magnitudes against two phases: every value is finite, so only the unequal lengths can
    // reject the curves.
    auto lengths = record ("lengths", 1.0f);
    lengths.phaseDeg.pop_back();
    auto single = record ("single_bin", 1.0f);
    // Both curves are cut to one bin, so their lengths agree and it is the bin count that rejects
    // them.
    single.magDb = { 0.0f };
    single.phaseDeg = { 0.0f };

    for (const auto& s : { zeroRate, nanRate, infDelay, badIr, badMag, badPhase, lengths, single })
        list.push_back (s);

    int dropped = 0;
    const auto loaded = importSweepResults (list, &dropped);
    // The count covers records lost whole and records that lost a curve: three for the bad rates
    // and the infinite delay, plus five that stay with something emptied.
    EXPECT_EQ (dropped, 8);

    EXPECT_FLOAT_EQ (loaded.at ("fl_tw").delayMs, 2.0f);
    EXPECT_EQ (loaded.count ("rate_zero"), 0u);
    EXPECT_EQ (loaded.count ("rate_nan"), 0u);
    EXPECT_EQ (loaded.count ("delay_inf"), 0u);

    // Kept with the bad curve emptied: shown in the table, never drawn from bad values.
    EXPECT_TRUE (loaded.at ("ir_nan").ir.empty());
    // The impulse response is judged apart from the two curves, so a bad sample there leaves
    // magnitude and phase in place. Those two stand or fall together, as the next loop shows: a
    // fault in either empties both.
    EXPECT_EQ (loaded.at ("ir_nan").rawMagDb.size(), 3u);
    for (const char* id : { "mag_inf", "phase_nan", "lengths", "single_bin" })
    {
        SCOPED_TRACE (id);
        EXPECT_TRUE (loaded.at (id).rawMagDb.empty());
        EXPECT_TRUE (loaded.at (id).rawPhaseDeg.empty());
        EXPECT_EQ (loaded.at (id).ir.size(), 2u);
    }

    // Every result kept is exported again, those left without curves too (the delay table
    // shows them; a save keeps their delays), and the list made later is the same one,
    // channel for channel (a save pairs the two).
    const juce::StringArray keptIds { "fl_tw", "ir_nan", "lengths", "mag_inf", "phase_nan", "single_bin" };
    // The first call returns a function that makes the list when called; the second pair of
    // brackets calls it at once.
    const auto later = exportSweepResultsLater (loaded, {})();
    for (const auto& out : { exportSweepResults (loaded, {}), later })
    {
        ASSERT_EQ (out.size(), (size_t) keptIds.size());
        for (size_t i = 0; i < out.size(); ++i)
        {
            SCOPED_TRACE (keptIds[(int) i]);
            EXPECT_EQ (out[i].id, keptIds[(int) i]);
            EXPECT_FLOAT_EQ (out[i].delayMs, i == 0 ? 2.0f : 1.0f);
            EXPECT_EQ (out[i].magDb.size(), i < 2 ? 3u : 0u);
            EXPECT_EQ (out[i].phaseDeg.size(), out[i].magDb.size());
            EXPECT_EQ (out[i].ir.size(), i == 1 ? 0u : 2u);
        }
    }
}

TEST (SweepResults, DisplayCurvesFollowSmoothingAndPhaseMode)
{
    SweepChannelResult r;
    r.sampleRate = 48000.0;
    r.peakOffsetMs = 5.0f;
    // 1025 bins span 0 to 24 kHz, so the spacing is 24000 / 1024 = 23.4375 Hz. One bin at 20 dB in
    // a flat curve makes the smoothing's width and weighting visible in a single number.
    std::vector<float> mag (1025, 0.0f);
    mag[500] = 20.0f;
    r.rawMagDb = mag;
    r.rawPhaseDeg = std::vector<float> (1025, 30.0f);

    // Width 0 means no smoothing, and the raw phase already has the arrival removed, so both
    // display curves must equal the raw ones exactly.
    reprocessSweepResult (r, 0.0f, SweepPhaseMode::arrivalRemoved);
    EXPECT_EQ (r.magDb, r.rawMagDb);
    EXPECT_EQ (r.phaseDeg, r.rawPhaseDeg);

    // A sixth of an octave reaches a twelfth to each side: 500 / 1.0595 = 471.9 and 500 * 1.0595 =
    // 529.7, both truncated. The average is taken over power, giving about 4.28 dB; averaging the
    // decibels would give only 20 / 59 = 0.34.
    reprocessSweepResult (r, 1.0f / 6.0f, SweepPhaseMode::arrivalRemoved);
    // Bin 500's band is bins 471..529 (59 bins): power mean (58 + 100) / 59.
    EXPECT_NEAR (r.magDb[500], 10.0f * std::log10 (158.0f / 59.0f), 1e-3f);
    EXPECT_EQ (r.magDb[0], r.magDb[1]);
    EXPECT_NEAR (r.phaseDeg[500], 30.0f, 1e-3f);

    // As measured: the peak offset turned back in (5 ms is 360 degrees per 200 Hz).
    reprocessSweepResult (r, 0.0f, SweepPhaseMode::asMeasured);
    const double binHz = 24000.0 / 1024.0;
    for (int k : { 1, 7, 100 })
    {
        // Wraps to [-180, 180). fmod keeps the sign of its first argument, hence the extra turn
        // for negative values. For k = 7 the frequency is 164.06 Hz and the turn 295.31 degrees:
        // 30 - 295.31 = -265.31, which wraps to 94.69.
        double expected = std::fmod (30.0 - 360.0 * k * binHz * 0.005 + 180.0, 360.0);
        expected = (expected < 0.0 ? expected + 360.0 : expected) - 180.0;
        EXPECT_NEAR (r.phaseDeg[(std::size_t) k], expected, 0.01) << k;
    }
}

TEST (SweepDelays, ReferenceFurthestAndDelayToAddPerChannel)
{
    // Arrivals: FL tweeter 2.00 ms, FR tweeter 3.25 ms (furthest), centre woofer 1.00 ms
    // (earliest), sub left 3.25 ms (ties with FR: the first in id order stays furthest).
    SweepResultMap store;
    store["fl_tw"] = measured (2.0f, 1.0f);
    store["fr_tw"] = measured (3.25f, 1.0f);
    store["ce_wf"] = measured (1.0f, 1.0f);
    store["sub_l"] = measured (3.25f, 1.0f);

    // The four values follow the rows' id order: ce_wf, fl_tw, fr_tw, sub_l. Each is the channel's
    // delay minus the reference's, so it is negative for channels that arrive before the chosen
    // one.
    struct Case { const char* chosen; const char* reference; float vsReference[4]; };
    const Case cases[] = {
        { "", "ce_wf", { 0.0f, 1.0f, 2.25f, 2.25f } },             // automatic: the earliest
        { "fr_tw", "fr_tw", { -2.25f, -1.25f, 0.0f, 0.0f } },      // the chosen channel
        { "rl_tw", "ce_wf", { 0.0f, 1.0f, 2.25f, 2.25f } },        // not measured: automatic
    };
    for (const auto& c : cases)
    {
        const auto table = sweepDelayTable (store, c.chosen);
        EXPECT_EQ (table.referenceId, c.reference) << c.chosen;
        EXPECT_EQ (table.furthestId, "fr_tw") << c.chosen;
        ASSERT_EQ (table.rows.size(), 4u);
        const char* order[] = { "ce_wf", "fl_tw", "fr_tw", "sub_l" };
        // The delay to add is measured against the furthest channel, not the reference (3.25 -
        // 1.00 = 2.25 for ce_wf), so the same four values hold for every choice.
        const float toAdd[] = { 2.25f, 1.25f, 0.0f, 0.0f };
        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ (table.rows[i].id, order[i]);
            EXPECT_EQ (table.rows[i].isReference, table.rows[i].id == c.reference);
            EXPECT_FLOAT_EQ (table.rows[i].vsReferenceMs, c.vsReference[i]) << c.chosen << " " << i;
            EXPECT_FLOAT_EQ (table.rows[i].addDelayMs, toAdd[i]) << i;
        }
    }

    // sub_l ties with the furthest channel and needs nothing added, so it gets no line, and the
    // closing line names only the first of the two.
    EXPECT_EQ (sweepDelayAdvice (sweepDelayTable (store, {})),
               "Center Woofer: add +2.25ms DSP delay\n"
               "FL Tweeter: add +1.25ms DSP delay\n"
               "(FR Tweeter is furthest -- leave it at 0ms)");
}

TEST (SweepDelays, NoAdviceWithinATenthOfAMillisecondOrWithoutResults)
{
    const auto empty = sweepDelayTable ({}, "fl_tw");
    EXPECT_TRUE (empty.rows.empty());
    EXPECT_TRUE (empty.referenceId.isEmpty());
    EXPECT_EQ (sweepDelayAdvice (empty), "");

    // 0.1 ms apart is close enough; a channel without a table row is named by its id.
    SweepResultMap store;
    store["fl_tw"] = measured (2.0f, 1.0f);
    store["fr_tw"] = measured (2.1f, 1.0f);
    EXPECT_EQ (sweepDelayAdvice (sweepDelayTable (store, {})), "");

    // A third channel at 2.35 ms becomes the furthest and puts both others beyond the limit: 0.35
    // and 0.25 ms to add.
    store["zz_custom"] = measured (2.35f, 1.0f);
    EXPECT_EQ (sweepDelayAdvice (sweepDelayTable (store, {})),
               "FL Tweeter: add +0.35ms DSP delay\n"
               "FR Tweeter: add +0.25ms DSP delay\n"
               "(zz_custom is furthest -- leave it at 0ms)");
}

TEST (LoopbackCalibrationRecord, AppliesOnlyToTheDeviceRateAndBufferItWasMeasuredOn)
{
    LoopbackCalibration cal;
    EXPECT_EQ (cal.describe ("JACK", 48000.0, 256), "Loopback: not calibrated (using driver latency)");
    // Without a calibration the latency comes from the last two arguments, sample counts that are
    // added and converted: (256 + 512) * 1000 / 48000 = 16 ms.
    EXPECT_DOUBLE_EQ (cal.latencyMsFor ("JACK", 48000.0, 256, 256, 512), 16.0);

    cal.set (4.2714f, "JACK", 48000.0, 256);

    struct Case { const char* device; double rate; int buffer; LoopbackCalibration::Match match; const char* text; };
    // Each row departs from the calibrated set-up in one thing only. Rates count as equal when
    // less than 0.5 Hz apart, so 48000.4 still applies and 48000.5 does not. An empty device name
    // is a changed device, not a wildcard.
    const Case cases[] = {
        { "JACK", 48000.0, 256, LoopbackCalibration::Match::applies, "Loopback: 4.271ms (calibrated)" },
        { "JACK", 48000.4, 256, LoopbackCalibration::Match::applies, "Loopback: 4.271ms (calibrated)" },
        { "JACK", 44100.0, 256, LoopbackCalibration::Match::sampleRateChanged, "Loopback: 4.271ms (not applied: sample rate changed)" },
        { "JACK", 48000.5, 256, LoopbackCalibration::Match::sampleRateChanged, "Loopback: 4.271ms (not applied: sample rate changed)" },
        { "JACK", 48000.0, 512, LoopbackCalibration::Match::bufferSizeChanged, "Loopback: 4.271ms (not applied: buffer size changed)" },
        { "Other", 48000.0, 256, LoopbackCalibration::Match::deviceChanged, "Loopback: 4.271ms (not applied: device changed)" },
        { "", 48000.0, 256, LoopbackCalibration::Match::deviceChanged, "Loopback: 4.271ms (not applied: device changed)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (cal.matchFor (c.device, c.rate, c.buffer), c.match);
        EXPECT_EQ (cal.describe (c.device, c.rate, c.buffer), c.text);
        // The fallback is converted at the rate asked about, not the calibrated one: 128 samples
        // are 2.667 ms at 48 kHz and 2.902 ms at 44.1 kHz.
        const double driver = (100.0 + 28.0) * 1000.0 / c.rate;
        EXPECT_NEAR (cal.latencyMsFor (c.device, c.rate, c.buffer, 100, 28),
                     c.match == LoopbackCalibration::Match::applies ? 4.2714 : driver, 1e-5);
    }
}

TEST (SweepResults, ImportedRecordsHoldOnlyWhatAMeasurementCanGive)
{
    // The absurd records once imported: a score that was not a number (1e100 Hz), an
    // as-measured phase all NaN (1e-40 Hz), and 553 display bins not finite (+3100 dB).
    auto record = [] (const char* id, double rate)
    {
        SweepResult s;
        s.id = id;
        s.sampleRate = rate;
        s.ir.assign (64, 0.0f);
        s.ir[5] = 1.0f;
        s.magDb.assign (512, 0.0f);
        s.phaseDeg.assign (512, 45.0f);
        return s;
    };

    // kept says whether the record enters the store at all, curves whether its magnitude and phase
    // survive. A rate out of range loses the whole record; a bin out of range loses only the
    // curves.
    struct Case { const char* id; double rate; float magAt100; float phaseAt100; bool kept; bool curves; };
    // The rate limits are inclusive: 8000 and 768000 pass, one hertz beyond either does not. A
    // level of 300 dB passes and -301 does not. Phase need not be wrapped: -7200 degrees is twenty
    // whole turns and is accepted.
    const Case cases[] = {
        { "rate_1e100", 1e100, 0.0f, 0.0f, false, false },
        { "rate_1e-40", 1e-40, 0.0f, 0.0f, false, false },
        { "rate_7999", 7999.0, 0.0f, 0.0f, false, false },
        { "rate_768001", 768001.0, 0.0f, 0.0f, false, false },
        { "rate_8000", 8000.0, 0.0f, 0.0f, true, true },
        { "rate_768000", 768000.0, 0.0f, 0.0f, true, true },
        { "bin_3100_db", 48000.0, 3100.0f, 0.0f, true, false },
        { "bin_minus_301_db", 48000.0, -301.0f, 0.0f, true, false },
        { "bin_300_db", 48000.0, 300.0f, 0.0f, true, true },
        { "phase_1e7", 48000.0, 0.0f, 1e7f, true, false },
        { "phase_unwrapped", 48000.0, 0.0f, -7200.0f, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto s = record (c.id, c.rate);
        s.magDb[100] = c.magAt100;
        s.phaseDeg[100] = c.phaseAt100;

        int dropped = 0;
        auto loaded = importSweepResults ({ s }, &dropped);
        EXPECT_EQ (loaded.count (c.id), c.kept ? 1u : 0u);
        // A record counts once, whether it was refused whole or only lost its curves.
        EXPECT_EQ (dropped, c.kept && c.curves ? 0 : 1);
        if (! c.kept)
            continue;

        auto& r = loaded.at (c.id);
        EXPECT_EQ (r.rawMagDb.empty(), ! c.curves);
        // Both modes also run on results whose curves were emptied, where the loops have nothing
        // to check but the call itself must cope with empty input.
        for (auto mode : { SweepPhaseMode::arrivalRemoved, SweepPhaseMode::asMeasured })
        {
            reprocessSweepResult (r, 1.0f / 3.0f, mode);
            for (float v : r.magDb)
                ASSERT_TRUE (std::isfinite (v));
            for (float v : r.phaseDeg)
                ASSERT_TRUE (std::isfinite (v));
        }
    }
}

// A loopback calibration outlives the program: kept in the settings under its device,
// rate and buffer, read back after the file is opened again, and only for that set-up.
TEST (LoopbackCalibrationRecord, KeptInTheSettingsPerSetUp)
{
    const auto file = testsupport::sandboxSettingsFile();
    LoopbackCalibration jack;
    jack.set (4.2714f, "JACK", 48000.0, 256);
    jack.save();
    LoopbackCalibration other;
    // The name is not ASCII, so it has to be decoded explicitly as UTF-8; it also checks that such
    // a name works as a settings key and survives being written and read.
    other.set (11.5f, juce::String::fromUTF8 ("USB 인터페이스"), 44100.0, 512);
    // Saved after the first one on purpose: a second set-up must be kept beside the first, not in
    // its place.
    other.save();
    LoopbackCalibration {}.save(); // not calibrated: nothing kept

    ReferenceLevels::getInstance().useSettingsFile (file); // as after a restart

    struct Case { const char* device; double rate; int buffer; bool kept; float ms; };
    const Case cases[] = {
        { "JACK", 48000.0, 256, true, 4.2714f },
        { "JACK", 48000.2, 256, true, 4.2714f },
        { "JACK", 48000.0, 512, false, 0.0f },
        { "JACK", 44100.0, 256, false, 0.0f },
        { "Other", 48000.0, 256, false, 0.0f },
        { "", 48000.0, 256, false, 0.0f },
    };
    for (const auto& c : cases)
    {
        const auto kept = LoopbackCalibration::stored (c.device, c.rate, c.buffer);
        EXPECT_EQ (kept.calibrated, c.kept) << c.device << " " << c.rate << " " << c.buffer;
        if (c.kept)
        {
            EXPECT_FLOAT_EQ (kept.latencyMs, c.ms);
            EXPECT_EQ (kept.matchFor (c.device, c.rate, c.buffer), LoopbackCalibration::Match::applies);
        }
    }
    const auto usb = LoopbackCalibration::stored (juce::String::fromUTF8 ("USB 인터페이스"), 44100.0, 512);
    EXPECT_TRUE (usb.calibrated);
    EXPECT_FLOAT_EQ (usb.latencyMs, 11.5f);
}

// Each result keeps the latency base it was measured on. Results of the same set-up move
// to a new latency by the difference (a calibration corrects the delays measured before
// it); a result of another set-up is marked and takes no part in the reference, the
// furthest channel or the advice until it is measured again.
TEST (SweepDelays, ResultsOnAnotherLatencyBaseAreCorrectedOrLeftOut)
{
    const LatencyBase driver { true, false, 8.33, "Fake Interface", 48000.0, 256 };
    // The same set-up as driver although the rate reads 48000.1: a set-up is the device, rate and
    // buffer, with neither the latency nor the calibration flag taking part.
    const LatencyBase calibrated { true, true, 2.08, "Fake Interface", 48000.1, 256 };
    const LatencyBase other { true, true, 3.00, "Other Interface", 48000.0, 256 };

    SweepResultMap store;
    // Delays have the latency already subtracted, so moving one adds the old latency and takes off
    // the new: -3.19 + 8.33 - 2.08 = 3.06 ms, the same as fr_tw.
    store["fl_tw"].delayMs = -3.19f;   // measured before the calibration
    store["fl_tw"].latencyBase = driver;
    store["fr_tw"].delayMs = 3.06f;    // after it, at the same distance
    store["fr_tw"].latencyBase = calibrated;
    store["sub_l"].delayMs = 9.00f;    // on another interface
    store["sub_l"].latencyBase = other;
    store["rr_tw"].delayMs = 4.00f;    // loaded from a session: base not known
    EXPECT_TRUE (driver.sameSetUp (calibrated));
    EXPECT_FALSE (driver.sameSetUp (other));
    EXPECT_FALSE (driver.sameSetUp (LatencyBase {}));

    // Returns the ids it changed. fr_tw is already on this base, sub_l belongs to another set-up
    // and rr_tw has no known base, so only fl_tw moves.
    const auto moved = rebaseSweepResults (store, calibrated);
    ASSERT_EQ (moved.size(), 1u);
    EXPECT_EQ (moved[0], "fl_tw");
    EXPECT_NEAR (store["fl_tw"].delayMs, -3.19 + 8.33 - 2.08, 1e-4);
    // The base must move together with the delay; otherwise the next call would apply the same
    // correction a second time.
    EXPECT_TRUE (store["fl_tw"].latencyBase.calibrated);
    EXPECT_EQ (store["sub_l"].delayMs, 9.00f);
    EXPECT_TRUE (rebaseSweepResults (store, calibrated).empty()) << "once moved, nothing moves again";

    EXPECT_TRUE (onOtherLatencyBase (store["sub_l"], calibrated));
    // An unknown base on either side is not treated as a different one, so loaded results still
    // take part in the table.
    EXPECT_FALSE (onOtherLatencyBase (store["rr_tw"], calibrated));
    EXPECT_FALSE (onOtherLatencyBase (store["sub_l"], LatencyBase {}));

    // sub_l is asked for as reference and, at 9 ms, would also be the furthest. Being on another
    // base it is neither: the reference falls back to the earliest of the others, and rr_tw at 4
    // ms is the furthest.
    const auto table = sweepDelayTable (store, "sub_l", calibrated);
    EXPECT_EQ (table.referenceId, "fl_tw") << "a result on another base is no reference";
    EXPECT_EQ (table.furthestId, "rr_tw");
    for (const auto& row : table.rows)
    {
        SCOPED_TRACE (row.id);
        EXPECT_EQ (row.otherBase, row.id == "sub_l");
        if (row.otherBase)
        {
            // The row stays in the table, marked, with both figures at zero, since a difference
            // between two latency bases would mean nothing.
            EXPECT_EQ (row.addDelayMs, 0.0f);
            EXPECT_EQ (row.vsReferenceMs, 0.0f);
        }
    }
    // Both tweeters need 4.00 - 3.06 = 0.94 ms. The channel on the other base gets its own line
    // after the furthest one, asking for a new measurement instead of a delay.
    EXPECT_EQ (sweepDelayAdvice (table),
               "FL Tweeter: add +0.94ms DSP delay\nFR Tweeter: add +0.94ms DSP delay\n(RR Tweeter is furthest -- leave it at 0ms)\n"
               "Sub Left: measured on another latency base (device, rate, buffer or calibration) -- measure it again");

    // Without a current base (nothing measured yet) every result takes part, as before.
    EXPECT_EQ (sweepDelayTable (store, {}).furthestId, "sub_l");
}
