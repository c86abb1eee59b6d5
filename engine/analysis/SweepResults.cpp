#include "engine/analysis/SweepResults.h"

#include "engine/dsp/DspHelpers.h"
#include "engine/audio/SpeakerChannels.h"

#include <algorithm>
#include <cmath>

namespace
{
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
    r.magDb = a.rawMagDb;
    r.phaseDeg = a.rawPhaseDeg;
    r.peakOffsetMs = a.peakOffsetMs;
    r.delayMs = a.delayMs;
    r.snrDb = a.snrDb;
    r.polarityPositive = a.polarityPositive;
    r.polarityConfidence = a.polarityConfidence;
    r.sampleRate = a.sampleRate;
    r.visible = true;
    return r;
}

void smoothSweepMagnitude (std::vector<float>& curveDb, float octaves)
{
    if (! (octaves > 0.0f) || curveDb.size() < 4)
        return;

    if (smoothMagnitudeDb (curveDb, octaves))
        curveDb[0] = curveDb[1];
}

void reprocessSweepResult (SweepChannelResult& r, float smoothingOctaves, SweepPhaseMode mode)
{
    r.magDb = r.rawMagDb;
    r.phaseDeg = r.rawPhaseDeg;

    if (mode == SweepPhaseMode::asMeasured)
    {
        addDelayToPhase (r.phaseDeg, r.sampleRate, -(double) r.peakOffsetMs);
        smoothSweepMagnitude (r.magDb, std::max (smoothingOctaves, 0.0f));
        return;
    }

    if (smoothingOctaves > 0.0f)
    {
        smoothSweepMagnitude (r.magDb, smoothingOctaves);
        smoothPhase (r.phaseDeg, r.sampleRate, smoothingOctaves, nullptr);
    }
}

std::uint32_t sweepChannelColour (const ChannelColourMap& overrides, const juce::String& id)
{
    if (const auto it = overrides.find (id); it != overrides.end())
        return it->second;
    if (const auto* row = findChannel (sweepChannelTable, id))
        return row->colour;
    return 0xffffffff;
}

std::vector<SweepResult> exportSweepResults (const SweepResultMap& results, const ChannelColourMap& overrides)
{
    std::vector<SweepResult> list;
    for (const auto& [id, r] : results)
    {
        if (r.rawMagDb.empty() || r.rawPhaseDeg.empty())
            continue;

        SweepResult s;
        s.id = id;
        const auto* row = findChannel (sweepChannelTable, id);
        s.name = row != nullptr ? row->name : id;
        s.colour = sweepChannelColour (overrides, id);
        s.ir = r.ir;
        s.magDb = r.rawMagDb;
        s.phaseDeg = r.rawPhaseDeg;
        s.sampleRate = r.sampleRate;
        s.delayMs = r.delayMs;
        s.snrDb = r.snrDb;
        s.polarityPositive = r.polarityPositive;
        s.polarityCertain = r.polarityConfidence > polarityJudgedAbove;
        list.push_back (std::move (s));
    }
    return list;
}

SweepResultMap importSweepResults (const std::vector<SweepResult>& list, int* dropped)
{
    SweepResultMap results;
    int bad = 0;

    for (const auto& s : list)
    {
        if (! (s.sampleRate >= importedSampleRateMin && s.sampleRate <= importedSampleRateMax)
            || ! std::isfinite (s.delayMs) || ! std::isfinite (s.snrDb))
        {
            ++bad;
            continue;
        }

        SweepChannelResult r;
        bool repaired = false;

        if (allFinite (s.ir))
            r.ir = s.ir;
        else
            repaired = true;

        if (s.magDb.size() == s.phaseDeg.size() && s.magDb.size() >= 2
            && allWithin (s.magDb, importedMagnitudeLimitDb) && allWithin (s.phaseDeg, importedPhaseLimitDeg))
        {
            r.rawMagDb = r.magDb = s.magDb;
            r.rawPhaseDeg = r.phaseDeg = s.phaseDeg;
        }
        else if (! (s.magDb.empty() && s.phaseDeg.empty()))
        {
            repaired = true;
        }

        r.sampleRate = s.sampleRate;
        r.delayMs = s.delayMs;
        r.snrDb = s.snrDb;
        r.polarityPositive = s.polarityPositive;
        r.polarityConfidence = s.polarityCertain ? 1.0f : 0.0f;
        r.visible = true;

        // A loaded result has no interpolated peak: the first sample of largest
        // magnitude stands in for it.
        if (! r.ir.empty())
        {
            std::size_t peak = 0;
            for (std::size_t i = 1; i < r.ir.size(); ++i)
                if (std::abs (r.ir[i]) > std::abs (r.ir[peak]))
                    peak = i;
            r.peakOffsetMs = (float) ((double) peak * 1000.0 / s.sampleRate);
        }

        bad += repaired ? 1 : 0;
        results[s.id] = std::move (r);
    }

    if (dropped != nullptr)
        *dropped = bad;
    return results;
}
