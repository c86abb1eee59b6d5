/*
 * Checks the HTML and CSV reports as text, byte for byte against golden files and piece by piece
 * for single rules, and the room figures on the drawn pages as well. Most HTML tests go through
 * htmlOf, which sets the time of writing, so that the output is the same on each run; the test of
 * a live record writes a real file and uses the clock. Numbers are compared as printed, so
 * rounding, cutting off and the "--" for a figure without a value are part of what is pinned here.
 */
#include "session/CsvExport.h"
#include "session/DurableFile.h"
#include "session/HtmlReport.h"
#include "session/ReportPages.h"
#include "tests/session/SessionTestSupport.h"

#include <regex>

using namespace sessiontest;

namespace
{
    // The image starts out cleared and each pixel is then set directly, so the colour read back
    // after a round trip can be compared exactly. Slow for large sizes, but the chart used here
    // has only 1200 pixels.
    juce::Image filled (int w, int h, juce::Colour colour)
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixelAt (x, y, colour);
        return image;
    }

    // Counts matches that do not overlap, as the search goes on behind each one. The piece must
    // not be empty, or the search would stay in place and never end.
    size_t countOf (const std::string& text, const std::string& piece)
    {
        size_t n = 0;
        for (auto at = text.find (piece); at != std::string::npos; at = text.find (piece, at + piece.size()))
            ++n;
        return n;
    }

    // The date is 13 December 2026, 09:05, since juce::Time counts months from 0. It is passed in
    // rather than read from the clock because the golden pages contain it. The text also goes
    // through crlfBytes, so expected fragments that span lines need "\r\n".
    std::string htmlOf (const Session::Data& d, const ChartImages& charts = {})
    {
        return asText (Session::crlfBytes (Session::htmlDocument (d, charts, juce::Time (2026, 11, 13, 9, 5)), false));
    }
}

TEST (HtmlReport, GoldenPages)
{
    auto full = goldenRecord();
    full.createdAt = "2026-12-13T10:00:00.000+09:00";
    // The whole page is compared, so any change to the markup, even in white space, calls for a
    // new golden file.
    EXPECT_EQ (htmlOf (full, { { "Null chart", juce::Image() } }), asText (goldenBytes ("golden-full.html")));
    EXPECT_EQ (htmlOf (Session::Data()), asText (goldenBytes ("golden-empty.html")));
}

TEST (HtmlReport, TextsAreEscaped)
{
    // Text that already looks like an entity is escaped once more, so "&amp;" shows up in the
    // browser as typed. The apostrophe stays as it is, which means escaped text belongs only in
    // attributes with double quotes.
    EXPECT_EQ (Session::escapeHtml ("a & <b> \"c\" 'd' &amp;"), "a &amp; &lt;b&gt; &quot;c&quot; 'd' &amp;amp;");

    Session::Data d;
    d.title = "R&D <\"x\"> it's";
    const auto html = htmlOf (d);
    EXPECT_NE (html.find ("<title>R&amp;D &lt;&quot;x&quot;&gt; it's</title>"), std::string::npos);
    EXPECT_NE (html.find ("<h1>R&amp;D &lt;&quot;x&quot;&gt; it's</h1>"), std::string::npos);
}

TEST (HtmlReport, PiecesThatDependOnTheRecord)
{
    Session::Data d;
    d.micCalFile = "mic.txt";
    EXPECT_NE (htmlOf (d).find (u8 ("<td>없음 / mic.txt</td>").toStdString()), std::string::npos);
    d.micCalibrated = true;
    // -1.25 has an exact binary form and lies right between two results; the report prints -1.2,
    // not -1.3. Before the flag was set, the cell read as uncalibrated although a file was named.
    d.micCalOffset = -1.25f;
    EXPECT_NE (htmlOf (d).find (u8 ("<td>-1.2 dB 오프셋 / mic.txt</td>").toStdString()), std::string::npos);

    // Twelve band centres, ten T20 values: the rows differ in length.
    d.acoustics.valid = true;
    // The centres are 100 times the squares: 100, 400, 900, 1600 and so on up to 14400. From 1000
    // on, labels are cut to whole thousands, not rounded, so 1600 reads "1k" and 14400 reads
    // "14k".
    for (int i = 0; i < 12; ++i)
        d.acoustics.bandCentres.push_back (100.0f * (float) (i + 1) * (float) (i + 1));
    d.acoustics.bandT20Ms.assign (10, 0.0f);
    const auto html = htmlOf (d);
    std::smatch bands;
    // The dot does not match a line end, so each capture stays within its own row. The matches
    // point into html, which therefore has to outlive them.
    ASSERT_TRUE (std::regex_search (html, bands, std::regex (u8 ("<tr><th>밴드 \\(Hz\\)</th>(.*)</tr>").toStdString())));
    std::smatch values;
    ASSERT_TRUE (std::regex_search (html, values, std::regex ("<tr><td>T20 \\(s\\)</td>(.*)</tr>")));
    EXPECT_EQ (countOf (values[1].str(), "<td class=\"num\">--</td>"), 10u) << "a band without a T20 is no 0.00 s";
    const auto labels = bands[1].str();
    EXPECT_EQ (countOf (labels, "<th>"), 12u);
    EXPECT_NE (labels.find ("<th>900</th><th>1k</th>"), std::string::npos);
    EXPECT_NE (labels.find ("<th>14k</th>"), std::string::npos);
}

// Each report prints the room figures the screen showed, and "--" (never 0.00 s, 0.0 dB or
// an index of 0.00) for those it showed as "--", from the stored record alone.
TEST (RoomReport, FiguresTheScreenLeftOutPrintAsDashes)
{
    struct Case
    {
        const char* what;
        AcousticsResult record;
        std::vector<juce::String> cells; // EDT, T20, T30, C50, C80, STI
        std::vector<juce::String> bands; // T20 per band, in s
    };
    // Times go in as milliseconds and are printed in seconds, 412 as "0.41 s". A time or an index
    // of 0 means no value, but 0 dB is a possible ratio, so C50 and C80 need the separate flag.
    // Three band centres are set here, so each case gives three band values.
    const auto record = [] (float edt, float t20, float t30, bool ratios, float c50, float c80, float sti, std::vector<float> bandT20)
    {
        AcousticsResult a;
        a.valid = true;
        a.edtMs = edt;
        a.t20Ms = t20;
        a.t30Ms = t30;
        a.ratiosShown = ratios;
        a.c50Db = c50;
        a.c80Db = c80;
        a.sti = sti;
        a.bandCentres = { 125.0f, 250.0f, 1000.0f };
        a.bandT20Ms = std::move (bandT20);
        return a;
    };
    const std::vector<Case> cases {
        // A C50 of 0 dB is a measured ratio: it prints as a number.
        { "every figure shown", record (412.0f, 450.0f, 480.0f, true, 0.0f, 3.4f, 0.62f, { 380.0f, 420.0f, 445.0f }),
          { "0.41 s", "0.45 s", "0.48 s", "0.0 dB", "3.4 dB", "0.62" }, { "0.38", "0.42", "0.45" } },
        // Noise 30 dB below the decay: the EDT stands, T20, T30, the ratios and the index do not.
        { "noisy response", record (300.0f, 0.0f, 0.0f, false, 0.0f, 0.0f, 0.0f, { 0.0f, 350.0f, 0.0f }),
          { "0.30 s", "--", "--", "--", "--", "--" }, { "--", "0.35", "--" } },
        // Ratios shown, the index not yet estimated, a curve that gives no T30.
        { "index not yet estimated", record (250.0f, 310.0f, 0.0f, true, 4.5f, 8.25f, 0.0f, { 290.0f, 0.0f, 300.0f }),
          { "0.25 s", "0.31 s", "--", "4.5 dB", "8.2 dB", "--" }, { "0.29", "--", "0.30" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Session::Data d;
        d.acoustics = c.record;

        const auto html = htmlOf (d);
        const auto cell = [] (const juce::String& text) { return "<td class=\"num\">" + text.toStdString() + "</td>"; };
        // The row is matched as a whole, labels included: several cells read "--", and only the
        // label beside each tells which figure it stands for.
        EXPECT_NE (html.find ("<tr><th>EDT</th>" + cell (c.cells[0]) + "<th>T20</th>" + cell (c.cells[1]) + "<th>T30</th>" + cell (c.cells[2]) + "</tr>"),
                   std::string::npos) << html;
        EXPECT_NE (html.find ("<tr><th>C50</th>" + cell (c.cells[3]) + "<th>C80</th>" + cell (c.cells[4]) + "<th>STI</th>" + cell (c.cells[5]) + "</tr>"),
                   std::string::npos) << html;
        std::string bandRow = "<tr><td>T20 (s)</td>";
        for (const auto& b : c.bands)
            bandRow += cell (b);
        // Closing the row in the search also rules out a further cell behind the last band.
        EXPECT_NE (html.find (bandRow + "</tr>"), std::string::npos) << html;

        // The PDF's pages are pictures: what they show is read from the texts drawn on them.
        std::vector<Session::PageText> drawn;
        Session::renderReportPages (d, {}, &drawn);
        // Returns up to count texts drawn after the first one equal to label. It relies on a row
        // being drawn from left to right, so that a value follows its label. If the label is not
        // found the list is empty, and the comparison fails without reading past the end.
        const auto after = [&drawn] (const juce::String& label, int count)
        {
            std::vector<juce::String> next;
            for (size_t i = 0; i < drawn.size(); ++i)
                if (drawn[i].text == label)
                {
                    for (size_t k = i + 1; k < drawn.size() && (int) next.size() < count; ++k)
                        next.push_back (drawn[k].text);
                    break;
                }
            return next;
        };
        EXPECT_EQ (after ("EDT", 5), (std::vector<juce::String> { c.cells[0], "T20", c.cells[1], "T30", c.cells[2] }));
        EXPECT_EQ (after ("C50", 5), (std::vector<juce::String> { c.cells[3], "C80", c.cells[4], "STI", c.cells[5] }));
        // Lookup is by the whole text, so this finds the band row and not the "T20" label of the
        // single figures.
        EXPECT_EQ (after ("T20 (s)", 3), c.bands);
    }
}

TEST (HtmlReport, LiveRecordIsDatedWhenWritten)
{
    ScratchFolder s;
    Session::Data d;
    d.vehicle = "Car";
    d.notes = "one\ntwo\r\nthree";
    juce::String error;
    // Taken before writing. The stamp in the page has no seconds, so it can lie up to 59 s earlier
    // than this; the 120 s allowed below cover that and a slow write.
    const auto before = juce::Time::getCurrentTime();
    ASSERT_TRUE (Session::toHtml (d, s.file ("r.html"), {}, error));
    const auto html = asText (bytesOf (s.file ("r.html")));

    std::smatch m;
    ASSERT_TRUE (std::regex_search (html, m, std::regex (u8 ("<div class=\"meta\">Car &middot; 작성 (\\d{4})-(\\d\\d)-(\\d\\d) (\\d\\d):(\\d\\d) &middot; Tolm </div>").toStdString())));
    // The page prints months from 1, juce::Time counts them from 0.
    const juce::Time stamped (std::stoi (m[1]), std::stoi (m[2]) - 1, std::stoi (m[3]), std::stoi (m[4]), std::stoi (m[5]));
    EXPECT_LE (std::abs ((stamped - before).inSeconds()), 120.0);
    // The notes mix "\n" and "\r\n", and both must come out as a single "\r\n". Putting "\r"
    // before each "\n" blindly would turn the second into "\r\r\n", which the next check looks
    // for.
    EXPECT_NE (html.find ("<div class=\"notes\">one\r\ntwo\r\nthree</div>\r\n"), std::string::npos);
    EXPECT_EQ (html.find ("\r\r"), std::string::npos);
    // The report is the only entry in the folder, so no temporary file stays behind after a
    // successful write.
    EXPECT_EQ (s.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    // A folder that already has the target's name makes the write fail on any platform, without
    // touching permissions.
    s.file ("folder.html").createDirectory();
    EXPECT_FALSE (Session::toHtml (d, s.file ("folder.html"), {}, error));
    EXPECT_EQ (error, u8 ("리포트를 저장할 수 없습니다. 경로와 쓰기 권한을 확인하세요."));
}

TEST (HtmlReport, ChartsAreEmbeddedAsPng)
{
    const auto chart = filled (40, 30, juce::Colour (0xff12abef));
    const auto html = htmlOf (Session::Data(), { { "Null", juce::Image() }, { "Time <Alignment>", chart } });
    EXPECT_EQ (html.find ("<h2>Null</h2>"), std::string::npos) << "a null image has no heading";

    std::smatch m;
    // The caption is escaped both in the heading and in the alt attribute, and the group takes in
    // just the Base64 characters.
    ASSERT_TRUE (std::regex_search (html, m, std::regex ("<h2>Time &lt;Alignment&gt;</h2>\r\n<img alt=\"Time &lt;Alignment&gt;\" src=\"data:image/png;base64,([A-Za-z0-9+/=]+)\">\r\n")));
    juce::MemoryOutputStream png;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (png, m[1].str()));
    const auto image = juce::ImageFileFormat::loadFrom (png.getData(), png.getDataSize());
    ASSERT_EQ (image.getWidth(), 40);
    ASSERT_EQ (image.getHeight(), 30);
    // PNG is lossless, so the colour must come back exactly, alpha included.
    EXPECT_EQ (image.getPixelAt (20, 15).getARGB(), 0xff12abefu);

    EXPECT_EQ (Session::imageToPngBase64 (juce::Image()), "");
}

TEST (CsvExport, GoldenBytes)
{
    ScratchFolder s;
    // A value set beforehand shows that success leaves error alone; callers must go by the
    // returned bool.
    juce::String error = "untouched";
    ASSERT_TRUE (Session::toCsv (goldenRecord(), s.file ("t.csv"), error));
    EXPECT_EQ (error, "untouched");
    const auto bytes = asText (bytesOf (s.file ("t.csv")));
    EXPECT_EQ (bytes, asText (goldenBytes ("golden.csv")));
    // rfind from position 0 can match only at the start, so this asks whether the file begins with
    // the UTF-8 byte order mark.
    EXPECT_EQ (bytes.rfind ("\xef\xbb\xbf", 0), 0u);
    // csvText ends its lines with "\n", as the next test shows; the "\r\n" comes in when the file
    // is written.
    EXPECT_EQ (bytes.substr (bytes.size() - 2), "\r\n");
}

TEST (CsvExport, Tables)
{
    Session::Data d;
    EXPECT_EQ (Session::csvText (d), u8 ("\xef\xbb\xbf채널,도달시간(ms),추가지연(ms),SNR(dB),극성,레벨(dB)\n"));

    // Each channel's measured level is the last column: a mid-woofer 6 dB hotter than its
    // pair reads 6 dB higher; a level the record does not know is an empty field, and a
    // level of 0 dB is a level. (Flat curves: the level over the pass band is the one taken
    // off them.)
    {
        Session::Data levels;
        for (const std::optional<float> level : { std::optional<float> (-37.2f), std::optional<float> (-31.2f),
                                                  std::optional<float>(), std::optional<float> (0.0f) })
        {
            Session::Channel c;
            c.name = "Mid";
            c.magDb.assign (1025, 0.0f);
            c.levelDb = level;
            levels.channels.push_back (c);
        }
        const auto rows = juce::StringArray::fromLines (Session::csvText (levels).trimEnd());
        ASSERT_EQ (rows.size(), 5);
        EXPECT_EQ (rows[1], u8 ("\"Mid\",0.00,0.00,0.0,정상,-37.2"));
        EXPECT_EQ (rows[2], u8 ("\"Mid\",0.00,0.00,0.0,정상,-31.2"));
        // The comma stays when the level is unknown, so each row has the same six fields.
        EXPECT_EQ (rows[3], u8 ("\"Mid\",0.00,0.00,0.0,정상,"));
        EXPECT_EQ (rows[4], u8 ("\"Mid\",0.00,0.00,0.0,정상,0.0"));
    }

    // Distortion valid with an empty frequency list: no second table.
    d.distortion.valid = true;
    // The channel table's header has no "Hz", so finding it would mean that the distortion table
    // had been started.
    EXPECT_FALSE (Session::csvText (d).contains ("Hz"));

    // 120 frequencies, 100 Rub & Buzz values and 90 THD values: 120 lines, missing values 0.000.
    for (int i = 0; i < 120; ++i)
        d.distortion.freqs.push_back (20.0f + 10.5f * (float) i);
    d.distortion.rubBuzzPct.assign (100, 1.0f);
    d.distortion.thdPct.assign (90, 2.0f);
    const auto lines = juce::StringArray::fromLines (Session::csvText (d).trimEnd());
    ASSERT_EQ (lines.size(), 1 + 1 + 1 + 120);
    // Three lines come before the first frequency, so frequency i is at lines[3 + i], followed by
    // THD and then Rub & Buzz.
    EXPECT_EQ (lines[3], "20,2.000,1.000");
    // Index 95 is past the 90 THD values but within the 100 Rub & Buzz values. Its frequency, 20 +
    // 95 * 10.5 = 1017.5, is cut to 1017, not rounded up.
    EXPECT_EQ (lines[3 + 95], "1017,0.000,1.000");
    EXPECT_EQ (lines[3 + 119], "1269,0.000,0.000");

}
