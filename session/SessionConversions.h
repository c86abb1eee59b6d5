#pragma once

#include "engine/analysis/SweepResults.h"
#include "engine/signals/LogSweep.h"
#include "engine/stores/ReferenceLevels.h"
#include "session/SessionData.h"

#include <map>
#include <optional>

// Between the screens' results and the session record, field by field. Message thread.
namespace Session
{
    // A time-alignment result as a channel record (every field copied) and back.
    Channel channelFromSweepResult (const SweepResult& r);
    SweepResult sweepResultFromChannel (const Channel& c);

    // The loaded record's channels as time-alignment results, in record order, every field
    // copied as stored (the delay too: it already holds the loopback correction).
    std::vector<SweepResult> sweepResultsOf (const Data& data);

    // The same, the curves moved out of the record (its channels keep every other field,
    // with empty curves). Any thread that owns the record.
    std::vector<SweepResult> takeSweepResults (Data& data);

    // The reference levels and the calibration (offset, whether calibrated, file name, and
    // whether the channels were measured with different ones) of one record put in
    // another's place.
    void copyReference (const Data& from, Data& to);
    // Whether two records name the same reference levels and calibration (each field equal).
    bool sameReference (const Data& a, const Data& b);

    // What each channel of a job was measured with, by id: its own reference, else the job's
    // when the job is not mixed; none when not known (a job saved mixed before channels kept
    // their own).
    using ChannelReferences = std::map<juce::String, std::optional<Reference>>;
    ChannelReferences channelReferencesOf (const Data& data);

    // Gives each channel of a record what it was measured with: a loaded channel's from
    // loaded (by id; the caller passes those still holding their loaded result), every
    // other the record's own (the newest measurement's). Where all are known and the same,
    // that is the record's reference and no channel keeps one of its own; where they
    // differ, the record is marked mixed and keeps its reference, and every channel its
    // own (none where not known). A record without channels is left as it is.
    void settleChannelReferences (Data& data, const ChannelReferences& loaded);

    // The reference levels in force in the store, with the calibration file's name.
    Reference referenceOf (const ReferenceLevels& levels, const juce::String& micCalFileName);

    // A record just read, made ready for the screens: its channels as a time-alignment
    // store (the curves moved, no display curves; the reader has held them to the screen's
    // rules, so none is dropped or emptied here), and the rest of the job (distortion and
    // room blocks, reference levels, calibration, createdAt) in a record without channels.
    // Any thread that owns the record: a function of the data alone.
    struct PreparedLoad
    {
        SweepResultMap store;
        Data job;
        ChannelReferences channelReferences;   // what each loaded channel was measured with
    };
    PreparedLoad prepareLoad (Data& data);

    // What the live screens hold, as a record: the reference levels one to one, the
    // calibration file's name, the time-alignment results in their order, the distortion
    // result (with the name of the output it was played on) and the room-acoustics result,
    // each only when valid. The job texts, createdAt and app stay empty. The results' curves
    // are moved into the record.
    Data dataFromScreens (const ReferenceLevels& levels, const juce::String& micCalFileName,
                          std::vector<SweepResult> sweepResults,
                          const SweepDistortion& distortion, const juce::String& distortionChannelName,
                          const AcousticsResult& acoustics);
}
