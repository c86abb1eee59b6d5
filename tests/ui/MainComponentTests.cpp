/*
 * Drives the main component as a user would and checks what follows: which screen is shown, what
 * the navigation around it says, which screens are stopped and how one screen's results reach the
 * others. The MainScreen tests share one window; SetUp and TearDown put back the channels, the
 * screen, the information strip and open boxes, and other state carries over unless a test undoes
 * it. The MainComponentAlone tests build their own component, mostly because stored settings are
 * read while it is constructed. The JACK test opens a device and checks the order of teardown.
 * Button clicks made with triggerClick arrive later, so the message loop has to run before their
 * effect can be checked.
 */
#include "engine/filters/GraphicEqualiser.h"
#include "engine/tuning/LiveEQFit.h"
#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "app/MainWindow.h"
#include "app/PanelInfoTable.h"
#include "guide/AutoStatusBar.h"
#include "app/ScreenRegistry.h"
#include "engine/dsp/DspHelpers.h"
#include "engine/stores/MicCalibration.h"
#include "engine/stores/ReferenceLevels.h"
#include "session/SessionData.h"
#include "tests/support/JackTestSupport.h"
#include "tests/ui/MessageLoop.h"
#include "tests/ui/ShellAppSupport.h"
#include "tests/ui/ShellTestSupport.h"
#include "tests/ui/ScreenWalk.h"

#include <mutex>
#include <set>
#include <string>
#include <vector>

using namespace shelltest;

namespace
{
    // One main window for the whole suite: every test starts on the device screen.
    class MainScreen : public ::testing::Test
    {
    protected:
        // The scratch settings come before the window because the main component reads stored
        // values while it is built. The window is a plain pointer freed in TearDownTestSuite, so
        // it goes while the test program is still fully alive and not during static destruction.
        static void SetUpTestSuite()
        {
            useProgramFonts();
            useScratchSettings();
            window = new TolmApplication::MainWindow ("Tolm - Pelvano", false);
        }

        static void TearDownTestSuite()
        {
            delete window;
            window = nullptr;
        }

        void SetUp() override
        {
            // With no active channel, opening "xover" brings up a question box, so a test that
            // needs the crossover screen sets a channel itself. Showing "device" leaves the
            // previous test's screen and thereby stops it.
            main().getChannelsPanel()->setActiveChannels ({});
            main().showPanel ("device");
            // The button toggles, so it is clicked only when the strip is open; an unconditional
            // click would open a closed one. The click is delivered by the message loop run below.
            if (main().isMenuInfoShown())
                main().getHelpButton().triggerClick();
            testsupport::runMessageLoopFor (10);
        }

        void TearDown() override
        {
            // A test that failed half way may leave a box open, and boxes can be stacked, hence
            // the loop. The callbacks of closed boxes are delivered by the message loop, which
            // must run here so that they do not act in the next test.
            while (auto* modal = juce::Component::getCurrentlyModalComponent())
                modal->exitModalState (0);
            testsupport::runMessageLoopFor (10);
        }

        static MainComponent& main() { return *dynamic_cast<MainComponent*> (window->getContentComponent()); }

        // The program's screen rows, in registry order.
        static std::vector<const ScreenRegistry::Row*> screenRows()
        {
            std::vector<const ScreenRegistry::Row*> rows;
            for (auto& row : ScreenRegistry::program().getRows())
                rows.push_back (&row);
            return rows;
        }

        static PlaceholderPanel* placeholder (const juce::String& id)
        {
            // Null both for an id without a panel and for a screen that is not a placeholder, so
            // callers must check the result.
            return dynamic_cast<PlaceholderPanel*> (main().findPanel (id));
        }

        // Screens that are still placeholders count their stops; real screens are
        // swapped in one by one, so tests pick whichever placeholders remain.
        static juce::StringArray placeholderIds()
        {
            juce::StringArray ids;
            // The two ids left out do not suit plain stop counting: "xover" does not open without
            // an active channel, and "liveeq" is also the screen shown for unknown ids, which has
            // a test of its own.
            for (auto* row : screenRows())
                if (placeholder (row->id) != nullptr && juce::String (row->id) != "xover" && juce::String (row->id) != "liveeq")
                    ids.add (row->id);
            return ids;
        }

        static int visiblePanels()
        {
            int n = 0;
            // Relies on each registry row having a panel, which the first test below asserts.
            for (auto* row : screenRows())
                n += main().findPanel (row->id)->isVisible() ? 1 : 0;
            return n;
        }

        static juce::AlertWindow* openBox()
        {
            // The box may open a moment after showPanel() returns, so this waits up to a second.
            // The result is null when nothing opened or when the modal component is not an
            // AlertWindow.
            testsupport::runMessageLoopUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }, 1000);
            return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        }

        static void pressBoxButton (juce::AlertWindow& box, const juce::String& text)
        {
            auto* button = findChild<juce::TextButton> (box, [&] (juce::TextButton& b) { return b.getButtonText() == text; });
            // A failed ASSERT leaves only this helper, not the test that called it; the test then
            // goes on with the box still open.
            ASSERT_NE (button, nullptr) << text;
            button->triggerClick();
            testsupport::runMessageLoopUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, 1000);
            // The box's own callback is delivered after its modal state has ended, so the wait
            // above is not enough: without this extra time a test could look before the answer has
            // been acted on.
            testsupport::runMessageLoopFor (20);
        }

        static inline TolmApplication::MainWindow* window = nullptr;
    };
}

//==============================================================================
TEST_F (MainScreen, StartsOnTheDeviceScreenWithEveryScreenBuiltAndHidden)
{
    // SetUp has already gone back to the device screen, so these values are also the state from
    // which each test of the suite starts.
    auto& m = main();
    EXPECT_EQ (m.getCurrentPanelId(), "device");
    EXPECT_EQ (m.getCurrentPanel(), m.findPanel ("device"));
    EXPECT_EQ (m.getTitleLabel().getText(), "Device Settings");
    EXPECT_EQ (m.getBreadcrumbLabel().getText(), "1. Setup  /  Device Settings");
    EXPECT_EQ (m.getSidebar()->getSelectedId(), "device");
    EXPECT_EQ (m.getTabBar()->getCurrentIndex(), 0);
    EXPECT_EQ (visiblePanels(), 1);
    EXPECT_FALSE (m.getMenuInfo()->isVisible());
    EXPECT_EQ (m.getMenuInfo()->getTitle(), "Device");
    EXPECT_EQ (m.getHelpButton().getButtonText(), "?");
    EXPECT_FALSE (m.isAutoMode());
    // The footer follows the device manager's change messages; the timer runs only while
    // a device is still opening.
    EXPECT_FALSE (m.isTimerRunning());

    // A set of pointers: two ids that led to the same panel would count once, and the total would
    // fall short of 29.
    std::set<juce::Component*> distinct;
    for (auto* row : screenRows())
    {
        auto* panel = m.findPanel (row->id);
        ASSERT_NE (panel, nullptr) << row->id;
        EXPECT_EQ (panel->getParentComponent(), &m);
        EXPECT_EQ (panel->isVisible(), juce::String (row->id) == "device") << row->id;
        if (auto* stand = placeholder (row->id))
        {
            EXPECT_EQ (stand->getPanelId(), row->id);
        }
        distinct.insert (panel);
    }
    EXPECT_EQ (distinct.size(), 29u);

    // Lookup is exact: case and a trailing space matter. "auto" has a sidebar row but no panel.
    for (auto* unknown : { "", "auto", "Device", "liveeq ", "LIVEEQ" })
        EXPECT_EQ (m.findPanel (unknown), nullptr) << unknown;
}

// An idle window costs next to nothing: a hidden screen runs no timer (the sound meter
// measures from its construction for the guided mode, but shows nothing hidden), and no screen keeps
// the engine's analysers busy unless it is shown and reads them. A screen's timer runs
// again when it is shown again.
TEST_F (MainScreen, HiddenScreensRunNoTimerAndLeaveTheAnalysersIdle)
{
    auto& m = main();
    auto& engine = m.getEngine();
    // Null for a screen that is not a timer. The three ids used further down are dereferenced
    // unchecked, so they have to stay timers.
    auto timerOf = [&m] (const juce::String& id) { return dynamic_cast<juce::Timer*> (m.findPanel (id)); };

    screenwalk::forEachScreen (m, [&] (const ScreenRegistry::Row& row, juce::Component& shown, const ScreenHooks::Refusal*)
    {
        // Gives work that the change of screen posted to the message loop time to finish before
        // the timers are looked at.
        testsupport::runMessageLoopFor (5);
        for (auto& other : m.getRegistry().getRows())
        {
            auto* screen = m.findPanel (other.id);
            if (screen == &shown)
                continue;
            if (auto* timer = dynamic_cast<juce::Timer*> (screen))
            {
                EXPECT_FALSE (timer->isTimerRunning()) << other.id << " while " << row.id << " is shown";
            }
        }

        // The live equaliser may subscribe to both analysers and the sound meter to the input
        // alone. The checks are upper bounds, since a screen on show need not be subscribed at
        // that moment.
        const bool readsBoth = juce::String (row.id) == "liveeq";
        const bool readsInput = readsBoth || juce::String (row.id) == "soundmeter";
        EXPECT_LE (engine.inputAnalyser->getNumSubscribers(), readsInput ? 1 : 0) << row.id;
        EXPECT_LE (engine.outputAnalyser->getNumSubscribers(), readsBoth ? 1 : 0) << row.id;
    });

    // Goes through show, hide and show again, because a timer started only in the constructor or
    // only on the first showing would pass the first check and fail the last.
    for (auto* id : { "sweep", "liveeq", "reflevel" })
    {
        m.showPanel (id);
        EXPECT_TRUE (timerOf (id)->isTimerRunning()) << id;
        m.showPanel ("device");
        EXPECT_FALSE (timerOf (id)->isTimerRunning()) << id;
        m.showPanel (id);
        EXPECT_TRUE (timerOf (id)->isTimerRunning()) << id << " shown again";
    }
    m.showPanel ("device");
    EXPECT_EQ (engine.inputAnalyser->getNumSubscribers(), 0);
    EXPECT_EQ (engine.outputAnalyser->getNumSubscribers(), 0);
}

// The numbers follow from fixed margins. The panel area starts at 248, which is the sidebar's 232
// plus 16, and its width is 1440 - 248 - 16 = 1176; its height is 900 - 172 = 728. The tab bar
// ends 8 pixels above the bottom edge (824 + 68 = 892), and the footer starts 336 pixels left of
// the right edge (1440 - 336 = 1104).
TEST_F (MainScreen, LayoutOfTheFullSizeWindow)
{
    auto& m = main();
    ASSERT_EQ (m.getWidth(), 1440);
    ASSERT_EQ (m.getHeight(), 900);
    EXPECT_EQ (m.getSidebar()->getBounds(), juce::Rectangle<int> (0, 0, 232, 900));
    EXPECT_EQ (m.getBreadcrumbLabel().getBounds(), juce::Rectangle<int> (248, 12, 560, 16));
    EXPECT_EQ (m.getTitleLabel().getBounds(), juce::Rectangle<int> (248, 28, 620, 36));
    EXPECT_EQ (m.getHelpButton().getBounds(), juce::Rectangle<int> (1384, 20, 40, 40));
    EXPECT_EQ (m.getTabBar()->getBounds(), juce::Rectangle<int> (248, 824, 1176, 68));
    EXPECT_EQ (m.getFooterLabel().getBounds(), juce::Rectangle<int> (1104, 804, 310, 18));
    EXPECT_EQ (m.getPanelArea(), juce::Rectangle<int> (248, 80, 1176, 728));
    EXPECT_EQ (m.getCurrentPanel()->getBounds(), m.getPanelArea());
    EXPECT_EQ (m.getFooterLabel().getJustificationType(), juce::Justification::centredRight);
    EXPECT_EQ (m.getTitleLabel().getFont().getHeight(), 28.0f);
    EXPECT_TRUE (m.getTitleLabel().getFont().isBold());
}

TEST_F (MainScreen, EveryIdShowsItsScreenAndUpdatesTheNavigation)
{
    auto& m = main();
    // One active channel is enough to let "xover" open directly; without it the walk would stop at
    // the question box and the current id would not change.
    m.getChannelsPanel()->setActiveChannels ({ "fl_tw" });

    int previousTab = m.getTabBar()->getCurrentIndex();
    for (auto* row : screenRows())
    {
        const juce::String id (row->id);
        SCOPED_TRACE (id);
        m.showPanel (id);

        EXPECT_EQ (m.getCurrentPanelId(), id);
        EXPECT_EQ (m.getCurrentPanel(), m.findPanel (id));
        EXPECT_TRUE (m.getCurrentPanel()->isVisible());
        EXPECT_EQ (m.getCurrentPanel()->getBounds(), m.getPanelArea());
        EXPECT_EQ (visiblePanels(), 1);
        EXPECT_EQ (m.getTitleLabel().getText(), row->title);
        EXPECT_EQ (m.getBreadcrumbLabel().getText(), juce::String (row->section) + "  /  " + row->title);
        EXPECT_EQ (m.getSidebar()->getSelectedId(), id);
        EXPECT_TRUE (m.getSidebar()->findRow (id)->getToggleState());

        // A screen that belongs to no tab group leaves the highlight where it was, so the
        // expectation carries over from the screen before. The result therefore depends on walking
        // the rows in registry order.
        int expectedTab = previousTab;
        for (int k = 0; k < (int) TabBar::groups().size(); ++k)
            if (TabBar::groups()[(size_t) k].contains (id))
            {
                expectedTab = k;
                // The first group that contains the id wins, should an id be in more than one.
                break;
            }
        EXPECT_EQ (m.getTabBar()->getCurrentIndex(), expectedTab);
        previousTab = expectedTab;

        auto* info = findPanelInfo (id);
        EXPECT_EQ (m.getMenuInfo()->getTitle(), info->title);
        EXPECT_EQ (m.getMenuInfo()->getBody(), info->description);
        // A higher child index is painted in front, so the strip has to come after the current
        // screen among the children, also after a change of screen.
        EXPECT_GT (m.getMenuInfo()->getParentComponent()->getIndexOfChildComponent (m.getMenuInfo()),
                   m.getParentComponent() == nullptr ? -1 : m.getIndexOfChildComponent (m.getCurrentPanel()))
            << "the strip stays above the screen";
    }
}

TEST_F (MainScreen, LeavingAScreenStopsItExactlyOnce)
{
    auto& m = main();
    const auto ids = placeholderIds();
    // Stops can be counted only on placeholders, so the test skips itself when too few are left.
    if (ids.size() < 3)
        GTEST_SKIP() << "fewer than three placeholder screens left to count stops on";

    auto* a = placeholder (ids[0]);
    auto* b = placeholder (ids[1]);
    auto* c = placeholder (ids[2]);
    m.showPanel (ids[0]);
    // The window is shared and the counts carry over from earlier tests, so each check is relative
    // to these starting values. They are taken after the first screen is shown, when leaving the
    // previous one is already done.
    const int a0 = a->getStopCount(), b0 = b->getStopCount(), c0 = c->getStopCount();

    m.showPanel (ids[1]);
    EXPECT_EQ (a->getStopCount(), a0 + 1);
    EXPECT_EQ (b->getStopCount(), b0);

    m.showPanel (ids[1]); // the same id: hidden and shown again, not stopped
    EXPECT_EQ (b->getStopCount(), b0);
    EXPECT_TRUE (b->isVisible());

    m.showPanel (ids[2]);
    EXPECT_EQ (b->getStopCount(), b0 + 1);
    EXPECT_EQ (c->getStopCount(), c0);
    EXPECT_EQ (a->getStopCount(), a0 + 1);
}

TEST_F (MainScreen, UnknownIdFallsBackToTheLiveEqualiserWithoutStoppingIt)
{
    auto& m = main();
    auto& engine = m.getEngine();
    auto* liveEQ = m.getLiveEQPanel();
    auto* liveEQPlaceholder = dynamic_cast<PlaceholderPanel*> (liveEQ);

    // Whether the live equaliser was stopped: a placeholder counts it; the real screen
    // stops the engine's signal, which stands in for its playback here.
    int stops = 0;
    auto startPlaying = [&]
    {
        stops = liveEQPlaceholder != nullptr ? liveEQPlaceholder->getStopCount() : 0;
        // Raising the flag by hand stands for playback without a device or a file. The real screen
        // lowers it when it is stopped, which is what wasStopped looks for.
        engine.running = true;
    };
    auto wasStopped = [&]
    {
        return liveEQPlaceholder != nullptr ? liveEQPlaceholder->getStopCount() > stops : ! engine.running.load();
    };

    // Starts from a screen other than the live equaliser, so that a title, breadcrumb or tab left
    // unchanged can be told from one that was updated.
    m.showPanel ("rta");
    const int tab = m.getTabBar()->getCurrentIndex();

    // An unknown id changes only part of the shell. The panel becomes the live equaliser, and the
    // current id, the sidebar's selection and the strip's title take the unknown text as it
    // stands; titles and tab stay as they were, and the strip's body is empty. "Liveeq" shows that
    // the case of the letters matters here too.
    for (auto* unknown : { "auto", "Liveeq", "" })
    {
        SCOPED_TRACE (unknown);
        m.showPanel (unknown);
        EXPECT_EQ (m.getCurrentPanel(), liveEQ);
        EXPECT_TRUE (liveEQ->isVisible());
        EXPECT_EQ (visiblePanels(), 1);
        EXPECT_EQ (m.getCurrentPanelId(), unknown);
        EXPECT_EQ (m.getTitleLabel().getText(), "RTA Spectrum") << "titles stay";
        EXPECT_EQ (m.getBreadcrumbLabel().getText(), "4. Response & EQ  /  RTA Spectrum");
        EXPECT_EQ (m.getSidebar()->getSelectedId(), unknown);
        EXPECT_EQ (m.getSidebar()->findRow ("liveeq")->getToggleState(), false);
        EXPECT_EQ (m.getTabBar()->getCurrentIndex(), tab);
        EXPECT_EQ (m.getMenuInfo()->getTitle(), unknown);
        EXPECT_EQ (m.getMenuInfo()->getBody(), "");
    }

    // The live equaliser stays on show from the unknown id to its own: nothing is left,
    // nothing stops; another unknown id leaves it on show as well.
    startPlaying();
    // Moves from one id to another that both lead to the same panel. Were the stop decided by
    // comparing ids instead of panels, this step would cut the playback.
    m.showPanel ("liveeq");
    EXPECT_FALSE (wasStopped());
    EXPECT_EQ (m.getTitleLabel().getText(), "Live EQ");
    m.showPanel ("nonexistent");
    EXPECT_FALSE (wasStopped());

    m.showPanel ("device");
    EXPECT_TRUE (wasStopped()) << "really leaving it stops it";
    // The engine is shared with the tests that follow. With a placeholder in this place nothing
    // else would lower the flag.
    engine.running = false;
}

TEST_F (MainScreen, CrossoverNeedsAChannelCancelKeepsTheScreen)
{
    auto& m = main();
    // On show: a screen whose stop can be seen. Every screen is real now; the sound meter
    // runs until it is stopped (leaving it stops it).
    const juce::String shown ("soundmeter");
    m.showPanel (shown);
    auto* meter = dynamic_cast<SoundMeterPanel*> (m.findPanel (shown));
    ASSERT_NE (meter, nullptr);
    // The meter has to be started by hand: it runs from construction, but leaving its screen stops
    // it, and the walks over the screens above have done that.
    meter->startMeasurement();
    ASSERT_TRUE (meter->isRunning());
    // A real click moves the sidebar's highlight before the screen is asked for. Without this line
    // the highlight would never have left "soundmeter", and the check after the cancel would prove
    // nothing.
    m.getSidebar()->setSelected ("xover"); // as if the click had moved it

    m.showPanel ("xover");
    auto* box = openBox();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), utf8 ("채널 선택 필요"));
    EXPECT_EQ (box->getAlertType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (box->getNumButtons(), 2);
    EXPECT_EQ (m.getCurrentPanelId(), shown) << "nothing changes while the box is open";
    EXPECT_TRUE (meter->isRunning()) << "not stopped";
    savePng (snapshot (*box), "crossover-guard-box");
    // Counts light pixels, so a box that opens with the right name but paints no light text or
    // symbols fails as well.
    EXPECT_GT (countPixels (snapshot (*box), box->getLocalBounds(), [] (juce::Colour c) { return c.getBrightness() > 0.8f; }), 200);

    pressBoxButton (*box, utf8 ("취소"));
    EXPECT_EQ (m.getCurrentPanelId(), shown);
    EXPECT_EQ (m.getSidebar()->getSelectedId(), shown) << "the highlight returns to the screen on show";
    EXPECT_TRUE (meter->isRunning()) << "not stopped";
}

// The other answer to the same box: confirming leads to the screen where channels are chosen, not
// on to the crossover. No channel is active after SetUp, so the box is certain to come up.
TEST_F (MainScreen, CrossoverBoxConfirmOpensTheChannelsScreen)
{
    auto& m = main();
    m.showPanel ("xover");
    auto* box = openBox();
    ASSERT_NE (box, nullptr);
    pressBoxButton (*box, utf8 ("확인"));
    EXPECT_EQ (m.getCurrentPanelId(), "channels");
    EXPECT_EQ (m.getTitleLabel().getText(), "Channels");
}

TEST_F (MainScreen, CrossoverBoxActsOnTheScreenCurrentWhenItCloses)
{
    auto& m = main();
    m.showPanel ("xover");
    auto* box = openBox();
    ASSERT_NE (box, nullptr);
    // The screen changes while the box is open. Cancelling must restore the highlight of the
    // screen current at that moment; a box that remembered the screen from when it was opened
    // would put the sidebar back on "device" while "rta" is on show.
    m.showPanel ("rta"); // the sidebar and tab bar stay usable
    pressBoxButton (*box, utf8 ("취소"));
    EXPECT_EQ (m.getCurrentPanelId(), "rta");
    EXPECT_EQ (m.getSidebar()->getSelectedId(), "rta");
}

// The counterpart of the box tests. The current id is the telling check: had the box been asked
// for, the id would still be "device" until it was answered.
TEST_F (MainScreen, CrossoverOpensDirectlyWithActiveChannels)
{
    auto& m = main();
    m.getChannelsPanel()->setActiveChannels ({ "fl_tw", "fr_tw" });
    m.showPanel ("xover");
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_EQ (m.getCurrentPanelId(), "xover");
    EXPECT_EQ (m.getCurrentPanel(), m.findPanel ("xover"));
}

TEST_F (MainScreen, ChannelTargetPullsItsMeasurementsEveryTimeItOpens)
{
    auto& m = main();
    auto* panel = m.getChannelTargetPanel();
    // A leftover entry is planted so that the pull on opening has something to replace. The
    // rebuild makes it a visible row first, otherwise the empty rows further down would prove
    // nothing.
    panel->scoring.measured = { ChannelTargetPanel::Measured { "old", "Old", 0, {}, 48000.0, 0.0f } };
    panel->rebuildChannels();
    ASSERT_EQ (panel->scoring.rows.size(), 1u);

    m.showPanel ("channel_target");
    // An empty pull must still replace the old list; skipping it would leave a channel on the
    // screen that has no measurement any more.
    EXPECT_TRUE (panel->scoring.measured.empty()) << "no provider: an empty list";
    EXPECT_TRUE (panel->scoring.rows.empty()) << "the channel list is rebuilt from it";

    int pulls = 0;
    // The original provider is kept and put back at the end. The replacement refers to the local
    // counter, so leaving it installed in the shared window would let a later test call into a
    // variable that is gone.
    const auto route = panel->getMeasured;
    panel->getMeasured = [&]
    {
        ++pulls;
        return std::vector<ChannelTargetPanel::Measured> { { "fl_tw", "FL Tweeter", 0xff0a84ff, { -1.0f, -2.0f }, 48000.0, 31.0f } };
    };
    // Opening the same id twice in a row counts as two openings, each with its own pull. Leaving
    // the screen, checked further down, pulls nothing.
    m.showPanel ("channel_target");
    m.showPanel ("channel_target");
    EXPECT_EQ (pulls, 2);
    ASSERT_EQ (panel->scoring.measured.size(), 1u);
    EXPECT_EQ (panel->scoring.measured[0].id, "fl_tw");
    ASSERT_EQ (panel->scoring.rows.size(), 1u);
    EXPECT_EQ (panel->scoring.rows[0].id, "fl_tw");

    m.showPanel ("rta");
    EXPECT_EQ (pulls, 2);
    panel->getMeasured = route;
}

TEST_F (MainScreen, ChannelSelectionAndResultsOfTheTimeAlignmentScreen)
{
    auto& m = main();
    auto* sweep = m.getSweepPanel();
    ASSERT_NE (sweep, nullptr);

    // The selection starts empty, so the screen starts without channel rows.
    EXPECT_TRUE (sweep->getEnabledChannels().empty());
    EXPECT_TRUE (sweep->getRows().empty());

    m.getChannelsPanel()->allOn();
    // Turning everything on gives 19 rows, and the click on one lit tile below takes exactly that
    // channel away, leaving 18. The time-alignment screen follows without being shown.
    EXPECT_EQ (sweep->getRows().size(), 19u);
    auto* fl = m.getChannelsPanel()->findTile ("fl_tw");
    ASSERT_NE (fl, nullptr);
    // The tile is handed a made-up mouse press directly, so the change has happened when the call
    // returns and no message loop is needed.
    fl->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                     0.0f, fl, fl, juce::Time(), {}, juce::Time(), 1, false));
    EXPECT_EQ (sweep->getEnabledChannels().size(), 18u);
    EXPECT_EQ (sweep->getRows().count ("fl_tw"), 0u);

    // The channel-target screen pulls the stored results when it opens.
    SweepResult r;
    r.id = "sub_l";
    r.ir = { 1.0f };
    r.magDb = { -3.0f, -1.0f, 0.0f };
    r.phaseDeg = { 0.0f, 0.0f, 0.0f };
    r.snrDb = 33.0f;
    sweep->loadResults ({ r });
    auto* target = m.getChannelTargetPanel();
    ASSERT_TRUE (target->getMeasured != nullptr);
    const auto measured = target->getMeasured();
    ASSERT_EQ (measured.size(), 1u);
    EXPECT_EQ (measured[0].id, "sub_l");
    // The result was loaded without a name, so this text must have been filled in from the id on
    // the way.
    EXPECT_EQ (measured[0].name, "Sub Left");
    EXPECT_EQ (measured[0].magDb, r.magDb);
    EXPECT_EQ (measured[0].snrDb, 33.0f);
    // Stored results outlive the test in the shared window, and later tests that open the
    // channel-target or crossover-alignment screen would pull them.
    sweep->loadResults ({});
}

TEST_F (MainScreen, ChannelSelectionReachesTheLiveEqualiser)
{
    auto& m = main();
    auto* liveEQ = dynamic_cast<LiveEQPanel*> (m.getLiveEQPanel());
    ASSERT_NE (liveEQ, nullptr);

    // The new selection is checked right after the call, without running the message loop, so it
    // has to be handed on before setActiveChannels() returns.
    m.getChannelsPanel()->setActiveChannels ({ "fl_tw", "sub_l" });
    EXPECT_EQ (liveEQ->enabledChannels, (std::set<juce::String> { "fl_tw", "sub_l" }));
    EXPECT_EQ (m.getCurrentPanelId(), "device") << "a new selection switches no screen";

    m.getChannelsPanel()->setActiveChannels ({});
    EXPECT_TRUE (liveEQ->enabledChannels.empty());
}

TEST_F (MainScreen, ChannelSelectionReachesTheCrossoverDesigner)
{
    auto& m = main();
    auto* xover = m.getXoverPanel();
    m.getChannelsPanel()->setActiveChannels ({ "sub_l", "rr_tw" });
    EXPECT_EQ (xover->enabledChannels, (std::set<juce::String> { "sub_l", "rr_tw" }));
    // "sub_l" was named first, yet "rr_tw" becomes the channel being edited: the order in which
    // the ids are passed in does not decide.
    EXPECT_EQ (xover->currentChannel, "rr_tw");
    m.getChannelsPanel()->setActiveChannels ({});
    EXPECT_TRUE (xover->enabledChannels.empty());
}

TEST_F (MainScreen, AppliedTargetCurveReachesTheFiveScreensThatCompareAgainstIt)
{
    auto& m = main();
    auto* target = m.getTargetPanel();
    m.showPanel ("target");
    target->curveBox.setSelectedId (5, juce::sendNotificationSync); // Bruel & Kjaer (1974)
    // Holds only while no earlier test in the shared window has applied a curve, because SetUp
    // does not clear targets. A test that applies one has to come later or undo it.
    EXPECT_TRUE (m.getEQRecommendPanel()->targetDb.empty()) << "choosing alone sends nothing";

    target->applyButton.triggerClick();
    // The click is delivered later. Waiting for one receiver is enough only as long as the curve
    // goes to the five screens in the same step.
    testsupport::runMessageLoopUntil ([&] { return ! m.getEQRecommendPanel()->targetDb.empty(); }, 1000);

    const auto& f = target->curveFreqs;
    const auto& db = target->curveDb;
    // Ties the curve to the entry chosen above, so that the comparisons below cannot pass with
    // some other curve in all places.
    EXPECT_NEAR (db.back(), -10.0f, 1e-4f);
    EXPECT_EQ (m.getEQRecommendPanel()->targetFreqs, f);
    EXPECT_EQ (m.getEQRecommendPanel()->targetDb, db);
    auto* rta = dynamic_cast<RTAPanel*> (m.findPanel ("rta"));
    ASSERT_NE (rta, nullptr);
    EXPECT_EQ (rta->display->targetDb, db);
    auto* liveEQ = dynamic_cast<LiveEQPanel*> (m.getLiveEQPanel());
    ASSERT_NE (liveEQ, nullptr);
    EXPECT_EQ (liveEQ->targetFreqs, f);
    EXPECT_EQ (liveEQ->targetDb, db);
    auto* spl = dynamic_cast<SPLPanel*> (m.findPanel ("spl"));
    ASSERT_NE (spl, nullptr);
    EXPECT_EQ (spl->targetDb, db);
    EXPECT_EQ (m.getChannelTargetPanel()->scoring.targetFreqs, f);
    EXPECT_EQ (m.getChannelTargetPanel()->scoring.targetDb, db);
    EXPECT_EQ (m.getCurrentPanelId(), "target");
}

// Each time-alignment result reaches the EQ recommendation on a linear axis from 0 Hz to
// half the sample rate (written out here as the bins of a 48 kHz spectrum).
TEST_F (MainScreen, TimeAlignmentResultIsTheRecommendationsMeasuredCurve)
{
    auto& m = main();
    ASSERT_TRUE (m.getSweepPanel()->onResult);
    // Five values span 0 to 24000 Hz in four steps, so the axis advances by 24000 / 4 = 6000 Hz
    // per value. The first value lies at 0 Hz and the last at half the sample rate.
    const std::vector<float> magDb { -3.0f, -1.0f, 0.0f, 2.0f, -6.0f };
    m.getSweepPanel()->onResult ({ 1.0f, 0.5f }, 48000.0, magDb, std::vector<float> (5, 0.0f));
    EXPECT_EQ (m.getEQRecommendPanel()->measuredFreqs, (std::vector<float> { 0.0f, 6000.0f, 12000.0f, 18000.0f, 24000.0f }));
    EXPECT_EQ (m.getEQRecommendPanel()->measuredDb, magDb);

    // An empty result must clear the curve; there are no values from which a step could be worked
    // out.
    m.getSweepPanel()->onResult ({}, 48000.0, {}, {});
    EXPECT_TRUE (m.getEQRecommendPanel()->measuredFreqs.empty());
}

// Each time-alignment result also reaches the decay and phase view, which draws it and
// computes its map at once: once per result, the map being the costly part.
TEST_F (MainScreen, TimeAlignmentResultReachesTheDecayAndPhaseView)
{
    auto& m = main();
    auto* waterfall = m.getWaterfallPanel();
    ASSERT_NE (waterfall, nullptr);
    // 4410 samples at 44100 Hz last 100 ms, which gives the ten slices of 10 ms expected below.
    std::vector<float> ir (4410, 0.0f);
    ir[0] = 1.0f;
    ir[100] = -0.5f;
    const std::vector<float> magDb (5, -2.0f), phaseDeg { 0.0f, -10.0f, -20.0f, -30.0f, -40.0f };
    // The counter runs for the life of the panel, so the number of maps is taken as a difference.
    const int mapsBefore = waterfall->getMapsComputed();
    m.getSweepPanel()->onResult (ir, 44100.0, magDb, phaseDeg);
    EXPECT_EQ (waterfall->getMapsComputed() - mapsBefore, 1) << "the heat map is computed once per result";
    EXPECT_EQ (waterfall->ir, ir);
    EXPECT_EQ (waterfall->sampleRate, 44100.0);
    EXPECT_EQ (waterfall->magDb, magDb);
    EXPECT_EQ (waterfall->phaseStrip->getPhase(), phaseDeg);
    EXPECT_EQ (waterfall->waterfall->getRows().size(), 10u); // 100 ms of 10 ms slices
    EXPECT_TRUE (waterfall->statusLabel.getText().startsWith ("10 slices  |  10 ms/slice"));
    EXPECT_EQ (m.getEQRecommendPanel()->measuredDb, magDb) << "the recommendation still gets it";
}

// A loaded session's channels replace the time-alignment results, every field as stored:
// the delay is not recomputed from the impulse peak (it holds the loopback correction).
TEST_F (MainScreen, LoadedSessionChannelsGoBackToTheTimeAlignmentScreen)
{
    auto& m = main();
    // Three results under ids that the session does not use. If loading merged instead of
    // replacing, they would still be there and the count of two below would fail.
    std::vector<SweepResult> earlier (3);
    for (auto& r : earlier)
    {
        r.id = "rl_tw";
        r.magDb = { 0.0f, -1.0f };
        r.phaseDeg = { 0.0f, 10.0f };
    }
    earlier[1].id = "rr_tw";
    earlier[2].id = "sub_c";
    m.getSweepPanel()->loadResults (earlier);

    Session::Data d;
    for (const char* id : { "fl_wf", "sub_l" })
    {
        Session::Channel c;
        c.id = id;
        c.ir = { 0.0f, 0.0f, 1.0f, -0.5f };   // peak at sample 2: 0.04 ms at 48 kHz
        c.magDb = { -3.0f, -1.0f, 0.0f };
        c.phaseDeg = { 0.0f, -30.0f, -60.0f };
        c.sampleRate = 48000.0;
        // Far from the 0.04 ms that the peak would give, so a recomputed delay cannot be mistaken
        // for the stored one.
        c.delayMs = 2.75f;
        c.snrDb = 33.5f;
        c.polarityPositive = false;
        c.polarityCertain = true;
        d.channels.push_back (c);
    }
    // The only field besides the id in which the two channels differ. It shows that the flag is
    // carried per channel and not set to one value for the whole load; the other fields can be
    // compared with the first channel alone.
    d.channels[1].polarityCertain = false;
    m.loadSessionResults (d);

    const auto results = m.getSweepPanel()->getResults();
    ASSERT_EQ (results.size(), 2u);
    EXPECT_EQ (results[0].id, "fl_wf");
    EXPECT_EQ (results[1].id, "sub_l");
    for (const auto& r : results)
    {
        EXPECT_EQ (r.delayMs, 2.75f);
        EXPECT_EQ (r.snrDb, 33.5f);
        EXPECT_EQ (r.ir, d.channels[0].ir);
        EXPECT_EQ (r.magDb, d.channels[0].magDb);
        EXPECT_EQ (r.phaseDeg, d.channels[0].phaseDeg);
        EXPECT_FALSE (r.polarityPositive);
    }
    EXPECT_TRUE (results[0].polarityCertain);
    EXPECT_FALSE (results[1].polarityCertain);

    // A session without channels also replaces what is there, which leaves the time-alignment
    // screen empty for the tests that follow.
    m.loadSessionResults (Session::Data());
    EXPECT_TRUE (m.getSweepPanel()->getResults().empty());
}

// The crossover-alignment screen pulls the time-alignment results each time it is shown.
TEST_F (MainScreen, CrossoverAlignmentPullsTheTimeAlignmentResults)
{
    auto& m = main();
    auto* align = m.getXoverAlignPanel();
    ASSERT_NE (align, nullptr);
    ASSERT_TRUE (align->getMeasured != nullptr);

    std::vector<SweepResult> results (2);
    results[0].id = "fl_tw";
    results[1].id = "fl_wf";
    for (auto& r : results)
    {
        r.magDb = { -3.0f, -1.0f, 0.0f, -2.0f };
        r.phaseDeg = { 0.0f, -30.0f, -60.0f, -90.0f };
        // Not the 48 kHz used elsewhere in these tests, so a rate filled in as a fixed number on
        // the way would be noticed.
        r.sampleRate = 96000.0;
        r.delayMs = 1.25f;
    }
    m.getSweepPanel()->loadResults (results);
    m.showPanel ("xoveralign");
    ASSERT_EQ (align->measured.size(), 2u);
    EXPECT_EQ (align->measured[0].id, "fl_tw");
    EXPECT_EQ (align->measured[0].name, m.getSweepPanel()->getResults()[0].name);
    EXPECT_EQ (align->measured[1].phaseDeg, results[1].phaseDeg);
    EXPECT_EQ (align->measured[1].magDb, results[1].magDb);
    EXPECT_EQ (align->measured[1].sampleRate, 96000.0);
    EXPECT_EQ (align->measured[1].delayMs, 1.25f);
    EXPECT_EQ (align->comboB.getSelectedId(), 2);

    m.getSweepPanel()->loadResults ({});
    // The screen fetches the list when it is shown, so it has to be left and opened again before
    // the emptied results can appear in it.
    m.showPanel ("rta");
    m.showPanel ("xoveralign");
    EXPECT_TRUE (align->measured.empty());
    m.showPanel ("device");
}

TEST_F (MainScreen, RecommendedBandsReachTheLiveEqualiserAndTheScreenStays)
{
    auto& m = main();
    auto* eq = m.getEQRecommendPanel();
    auto* liveEQ = dynamic_cast<LiveEQPanel*> (m.getLiveEQPanel());
    ASSERT_NE (liveEQ, nullptr);
    m.showPanel ("eq_recommend");

    // The bands are put in place by hand, so the test covers the route to the live equaliser and
    // not how recommendations are worked out.
    eq->bands = { { 100.0f, -4.5f, 1.5f, "Moderate" }, { 2000.0f, 2.0f, 1.0f, "Minor" } };
    eq->applyButton.triggerClick();
    // Waits for the status text, because the click is delivered later. The fit in the live
    // equaliser takes longer still and is awaited separately below.
    testsupport::runMessageLoopUntil ([&] { return eq->statusLabel.getText().isNotEmpty(); }, 1000);
    EXPECT_EQ (eq->statusLabel.getText(), "Applied 2 bands");
    EXPECT_EQ (m.getCurrentPanelId(), "eq_recommend");
    // The live equaliser's bands solved together follow the bands' correction (their
    // third-octave average): about -4.5 dB at 100 Hz and +2 dB at 2 kHz, flat far from both.
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return ! liveEQ->fitPending(); }, 10000));
    const std::vector<LiveEQFit::Bell> bells { { 100.0f, -4.5f, 1.5f }, { 2000.0f, 2.0f, 1.0f } };
    // Besides the two centres it samples 600 Hz between them and 25 Hz and 16 kHz far outside,
    // where a fit that spread its correction too widely would show. The equaliser has fixed bands
    // and can only approximate the bells, hence the tolerance of 1 dB.
    for (const double hz : { 100.0, 2000.0, 25.0, 600.0, 16000.0 })
        EXPECT_NEAR (GraphicEqualiser::responseDb (liveEQ->bandGains, hz, 48000.0), LiveEQFit::bellsThirdOctaveDb (bells, hz), 1.0) << hz;
    // An empty list takes the correction out again. The wait matters because a fit still under way
    // would otherwise finish in the middle of a later test on the same window.
    liveEQ->applyEqBands ({});
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return ! liveEQ->fitPending(); }, 10000));
}

TEST_F (MainScreen, CrossoverResponseIsTheLiveEqualisersOverlay)
{
    auto& m = main();
    auto* xover = m.getXoverPanel();
    auto* liveEQ = dynamic_cast<LiveEQPanel*> (m.getLiveEQPanel());
    ASSERT_NE (liveEQ, nullptr);
    m.getChannelsPanel()->setActiveChannels ({ "fl_wf" });
    m.showPanel ("xover");

    // The notification is synchronous, so the new response has reached the overlay when the call
    // returns. The low-pass is set to 250 Hz, and the last point of the curve lies far above that,
    // which is why it must be below -100 dB.
    xover->lpFreqSlider.setValue (250.0, juce::sendNotificationSync);
    ASSERT_EQ (liveEQ->xoverFreqs.size(), 8193u);
    EXPECT_EQ (liveEQ->xoverFreqs, xover->responseFreqs);
    EXPECT_EQ (liveEQ->xoverDb, xover->responseDb);
    EXPECT_LT (liveEQ->xoverDb.back(), -100.0f);

    // A reset channel has no filters, so the overlay must be exactly 0 dB at each point and not
    // merely close to it.
    xover->resetChannel();
    for (auto v : liveEQ->xoverDb)
        ASSERT_EQ (v, 0.0f);
}

TEST_F (MainScreen, SidebarTabBarAndHelpButtonRoutes)
{
    auto& m = main();

    m.getSidebar()->findRow ("spl")->triggerClick();
    testsupport::runMessageLoopUntil ([&] { return m.getCurrentPanelId() == "spl"; }, 1000);
    EXPECT_EQ (m.getCurrentPanelId(), "spl");
    EXPECT_EQ (m.getTabBar()->getCurrentIndex(), 3);

    // Counts starts of the guided mode as a difference, since other tests in the same window may
    // have started it already.
    const int starts = m.getAutoModeStarts();
    m.getSidebar()->findRow ("auto")->triggerClick();
    testsupport::runMessageLoopUntil ([&] { return m.getAutoModeStarts() > starts; }, 1000);
    EXPECT_EQ (m.getAutoModeStarts(), starts + 1);
    EXPECT_EQ (m.getCurrentPanelId(), "spl") << "auto is not a screen";
    EXPECT_TRUE (m.isAutoMode());
    // Leaving the guided mode gives the panel area back (its guide closes unanswered).
    ASSERT_NE (m.getAutoStatusBar(), nullptr);
    // Calling the handler directly acts at once, unlike triggerClick(). The loop below then closes
    // whatever the guided mode has left open, so that its box does not block the clicks that
    // follow.
    m.getAutoStatusBar()->getExitButton().onClick();
    while (auto* modal = juce::Component::getCurrentlyModalComponent())
        modal->exitModalState (0);
    testsupport::runMessageLoopFor (20);
    EXPECT_FALSE (m.isAutoMode());
    // The same 728 pixels as in the layout test: nothing of the guided mode's bar may remain in
    // the panel area.
    EXPECT_EQ (m.getPanelArea().getHeight(), 900 - 172);

    // A click on the highlighted tab shows the group's first screen again.
    auto& tabs = *m.getTabBar();
    // Tab 3 is already highlighted, because "spl" belongs to its group. The press must still act,
    // and it leads to the group's first screen, "rta", not back to "spl".
    tabs.mouseDown (mouseEventAt (tabs, tabs.getTabBounds (3).getCentre().toFloat()));
    EXPECT_EQ (m.getCurrentPanelId(), "rta");
    tabs.mouseDown (mouseEventAt (tabs, tabs.getTabBounds (5).getCentre().toFloat()));
    EXPECT_EQ (m.getCurrentPanelId(), "session");

    // "?" toggles the information strip over the top of the panel area.
    m.getHelpButton().triggerClick();
    testsupport::runMessageLoopUntil ([&] { return m.isMenuInfoShown(); }, 1000);
    EXPECT_TRUE (m.getMenuInfo()->isVisible());
    EXPECT_TRUE (m.getHelpButton().getToggleState());
    auto* info = findPanelInfo ("session");
    const int preferred = m.getMenuInfo()->getPreferredHeight (1176);
    // The strip takes the height its text needs, but at least 70 pixels and at most 728 - 40 =
    // 688, so that a part of the screen below stays visible.
    EXPECT_EQ (m.getMenuInfo()->getBounds(), juce::Rectangle<int> (248, 80, 1176, juce::jlimit (70, 728 - 40, preferred)));
    EXPECT_EQ (m.getMenuInfo()->getBody(), info->description);

    m.showPanel ("imaging"); // a long guide: the strip stops 40 pixels above the panel area's bottom
    EXPECT_EQ (m.getMenuInfo()->getHeight(), juce::jlimit (70, 688, m.getMenuInfo()->getPreferredHeight (1176)));
    EXPECT_TRUE (m.getMenuInfo()->isVisible());

    m.getHelpButton().triggerClick();
    testsupport::runMessageLoopUntil ([&] { return ! m.isMenuInfoShown(); }, 1000);
    EXPECT_FALSE (m.getMenuInfo()->isVisible());
    EXPECT_FALSE (m.getHelpButton().getToggleState());
}

TEST_F (MainScreen, FooterShowsTheDeviceOrOnlyTheVersion)
{
    // The rate is shown in whole kilohertz, so 44100 reads 44 and 88200.9 reads 88. Without a
    // device the rate and the buffer size are left out altogether, whatever numbers are passed.
    EXPECT_EQ (MainComponent::footerText (false, 0.0, 0), "Tolm v0.4.6  |  JUCE");
    EXPECT_EQ (MainComponent::footerText (true, 48000.0, 512), "48 kHz  |  512 buf  |  Tolm v0.4.6  |  JUCE");
    EXPECT_EQ (MainComponent::footerText (true, 44100.0, 256), "44 kHz  |  256 buf  |  Tolm v0.4.6  |  JUCE");
    EXPECT_EQ (MainComponent::footerText (true, 88200.9, 64), "88 kHz  |  64 buf  |  Tolm v0.4.6  |  JUCE");

    auto& m = main();
    // The timer's work is done by hand, so the footer is up to date at once. The machine running
    // the test may or may not have an audio device, so the expected text is built from what the
    // engine has open.
    m.timerCallback();
    auto* device = m.getEngine().deviceManager.getCurrentAudioDevice();
    const auto expected = device != nullptr
                            ? MainComponent::footerText (true, device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples())
                            : MainComponent::footerText (false, 0.0, 0);
    EXPECT_EQ (m.getFooterLabel().getText(), expected);
}

TEST_F (MainScreen, SnapshotOfTheMainScreen)
{
    auto& m = main();
    m.getChannelsPanel()->setActiveChannels ({ "fl_tw" });
    m.showPanel ("xover");
    m.getHelpButton().triggerClick();
    testsupport::runMessageLoopUntil ([&] { return m.isMenuInfoShown(); }, 1000);

    auto image = snapshot (m);
    savePng (image, "mainwindow");

    // The separator colour has an alpha of 0x99, or 60 %, so over black its 0x38 (56) comes out at
    // about 34. That is why the test compares with the blended colour and not with the plain one.
    const auto line = blend (juce::Colours::black, juce::Colour (0x9938383a));
    EXPECT_TRUE (closeTo (image.getPixelAt (1000, 47), line, 2)) << "upper separator";
    EXPECT_TRUE (closeTo (image.getPixelAt (240, 47), line, 2));
    EXPECT_TRUE (closeTo (image.getPixelAt (240, 900 - 24), line, 2)) << "lower separator (under the tab bar elsewhere)";
    EXPECT_TRUE (closeTo (image.getPixelAt (240, 30), juce::Colours::black, 1));
    // The sidebar highlights xover (orange), the tab bar its first step (blue).
    EXPECT_GT (countPixels (image, { 0, 72, 232, 400 }, [] (juce::Colour c) { return closeTo (c, juce::Colour (0xffff9f0a), 3); }), 400);
    // 196 pixels is a sixth of the tab bar's width of 1176, so the region covers the first step
    // and a blue highlight further right does not count.
    EXPECT_GT (countPixels (image, { 248, 824, 196, 68 }, [] (juce::Colour c) { return closeTo (c, juce::Colour (0xff0a84ff), 3); }), 300);
    // The title "Crossover / EQ" in white, and the strip's accent title.
    EXPECT_GT (countPixels (image, { 248, 28, 300, 36 }, [] (juce::Colour c) { return c.getBrightness() > 0.9f; }), 200);
    // The strip begins at (248, 80), so this region lies 16 pixels in and 12 down from its corner,
    // where the title is. The wider colour tolerance lets in the softened edges of the letters.
    EXPECT_GT (countPixels (image, { 264, 92, 300, 28 }, [] (juce::Colour c) { return closeTo (c, juce::Colour (0xff0a84ff), 12); }), 50);
}

//==============================================================================
TEST (MainComponentAlone, EdgeSizesAndTheCalibrationReload)
{
    useProgramFonts();
    useScratchSettings();
    auto& levels = ReferenceLevels::getInstance();

    // A remembered calibration that is gone is forgotten; one that loads is kept.
    levels.setMicCalPath (testsupport::scratchDir ("missing-cal").getChildFile ("gone.txt").getFullPathName());
    {
        MainComponent m;
        // Building the component tried the stored path, found no file and cleared the setting, so
        // the next start does not try it again.
        EXPECT_EQ (levels.getMicCalPath(), "");
        EXPECT_FALSE (MicCalibration::getInstance().isLoaded());

        // The smallest size at which the layout still comes out even: 264 - 248 - 16 = 0 wide and
        // 172 - 172 = 0 high. The footer keeps its distance from the right edge and so goes
        // negative, 264 - 336 = -72, while the widths must stop at zero.
        m.setSize (264, 172);
        EXPECT_EQ (m.getPanelArea(), juce::Rectangle<int> (248, 80, 0, 0));
        EXPECT_EQ (m.getFooterLabel().getX(), -72);
        EXPECT_EQ (m.getTabBar()->getWidth(), 0);
        EXPECT_EQ (m.getCurrentPanel()->getWidth(), 0);

        m.setSize (150, 60);
        // At a height of 60 the tab bar would start at 60 - 76 = -16. It is held at 0 and keeps
        // its bottom 8 pixels above the edge, which leaves 52 of its 68 pixels.
        EXPECT_EQ (m.getTabBar()->getBounds(), juce::Rectangle<int> (248, 0, 0, 52));
        auto image = m.createComponentSnapshot (m.getLocalBounds());
        EXPECT_TRUE (closeTo (image.getPixelAt (149, 47), juce::Colours::black, 1)) << "no upper line at 200 pixels or less";

        m.setSize (1100, 700);
        // An ordinary size for comparison: 1100 - 264 = 836 wide and 700 - 172 = 528 high.
        EXPECT_EQ (m.getPanelArea(), juce::Rectangle<int> (248, 80, 836, 528));

        // Without a device the footer is the version alone.
        m.getEngine().deviceManager.closeAudioDevice();
        m.timerCallback();
        EXPECT_EQ (m.getFooterLabel().getText(), "Tolm v0.4.6  |  JUCE");
    }

    auto cal = testsupport::scratchDir ("good-cal").getChildFile ("mic.txt");
    cal.replaceWithText ("20 -1.5\n100 0\n1000 0\n10000 1.0\n20000 2.0\n");
    levels.setMicCalPath (cal.getFullPathName());
    {
        // A second component is needed, because the stored path is loaded while the component is
        // built.
        MainComponent m;
        EXPECT_EQ (levels.getMicCalPath(), cal.getFullPathName());
        EXPECT_TRUE (MicCalibration::getInstance().isLoaded());
    }
    // The calibration is one object for the whole program, so it is cleared for the tests that
    // follow. As the next line checks, clearing it also forgets the stored path.
    MicCalibration::getInstance().clear();
    EXPECT_EQ (levels.getMicCalPath(), "");
}

TEST (MainComponentAlone, StartsWithNoChannelAndPushesAStoredCalibrationToTheLiveScreens)
{
    useProgramFonts();
    useScratchSettings();
    auto& levels = ReferenceLevels::getInstance();

    // Both cases store the same offset of 93.5 dB and differ only in the flag. The screens must
    // therefore go by the flag: without it they use 0 dB, although an offset is there.
    struct Case { bool calibrated; const char* splLabel; };
    for (auto& c : { Case { true, "Cal offset: 93.5 dB  (Reference Level)" }, Case { false, "Not calibrated" } })
    {
        SCOPED_TRACE (c.calibrated);
        levels.micCalibrated = c.calibrated;
        levels.micCalOffset = 93.5f;

        // A new component in each pass, since the stored values are handed to the screens during
        // construction.
        MainComponent m;
        auto* spl = dynamic_cast<SPLPanel*> (m.findPanel ("spl"));
        auto* rta = dynamic_cast<RTAPanel*> (m.findPanel ("rta"));
        auto* liveEQ = dynamic_cast<LiveEQPanel*> (m.findPanel ("liveeq"));
        ASSERT_NE (spl, nullptr);
        ASSERT_NE (rta, nullptr);
        ASSERT_NE (liveEQ, nullptr);

        EXPECT_EQ (spl->calibrationLabel.getText(), c.splLabel);
        EXPECT_FLOAT_EQ (spl->calOffsetDb, c.calibrated ? 93.5f : 0.0f);
        EXPECT_EQ (rta->calibrated, c.calibrated);
        EXPECT_FLOAT_EQ (rta->calOffsetDb, c.calibrated ? 93.5f : 0.0f);
        EXPECT_TRUE (liveEQ->enabledChannels.empty()) << "the channel selection is not kept between runs";

        auto* meter = dynamic_cast<SoundMeterPanel*> (m.findPanel ("soundmeter"));
        ASSERT_NE (meter, nullptr);
        EXPECT_FLOAT_EQ (meter->getSplOffset(), c.calibrated ? 93.5f : 0.0f);
        EXPECT_TRUE (meter->isRunning()) << "the sound meter measures from start-up";

        // A calibration set or cleared on the reference-level screen reaches the meter.
        auto* reference = dynamic_cast<ReferenceLevelPanel*> (m.findPanel ("reflevel"));
        ASSERT_NE (reference, nullptr);
        ASSERT_TRUE (reference->onCalibrationChanged != nullptr);
        reference->onCalibrationChanged (101.25f, true);
        EXPECT_FLOAT_EQ (meter->getSplOffset(), 101.25f);
        // The bench's magnitude is a transfer function, which the microphone's SPL offset
        // does not change: its own offset stays the user's.
        EXPECT_EQ (meter->getOffsetText(), "0.00dB");
        // The offset is passed again, but with the flag off it must not be used, and the meter
        // goes back to 0 dB.
        reference->onCalibrationChanged (101.25f, false);
        EXPECT_FLOAT_EQ (meter->getSplOffset(), 0.0f);
    }

    // These settings belong to one object shared by the whole program; left as they are, they
    // would calibrate the components that later tests build.
    levels.micCalibrated = false;
    levels.micCalOffset = ReferenceLevels::defaultMicCalOffset;
}

TEST (MainComponentAlone, ARegistryRowIsAllANewScreenNeeds)
{
    useProgramFonts();
    useScratchSettings();

    // A screen that no file of the shell names: one row, with its own factory.
    ScreenRegistry::Row row;
    // The id has to match the lookups below exactly. The section decides where the sidebar lists
    // the row, and the tab index, counted from 0, decides which tab lights up.
    row.id = "newscreen";
    row.sidebarLabel = "New Screen";
    row.section = "5. Verify";
    row.tab = 4;
    row.title = "New Screen Title";
    row.guideTitle = "New Screen Guide";
    row.guide = utf8 ("[개요]\n새 화면입니다.");
    // The registry's factory is handed the engine; a placeholder has no use for it. The component
    // calls the factory while it is built, which is why the panel is found before it was ever
    // shown.
    row.make = [] (AudioEngine&) { return std::make_unique<PlaceholderPanel> ("newscreen", "New Screen", ""); };
    const auto registry = ScreenRegistry::program().withRow (row);

    MainComponent m (registry);
    auto* screen = dynamic_cast<PlaceholderPanel*> (m.findPanel ("newscreen"));
    ASSERT_NE (screen, nullptr);
    EXPECT_EQ (screen->getParentComponent(), &m);
    EXPECT_FALSE (screen->isVisible());

    // The sidebar lists it at the end of its section, and a click on it opens it.
    auto& items = m.getSidebar()->getItems();
    auto at = std::find_if (items.begin(), items.end(), [] (auto& item) { return item.id == "newscreen"; });
    ASSERT_NE (at, items.end());
    EXPECT_EQ (at->label, "New Screen");
    EXPECT_EQ (at->section, "5. Verify");
    // "impedance" is the last of the section's own rows, so the new one was placed behind it.
    // Stepping back from the position found is valid only because the new row is not the first in
    // the list.
    EXPECT_EQ ((at - 1)->id, "impedance");
    // 29 screens, the new one, and the "auto" row, which starts the guided mode and has no screen.
    EXPECT_EQ (m.getSidebar()->getNumRows(), 31);
    m.getSidebar()->findRow ("newscreen")->triggerClick();
    testsupport::runMessageLoopUntil ([&] { return m.getCurrentPanel() == screen; }, 1000);

    EXPECT_EQ (m.getCurrentPanel(), screen);
    EXPECT_TRUE (screen->isVisible());
    EXPECT_EQ (screen->getBounds(), m.getPanelArea());
    EXPECT_EQ (m.getTitleLabel().getText(), "New Screen Title");
    EXPECT_EQ (m.getBreadcrumbLabel().getText(), "5. Verify  /  New Screen Title");
    EXPECT_TRUE (m.getSidebar()->findRow ("newscreen")->getToggleState());
    EXPECT_EQ (m.getTabBar()->getCurrentIndex(), 4) << "the tab of its group";
    EXPECT_EQ (m.getMenuInfo()->getTitle(), "New Screen Guide");
    EXPECT_EQ (m.getMenuInfo()->getBody(), row.guide);

    // Leaving it stops it; the tab of its group still opens the group's first screen.
    m.showPanel ("device");
    // An exact count is possible here because the component is this test's own and the screen was
    // shown and left once.
    EXPECT_EQ (screen->getStopCount(), 1);
    EXPECT_FALSE (screen->isVisible());
    EXPECT_EQ (m.getTabBar()->getTabs()[4].id, "thd");
}

//==============================================================================
// On the test run's JACK server (dummy backend, 48 kHz, periods of testJackPeriod()).
TEST (MainComponentOnJack, FooterShowsTheDeviceAndClosingStopsItBeforeAnyScreenGoes)
{
    // The test needs a running JACK server; where there is none it is skipped with the reason and
    // does not fail.
    if (const auto why = testsupport::jackSkipReason (false); why.isNotEmpty())
        GTEST_SKIP() << why;
    useProgramFonts();
    useScratchSettings();

    // Records, in order, when the device stops and when a screen is deleted.
    struct Probe : juce::AudioIODeviceCallback, juce::ComponentListener
    {
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                               int numSamples, const juce::AudioIODeviceCallbackContext&) override
        {
            // Each callback must fill its whole output. The probe plays nothing, so it writes
            // silence and leaves the sound of the other callbacks unchanged.
            clearOutputs (outputs, numOutputs, numSamples);
            ++blocks;
        }
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override                              { add ("device stopped"); }
        void componentBeingDeleted (juce::Component& c) override       { add ("deleted " + c.getName().toStdString()); }

        void add (const std::string& event)
        {
            // The device may report its stop from another thread than the one that deletes the
            // screens, so the list is guarded.
            const std::lock_guard<std::mutex> lock (mutex);
            events.push_back (event);
        }

        std::mutex mutex;
        std::vector<std::string> events;
        std::atomic<int> blocks { 0 };
    } probe;

    // Held by pointer so that the test decides when it is destroyed. The probe is declared earlier
    // and thus outlives the component even when a failed assertion ends the test early.
    auto m = std::make_unique<MainComponent>();
    auto& manager = m->getEngine().deviceManager;
    const auto error = testsupport::openJackDevice (manager);
    ASSERT_TRUE (error.isEmpty()) << error;

    // The footer follows the open device (the device manager's change message).
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { return m->getFooterLabel().getText().startsWith ("48 kHz"); }, 2000));
    EXPECT_EQ (m->getFooterLabel().getText(),
               "48 kHz  |  " + juce::String (testsupport::testJackPeriod()) + " buf  |  Tolm v0.4.6  |  JUCE");

    // The pink-noise screen plays through a callback of its own while the window closes.
    m->showPanel ("pinknoise");
    auto* pink = dynamic_cast<PinkNoisePanel*> (m->findPanel ("pinknoise"));
    ASSERT_NE (pink, nullptr);
    pink->startButton.onClick();
    ASSERT_TRUE (pink->running);

    manager.addAudioCallback (&probe);
    // Waits until several blocks have gone through, so that the later check for silence after
    // closing starts from a device that was really running.
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return probe.blocks.load() > 4; }, 3000)) << "the device runs";
    for (auto* id : { "pinknoise", "liveeq", "manual" })
    {
        // The probe records a deleted screen by its component name, so the name is set to the id
        // first.
        m->findPanel (id)->setName (id);
        m->findPanel (id)->addComponentListener (&probe);
    }

    // Destroys the whole component while the pink-noise screen is still playing. The device has to
    // stop first, or the audio thread could call into a screen that is already gone.
    m = nullptr;

    // One stop and three deletions. The order of the last two follows from the checks: with
    // "manual" first and "liveeq" last, "pinknoise" must come between them.
    ASSERT_EQ (probe.events.size(), 4u);
    EXPECT_EQ (probe.events[0], "device stopped") << "the device closes before the first screen goes";
    EXPECT_EQ (probe.events[1], "deleted manual") << "screens go in reverse order of creation";
    EXPECT_EQ (probe.events[3], "deleted liveeq");
    // After the device has closed, no further block may arrive. The pause gives a callback that
    // was still running time to show itself.
    const int blocksAtClose = probe.blocks.load();
    juce::Thread::sleep (50);
    EXPECT_EQ (probe.blocks.load(), blocksAtClose);
}
