#include "panels/setup/ChannelsPanel.h"
#include "tests/ui/ChartTestSupport.h"

#include <gtest/gtest.h>

// The channel selector: its set, the notification after every action, the grid layout,
// and tiles that toggle on a mouse press in a real window.

namespace
{
    struct ChannelsScreen : public ::testing::Test
    {
        ChannelsScreen()
        {
            charttest::useProgramFonts();
            panel.setSize (1000, 600);
            panel.onActiveChannelsChanged = [this] (const std::set<juce::String>& ids) { notices.push_back (ids); };
        }

        AudioEngine engine;
        ChannelsPanel panel { engine };
        std::vector<std::set<juce::String>> notices;
    };
}

TEST_F (ChannelsScreen, AllOnAllOffAndOneTile)
{
    EXPECT_TRUE (panel.getActiveChannels().empty());
    EXPECT_EQ (panel.activeLabel.getText(), "Active: 0 / 19");
    EXPECT_TRUE (notices.empty()) << "construction does not notify";

    panel.allOnButton.triggerClick();
    testsupport::runMessageLoopFor (5);
    ASSERT_EQ (notices.size(), 1u);
    EXPECT_EQ (notices.back().size(), 19u);
    EXPECT_EQ (panel.activeLabel.getText(), "Active: 19 / 19");
    for (auto& t : panel.getTiles())
        EXPECT_TRUE (t->isOn());

    // Byte-wise order of the ids, not table order.
    EXPECT_EQ (*notices.back().begin(), "ce_tw");
    EXPECT_EQ (*std::next (notices.back().begin()), "ce_wf");
    EXPECT_EQ (*std::next (notices.back().begin(), 2), "fl_mr");
    EXPECT_EQ (*notices.back().rbegin(), "sub_r");

    // Again: the same 19 ids, notified once more.
    panel.allOn();
    ASSERT_EQ (notices.size(), 2u);
    EXPECT_EQ (notices.back().size(), 19u);

    // One tile off: 18 ids, one notification with them.
    charttest::Mouse mouse (panel);
    auto* tile = panel.findTile ("fl_tw");
    ASSERT_NE (tile, nullptr);
    const auto centre = panel.getLocalPoint (tile, tile->getLocalBounds().getCentre()).toFloat();
    mouse.press (centre);
    EXPECT_FALSE (tile->isOn()) << "the tile reacts on press";
    mouse.release (centre);
    ASSERT_EQ (notices.size(), 3u);
    EXPECT_EQ (notices.back().size(), 18u);
    EXPECT_EQ (notices.back().count ("fl_tw"), 0u);
    EXPECT_EQ (panel.activeLabel.getText(), "Active: 18 / 19");

    // Pressed again it is back on.
    mouse.click (centre);
    EXPECT_TRUE (tile->isOn());
    EXPECT_EQ (notices.back().size(), 19u);

    // All OFF notifies even when repeated on an empty set.
    panel.allOff();
    panel.allOff();
    ASSERT_EQ (notices.size(), 6u);
    EXPECT_TRUE (notices.back().empty());
    EXPECT_EQ (panel.activeLabel.getText(), "Active: 0 / 19");
    for (auto& t : panel.getTiles())
        EXPECT_FALSE (t->isOn());

    auto image = charttest::render (panel);
    charttest::savePng (image, "channels-screen");
}

TEST_F (ChannelsScreen, GridLayout)
{
    EXPECT_EQ (panel.allOnButton.getBounds(), juce::Rectangle<int> (12, 64, 86, 30));
    EXPECT_EQ (panel.allOffButton.getBounds(), juce::Rectangle<int> (102, 64, 86, 30));
    EXPECT_EQ (panel.helpLabel.getBounds(), juce::Rectangle<int> (10, 10, 980, 46));

    const auto& boxes = panel.getGroupBoxes();
    ASSERT_EQ (boxes.size(), 6u);
    const int cw = 980 / 3;
    const char* titles[] = { "Front Left", "Center (Dash)", "Front Right", "Rear Left", "Subwoofer", "Rear Right" };
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE (titles[i]);
        EXPECT_EQ (boxes[(size_t) i]->getTitle(), titles[i]);
        const int row = i / 3, col = i % 3;
        EXPECT_EQ (boxes[(size_t) i]->getBounds(),
                   juce::Rectangle<int> (14 + col * cw, row == 0 ? 104 : 104 + 212 + 10, cw - 8, row == 0 ? 212 : 168));
    }

    // Tiles inside a box: at (6, 28 + 42 i), 38 high.
    const auto& first = boxes[0]->getButtons();
    ASSERT_EQ (first.size(), 4u);
    EXPECT_EQ (boxes[0]->getPreferredHeight(), 4 * 44 + 36);
    EXPECT_EQ (first[2]->getBounds(), juce::Rectangle<int> (6, 28 + 84, cw - 8 - 12, 38));

    // Every tile is reachable in a screen of the smallest window (836 x 528).
    panel.setSize (836, 528);
    for (auto& t : panel.getTiles())
        EXPECT_TRUE (panel.getLocalBounds().contains (panel.getLocalArea (t.get(), t->getLocalBounds())));
}
