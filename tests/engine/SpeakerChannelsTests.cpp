#include "engine/audio/SpeakerChannels.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

TEST (SpeakerChannels, FlatTablesHoldThe19ChannelsInOrderAndDifferOnlyInTheWooferColours)
{
    const char* ids[] = { "ce_tw", "ce_wf", "fl_tw", "fl_mr", "fl_mw", "fl_wf", "fr_tw", "fr_mr", "fr_mw", "fr_wf",
                          "rl_tw", "rl_mr", "rl_wf", "rr_tw", "rr_mr", "rr_wf", "sub_l", "sub_c", "sub_r" };
    const std::set<juce::String> woofers { "fl_wf", "fr_wf", "rl_wf", "rr_wf" };

    for (int i = 0; i < numSpeakerChannels; ++i)
    {
        const auto& s = sweepChannelTable[(std::size_t) i];
        const auto& l = levelMatchChannelTable[(std::size_t) i];
        EXPECT_EQ (s.id, ids[i]);
        EXPECT_EQ (l.id, ids[i]);
        EXPECT_EQ (s.name, l.name);
        EXPECT_EQ (s.colour != l.colour, woofers.count (s.id) == 1) << ids[i];
    }

    EXPECT_EQ (findChannel (sweepChannelTable, "fl_wf")->colour, 0xff3b6fe0u);
    EXPECT_EQ (findChannel (levelMatchChannelTable, "fl_wf")->colour, 0xff03045eu);
    EXPECT_EQ (findChannel (sweepChannelTable, "ce_tw")->name, "Center Tweeter");
    EXPECT_EQ (findChannel (sweepChannelTable, "sub_l")->colour, 0xffffffffu);
    EXPECT_EQ (findChannel (sweepChannelTable, "FL_TW"), nullptr);
    EXPECT_EQ (findChannel (sweepChannelTable, ""), nullptr);
}

TEST (SpeakerChannels, GroupedTableAndItsStringFormFollowTheFloorPlan)
{
    const char* titles[] = { "Front Left", "Center (Dash)", "Front Right", "Rear Left", "Subwoofer", "Rear Right" };
    const std::size_t counts[] = { 4, 2, 4, 3, 3, 3 };

    std::vector<const std::vector<ChannelGroup>*> seen (4, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back ([&seen, t] { seen[t] = &channelGroups(); });
    for (auto& t : threads)
        t.join();
    for (auto* p : seen)
        EXPECT_EQ (p, &channelGroups());

    const auto& groups = channelGroups();
    ASSERT_EQ (groups.size(), 6u);

    std::set<juce::String> ids;
    for (std::size_t g = 0; g < groups.size(); ++g)
    {
        EXPECT_EQ (juce::String (channelGroupTable[g].title), titles[g]);
        EXPECT_EQ (groups[g].title, titles[g]);
        ASSERT_EQ (groups[g].channels.size(), counts[g]);
        for (std::size_t c = 0; c < counts[g]; ++c)
        {
            const auto& def = channelGroupTable[g].channels[c];
            const auto& ch = groups[g].channels[c];
            EXPECT_EQ (ch.id, def.id);
            EXPECT_EQ (ch.label, def.label);
            EXPECT_EQ (ch.rangeText, def.rangeText);
            EXPECT_EQ (ch.colour, def.colour);
            EXPECT_NE (findChannel (sweepChannelTable, ch.id), nullptr) << ch.id;
            ids.insert (ch.id);
        }
    }
    EXPECT_EQ (ids.size(), 19u);

    EXPECT_EQ (groups[1].channels[0].id, "ce_tw");
    EXPECT_EQ (groups[1].channels[0].label, "Ctr Tweeter");
    EXPECT_EQ (groups[4].channels[2].rangeText, "20-200Hz");
    EXPECT_EQ (groups[0].channels[0].colour, 0xff5eead4u);
}
