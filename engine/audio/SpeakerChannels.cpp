/*
 * Holds the fixed list of loudspeaker channels and answers questions about it: a channel's usual
 * band, side, Korean name and opposite partner. Lookups go by id through findSpeakerChannel, and a
 * channel's kind leads on to its band. The other channel tables are derived from that list while
 * the program's globals are initialised, each adding its own colours or order. They must therefore
 * stay below the tables they read, because globals of one source file that need code to run are
 * initialised in the order they are defined.
 */
#include "engine/audio/SpeakerChannels.h"

#include <cmath>

namespace
{
    using K = SpeakerKind;
    using S = SpeakerSide;
}

// These ids are the values used in the position column of speakerChannelTable.
const std::array<SpeakerPosition, 6> speakerPositionTable { {
    { "fl", "Front Left" }, { "fr", "Front Right" }, { "rl", "Rear Left" },
    { "rr", "Rear Right" }, { "ce", "Center" },      { "sub", "Subwoofer" },
} };

// One row for each kind used in the channel table. The first row doubles as the fallback of
// usualBandOf, so reordering changes that answer. Edges of 20 and 20000 Hz mean no filter on that
// side (see usualHighPassHz and usualLowPassHz).
const std::array<SpeakerKindBand, 5> speakerKindBandTable { {
    { K::tweeter,   2500.0f, 20000.0f, "2.5k-20kHz" },
    { K::midrange,  300.0f,  5000.0f,  "300-5kHz" },
    { K::midWoofer, 70.0f,   3000.0f,  "70-3kHz" },
    { K::woofer,    50.0f,   2000.0f,  "50-2kHz" },
    { K::subwoofer, 20.0f,   80.0f,    "20-80Hz" },
} };

// The row order matters: flatTable pairs row i with colour i, so a row added or moved here needs
// the same change in both palettes below. The ids are also spelled out in channelGroupTable and
// shortNameChannelTable.
const std::array<SpeakerChannel, numSpeakerChannels> speakerChannelTable { {
    { "ce_tw", "Center Tweeter", "센터 트위터",            "Ctr Tweeter",  "Ctr Tweet", K::tweeter,   S::centre, "ce" },
    { "ce_wf", "Center Woofer",  "센터 우퍼",              "Ctr Woofer",   "Ctr Woof",  K::woofer,    S::centre, "ce" },
    { "fl_tw", "FL Tweeter",     "프론트 좌측 트위터",     "FL Tweeter",   "FL Tweet",  K::tweeter,   S::left,   "fl" },
    { "fl_mr", "FL Midrange",    "프론트 좌측 미드레인지", "FL Midrange",  "FL Mid",    K::midrange,  S::left,   "fl" },
    { "fl_mw", "FL Midwoofer",   "프론트 좌측 미드우퍼",   "FL Midwoofer", "FL MidW",   K::midWoofer, S::left,   "fl" },
    { "fl_wf", "FL Woofer",      "프론트 좌측 우퍼",       "FL Woofer",    "FL Woof",   K::woofer,    S::left,   "fl" },
    { "fr_tw", "FR Tweeter",     "프론트 우측 트위터",     "FR Tweeter",   "FR Tweet",  K::tweeter,   S::right,  "fr" },
    { "fr_mr", "FR Midrange",    "프론트 우측 미드레인지", "FR Midrange",  "FR Mid",    K::midrange,  S::right,  "fr" },
    { "fr_mw", "FR Midwoofer",   "프론트 우측 미드우퍼",   "FR Midwoofer", "FR MidW",   K::midWoofer, S::right,  "fr" },
    { "fr_wf", "FR Woofer",      "프론트 우측 우퍼",       "FR Woofer",    "FR Woof",   K::woofer,    S::right,  "fr" },
    { "rl_tw", "RL Tweeter",     "리어 좌측 트위터",       "RL Tweeter",   "RL Tweet",  K::tweeter,   S::left,   "rl" },
    { "rl_mr", "RL Midrange",    "리어 좌측 미드레인지",   "RL Midrange",  "RL Mid",    K::midrange,  S::left,   "rl" },
    { "rl_wf", "RL Woofer",      "리어 좌측 우퍼",         "RL Woofer",    "RL Woof",   K::woofer,    S::left,   "rl" },
    { "rr_tw", "RR Tweeter",     "리어 우측 트위터",       "RR Tweeter",   "RR Tweet",  K::tweeter,   S::right,  "rr" },
    { "rr_mr", "RR Midrange",    "리어 우측 미드레인지",   "RR Midrange",  "RR Mid",    K::midrange,  S::right,  "rr" },
    { "rr_wf", "RR Woofer",      "리어 우측 우퍼",         "RR Woofer",    "RR Woof",   K::woofer,    S::right,  "rr" },
    { "sub_l", "Sub Left",       "서브우퍼 좌",            "Sub Left",     "Sub L",     K::subwoofer, S::left,   "sub" },
    { "sub_c", "Sub Center",     "서브우퍼 중앙",          "Sub Center",   "Sub C",     K::subwoofer, S::centre, "sub" },
    { "sub_r", "Sub Right",      "서브우퍼 우",            "Sub Right",    "Sub R",     K::subwoofer, S::right,  "sub" },
} };

// A kind without a row gets the first one, the tweeter's band, so the reference returned is valid
// in every case.
const SpeakerKindBand& usualBandOf (SpeakerKind kind)
{
    for (const auto& row : speakerKindBandTable)
        if (row.kind == kind)
            return row;
    return speakerKindBandTable.front();
}

// 0 stands for no filter at that edge. The tweeter's band gives 2500 and 0, the midrange's 300 and
// 5000, the subwoofer's 0 and 80.
float usualHighPassHz (const SpeakerKindBand& band) { return band.lowHz > 20.0f ? band.lowHz : 0.0f; }
float usualLowPassHz (const SpeakerKindBand& band)  { return band.highHz < 20000.0f ? band.highHz : 0.0f; }

// Writes a band in the style of the table's rangeText: 2500 and 20000 give "2.5k-20kHz", 70 and
// 3000 give "70-3kHz".
juce::String usualBandText (float lowHz, float highHz)
{
    const auto figure = [] (float hz)
    {
        if (hz < 1000.0f)
            return juce::String (juce::roundToInt (hz));
        const float k = hz / 1000.0f;
        // Within 0.005 of a whole number the decimal is dropped: 2004 Hz reads "2k", while 2500 Hz
        // reads "2.5k".
        return (std::abs (k - std::round (k)) < 0.005f ? juce::String (juce::roundToInt (k)) : juce::String (k, 1)) + "k";
    };
    return figure (lowHz) + "-" + figure (highHz) + "Hz";
}

// Unlike usualBandOf, an unknown id gives nullptr here and not the tweeter's band, so callers must
// check.
const SpeakerKindBand* usualBandOfChannel (const juce::String& id)
{
    const auto* row = findSpeakerChannel (id);
    return row != nullptr ? &usualBandOf (row->kind) : nullptr;
}

// Compares ids exactly, row by row. The pointer leads into the constant table, so nobody frees it.
const SpeakerChannel* findSpeakerChannel (const juce::String& id)
{
    for (const auto& row : speakerChannelTable)
        if (id == row.id)
            return &row;
    return nullptr;
}

juce::String speakerChannelKoreanName (const juce::String& id, const juce::String& name)
{
    // The table's Korean text is UTF-8 and has to be decoded as such; a juce::String built
    // straight from the char pointer expects plain ASCII.
    if (const auto* row = findSpeakerChannel (id))
        return juce::String::fromUTF8 (row->koreanName);
    return name.isNotEmpty() ? name : id;
}

// An unknown id also answers centre, so this result alone does not prove that the channel exists.
SpeakerSide speakerChannelSide (const juce::String& id)
{
    const auto* row = findSpeakerChannel (id);
    return row != nullptr ? row->side : SpeakerSide::centre;
}

// Maps fl_mw to fr_mw, rl_wf to rr_wf and sub_l to sub_r, and back again. Centre channels, sub_c
// and unknown ids have no partner and give an empty string.
juce::String speakerChannelPartner (const juce::String& id)
{
    const auto* row = findSpeakerChannel (id);
    if (row == nullptr || row->side == SpeakerSide::centre)
        return {};
    // The same kind on the other side, in the same row of the car (front, rear, or the
    // subwoofers' own).
    const juce::String position (row->position);
    // Left and right positions differ in their second letter (fl, fr), so only the first is
    // compared. Without this test rl_tw would meet fr_tw first and be paired with the front. The
    // subwoofers share one position, which is compared whole.
    const bool front = position.startsWith ("f"), rear = position.startsWith ("r");
    for (const auto& other : speakerChannelTable)
    {
        const juce::String p (other.position);
        if (other.kind == row->kind && other.side != row->side && other.side != SpeakerSide::centre
            && (front ? p.startsWith ("f") : rear ? p.startsWith ("r") : p == position))
            return other.id;
    }
    return {};
}

namespace
{
    // A flat table: the channel table's ids and names in its order, with a palette.
    std::array<ChannelInfo, numSpeakerChannels> flatTable (const std::array<std::uint32_t, numSpeakerChannels>& colours)
    {
        // Colours are matched by index alone, so the palette's trailing id comments are the only
        // check on its order. A palette that is too short still compiles and leaves colour 0 on
        // the last rows.
        std::array<ChannelInfo, numSpeakerChannels> table;
        for (std::size_t i = 0; i < table.size(); ++i)
            table[i] = { speakerChannelTable[i].id, speakerChannelTable[i].name, colours[i] };
        return table;
    }
}

const std::array<ChannelInfo, numSpeakerChannels> sweepChannelTable = flatTable ({
    0xffff6eb4 /* ce_tw */,
    0xffc2185b /* ce_wf */,
    0xff00ffc8 /* fl_tw */,
    0xff00b4d8 /* fl_mr */,
    0xff0077b6 /* fl_mw */,
    0xff3b6fe0 /* fl_wf */,
    0xffffe600 /* fr_tw */,
    0xffff8c00 /* fr_mr */,
    0xffff3300 /* fr_mw */,
    0xffe53935 /* fr_wf */,
    0xffd4aaff /* rl_tw */,
    0xff9b30ff /* rl_mr */,
    0xff7c3aed /* rl_wf */,
    0xffccff00 /* rr_tw */,
    0xff66ff44 /* rr_mr */,
    0xff43a047 /* rr_wf */,
    0xffffffff /* sub_l */,
    0xffb0bec5 /* sub_c */,
    0xff607d8b /* sub_r */,
});

// The same palette as sweepChannelTable except for the woofers fl_wf, fr_wf, rl_wf and rr_wf,
// which have other shades here.
const std::array<ChannelInfo, numSpeakerChannels> levelMatchChannelTable = flatTable ({
    0xffff6eb4 /* ce_tw */,
    0xffc2185b /* ce_wf */,
    0xff00ffc8 /* fl_tw */,
    0xff00b4d8 /* fl_mr */,
    0xff0077b6 /* fl_mw */,
    0xff03045e /* fl_wf */,
    0xffffe600 /* fr_tw */,
    0xffff8c00 /* fr_mr */,
    0xffff3300 /* fr_mw */,
    0xff8b0000 /* fr_wf */,
    0xffd4aaff /* rl_tw */,
    0xff9b30ff /* rl_mr */,
    0xff3d00bf /* rl_wf */,
    0xffccff00 /* rr_tw */,
    0xff66ff44 /* rr_mr */,
    0xff2e7d32 /* rr_wf */,
    0xffffffff /* sub_l */,
    0xffb0bec5 /* sub_c */,
    0xff607d8b /* sub_r */,
});

namespace
{
    // One tile of the grouped table: the channel's tile label from the channel table and
    // the usual band of its kind, with the grouped table's own colour.
    ChannelDef tile (const char* id, std::uint32_t colour)
    {
        const auto* row = findSpeakerChannel (id);
        // The id must be in the channel table, as row is dereferenced next; jassert checks this in
        // debug builds only.
        jassert (row != nullptr);
        return { row->id, row->label, colour, usualBandOf (row->kind).rangeText };
    }
}

// Each channel of the channel table appears in exactly one group. buildChannelGroups keeps the
// order of groups and tiles given here, with the subwoofers between the two rear groups.
const std::array<ChannelGroupDef, numChannelGroups> channelGroupTable { {
    { "Front Left", { tile ("fl_tw", 0xff5eead4), tile ("fl_mr", 0xff22d3ee),
                      tile ("fl_mw", 0xff34d399), tile ("fl_wf", 0xff10b981) } },
    { "Center (Dash)", { tile ("ce_tw", 0xfff9a8d4), tile ("ce_wf", 0xfff472b6) } },
    { "Front Right", { tile ("fr_tw", 0xfffbbf24), tile ("fr_mr", 0xfffb923c),
                       tile ("fr_mw", 0xfff87171), tile ("fr_wf", 0xffef4444) } },
    { "Rear Left", { tile ("rl_tw", 0xffa78bfa), tile ("rl_mr", 0xff8b5cf6), tile ("rl_wf", 0xff7c3aed) } },
    { "Subwoofer", { tile ("sub_l", 0xff60a5fa), tile ("sub_c", 0xff3b82f6), tile ("sub_r", 0xff818cf8) } },
    { "Rear Right", { tile ("rr_tw", 0xffc084fc), tile ("rr_mr", 0xffd8b4fe), tile ("rr_wf", 0xffa855f7) } },
} };

std::vector<ChannelGroup> buildChannelGroups()
{
    std::vector<ChannelGroup> groups;
    groups.reserve (channelGroupTable.size());

    for (const auto& def : channelGroupTable)
    {
        ChannelGroup group;
        group.title = def.title;
        group.channels.reserve (def.channels.size());
        for (const auto& c : def.channels)
            group.channels.push_back ({ c.id, c.label, c.rangeText, c.colour });
        groups.push_back (std::move (group));
    }
    return groups;
}

const std::vector<ChannelGroup>& channelGroups()
{
    // Built on the first call, which C++ makes thread-safe, and shared by later calls, so the
    // reference stays valid while the program runs.
    static const std::vector<ChannelGroup> groups = buildChannelGroups();
    return groups;
}

// Serves the sweep, level-match and short-name tables alike, since they share one type. Searching
// by id matters because their row orders differ.
const ChannelInfo* findChannel (const std::array<ChannelInfo, numSpeakerChannels>& table, const juce::String& id)
{
    for (const auto& row : table)
        if (row.id == id)
            return &row;
    return nullptr;
}

namespace
{
    // The channel buttons' rows in their own order, with the channel table's short texts.
    std::array<ChannelInfo, numSpeakerChannels> shortNameTable (const std::array<const char*, numSpeakerChannels>& ids)
    {
        std::array<ChannelInfo, numSpeakerChannels> table;
        for (std::size_t i = 0; i < table.size(); ++i)
        {
            const auto* row = findSpeakerChannel (ids[i]);
            jassert (row != nullptr);
            // The name field carries the short text here, and the colour is left at 0 because this
            // table has no palette.
            table[i] = { row->id, row->shortName, 0 };
        }
        return table;
    }
}

// Front, rear, subwoofers, then centre, whereas the channel table begins with the centre. An index
// into this table therefore does not fit the others.
const std::array<ChannelInfo, numSpeakerChannels> shortNameChannelTable = shortNameTable ({
    "fl_tw", "fl_mr", "fl_mw", "fl_wf", "fr_tw", "fr_mr", "fr_mw", "fr_wf", "rl_tw", "rl_mr",
    "rl_wf", "rr_tw", "rr_mr", "rr_wf", "sub_l", "sub_c", "sub_r", "ce_tw", "ce_wf",
});
