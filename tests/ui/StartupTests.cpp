/*
 * Runs the start-up path from the splash through the mode choice to the main window, first one
 * window at a time and then through the application object. Splash ticks and card clicks are
 * called by hand, so their results do not depend on real time, while a mode choice is posted and
 * takes effect when a test pumps the message loop. The windows are found by type in the desktop's
 * list of top-level windows, which the tests share, so each test has to leave that list clear for
 * the next. One test moves the real X pointer instead and waits for the server to agree with the
 * framework about the window's position.
 */
#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "app/MainWindow.h"
#include "app/ModeSelectContent.h"
#include "app/ModeSelectDialog.h"
#include "app/SplashScreen.h"
#include "platform/SingleInstanceLock.h"
#include "tests/ui/MessageLoop.h"
#include "tests/ui/ShellAppSupport.h"
#include "tests/ui/ShellTestSupport.h"
#include "tests/ui/StartupTestSupport.h"
#include "tests/ui/XServerSupport.h"

#include <optional>

using namespace shelltest;

namespace
{
    // Fonts and settings are set before a test opens its first window. Locals of the test body,
    // such as the application, are destroyed before TearDown runs, so the windows closed there
    // outlive them.
    class Startup : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            useProgramFonts();
            useScratchSettings();
        }

        // Finds leftover splash and mode windows by type and deletes them, so a test may leave
        // them open but must not keep one in an owning pointer. Main windows are not covered: the
        // application or the test's own unique_ptr has to take them down.
        void TearDown() override { closeStartupWindows(); }

        static juce::Rectangle<int> userArea()
        {
            // The user area leaves out taskbars and docks, so it can be smaller than the display
            // and have another centre.
            return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
        }
    };
}

//==============================================================================
TEST_F (Startup, SplashOpensCentredOnTopWithoutTitleBar)
{
    auto* splash = new SplashScreen();
    // From here on no tick comes from the real timer, so the splash cannot finish and delete
    // itself in the middle of the checks.
    splash->stopTimer();
    juce::Component::SafePointer<SplashScreen> safe (splash);

    EXPECT_TRUE (splash->isOnDesktop());
    EXPECT_TRUE (splash->isVisible());
    EXPECT_TRUE (splash->isAlwaysOnTop());
    EXPECT_FALSE (splash->isUsingNativeTitleBar());
    EXPECT_EQ (splash->getTitleBarHeight(), 0);
    EXPECT_EQ (splash->getName(), "Tolm");
    EXPECT_EQ (splash->getWidth(), 480);
    EXPECT_EQ (splash->getHeight(), 320);
    // One pixel of slack, because halving an odd width or height rounds.
    EXPECT_LE (splash->getScreenBounds().getCentre().getDistanceFrom (userArea().getCentre()), 1);

    // The safe pointer turns null once the splash is deleted, and deleting null does nothing, so
    // this cannot free it twice.
    delete safe.getComponent();
}

// The bar's track is 320 px wide, so at 4 px a tick it is full after 80 ticks. Ticks 81 to 89
// leave it full, and the 90th reports the end and deletes the splash.
TEST_F (Startup, SplashBarGrowsFourPixelsATickAndFinishesOnceAtNinety)
{
    auto* splash = new SplashScreen();
    splash->stopTimer();
    juce::Component::SafePointer<SplashScreen> safe (splash);
    int finished = 0;
    bool existedDuringCallback = false;
    // Records whether the splash is still alive inside the callback; afterwards it would be too
    // late to tell.
    splash->onFinished = [&] { ++finished; existedDuringCallback = safe != nullptr; };

    const auto start = juce::Colour (0xff00c9a7), end = juce::Colour (0xff7c3aed), track = juce::Colour (0xff1a2a40);

    for (int i = 0; i < 40; ++i)
        splash->timerCallback();
    // 40 ticks of 4 px make 160 of 320 px.
    EXPECT_FLOAT_EQ (splash->getProgress(), 0.5f);
    auto half = snapshot (*splash);
    savePng (half, "splash-half");

    // The bar ends at x = 80 + 160; its gradient is fixed to the whole track.
    EXPECT_TRUE (closeTo (half.getPixelAt (82, 285), start.interpolatedWith (end, 2.0f / 320.0f), 4));
    // x = 236 is 156 px into the track, so the blend is 156 / 320, about 0.49. A gradient
    // stretched over the filled part alone would give 156 / 160, about 0.98, and fail here.
    EXPECT_TRUE (closeTo (half.getPixelAt (236, 285), start.interpolatedWith (end, 156.0f / 320.0f), 4));
    // 244 lies 4 px past the bar's end at 240, and 398 lies 2 px inside the track's end at 400, so
    // both show the bare track.
    EXPECT_TRUE (closeTo (half.getPixelAt (244, 285), track, 2));
    EXPECT_TRUE (closeTo (half.getPixelAt (398, 285), track, 2));
    // The picture in (160, 30, 160, 160) and the white-ish product name below it.
    EXPECT_GT (countPixels (half, { 160, 30, 160, 160 }, [] (juce::Colour c) { return c.getSaturation() > 0.5f && c.getBrightness() > 0.5f; }), 2000);
    EXPECT_GT (countPixels (half, { 0, 200, 480, 28 }, [] (juce::Colour c) { return c.getBrightness() > 0.85f; }), 100);

    // 49 more ticks bring the total to 89. Uncapped, 89 x 4 px would be 356, so a progress of
    // exactly 1 also shows that the bar stops at the track's end.
    for (int i = 40; i < 89; ++i)
        splash->timerCallback();
    EXPECT_FLOAT_EQ (splash->getProgress(), 1.0f);
    EXPECT_EQ (finished, 0);
    auto full = snapshot (*splash);
    savePng (full, "splash");
    EXPECT_TRUE (closeTo (full.getPixelAt (396, 285), start.interpolatedWith (end, 316.0f / 320.0f), 4));

    // The 90th tick deletes the splash, so after this line the raw pointer dangles and only the
    // safe pointer may be asked.
    splash->timerCallback();
    EXPECT_EQ (finished, 1);
    EXPECT_TRUE (existedDuringCallback) << "the next window opens before the splash goes";
    EXPECT_EQ (safe.getComponent(), nullptr) << "deleted itself";
}

TEST_F (Startup, ClosingTheSplashQuitsInsteadOfLeavingNoWindow)
{
    // Created before the splash is closed, since the close request is counted on the application.
    ScopedTestApplication app;
    auto* splash = new SplashScreen();
    int finished = 0;
    splash->onFinished = [&] { ++finished; };

    splash->closeButtonPressed();
    EXPECT_EQ (app->quitRequests, 1);
    EXPECT_FALSE (splash->isTimerRunning());
    EXPECT_FALSE (splash->isVisible());
    // A late callback would arrive through the message loop, so the count is read after the loop
    // has had time to deliver one.
    testsupport::runMessageLoopFor (100);
    EXPECT_EQ (finished, 0) << "the mode choice does not open while quitting";
    // Closing only stops and hides the splash; it deletes itself at the end of its ticks, which is
    // never reached here.
    delete splash;
}

//==============================================================================
TEST_F (Startup, ModeWindowIsBorderlessWithTwoCards)
{
    ModeSelectDialog::show ([] (bool) {});
    auto* window = findTopLevel<ModeWindow>();
    // Ends the test at once on failure, because the next line dereferences the window.
    ASSERT_NE (window, nullptr);
    auto* content = dynamic_cast<ModeSelectContent*> (window->getContentComponent());
    ASSERT_NE (content, nullptr);

    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isAlwaysOnTop());
    // Transparent where a compositor allows it (elsewhere the rounded corners show black).
    EXPECT_EQ (window->isOpaque(), ! juce::Desktop::canUseSemiTransparentWindows());
    EXPECT_EQ (window->getBounds().getWidth(), 900);
    EXPECT_EQ (window->getBounds().getHeight(), 620);
    EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (0, 0, 900, 620));
    EXPECT_LE (window->getScreenBounds().getCentre().getDistanceFrom (userArea().getCentre()), 1);

    // The cards share the width as 40 + 400 + 20 + 400 + 40 = 900. Vertically they start at 176
    // and end at 568, which leaves 52 below them in the 620 px window.
    EXPECT_EQ (content->autoCard->getBounds(), juce::Rectangle<int> (40, 176, 400, 392));
    EXPECT_EQ (content->manualCard->getBounds(), juce::Rectangle<int> (460, 176, 400, 392));
    // In the card's own coordinates: 26 px free at either side of the 348 px bar, and 392 - (324 +
    // 44) = 24 px below it.
    EXPECT_EQ (content->autoCard->getActionBarBounds(), juce::Rectangle<int> (26, 324, 348, 44));
    EXPECT_EQ (content->autoCard->tag, utf8 ("추천"));
    EXPECT_TRUE (content->manualCard->tag.isEmpty());
    EXPECT_EQ (content->manualCard->title, utf8 ("메뉴얼 모드"));
    EXPECT_EQ (content->autoCard->bullets.size(), 3);

    // The margins stay and the cards take the rest: (300 - 80 - 20) / 2 = 100 wide, the second at
    // 40 + 100 + 20 = 160, and 300 - 176 - 52 = 72 high.
    content->setSize (300, 300);
    EXPECT_EQ (content->autoCard->getWidth(), 100);
    EXPECT_EQ (content->manualCard->getX(), 160);
    EXPECT_EQ (content->autoCard->getHeight(), 72);
}

TEST_F (Startup, ModeWindowSnapshotShowsAccentsAndHangul)
{
    ModeSelectDialog::show ([] (bool) {});
    auto* content = dynamic_cast<ModeSelectContent*> (findTopLevel<ModeWindow>()->getContentComponent());
    ASSERT_NE (content, nullptr);
    // Set directly, so the picture does not depend on where the real pointer happens to be. The
    // AUTO card stays unhovered for comparison.
    content->manualCard->hovered = true;

    auto image = snapshot (*content);
    savePng (image, "modewindow");

    // The AUTO card's pill in its green, at (40 + 310, 176 + 37), 62 x 24.
    EXPECT_TRUE (closeTo (image.getPixelAt (40 + 310 + 31 + 18, 176 + 37 + 3), juce::Colour (0xff34d399)));
    // The manual card has no pill: card body there.
    EXPECT_FALSE (closeTo (image.getPixelAt (460 + 310 + 31 + 18, 176 + 37 + 3), juce::Colour (0xff0a84ff), 40));
    // Action bars: the hovered manual card in full blue, the AUTO card's green at 0x4c.
    EXPECT_TRUE (closeTo (image.getPixelAt (460 + 26 + 8, 176 + 324 + 22), juce::Colour (0xff0a84ff)));
    // 0x4c is 76 of 255, about 0.3. The accent 34d399 then adds about 63 to green but only about
    // 15 to red, so a margin of 20 tells it from a grey bar.
    const auto autoBar = image.getPixelAt (40 + 26 + 8, 176 + 324 + 22);
    EXPECT_GT (autoBar.getGreen(), autoBar.getRed() + 20) << "muted green";
    EXPECT_LT (autoBar.getBrightness(), 0.5f);
    // Icon circles with their letters in the accent.
    EXPECT_GT (countPixels (image, { 40 + 28, 176 + 26, 46, 46 }, [] (juce::Colour c) { return closeTo (c, juce::Colour (0xff34d399), 20); }), 40);

    // Title "무엇부터 시작할까요?" in white; it is not drawn as boxes.
    const auto background = image.getPixelAt (600, 110);
    // The background sample at x = 600 lies right of the title's box, which ends at 440, so it
    // holds no ink.
    const auto title = inkMask (image, { 40, 98, 400, 40 }, background);
    EXPECT_GT (title.size(), 300);
    // DejaVu Sans has no Hangul, so its rendering stands for the failed case that the program's
    // own font must differ from.
    const auto words = renderText (utf8 ("무엇부터 시작할까요?"), Fonts::sans (30.0f, true), 400, 44);
    const auto boxes = renderText (utf8 ("무엇부터 시작할까요?"), juce::Font ("DejaVu Sans", 30.0f, juce::Font::bold), 400, 44);
    EXPECT_FALSE (sameImage (words, boxes));
    // The two card titles differ in shape.
    EXPECT_NE (inkMask (image, { 40 + 28 + 60, 176 + 88, 100, 30 }, image.getPixelAt (40 + 300, 176 + 100)),
               inkMask (image, { 460 + 28 + 60, 176 + 88, 100, 30 }, image.getPixelAt (460 + 300, 176 + 100)));
}

// A click only posts the choice. The window therefore survives until the loop runs, which is what
// lets this test keep clicking cards of the same content.
TEST_F (Startup, FirstCardChoiceWinsAndArrivesAfterTheWindowIsGone)
{
    std::vector<bool> choices;
    bool windowGoneAtCallback = false;
    ModeSelectDialog::show ([&] (bool autoMode)
    {
        // Looked up inside the callback, because the order of the two events matters: whatever the
        // callback opens must not meet the old mode window.
        windowGoneAtCallback = findTopLevel<ModeWindow>() == nullptr;
        choices.push_back (autoMode);
    });
    auto* content = dynamic_cast<ModeSelectContent*> (findTopLevel<ModeWindow>()->getContentComponent());
    ASSERT_NE (content, nullptr);

    clickCard (*content->manualCard);
    clickCard (*content->manualCard);   // a double click
    clickCard (*content->autoCard);     // and a late second choice
    EXPECT_TRUE (choices.empty()) << "posted, not called at once";

    // All three clicks are in before the first message runs, so a choice posted for each would
    // give three entries here.
    testsupport::runMessageLoopFor (100);
    ASSERT_EQ (choices.size(), 1u);
    // False means manual, the first card clicked; the later click on the AUTO card has not
    // replaced it.
    EXPECT_FALSE (choices[0]);
    EXPECT_TRUE (windowGoneAtCallback);
}

// A click counts when the press and the release are both over the card. Positions are local to the
// card, so x = -10 is just outside its left edge.
TEST_F (Startup, AutoCardChoosesAutoAndAPressReleasedOutsideDoesNothing)
{
    std::optional<bool> choice;
    ModeSelectDialog::show ([&] (bool autoMode) { choice = autoMode; });
    auto* content = dynamic_cast<ModeSelectContent*> (findTopLevel<ModeWindow>()->getContentComponent());
    ASSERT_NE (content, nullptr);
    auto& card = *content->autoCard;

    const juce::Point<float> p (100.0f, 100.0f);
    card.mouseEnter (mouseEventAt (card, p, {}));
    card.mouseDown (mouseEventAt (card, p));
    EXPECT_TRUE (card.pressed);
    // The framework sends no mouseExit while the button is held; the exit follows the release.
    card.mouseUp (mouseEventAt (card, { -10.0f, 100.0f }));
    card.mouseExit (mouseEventAt (card, { -10.0f, 100.0f }, {}));
    EXPECT_FALSE (card.pressed);
    EXPECT_FALSE (card.hovered);
    // Gives a wrongly posted choice time to arrive, so that the empty result below means
    // something.
    testsupport::runMessageLoopFor (50);
    EXPECT_FALSE (choice.has_value());
    EXPECT_NE (findTopLevel<ModeWindow>(), nullptr);

    // The abandoned press must leave no state behind that blocks a proper click on the same card.
    clickCard (card);
    testsupport::runMessageLoopUntil ([&] { return choice.has_value(); }, 1000);
    ASSERT_TRUE (choice.has_value());
    EXPECT_TRUE (*choice);
    EXPECT_EQ (findTopLevel<ModeWindow>(), nullptr);
}

// The posted choice outlives the window it came from, so it has to notice that the window is gone
// and drop out.
TEST_F (Startup, ModeWindowDeletedElsewhereNeverReportsAChoice)
{
    int calls = 0;
    ModeSelectDialog::show ([&] (bool) { ++calls; });
    auto* window = findTopLevel<ModeWindow>();
    auto* content = dynamic_cast<ModeSelectContent*> (window->getContentComponent());
    clickCard (*content->autoCard);
    delete window; // as at shutdown, before the posted choice runs
    testsupport::runMessageLoopFor (50);
    EXPECT_EQ (calls, 0);
}

TEST_F (Startup, ClosingTheModeWindowQuits)
{
    ScopedTestApplication app;
    int calls = 0;
    ModeSelectDialog::show ([&] (bool) { ++calls; });
    auto* window = findTopLevel<ModeWindow>();
    window->closeButtonPressed();
    EXPECT_EQ (app->quitRequests, 1);
    testsupport::runMessageLoopFor (50);
    // Closing is not a choice: neither mode may be reported, or a main window would open while the
    // application quits.
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (app->getMainWindow(), nullptr);
}

namespace
{
    // Pumps the message loop until the window stands at the given screen position both in
    // the framework and in the X server's answer (a drag moves the window while the pointer
    // moves: a motion the server takes before it has moved the window is placed against
    // the old position). Generous bound: a busy machine takes its time. Describes what it
    // saw when the window did not get there.
    ::testing::AssertionResult windowReaches (juce::Component::SafePointer<ModeWindow>& window, juce::Point<int> expected)
    {
        // Stays empty while the server reports no position. An empty optional equals no point, so
        // the wait goes on until there is a real answer.
        std::optional<juce::Point<int>> onServer;
        const bool reached = testsupport::runMessageLoopUntil ([&]
        {
            // Returning true ends the wait at once instead of running out the 20 seconds.
            if (window == nullptr)
                return true;
            onServer = xserver::windowPosition (*window);
            return window->getScreenPosition() == expected && onServer == expected;
        }, 20000);
        // Has to come before the check of the result, because a deleted window also ends the wait
        // with true. The message further down reads the window as well.
        if (window == nullptr)
            return ::testing::AssertionFailure() << "the window was deleted";
        if (reached)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "expected the window at " << expected.toString() << ", the window has "
                                             << window->getScreenPosition().toString() << ", the X server "
                                             << (onServer ? onServer->toString() : juce::String ("(not shown)"));
    }
}

// Positions are screen coordinates built from the window's place at the start, so each drag has to
// be followed to its end before the next point is worked out.
TEST_F (Startup, RealMouseDragsTheWindowByItsBackgroundButNotByACard)
{
    xserver::Pointer pointer;
    ASSERT_TRUE (pointer.available()) << "no display, or libXtst.so.6 (xdotool's) is missing";

    std::optional<bool> choice;
    ModeSelectDialog::show ([&] (bool autoMode) { choice = autoMode; });
    juce::Component::SafePointer<ModeWindow> window (findTopLevel<ModeWindow>());
    ASSERT_NE (window, nullptr);
    auto* content = dynamic_cast<ModeSelectContent*> (window->getContentComponent());
    ASSERT_NE (content, nullptr);
    const auto start = window->getScreenPosition();
    ASSERT_TRUE (windowReaches (window, start)) << "the window was not shown";

    // Drag the header (above the cards) by (30, 20), in two steps, each followed to the end.
    const auto from = start + juce::Point<int> (600, 60);
    // The point is 60 px below the window's top, above the cards that start at 176, so the press
    // lands on the background.
    pointer.moveTo (from);
    pointer.press();
    // Both steps are measured from the first press and do not add up: the window ends 30 right and
    // 20 down, not 40 and 25.
    for (const auto step : { juce::Point<int> (10, 5), juce::Point<int> (30, 20) })
    {
        pointer.moveTo (from + step);
        ASSERT_TRUE (windowReaches (window, start + step)) << "dragged by " << step.toString();
    }
    pointer.release();

    // Dragging a card does not move the window (and leaving the card chooses nothing).
    const auto moved = start + juce::Point<int> (30, 20);
    // (200, 300) in the window is inside the AUTO card, which spans x 40 to 440 and y 176 to 568.
    const auto onCard = moved + juce::Point<int> (200, 300);
    auto& autoCard = *content->autoCard;
    pointer.moveTo (onCard);
    pointer.press();
    // The press travels through the X server, so the pointer may move on only after the card has
    // seen it. A deleted window also ends the wait, and then the card reference is no longer read.
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return window == nullptr || autoCard.pressed; }, 20000))
        << "the press on the card did not arrive";
    // This is (500, 550) in the window, which is over the manual card. The release must choose
    // neither card: the press began on the other one.
    pointer.moveTo (onCard + juce::Point<int> (300, 250));
    pointer.release();
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return window == nullptr || ! autoCard.pressed; }, 20000))
        << "the release off the card did not arrive";
    // Without this, a wrongly posted choice would still be waiting in the queue and the checks
    // below would pass.
    testsupport::runPostedMessages();   // a choice would have been posted by the release
    ASSERT_NE (window, nullptr) << "a press released off the card chose a mode";
    EXPECT_TRUE (windowReaches (window, moved));
    EXPECT_FALSE (choice.has_value());

    // A real click on the manual card chooses manual.
    pointer.moveTo (moved + juce::Point<int> (460 + 200, 176 + 200));
    pointer.press();
    pointer.release();
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return choice.has_value(); }, 20000)) << "the click chose nothing";
    EXPECT_FALSE (*choice);
}

//==============================================================================
TEST (MainWindowSize, FollowsTheDisplaysUserArea)
{
    struct Case { int w, h, expectedW, expectedH; };
    // The expected sizes are the user area less 40 each way, held between 1100 x 700 and 1440 x
    // 900. 1366 x 728 gives 1326 x 688, raised to 700. At 1024 wide the lower limit wins and the
    // window is wider than the area. The last two cases stand on either side of the upper limit.
    const Case cases[] = { { 1920, 1040, 1440, 900 }, { 1366, 728, 1326, 700 }, { 1024, 728, 1100, 700 },
                           { 1600, 1000, 1440, 900 }, { 1480, 940, 1440, 900 }, { 1479, 939, 1439, 899 } };
    for (auto& c : cases)
        EXPECT_EQ (TolmApplication::MainWindow::sizeForUserArea ({ 0, 0, c.w, c.h }), juce::Point<int> (c.expectedW, c.expectedH))
            << c.w << "x" << c.h;
}

TEST_F (Startup, ASecondLaunchOfTheSameUserQuitsBeforeAnyWindow)
{
    ScopedTestApplication app;

    // The lock of a running instance of this user.
    SingleInstanceLock running (SingleInstanceLock::defaultLockFile());
    // Held by a local until the test ends, so initialise finds the lock taken although both sides
    // live in one process.
    ASSERT_EQ (running.acquire(), SingleInstanceLock::Outcome::acquired);

    app->initialise ({});
    EXPECT_EQ (app->quitRequests, 1);
    EXPECT_EQ (findTopLevel<SplashScreen>(), nullptr);
    // Looks again after the loop has run, since a window could also be opened by a posted message.
    testsupport::runMessageLoopFor (100);
    EXPECT_EQ (findTopLevel<SplashScreen>(), nullptr);
    EXPECT_EQ (findTopLevel<ModeWindow>(), nullptr);
    EXPECT_EQ (app->getMainWindow(), nullptr);
}

// Walks the whole path and checks at each stage that the next window is not there yet.
TEST_F (Startup, ManualModeRunsSplashThenModeChoiceThenMainWindow)
{
    ScopedTestApplication app;
    EXPECT_EQ (app->getApplicationName(), "Tolm - Pelvano");
    EXPECT_EQ (app->getApplicationVersion(), "0.4.6");
    // The framework's single-instance check locks one file for every user of the
    // machine: it is off, and initialise takes a lock of the user's own.
    EXPECT_TRUE (app->moreThanOneInstanceAllowed());

    app->initialise ({});
    auto* splash = findTopLevel<SplashScreen>();
    ASSERT_NE (splash, nullptr);
    EXPECT_TRUE (splash->isTimerRunning());
    EXPECT_EQ (findTopLevel<ModeWindow>(), nullptr);
    EXPECT_EQ (app->getMainWindow(), nullptr);

    // The splash is deleted in here, so its pointer must not be used again. Its last tick opens
    // the mode window directly, which is why no message loop is needed before looking for it.
    finishSplash (*splash);
    EXPECT_EQ (findTopLevel<SplashScreen>(), nullptr);
    auto* modeWindow = findTopLevel<ModeWindow>();
    ASSERT_NE (modeWindow, nullptr);
    EXPECT_EQ (app->getMainWindow(), nullptr);

    clickCard (manualCardOf (*modeWindow));
    // The choice is posted, so the main window appears only once the loop runs.
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return app->getMainWindow() != nullptr; }, 5000));
    EXPECT_EQ (findTopLevel<ModeWindow>(), nullptr);

    auto* window = app->getMainWindow();
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_EQ (window->getName(), "Tolm - Pelvano");
    const auto expected = TolmApplication::MainWindow::sizeForUserArea (userArea());
    // The computed size is that of the content; the native title bar and frame come on top.
    EXPECT_EQ (window->getContentComponent()->getWidth(), expected.x);
    EXPECT_EQ (window->getContentComponent()->getHeight(), expected.y);
    EXPECT_LE (window->getScreenBounds().getCentre().getDistanceFrom (userArea().getCentre()), 1);

    auto* main = dynamic_cast<MainComponent*> (window->getContentComponent());
    ASSERT_NE (main, nullptr);
    EXPECT_EQ (main->getCurrentPanelId(), "device");
    // An automatic start would be posted, so a count of 0 proves something only after the loop has
    // run.
    testsupport::runMessageLoopFor (100);
    EXPECT_EQ (main->getAutoModeStarts(), 0) << "manual mode does not start the guided mode";

    // Closing the main window asks to quit; shutdown then takes the window down.
    window->closeButtonPressed();
    EXPECT_EQ (app->quitRequests, 1);
    app->shutdown();
    EXPECT_EQ (app->getMainWindow(), nullptr);
    // Counts top-level windows of every type, so a forgotten splash or mode window would show up
    // too.
    EXPECT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), 0);
}

TEST_F (Startup, AutoModeStartsOnALaterTurnAfterTheWindowIsShown)
{
    ScopedTestApplication app;
    // Goes straight to the mode choice, without the instance lock and the splash.
    app->askModeThenOpen();
    auto* content = dynamic_cast<ModeSelectContent*> (findTopLevel<ModeWindow>()->getContentComponent());
    clickCard (*content->autoCard);
    clickCard (*content->autoCard);

    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return app->getMainWindow() != nullptr; }, 5000));
    auto* main = dynamic_cast<MainComponent*> (app->getMainWindow()->getContentComponent());
    ASSERT_NE (main, nullptr);
    EXPECT_TRUE (app->getMainWindow()->isVisible());

    testsupport::runMessageLoopUntil ([&] { return main->getAutoModeStarts() > 0; }, 2000);
    // The wait above ends at the first start. This extra time lets a second one, from the second
    // click, arrive and be counted.
    testsupport::runMessageLoopFor (50);
    EXPECT_EQ (main->getAutoModeStarts(), 1);
    int mainWindows = 0;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        mainWindows += dynamic_cast<TolmApplication::MainWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)) != nullptr ? 1 : 0;
    EXPECT_EQ (mainWindows, 1) << "one main window for a double click";
    EXPECT_TRUE (main->isAutoMode()) << "the guided mode runs, its first guide open";
}

// The start is posted by the constructor, so a window can be destroyed between posting and
// running. The first window covers that case, the second the normal one.
TEST_F (Startup, MainWindowPostsTheAutoStartBehindItsOwnOpening)
{
    auto window = std::make_unique<TolmApplication::MainWindow> ("Tolm - Pelvano", true);
    auto* main = dynamic_cast<MainComponent*> (window->getContentComponent());
    ASSERT_NE (main, nullptr);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (main->getAutoModeStarts(), 0) << "not during construction";

    // A window gone before its posted call runs is skipped.
    window = nullptr;
    // Runs the first window's message now, with its target gone, so it cannot mix with the count
    // of the second window.
    testsupport::runMessageLoopFor (50);

    window = std::make_unique<TolmApplication::MainWindow> ("Tolm - Pelvano", true);
    main = dynamic_cast<MainComponent*> (window->getContentComponent());
    testsupport::runMessageLoopFor (50);
    EXPECT_EQ (main->getAutoModeStarts(), 1);
}

TEST_F (Startup, QuitDuringTheSplashShutsDownWithNothingOpened)
{
    ScopedTestApplication app;
    app->initialise ({});
    ASSERT_NE (findTopLevel<SplashScreen>(), nullptr);
    // Called while the splash's timer is still running and before any choice, so no main window
    // exists to take down.
    app->shutdown();
    EXPECT_EQ (app->getMainWindow(), nullptr);
    // The framework deletes the splash at shutdown (here: the fixture).
}
