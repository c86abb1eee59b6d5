/*
 * Turns a job's data into one HTML page and saves it. toHtml takes the text from htmlDocument,
 * converts its line ends and replaces the target file. htmlDocument writes the head, style sheet,
 * title and meta line, then passes one Page to the section writers in turn. Each writer appends to
 * that shared stream and closes its own tables, so the order of calls is the order on the page.
 * The stream escapes nothing itself: escaping happens where a text is written, and once per text.
 */
#include "session/HtmlReport.h"

#include "session/DurableFile.h"
#include "session/ReportPages.h"
#include "session/ReportText.h"

#include <juce_graphics/juce_graphics.h>

namespace
{
    // Collects the page as UTF-8; text in quotes below is the page's own, byte for byte.
    struct Page
    {
        juce::MemoryOutputStream out;

        // Two overloads, so that the Korean literals go out as the bytes they are. With only the
        // juce::String one they would pass through its const char* constructor, which is meant for
        // ASCII.
        Page& operator<< (const char* utf8)          { out << utf8; return *this; }
        Page& operator<< (const juce::String& text)  { out << text; return *this; }
    };

    juce::String esc (const juce::String& t) { return Session::escapeHtml (t); }
    // For literals that must be a juce::String, such as the fallback beside d.title in a
    // conditional expression.
    juce::String u8 (const char* t) { return juce::String::fromUTF8 (t); }

    void writeReference (Page& p, const Session::Data& d)
    {
        const auto t = Session::referenceTexts (d);
        p << "<h2>" << "측정 기준" << "</h2>\n<table>\n";
        p << "<tr><th>" << "출력 기준" << "</th><td>" << t.outputRef << "</td>"
          << "<th>" << "목표 음압" << "</th><td>" << t.targetSpl << "</td></tr>\n";

        // Escaped while it is joined, so the row below must not escape it again: "a&b.txt" becomes
        // " / a&amp;b.txt". An empty name leaves no slash behind.
        const auto file = t.micFile.isNotEmpty() ? " / " + esc (t.micFile) : juce::String();
        p << "<tr><th>" << "입력 목표" << "</th><td>" << t.inputTarget << "</td>"
          << "<th>" << "마이크 보정" << "</th><td>" << t.micCal << file << "</td></tr>\n</table>\n";

        // A mixed job: each channel with what it was measured with, where the channels differ.
        const auto spread = Session::referenceSpread (d);
        // The first table is already closed, so leaving here keeps the page well formed.
        if (spread.items.empty())
            return;
        // The channel column is written apart from the labels, so a row needs labels.size() + 1
        // cells, the channel's first.
        p << "<h2>" << "채널별 측정 기준" << "</h2>\n<table>\n<tr><th>" << "채널" << "</th>";
        for (const auto& label : spread.labels)
            p << "<th>" << label << "</th>";
        p << "</tr>\n";
        for (const auto& row : spread.rows)
        {
            p << "<tr>";
            for (const auto& cell : row)
                p << "<td>" << esc (cell) << "</td>";
            p << "</tr>\n";
        }
        p << "</table>\n";
    }

    void writeChannels (Page& p, const Session::Data& d)
    {
        using Session::fixedText;
        // Taken once for the whole job: the delay to add in every row is worked out against this
        // one arrival.
        const float latest = Session::latestArrivalMs (d);

        p << "<h2>" << "채널별 측정 결과" << "</h2>\n<table>\n<tr><th>" << "채널" << "</th><th>" << "도달 시간"
          << "</th><th>" << "추가할 지연" << "</th><th>SNR</th><th>" << "레벨" << "</th><th>" << "극성" << "</th></tr>\n";

        for (const auto& c : d.channels)
        {
            const auto add = Session::delayToAddText (latest, c.delayMs);
            // Certainty is tested before the sign, so an uncertain channel is "warn" whatever
            // polarityPositive holds. The three names are classes of the style sheet in
            // htmlDocument.
            const char* cls = ! c.polarityCertain ? "warn" : c.polarityPositive ? "ok" : "bad";
            const auto polarity = Session::polarityText (c);
            // May be empty; the cell then shows "--" without a unit.
            const auto level = Session::levelText (c);

            // A negative arrival gets two classes: num keeps the figure right-aligned, bad makes
            // it red.
            p << "<tr><td>" << esc (c.name) << "</td>"
              << (Session::negativeArrival (c) ? "<td class=\"num bad\">" : "<td class=\"num\">") << fixedText (c.delayMs, 2) << " ms</td>"
              << "<td class=\"num\">" << add << "</td>"
              << "<td class=\"num\">" << fixedText (c.snrDb, 1) << " dB</td>"
              << "<td class=\"num\">" << (level.isNotEmpty() ? level + " dB" : juce::String ("--")) << "</td>"
              << "<td class=\"" << cls << "\">" << polarity << "</td></tr>\n";
        }

        p << "</table>\n";
        if (const auto warning = Session::negativeArrivalWarning (d); warning.isNotEmpty())
            p << "<p class=\"bad\" style=\"font-size:13px\">" << Session::escapeHtml (warning) << "</p>\n";
        p << "<p style=\"font-size:13px;color:#6e6e73\">"
          << "‘추가할 지연’은 가장 늦게 도착하는 채널에 맞추기 위해 각 채널에 넣어야 할 DSP 지연값입니다. "
          << "‘레벨’은 각 채널의 통과 대역 레벨로, 재생한 스윕에 대한 녹음된 응답(마이크 보정 포함)에서 읽은 값이며 가이드의 레벨 단계가 비교하는 값입니다."
          << "</p>\n";
    }

    void writeDistortion (Page& p, const Session::Distortion& x)
    {
        const auto t = Session::distortionTexts (x);
        // Both rows fill four columns: two pairs of heading and value above, one heading and a
        // value spanning three below. The ampersand in the fixed heading is already an entity,
        // since literals are not escaped.
        p << "<h2>" << "왜율" << "</h2>\n<table>\n"
          << "<tr><th>" << "최대 THD" << "</th><td>" << Session::escapeHtml (t.worstThd) << "</td>"
          << "<th>Rub &amp; Buzz</th><td>" << Session::escapeHtml (t.worstRubBuzz) << "</td></tr>\n"
          << "<tr><th>" << "측정 한계" << "</th><td colspan=\"3\">" << t.limit
          << "</td></tr>\n" << "</table>\n";
    }

    void writeAcoustics (Page& p, const AcousticsResult& a)
    {
        const auto t = Session::roomTexts (a);
        p << "<h2>" << "실내 음향" << "</h2>\n<table>\n"
          << "<tr><th>EDT</th><td class=\"num\">" << t.edt << "</td>"
          << "<th>T20</th><td class=\"num\">" << t.t20 << "</td>"
          << "<th>T30</th><td class=\"num\">" << t.t30 << "</td></tr>\n"
          << "<tr><th>C50</th><td class=\"num\">" << t.c50 << "</td>"
          << "<th>C80</th><td class=\"num\">" << t.c80 << "</td>"
          << "<th>STI</th><td class=\"num\">" << t.sti << "</td></tr>\n</table>\n";

        if (a.bandCentres.empty())
            return;

        // Headings come from the band centres and values from the prepared texts, so the columns
        // line up when roomTexts gives one text per centre, in the same order.
        p << "<table>\n<tr><th>" << "밴드 (Hz)" << "</th>";
        for (auto centre : a.bandCentres)
            p << "<th>" << Session::bandLabel (centre) << "</th>";
        p << "</tr>\n<tr><td>T20 (s)</td>";
        for (const auto& text : t.bandT20)
            p << "<td class=\"num\">" << text << "</td>";
        p << "</tr>\n</table>\n";
    }
}

namespace Session
{
    juce::String escapeHtml (const juce::String& text)
    {
        // The ampersand has to go first. Done last, it would hit the entities just made: "<" would
        // become "&lt;" and then "&amp;lt;". Single quotes stay as they are, so an attribute
        // holding escaped text needs double quotes around it.
        return text.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;").replace ("\"", "&quot;");
    }

    juce::String imageToPngBase64 (const juce::Image& image)
    {
        if (! image.isValid())
            return {};

        juce::MemoryOutputStream png;
        juce::PNGImageFormat format;
        // Success without bytes counts as a failure too, so callers need only test for an empty
        // string.
        if (! format.writeImageToStream (image, png) || png.getDataSize() == 0)
            return {};

        return juce::Base64::toBase64 (png.getData(), png.getDataSize());
    }

    juce::String htmlDocument (const Data& d, const ChartImages& charts, juce::Time writtenAt)
    {
        Page p;
        p << "<!DOCTYPE html>\n<html lang=\"ko\"><head><meta charset=\"utf-8\">\n"
          << "<title>" << esc (d.title.isNotEmpty() ? d.title : u8 ("Tolm 측정 리포트")) << "</title>\n";

        // The writers above depend on the class names here, and the notes depend on pre-wrap to
        // keep their typed line breaks without break tags.
        p << "<style>\n"
             "body{font-family:-apple-system,'Malgun Gothic',sans-serif;color:#1d1d1f;margin:0;padding:32px;max-width:1000px;margin:0 auto;line-height:1.6}\n"
             "h1{font-size:24px;margin:0 0 4px}h2{font-size:17px;margin:28px 0 10px;border-bottom:2px solid #007AFF;padding-bottom:6px}\n"
             ".meta{color:#6e6e73;font-size:14px;margin-bottom:24px}\n"
             "table{border-collapse:collapse;width:100%;margin:10px 0;font-size:14px}\n"
             "th,td{border:1px solid #d2d2d7;padding:7px 10px;text-align:left}\n"
             "th{background:#f5f5f7;font-weight:600}\n"
             "td.num{text-align:right;font-variant-numeric:tabular-nums}\n"
             ".ok{color:#1e7b37;font-weight:600}.bad{color:#b23a2f;font-weight:600}.warn{color:#8a6100;font-weight:600}\n"
             "img{max-width:100%;border:1px solid #d2d2d7;border-radius:8px;margin:8px 0}\n"
             ".notes{background:#f5f5f7;border-radius:8px;padding:12px 16px;white-space:pre-wrap}\n"
             "@media print{body{padding:0}h2{break-after:avoid}img{break-inside:avoid}}\n"
             "</style></head><body>\n";

        p << "<h1>" << (d.title.isNotEmpty() ? esc (d.title) : u8 ("차량 오디오 측정 리포트")) << "</h1>\n";

        // The job's measurement time (a live record has none) and the time of writing.
        juce::StringArray dates;
        // Escaped part by part because the separator below is itself an entity. The dates can need
        // it: formatDate returns a createdAt it does not recognise unchanged.
        for (const auto& part : Session::reportDates (d.createdAt, writtenAt))
            dates.add (esc (part));
        const auto date = dates.joinIntoString (" &middot; ");
        p << "<div class=\"meta\">";
        // Each optional part brings the separator that follows it. reportDates gives at least the
        // time of writing, so none is left hanging.
        if (d.vehicle.isNotEmpty())
            p << esc (d.vehicle) << " &middot; ";
        if (d.engineer.isNotEmpty())
            p << "측정자 " << esc (d.engineer) << " &middot; ";
        p << date << " &middot; Tolm " << esc (d.app) << "</div>\n";

        writeReference (p, d);

        if (! d.channels.empty())
            writeChannels (p, d);
        if (d.distortion.valid)
            writeDistortion (p, d.distortion);
        if (d.acoustics.valid)
            writeAcoustics (p, d.acoustics);

        for (const auto& [caption, image] : charts)
        {
            // Encoded before the caption is written, so an image that gives no PNG drops its
            // heading as well.
            const auto png = imageToPngBase64 (image);
            if (png.isEmpty())
                continue;
            p << "<h2>" << esc (caption) << "</h2>\n"
              << "<img alt=\"" << esc (caption) << "\" src=\"data:image/png;base64," << png << "\">\n";
        }

        // The text starts right after the opening tag, as pre-wrap would show a line break there.
        if (d.notes.isNotEmpty())
            p << "<h2>" << "메모" << "</h2>\n<div class=\"notes\">" << esc (d.notes) << "</div>\n";

        p << "<p style=\"margin-top:36px;color:#86868b;font-size:12px\">Tolm - Pelvano</p>\n"
          << "</body></html>\n";

        return p.out.toUTF8();
    }

    bool toHtml (const Data& data, const juce::File& target, const ChartImages& charts, juce::String& error,
                 const std::function<bool()>& stillWanted)
    {
        const auto page = htmlDocument (data, charts, juce::Time::getCurrentTime());
        int failure = 0;
        // Lines end in "\n" up to here; crlfBytes makes the file's CR LF. Both unwanted and failed
        // writes return false, but only a failed one reaches the message below, which uses the
        // code in failure. On success error is not touched.
        switch (replaceFileIfStillWanted (target, crlfBytes (page, false), stillWanted, &failure))
        {
            case Replaced::yes:       return true;
            case Replaced::notWanted: error = notWantedText(); return false;
            case Replaced::failed:    break;
        }
        error = writeFailureText (target, juce::String::fromUTF8 ("리포트를 저장할 수 없습니다. 경로와 쓰기 권한을 확인하세요."), failure);
        return false;
    }
}
