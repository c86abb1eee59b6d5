/*
 * Tests the update dialog as a bare component (size, rows, texts), through its static page
 * functions, and as an open desktop window. makeInfo() builds the offers, and many expected texts
 * and lists repeat its fixed values. The window tests share a fixture that swaps the global page
 * launcher for one that records addresses, so no browser starts. A closing test runs open(),
 * postExit() and waitUntilClosed() in that order, then compares the recorded skips and launches;
 * clicks and closes are posted, so nothing happens until the message loop runs. The last test
 * renders the window in two languages and counts pixels inside the child components' bounds.
 */
#include <gtest/gtest.h>

#include "app/UpdateDialog.h"
#include "platform/Fonts.h"
#include "tests/support/Artifacts.h"
#include "tests/ui/MessageLoop.h"
#include "tests/ui/UpdateTestSupport.h"

namespace
{
    // Decodes the literal as UTF-8. The plain juce::String constructor for char pointers expects
    // ASCII, so Korean text and the arrows and dots in expected strings have to come through here.
    juce::String u8 (const char* text) { return juce::String::fromUTF8 (text); }

    // Passing {} for title or date gives an empty string, which is how the tests ask for an offer
    // without that part.
    UpdateChecker::Info makeInfo (int numNotes, const juce::String& title = "Spring update", const juce::String& date = "2024-05-01")
    {
        UpdateChecker::Info info;
        info.available = true;
        // Tests compare against this version and the page below literally, in the version row, the
        // skipped list and the launched list, so a change here has to be repeated there.
        info.version = "0.4.7";
        info.date = date;
        info.title = title;
        info.page = "https://example.invalid/download";

        // Counts from 1, so makeInfo (3) holds "Note 1", "Note 2" and "Note 3", and makeInfo (0)
        // leaves the list empty.
        for (int i = 1; i <= numNotes; ++i)
            info.notes.add ("Note " + juce::String (i));

        return info;
    }

    // Takes a Child value as the index, so that enum has to keep the order in which the dialog
    // adds its children. JUCE returns null for an index out of range, and the callers dereference
    // the result unchecked.
    juce::Component* childAt (UpdateDialog& dialog, int index) { return dialog.getChildComponent (index); }

    // Children in declaration order: headline, version, title, notes, download, later, skip.
    enum Child { headline, version, title, notes, download, later, skip };

    // Tests of the open window: each replaces the browser launch and records what happens.
    class UpdateWindowTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            Fonts::installDefaultTypefaces();
            // pageLauncher() hands out a reference to shared state that outlives the test, so the
            // old launcher is kept before the next line overwrites it.
            savedLauncher = UpdateDialog::pageLauncher();
            UpdateDialog::pageLauncher() = [this] (const juce::String& address) { launched.add (address); };
        }

        void TearDown() override
        {
            // Windows opened by open() hold a skip callback that captures this fixture, so they
            // are deleted while it still exists. The recording launcher captures it too and is
            // replaced next for the same reason.
            testsupport::deleteUpdateWindows();
            UpdateDialog::pageLauncher() = savedLauncher;
        }

        juce::DocumentWindow* open (const UpdateChecker::Info& info)
        {
            // The callback stands in for whatever would remember a skipped version; it only notes
            // the string it was given.
            UpdateDialog::show (info, [this] (juce::String v) { skipped.add (v); });
            const auto windows = testsupport::updateWindows();
            // Gives null unless exactly one update window exists, so a window left over from an
            // earlier case fails the caller's ASSERT_NE instead of being mistaken for the new one.
            return windows.size() == 1 ? windows[0] : nullptr;
        }

        bool waitUntilClosed()
        {
            // Gives up at the 2000 limit and reports the result, so a window that stays open fails
            // the test rather than hanging it.
            return testsupport::runMessageLoopUntil ([] { return testsupport::updateWindows().empty(); }, 2000);
        }

        // Filled by the launcher and the skip callback, in call order and with duplicates kept, so
        // an action that ran twice shows up as two entries.
        juce::StringArray launched, skipped;
        std::function<void (const juce::String&)> savedLauncher;
    };

    // Ways to leave the window, each posted as a click would be.
    enum class Exit { download, later, skip, titleBarClose };

    void postExit (juce::DocumentWindow& window, Exit exit)
    {
        // The dialog is looked up at once, so the window must still exist when this is called,
        // even though the click itself is handled later.
        auto* dialog = testsupport::dialogOf (&window);

        switch (exit)
        {
            // triggerClick() posts the click instead of running it, so the handler runs from the
            // message loop after postExit() has returned.
            case Exit::download: testsupport::buttonWithText (*dialog, "다운로드 페이지 열기")->triggerClick(); break;
            case Exit::later:    testsupport::buttonWithText (*dialog, "나중에")->triggerClick(); break;
            case Exit::skip:     testsupport::buttonWithText (*dialog, "이 버전 건너뛰기")->triggerClick(); break;
            case Exit::titleBarClose:
                // There is no button to trigger for the title bar, so the call is posted by hand
                // to match the timing of the clicks. The SafePointer turns null if an earlier exit
                // has already deleted the window, and the call is then dropped.
                juce::MessageManager::callAsync ([w = juce::Component::SafePointer<juce::DocumentWindow> (&window)]
                {
                    if (w != nullptr)
                        w->closeButtonPressed();
                });
                break;
        }
    }

    struct PixelCount
    {
        int matching = 0, total = 0;
        // An empty area gives 0 instead of dividing by zero, so a component with no bounds fails
        // the "greater than" checks.
        float fraction() const { return total > 0 ? (float) matching / (float) total : 0.0f; }
    };

    // The area must lie inside the image, because BitmapData does not clip coordinates in
    // getPixelColour(). Right and bottom are exclusive: an area at x = 28 with width 504 reads
    // columns 28 to 531.
    template <typename Predicate>
    PixelCount countPixels (const juce::Image& image, juce::Rectangle<int> area, Predicate&& predicate)
    {
        PixelCount count;
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                ++count.total;
                if (predicate (pixels.getPixelColour (x, y)))
                    ++count.matching;
            }

        return count;
    }

    // The channels are unsigned bytes but are promoted to int before subtracting, so 10 - 20 gives
    // -10 and not a wrapped value. Alpha is not compared.
    bool near (juce::Colour a, juce::Colour b, int tolerance = 6)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance
            && std::abs (a.getGreen() - b.getGreen()) <= tolerance
            && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    // All three channels must pass, which keeps the button's blue 0a84ff out (its red is 10) as
    // well as the grey text 9a9aa2 (154 is below the limit).
    bool bright (juce::Colour c) { return c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() > 200; }
}

//==============================================================================
TEST (UpdateDialogLayout, HeightFollowsTheNotes)
{
    struct Case { int notes; int height; };
    // The heights fit 252 + 54 per note, held between 280 and 560. No notes would give 252 and is
    // raised to 280, two give 252 + 108 = 360, and six would give 576 and is cut to 560.
    const Case cases[] = { { 0, 280 }, { 1, 306 }, { 2, 360 }, { 5, 522 }, { 6, 560 }, { 12, 560 } };

    for (const auto& c : cases)
    {
        UpdateDialog dialog (makeInfo (c.notes));
        EXPECT_EQ (dialog.getWidth(), 560) << c.notes << " notes";
        EXPECT_EQ (dialog.getHeight(), c.height) << c.notes << " notes";
    }
}

TEST (UpdateDialogLayout, RowsWithAndWithoutTitle)
{
    UpdateDialog withTitle (makeInfo (1));   // 560 x 306
    EXPECT_EQ (childAt (withTitle, headline)->getBounds(), juce::Rectangle<int> (28, 28, 504, 34));
    EXPECT_EQ (childAt (withTitle, version)->getBounds(), juce::Rectangle<int> (28, 66, 504, 22));
    EXPECT_EQ (childAt (withTitle, title)->getBounds(), juce::Rectangle<int> (28, 104, 504, 24));
    // The height is what remains between the row's top and the buttons: 306 less the 28 margin,
    // the 46 button row, a 16 gap and the top at 136 leaves 80.
    EXPECT_EQ (childAt (withTitle, notes)->getBounds(), juce::Rectangle<int> (28, 136, 504, 306 - 28 - 46 - 16 - 136));
    EXPECT_EQ (childAt (withTitle, skip)->getBounds(), juce::Rectangle<int> (28, 232, 150, 46));
    // The buttons are laid out from the right: 342 + 190 = 532, which is 560 less the 28 margin,
    // and the next one ends at 334, leaving a gap of 8.
    EXPECT_EQ (childAt (withTitle, download)->getBounds(), juce::Rectangle<int> (342, 232, 190, 46));
    EXPECT_EQ (childAt (withTitle, later)->getBounds(), juce::Rectangle<int> (224, 232, 110, 46));

    UpdateDialog withoutTitle (makeInfo (1, {}));
    EXPECT_TRUE (childAt (withoutTitle, title)->getBounds().isEmpty());
    // With no title the notes move up to the title's place at 104 and gain the freed 32 pixels, so
    // they are 112 high instead of 80.
    EXPECT_EQ (childAt (withoutTitle, notes)->getBounds(), juce::Rectangle<int> (28, 104, 504, 306 - 28 - 46 - 16 - 104));

    // Too small a window: rows shrink to what is left instead of overlapping.
    withTitle.setSize (200, 120);
    // The allowed area is the window less 28 on each side: 200 - 56 = 144 wide and 120 - 56 = 64
    // high. Rows that no longer fit may end up empty, wherever they are placed.
    for (auto* child : withTitle.getChildren())
        EXPECT_TRUE (juce::Rectangle<int> (28, 28, 144, 64).contains (child->getBounds()) || child->getBounds().isEmpty())
            << child->getBounds().toString();
}

TEST (UpdateDialogContent, TextsFromTheOffer)
{
    UpdateDialog dialog (makeInfo (3));
    // The order of the texts matters, as the version row is read again below as entry 1. The 0.4.6
    // is not part of the offer but comes from the dialog's side, so this text has to follow when
    // that version changes.
    EXPECT_EQ (testsupport::labelTexts (dialog),
               testsupport::strings ({ u8 ("새 버전이 있습니다"), u8 ("0.4.6  →  0.4.7   (2024-05-01)"), "Spring update" }));

    auto* editor = testsupport::textEditorOf (dialog);
    // Each note gets a dot in front and a blank line separates neighbours, with nothing after the
    // last one.
    EXPECT_EQ (editor->getText(), u8 ("· Note 1\n\n· Note 2\n\n· Note 3"));
    EXPECT_TRUE (editor->isReadOnly());
    EXPECT_TRUE (editor->isMultiLine());

    UpdateDialog noDate (makeInfo (0, "t", {}));
    EXPECT_EQ (testsupport::labelTexts (noDate)[1], u8 ("0.4.6  →  0.4.7"));
    EXPECT_TRUE (testsupport::textEditorOf (noDate)->isEmpty());
    EXPECT_TRUE (testsupport::textEditorOf (noDate)->isVisible()) << "an empty notes box is still shown";
    EXPECT_FALSE (testsupport::textEditorOf (noDate)->getBounds().isEmpty());
}

TEST (UpdateDialogPage, OnlyPlainWebAddressesAreOpened)
{
    struct Case { const char* address; bool safe; };
    // The accepted rows show that the scheme is matched without regard to case and that non-ASCII
    // letters are allowed. The refused rows cover a missing or different scheme, an empty host,
    // blanks and control characters, quotes, backslashes and shell substitutions.
    const Case cases[] = {
        { "https://example.invalid/download", true },
        { "http://example.invalid/a?b=c&d=e#f", true },
        { "HTTPS://Example.invalid/", true },
        { "https://example.invalid/다운로드", true },
        { "https://example.invalid/a;b|c<d>", true },  // harmless without a shell
        { "", false },
        { "example.invalid/download", false },
        { "ftp://example.invalid/", false },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "https://", false },
        { "https:///path", false },
        { "https://example.invalid/a b", false },
        { "https://example.invalid/\ta", false },
        { "https://example.invalid/\na", false },
        { "https://example.invalid/\x7f", false },
        { "https://example.invalid/\"a", false },
        { "https://example.invalid/'a", false },
        { "https://example.invalid/$(id)", false },
        { "https://example.invalid/${HOME}", false },
        { "https://example.invalid/`id`", false },
        { "https://example.invalid/a\\b", false },
        { " https://example.invalid/", false },
        { "https://example.invalid/\xc2\xa0", false },        // no-break space
        { "https://example.invalid/\xe2\x80\xae" "moc", false }, // right-to-left override
        { "https://example.invalid/\xc2\x85", false },        // next line (C1 control)
    };

    // Decoding first means that the bytes c2 85 arrive as the single character U+0085, so the
    // check is exercised on characters and not on raw bytes.
    for (const auto& c : cases)
        EXPECT_EQ (UpdateDialog::isSafePageAddress (u8 (c.address)), c.safe) << c.address;
}

TEST (UpdateDialogPage, XdgOpenGetsTheAddressAsItsOneArgument)
{
    // A stand-in xdg-open on the PATH writes down its arguments.
    auto dir = testsupport::scratchDir ("fake-xdg-open");
    auto record = dir.getChildFile ("args.txt");
    auto script = dir.getChildFile ("xdg-open");
    // The script writes the argument count and the first argument to a temporary name and then
    // renames it, so once args.txt exists it is complete. The final arguments ask for no Unicode
    // header and for plain newlines, since either a header or a carriage return would spoil the
    // "#!/bin/sh" line.
    ASSERT_TRUE (script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" + record.getFullPathName() + ".tmp\"\n"
                                         "mv \"" + record.getFullPathName() + ".tmp\" \"" + record.getFullPathName() + "\"\n",
                                         false, false, "\n"));
    ASSERT_TRUE (script.setExecutePermission (true));

    testsupport::ScopedEnvironment env;
    // The scratch directory goes first so that its xdg-open is found before an installed one. The
    // rest of the path stays because the script itself needs mv.
    env.set ("PATH", dir.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"));

    // Full of characters that a shell would act on: unquoted, the semicolon would end the command
    // and the ampersand would send it to the background, so the argument could not arrive whole.
    const auto address = u8 ("https://example.invalid/a;b&c|d>e(f)*?x=1#다");
    UpdateDialog::pageLauncher() (address);   // the program's own launcher

    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return record.existsAsFile(); }, 5000));
    // The leading 1 is the argument count, which proves that the address was not split; the
    // address must then match character for character.
    EXPECT_EQ (record.loadFileAsString(), "1\n" + address + "\n");
    EXPECT_FALSE (dir.getChildFile ("e(f)").exists()) << "nothing was redirected by a shell";
    dir.deleteRecursively();
}

//==============================================================================
TEST_F (UpdateWindowTest, OpensCentredAndFixed)
{
    auto* window = open (makeInfo (2));
    ASSERT_NE (window, nullptr);

    EXPECT_EQ (window->getName(), u8 ("Tolm - 업데이트"));
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_FALSE (window->isResizable());
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_EQ (window->getBackgroundColour(), juce::Colour (0xff080d14));
    // The content is measured rather than the window, because the native title bar and frame add a
    // size that depends on the desktop.
    EXPECT_EQ (window->getContentComponent()->getBounds().getWidth(), 560);
    EXPECT_EQ (window->getContentComponent()->getHeight(), 360);

    const auto flags = window->getDesktopWindowStyleFlags();
    EXPECT_NE (flags & juce::ComponentPeer::windowHasCloseButton, 0);
    EXPECT_EQ (flags & juce::ComponentPeer::windowHasMinimiseButton, 0);
    EXPECT_EQ (flags & juce::ComponentPeer::windowHasMaximiseButton, 0);

    // Centring is judged against the user area, which leaves out taskbars and docks, on the
    // display that holds the window.
    const auto screen = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window->getScreenBounds())->userArea;
    // One pixel of slack allows for rounding when the space left over is an odd number.
    EXPECT_LE (std::abs (window->getBounds().getCentreX() - screen.getCentreX()), 1);
    EXPECT_LE (std::abs (window->getBounds().getCentreY() - screen.getCentreY()), 1);
}

TEST_F (UpdateWindowTest, EveryWayOutClosesTheWindow)
{
    struct Case
    {
        const char* name;
        Exit exit;
        juce::String page;
        juce::StringArray skipped, launched;
    };

    // In the last two rows the page is empty or refused by the address check: nothing may be
    // launched, yet the window still has to close.
    const Case cases[] = {
        { "later", Exit::later, "https://example.invalid/download", {}, {} },
        { "title-bar close", Exit::titleBarClose, "https://example.invalid/download", {}, {} },
        { "skip", Exit::skip, "https://example.invalid/download", { "0.4.7" }, {} },
        { "download", Exit::download, "https://example.invalid/download", {}, { "https://example.invalid/download" } },
        { "download without a page", Exit::download, "", {}, {} },
        { "download of an unsafe page", Exit::download, "https://x.invalid/$(reboot)", {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // One fixture object serves the whole loop, so entries from the previous case have to be
        // dropped first.
        skipped.clear();
        launched.clear();

        auto info = makeInfo (1);
        info.page = c.page;
        auto* window = open (info);
        ASSERT_NE (window, nullptr);

        postExit (*window, c.exit);
        EXPECT_TRUE (waitUntilClosed());
        EXPECT_EQ (skipped, c.skipped);
        EXPECT_EQ (launched, c.launched);
    }
}

TEST_F (UpdateWindowTest, TheFirstWayOutWins)
{
    // Two clicks land before the posted close has run: only the first one acts, and the
    // window is deleted once.
    struct Case { const char* name; Exit first, second; juce::StringArray skipped, launched; };

    // The first exit alone decides both lists: "skip, download" records 0.4.7 and launches
    // nothing, while "later, skip" records nothing at all.
    const Case cases[] = {
        { "download, download", Exit::download, Exit::download, {}, { "https://example.invalid/download" } },
        { "later, skip", Exit::later, Exit::skip, {}, {} },
        { "skip, download", Exit::skip, Exit::download, { "0.4.7" }, {} },
        { "skip, skip", Exit::skip, Exit::skip, { "0.4.7" }, {} },
        { "skip, title-bar close", Exit::skip, Exit::titleBarClose, { "0.4.7" }, {} },
        { "title-bar close, skip", Exit::titleBarClose, Exit::skip, {}, {} },
        { "title-bar close twice", Exit::titleBarClose, Exit::titleBarClose, {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        skipped.clear();
        launched.clear();

        auto* window = open (makeInfo (1));
        ASSERT_NE (window, nullptr);

        // Both exits are queued before the message loop runs again, so the second is already
        // waiting when the first is handled.
        postExit (*window, c.first);
        postExit (*window, c.second);
        EXPECT_TRUE (waitUntilClosed());
        // Keeps the loop going after the window has gone, so that a second action still in the
        // queue would reach the lists before they are compared.
        testsupport::runMessageLoopFor (20);

        EXPECT_EQ (skipped, c.skipped);
        EXPECT_EQ (launched, c.launched);
    }
}

//==============================================================================
// Pictures of the window in both languages, checked pixel by pixel where the colours are fixed.
TEST_F (UpdateWindowTest, SnapshotsInKoreanAndEnglish)
{

    struct Language { const char* name; const char* title; std::vector<const char*> notes; };
    const Language languages[] = {
        { "ko", "봄 업데이트: 측정 속도 개선", { "측정이 빨라졌습니다", "보고서에 그래프가 추가되었습니다", "여러 오류를 고쳤습니다" } },
        { "en", "Spring update: faster measuring", { "Measuring is faster", "Reports now include charts", "Several fixes" } },
    };

    std::vector<juce::Image> shots;

    for (const auto& language : languages)
    {
        SCOPED_TRACE (language.name);
        // Starts with no notes and adds three translated ones, which gives the height 252 + 3 * 54
        // = 414 checked below.
        auto info = makeInfo (0, u8 (language.title));
        for (auto* n : language.notes)
            info.notes.add (u8 (n));

        auto* window = open (info);
        ASSERT_NE (window, nullptr);
        testsupport::runMessageLoopFor (50);

        auto* dialog = testsupport::dialogOf (window);
        // At scale 1.0 one image pixel is one component unit, so the bounds of the dialog's
        // children can be used directly as pixel areas.
        const auto image = dialog->createComponentSnapshot (dialog->getLocalBounds(), true, 1.0f);
        shots.push_back (image);

        auto file = testsupport::artifactDir().getChildFile (juce::String ("UpdateDialog-") + language.name + ".png");
        // FileOutputStream appends to an existing file, so a picture from an earlier run would
        // otherwise stay in front of the new one.
        file.deleteFile();
        {
            // The inner block closes the stream, and so flushes it, before the file is read back.
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        }
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (file).isValid());

        ASSERT_EQ (image.getWidth(), 560);
        ASSERT_EQ (image.getHeight(), 414);

        // Black border, the rounded box inside it, its corners cut.
        EXPECT_EQ (image.getPixelAt (4, 4), juce::Colours::black);
        // The opposite corner to (4, 4): 560 - 1 - 4 = 555 and 414 - 1 - 4 = 409.
        EXPECT_EQ (image.getPixelAt (555, 409), juce::Colours::black);
        EXPECT_EQ (image.getPixelAt (17, 17), juce::Colours::black) << "rounded corner";
        EXPECT_TRUE (near (image.getPixelAt (280, 20), juce::Colour (0xff1c1c1e), 1));
        EXPECT_TRUE (near (image.getPixelAt (20, 200), juce::Colour (0xff1c1c1e), 1));

        auto boundsOf = [dialog] (Child c) { return childAt (*dialog, c)->getBounds(); };

        // White text in the headline and title rows; grey text in the version row.
        EXPECT_GT (countPixels (image, boundsOf (headline), bright).matching, 150);
        EXPECT_GT (countPixels (image, boundsOf (title), bright).matching, 80);
        EXPECT_GT (countPixels (image, boundsOf (version), [] (juce::Colour c) { return near (c, juce::Colour (0xff9a9aa2), 40) && c.getBrightness() > 0.45f; }).matching, 30);

        // The notes box: mostly its fill, with grey text in it.
        const auto notesArea = boundsOf (notes).reduced (2);
        EXPECT_GT (countPixels (image, notesArea, [] (juce::Colour c) { return near (c, juce::Colour (0xff2c2c2e), 2); }).fraction(), 0.7f);
        EXPECT_GT (countPixels (image, notesArea, [] (juce::Colour c) { return c.getBrightness() > 0.45f; }).matching, 100);

        // The blue download button, with white text on it.
        const auto downloadArea = boundsOf (download).reduced (4);
        EXPECT_GT (countPixels (image, downloadArea, [] (juce::Colour c) { return near (c, juce::Colour (0xff0a84ff), 32); }).fraction(), 0.6f);
        EXPECT_GT (countPixels (image, downloadArea, bright).matching, 40);

        // open() accepts only a single window, so this one has to go before the next language. The
        // dialog pointer is dead from here on, but the images in shots live on.
        testsupport::deleteUpdateWindows();
    }

    // Same layout, different texts.
    ASSERT_EQ (shots.size(), 2u);
    // Three notes and a title give the same 560 x 414 layout as the deleted windows, so this
    // dialog supplies their row positions.
    UpdateDialog sameSize (makeInfo (3));
    const auto titleRow = childAt (sameSize, title)->getBounds();
    const auto headlineRow = childAt (sameSize, headline)->getBounds();
    int titleDiffs = 0, headlineDiffs = 0;

    for (int y = 0; y < 414; ++y)
        for (int x = 0; x < 560; ++x)
        {
            const bool differs = shots[0].getPixelAt (x, y) != shots[1].getPixelAt (x, y);
            titleDiffs += (differs && titleRow.contains (x, y)) ? 1 : 0;
            headlineDiffs += (differs && headlineRow.contains (x, y)) ? 1 : 0;
        }

    EXPECT_GT (titleDiffs, 100);
    // The headline is the dialog's own text and does not come from the offer, so it must be
    // identical in both pictures, while the titles must differ.
    EXPECT_EQ (headlineDiffs, 0);

    // Hangul is drawn as glyphs: two different syllables do not look alike (a face without
    // them draws the same box, or nothing, for both).
    auto glyphImage = [] (const char* syllable)
    {
        // Cleared to transparent, so alpha alone tells the drawn pixels from the background.
        juce::Image img (juce::Image::ARGB, 40, 40, true);
        juce::Graphics g (img);
        g.setColour (juce::Colours::white);
        g.setFont (Fonts::sans (24.0f, true));
        g.drawText (u8 (syllable), img.getBounds(), juce::Justification::centred);
        return img;
    };

    const auto a = glyphImage ("새"), b = glyphImage ("업");
    int ink = 0, differ = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
        {
            ink += a.getPixelAt (x, y).getAlpha() > 128 ? 1 : 0;
            differ += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        }

    // Needed besides the difference count: if only the first syllable came out blank, the second
    // would still make the two images differ.
    EXPECT_GT (ink, 40);
    EXPECT_GT (differ, 40);
}
