#include "engine/audio/SpeakerChannels.h"

namespace
{
    using K = SpeakerKind;
    using S = SpeakerSide;
}

const std::array<SpeakerPosition, 6> speakerPositionTable { {
    { "fl", "Front Left" }, { "fr", "Front Right" }, { "rl", "Rear Left" },
    { "rr", "Rear Right" }, { "ce", "Center" },      { "sub", "Subwoofer" },
} };

const std::array<SpeakerChannel, numSpeakerChannels> speakerChannelTable { {
    { "ce_tw", "Center Tweeter", "센터 트위터",            K::tweeter,   S::centre, "ce" },
    { "ce_wf", "Center Woofer",  "센터 우퍼",              K::woofer,    S::centre, "ce" },
    { "fl_tw", "FL Tweeter",     "프론트 좌측 트위터",     K::tweeter,   S::left,   "fl" },
    { "fl_mr", "FL Midrange",    "프론트 좌측 미드레인지", K::midrange,  S::left,   "fl" },
    { "fl_mw", "FL Midwoofer",   "프론트 좌측 미드우퍼",   K::midWoofer, S::left,   "fl" },
    { "fl_wf", "FL Woofer",      "프론트 좌측 우퍼",       K::woofer,    S::left,   "fl" },
    { "fr_tw", "FR Tweeter",     "프론트 우측 트위터",     K::tweeter,   S::right,  "fr" },
    { "fr_mr", "FR Midrange",    "프론트 우측 미드레인지", K::midrange,  S::right,  "fr" },
    { "fr_mw", "FR Midwoofer",   "프론트 우측 미드우퍼",   K::midWoofer, S::right,  "fr" },
    { "fr_wf", "FR Woofer",      "프론트 우측 우퍼",       K::woofer,    S::right,  "fr" },
    { "rl_tw", "RL Tweeter",     "리어 좌측 트위터",       K::tweeter,   S::left,   "rl" },
    { "rl_mr", "RL Midrange",    "리어 좌측 미드레인지",   K::midrange,  S::left,   "rl" },
    { "rl_wf", "RL Woofer",      "리어 좌측 우퍼",         K::woofer,    S::left,   "rl" },
    { "rr_tw", "RR Tweeter",     "리어 우측 트위터",       K::tweeter,   S::right,  "rr" },
    { "rr_mr", "RR Midrange",    "리어 우측 미드레인지",   K::midrange,  S::right,  "rr" },
    { "rr_wf", "RR Woofer",      "리어 우측 우퍼",         K::woofer,    S::right,  "rr" },
    { "sub_l", "Sub Left",       "서브우퍼 좌",            K::subwoofer, S::left,   "sub" },
    { "sub_c", "Sub Center",     "서브우퍼 중앙",          K::subwoofer, S::centre, "sub" },
    { "sub_r", "Sub Right",      "서브우퍼 우",            K::subwoofer, S::right,  "sub" },
} };

const SpeakerChannel* findSpeakerChannel (const juce::String& id)
{
    for (const auto& row : speakerChannelTable)
        if (id == row.id)
            return &row;
    return nullptr;
}

juce::String speakerChannelKoreanName (const juce::String& id, const juce::String& name)
{
    if (const auto* row = findSpeakerChannel (id))
        return juce::String::fromUTF8 (row->koreanName);
    return name.isNotEmpty() ? name : id;
}

SpeakerSide speakerChannelSide (const juce::String& id)
{
    const auto* row = findSpeakerChannel (id);
    return row != nullptr ? row->side : SpeakerSide::centre;
}

juce::String speakerChannelPartner (const juce::String& id)
{
    const auto* row = findSpeakerChannel (id);
    if (row == nullptr || row->side == SpeakerSide::centre)
        return {};
    // The same kind on the other side, in the same row of the car (front, rear, or the
    // subwoofers' own).
    const juce::String position (row->position);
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

const std::array<ChannelGroupDef, numChannelGroups> channelGroupTable { {
    { "Front Left", { { "fl_tw", "FL Tweeter",   0xff5eead4, "1k-20kHz" },
                      { "fl_mr", "FL Midrange",  0xff22d3ee, "150-8kHz" },
                      { "fl_mw", "FL Midwoofer", 0xff34d399, "50-4kHz" },
                      { "fl_wf", "FL Woofer",    0xff10b981, "30-2kHz" } } },
    { "Center (Dash)", { { "ce_tw", "Ctr Tweeter", 0xfff9a8d4, "1k-20kHz" },
                         { "ce_wf", "Ctr Woofer",  0xfff472b6, "60-4kHz" } } },
    { "Front Right", { { "fr_tw", "FR Tweeter",   0xfffbbf24, "1k-20kHz" },
                       { "fr_mr", "FR Midrange",  0xfffb923c, "150-8kHz" },
                       { "fr_mw", "FR Midwoofer", 0xfff87171, "50-4kHz" },
                       { "fr_wf", "FR Woofer",    0xffef4444, "30-2kHz" } } },
    { "Rear Left", { { "rl_tw", "RL Tweeter",  0xffa78bfa, "1k-20kHz" },
                     { "rl_mr", "RL Midrange", 0xff8b5cf6, "150-8kHz" },
                     { "rl_wf", "RL Woofer",   0xff7c3aed, "30-2kHz" } } },
    { "Subwoofer", { { "sub_l", "Sub Left",   0xff60a5fa, "20-200Hz" },
                     { "sub_c", "Sub Center", 0xff3b82f6, "20-200Hz" },
                     { "sub_r", "Sub Right",  0xff818cf8, "20-200Hz" } } },
    { "Rear Right", { { "rr_tw", "RR Tweeter",  0xffc084fc, "1k-20kHz" },
                      { "rr_mr", "RR Midrange", 0xffd8b4fe, "150-8kHz" },
                      { "rr_wf", "RR Woofer",   0xffa855f7, "30-2kHz" } } },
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
    static const std::vector<ChannelGroup> groups = buildChannelGroups();
    return groups;
}

const ChannelInfo* findChannel (const std::array<ChannelInfo, numSpeakerChannels>& table, const juce::String& id)
{
    for (const auto& row : table)
        if (row.id == id)
            return &row;
    return nullptr;
}

const std::array<ChannelInfo, numSpeakerChannels> shortNameChannelTable { {
    { "fl_tw", "FL Tweet", 0 }, { "fl_mr", "FL Mid", 0 }, { "fl_mw", "FL MidW", 0 }, { "fl_wf", "FL Woof", 0 },
    { "fr_tw", "FR Tweet", 0 }, { "fr_mr", "FR Mid", 0 }, { "fr_mw", "FR MidW", 0 }, { "fr_wf", "FR Woof", 0 },
    { "rl_tw", "RL Tweet", 0 }, { "rl_mr", "RL Mid", 0 }, { "rl_wf", "RL Woof", 0 },
    { "rr_tw", "RR Tweet", 0 }, { "rr_mr", "RR Mid", 0 }, { "rr_wf", "RR Woof", 0 },
    { "sub_l", "Sub L", 0 },    { "sub_c", "Sub C", 0 },  { "sub_r", "Sub R", 0 },
    { "ce_tw", "Ctr Tweet", 0 }, { "ce_wf", "Ctr Woof", 0 },
} };
