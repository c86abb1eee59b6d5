/*
 * Checks the look of the program's shell: typefaces, palette, buttons and switches, the sidebar,
 * the tab bar and the info strip. The fixture puts the program's fonts in place and owns one look
 * and feel, which the drawing tests hand to their components through a Host parent. Some tests
 * read state directly, such as item lists, bounds and highlight indices; others take a snapshot
 * and compare single pixels, or counts of pixels in an area, with colours worked out by hand.
 * Clicks sent with triggerClick() arrive through the message loop, so those tests pump it, while
 * the tab bar tests call the mouse handlers directly.
 */
#include <gtest/gtest.h>

#include <functional>

#include "panels/common/ButtonStyling.h"
#include "app/MenuInfoPanel.h"
#include "app/PanelInfoTable.h"
#include "app/SidebarComponent.h"
#include "app/TabBar.h"
#include "app/TolmLookAndFeel.h"
#include "platform/Fonts.h"
#include "platform/GlyphPreloader.h"
#include "platform/TextMetrics.h"
#include "tests/ui/MessageLoop.h"
#include "tests/ui/ShellTestSupport.h"

using namespace shelltest;

namespace
{
    // The selected-row accent used by the sidebar tests. Blended at reduced alpha it also gives
    // the expected tint of the selected card.
    const juce::Colour accentBlue (0xff0a84ff);

    // Google Test makes a new fixture for each test, so a colour changed on the look and feel in
    // one test cannot reach the next. The member outlives the locals of the test body, which lets
    // a Host on the stack refer to it.
    class ShellLook : public ::testing::Test
    {
    protected:
        // Runs after the fixture's members are constructed, so lookAndFeel already exists when the
        // fonts are set up, and before any line of the test body.
        void SetUp() override { useProgramFonts(); }
        TolmLookAndFeel lookAndFeel;
    };

    // A component under the program's look and feel, as inside the main window.
    struct Host : juce::Component
    {
        // A component keeps only a reference to its look and feel, and children without one of
        // their own take their parent's. Adding a widget to the host is therefore enough to style
        // it.
        explicit Host (juce::LookAndFeel& lf) { setLookAndFeel (&lf); }
        // JUCE expects that no component still refers to a look and feel when that object is
        // destroyed, so the host lets go of it here.
        ~Host() override { setLookAndFeel (nullptr); }
        // An opaque, known ground: translucent children blend over black, so their resulting
        // colours can be calculated.
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    };
}

//==============================================================================
TEST_F (ShellLook, DefaultFontsDrawHangulWithTheKoreanFace)
{
    // The name that is asked for and the typeface that is really resolved are checked apart,
    // because a font can carry a name and still be drawn with a fallback face.
    EXPECT_EQ (Fonts::sansSerifTypefaceName(), "NanumGothic");
    EXPECT_EQ (Fonts::sans (15.0f).getTypefacePtr()->getName(), "NanumGothic");
    EXPECT_EQ (Fonts::sans (15.0f, true).getTypefacePtr()->getName(), "NanumGothic");
    EXPECT_EQ (Fonts::sans (15.0f, true).getTypefacePtr()->getStyle(), "Bold");
    // A plain juce::Font, as the framework's own windows and tooltips make it.
    EXPECT_EQ (juce::Font (13.0f).getTypefacePtr()->getName(), "NanumGothic");

    // Both words have two syllables. Without Hangul glyphs each would come out as the same two
    // placeholders, which have enough ink to pass a count, so the pictures are also compared with
    // each other and with a face that lacks Hangul.
    const auto a = renderText (utf8 ("준비"), Fonts::sans (24.0f));
    const auto b = renderText (utf8 ("검증"), Fonts::sans (24.0f));
    const auto boxes = renderText (utf8 ("준비"), juce::Font ("DejaVu Sans", 24.0f, juce::Font::plain));
    savePng (a, "font-hangul");

    EXPECT_GT (inkCount (a), 60);
    EXPECT_GT (inkCount (b), 60);
    EXPECT_FALSE (sameImage (a, b)) << "two words drawn alike: missing glyphs";
    EXPECT_FALSE (sameImage (a, boxes)) << "drawn like a face without Hangul";
}

TEST_F (ShellLook, ConsolasMapsToTheMonospacedFace)
{
    const auto font = Fonts::named ("Consolas", 12.0f);
    EXPECT_EQ (font.getTypefacePtr()->getName(), "DejaVu Sans Mono");
    // Four narrow and four wide letters take the same width only in a fixed-pitch face, so this
    // tests the metrics and not just the name.
    EXPECT_FLOAT_EQ (TextMetrics::width (font, "iiii"), TextMetrics::width (font, "WWWW"));
    EXPECT_EQ (Fonts::mono (10.0f).getTypefacePtr()->getName(), "DejaVu Sans Mono");
    // The mapping must leave other names alone: a face asked for by its own name keeps it.
    EXPECT_EQ (Fonts::named ("NanumGothic", 12.0f).getTypefaceName(), "NanumGothic");
}

TEST_F (ShellLook, GlyphPreloaderQueuesEachCharacterOncePerTypefaceAndLoadsInSlices)
{
    GlyphPreloader preloader;
    preloader.add (Fonts::sans (15.0f), utf8 ("준비 준비"));
    preloader.add (Fonts::sans (30.0f), utf8 ("비준 레벨"));   // another height, the same typeface
    preloader.add (Fonts::sans (15.0f, true), utf8 ("준비"));
    // The count goes 2 after the first call, 4 after the second, which adds only 레 and 벨, and 6
    // after the third, since bold is a typeface of its own.
    EXPECT_EQ (preloader.getNumQueued(), 4 + 2) << "blanks skipped; 준 비 레 벨, then the bold 준 비";
    EXPECT_FALSE (preloader.isFinished());

    preloader.start (1, 1, 0.001);
    // The state is polled while messages are dispatched, for at most 2000 ms, so a loader that
    // stalls fails the test instead of hanging it.
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { return preloader.isFinished(); }, 2000));

    GlyphPreloader other;
    other.add (Fonts::sans (15.0f), utf8 ("검증"));
    // Here the message loop does not run before the check: finishNow() has to complete the queue
    // before it returns.
    other.finishNow();
    EXPECT_TRUE (other.isFinished());
}

TEST_F (ShellLook, LookAndFeelSetsThePalette)
{
    struct Case { int id; juce::uint32 colour; };
    // Values are ARGB. An alpha of 00 makes the combo box outline invisible, and 0x40 puts the
    // accent at 64/255, about a quarter, behind the highlighted menu item.
    const Case cases[] = {
        { juce::ResizableWindow::backgroundColourId, 0xff000000 }, { juce::TextButton::buttonColourId, 0xff26262a },
        { juce::TextButton::buttonOnColourId, 0xff0a84ff },        { juce::TextButton::textColourOffId, 0xff9a9aa2 },
        { juce::ComboBox::outlineColourId, 0x00000000 },           { juce::Label::textColourId, 0xff9a9aa2 },
        { juce::Slider::trackColourId, 0xff0a84ff },               { juce::ListBox::backgroundColourId, 0xff2c2c2e },
        { juce::ToggleButton::tickDisabledColourId, 0xff6e6e76 },  { juce::TextEditor::focusedOutlineColourId, 0xff0a84ff },
        { juce::CaretComponent::caretColourId, 0xff0a84ff },       { juce::PopupMenu::highlightedBackgroundColourId, 0x400a84ff },
    };
    for (auto& c : cases)
        EXPECT_EQ (lookAndFeel.findColour (c.id).getARGB(), c.colour) << std::hex << c.id;

    EXPECT_EQ (lookAndFeel.getPopupMenuFont().getHeight(), 16.0f);
    EXPECT_EQ (lookAndFeel.getTypefaceForFont (juce::Font (12.0f))->getName(), "NanumGothic");
    EXPECT_EQ (lookAndFeel.getTypefaceForFont (juce::Font (12.0f, juce::Font::bold))->getStyle(), "Bold");
    EXPECT_EQ (lookAndFeel.getTypefaceForFont (juce::Font ("DejaVu Sans Mono", 12.0f, 0))->getName(), "DejaVu Sans Mono");

    // A new look and feel (one comes with every main window) keeps the glyphs loaded so far.
    const auto loaded = Fonts::sans (15.0f).getTypefacePtr();
    { TolmLookAndFeel another; }
    // Installing the faces a second time in the same process must leave the loaded typeface in
    // place too.
    Fonts::installDefaultTypefaces();
    // Compares the typeface objects, not their names: a reloaded face would have the same name but
    // be a new object without the glyphs loaded so far.
    EXPECT_EQ (Fonts::sans (15.0f).getTypefacePtr(), loaded);
}

TEST_F (ShellLook, ButtonCornerRadiusFollowsSizeOrProperty)
{
    struct Case { int w, h; double property; float radius; };
    // A property of -1 means that none is set. The radius is then 0.35 of the smaller side, at
    // most 12: 24 high gives 8.4 and 20 wide gives 7. At a height of 46 it becomes half the
    // height, 23. A property that is set wins in either case.
    const Case cases[] = {
        { 120, 40, -1.0, 12.0f },  // 0.35 * 40 = 14, limited to 12
        { 120, 24, -1.0, 8.4f },
        { 200, 46, -1.0, 23.0f },  // a pill
        { 20, 30, -1.0, 7.0f },    // the smaller side decides
        { 200, 46, 4.0, 4.0f },
        { 120, 24, 4.0, 4.0f },
    };
    for (auto& c : cases)
    {
        // A new button for each case, so a cornerRadius set by one case cannot carry over into the
        // next.
        juce::TextButton button ("b");
        button.setSize (c.w, c.h);
        if (c.property >= 0.0)
            button.getProperties().set ("cornerRadius", c.property);
        EXPECT_NEAR (TolmLookAndFeel::buttonCornerRadius (button), c.radius, 1.0e-5f) << c.w << "x" << c.h;
    }
}

TEST_F (ShellLook, ButtonTextFontsByHeight)
{
    juce::TextButton button ("b");
    // The heights lie on both sides of each step: 46 and 45 around the change from 17 to 15, 34
    // and 33 around the change from 15 to 13. The font follows the height passed in; the button
    // itself is never given a size.
    for (auto [height, fontHeight] : { std::pair { 46, 17.0f }, { 60, 17.0f }, { 45, 15.0f }, { 34, 15.0f }, { 33, 13.0f }, { 10, 13.0f } })
    {
        auto font = lookAndFeel.getTextButtonFont (button, height);
        EXPECT_EQ (font.getHeight(), fontHeight) << height;
        EXPECT_TRUE (font.isBold());
    }
}

TEST_F (ShellLook, ButtonsDrawTheirColoursAndOnlyDarkGreysGetAnOutline)
{
    Host host (lookAndFeel);
    host.setSize (500, 60);
    juce::TextButton plain ("Plain"), primary ("Go"), stop ("Stop"), disabled ("Off");
    stylePrimaryButton (primary);
    styleStopButton (stop);
    stylePrimaryButton (disabled);
    disabled.setEnabled (false);
    // Buttons are 100 wide and start 120 apart, at x = 10, 130, 250 and 370. The pixel positions
    // below are offsets from these.
    int x = 10;
    for (auto* b : { &plain, &primary, &stop, &disabled })
    {
        host.addAndMakeVisible (b);
        b->setBounds (x, 10, 100, 40);
        x += 120;
    }

    auto image = snapshot (host);
    savePng (image, "buttons");

    // Inside, away from the text: the fill colour.
    EXPECT_TRUE (closeTo (image.getPixelAt (10 + 14, 10 + 4), juce::Colour (0xff26262a)));
    EXPECT_TRUE (closeTo (image.getPixelAt (130 + 14, 10 + 4), juce::Colour (0xff30d158)));
    EXPECT_TRUE (closeTo (image.getPixelAt (250 + 14, 10 + 4), juce::Colour (0xffff453a)));
    // The disabled button is expected in its own green with a quarter of the saturation and 0.55
    // of the brightness. The same colour operations are applied here, with a tolerance of 3 for
    // rounding.
    const auto greyed = juce::Colour (0xff30d158).withMultipliedSaturation (0.25f).withMultipliedBrightness (0.55f);
    EXPECT_TRUE (closeTo (image.getPixelAt (370 + 14, 10 + 4), greyed, 3));

    // The middle of the top edge: the outline for the dark grey, the fill for green.
    EXPECT_TRUE (closeTo (image.getPixelAt (10 + 50, 10), juce::Colour (0xff2e2e34), 6));
    EXPECT_TRUE (closeTo (image.getPixelAt (130 + 50, 10), juce::Colour (0xff30d158), 6));

    // White text on the green button, text at alpha 0x73 on the disabled one.
    EXPECT_GT (countPixels (image, { 130, 10, 100, 40 }, [] (juce::Colour c) { return c.getBrightness() > 0.95f && c.getSaturation() < 0.1f; }), 10);
    // Even white at alpha 0x73 (45 %) over the greyed fill, whose brightness is about 0.45,
    // reaches only about 0.70, so a pixel above 0.9 would mean text drawn at full strength.
    EXPECT_EQ (countPixels (image, { 370, 10, 100, 40 }, [] (juce::Colour c) { return c.getBrightness() > 0.9f; }), 0);
}

TEST_F (ShellLook, ClickToggleIsGreenWhenOffAndRedWhenOn)
{
    juce::TextButton button ("Start");
    makeClickToggle (button);
    // The second call is deliberate: applying the style twice must leave the button as one call
    // does, still toggling on a click.
    makeClickToggle (button);
    EXPECT_TRUE (button.getClickingTogglesState());
    EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId).getARGB(), 0xff30d158u);
    EXPECT_EQ (button.findColour (juce::TextButton::buttonOnColourId).getARGB(), 0xffff453au);
    EXPECT_EQ (button.findColour (juce::TextButton::textColourOnId).getARGB(), 0xffffffffu);

    bool stateSeen = false;
    button.onClick = [&] { stateSeen = button.getToggleState(); };
    // triggerClick() only posts the click, so nothing has changed when it returns. The loop below
    // delivers it; the toggle state has to flip before onClick runs for the handler to see true.
    button.triggerClick();
    testsupport::runMessageLoopUntil ([&] { return button.getToggleState(); }, 1000);
    EXPECT_TRUE (stateSeen) << "the handler reads the new state";
}

TEST_F (ShellLook, ToggleSwitchIsGreenWhenOn)
{
    Host host (lookAndFeel);
    host.setSize (400, 40);
    juce::ToggleButton on (utf8 ("켜짐")), off ("Off");
    on.setToggleState (true, juce::dontSendNotification);
    host.addAndMakeVisible (on);
    host.addAndMakeVisible (off);
    on.setBounds (0, 5, 180, 30);
    off.setBounds (200, 5, 180, 30);

    auto image = snapshot (host);
    savePng (image, "toggles");
    // Track 48.6 x 30; the knob (25 px) sits right when on, left when off.
    EXPECT_TRUE (closeTo (image.getPixelAt (8, 5 + 15), juce::Colour (0xff30d158)));
    EXPECT_TRUE (closeTo (image.getPixelAt (40, 5 + 15), juce::Colours::white));
    // The second switch starts at x = 200, so both are sampled 40 pixels from their left edge, and
    // close to that edge, on the centre line. A knob on the wrong side would fail both samples of
    // its switch.
    EXPECT_TRUE (closeTo (image.getPixelAt (200 + 40, 5 + 15), juce::Colour (0xff323238)));
    EXPECT_TRUE (closeTo (image.getPixelAt (200 + 10, 5 + 15), juce::Colours::white));
    // The area starts at x = 60, past the 48.6-pixel track, so the bright pixels counted over the
    // host's black belong to the label.
    EXPECT_GT (countPixels (image, { 60, 5, 120, 30 }, [] (juce::Colour c) { return c.getBrightness() > 0.4f; }), 20) << "label drawn";
}

//==============================================================================
TEST_F (ShellLook, SidebarRowsSectionsAndAccents)
{
    SidebarComponent sidebar;
    auto& items = sidebar.getItems();
    // Headers and rows share one list: 7 headers and 30 rows make 37 items. The indices used below
    // therefore count the headers too.
    ASSERT_EQ (items.size(), 37u);
    EXPECT_EQ (sidebar.getNumRows(), 30);
    EXPECT_EQ (sidebar.getContentHeight(), 1906);

    int headers = 0;
    for (auto& item : items)
        headers += item.isHeader ? 1 : 0;
    EXPECT_EQ (headers, 7);

    EXPECT_EQ (items[16].id, "delay_calc");
    EXPECT_EQ (items[16].label, "Delay Calc");
    EXPECT_EQ (items[16].section, "3. Time & Phase");
    EXPECT_EQ (items[25].label, "Waterfall/Phase");
    EXPECT_EQ (items[36].id, "auto");
    EXPECT_EQ (items[36].section, "Help");
    // The list opens with a header, which carries no accent: the colour is fully transparent, ARGB
    // 0.
    EXPECT_EQ (items[0].accent.getARGB(), 0u);

    for (auto* id : { "device", "imaging", "target", "thd" })
        EXPECT_EQ (sidebar.findRow (id)->accent, accentBlue) << id;
    EXPECT_EQ (sidebar.findRow ("auto")->accent.getARGB(), 0xff64d2ffu);
    EXPECT_EQ (sidebar.findRow ("lr_level")->accent.getARGB(), 0xffff375fu);
    EXPECT_EQ (sidebar.findRow ("device")->initial, "D");
}

TEST_F (ShellLook, SidebarHighlightMovesOnlyThroughSetSelected)
{
    SidebarComponent sidebar;
    sidebar.setSize (232, 900);

    // Lists the ids of all lit rows, so two rows lit at once would show as "a,b" and none as an
    // empty string. Headers are passed over because they have no row to look up.
    auto highlighted = [&]
    {
        juce::StringArray on;
        for (auto& item : sidebar.getItems())
            if (! item.isHeader && sidebar.findRow (item.id)->getToggleState())
                on.add (item.id);
        return on.joinIntoString (",");
    };
    EXPECT_EQ (highlighted(), "device");

    juce::StringArray clicked;
    sidebar.onSelect = [&] (const juce::String& id) { clicked.add (id); };
    sidebar.findRow ("auto")->triggerClick();
    sidebar.findRow ("rta")->triggerClick();
    // Both clicks are posted and arrive later, in order, so the test waits for two reports before
    // it compares the ids.
    testsupport::runMessageLoopUntil ([&] { return clicked.size() == 2; }, 1000);
    EXPECT_EQ (clicked.joinIntoString (","), "auto,rta");
    EXPECT_EQ (highlighted(), "device") << "a click only reports the id";

    sidebar.setSelected ("rta");
    EXPECT_EQ (highlighted(), "rta");
    // Ids must match exactly, including upper and lower case. An id that matches no row clears the
    // highlight instead of leaving the former row lit.
    for (auto* none : { "", "RTA", "auto_" })
    {
        sidebar.setSelected (none);
        EXPECT_EQ (highlighted(), "") << none;
    }
}

TEST_F (ShellLook, SidebarLayoutScrollsOnlyWhenTheListIsTaller)
{
    SidebarComponent sidebar;
    sidebar.setSize (232, 900);
    auto& viewport = sidebar.getViewport();
    // The logo band takes 72 pixels at the top, which leaves 900 - 72 = 828 for the list. The
    // content needs 1906, so it scrolls, and the scroll bar narrows the rows to less than 232.
    EXPECT_EQ (viewport.getBounds(), juce::Rectangle<int> (0, 72, 232, 828));
    EXPECT_TRUE (viewport.getVerticalScrollBar().isVisible());
    EXPECT_FALSE (viewport.getHorizontalScrollBar().isVisible());
    EXPECT_EQ (viewport.getViewedComponent()->getWidth(), viewport.getMaximumVisibleWidth());
    EXPECT_LT (viewport.getViewedComponent()->getWidth(), 232);
    EXPECT_EQ (viewport.getViewedComponent()->getHeight(), 1906);

    // A span covers the rows of a section without its header. The first has 4 rows of 54 from y =
    // 46 and so ends at 262; the next starts 38 lower, at 300.
    auto& spans = sidebar.getSectionSpans();
    ASSERT_EQ (spans.size(), 7u);
    EXPECT_EQ (spans[0].top, 46);
    EXPECT_EQ (spans[0].height, 4 * 54);
    EXPECT_EQ (spans[1].top, 46 + 4 * 54 + 38);
    EXPECT_EQ (spans[6].height, 2 * 54);
    EXPECT_EQ (sidebar.findRow ("device")->getBounds(), juce::Rectangle<int> (0, 46, viewport.getMaximumVisibleWidth(), 54));

    // The viewport is now 2000 high, more than the 1906 needed: the scroll bar goes, the rows get
    // the full width, and the content is stretched to fill the viewport.
    sidebar.setSize (232, 72 + 2000);
    EXPECT_FALSE (viewport.getVerticalScrollBar().isVisible());
    EXPECT_EQ (viewport.getViewedComponent()->getWidth(), 232);
    EXPECT_EQ (viewport.getViewedComponent()->getHeight(), 2000);
}

TEST_F (ShellLook, SidebarSnapshotShowsLogoHighlightAndTiles)
{
    Host host (lookAndFeel);
    SidebarComponent sidebar;
    host.setSize (232, 1000);
    host.addAndMakeVisible (sidebar);
    sidebar.setBounds (0, 0, 232, 1000);

    auto image = snapshot (sidebar);
    savePng (image, "sidebar");

    // The logo, 60 x 60 in the middle of the 72-pixel band, in the accent gradient.
    EXPECT_GT (countPixels (image, { 86, 6, 60, 60 }, [] (juce::Colour c) { return c.getSaturation() > 0.5f && c.getBrightness() > 0.5f; }), 1500);
    // The line under the logo band, at y = 72, and the line in the last column, x = 231, share one
    // colour.
    EXPECT_TRUE (closeTo (image.getPixelAt (100, 72), juce::Colour (0xff38383a)));
    EXPECT_TRUE (closeTo (image.getPixelAt (231, 500), juce::Colour (0xff38383a)));

    // Row "device": list y 46, window y 118; card from y 121, 48 high; tile 30 x 30 at (16, cy - 15).
    const int cy = 118 + 3 + 24;
    EXPECT_TRUE (closeTo (image.getPixelAt (31, cy - 12), accentBlue)) << "selected tile, full accent";
    // Alpha 0x2e is 46/255, about 18 % of the accent over the section's grey. The sample at cy -
    // 18 lies 6 pixels below the card's top.
    const auto cardFill = blend (juce::Colour (0xff1c1c1e), accentBlue.withAlpha ((juce::uint8) 0x2e));
    EXPECT_TRUE (closeTo (image.getPixelAt (150, cy - 18), cardFill, 3)) << "selected card tint";

    // Row "channels" (green, not selected): tile at 92 % alpha over the section box.
    const int cy2 = cy + 54;
    EXPECT_TRUE (closeTo (image.getPixelAt (31, cy2 - 12),
                          blend (juce::Colour (0xff1c1c1e), juce::Colour (0xff30d158).withAlpha ((juce::uint8) 235)), 3));
    EXPECT_TRUE (closeTo (image.getPixelAt (150, cy2 - 18), juce::Colour (0xff1c1c1e), 2)) << "no tint when not selected";
    // The separator between the two rows, from x = 54.
    EXPECT_TRUE (closeTo (image.getPixelAt (100, 118 + 54), juce::Colour (0xff2e2e34), 2));
    // Left of x = 54 the same line of pixels must still show the plain section colour: the
    // separator is inset and does not run under the tiles.
    EXPECT_TRUE (closeTo (image.getPixelAt (40, 118 + 54), juce::Colour (0xff1c1c1e), 2));

    // The selected label is white, others grey.
    EXPECT_GT (countPixels (image, { 58, cy - 10, 100, 20 }, [] (juce::Colour c) { return c.getBrightness() > 0.9f && c.getSaturation() < 0.15f; }), 20);
    // The same area one row lower, at the same thresholds: the count must be zero, which shows
    // that white is kept for the selected label.
    EXPECT_EQ (countPixels (image, { 58, cy2 - 10, 100, 20 }, [] (juce::Colour c) { return c.getBrightness() > 0.9f && c.getSaturation() < 0.15f; }), 0);
}

//==============================================================================
TEST_F (ShellLook, TabBarGroupsAndHighlight)
{
    TabBar bar;
    bar.setSize (600, 68);
    EXPECT_EQ (bar.getCurrentIndex(), 0);
    EXPECT_EQ (bar.getHoverIndex(), -1);
    ASSERT_EQ (bar.getTabs().size(), 6u);
    EXPECT_EQ (bar.getTabs()[5].label, utf8 ("리포트"));

    struct Case { const char* id; int index; };
    // One bar takes the cases in turn, so each starts from the state the last one left. "manual"
    // moves it off the initial 0, and "reflevel" has to bring it back from 4 to 0.
    const Case cases[] = { { "manual", 5 }, { "scope", 2 }, { "imaging", 2 }, { "rta", 3 }, { "dashpos", 3 },
                           { "channel_target", 3 }, { "spectrogram", 3 }, { "channelcenter", 3 }, { "acoustics", 3 },
                           { "Thd", 3 }, { "impedance", 4 }, { "reflevel", 0 }, { "", 0 } };
    for (auto& c : cases)
    {
        bar.setCurrentPanel (c.id);
        EXPECT_EQ (bar.getCurrentIndex(), c.index) << "after " << c.id;
    }
}

TEST_F (ShellLook, TabBarHitTestingAndClicks)
{
    TabBar bar;
    bar.setSize (604, 68); // tab width 100; the last 4 pixels belong to no tab
    EXPECT_EQ (bar.tabAt (0, 0), 0);
    EXPECT_EQ (bar.tabAt (99, 67), 0);
    EXPECT_EQ (bar.tabAt (100, 10), 1);
    EXPECT_EQ (bar.tabAt (599, 10), 5);
    EXPECT_EQ (bar.tabAt (601, 10), -1);
    // The bar is 68 high, so y = 67 is the last row inside; 68 and -1 are already outside.
    EXPECT_EQ (bar.tabAt (50, 68), -1);
    EXPECT_EQ (bar.tabAt (50, -1), -1);
    EXPECT_EQ (bar.getTabBounds (3), juce::Rectangle<int> (300, 0, 100, 68));

    juce::StringArray selected;
    bar.onSelect = [&] (const juce::String& id) { selected.add (id); };
    bar.mouseDown (mouseEventAt (bar, { 250.0f, 30.0f }));
    bar.mouseDown (mouseEventAt (bar, { 250.0f, 30.0f }));
    bar.mouseDown (mouseEventAt (bar, { 602.0f, 30.0f }));
    EXPECT_EQ (selected.joinIntoString (","), "sweep,sweep") << "the highlighted tab reports again; no tab reports nothing";
    // Unlike the sidebar, the bar moves its highlight itself on a click: setCurrentPanel() is not
    // called in this test. The click at x = 602, beyond the last tab, leaves index 2 as it was.
    EXPECT_EQ (bar.getCurrentIndex(), 2);

    bar.mouseMove (mouseEventAt (bar, { 450.0f, 30.0f }, {}));
    EXPECT_EQ (bar.getHoverIndex(), 4);
    bar.mouseMove (mouseEventAt (bar, { 602.0f, 30.0f }, {}));
    EXPECT_EQ (bar.getHoverIndex(), -1);
    // Puts the hover back on tab 4 first, so that the -1 after mouseExit() comes from leaving the
    // bar and not from the move before.
    bar.mouseMove (mouseEventAt (bar, { 450.0f, 30.0f }, {}));
    bar.mouseExit (mouseEventAt (bar, { 450.0f, 80.0f }, {}));
    EXPECT_EQ (bar.getHoverIndex(), -1);
}

TEST_F (ShellLook, TabBarSnapshotShowsTheSelectedStepAndHangulLabels)
{
    Host host (lookAndFeel);
    TabBar bar;
    host.setSize (1176, 68);
    host.addAndMakeVisible (bar);
    bar.setBounds (0, 0, 1176, 68);
    bar.setCurrentPanel ("rta");

    auto image = snapshot (bar);
    savePng (image, "tabbar");

    const int tw = 1176 / 6;
    // With tw = 196 the sample is the middle of the tab, 8 + 90 = 98 from its left edge; for tab 3
    // that is x = 686. The -13 + 13 goes to the circle's left edge and back to its centre. At y =
    // 14 the point lies near the top of the circle, away from the figure in it.
    auto circleTop = [&] (int i) { return image.getPixelAt (i * tw + 8 + (tw - 16) / 2 - 13 + 13, 14); };
    EXPECT_TRUE (closeTo (circleTop (3), juce::Colour (0xffbf5af2))) << "selected step circle in its colour";
    for (int i : { 0, 1, 2, 4, 5 })
        EXPECT_TRUE (closeTo (circleTop (i), juce::Colour (0xff323238))) << i;

    // Alpha 0x24 is 36/255, about 14 % of the step's colour over the bar's grey. Only the selected
    // tab gets this tint; tab 1, sampled at the same offset, stays plain.
    const auto tint = blend (juce::Colour (0xff1c1c1e), juce::Colour (0xffbf5af2).withAlpha ((juce::uint8) 0x24));
    EXPECT_TRUE (closeTo (image.getPixelAt (3 * tw + 14, 50), tint, 3));
    EXPECT_TRUE (closeTo (image.getPixelAt (1 * tw + 14, 50), juce::Colour (0xff1c1c1e), 2));

    // Labels "레벨" and "시간" (both grey and plain): different glyphs, not two boxes each.
    const auto background = juce::Colour (0xff1c1c1e);
    // Both areas have the same size and the same offset within their tabs, and neither tab is
    // selected, so a difference between the masks comes from the text.
    auto label1 = inkMask (image, { 1 * tw + 8, 40, tw - 16, 20 }, background);
    auto label2 = inkMask (image, { 2 * tw + 8, 40, tw - 16, 20 }, background);
    EXPECT_GT (label1.size(), 40);
    EXPECT_GT (label2.size(), 40);
    EXPECT_NE (label1, label2);
}

//==============================================================================
TEST_F (ShellLook, InfoStripSizesItselfToItsText)
{
    MenuInfoPanel strip;
    strip.setInfo ("X", {});
    EXPECT_EQ (strip.getContentHeight (500), 0);
    // Without text only the fixed part is left: 46 pixels above the body and 14 below it.
    EXPECT_EQ (strip.getPreferredHeight (500), 60);

    auto* info = findPanelInfo ("imaging");
    strip.setInfo (info->title, info->description);
    const int narrow = strip.getContentHeight (400);
    const int wide = strip.getContentHeight (1100);
    EXPECT_GT (narrow, wide);
    // The body loses 16 pixels on each side, so a strip 1132 wide wraps its text at 1100.
    EXPECT_EQ (strip.getPreferredHeight (1132), wide + 60);
    EXPECT_EQ (strip.getContentHeight (10), strip.getContentHeight (40)) << "at least 40 pixels wide";

    // Fits: body as wide as the viewport, clicks pass through.
    strip.setSize (1132, strip.getPreferredHeight (1132));
    EXPECT_EQ (strip.getViewport().getBounds(), juce::Rectangle<int> (16, 46, 1100, strip.getHeight() - 46 - 14));
    EXPECT_EQ (strip.getBodyView().getWidth(), 1100);
    // Both start as true so that the false read back is really written by the call.
    bool selfClicks = true, childClicks = true;
    strip.getInterceptsMouseClicks (selfClicks, childClicks);
    EXPECT_FALSE (selfClicks);
    EXPECT_FALSE (childClicks);

    // Overflows: a 10-pixel scroll bar, the text re-wrapped 10 pixels narrower, the
    // scroll bar takes clicks.
    strip.setSize (1132, 300);
    // 42 is the two margins of 16 plus the 10-pixel scroll bar. At a height of 300 only 300 - 60 =
    // 240 pixels are left for the body.
    EXPECT_EQ (strip.getBodyView().getWidth(), 1132 - 42);
    EXPECT_EQ (strip.getBodyView().getHeight(), strip.getContentHeight (1090));
    EXPECT_TRUE (strip.getViewport().getVerticalScrollBar().isVisible());
    EXPECT_EQ (strip.getViewport().getScrollBarThickness(), 10);
    strip.getInterceptsMouseClicks (selfClicks, childClicks);
    EXPECT_FALSE (selfClicks);
    EXPECT_TRUE (childClicks);

    strip.getViewport().setViewPosition (0, 200);
    // The text is the one already shown, and setting it again must still scroll back to the top.
    strip.setInfo (info->title, info->description);
    EXPECT_EQ (strip.getViewport().getViewPositionY(), 0) << "a new text starts at the top";

    // Smaller than its own margins: 30 - 32 and 40 - 60 are negative, and the viewport must end at
    // zero size, not below it.
    strip.setSize (30, 40);
    EXPECT_EQ (strip.getViewport().getHeight(), 0);
    EXPECT_EQ (strip.getViewport().getWidth(), 0);
}

TEST_F (ShellLook, InfoStripDrawsItsCurrentTextAtItsCurrentWidth)
{
    // A strip that has shown other texts at other widths draws exactly as a new strip
    // that shows only this text at this width.
    auto* channels = findPanelInfo ("channels");
    auto* imaging = findPanelInfo ("imaging");

    // Draws a body on a new host and strip and returns the whole host. The before callback can
    // give the strip a history: it runs once the strip has its look and feel, but before the final
    // text and width are set. The title is the same throughout, so pictures differ only by body
    // and width.
    auto picture = [this] (const juce::String& body, int width, const std::function<void (MenuInfoPanel&)>& before)
    {
        Host host (lookAndFeel);
        MenuInfoPanel strip;
        host.setSize (900, 400);
        host.addAndMakeVisible (strip);
        before (strip);
        strip.setInfo ("T", body);
        strip.setBounds (0, 0, width, 400);
        return snapshot (host);
    };
    auto fresh = [] (MenuInfoPanel&) {};

    const auto wideChannels = picture (channels->description, 900, fresh);
    const auto wideImaging = picture (imaging->description, 900, fresh);
    // A precondition: if the two bodies looked alike, the comparison below would pass even with
    // the old layout still in use.
    ASSERT_FALSE (sameImage (wideChannels, wideImaging));

    // Only the text changes here, from channels to imaging at a width of 900, so a layout kept by
    // width alone would show the old body.
    EXPECT_TRUE (sameImage (wideImaging, picture (imaging->description, 900, [&] (MenuInfoPanel& s)
    {
        s.setInfo ("T", channels->description);
        s.setBounds (0, 0, 900, 400);
        snapshot (s); // painted: the body laid out at this width
    }))) << "a new body is laid out anew";

    const auto narrowChannels = picture (channels->description, 500, fresh);
    ASSERT_FALSE (sameImage (wideChannels, narrowChannels));
    // The reverse case: the text stays and the width goes from 900 to 500, so a layout kept by
    // text alone would still be wrapped for 900.
    EXPECT_TRUE (sameImage (narrowChannels, picture (channels->description, 500, [&] (MenuInfoPanel& s)
    {
        s.setInfo ("T", channels->description);
        s.setBounds (0, 0, 900, 400);
        snapshot (s); // painted: the body laid out at this width
    }))) << "a new width wraps the body anew";
}

TEST_F (ShellLook, InfoStripSnapshotShowsAccentTitleAndHangulBody)
{
    Host host (lookAndFeel);
    MenuInfoPanel strip;
    host.setSize (900, 400);
    host.addAndMakeVisible (strip);
    auto* info = findPanelInfo ("channels");
    strip.setInfo (info->title, info->description);
    // The height is limited to the host's 400 pixels; a longer text scrolls instead of being cut
    // off by the host.
    strip.setBounds (0, 0, 900, juce::jmin (400, strip.getPreferredHeight (900)));

    // The strip is translucent, so the host is drawn with it to give the black ground the expected
    // colours assume. The picture is then clipped, which makes the coordinates below those of the
    // strip.
    auto image = snapshot (host).getClippedImage (strip.getBounds());
    savePng (image, "infostrip");

    EXPECT_GT (countPixels (image, { 16, 12, 200, 28 }, [] (juce::Colour c) { return closeTo (c, juce::Colour (0xff0a84ff), 12); }), 30)
        << "title in the accent";
    // Alpha 0xf5 is 245/255, about 96 %, so a little of the black shows through. The sample at y =
    // 44 lies just above the body, which starts at 46.
    const auto fill = blend (juce::Colours::black, juce::Colour (0xf51c1c1e));
    EXPECT_TRUE (closeTo (image.getPixelAt (450, 44), fill, 3));
    EXPECT_TRUE (closeTo (image.getPixelAt (450, 0), blend (fill, juce::Colour (0x800a84ff)), 6)) << "accent outline";

    // The body: "[개요]" on the first line, then the Korean text.
    auto line1 = inkMask (image, { 16, 46, 60, 24 }, fill);
    EXPECT_GT (line1.size(), 30);
    // The whole visible body: 900 less two margins of 16 is 868, and 60 is the 46 above plus the
    // 14 below.
    const auto body = inkMask (image, { 16, 46, 868, image.getHeight() - 60 }, fill);
    EXPECT_GT (body.size(), 2000);

    // Ink in the strip does not tell a glyph from a placeholder, so the same heading is drawn on
    // its own and compared with a face that has no Hangul.
    const auto words = renderText (utf8 ("[개요]"), Fonts::sans (17.5f));
    const auto boxes = renderText (utf8 ("[개요]"), juce::Font ("DejaVu Sans", 17.5f, juce::Font::plain));
    EXPECT_FALSE (sameImage (words, boxes));
}
