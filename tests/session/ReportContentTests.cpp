#include "session/CsvExport.h"
#include "session/DurableFile.h"
#include "session/HtmlReport.h"
#include "session/PdfWriter.h"
#include "session/ReportPages.h"
#include "session/ReportText.h"
#include "session/SessionFile.h"
#include "tests/session/ReportJob.h"
#include "tests/session/SessionTestSupport.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

// What the reports state and hold: a mixed job's reference where its channels share it and
// where they do not, texts that do not fit a line or a cell, cells a spreadsheet would run,
// and a write that meets a full disk.

namespace
{
    using sessiontest::u8;

    Session::Reference referenceWith (float outputRef, float targetSpl, float inputTarget, bool calibrated, float offset,
                                    const char* file)
    {
        Session::Reference r;
        r.outputRefDBFS = outputRef;
        r.targetSPL = targetSpl;
        r.inputTargetDBFS = inputTarget;
        r.micCalibrated = calibrated;
        r.micCalOffset = offset;
        r.micCalFile = file;
        return r;
    }

    // The small job with its channels' own references (none: not known), marked mixed.
    Session::Data mixedJob (const std::vector<std::optional<Session::Reference>>& references)
    {
        auto d = reportjob::smallJob();
        // The record's own reference: the newest measurement's, none of the channels'.
        static_cast<Session::Reference&> (d) = referenceWith (-6.0f, 70.0f, -6.0f, false, 0.0f, "");
        d.referenceMixed = true;
        for (size_t i = 0; i < d.channels.size(); ++i)
            d.channels[i].reference = references[i];
        return d;
    }

    std::vector<Session::PageText> firstPageTexts (const Session::Data& d)
    {
        std::vector<Session::PageText> texts;
        Session::renderReportPage (d, {}, 0, &texts);
        return texts;
    }

    bool onPage (const std::vector<Session::PageText>& texts, const juce::String& text)
    {
        return std::any_of (texts.begin(), texts.end(), [&] (const Session::PageText& t) { return t.text == text; });
    }

    // The texts of the page's table row that starts with the given cell.
    juce::StringArray pageRow (const std::vector<Session::PageText>& texts, const juce::String& first)
    {
        juce::StringArray row;
        for (size_t i = 0; i < texts.size(); ++i)
        {
            if (texts[i].text != first || ! row.isEmpty())
                continue;
            for (size_t k = i; k < texts.size() && texts[k].area.getY() == texts[i].area.getY(); ++k)
                row.add (texts[k].text);
        }
        return row;
    }
}

// A mixed job shows what its channels share as it is and "채널마다 다름" only where two
// channels differ, and then names each channel's value of those items, in the pages and
// the HTML alike; a job whose channels all share one reference has no such table.
TEST (MixedJobReports, NameEachChannelsReferenceWhereTheyDiffer)
{
    const auto base = referenceWith (-20.0f, 85.0f, -18.0f, true, 3.4f, "umik.txt");
    auto louder = base;
    louder.outputRefDBFS = -12.0f;
    auto uncalibrated = base;
    uncalibrated.micCalibrated = false;
    uncalibrated.micCalFile = {};
    const auto differs = u8 ("채널마다 다름");

    struct Case
    {
        const char* what;
        std::vector<std::optional<Session::Reference>> references;   // per channel of the small job
        juce::StringArray cells;          // 출력 기준, 목표 음압, 입력 목표, 마이크 보정
        juce::String file;                // the calibration file's row, empty: none
        juce::StringArray spreadHeader;   // empty: no table of the channels' references
        std::vector<juce::StringArray> spreadRows;
    };
    const Case cases[] = {
        { "only the output reference differs", { base, louder, base },
          { differs, "85.0 dB SPL", "-18.0 dBFS", u8 ("3.4 dB 오프셋") }, "umik.txt",
          { u8 ("채널"), u8 ("출력 기준") },
          { { u8 ("앞 왼쪽 트위터"), "-20.0 dBFS" }, { "Front Right TW", "-12.0 dBFS" }, { "Sub L", "-20.0 dBFS" } } },
        { "only the calibration differs", { base, base, uncalibrated },
          { "-20.0 dBFS", "85.0 dB SPL", "-18.0 dBFS", differs }, {},
          { u8 ("채널"), u8 ("마이크 보정") },
          { { u8 ("앞 왼쪽 트위터"), u8 ("3.4 dB 오프셋 (umik.txt)") }, { "Front Right TW", u8 ("3.4 dB 오프셋 (umik.txt)") },
            { "Sub L", u8 ("없음") } } },
        { "every item differs", { base, uncalibrated, referenceWith (-10.0f, 90.0f, -24.0f, true, 3.4f, "umik.txt") },
          { differs, differs, differs, differs }, {},
          { u8 ("채널"), u8 ("출력 기준"), u8 ("목표 음압"), u8 ("입력 목표"), u8 ("마이크 보정") },
          { { u8 ("앞 왼쪽 트위터"), "-20.0 dBFS", "85.0 dB SPL", "-18.0 dBFS", u8 ("3.4 dB 오프셋 (umik.txt)") },
            { "Front Right TW", "-20.0 dBFS", "85.0 dB SPL", "-18.0 dBFS", u8 ("없음") },
            { "Sub L", "-10.0 dBFS", "90.0 dB SPL", "-24.0 dBFS", u8 ("3.4 dB 오프셋 (umik.txt)") } } },
        { "marked mixed, but every channel the same", { base, base, base },
          { "-20.0 dBFS", "85.0 dB SPL", "-18.0 dBFS", u8 ("3.4 dB 오프셋") }, "umik.txt", {}, {} },
        { "one channel's not known", { base, std::nullopt, louder },
          { differs, u8 ("85.0 dB SPL (일부 채널 모름)"), u8 ("-18.0 dBFS (일부 채널 모름)"), u8 ("3.4 dB 오프셋 (일부 채널 모름)") }, {},
          { u8 ("채널"), u8 ("출력 기준"), u8 ("목표 음압"), u8 ("입력 목표"), u8 ("마이크 보정") },
          { { u8 ("앞 왼쪽 트위터"), "-20.0 dBFS", "85.0 dB SPL", "-18.0 dBFS", u8 ("3.4 dB 오프셋 (umik.txt)") },
            { "Front Right TW", u8 ("모름"), u8 ("모름"), u8 ("모름"), u8 ("모름") },
            { "Sub L", "-12.0 dBFS", "85.0 dB SPL", "-18.0 dBFS", u8 ("3.4 dB 오프셋 (umik.txt)") } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto d = mixedJob (c.references);
        const auto texts = firstPageTexts (d);
        const auto html = Session::htmlDocument (d, {}, juce::Time::getCurrentTime());

        EXPECT_EQ (pageRow (texts, u8 ("출력 기준")), juce::StringArray (u8 ("출력 기준"), c.cells[0], u8 ("목표 음압"), c.cells[1]));
        EXPECT_EQ (pageRow (texts, u8 ("입력 목표")), juce::StringArray (u8 ("입력 목표"), c.cells[2], u8 ("마이크 보정"), c.cells[3]));
        EXPECT_TRUE (html.contains (u8 ("<th>출력 기준</th><td>") + c.cells[0] + u8 ("</td><th>목표 음압</th><td>") + c.cells[1] + "</td>"))
            << html;
        EXPECT_TRUE (html.contains (u8 ("<th>입력 목표</th><td>") + c.cells[2] + u8 ("</td><th>마이크 보정</th><td>") + c.cells[3]
                                    + (c.file.isNotEmpty() ? " / " + c.file : juce::String()) + "</td>"));
        EXPECT_EQ (onPage (texts, u8 ("보정 파일")), c.file.isNotEmpty());
        if (c.file.isNotEmpty())
            { EXPECT_EQ (pageRow (texts, u8 ("보정 파일"))[1], c.file); }
        EXPECT_FALSE (onPage (texts, "-6.0 dBFS") || html.contains ("-6.0 dBFS")) << "the record's own reference is none of the channels'";

        EXPECT_EQ (onPage (texts, u8 ("채널별 측정 기준")), ! c.spreadHeader.isEmpty());
        EXPECT_EQ (html.contains (u8 ("채널별 측정 기준")), ! c.spreadHeader.isEmpty());
        if (c.spreadHeader.isEmpty())
            continue;
        // The header row is the page's second row starting with "채널" (the channel table's comes after).
        juce::StringArray header;
        for (const auto& t : texts)
            if (t.bold && t.heightPt == 8.6f && header.size() < c.spreadHeader.size() && (header.isEmpty() ? t.text == u8 ("채널") : true))
                header.add (t.text);
        EXPECT_EQ (header, c.spreadHeader);
        EXPECT_TRUE (html.contains ("<tr><th>" + c.spreadHeader.joinIntoString ("</th><th>") + "</th></tr>")) << html;
        for (const auto& row : c.spreadRows)
        {
            SCOPED_TRACE (row[0]);
            EXPECT_EQ (pageRow (texts, row[0]).joinIntoString (" | "), row.joinIntoString (" | "));
            EXPECT_TRUE (html.contains ("<tr><td>" + row.joinIntoString ("</td><td>") + "</td></tr>"));
        }
    }
}

namespace
{
    // A 277-character address without a space, as a browser copies one.
    juce::String longUrl()
    {
        juce::String url ("https://example.com/tuning/sonata-dn8/measurements?session=");
        while (url.length() < 277)
            url << "a1b2c3d4e5f6";
        return url.substring (0, 277);
    }

    // Dark pixels (any channel below 160) in a rectangle of the page.
    int inkIn (const juce::Image& page, juce::Rectangle<int> area)
    {
        int n = 0;
        area = area.getIntersection (page.getBounds());
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = page.getPixelAt (x, y);
                n += (c.getRed() < 160 || c.getGreen() < 160 || c.getBlue() < 160) ? 1 : 0;
            }
        return n;
    }
}

// Nothing is cut and nothing runs over: a long address in the notes breaks across lines
// within the content's width, every character of it drawn; a channel name holding line
// breaks stays on its row, in its cell. The report preview shows these same pages.
TEST (ReportPageTexts, LongWordsBreakAndLineBreaksStayInTheirCell)
{
    const Session::ReportPage layout;
    const auto content = layout.content;
    const auto url = longUrl();
    ASSERT_EQ (url.length(), 277);

    struct Case
    {
        const char* what;
        juce::String notes;
        juce::String name;      // of the middle channel (the channels around it have none)
        juce::String title;
    };
    const Case cases[] = {
        { "an address alone", url, "Sub L", "Report" },
        { "an address after words", u8 ("측정 데이터: ") + url + u8 (" (고객 전달용)"), "Sub L", "Report" },
        { "two addresses on lines of their own", url + "\n" + url.toUpperCase(), "Sub L", "Report" },
        { "a name of four lines", u8 ("메모"), "Ch\nfl\r\nmid\nwoofer", "Report" },
        { "a name with a line separator and a tab", u8 ("메모"), juce::String::fromUTF8 ("Ch fl\xe2\x80\xa8mid\tL"), "Report" },
        { "a title of two lines", u8 ("메모"), "Sub L", "Sonata\nDN8" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto d = reportjob::smallJob();
        d.title = c.title;
        d.notes = c.notes;
        d.channels[0].name = {};
        d.channels[1].name = c.name;
        d.channels[2].name = {};
        std::vector<Session::PageText> texts;
        const auto page = Session::renderReportPage (d, {}, 0, &texts);

        juce::String notesDrawn;
        const Session::PageText* nameCell = nullptr;
        const Session::PageText* nextRow = nullptr;
        for (const auto& t : texts)
        {
            if (t.page != 0)
                continue;
            EXPECT_FALSE (t.text.containsAnyOf ("\r\n\t")) << t.text;
            EXPECT_GE (t.area.getX(), content.getX() - 0.5f) << t.text;
            EXPECT_LE (t.area.getRight(), content.getRight() + 0.5f) << t.text;
            if (t.heightPt == 8.6f && ! t.bold && t.colour == juce::Colour (0xff86868b))
            {
                // A line of the notes: its text fits its box on one line.
                const float width = juce::Font (layout.pt (t.heightPt)).getStringWidthFloat (t.text);
                EXPECT_LE (width, content.getWidth()) << t.text;
                notesDrawn << t.text;
            }
            if (nameCell != nullptr && nextRow == nullptr && t.area.getY() > nameCell->area.getY() && t.area.getX() == nameCell->area.getX())
                nextRow = &t;
            if (t.text == c.name.replace ("\r\n", " ").replaceCharacters (juce::String::fromUTF8 ("\n\t\xe2\x80\xa8"), "   "))
                nameCell = &t;
        }
        for (const auto& line : juce::StringArray::fromLines (c.notes))
            EXPECT_TRUE (notesDrawn.contains (line.removeCharacters (" "))
                         || notesDrawn.removeCharacters (" ").contains (line.removeCharacters (" "))) << "every character drawn: " << line;

        // No ink between the content's right edge and the notes' frame (6 pt beyond it).
        const auto margin = juce::Rectangle<float> (content.getRight() + 1.5f, content.getY(), layout.pt (6.0f) - 3.0f,
                                                    content.getHeight()).getSmallestIntegerContainer();
        EXPECT_EQ (inkIn (page, margin), 0) << "text runs past the content's right edge";

        // The name's cell: nothing of it in the row below, which holds an empty name.
        ASSERT_NE (nameCell, nullptr);
        ASSERT_NE (nextRow, nullptr);
        const auto below = nextRow->area.withX (nameCell->area.getX()).withWidth (nameCell->area.getWidth()).reduced (0.0f, 3.0f);
        EXPECT_EQ (inkIn (page, below.getSmallestIntegerContainer()), 0) << "the name runs into the next row";
        const auto above = nameCell->area.translated (0.0f, -nameCell->area.getHeight()).reduced (0.0f, 3.0f);
        EXPECT_EQ (inkIn (page, above.getSmallestIntegerContainer()), 0) << "the name runs into the row above";
    }
}

// Cells that start like a formula (=, +, -, @, a tab or a carriage return) are written so
// that a spreadsheet reads them as text, with an apostrophe in front; numbers, even with a
// sign, and every other name stay as they are.
TEST (CsvExport, FormulaCellsAreWrittenAsText)
{
    struct Case
    {
        const char* name;
        const char* cell;   // as the file holds it
    };
    const Case cases[] = {
        { "=HYPERLINK(\"http://x\",\"FL\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"FL\"\")\"" },
        { "+cmd|' /C calc'!A0", "\"'+cmd|' /C calc'!A0\"" },
        { "-2+3", "\"'-2+3\"" },
        { "@SUM(1,2)", "\"'@SUM(1,2)\"" },
        { "\tTAB", "\"'\tTAB\"" },
        { "-3.5", "\"-3.5\"" },
        { "+2", "\"+2\"" },
        { "-1.5e3", "\"-1.5e3\"" },
        { "-", "\"-\"" },
        { "FL = left", "\"FL = left\"" },
        { "Sub \"L\", low", "\"Sub \"\"L\"\", low\"" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Session::Data d;
        d.channels.push_back (reportjob::channel ("fl_tw", c.name, 1.5f, 40.0f, true, true));
        const auto lines = juce::StringArray::fromLines (Session::csvText (d));
        ASSERT_GE (lines.size(), 2);
        EXPECT_TRUE (lines[1].startsWith (juce::String (c.cell) + ",1.50,")) << lines[1];
    }
}

namespace
{
    // Runs the writers against a folder on a tmpfs of 64 KiB in a mount namespace of a
    // child process's own, and hands back what each wrote as its message, one per line;
    // empty when the namespace or the file system cannot be had.
    juce::String writeOnAFullDisk (const juce::File& folder)
    {
        int pipeEnds[2];
        if (::pipe (pipeEnds) != 0)
            return {};
        const pid_t child = ::fork();
        if (child == 0)
        {
            ::close (pipeEnds[0]);
            const bool root = ::geteuid() == 0;
            if (::unshare (root ? CLONE_NEWNS : (CLONE_NEWUSER | CLONE_NEWNS)) != 0
                || ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || ::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=64k") != 0)
                ::_exit (2);

            // A session, an HTML page, a CSV table and a PDF, each larger than the disk.
            auto d = reportjob::bigJob();
            d.channels.front().magDb.assign (40000, 1.0f);
            juce::StringArray rows;
            for (int i = 0; i < 3000; ++i)
                rows.add ("=" + juce::String (i));
            d.notes = rows.joinIntoString ("\n");
            for (int i = 0; i < 3000; ++i)
                d.channels.push_back (reportjob::channel ("c" + juce::String (i), "Channel", 1.0f, 1.0f, true, true));
            juce::Image noise (juce::Image::RGB, 400, 400, false);
            juce::Random random (7);
            for (int y = 0; y < 400; ++y)
                for (int x = 0; x < 400; ++x)
                    noise.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt() | 0xff000000u));

            juce::String messages, error;
            const auto at = [&folder] (const char* name) { return folder.getChildFile (name); };
            messages << (Session::save (d, at ("job.tolm"), error) ? juce::String ("saved") : error) << "\n";
            messages << (Session::toHtml (d, at ("job.html"), { { "Chart", noise } }, error) ? juce::String ("saved") : error) << "\n";
            messages << (Session::toCsv (d, at ("job.csv"), error) ? juce::String ("saved") : error) << "\n";
            messages << (PdfWriter::write ({ noise, noise }, at ("job.pdf"), error, 1.0f) ? juce::String ("saved") : error) << "\n";
            const auto text = messages.toStdString();
            const bool written = ::write (pipeEnds[1], text.data(), text.size()) == (ssize_t) text.size();
            ::_exit (written ? 0 : 3);
        }
        ::close (pipeEnds[1]);
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::read (pipeEnds[0], buffer, sizeof (buffer))) > 0;)
            text.append (buffer, (size_t) n);
        ::close (pipeEnds[0]);
        int status = 0;
        ::waitpid (child, &status, 0);
        return WIFEXITED (status) && WEXITSTATUS (status) == 0 ? juce::String::fromUTF8 (text.c_str()) : juce::String();
    }
}

// A write that meets a full disk says so and names the file, for every writer; the file
// system is a 64 KiB tmpfs of the test's own (in a mount namespace of its own).
TEST (FullDisk, EveryWriterSaysTheDiskIsFullAndNamesTheFile)
{
    sessiontest::ScratchFolder s;
    const auto messages = juce::StringArray::fromLines (writeOnAFullDisk (s.folder).trimEnd());
    if (messages.isEmpty())
        GTEST_SKIP() << "no mount namespace of the test's own here";
    ASSERT_EQ (messages.size(), 4) << messages.joinIntoString ("\n");
    const char* const names[] = { "job.tolm", "job.html", "job.csv", "job.pdf" };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (messages[i], u8 ("디스크에 빈 공간이 없어 파일을 저장하지 못했습니다: ") + s.file (names[i]).getFullPathName());
}
