#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

// The car's 19 loudspeaker channels. A channel is named everywhere by its id: a position
// prefix (fl, fr, rl, rr, ce) and a driver suffix (tw, mr, mw, wf) joined by '_', or one
// of sub_l, sub_c, sub_r. Ids compare as exact, case-sensitive text.
//
// One table says what each channel is (speakerChannelTable: its names on every screen,
// its driver kind, side and position) and one what each driver kind usually plays
// (speakerKindBandTable). The flat and grouped tables below hold the channels in the
// orders and palettes of their screens and take names and usual bands from those two;
// their palettes are independent. All tables are immutable after static initialisation
// and may be read from any thread.

// One row of a flat table.
struct ChannelInfo
{
    juce::String id;
    juce::String name;
    std::uint32_t colour = 0; // ARGB
};

// One tile of the grouped table; the texts are string literals.
struct ChannelDef
{
    const char* id;
    const char* label;
    std::uint32_t colour; // ARGB
    const char* rangeText; // the usual band of the driver's kind (speakerKindBandTable)
};

// One position group of the grouped table.
struct ChannelGroupDef
{
    const char* title;
    std::vector<ChannelDef> channels;
};

// The grouped table as strings (built by buildChannelGroups).
struct ChannelGroup
{
    struct Channel
    {
        juce::String id;
        juce::String label;
        juce::String rangeText;
        std::uint32_t colour = 0; // ARGB
    };

    juce::String title;
    std::vector<Channel> channels;
};

constexpr int numSpeakerChannels = 19;
constexpr int numChannelGroups = 6;

// What a channel is: the one table of the car's channels (id, names, kind, side and
// position), which the guide and every screen read; the flat and grouped tables below
// take their names from it and add their own palettes.
enum class SpeakerKind { tweeter, midrange, midWoofer, woofer, subwoofer };

// The band a driver of one kind usually plays: what the channel tiles show, and the band
// a channel is assumed to have when neither a crossover designed for it nor its
// measurement gives an edge. lowHz at the bottom of the audio band (20 Hz) means no
// high-pass and highHz at its top (20 kHz) no low-pass (see usualHighPassHz and
// usualLowPassHz). rangeText is the tile's text of the two figures ("50-4kHz").
struct SpeakerKindBand
{
    SpeakerKind kind;
    float lowHz;
    float highHz;
    const char* rangeText;
};
extern const std::array<SpeakerKindBand, 5> speakerKindBandTable;

// The usual band of a driver kind (its row of speakerKindBandTable).
const SpeakerKindBand& usualBandOf (SpeakerKind kind);

// The usual band's edges as filter corners: 0 where the band reaches the end of the
// audio band (no high-pass at 20 Hz, no low-pass at 20 kHz).
float usualHighPassHz (const SpeakerKindBand& band);
float usualLowPassHz (const SpeakerKindBand& band);

// A band's tile text: the low edge in Hz below 1 kHz, else in whole or decimal kHz with a
// "k", a dash, then the high edge the same way followed by "Hz" ("1k-20kHz", "20-200Hz").
juce::String usualBandText (float lowHz, float highHz);
enum class SpeakerSide { left, right, centre };

struct SpeakerChannel
{
    const char* id;
    const char* name;        // English display name ("FL Tweeter")
    const char* koreanName;  // Korean display name ("프론트 좌측 트위터"), UTF-8
    const char* label;       // the channel tiles' label ("FL Tweeter", "Ctr Tweeter")
    const char* shortName;   // the channel buttons' short text ("FL Tweet", "Ctr Tweet")
    SpeakerKind kind;
    SpeakerSide side;
    const char* position;    // fl, fr, rl, rr, ce or sub: the left/right level screen's groups
};

// The positions a channel's `position` names, in the left/right level screen's row order.
struct SpeakerPosition
{
    const char* id;    // fl, fr, rl, rr, ce, sub
    const char* name;  // "Front Left", ...
};
extern const std::array<SpeakerPosition, 6> speakerPositionTable;

// The 19 channels in the order of sweepChannelTable (centre first, subwoofers last).
extern const std::array<SpeakerChannel, numSpeakerChannels> speakerChannelTable;

// The row with exactly this id; nullptr when there is none.
const SpeakerChannel* findSpeakerChannel (const juce::String& id);

// The usual band of the channel's driver kind; nullptr for an id not in the table.
const SpeakerKindBand* usualBandOfChannel (const juce::String& id);

// The Korean name of a channel id; for an id not in the table, `name` when it is not
// empty, else the id itself.
juce::String speakerChannelKoreanName (const juce::String& id, const juce::String& name = {});

// The channel's side; centre for an id not in the table.
SpeakerSide speakerChannelSide (const juce::String& id);

// The driver of the same kind and position row on the other side (fl_tw and fr_tw, rl_wf
// and rr_wf, sub_l and sub_r); empty for a centre channel or an id not in the table.
juce::String speakerChannelPartner (const juce::String& id);

// Ids, names and trace colours of the time-alignment and sweep screens, centre first and
// subwoofers last.
extern const std::array<ChannelInfo, numSpeakerChannels> sweepChannelTable;

// The same rows with the level-match screen's colours (the four woofer rows differ).
extern const std::array<ChannelInfo, numSpeakerChannels> levelMatchChannelTable;

// Ids and the short button texts of the live equaliser's and the crossover designer's
// channel lists, in their button order: front left, front right, rear left, rear right,
// subwoofers, centre (no colours: colour is 0).
extern const std::array<ChannelInfo, numSpeakerChannels> shortNameChannelTable;

// The channels grouped by their place in the car, in floor-plan order: front row left to
// right, then rear row left to right.
extern const std::array<ChannelGroupDef, numChannelGroups> channelGroupTable;

// The grouped table as strings: one process-wide vector of 6 groups, built by the first
// call (thread-safe) and unchanged afterwards.
const std::vector<ChannelGroup>& channelGroups();

// Fills a vector with the grouped table's content; channelGroups() calls it once.
std::vector<ChannelGroup> buildChannelGroups();

// The row of a flat table with exactly this id; nullptr when there is none.
const ChannelInfo* findChannel (const std::array<ChannelInfo, numSpeakerChannels>& table, const juce::String& id);
