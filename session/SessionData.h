#pragma once

#include "engine/analysis/AcousticsResult.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// The whole saved state of one job: the job texts, the reference levels in force, every
// measured channel's time-alignment result and the optional distortion and room-acoustics
// results. Plain value records with deep copies; built, copied and used on the message
// thread only. A record lives as long as the operation that asked for it (a save, a report,
// a judgement); the live screens are the lasting state.

namespace Session
{
    // The reference levels and the microphone calibration a measurement was made with.
    struct Reference
    {
        float outputRefDBFS = 0;
        float targetSPL = 0;
        float inputTargetDBFS = 0;
        float micCalOffset = 0;
        bool micCalibrated = false;
        juce::String micCalFile;     // file name of the microphone calibration, no folder
    };

    // Every field of a reference with its key in the file, in the file's order: the one list
    // that copying, comparing, writing and reading a reference go through. Calls
    // visit (key, field of each record...) once per field; the records are References or
    // records that hold one.
    template <typename Visit, typename... Records>
    void forEachReferenceField (Visit&& visit, Records&... records)
    {
        visit ("outputRefDBFS", records.outputRefDBFS...);
        visit ("targetSPL", records.targetSPL...);
        visit ("inputTargetDBFS", records.inputTargetDBFS...);
        visit ("micCalOffset", records.micCalOffset...);
        visit ("micCalibrated", records.micCalibrated...);
        visit ("micCalFile", records.micCalFile...);
    }

    inline bool sameReference (const Reference& a, const Reference& b)
    {
        bool same = true;
        forEachReferenceField ([&same] (const char*, const auto& x, const auto& y) { same = same && x == y; }, a, b);
        return same;
    }

    // One channel's time-alignment result: the fields of SweepResult, in its order.
    struct Channel
    {
        juce::String id;                    // channel id such as "fl_tw"
        juce::String name;                  // display name
        std::uint32_t colour = 0xffffffff;  // ARGB of the channel's traces
        std::vector<float> ir;              // impulse response at sampleRate
        std::vector<float> magDb;           // dB per bin, 0 Hz .. sampleRate / 2 inclusive
        std::vector<float> phaseDeg;        // degrees per bin, same spacing
        double sampleRate = 48000;          // Hz
        float delayMs = 0;                  // arrival time
        float snrDb = 0;
        // magDb + levelDb is the level as measured; empty where the job does not know it
        // (0 dB is a level).
        std::optional<float> levelDb;
        // The level over the channel's own pass band as recorded (channelLevelDb), kept in a
        // record made without its curves; empty: read off magDb. Not saved in a job file.
        std::optional<float> bandLevelDb;
        bool polarityPositive = true;       // false: inverted
        bool polarityCertain = true;        // false: polarityPositive means nothing
        // What this channel was measured with, kept where the job's channels differ
        // (Data::referenceMixed); none: the job's reference, or not known (a job saved mixed
        // before channels kept their own).
        std::optional<Reference> reference;
    };

    // The swept-distortion result; the lists are parallel as the distortion screen makes
    // them (nothing here enforces it).
    struct Distortion
    {
        bool valid = false;          // when false nothing else is saved or reported
        juce::String channelName;    // the output the sweep was played on
        std::vector<float> freqs;    // Hz
        std::vector<float> thdPct;
        std::vector<float> rubBuzzPct;
        float worstThdPct = 0;
        float worstThdHz = 0;
        float worstRubPct = 0;
        float worstRubHz = 0;
        // With limitsKept: the sweep's limit of THD (the most the noise can hide in the
        // band; a worst value at or below it is no reading). Without (a job saved before
        // limits were kept): the mean noise reference of that program, no bound.
        float noiseFloorPct = 0;
        // What the screen showed as limits ("<"), kept since limits travel with the job:
        // the sweep's limit of rub & buzz, and per frequency the limit each value stays
        // below (0 where the value is a reading; a value of 0 then means nothing of the
        // group was measured there). Empty lists and no limits in older jobs.
        bool limitsKept = false;
        float rubBuzzFloorPct = 0;
        std::vector<float> thdLimitPct;
        std::vector<float> rubBuzzLimitPct;
    };

    // The reference levels and calibration in force (Reference, the base) are those of the
    // job's measurements.
    struct Data : Reference
    {
        juce::String title;
        juce::String vehicle;
        juce::String engineer;
        juce::String notes;          // as typed, line breaks kept
        juce::String createdAt;      // as read from a session file; empty in a live record
        // The channels were not all measured with the reference levels and calibration above
        // (those of the newest measurement): the reports name none of them, and each channel
        // keeps its own (Channel::reference) where it is known.
        bool referenceMixed = false;
        std::vector<Channel> channels;
        Distortion distortion;
        AcousticsResult acoustics;
        juce::String app;            // version of the program that made the record
    };
}

// Captioned chart pictures in the order the reports show them.
using ChartImages = std::vector<std::pair<juce::String, juce::Image>>;
