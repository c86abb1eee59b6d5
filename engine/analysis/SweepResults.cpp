/*
 * Turns aligned sweep measurements into stored channel results and works on the map of them:
 * smoothing for display, delay comparison, export and import. A result keeps raw curves beside its
 * display curves; reprocessing and export read the raw ones, so smoothing neither accumulates nor
 * reaches an export. Delays compare only on one latency base: rebaseSweepResults first moves
 * results of the same set-up to the current base, then sweepDelayTable sets aside those still on
 * another and sweepDelayAdvice words the outcome. Import checks each record and keeps what is
 * usable of it.
 */
#include "engine/analysis/SweepResults.h"

#include "engine/dsp/DspHelpers.h"
#include "engine/audio/SpeakerChannels.h"
#include "engine/tuning/PassBand.h"

#include <algorithm>
#include <cmath>

namespace
{
    // True for an empty vector, so a record without an impulse passes.
    bool allFinite (const std::vector<float>& v)
    {
        return std::all_of (v.begin(), v.end(), [] (float x) { return std::isfinite (x); });
    }

    bool allWithin (const std::vector<float>& v, float limit)
    {
        return std::all_of (v.begin(), v.end(), [limit] (float x) { return std::isfinite (x) && std::abs (x) <= limit; });
    }
}

SweepChannelResult makeSweepChannelResult (const TimeAlignment& a)
{
    SweepChannelResult r;
    r.ir = a.ir;
    r.rawMagDb = a.rawMagDb;
    r.rawPhaseDeg = a.rawPhaseDeg;
    // The display curves start equal to the raw ones, unsmoothed until reprocessSweepResult runs.
    r.magDb = a.rawMagDb;
    r.phaseDeg = a.rawPhaseDeg;
    r.peakOffsetMs = a.peakOffsetMs;
    r.delayMs = a.delayMs;
    r.snrDb = a.snrDb;
    r.levelDb = a.levelDb;
    r.polarityPositive = a.polarityPositive;
    r.polarityConfidence = a.polarityConfidence;
    r.sampleRate = a.sampleRate;
    r.visible = true;
    return r;
}

void keepPassBand (const SweepChannelResult& r)
{
    const auto& mag = r.rawMagDb.get();
    if (mag.size() < 2 || ! (r.sampleRate > 0.0) || ! std::isfinite (r.sampleRate))
        return;
    // The bins run from 0 to half the sample rate inclusive, hence size - 1 steps: 5 bins at 48000
    // Hz lie 24000 / 4 = 6000 Hz apart. The guard above keeps this division from meeting a zero.
    PassBand::keep (mag, r.sampleRate / 2.0 / (double) (mag.size() - 1), { sweepBandLowHz, sweepBandHighHz });
}

void reprocessSweepResult (SweepChannelResult& r, float smoothingOctaves, SweepPhaseMode mode)
{
    // Starts again from the raw curves, so calling this repeatedly with other settings gives the
    // same result as calling it once with the last ones.
    r.magDb = r.rawMagDb.get();
    r.phaseDeg = r.rawPhaseDeg.get();

    if (mode == SweepPhaseMode::asMeasured)
    {
        // This mode shifts the phase by the negated peak offset and leaves it unsmoothed; only the
        // magnitude is smoothed.
        addDelayToPhase (r.phaseDeg, r.sampleRate, -(double) r.peakOffsetMs);
        smoothMagnitudeDb (r.magDb, smoothingOctaves, BinZero::followsBinOne);
        return;
    }

    if (smoothingOctaves > 0.0f)
    {
        smoothMagnitudeDb (r.magDb, smoothingOctaves, BinZero::followsBinOne);
        smoothPhase (r.phaseDeg, r.sampleRate, smoothingOctaves, nullptr);
    }
}

// A user override wins over the table's colour; an id found in neither gets opaque white.
std::uint32_t sweepChannelColour (const ChannelColourMap& overrides, const juce::String& id)
{
    if (const auto it = overrides.find (id); it != overrides.end())
        return it->second;
    if (const auto* row = findChannel (sweepChannelTable, id))
        return row->colour;
    return 0xffffffff;
}

juce::String sweepChannelName (const juce::String& id)
{
    const auto* row = findChannel (sweepChannelTable, id);
    return row != nullptr ? row->name : id;
}

// Compares the set-up only, not latencyMs or calibrated, because rebaseSweepResults needs to find
// bases that differ in just those. An unknown base matches nothing, not even another unknown one.
// Rates may differ by up to 0.5 Hz.
bool LatencyBase::sameSetUp (const LatencyBase& other) const noexcept
{
    return known && other.known && deviceName == other.deviceName && std::abs (sampleRate - other.sampleRate) <= 0.5
           && bufferSize == other.bufferSize;
}

// Both bases must be known to count as different, so a result without a known base stays in the
// comparison.
bool onOtherLatencyBase (const SweepChannelResult& r, const LatencyBase& current)
{
    return current.known && r.latencyBase.known && ! r.latencyBase.sameSetUp (current);
}

std::vector<juce::String> rebaseSweepResults (SweepResultMap& results, const LatencyBase& current)
{
    std::vector<juce::String> moved;
    for (auto& [id, r] : results)
    {
        auto& base = r.latencyBase;
        // Skips results of another set-up, which cannot be converted, and those already on this
        // base, so a second call with the same base moves nothing.
        if (! base.sameSetUp (current) || (base.latencyMs == current.latencyMs && base.calibrated == current.calibrated))
            continue;
        // Keeps the sum of delay and latency constant: 12 ms measured with 10 ms latency becomes
        // 14 ms at 8 ms. The old latency is read here, so the base may be replaced only
        // afterwards. A change of the calibrated flag alone leaves the delay as it is but still
        // reports the id.
        r.delayMs = (float) ((double) r.delayMs + base.latencyMs - current.latencyMs);
        base = current;
        moved.push_back (id);
    }
    return moved;
}

SweepDelayTable sweepDelayTable (const SweepResultMap& results, const juce::String& chosenReference,
                                 const LatencyBase& current)
{
    SweepDelayTable table;
    auto earliest = results.end(), latest = results.end();
    for (auto it = results.begin(); it != results.end(); ++it)
    {
        if (onOtherLatencyBase (it->second, current))
            continue;
        // The strict comparisons here and below let the first result in map order win a tie.
        if (earliest == results.end() || it->second.delayMs < earliest->second.delayMs)
            earliest = it;
        if (latest == results.end() || it->second.delayMs > latest->second.delayMs)
            latest = it;
    }

    if (earliest != results.end())
    {
        // The chosen reference holds only if it exists and is comparable; otherwise the earliest
        // arrival takes its place. If no result is comparable, both ids stay empty.
        const auto chosen = chosenReference.isNotEmpty() ? results.find (chosenReference) : results.end();
        const bool chosenUsable = chosen != results.end() && ! onOtherLatencyBase (chosen->second, current);
        table.referenceId = chosenUsable ? chosen->first : earliest->first;
        table.furthestId = latest->first;
    }

    const float referenceMs = table.referenceId.isNotEmpty() ? results.at (table.referenceId).delayMs : 0.0f;
    const float furthestMs = table.furthestId.isNotEmpty() ? results.at (table.furthestId).delayMs : 0.0f;
    // Delays of 2, 5 and 3.5 ms with the first as reference give differences of 0, 3 and 1.5 and
    // additions of 3, 0 and 1.5. Choosing another reference changes the differences but not the
    // additions, which are measured from the furthest channel.
    for (const auto& [id, r] : results)
    {
        if (onOtherLatencyBase (r, current))
            table.rows.push_back ({ id, r.delayMs, 0.0f, 0.0f, false, true });
        else
            table.rows.push_back ({ id, r.delayMs, r.delayMs - referenceMs, furthestMs - r.delayMs, id == table.referenceId });
    }
    return table;
}

juce::String sweepDelayAdvice (const SweepDelayTable& table)
{
    juce::String advice;
    // Additions of 0.1 ms or less are left out, which also drops the furthest channel, whose own
    // addition is 0.
    for (const auto& row : table.rows)
        if (! row.otherBase && row.addDelayMs > 0.1f)
            advice << sweepChannelName (row.id) << ": add +" << juce::String (row.addDelayMs, 2) << "ms DSP delay\n";

    if (advice.isNotEmpty())
        advice << "(" << sweepChannelName (table.furthestId) << " is furthest -- leave it at 0ms)";

    // Comes after the furthest-channel line, so that a table holding nothing but these rows does
    // not trigger it.
    for (const auto& row : table.rows)
        if (row.otherBase)
            advice << (advice.isNotEmpty() ? "\n" : "") << sweepChannelName (row.id)
                   << ": measured on another latency base (device, rate, buffer or calibration) -- measure it again";
    return advice;
}

namespace
{
    // One stored result as exchanged; the curves only withCurves.
    SweepResult exportOne (const juce::String& id, const SweepChannelResult& r, const ChannelColourMap& overrides, bool withCurves)
    {
        SweepResult s;
        s.id = id;
        s.name = r.name.isNotEmpty() ? r.name : sweepChannelName (id);
        s.colour = sweepChannelColour (overrides, id);
        if (withCurves)
        {
            s.ir = r.ir;
            s.magDb = r.rawMagDb.get();
            s.phaseDeg = r.rawPhaseDeg.get();
        }
        s.sampleRate = r.sampleRate;
        s.delayMs = r.delayMs;
        s.snrDb = r.snrDb;
        s.levelDb = r.levelDb;
        s.polarityPositive = r.polarityPositive;
        // The numeric confidence is reduced to a yes or no here; a value exactly at the limit
        // counts as uncertain.
        s.polarityCertain = r.polarityConfidence > polarityJudgedAbove;
        return s;
    }
}

std::vector<SweepResult> exportSweepResults (const SweepResultMap& results, const ChannelColourMap& overrides, bool withCurves)
{
    std::vector<SweepResult> list;
    list.reserve (results.size());
    for (const auto& [id, r] : results)
        list.push_back (exportOne (id, r, overrides, withCurves));
    return list;
}

std::function<std::vector<SweepResult>()> exportSweepResultsLater (const SweepResultMap& results,
                                                                   const ChannelColourMap& overrides)
{
    struct Held
    {
        SweepResult result;  // impulse, magnitude and phase still empty
        SharedCurve ir, magDb, phaseDeg;
    };

    // The returned function captures only this list, so results may change or be destroyed before
    // it is called. Copies of the function share the one list.
    auto held = std::make_shared<std::vector<Held>>();
    held->reserve (results.size());
    for (const auto& [id, r] : results)
    {
        Held h;
        h.result = exportOne (id, r, overrides, false);
        h.ir = r.ir;
        h.magDb = r.rawMagDb;
        h.phaseDeg = r.rawPhaseDeg;
        held->push_back (std::move (h));
    }

    return [held]
    {
        std::vector<SweepResult> list;
        list.reserve (held->size());
        for (const auto& h : *held)
        {
            // Works on a copy and leaves the held entry intact, so the function can be called more
            // than once.
            auto s = h.result;
            s.ir = h.ir.get();
            s.magDb = h.magDb.get();
            s.phaseDeg = h.phaseDeg.get();
            list.push_back (std::move (s));
        }
        return list;
    };
}

bool importedRecordTaken (double sampleRate, float delayMs, float snrDb)
{
    // A NaN sample rate fails both comparisons and is refused too.
    return sampleRate >= importedSampleRateMin && sampleRate <= importedSampleRateMax && std::isfinite (delayMs)
           && std::isfinite (snrDb);
}

bool importedImpulseTaken (const std::vector<float>& ir)
{
    return allFinite (ir);
}

ImportedCurvesFault importedCurvesFault (const std::vector<float>& magDb, const std::vector<float>& phaseDeg)
{
    // Two empty curves mean a record without curves, which is no fault. If just one is empty, the
    // length check below reports it.
    if (magDb.empty() && phaseDeg.empty())
        return ImportedCurvesFault::none;
    // Must precede the limit check, which also fails on non-finite values and would report them as
    // beyondLimit.
    if (! allFinite (magDb) || ! allFinite (phaseDeg))
        return ImportedCurvesFault::notFinite;
    if (! allWithin (magDb, importedMagnitudeLimitDb) || ! allWithin (phaseDeg, importedPhaseLimitDeg))
        return ImportedCurvesFault::beyondLimit;
    if (magDb.size() != phaseDeg.size())
        return ImportedCurvesFault::lengthsDiffer;
    if (magDb.size() < 2)
        return ImportedCurvesFault::tooShort;
    return ImportedCurvesFault::none;
}

bool importedLevelTaken (float levelDb)
{
    return std::isfinite (levelDb) && std::abs (levelDb) <= importedMagnitudeLimitDb;
}

// Takes the list by value so that impulses and curves can be moved out of it. The count in dropped
// covers records left out as well as records kept without their impulse or curves.
SweepResultMap importSweepResults (std::vector<SweepResult> list, int* dropped, bool displayCurves)
{
    SweepResultMap results;
    int bad = 0;

    for (auto& s : list)
    {
        if (! importedRecordTaken (s.sampleRate, s.delayMs, s.snrDb))
        {
            ++bad;
            continue;
        }

        SweepChannelResult r;
        bool repaired = false;

        if (importedImpulseTaken (s.ir))
            r.ir = std::move (s.ir);
        else
            repaired = true;

        const auto curvesFault = importedCurvesFault (s.magDb, s.phaseDeg);
        if (curvesFault == ImportedCurvesFault::none && ! s.magDb.empty())
        {
            if (displayCurves)
            {
                // These copies have to come before the moves below, which empty the source.
                // Without displayCurves the display curves stay unset until reprocessSweepResult
                // fills them.
                r.magDb = s.magDb;
                r.phaseDeg = s.phaseDeg;
            }
            r.rawMagDb = std::move (s.magDb);
            r.rawPhaseDeg = std::move (s.phaseDeg);
        }
        else if (curvesFault != ImportedCurvesFault::none)
        {
            repaired = true;
        }

        r.sampleRate = s.sampleRate;
        r.delayMs = s.delayMs;
        r.snrDb = s.snrDb;
        // An unusable level is cleared without counting the record as repaired.
        r.levelDb = s.levelDb.has_value() && importedLevelTaken (*s.levelDb) ? s.levelDb : std::nullopt;
        r.polarityPositive = s.polarityPositive;
        r.polarityConfidence = s.polarityCertain ? 1.0f : 0.0f;
        r.visible = true;
        r.name = s.name;

        // A loaded result has no interpolated peak: the first sample of largest
        // magnitude stands in for it.
        if (! r.ir.empty())
        {
            std::size_t peak = 0;
            for (std::size_t i = 1; i < r.ir.size(); ++i)
                if (std::abs (r.ir[i]) > std::abs (r.ir[peak]))
                    peak = i;
            // Sample 480 at 48000 Hz gives 10 ms.
            r.peakOffsetMs = (float) ((double) peak * 1000.0 / s.sampleRate);
        }

        // Adds one per record, even when both its impulse and its curves were refused.
        bad += repaired ? 1 : 0;
        // When two records share an id, the later one replaces the earlier.
        results[s.id] = std::move (r);
    }

    if (dropped != nullptr)
        *dropped = bad;
    return results;
}
