/*
 * Checks the speaker channel tables against literal expectations and against each other, so a
 * changed id, name, colour or order in one table shows up as a disagreement. The sweep and
 * level-match tables are walked by index in step with the main channel table, which makes row
 * order part of what is tested. The grouped and short-name tables have their own order and are
 * matched by id instead. Several checks compare addresses rather than contents, to prove that a
 * lookup returns the table's own entry.
 */
#include "engine/audio/SpeakerChannels.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

TEST (SpeakerChannels, FlatTablesHoldThe19ChannelsInOrderAndDifferOnlyInTheWooferColours)
{
    // The order matters: entry i is compared with row i of both flat tables. The loop below
    // indexes this list up to numSpeakerChannels, so a new channel needs its id here as well.
    const char* ids[] = { "ce_tw", "ce_wf", "fl_tw", "fl_mr", "fl_mw", "fl_wf", "fr_tw", "fr_mr", "fr_mw", "fr_wf",
                          "rl_tw", "rl_mr", "rl_wf", "rr_tw", "rr_mr", "rr_wf", "sub_l", "sub_c", "sub_r" };
    // The centre woofer ce_wf is left out on purpose: its colour has to be the same in both
    // tables.
    const std::set<juce::String> woofers { "fl_wf", "fr_wf", "rl_wf", "rr_wf" };

    for (int i = 0; i < numSpeakerChannels; ++i)
    {
        const auto& s = sweepChannelTable[(std::size_t) i];
        const auto& l = levelMatchChannelTable[(std::size_t) i];
        EXPECT_EQ (s.id, ids[i]);
        EXPECT_EQ (l.id, ids[i]);
        EXPECT_EQ (s.name, l.name);
        // A set's count is 0 or 1, so this tests both directions: a listed woofer with equal
        // colours fails, and so does any other channel with different ones.
        EXPECT_EQ (s.colour != l.colour, woofers.count (s.id) == 1) << ids[i];
    }

    EXPECT_EQ (findChannel (sweepChannelTable, "fl_wf")->colour, 0xff3b6fe0u);
    EXPECT_EQ (findChannel (levelMatchChannelTable, "fl_wf")->colour, 0xff03045eu);
    EXPECT_EQ (findChannel (sweepChannelTable, "ce_tw")->name, "Center Tweeter");
    EXPECT_EQ (findChannel (sweepChannelTable, "sub_l")->colour, 0xffffffffu);
    // The lookup is exact and case-sensitive, and an id that matches no row, the empty one
    // included, gives null.
    EXPECT_EQ (findChannel (sweepChannelTable, "FL_TW"), nullptr);
    EXPECT_EQ (findChannel (sweepChannelTable, ""), nullptr);
}

TEST (SpeakerChannels, GroupedTableAndItsStringFormFollowTheFloorPlan)
{
    const char* titles[] = { "Front Left", "Center (Dash)", "Front Right", "Rear Left", "Subwoofer", "Rear Right" };
    const std::size_t counts[] = { 4, 2, 4, 3, 3, 3 };

    // Sized before the threads start and not resized afterwards, so each thread can write its own
    // element without a lock.
    std::vector<const std::vector<ChannelGroup>*> seen (4, nullptr);
    std::vector<std::thread> threads;
    // t is captured by value because the loop goes on changing it while the threads run.
    for (std::size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back ([&seen, t] { seen[t] = &channelGroups(); });
    // Joining first makes the threads' writes visible to the checks below; destroying a thread
    // that is still joinable would end the process.
    for (auto& t : threads)
        t.join();
    // Comparing addresses proves that simultaneous first calls share one object; a second copy
    // with equal contents would fail.
    for (auto* p : seen)
        EXPECT_EQ (p, &channelGroups());

    const auto& groups = channelGroups();
    // Stops the test here on a wrong size, before g can run past titles and counts.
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
    // The groups hold 4 + 2 + 4 + 3 + 3 + 3 = 19 channels, so 19 distinct ids mean that none sits
    // in two groups.
    EXPECT_EQ (ids.size(), 19u);

    // The loop mostly compares two forms of the same data, so these literals catch a wrong value
    // that both share.
    EXPECT_EQ (groups[1].channels[0].id, "ce_tw");
    EXPECT_EQ (groups[1].channels[0].label, "Ctr Tweeter");
    EXPECT_EQ (groups[4].channels[2].rangeText, "20-80Hz");
    EXPECT_EQ (groups[0].channels[0].colour, 0xff5eead4u);
}

// One table says what each channel is; the flat and grouped tables hold its channels and
// take their names from it, and the guide's Korean names, sides and left/right partners
// are read from it (before, the guide and the channel-target screen kept Korean tables of
// their own and the guide paired left and right by the ids' letters).
TEST (SpeakerChannels, OneTableSaysWhatEachChannelIs)
{
    for (std::size_t i = 0; i < speakerChannelTable.size(); ++i)
    {
        const auto& row = speakerChannelTable[i];
        EXPECT_EQ (sweepChannelTable[i].id, row.id);
        EXPECT_EQ (sweepChannelTable[i].name, row.name);
        EXPECT_EQ (levelMatchChannelTable[i].name, row.name);
        // The address must be that of this very row, so two rows with the same id would fail for
        // one of them.
        EXPECT_EQ (findSpeakerChannel (row.id), &row);
        EXPECT_TRUE (findChannel (shortNameChannelTable, row.id) != nullptr) << row.id;
        bool grouped = false;
        // Wrapping one side in juce::String makes the comparison one of text, not of pointers.
        for (const auto& g : channelGroupTable)
            for (const auto& c : g.channels)
                grouped = grouped || juce::String (c.id) == row.id;
        EXPECT_TRUE (grouped) << row.id;
        bool positioned = false;
        for (const auto& p : speakerPositionTable)
            positioned = positioned || juce::String (p.id) == row.position;
        EXPECT_TRUE (positioned) << row.id;
    }

    struct Case { const char* id; const char* korean; SpeakerSide side; const char* partner; };
    const Case cases[] = {
        { "fl_tw", "프론트 좌측 트위터", SpeakerSide::left, "fr_tw" },
        { "fr_mw", "프론트 우측 미드우퍼", SpeakerSide::right, "fl_mw" },
        { "rl_wf", "리어 좌측 우퍼", SpeakerSide::left, "rr_wf" },
        { "rr_mr", "리어 우측 미드레인지", SpeakerSide::right, "rl_mr" },
        { "sub_l", "서브우퍼 좌", SpeakerSide::left, "sub_r" },
        { "sub_c", "서브우퍼 중앙", SpeakerSide::centre, "" },
        { "ce_wf", "센터 우퍼", SpeakerSide::centre, "" },
    };
    for (const auto& c : cases)
    {
        // The Korean literals are not ASCII, so they have to be decoded explicitly as UTF-8.
        EXPECT_EQ (speakerChannelKoreanName (c.id), juce::String::fromUTF8 (c.korean)) << c.id;
        EXPECT_EQ (speakerChannelSide (c.id), c.side) << c.id;
        EXPECT_EQ (speakerChannelPartner (c.id), c.partner) << c.id;
    }
    // An unknown id gives the fallback name passed in, or the id itself when there is none.
    EXPECT_EQ (speakerChannelKoreanName ("door_x", "Door X"), "Door X");
    EXPECT_EQ (speakerChannelKoreanName ("door_x"), "door_x");
    EXPECT_EQ (speakerChannelPartner ("FL_TW"), "");
    // The fl prefix alone does not make a channel left: an id outside the table counts as centre.
    EXPECT_EQ (speakerChannelSide ("fl_xx"), SpeakerSide::centre);
}

// One display-name table: the flat tables' names, the tiles' labels and the channel
// buttons' short texts are columns of the channel table; one usual band per driver kind,
// whose tile text is made of its figures.
TEST (SpeakerChannels, NamesAndUsualBandsComeFromOneTable)
{
    for (const auto& row : speakerChannelTable)
    {
        const auto* shortRow = findChannel (shortNameChannelTable, row.id);
        ASSERT_NE (shortRow, nullptr) << row.id;
        EXPECT_EQ (shortRow->name, juce::String (row.shortName)) << row.id;
        ASSERT_NE (usualBandOfChannel (row.id), nullptr) << row.id;
        EXPECT_EQ (usualBandOfChannel (row.id), &usualBandOf (row.kind)) << row.id;
        // A channel found in no group would pass unnoticed here; the previous test covers that.
        for (const auto& g : channelGroupTable)
            for (const auto& c : g.channels)
                if (juce::String (c.id) == row.id)
                {
                    EXPECT_EQ (juce::String (c.label), juce::String (row.label)) << row.id;
                    EXPECT_EQ (juce::String (c.rangeText), juce::String (usualBandOf (row.kind).rangeText)) << row.id;
                }
    }

    // A band edge at 20 Hz or 20 kHz gives a filter frequency of 0: the tweeter has no low-pass
    // figure and the subwoofer no high-pass one.
    const struct { SpeakerKind kind; float low, high, hp, lp; const char* text; } kinds[] = {
        { SpeakerKind::tweeter, 2500.0f, 20000.0f, 2500.0f, 0.0f, "2.5k-20kHz" },
        { SpeakerKind::midrange, 300.0f, 5000.0f, 300.0f, 5000.0f, "300-5kHz" },
        { SpeakerKind::midWoofer, 70.0f, 3000.0f, 70.0f, 3000.0f, "70-3kHz" },
        { SpeakerKind::woofer, 50.0f, 2000.0f, 50.0f, 2000.0f, "50-2kHz" },
        { SpeakerKind::subwoofer, 20.0f, 80.0f, 0.0f, 80.0f, "20-80Hz" },
    };
    for (const auto& k : kinds)
    {
        const auto& band = usualBandOf (k.kind);
        EXPECT_EQ (band.kind, k.kind);
        EXPECT_FLOAT_EQ (band.lowHz, k.low);
        EXPECT_FLOAT_EQ (band.highHz, k.high);
        EXPECT_FLOAT_EQ (usualHighPassHz (band), k.hp);
        EXPECT_FLOAT_EQ (usualLowPassHz (band), k.lp);
        EXPECT_EQ (juce::String (band.rangeText), k.text);
        // Only the upper figure carries the unit: 2500 and 20000 give "2.5k-20kHz", 20 and 80 give
        // "20-80Hz".
        EXPECT_EQ (usualBandText (band.lowHz, band.highHz), k.text);
    }
    EXPECT_EQ (usualBandText (1000.0f, 20000.0f), "1k-20kHz");
    EXPECT_EQ (usualBandText (150.0f, 8000.0f), "150-8kHz");
    // The tw ending is not enough to find a band; the id has to be in the channel table.
    EXPECT_EQ (usualBandOfChannel ("door_tw"), nullptr);

    // The texts the screens show stay those they showed.
    EXPECT_EQ (findChannel (shortNameChannelTable, "ce_wf")->name, "Ctr Woof");
    EXPECT_EQ (findChannel (shortNameChannelTable, "fl_mw")->name, "FL MidW");
    // This table starts with the front left tweeter and ends with the centre woofer, unlike the
    // flat tables, which start with the centre.
    EXPECT_EQ (shortNameChannelTable.front().id, "fl_tw");
    EXPECT_EQ (shortNameChannelTable.back().id, "ce_wf");
}
