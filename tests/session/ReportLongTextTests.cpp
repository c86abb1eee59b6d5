#include "session/ReportPages.h"
#include "tests/session/ReportJob.h"
#include "tests/session/SessionTestSupport.h"

#include <algorithm>

// The user's own words on the report pages, read from the drawing itself: every glyph the
// pages draw is caught on its way to the renderer, so a text cut short (an ellipsis, a
// squeezed or curtailed line) shows as glyphs missing, whatever the page-text record says.

namespace
{
    using sessiontest::u8;

    // A graphics context that draws into an image and keeps each glyph it is given, in
    // drawing order, with the face it is drawn in and where.
    class GlyphRecorder : public juce::LowLevelGraphicsSoftwareRenderer
    {
    public:
        struct Glyph
        {
            int page = 0;
            int code = 0;
            float x = 0, y = 0;
            const juce::Typeface* face = nullptr;
            float height = 0;
        };

        GlyphRecorder (const juce::Image& image, int page) : juce::LowLevelGraphicsSoftwareRenderer (image), page (page) {}

        void setFont (const juce::Font& f) override
        {
            font = f;
            juce::LowLevelGraphicsSoftwareRenderer::setFont (f);
        }

        void drawGlyph (int code, const juce::AffineTransform& t) override
        {
            glyphs.push_back ({ page, code, t.mat02, t.mat12, font.getTypefacePtr().get(), font.getHeight() });
            juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (code, t);
        }

        const int page;
        juce::Font font;
        std::vector<Glyph> glyphs;
    };

    // The program's Korean face, loaded here so that every character of the texts below
    // has a glyph of its own (a face without Hangul would draw every syllable as the same
    // box, and a cut could not be told from a whole text).
    struct Faces
    {
        Faces()
        {
            for (auto [face, name] : { std::pair { &faces.regular, "NanumGothic.ttf" }, std::pair { &faces.bold, "NanumGothicBold.ttf" } })
            {
                juce::MemoryBlock data;
                if (juce::File ("/usr/share/fonts/truetype/nanum").getChildFile (name).loadFileAsData (data))
                    *face = juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
            }
        }

        bool loaded() const { return faces.regular != nullptr && faces.bold != nullptr; }

        Session::ReportFaces faces;
    };

    struct Drawn
    {
        std::vector<GlyphRecorder::Glyph> glyphs;
        std::vector<Session::PageText> texts;
        std::vector<juce::Image> images;
        int pages = 0;
    };

    // Every page of d (the job's, or with charts every page) drawn, its glyphs in order,
    // and the images.
    Drawn draw (const Session::Data& d, const ChartImages& charts = {})
    {
        Drawn drawn;
        drawn.pages = charts.empty() ? Session::reportJobPageCount (d) : Session::reportPageCount (d, charts);
        for (int page = 0; page < drawn.pages; ++page)
        {
            juce::Image image (juce::Image::RGB, Session::reportPageWidth, Session::reportPageHeight, true);
            GlyphRecorder recorder (image, page);
            {
                juce::Graphics g (recorder);
                Session::drawReportPage (g, d, charts, page, &drawn.texts);
            }
            drawn.glyphs.insert (drawn.glyphs.end(), recorder.glyphs.begin(), recorder.glyphs.end());
            drawn.images.push_back (image);
        }
        return drawn;
    }

    // The glyphs the face gives the text's characters, white space left out (it draws
    // nothing, and a line break may take its place).
    std::vector<int> glyphsOf (const juce::Typeface::Ptr& face, const juce::String& text)
    {
        juce::Array<int> codes;
        juce::Array<float> offsets;
        face->getGlyphPositions (text.removeCharacters (" \t\r\n"), codes, offsets);
        return { codes.begin(), codes.end() };
    }

    // The glyphs drawn in this face and height whose origin lies from left to right.
    std::vector<GlyphRecorder::Glyph> drawnIn (const Drawn& drawn, const juce::Typeface::Ptr& face, float height,
                                               float left, float right)
    {
        std::vector<GlyphRecorder::Glyph> in;
        for (const auto& g : drawn.glyphs)
            if (g.face == face.get() && std::abs (g.height - height) < 0.01f && g.x >= left - 0.5f && g.x < right)
                in.push_back (g);
        return in;
    }

    // Where the text's glyphs were drawn one after another, in the text's order; -1 when
    // they never were.
    int findDrawn (const std::vector<GlyphRecorder::Glyph>& glyphs, const std::vector<int>& codes)
    {
        if (codes.empty())
            return -1;
        const auto found = std::search (glyphs.begin(), glyphs.end(), codes.begin(), codes.end(),
                                        [] (const GlyphRecorder::Glyph& g, int code) { return g.code == code; });
        return found == glyphs.end() ? -1 : (int) (found - glyphs.begin());
    }

    juce::String repeated (const juce::String& piece, int length)
    {
        juce::String s;
        while (s.length() < length)
            s << piece;
        return s.substring (0, length).trimEnd() + "Z";
    }
}

// A vehicle name of 300 characters, a title of 120, channel names of 200 (in the channel
// table and as the distortion block's channel) and a calibration file path of 160 are
// drawn whole, in Latin and Korean, with spaces and without: they wrap within their boxes
// and their rows grow, the rows after them start below their last line, and a name longer
// than a page goes on across the page break. Before, each was drawn on one line and ended
// in an ellipsis (or was squeezed and curtailed), while the page-text record held it whole.
TEST (ReportPageTexts, TheUsersLongWordsAreDrawnWholeWrappedInTheirBoxes)
{
    const Faces faces;
    if (! faces.loaded())
        GTEST_SKIP() << "NanumGothic is not installed here";
    const Session::ReportFacesInUse inUse (faces.faces);
    const Session::ReportPage layout;
    const auto content = layout.content;

    struct Case
    {
        const char* what;
        juce::String title, vehicle, channel, file;
    };
    const juce::String korean = u8 ("현대 쏘나타 디엔에이트 하이브리드 프리미엄 ");
    const juce::String koreanRun = u8 ("앞왼쪽도어트위터와미드레인지");
    const Case cases[] = {
        { "Latin words", repeated ("Customer report ", 120), repeated ("Hyundai Sonata DN8 Hybrid Premium ", 300),
          repeated ("Front left door tweeter ", 200), repeated ("/home/installer/calibration/", 160) },
        { "Korean words and a Korean run without spaces", repeated (korean, 120), repeated (korean, 300),
          repeated (koreanRun, 200), repeated (u8 ("보정파일/"), 160) },
        { "Latin without spaces", repeated ("Report", 120), repeated ("SonataDN8", 300), repeated ("FrontLeftTweeter", 200),
          repeated ("calibration_", 160) },
        { "mixed, a name longer than a page", u8 ("쏘나타 Report"), repeated (u8 ("Sonata 쏘나타 "), 300),
          repeated (u8 ("Tweeter트위터 "), 3000), "umik.txt" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto d = reportjob::smallJob();
        d.title = c.title;
        d.vehicle = c.vehicle;
        d.channels[1].name = c.channel;
        d.distortion.channelName = c.channel;
        d.micCalFile = c.file;
        const auto drawn = draw (d);

        // Every character drawn, in order, in its box: the glyphs of the box's face and
        // size in its column (a name split across a page break goes on below the next
        // page's running title and header row), none right of the column.
        const struct { const char* what; juce::String text; float heightPt; bool bold; float left, right; } texts[] = {
            { "title", c.title, 19.0f, true, 0.0f, 1.0f },
            { "vehicle", c.vehicle, 9.0f, false, 0.0f, 1.0f },
            { "calibration file", c.file, 8.6f, false, 0.22f, 0.50f },
            { "channel", c.channel, 8.6f, false, 0.0f, 0.30f },
            { "distortion's channel", c.channel, 8.6f, false, 0.74f, 1.0f },
        };
        for (const auto& t : texts)
        {
            const auto& face = t.bold ? faces.faces.bold : faces.faces.regular;
            const auto glyphs = drawnIn (drawn, face, layout.pt (t.heightPt), content.getX() + t.left * content.getWidth(),
                                         content.getX() + t.right * content.getWidth());
            const auto codes = glyphsOf (face, t.text);
            const int at = findDrawn (glyphs, codes);
            EXPECT_GE (at, 0) << t.what << " not drawn whole: " << t.text.substring (0, 40);
            if (at < 0)
                continue;
            const auto font = juce::Font (face).withHeight (layout.pt (t.heightPt));
            const auto characters = t.text.removeCharacters (" \t\r\n");
            const auto right = content.getX() + t.right * content.getWidth();
            for (size_t k = 0; k < codes.size(); ++k)
            {
                const auto& g = glyphs[(size_t) at + k];
                const float advance = font.getStringWidthFloat (juce::String::charToString (characters[(int) k]));
                ASSERT_LE (g.x + advance, right + 0.5f) << t.what << " glyph " << k;
                ASSERT_LE (g.y, content.getBottom()) << t.what << " glyph " << k << " on page " << g.page;
            }
        }

        // Each line the record names fits its box: what was drawn in it is all of it.
        int nameLines = 0;
        const Session::PageText* lastNameLine = nullptr;
        const Session::PageText* nextName = nullptr;
        const Session::PageText* arrival = nullptr;
        for (const auto& t : drawn.texts)
        {
            if (t.heightPt == 8.2f)
                continue;   // the footnote, noted as a whole paragraph
            const auto font = juce::Font (t.bold ? faces.faces.bold : faces.faces.regular).withHeight (layout.pt (t.heightPt));
            EXPECT_LE (font.getStringWidthFloat (t.text), t.area.getWidth() + 0.5f) << t.text;
            EXPECT_FALSE (t.text.containsChar ((juce::juce_wchar) 0x2026)) << t.text;
            const bool inNameColumn = std::abs (t.area.getX() - (content.getX() + layout.pt (4.0f))) < 1.0f;
            if (inNameColumn && t.text.isNotEmpty() && c.channel.removeCharacters (" ").contains (t.text.removeCharacters (" "))
                && nextName == nullptr && ! t.bold)
            {
                ++nameLines;
                lastNameLine = &t;
            }
            if (t.text == "Sub L" && nextName == nullptr)
                nextName = &t;
            if (t.text == "3.25 ms")
                arrival = &t;
        }
        ASSERT_NE (lastNameLine, nullptr);
        ASSERT_NE (nextName, nullptr);
        ASSERT_NE (arrival, nullptr);
        EXPECT_GT (nameLines, 1) << "the name wraps";
        // The row grew: the next channel starts below the name's last line, and the row's
        // other cells stand on its first line.
        if (nextName->page == lastNameLine->page)
            EXPECT_GE (nextName->area.getY(), lastNameLine->area.getBottom() - 0.5f);
        else
            EXPECT_GT (nextName->page, lastNameLine->page);
        // Nothing but the footer below the content, nothing above it.
        for (const auto& t : drawn.texts)
        {
            if (t.area.getY() > content.getBottom())
                continue;
            EXPECT_GE (t.area.getY(), content.getY() - 0.01f) << t.text;
            EXPECT_LE (t.area.getBottom(), content.getBottom() + 0.5f) << t.text << " on page " << t.page;
        }
    }
}

// A chart's caption of 300 characters is drawn whole over as many lines as it takes, and
// the chart below it starts below its last line (made smaller to keep within its slot).
TEST (ReportPageTexts, ALongChartCaptionWrapsAboveItsChart)
{
    const Faces faces;
    if (! faces.loaded())
        GTEST_SKIP() << "NanumGothic is not installed here";
    const Session::ReportFacesInUse inUse (faces.faces);
    const Session::ReportPage layout;
    const auto content = layout.content;

    Session::Data d;
    auto charts = reportjob::fourCharts();
    charts.resize (1);
    charts[0].first = repeated (u8 ("앞 왼쪽 트위터 Front left tweeter "), 300);
    const auto drawn = draw (d, charts);
    ASSERT_EQ (drawn.pages, 2);

    const auto glyphs = drawnIn (drawn, faces.faces.bold, layout.pt (11.0f), content.getX(), content.getRight());
    EXPECT_GE (findDrawn (glyphs, glyphsOf (faces.faces.bold, charts[0].first)), 0) << "the caption drawn whole";

    float captionBottom = 0.0f;
    int lines = 0;
    for (const auto& t : drawn.texts)
        if (t.page == 1 && t.bold && t.heightPt == 11.0f)
        {
            captionBottom = std::max (captionBottom, t.area.getBottom());
            ++lines;
        }
    EXPECT_GT (lines, 2);
    // The chart's dark top band begins below the caption, and nothing of the chart is
    // drawn up to there.
    const auto& page = drawn.images[1];
    const int x = juce::roundToInt (content.getCentreX());
    for (int y = juce::roundToInt (content.getY()); y < juce::roundToInt (captionBottom); ++y)
        ASSERT_NE (page.getPixelAt (x, y), juce::Colour (0xff202020)) << "the chart under the caption at y " << y;
    bool chartFound = false;
    for (int y = juce::roundToInt (captionBottom); y < juce::roundToInt (captionBottom + layout.pt (40.0f)) && ! chartFound; ++y)
        chartFound = page.getPixelAt (x, y) == juce::Colour (0xff202020);
    EXPECT_TRUE (chartFound) << "the chart right below its caption";
}
