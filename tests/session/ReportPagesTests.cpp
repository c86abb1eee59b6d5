/*
 * Renders reports into page images and checks them two ways: through the list of texts the
 * renderer records while drawing, with page, area, colour and height, and through single pixels
 * for what is not text. Rendered keeps both results of one call together, and its lookups compare
 * whole texts, so a changed word or number format fails a test. Expected positions are worked out
 * here from the layout's point sizes rather than asked of the renderer, so moving anything on the
 * page means changing the sums here too. Page indices count from 0 while the printed page numbers
 * count from 1.
 */
#include "session/ReportPages.h"
#include "session/ReportText.h"
#include "tests/session/ReportJob.h"
#include "tests/session/SessionTestSupport.h"

#include <map>
#include <regex>

using namespace sessiontest;
using reportjob::smallJob;
using reportjob::bigJob;
using reportjob::fourCharts;

namespace
{
    // A4 at 150 dpi in pixels, from the page's own numbers: 46 pt margins, 150/72 px per pt.
    constexpr float pxPerPt = 150.0f / 72.0f;
    constexpr float contentTop = 46.0f * pxPerPt;                   // 95.83
    constexpr float contentLeft = 46.0f * pxPerPt;
    constexpr float contentWidth = (595.0f - 92.0f) * pxPerPt;      // 1047.92
    // Splits content from footer: job texts must end here, while the footer starts 34 pt above the
    // page bottom, at 808 pt or 1683.33 px.
    constexpr float contentBottom = (842.0f - 46.0f) * pxPerPt;     // 1658.33
    constexpr float pageBottom = 842.0f * pxPerPt;                  // 1754.17

    // One rendering: a text's page field is the index of its image in pages, and texts keeps the
    // order in which the renderer reported them.
    struct Rendered
    {
        std::vector<juce::Image> pages;
        std::vector<Session::PageText> texts;

        std::vector<Session::PageText> on (int page) const
        {
            std::vector<Session::PageText> r;
            for (const auto& t : texts)
                if (t.page == page)
                    r.push_back (t);
            return r;
        }

        // Counts over all pages, footers included, and by the whole text. A result of 1 therefore
        // shows both that a row was not lost at a page break and that it was not drawn again on
        // the next page.
        int count (const juce::String& text) const
        {
            int n = 0;
            for (const auto& t : texts)
                n += t.text == text ? 1 : 0;
            return n;
        }

        // Gives the first match in drawing order, or null. The pointer leads into texts, so it
        // holds only as long as this Rendered does; where a text occurs twice on a page, only the
        // first one's colour and area get checked.
        const Session::PageText* find (int page, const juce::String& text) const
        {
            for (const auto& t : texts)
                if (t.page == page && t.text == text)
                    return &t;
            return nullptr;
        }

        // The header line: before + "작성 " + the time the page was made + after.
        bool hasWrittenLine (int page, const juce::String& before, const juce::String& after) const
        {
            // What is left between before and after must match the pattern in full, so extra words
            // around the time fail. The lengths count characters, not bytes, which keeps the cut
            // right for Korean text; only the remainder is turned into UTF-8 for the regex.
            const std::regex stamp (u8 ("작성 \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d").toStdString());
            for (const auto& t : texts)
                if (t.page == page && t.text.startsWith (before) && t.text.endsWith (after)
                    && std::regex_match (t.text.substring (before.length(), t.text.length() - after.length()).toStdString(), stamp))
                    return true;
            return false;
        }
    };

    // Pages and texts come from the same call, so a text's area can be compared with the pixels of
    // its page.
    Rendered render (const Session::Data& d, const ChartImages& charts)
    {
        Rendered r;
        r.pages = Session::renderReportPages (d, charts, &r.texts);
        return r;
    }

    // Decided by position alone, whatever the text says: the footer's top at 1683.33 px lies below
    // contentBottom at 1658.33 px.
    bool isFooter (const Session::PageText& t)
    {
        return t.area.getY() > contentBottom;
    }

    // Rounds to the nearest pixel, so samples are best taken a few pixels away from an edge, where
    // a rounding step cannot change the colour.
    juce::Colour at (const juce::Image& image, float x, float y)
    {
        return image.getPixelAt (juce::roundToInt (x), juce::roundToInt (y));
    }
}

TEST (ReportPages, CountSizeAndFooterOfEveryPage)
{
    // (charts, pages) for a job that fits on one page: one page per two charts after it.
    const std::vector<std::pair<int, int>> cases { { 0, 1 }, { 1, 2 }, { 2, 2 }, { 3, 3 }, { 4, 3 } };
    Session::Data d;
    d.channels = { reportjob::channel ("fl_tw", "FL", 1.0f, 30.0f, true, true) };
    for (const auto& [charts, pages] : cases)
    {
        auto list = fourCharts();
        // Keeps the first charts of the four; with no count above 4, resize never has to add an
        // empty one.
        list.resize ((size_t) charts);
        const auto r = render (d, list);
        // The count worked out beforehand and the pages really rendered must agree, since the
        // footer prints the total on each page. These two stop the test because the loop below
        // indexes pages up to that number.
        ASSERT_EQ (Session::reportPageCount (d, list), pages) << charts << " charts";
        ASSERT_EQ ((int) r.pages.size(), pages);
        for (int p = 0; p < pages; ++p)
        {
            const auto& image = r.pages[(size_t) p];
            // Page sizes are rounded up to whole pixels: 595 pt gives 1239.58 and so 1240, 842 pt
            // gives 1754.17 and so 1755, where rounding to nearest would give 1754.
            EXPECT_EQ (image.getWidth(), 1240);
            EXPECT_EQ (image.getHeight(), 1755);
            EXPECT_EQ (image.getFormat(), juce::Image::RGB);
            EXPECT_EQ (at (image, 3, 3), juce::Colour (0xffffffff));

            const auto* left = r.find (p, "Tolm - Pelvano");
            const auto* right = r.find (p, juce::String (p + 1) + " / " + juce::String (pages));
            ASSERT_NE (left, nullptr) << "page " << p;
            ASSERT_NE (right, nullptr) << "page " << p;
            // 14 pt high from 808 pt, the footer ends at 822 pt, 20 pt above the page's lower
            // edge.
            EXPECT_NEAR (right->area.getY(), pageBottom - 34.0f * pxPerPt, 0.01f);
            EXPECT_NEAR (right->area.getHeight(), 14.0f * pxPerPt, 0.01f);
        }
    }
}

TEST (ReportPages, FirstPageOfASmallJob)
{
    const auto r = render (smallJob(), fourCharts());
    ASSERT_EQ (r.pages.size(), 3u);

    const auto* title = r.find (0, u8 ("쏘나타 튜닝 리포트"));
    ASSERT_NE (title, nullptr);
    EXPECT_TRUE (title->bold);
    EXPECT_FLOAT_EQ (title->heightPt, 19.0f);
    // The job's measurement time and the report's own, labelled.
    EXPECT_TRUE (r.hasWrittenLine (0, u8 ("Sonata DN8   ·   측정자 김민수   ·   측정 2025-03-14 09:05   ·   "), u8 ("   ·   Tolm 0.4.6")));

    // Cell texts with the colour each is drawn in.
    const juce::Colour ink (0xff1d1d1f), headerInk (0xff515154);
    // The delays follow from the arrivals: the latest, 3.25 ms, is the reference and shows no
    // number, the others are brought up to it by 3.25 - 1.50 = +1.75 ms and 3.25 - 2.02 = +1.23
    // ms. Each of the three polarity verdicts has a colour of its own.
    const std::vector<std::pair<juce::String, juce::Colour>> cells {
        { u8 ("출력 기준"), ink }, { "-20.0 dBFS", ink }, { u8 ("목표 음압"), ink }, { "85.0 dB SPL", ink },
        { u8 ("입력 목표"), ink }, { "-18.0 dBFS", ink }, { u8 ("3.4 dB 오프셋"), ink },
        { u8 ("보정 파일"), ink }, { "umik.txt", ink },
        { u8 ("채널"), headerInk }, { u8 ("도달 시간"), headerInk }, { u8 ("추가할 지연"), headerInk }, { u8 ("극성"), headerInk },
        { "1.50 ms", ink }, { "+1.75 ms", ink }, { "42.3 dB", ink }, { u8 ("정상"), juce::Colour (0xff1e7b37) },
        { "3.25 ms", ink }, { u8 ("기준 (0)"), ink }, { "30.0 dB", ink }, { u8 ("역상"), juce::Colour (0xffb23a2f) },
        { "2.02 ms", ink }, { "+1.23 ms", ink }, { "12.0 dB", ink }, { u8 ("판정 불가"), juce::Colour (0xff8a6100) },
        { "12.00% @ 19999 Hz", ink }, { "0.25% @ 20 Hz", ink }, { u8 ("0.013% (노이즈 플로어)"), ink }, { "Out 1", ink },
        { "0.12 s", ink }, { "0.13 s", ink }, { "12.5 dB", ink }, { "18.0 dB", ink }, { "0.62", ink },
        { "63", headerInk }, { "125", headerInk }, { "4k", headerInk }, { "0.21", ink }, { "0.10", ink }, { "0.09", ink },
    };
    for (const auto& [text, colour] : cells)
    {
        const auto* t = r.find (0, text);
        ASSERT_NE (t, nullptr) << text;
        EXPECT_EQ (t->colour, colour) << text;
        EXPECT_FLOAT_EQ (t->heightPt, 8.6f) << text;
    }
    // Eight of the twelve bands: 1k twice (1000 and 1500), nothing from 8 kHz on; a band
    // without T20 and one past the list show "--".
    EXPECT_EQ (r.count ("1k"), 2);
    // No count can be negative, so a sum of 0 means that none of the three labels was drawn.
    EXPECT_EQ (r.count ("8k") + r.count ("16k") + r.count ("20k"), 0);
    EXPECT_EQ (r.count ("--"), 2);
    EXPECT_NE (r.find (0, u8 ("트위터 레벨 -2 dB")), nullptr);
    EXPECT_NE (r.find (0, u8 ("서브 위상 180도")), nullptr);

    // The header row's "도달 시간" cell: column 2 (from 0.30 of the width, 0.18 wide), inset
    // 4 pt, below the title block, the reference section (heading and three rows) and the
    // channel heading, rounded to whole pixels.
    const float headerRowY = contentTop + (42.0f + 39.0f + 3.0f * 16.0f + 39.0f) * pxPerPt;
    // In pixels: x 418.54, y 445.83, width 171.96 and height 35.42, which round to 419, 446, 172
    // and 35. Each value is rounded by itself, as toNearestInt does. The pointer needs no null
    // check, as the loop over the cells has already asserted this text on page 0.
    const auto* arrival = r.find (0, u8 ("도달 시간"));
    EXPECT_EQ (arrival->area.toNearestInt(),
               juce::Rectangle<int> (juce::roundToInt (contentLeft + 0.30f * contentWidth + 4.0f * pxPerPt), juce::roundToInt (headerRowY),
                                     juce::roundToInt (0.18f * contentWidth - 8.0f * pxPerPt), juce::roundToInt (17.0f * pxPerPt)));

    // Pixels: the blue rule under the first heading and the grey band of the header row.
    const auto& page = r.pages[0];
    // 73.7 pt below the content top, which is y = 249.4 px.
    const float ruleY = contentTop + (42.0f + 14.0f + 17.0f + 0.7f) * pxPerPt;
    EXPECT_EQ (at (page, contentLeft + 300.0f, ruleY), juce::Colour (0xff007aff));
    // Sampled halfway down the 17 pt row and 3 px before the second column begins, clear of that
    // column's text, which is inset by 4 pt.
    EXPECT_EQ (at (page, contentLeft + 0.30f * contentWidth - 3.0f, headerRowY + 8.5f * pxPerPt), juce::Colour (0xfff5f5f7));
}

TEST (ReportPages, ChartPagesPlaceTwoChartsEach)
{
    // Five charts in the end, so 1 + 3 = 4 pages: the null chart still takes a slot and brings a
    // page of its own.
    auto charts = fourCharts();
    charts[3].second = reportjob::chart (300, 600, juce::Colour (0xffa030a0));   // tall: fits by height
    charts.push_back ({ "Null", juce::Image() });
    const auto r = render (smallJob(), charts);
    ASSERT_EQ (r.pages.size(), 4u);

    // 720 pt are shared by two slots, 1500 px or 750 px each; the 30 pt held back stay free at the
    // bottom of the content area. A 1230 x 700 chart at full width is 596.4 px high and fits below
    // its caption.
    const float slot = ((842.0f - 92.0f - 30.0f) * pxPerPt) / 2.0f;
    const float imageTop = contentTop + 20.0f * pxPerPt;
    const float wideHeight = contentWidth * 700.0f / 1230.0f;

    // Page 2: the first chart fills the content width at its aspect.
    const auto& p2 = r.pages[1];
    EXPECT_NE (r.find (1, "Time Alignment"), nullptr);
    EXPECT_NE (r.find (1, "Crossover Align"), nullptr);
    EXPECT_EQ (at (p2, contentLeft + contentWidth / 2.0f, imageTop + wideHeight * 0.6f), juce::Colour (0xff3060c0));
    // White 6 px under the chart shows that it keeps its aspect and is not stretched to fill the
    // slot.
    EXPECT_EQ (at (p2, contentLeft + contentWidth / 2.0f, imageTop + wideHeight + 6.0f), juce::Colour (0xffffffff));
    EXPECT_EQ (at (p2, contentLeft + contentWidth / 2.0f, imageTop + slot + wideHeight * 0.6f), juce::Colour (0xffc06030));

    // Page 3, second slot: a tall chart is as high as the slot allows and centred.
    const auto& p3 = r.pages[2];
    // The slot gives up 26 pt, 20 above the image for the caption and 6 below it, leaving 695.8
    // px. At full width this chart would be 2095.8 px high, so height sets the scale: it becomes
    // 347.9 px wide with its left edge at 445.8 px.
    const float tallHeight = slot - 26.0f * pxPerPt;
    const float tallWidth = tallHeight * 0.5f;
    const float tallLeft = contentLeft + (contentWidth - tallWidth) / 2.0f;
    // One sample 6 px inside the left edge and one 6 px outside it pin down both the width and the
    // centring.
    EXPECT_EQ (at (p3, tallLeft + 6.0f, imageTop + slot + tallHeight * 0.6f), juce::Colour (0xffa030a0));
    EXPECT_EQ (at (p3, tallLeft - 6.0f, imageTop + slot + tallHeight * 0.6f), juce::Colour (0xffffffff));

    // Page 4: a null chart keeps its caption only.
    EXPECT_NE (r.find (3, "Null"), nullptr);
    EXPECT_EQ (at (r.pages[3], contentLeft + contentWidth / 2.0f, imageTop + 200.0f), juce::Colour (0xffffffff));
}

TEST (ReportPages, IndexIsClampedAndEmptyTextsUseDefaults)
{
    Session::Data d;
    d.createdAt = "2025-03-14T09:05";
    d.app = "0.4.6";
    const auto charts = fourCharts();
    // The index counts from 0 and the number shown from 1. One job page and two chart pages make
    // 3, so -5 lands on the first page and 99 on the last.
    for (const auto& [index, shown] : std::vector<std::pair<int, int>> { { -5, 1 }, { 0, 1 }, { 2, 3 }, { 99, 3 } })
    {
        std::vector<Session::PageText> texts;
        Session::renderReportPage (d, charts, index, &texts);
        bool found = false;
        for (const auto& t : texts)
            found = found || t.text == juce::String (shown) + " / 3";
        EXPECT_TRUE (found) << "index " << index;
    }

    const auto r = render (d, {});
    EXPECT_NE (r.find (0, u8 ("차량 오디오 측정 리포트")), nullptr);
    EXPECT_TRUE (r.hasWrittenLine (0, u8 ("측정 2025-03-14 09:05   ·   "), u8 ("   ·   Tolm 0.4.6")));
    Session::Data live;
    live.app = "0.4.6";
    // With nothing expected before it, the stamp has to open the line, which proves that no empty
    // measurement time is printed ahead of it.
    EXPECT_TRUE (render (live, {}).hasWrittenLine (0, {}, u8 ("   ·   Tolm 0.4.6"))) << "a live job: the time of writing only";
    EXPECT_EQ (r.find (0, u8 ("채널별 측정 결과")), nullptr);
    EXPECT_EQ (r.find (0, u8 ("메모")), nullptr);
}

TEST (ReportPages, DateTextAndPolarity)
{
    // The time is cut out as written, with seconds, fraction and zone dropped and no conversion to
    // local time. A form without its leading zeros, or no date at all, comes back unchanged
    // instead of being half parsed.
    const std::vector<std::pair<const char*, const char*>> dates {
        { "2025-03-14T09:05:33.120+09:00", "2025-03-14 09:05" },
        { "2025-03-14T09:05", "2025-03-14 09:05" },
        { "2025-03-14", "2025-03-14" },
        { "2025-3-4T09:05", "2025-3-4T09:05" },
        { "2025-03-14T9:05", "2025-03-14T9:05" },
        { "yesterday", "yesterday" },
    };
    for (const auto& [in, out] : dates)
        EXPECT_EQ (Session::formatDate (in), out) << in;
    // An empty date gives the shape of a full date and time, so a caller that must tell a live job
    // apart has to test for empty first.
    EXPECT_TRUE (std::regex_match (Session::formatDate ({}).toStdString(), std::regex ("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d")));

    Session::Channel c;
    c.polarityCertain = false;
    // Doubt outranks the sign: an uncertain channel reads the same, in text and colour, whichever
    // way the measured polarity points.
    for (bool positive : { true, false })
    {
        c.polarityPositive = positive;
        EXPECT_EQ (Session::polarityText (c), u8 ("판정 불가"));
        EXPECT_EQ (Session::polarityColour (c), juce::Colour (0xff8a6100));
    }
}

// Forty channels, both result blocks and 120 lines of notes: the job continues onto
// further pages before the charts, every row and every line of notes appears once, and
// nothing is drawn below the content area except the footer.
TEST (ReportPages, LongJobContinuesWithNothingCut)
{
    const auto d = bigJob();
    const auto r = render (d, fourCharts());
    const int jobPages = Session::reportJobPageCount (d);
    // Three pages at least, so that one job page both continues an earlier one and is itself
    // continued.
    ASSERT_GE (jobPages, 3);
    ASSERT_EQ ((int) r.pages.size(), jobPages + 2);

    for (int i = 1; i <= 40; ++i)
        EXPECT_EQ (r.count ("Channel " + juce::String (i).paddedLeft ('0', 2)), 1) << i;
    for (int i = 1; i <= 120; ++i)
        EXPECT_EQ (r.count (u8 ("메모 줄 ") + juce::String (i).paddedLeft ('0', 3) + u8 (": 조정 내용 기록")), 1) << i;
    // Section headings are not repeated on a continuation, unlike the channel table's header row
    // counted further down.
    for (const char* heading : { "측정 기준", "채널별 측정 결과", "왜율", "실내 음향", "메모" })
        EXPECT_EQ (r.count (u8 (heading)), 1) << heading;
    EXPECT_EQ (r.count ("Out 1"), 1);
    EXPECT_EQ (r.count ("0.62"), 1);

    int footnotes = 0, headerRows = 0;
    std::map<int, int> pagesOfCaptions;
    for (const auto& t : r.texts)
    {
        footnotes += t.text.startsWith (u8 ("\xe2\x80\x98추가할 지연")) ? 1 : 0;
        headerRows += t.text == u8 ("도달 시간") ? 1 : 0;
        if (t.text == "Time Alignment" || t.text == "Room Acoustics")
            pagesOfCaptions[t.page]++;
        // The footer lies below contentBottom by design and would fail the limits that follow.
        if (isFooter (t))
            continue;
        EXPECT_GE (t.area.getY(), contentTop - 0.01f) << t.text << " on page " << t.page;
        EXPECT_LE (t.area.getBottom(), contentBottom + 0.5f) << t.text << " on page " << t.page;
    }
    EXPECT_EQ (footnotes, 1);
    EXPECT_GE (headerRows, 2);   // the table's header row again on its continuation
    // The map is sorted by page, so its first key is the earliest page with either caption. It
    // equals jobPages because indices count from 0: the page right after the last job page.
    EXPECT_EQ (pagesOfCaptions.begin()->first, jobPages);

    // Every page: its number of the whole count, and continued pages name the job.
    const auto total = juce::String (r.pages.size());
    for (int p = 0; p < (int) r.pages.size(); ++p)
    {
        EXPECT_NE (r.find (p, juce::String (p + 1) + " / " + total), nullptr) << p;
        // Only pages that continue the job are held to this; the first has the title as its
        // heading, and chart pages are left out.
        if (p > 0 && p < jobPages)
        {
            EXPECT_NE (r.find (p, d.title), nullptr) << p;
        }
    }
}
