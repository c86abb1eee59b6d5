/*
 * Carries a job between its record and the form the screens use. prepareLoad moves the curves out
 * of a record and returns the results, the remaining data and a map of what each channel was
 * measured with. The way back is dataFromScreens, which builds a record with the present levels as
 * its own reference; settleChannelReferences can then lay such a map over it and needs the
 * channels and that reference filled in first. It leaves either one reference for the whole record
 * or a mixed record with one per channel, possibly unknown.
 */
#include "session/SessionConversions.h"

#include <algorithm>


namespace Session
{
    // bandLevelDb and reference have no source here and keep their defaults. The same fields are
    // copied by hand in sweepResultFromChannel, takeSweepResults and dataFromScreens, so a new
    // shared field has to be added to each.
    Channel channelFromSweepResult (const SweepResult& r)
    {
        Channel c;
        c.id = r.id;
        c.name = r.name;
        c.colour = r.colour;
        c.ir = r.ir;
        c.magDb = r.magDb;
        c.phaseDeg = r.phaseDeg;
        c.sampleRate = r.sampleRate;
        c.delayMs = r.delayMs;
        c.snrDb = r.snrDb;
        c.levelDb = r.levelDb;
        c.polarityPositive = r.polarityPositive;
        c.polarityCertain = r.polarityCertain;
        return c;
    }

    SweepResult sweepResultFromChannel (const Channel& c)
    {
        SweepResult r;
        r.id = c.id;
        r.name = c.name;
        r.colour = c.colour;
        r.ir = c.ir;
        r.magDb = c.magDb;
        r.phaseDeg = c.phaseDeg;
        r.sampleRate = c.sampleRate;
        r.delayMs = c.delayMs;
        r.snrDb = c.snrDb;
        r.levelDb = c.levelDb;
        r.polarityPositive = c.polarityPositive;
        r.polarityCertain = c.polarityCertain;
        return r;
    }

    std::vector<SweepResult> sweepResultsOf (const Data& data)
    {
        std::vector<SweepResult> list;
        list.reserve (data.channels.size());
        for (const auto& c : data.channels)
            list.push_back (sweepResultFromChannel (c));
        return list;
    }

    // Moves the curves where sweepResultsOf copies them. The channels stay in the record with
    // their ids and references, which prepareLoad still reads afterwards; a second call would
    // return empty curves.
    std::vector<SweepResult> takeSweepResults (Data& data)
    {
        std::vector<SweepResult> list;
        list.reserve (data.channels.size());
        for (auto& c : data.channels)
        {
            SweepResult r;
            r.id = c.id;
            r.name = c.name;
            r.colour = c.colour;
            r.ir = std::move (c.ir);
            r.magDb = std::move (c.magDb);
            r.phaseDeg = std::move (c.phaseDeg);
            // A moved-from container is only promised to be valid, so clearing makes it certain
            // that the record holds no curves.
            c.ir.clear();
            c.magDb.clear();
            c.phaseDeg.clear();
            r.sampleRate = c.sampleRate;
            r.delayMs = c.delayMs;
            r.snrDb = c.snrDb;
            r.levelDb = c.levelDb;
            r.polarityPositive = c.polarityPositive;
            r.polarityCertain = c.polarityCertain;
            list.push_back (std::move (r));
        }
        return list;
    }

    void copyReference (const Data& from, Data& to)
    {
        static_cast<Reference&> (to) = from;
        to.referenceMixed = from.referenceMixed;
    }

    bool sameReference (const Data& a, const Data& b)
    {
        // The casts select the overload for Reference; without them this function would call
        // itself without end.
        return sameReference (static_cast<const Reference&> (a), static_cast<const Reference&> (b))
               && a.referenceMixed == b.referenceMixed;
    }

    ChannelReferences channelReferencesOf (const Data& data)
    {
        ChannelReferences references;
        for (const auto& c : data.channels)
            references[c.id] = c.reference.has_value() ? c.reference
                               : data.referenceMixed   ? std::nullopt
                                                       : std::optional<Reference> (data);
        return references;
    }

    void settleChannelReferences (Data& data, const ChannelReferences& loaded)
    {
        const Reference own = data;
        std::vector<std::optional<Reference>> each;
        each.reserve (data.channels.size());
        for (const auto& c : data.channels)
        {
            // With A in the map at -20 dBFS, B absent from it and the record at -18, the list
            // becomes -20 and -18 and the record ends up mixed.
            const auto found = loaded.find (c.id);
            each.push_back (found != loaded.end() ? found->second : std::optional<Reference> (own));
        }

        // The first entry is tested first, so an unknown one ends the search before front() is
        // dereferenced.
        const bool allKnownAndSame = std::all_of (each.begin(), each.end(), [&each] (const auto& r)
        {
            return r.has_value() && sameReference (*r, *each.front());
        });

        // all_of is true for an empty list, so this return has to come before front() is used
        // below.
        if (each.empty())
            return;
        if (allKnownAndSame)
        {
            // The shared reference replaces the record's own even where they differ: channels all
            // mapped to -20 dBFS turn a record at -18 into one at -20.
            static_cast<Reference&> (data) = *each.front();
            data.referenceMixed = false;
            for (auto& c : data.channels)
                c.reference.reset();
            return;
        }
        data.referenceMixed = true;
        for (size_t i = 0; i < each.size(); ++i)
            data.channels[i].reference = each[i];
    }

    PreparedLoad prepareLoad (Data& data)
    {
        PreparedLoad prepared;
        int changed = 0;
        prepared.store = importSweepResults (takeSweepResults (data), &changed, false);
        jassert (changed == 0);   // the reader named and left out what the screen would not take
        prepared.job.distortion = data.distortion;
        prepared.job.acoustics = data.acoustics;
        prepared.job.createdAt = data.createdAt;
        copyReference (data, prepared.job);
        prepared.channelReferences = channelReferencesOf (data);
        return prepared;
    }

    Reference referenceOf (const ReferenceLevels& levels, const juce::String& micCalFileName)
    {
        Reference r;
        r.outputRefDBFS = levels.outputRefDBFS.load();
        r.targetSPL = levels.targetSPL.load();
        r.inputTargetDBFS = levels.inputTargetDBFS.load();
        r.micCalOffset = levels.micCalOffset.load();
        r.micCalibrated = levels.micCalibrated.load();
        r.micCalFile = micCalFileName;
        return r;
    }

    // sweepResults is taken by value so that a caller can move its list in. createdAt and
    // referenceMixed are not set here, and an invalid distortion or acoustics result leaves the
    // record's default.
    Data dataFromScreens (const ReferenceLevels& levels, const juce::String& micCalFileName,
                          std::vector<SweepResult> sweepResults,
                          const SweepDistortion& distortion, const juce::String& distortionChannelName,
                          const AcousticsResult& acoustics)
    {
        Data d;
        static_cast<Reference&> (d) = referenceOf (levels, micCalFileName);

        d.channels.reserve (sweepResults.size());
        for (auto& r : sweepResults)
        {
            // The curves move over: a large job's are hundreds of megabytes.
            Channel c;
            c.id = r.id;
            c.name = r.name;
            c.colour = r.colour;
            c.ir = std::move (r.ir);
            c.magDb = std::move (r.magDb);
            c.phaseDeg = std::move (r.phaseDeg);
            c.sampleRate = r.sampleRate;
            c.delayMs = r.delayMs;
            c.snrDb = r.snrDb;
            c.levelDb = r.levelDb;
            c.polarityPositive = r.polarityPositive;
            c.polarityCertain = r.polarityCertain;
            d.channels.push_back (std::move (c));
        }

        if (distortion.valid)
        {
            auto& x = d.distortion;
            x.valid = true;
            x.channelName = distortionChannelName;
            x.freqs = distortion.freqs;
            x.thdPct = distortion.thdPct;
            x.rubBuzzPct = distortion.rubBuzzPct;
            x.worstThdPct = distortion.worstThdPct;
            x.worstThdHz = distortion.worstThdHz;
            x.worstRubPct = distortion.worstRubPct;
            x.worstRubHz = distortion.worstRubHz;
            x.noiseFloorPct = distortion.noiseFloorPct;
            // Makes the reports judge the worst values against the floors copied here, and each
            // point against its own limit.
            x.limitsKept = true;
            x.rubBuzzFloorPct = distortion.rubBuzzFloorPct;
            x.thdLimitPct = distortion.thdLimitPct;
            x.rubBuzzLimitPct = distortion.rubBuzzLimitPct;
        }

        if (acoustics.valid)
            d.acoustics = acoustics;

        return d;
    }
}
