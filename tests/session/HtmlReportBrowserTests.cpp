// The HTML report opened in a real browser (Debian's chromium, headless): the screenshot
// shows the Korean text and every chart image. Skipped where chromium is missing, except
// under the test command, which installs it and sets TOLM_REQUIRE_BROWSER.
#include "session/HtmlReport.h"
#include "tests/session/SessionTestSupport.h"

#include <cstdlib>

using namespace sessiontest;

namespace
{
    juce::File findBrowser()
    {
        for (const auto& dir : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin"), ":", ""))
            for (const char* name : { "chromium", "chromium-browser" })
                if (auto f = juce::File (dir).getChildFile (name); f.existsAsFile())
                    return f;
        return {};
    }

    // A screenshot of the page in a fresh browser profile, 1000 x 2400 pixels.
    juce::Image screenshot (const juce::File& browser, const juce::File& page, const ScratchFolder& s, const juce::String& name)
    {
        const auto shot = s.file (name + ".png");
        const auto profile = s.file (name + "-profile");
        profile.createDirectory();

        juce::ChildProcess process;
        const juce::StringArray args { browser.getFullPathName(), "--headless", "--no-sandbox", "--disable-gpu",
                                       "--no-first-run", "--disable-background-networking", "--disable-component-update",
                                       "--disable-sync", "--hide-scrollbars", "--user-data-dir=" + profile.getFullPathName(),
                                       "--window-size=1000,2400", "--screenshot=" + shot.getFullPathName(),
                                       juce::URL (page).toString (false) };
        if (! process.start (args, 0))
            return {};
        if (! process.waitForProcessToFinish (120000))
        {
            process.kill();
            ADD_FAILURE() << "the browser did not finish in 120 s";
            return {};
        }
        return juce::ImageFileFormat::loadFrom (shot);
    }

    juce::Image filled (juce::Colour colour)
    {
        juce::Image image (juce::Image::RGB, 1230, 700, false);
        juce::Graphics g (image);
        g.fillAll (colour);
        return image;
    }

    int countNear (const juce::Image& image, juce::Colour colour, int top, int bottom)
    {
        int n = 0;
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        for (int y = juce::jmax (0, top); y < juce::jmin (bottom, image.getHeight()); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto p = pixels.getPixelColour (x, y);
                if (std::abs (p.getRed() - colour.getRed()) < 8 && std::abs (p.getGreen() - colour.getGreen()) < 8
                    && std::abs (p.getBlue() - colour.getBlue()) < 8)
                    ++n;
            }
        return n;
    }

    int countDifferent (const juce::Image& a, const juce::Image& b, int top, int bottom)
    {
        int n = 0;
        for (int y = top; y < juce::jmin (bottom, a.getHeight(), b.getHeight()); ++y)
            for (int x = 0; x < juce::jmin (a.getWidth(), b.getWidth()); ++x)
                n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return n;
    }
}

TEST (HtmlReportInBrowser, ShowsKoreanTextAndEveryChart)
{
    const auto browser = findBrowser();
    if (! browser.existsAsFile())
    {
        if (std::getenv ("TOLM_REQUIRE_BROWSER") != nullptr)
            FAIL() << "chromium is missing (scripts/setup.sh installs it)";
        GTEST_SKIP() << "chromium is not installed";
    }

    ScratchFolder s;
    const juce::Colour first (0xffe0218a), second (0xff17c3b2);
    const ChartImages charts { { "Time Alignment", filled (first) }, { "Room Acoustics", filled (second) } };

    // Two pages that differ only in the Korean heading: drawn as glyphs they differ on the
    // screen; drawn as empty boxes (no Korean face) they would not.
    Session::Data d;
    d.app = "0.4.6";
    d.title = u8 ("가나다라 측정");
    const auto pageA = s.file ("a.html");
    const auto pageB = s.file ("b.html");
    juce::String error;
    ASSERT_TRUE (Session::toHtml (d, pageA, charts, error));
    d.title = u8 ("하파타카 측정");
    ASSERT_TRUE (Session::toHtml (d, pageB, charts, error));

    const auto a = screenshot (browser, pageA, s, "a");
    const auto b = screenshot (browser, pageB, s, "b");
    ASSERT_TRUE (a.isValid() && b.isValid());
    ASSERT_EQ (a.getWidth(), 1000);

    // The heading: dark text in the first rows, different between the two pages.
    const juce::Colour text (0xff1d1d1f);
    EXPECT_GT (countNear (a, text, 0, 90), 150);
    EXPECT_GT (countDifferent (a, b, 0, 90), 150);
    EXPECT_EQ (countDifferent (a, b, 200, a.getHeight()), 0) << "only the heading differs";

    // Each chart, scaled to the page's width, covers a large area in its own colour.
    const int chartArea = 900 * 500;
    EXPECT_GT (countNear (a, first, 0, a.getHeight()), chartArea / 2);
    EXPECT_GT (countNear (a, second, 0, a.getHeight()), chartArea / 2);

    if (const auto dir = juce::SystemStats::getEnvironmentVariable ("TOLM_ARTIFACT_DIR", {}); dir.isNotEmpty())
    {
        juce::File (dir).createDirectory();
        s.file ("a.png").copyFileTo (juce::File (dir).getChildFile ("html-report-in-browser.png"));
    }
}
