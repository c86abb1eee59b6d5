/*
 * Checks the program's screen tables against one another: the guide texts of panelInfoTable() and
 * findPanelInfo(), the rows of ScreenRegistry::program() and the tab groups of TabBar. The screen
 * id ties the three together, so the tests gather ids into sets to compare them, and look up
 * chosen ids to compare titles, sections and line counts. Adding or removing a screen means
 * changing the count 29 here and, for a screen outside the tab groups, the list in the last test.
 */
#include <gtest/gtest.h>

#include "app/PanelInfoTable.h"
#include "app/ScreenRegistry.h"
#include "app/TabBar.h"
#include "tests/ui/ShellTestSupport.h"

#include <set>

using shelltest::utf8;

TEST (PanelInfoTable, HasOneGuideForEveryScreenOfThePanelTable)
{
    auto& table = panelInfoTable();
    // Rows are counted before their ids go into sets, because a set would hide a repeated id.
    ASSERT_EQ (table.size(), 29u);
    ASSERT_EQ (ScreenRegistry::program().getRows().size(), 29u);

    std::set<juce::String> infoIds, panelIds;
    for (auto& row : table)
        infoIds.insert (row.id);
    for (auto& row : ScreenRegistry::program().getRows())
        panelIds.insert (row.id);

    // 29 rows that give 29 distinct ids hold no repeat. Equality with panelIds then proves the
    // same for the registry, which also has 29 rows.
    EXPECT_EQ (infoIds.size(), 29u) << "duplicate ids";
    EXPECT_EQ (infoIds, panelIds);
}

TEST (PanelInfoTable, DescriptionsAreLinesWithoutCarriageReturnsOrTrailingLineFeed)
{
    for (auto& row : panelInfoTable())
    {
        // Adds the row's id to each failure message below, since the expectations themselves do
        // not say which row failed.
        SCOPED_TRACE (row.id);
        EXPECT_FALSE (row.description.containsChar ('\r'));
        EXPECT_FALSE (row.description.endsWithChar ('\n'));
        EXPECT_TRUE (row.description.startsWith (utf8 ("[개요]\n")));
        EXPECT_TRUE (row.description.contains ("\n\n")) << "blank line between sections";
        EXPECT_FALSE (row.title.isEmpty());
    }
}

TEST (PanelInfoTable, KeepsTheTextsExactly)
{
    auto* device = findPanelInfo ("device");
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->title, "Device");
    auto lines = juce::StringArray::fromLines (device->description);
    // Must stop the test on a wrong count: StringArray returns an empty string for an index out of
    // range, so the blank-line checks on 2 and 9 would pass on a text that is too short.
    ASSERT_EQ (lines.size(), 11);
    EXPECT_EQ (lines[0], utf8 ("[개요]"));
    EXPECT_EQ (lines[2], "");
    EXPECT_EQ (lines[3], utf8 ("[측정법]"));
    EXPECT_EQ (lines[9], "");
    // The program runs on Linux: its audio systems are JACK and ALSA, not ASIO or WASAPI.
    EXPECT_TRUE (lines[4].contains ("JACK")) << lines[4];
    for (auto& row : panelInfoTable())
        EXPECT_FALSE (row.description.contains ("ASIO") || row.description.contains ("WASAPI")) << row.id;
    EXPECT_TRUE (lines[10].startsWith (utf8 ("[팁] 마이크가 2번 입력에 꽂혀 있는데")));
    EXPECT_TRUE (lines[10].endsWith (utf8 ("재측정 전 반드시 다시 캘리브레이션하세요.")));

    // Inner double quotes belong to the text.
    auto* dashpos = findPanelInfo ("dashpos");
    ASSERT_NE (dashpos, nullptr);
    EXPECT_TRUE (dashpos->description.contains (utf8 ("\"이 대역이 정말 그 방향에서 들리는가\"")));

    struct Case { const char* id; const char* title; int lines; };
    const Case cases[] = {
        { "imaging", "Stereo Image", 28 }, { "channel_target", "Channel Target", 29 },
        { "manual", "User Manual", 10 },   { "waterfall", "Waterfall / Phase", 15 },
        { "session", "Save & Report", 13 }, { "delay_calc", "Delay Calculator", 9 },
    };
    for (auto& c : cases)
    {
        auto* row = findPanelInfo (c.id);
        ASSERT_NE (row, nullptr) << c.id;
        EXPECT_EQ (row->title, c.title);
        // The count is the number of line feeds plus one, blank separator lines included, as the
        // texts do not end in a line feed.
        EXPECT_EQ (juce::StringArray::fromLines (row->description).size(), c.lines) << c.id;
    }
}

TEST (PanelInfoTable, LooksUpIdsExactly)
{
    // A lookup neither folds case nor trims: "device" and "liveeq" are ids, but "Device", "LIVEEQ"
    // and "liveeq " with its trailing space find nothing.
    for (auto* missing : { "Device", "", "auto", "liveeq ", "LIVEEQ" })
        EXPECT_EQ (findPanelInfo (missing), nullptr) << "'" << missing << "'";

    // Compares addresses, not texts: two lookups must give the same row object, not a fresh copy
    // each time.
    EXPECT_EQ (findPanelInfo ("liveeq"), findPanelInfo ("liveeq")) << "rows are stable";
    EXPECT_EQ (findPanelInfo ("thd")->title, "THD / IMD");
}

TEST (ScreenRegistryRows, TitlesAndSectionsOfTheTitleLine)
{
    struct Case { const char* id; const char* title; const char* section; };
    // These titles are separate from the guide titles: "device" is "Device Settings" here but
    // "Device" in the guide table.
    const Case cases[] = {
        { "device", "Device Settings", "1. Setup" },   { "imaging", "Stereo Image", "2. Level Check" },
        { "delay_calc", "Delay Calculator", "3. Time & Phase" }, { "channel_target", "Channel Target", "4. Response & EQ" },
        { "spl", "SPL / Harman", "4. Response & EQ" },
        { "waterfall", "Waterfall / Phase", "4. Response & EQ" }, { "impedance", "Impedance", "5. Verify" },
        { "session", "Save & Report", "6. Finish" },   { "manual", "User Manual", "Help" },
    };
    auto& registry = ScreenRegistry::program();
    for (auto& c : cases)
    {
        auto* row = registry.find (c.id);
        ASSERT_NE (row, nullptr) << c.id;
        EXPECT_EQ (row->title, c.title);
        EXPECT_EQ (row->section, c.section);
    }
    EXPECT_EQ (registry.getRows().size(), 29u);
    for (auto* missing : { "Device", "", "auto", "liveeq " })
        EXPECT_EQ (registry.find (missing), nullptr) << "'" << missing << "'";
}

TEST (PanelInfoTable, EveryTabGroupNamesRealScreens)
{
    std::set<juce::String> grouped;
    for (auto& group : TabBar::groups())
        for (auto& id : group)
        {
            EXPECT_NE (findPanelInfo (id), nullptr) << id;
            grouped.insert (id);
        }

    // What is left after removing the grouped ids. Comparing the whole set catches both a screen
    // dropped from its group and one of these five being added to a group.
    std::set<juce::String> ungrouped;
    for (auto& row : panelInfoTable())
        if (grouped.count (row.id) == 0)
            ungrouped.insert (row.id);

    EXPECT_EQ (ungrouped, (std::set<juce::String> { "imaging", "dashpos", "channelcenter", "channel_target", "spectrogram" }));
}
