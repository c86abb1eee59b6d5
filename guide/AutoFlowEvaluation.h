#pragma once

#include "engine/audio/SavedLevel.h"
#include "engine/tuning/ChannelTarget.h"
#include "guide/AutoFlowSteps.h"
#include "engine/analysis/SharedCurve.h"
#include "session/SessionData.h"

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <vector>

// The judgement of a guided step: a pure function of the step's rule (checkKind) and a
// snapshot of the program's state that the driver fills just before asking. It tells the
// installer, in Korean, whether the step's result is good, usable, missing or not judged,
// and what to enter in the car's DSP (delays, gains, scores).
//
// Threads: any thread; the driver (MainComponent) judges on a worker, as a judgement may
// fit a driver's model to a sweep (the channel-target step's scoring: tens to hundreds of
// milliseconds). Nothing here keeps state or touches audio; the snapshot is only read.
namespace AutoFlow
{
    struct Verdict
    {
        enum State : int
        {
            ok = 0,         // the step's result is good
            warn = 1,       // usable, with something to improve or check
            fail = 2,       // missing or not usable
            notJudged = 3   // no rule, or nothing to judge yet
        };

        State state = notJudged;
        juce::String headline;      // one sentence, shown bold in the state's colour
        juce::StringArray details;  // one line each, shown with a "· " bullet
    };

    // The snapshot a judgement reads.
    struct Context
    {
        bool deviceOpen = false;
        int inputChannels = 0;               // active inputs of the open device
        juce::String deviceName;
        double sampleRate = 0.0;             // Hz, 0 when no device is open
        float noiseSpl = 0.0f;               // the sound meter's last weighted level, offset included
        bool noiseReading = false;           // noiseSpl was read during this visit of the noise step
        bool noiseMeterRunning = false;      // the sound meter is measuring now
        bool micCalibrated = false;          // absolute SPL can be trusted
        float micCalOffset = 0.0f;           // dB
        bool micCalLoaded = false;           // a correction curve is loaded
        float outputRefDBFS = 0.0f;
        int activeChannels = 0;              // channels switched on in the channel selector
        int xoverChannels = 0;               // active channels with a high-pass or low-pass set
        // The crossover designer's band of every active or measured channel that has one.
        std::map<juce::String, ChannelTarget::Band> bands;
        // What the channel-target screen scores a sweep against, so that the channel-target
        // step judges each channel as that screen does: its target (the curve last applied;
        // both empty = the default target) and the installer's shaping of it by selection key.
        std::vector<float> targetFreqs;
        std::vector<float> targetDb;
        std::map<juce::String, ChannelTarget::TiltLevel> targetShaping;
        Session::Data session;               // the job as it would be saved now (curves may be left out)
        // The channels' magnitudes by id, shared with the time-alignment screen instead of
        // copied into `session`; a channel without an entry is judged by its own magDb.
        std::map<juce::String, SharedCurve> magnitudes;
        // The level-match screen's saved readings (channel id, microphone level in dBFS,
        // the output each played on), in its row order: what the level-match step asks the
        // installer to take; and the left/right level screen's, taken by the step when the
        // level-match screen holds fewer than two.
        std::vector<SavedLevel> levelMatchReadings;
        std::vector<SavedLevel> lrLevelReadings;
    };

    // Judges the step by its checkKind; kinds outside 1..11 give {notJudged, "", none}.
    Verdict evaluate (const Step& step, const Context& context);

    // The colour of a state: green, amber, red, and grey for notJudged or anything else.
    juce::Colour stateColour (Verdict::State state);

    // Korean name of a channel id (the engine's channel table); for an unknown id the given
    // name, or the id when that is empty.
    juce::String channelDisplayName (const juce::String& id, const juce::String& name);

    // The channel's side in the engine's channel table: left fl_, rl_ and sub_l; right fr_,
    // rr_ and sub_r. Centre channels, sub_c and ids not in the table belong to neither side.
    bool isLeftSide (const juce::String& id);
    bool isRightSide (const juce::String& id);

    // The channel's measured level: the level of its response as recorded (levelDb; its
    // magDb is that response referenced to 0 dB) over its own pass band (PassBand::levelOf),
    // so that drivers of every kind, behind whatever filters, compare by their gains. False
    // (nothing written) for a channel without a measurement: fewer than 8 bins, no sample
    // rate, a level the job does not know, or a level or curve that is not a finite number.
    bool measuredLevel (const Session::Channel& channel, float& levelDb);
    // The same, the magnitude taken from the context (channelMagnitude).
    bool measuredLevel (const Context& context, const Session::Channel& channel, float& levelDb);

    // A channel's magnitude: the context's shared one for its id, else its own magDb.
    const std::vector<float>& channelMagnitude (const Context& context, const Session::Channel& channel);

    // Arithmetic mean, summed in double precision; 0 for an empty list.
    float mean (const std::vector<float>& values);
}
