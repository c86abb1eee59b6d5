#include "engine/audio/SpeakerChannels.h"

const std::array<ChannelInfo, numSpeakerChannels> sweepChannelTable { {
    { "ce_tw", "Center Tweeter", 0xffff6eb4 },
    { "ce_wf", "Center Woofer",  0xffc2185b },
    { "fl_tw", "FL Tweeter",     0xff00ffc8 },
    { "fl_mr", "FL Midrange",    0xff00b4d8 },
    { "fl_mw", "FL Midwoofer",   0xff0077b6 },
    { "fl_wf", "FL Woofer",      0xff3b6fe0 },
    { "fr_tw", "FR Tweeter",     0xffffe600 },
    { "fr_mr", "FR Midrange",    0xffff8c00 },
    { "fr_mw", "FR Midwoofer",   0xffff3300 },
    { "fr_wf", "FR Woofer",      0xffe53935 },
    { "rl_tw", "RL Tweeter",     0xffd4aaff },
    { "rl_mr", "RL Midrange",    0xff9b30ff },
    { "rl_wf", "RL Woofer",      0xff7c3aed },
    { "rr_tw", "RR Tweeter",     0xffccff00 },
    { "rr_mr", "RR Midrange",    0xff66ff44 },
    { "rr_wf", "RR Woofer",      0xff43a047 },
    { "sub_l", "Sub Left",       0xffffffff },
    { "sub_c", "Sub Center",     0xffb0bec5 },
    { "sub_r", "Sub Right",      0xff607d8b },
} };

const std::array<ChannelInfo, numSpeakerChannels> levelMatchChannelTable { {
    { "ce_tw", "Center Tweeter", 0xffff6eb4 },
    { "ce_wf", "Center Woofer",  0xffc2185b },
    { "fl_tw", "FL Tweeter",     0xff00ffc8 },
    { "fl_mr", "FL Midrange",    0xff00b4d8 },
    { "fl_mw", "FL Midwoofer",   0xff0077b6 },
    { "fl_wf", "FL Woofer",      0xff03045e },
    { "fr_tw", "FR Tweeter",     0xffffe600 },
    { "fr_mr", "FR Midrange",    0xffff8c00 },
    { "fr_mw", "FR Midwoofer",   0xffff3300 },
    { "fr_wf", "FR Woofer",      0xff8b0000 },
    { "rl_tw", "RL Tweeter",     0xffd4aaff },
    { "rl_mr", "RL Midrange",    0xff9b30ff },
    { "rl_wf", "RL Woofer",      0xff3d00bf },
    { "rr_tw", "RR Tweeter",     0xffccff00 },
    { "rr_mr", "RR Midrange",    0xff66ff44 },
    { "rr_wf", "RR Woofer",      0xff2e7d32 },
    { "sub_l", "Sub Left",       0xffffffff },
    { "sub_c", "Sub Center",     0xffb0bec5 },
    { "sub_r", "Sub Right",      0xff607d8b },
} };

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
