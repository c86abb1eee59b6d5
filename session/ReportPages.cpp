#include "session/ReportPages.h"

#include "session/ReportText.h"

#include <cmath>

namespace
{
    using Session::PageText;
    using Session::ReportPage;

    juce::String u8 (const char* text) { return juce::String::fromUTF8 (text); }

    namespace Ink
    {
        const juce::Colour paper      { 0xffffffff };
        const juce::Colour text       { 0xff1d1d1f };
        const juce::Colour header     { 0xff515154 };
        const juce::Colour rule       { 0xff007aff };
        const juce::Colour headerBand { 0xfff5f5f7 };
        const juce::Colour lines      { 0xffd2d2d7 };
        const juce::Colour paragraph  { 0xff86868b };
        const juce::Colour positive   { 0xff1e7b37 };
        const juce::Colour inverted   { 0xffb23a2f };
        const juce::Colour unjudged   { 0xff8a6100 };
    }

    constexpr float lineSpacingPt = 2.0f;
    constexpr float noLimit = 10000000.0f;

    // The faces of the calling thread, when it has its own (ReportFacesInUse).
    thread_local const Session::ReportFaces* facesInUse = nullptr;

    juce::Font fontOf (const ReportPage& p, float heightPt, bool bold)
    {
        if (facesInUse != nullptr)
            if (auto face = bold ? facesInUse->bold : facesInUse->regular)
                return juce::Font (face).withHeight (p.pt (heightPt));
        return juce::Font (p.pt (heightPt), bold ? juce::Font::bold : juce::Font::plain);
    }

    void note (ReportPage& p, const juce::String& text, juce::Rectangle<float> area, float heightPt, bool bold,
               juce::Colour colour)
    {
        if (p.texts != nullptr)
            p.texts->push_back ({ p.index, text, area, heightPt, bold, colour });
    }

    // A text for a one-line box or cell: every line break (and tab) a space, so that a
    // name typed or loaded with breaks stays on its line instead of running into the next.
    juce::String oneLine (const juce::String& text)
    {
        // CR, LF, tab, vertical tab, form feed, NEL, line and paragraph separators.
        const auto breaks = juce::String::fromUTF8 ("\r\n\t\v\f\xc2\x85\xe2\x80\xa8\xe2\x80\xa9");
        if (! text.containsAnyOf (breaks))
            return text;
        return text.replace ("\r\n", " ").replaceCharacters (breaks, juce::String::repeatedString (" ", breaks.length()));
    }

    // A one-line text in a box, shortened with an ellipsis when too long: for the
    // program's own short texts (headings, footer). Nothing is drawn without graphics (the
    // layout is only being measured).
    void boxText (juce::Graphics* g, ReportPage& p, const juce::String& anyText, juce::Rectangle<float> area,
                  float heightPt, bool bold, juce::Colour colour, juce::Justification justification)
    {
        if (g == nullptr)
            return;
        const auto text = oneLine (anyText);
        g->setFont (fontOf (p, heightPt, bold));
        g->setColour (colour);
        g->drawText (text, area, justification, true);
        note (p, text, area, heightPt, bold, colour);
    }

    // The distance from one wrapped line to the next.
    float linePitch (const ReportPage& p, float heightPt)
    {
        return p.pt (1.25f * heightPt);
    }

    // The longest start of text (at least one character) no wider than width, looked for
    // among no more characters than a line of the narrowest (a tenth of the font's
    // height) can hold.
    int fittingStart (const juce::String& text, const juce::Font& font, float width)
    {
        const int most = juce::jmax (1, (int) (width / (0.1f * font.getHeight())) + 1);
        int lo = 1, hi = juce::jmin (text.length(), most);
        while (lo < hi)
        {
            const int mid = (lo + hi + 1) / 2;
            if (font.getStringWidthFloat (text.substring (0, mid)) <= width)
                lo = mid;
            else
                hi = mid - 1;
        }
        return lo;
    }

    // The lines a text takes in a box of this width, every character of it on one of
    // them: line breaks become spaces (oneLine), a line ends at the white space before a
    // word that would run past the width, and a run without white space wider than a line
    // (a long address, a name typed without spaces, Korean included) is broken between
    // characters. The white space at a break is dropped. At least one line (an empty text
    // gives one empty line).
    juce::StringArray linesOf (const juce::String& anyText, const juce::Font& font, float width)
    {
        const auto text = oneLine (anyText);
        juce::StringArray lines;
        juce::String line;
        const auto fits = [&] (const juce::String& s) { return font.getStringWidthFloat (s) <= width; };

        auto rest = text.getCharPointer();
        while (! rest.isEmpty())
        {
            auto start = rest;
            while (! rest.isEmpty() && rest.isWhitespace())
                ++rest;
            const juce::String space (start, rest);
            start = rest;
            while (! rest.isEmpty() && ! rest.isWhitespace())
                ++rest;
            juce::String word (start, rest);
            if (word.isEmpty())
                break;   // white space at the end shows nothing

            // A word goes on the line it follows when it fits there (leading white space
            // stays on the first line only).
            const bool atBreak = line.isEmpty() && ! lines.isEmpty();
            const auto joined = atBreak ? word : line + space + word;
            if (fits (joined))
            {
                line = joined;
                continue;
            }
            if (line.isNotEmpty())
                lines.add (line);
            line = {};

            while (word.isNotEmpty() && ! fits (word))
            {
                const int n = fittingStart (word, font, width);
                lines.add (word.substring (0, n));
                word = word.substring (n);
            }
            line = word;
        }
        if (line.isNotEmpty() || lines.isEmpty())
            lines.add (line);
        return lines;
    }

    // Lines [from, to) of a wrapped text, the first in the box first (the text's one-line
    // box), each further one in the same box a line pitch lower. Each line is drawn whole
    // (it fits its width by linesOf) and noted as drawn.
    void drawLines (juce::Graphics* g, ReportPage& p, const juce::StringArray& lines, int from, int to,
                    juce::Rectangle<float> first, float heightPt, bool bold, juce::Colour colour,
                    juce::Justification justification)
    {
        if (g == nullptr)
            return;
        g->setFont (fontOf (p, heightPt, bold));
        g->setColour (colour);
        const float pitch = linePitch (p, heightPt);
        for (int k = from; k < juce::jmin (to, lines.size()); ++k)
        {
            const auto box = first.translated (0.0f, (float) (k - from) * pitch);
            g->drawText (lines[k], box, justification, false);
            note (p, lines[k], box, heightPt, bold, colour);
        }
    }

    // The height of n lines of a wrapped text whose first line has a box this high.
    float linesHeight (const ReportPage& p, int n, float firstBox, float heightPt)
    {
        return firstBox + (float) juce::jmax (0, n - 1) * linePitch (p, heightPt);
    }

    // The lines of a text for the content's width (a pixel to spare: the glyphs are placed
    // as the font measures them, in floats).
    juce::StringArray contentLines (const ReportPage& p, const juce::String& text, float heightPt, bool bold)
    {
        return linesOf (text, fontOf (p, heightPt, bold), p.content.getWidth() - 1.0f);
    }

    // The text with every run of characters without white space that is wider than width
    // cut into pieces that fit, a line break between them: wrapping by word then breaks a
    // long address or number across lines instead of running past the edge.
    juce::String withLongWordsBroken (const juce::String& text, const juce::Font& font, float width)
    {
        juce::String out;
        auto rest = text.getCharPointer();
        while (! rest.isEmpty())
        {
            auto start = rest;
            while (! rest.isEmpty() && rest.isWhitespace())
                ++rest;
            out += juce::String (start, rest);

            start = rest;
            while (! rest.isEmpty() && ! rest.isWhitespace())
                ++rest;
            auto word = juce::String (start, rest);
            if (font.getStringWidthFloat (word) <= width)
            {
                out += word;
                continue;
            }

            // The longest start of the word that fits, over and over.
            while (word.isNotEmpty())
            {
                const int n = fittingStart (word, font, width);
                out += word.substring (0, n);
                word = word.substring (n);
                if (word.isNotEmpty())
                    out += "\n";
            }
        }
        return out;
    }

    // A paragraph laid out for the content's width: the text laid out (long words broken)
    // and the layout.
    struct Paragraph
    {
        juce::String text;
        juce::TextLayout layout;

        // A laid-out line's text, without the breaks put into long words.
        juce::String lineText (int line) const
        {
            const auto range = layout.getLine (line).stringRange;
            return text.substring (range.getStart(), range.getEnd()).removeCharacters ("\n").trimEnd();
        }
    };

    Paragraph paragraphOf (const ReportPage& p, const juce::String& text, float sizePt,
                           juce::Colour colour = Ink::paragraph)
    {
        const auto font = fontOf (p, sizePt, false);
        Paragraph paragraph;
        // A pixel to spare: the layout measures its lines as the font does, in floats.
        paragraph.text = withLongWordsBroken (text, font, p.content.getWidth() - 1.0f);

        juce::AttributedString s;
        s.setWordWrap (juce::AttributedString::byWord);
        s.setJustification (juce::Justification::topLeft);
        s.setReadingDirection (juce::AttributedString::natural);
        s.setLineSpacing (p.pt (lineSpacingPt));
        s.append (paragraph.text, font, colour);

        paragraph.layout.createLayout (s, p.content.getWidth(), noLimit);
        return paragraph;
    }

    juce::TextLayout paragraphLayout (const ReportPage& p, const juce::String& text, float sizePt,
                                      juce::Colour colour = Ink::paragraph)
    {
        return paragraphOf (p, text, sizePt, colour).layout;
    }

    float paragraphHeight (const ReportPage& p, const juce::String& text, float sizePt)
    {
        return p.pt (5.0f) + paragraphLayout (p, text, sizePt).getHeight() + p.pt (4.0f);
    }

    void heading (juce::Graphics* g, ReportPage& p, const juce::String& text)
    {
        p.y += p.pt (14.0f);
        boxText (g, p, text, { p.content.getX(), p.y, p.content.getWidth(), p.pt (16.0f) }, 12.5f, true, Ink::text,
                 juce::Justification::centredLeft);
        p.y += p.pt (17.0f);
        if (g != nullptr)
        {
            g->setColour (Ink::rule);
            g->fillRect (juce::Rectangle<float> (p.content.getX(), p.y, p.content.getWidth(), p.pt (1.4f)));
        }
        p.y += p.pt (8.0f);
    }

    constexpr float headingPt = 39.0f;
    constexpr float runningTitlePt = 11.0f;
    constexpr int runningTitleLines = 3;
    constexpr float headerRowPt = 17.0f;
    constexpr float rowPt = 16.0f;

    constexpr float cellPt = 8.6f;

    // A table row laid out: the lines of each cell (wrapped to its column less 4 pt on
    // either side), and how high the row is for n of its lines.
    struct RowLines
    {
        std::vector<juce::StringArray> cells;
        int lines = 1;
        bool header = false;

        float height (const ReportPage& p, int n) const
        {
            return linesHeight (p, n, p.pt (header ? headerRowPt : rowPt), cellPt);
        }
        float height (const ReportPage& p) const { return height (p, lines); }
    };

    RowLines rowLines (const ReportPage& p, const juce::StringArray& cells, const std::vector<float>& widths, bool header)
    {
        RowLines row;
        row.header = header;
        const auto font = fontOf (p, cellPt, header);
        const auto n = juce::jmin ((int) widths.size(), cells.size());
        for (int i = 0; i < n; ++i)
        {
            const float w = widths[(size_t) i] * p.content.getWidth();
            // The cell's box is rounded to whole pixels: a pixel to spare.
            row.cells.push_back (linesOf (cells[i], font, w - p.pt (8.0f) - 1.0f));
            row.lines = juce::jmax (row.lines, row.cells.back().size());
        }
        return row;
    }

    // Lines [from, from + count) of a row, as a row of its own: a header row's band, the
    // rule below, and in each cell its lines, the first vertically centred in the height
    // of a one-line row.
    void rowPart (juce::Graphics* g, ReportPage& p, const RowLines& row, const std::vector<float>& widths,
                  const std::vector<juce::Colour>& colours, int from, int count)
    {
        const float h = row.height (p, count);
        if (g != nullptr)
        {
            const float first = p.pt (row.header ? headerRowPt : rowPt);
            if (row.header)
            {
                g->setColour (Ink::headerBand);
                g->fillRect (juce::Rectangle<float> (p.content.getX(), p.y, p.content.getWidth(), h));
            }
            g->setColour (Ink::lines);
            g->drawLine (p.content.getX(), p.y + h, p.content.getRight(), p.y + h, p.pt (0.6f));

            float x = p.content.getX();
            for (size_t i = 0; i < row.cells.size(); ++i)
            {
                const float w = widths[i] * p.content.getWidth();
                const auto colour = i < colours.size() ? colours[i] : (row.header ? Ink::header : Ink::text);
                const juce::Rectangle<int> box (juce::roundToInt (x + p.pt (4.0f)), juce::roundToInt (p.y),
                                                juce::roundToInt (w - p.pt (8.0f)), juce::roundToInt (first));
                drawLines (g, p, row.cells[i], from, from + count, box.toFloat(), cellPt, row.header, colour,
                           juce::Justification::centredLeft);
                x += w;
            }
        }
        p.y += h;
    }

    void tableRow (juce::Graphics* g, ReportPage& p, const juce::StringArray& cells, const std::vector<float>& widths,
                   bool header, const std::vector<juce::Colour>& colours)
    {
        const auto row = rowLines (p, cells, widths, header);
        rowPart (g, p, row, widths, colours, 0, row.lines);
    }

    void paragraph (juce::Graphics* g, ReportPage& p, const juce::String& text, float sizePt,
                    juce::Colour colour = Ink::paragraph)
    {
        p.y += p.pt (5.0f);
        const auto layout = paragraphLayout (p, text, sizePt, colour);
        const juce::Rectangle<float> area (p.content.getX(), p.y, p.content.getWidth(), layout.getHeight());
        if (g != nullptr)
        {
            layout.draw (*g, area);
            note (p, text, area, sizePt, false, colour);
        }
        p.y += layout.getHeight() + p.pt (4.0f);
    }

    void footer (juce::Graphics* g, ReportPage& p, int pageIndex, int pageCount)
    {
        const juce::Rectangle<float> area (p.content.getX(), p.pageBottom() - p.pt (34.0f), p.content.getWidth(), p.pt (14.0f));
        boxText (g, p, "Tolm - Pelvano", area, 7.6f, false, Ink::paragraph, juce::Justification::centredLeft);
        boxText (g, p, juce::String (pageIndex + 1) + " / " + juce::String (pageCount), area, 7.6f, false, Ink::paragraph,
                 juce::Justification::centredRight);
    }

    juce::String titleOf (const Session::Data& d)
    {
        return d.title.isNotEmpty() ? d.title : u8 ("차량 오디오 측정 리포트");
    }

    // The job pages as one flow: each block is placed where it fits, else on a new page.
    // Run without graphics it only counts the pages; with graphics it draws the one page
    // asked for.
    class JobFlow
    {
    public:
        JobFlow (const Session::Data& d, juce::Graphics* g, int target, std::vector<PageText>* texts)
            : d (d), g (g), target (target)
        {
            p.texts = texts;
        }

        // The number of job pages.
        int run()
        {
            titleBlock();
            reference();
            if (! d.channels.empty())
                channels();
            if (d.distortion.valid)
                distortion();
            if (d.acoustics.valid)
                acoustics();
            if (d.notes.isNotEmpty())
                notes();
            return current + 1;
        }

    private:
        juce::Graphics* pen() const { return current == target ? g : nullptr; }

        // Content ends at the bottom margin; the footer sits below it.
        float limit() const { return p.content.getBottom(); }
        bool fits (float height) const { return p.y + height <= limit() + 0.01f; }

        void newPage()
        {
            ++current;
            p.index = current;
            p.y = p.content.getY();
            // A continued page names the job it belongs to: the title wrapped as on the
            // first page, of a title longer than three lines the start (the first page
            // holds it whole).
            auto lines = contentLines (p, titleOf (d), runningTitlePt, true);
            if (lines.size() > runningTitleLines)
            {
                lines.removeRange (runningTitleLines, lines.size());
                const auto font = fontOf (p, runningTitlePt, true);
                auto& last = lines.getReference (runningTitleLines - 1);
                const auto ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);
                while (last.isNotEmpty() && font.getStringWidthFloat (last + ellipsis) > p.content.getWidth() - 1.0f)
                    last = last.dropLastCharacters (1);
                last += ellipsis;
            }
            drawLines (pen(), p, lines, 0, lines.size(), { p.content.getX(), p.y, p.content.getWidth(), p.pt (16.0f) },
                       runningTitlePt, true, Ink::header, juce::Justification::centredLeft);
            p.y += linesHeight (p, lines.size(), p.pt (16.0f), runningTitlePt) + p.pt (8.0f);
        }

        // The room a fresh page offers below its running title.
        float freshPageRoom() const
        {
            const auto lines = juce::jmin (runningTitleLines, contentLines (p, titleOf (d), runningTitlePt, true).size());
            return limit() - (p.content.getY() + linesHeight (p, lines, p.pt (16.0f), runningTitlePt) + p.pt (8.0f));
        }

        // A table row where it fits. A row that does not fit below what is on the page goes
        // to the next (after the table's header row again, when given); a row taller than a
        // whole page is split between its lines, as many on each page as fit.
        void row (const juce::StringArray& cells, const std::vector<float>& widths, const std::vector<juce::Colour>& colours,
                  const juce::StringArray* header = nullptr, const std::vector<float>* headerWidths = nullptr)
        {
            const auto lines = rowLines (p, cells, widths, false);
            const float headerHeight = header != nullptr ? rowLines (p, *header, *headerWidths, true).height (p) : 0.0f;
            auto nextPage = [&]
            {
                newPage();
                if (header != nullptr)
                    tableRow (pen(), p, *header, *headerWidths, true, {});
            };

            int from = 0;
            bool fresh = false;
            while (from < lines.lines)
            {
                const int left = lines.lines - from;
                int fitting = 0;
                while (fitting < left && fits (lines.height (p, fitting + 1)))
                    ++fitting;
                if (fitting == 0 && fresh)
                    fitting = 1;   // a line taller than a page: drawn as far as it goes
                if (fitting == left)
                {
                    rowPart (pen(), p, lines, widths, colours, from, left);
                    return;
                }
                // Whole on the next page when it fits there; split when it fits on none.
                if (fitting == 0 || (! fresh && lines.height (p, left) <= freshPageRoom() - headerHeight + 0.01f))
                {
                    nextPage();
                    fresh = true;
                    continue;
                }
                rowPart (pen(), p, lines, widths, colours, from, fitting);
                from += fitting;
                nextPage();
                fresh = true;
            }
        }

        float rowHeight (const juce::StringArray& cells, const std::vector<float>& widths, bool header = false) const
        {
            return rowLines (p, cells, widths, header).height (p);
        }

        void ensure (float height)
        {
            if (! fits (height))
                newPage();
        }

        // Lines of a text for the content's width, each below the one before (the first in
        // a box firstBox high), on as many pages as they take.
        void flowLines (const juce::StringArray& lines, float firstBox, float heightPt, bool bold, juce::Colour colour)
        {
            for (int k = 0; k < lines.size(); ++k)
            {
                const float box = k == 0 ? firstBox : linePitch (p, heightPt);
                if (! fits (box))
                    newPage();
                drawLines (pen(), p, lines, k, k + 1, { p.content.getX(), p.y, p.content.getWidth(), box }, heightPt, bold,
                           colour, juce::Justification::centredLeft);
                p.y += box;
            }
        }

        // The title and the header line, wrapped: the user's words are never cut.
        void titleBlock()
        {
            p.y = p.content.getY();
            flowLines (contentLines (p, titleOf (d), 19.0f, true), p.pt (26.0f), 19.0f, true, Ink::text);
            p.y += p.pt (2.0f);

            juce::StringArray parts;
            if (d.vehicle.isNotEmpty())
                parts.add (d.vehicle);
            if (d.engineer.isNotEmpty())
                parts.add (u8 ("측정자 ") + d.engineer);
            parts.addArray (Session::reportDates (d.createdAt, juce::Time::getCurrentTime()));
            parts.add ("Tolm " + d.app);
            flowLines (contentLines (p, parts.joinIntoString (u8 ("   ·   ")), 9.0f, false), p.pt (14.0f), 9.0f, false,
                       Ink::header);
        }

        void reference()
        {
            const std::vector<float> widths { 0.22f, 0.28f, 0.22f, 0.28f };
            const auto t = Session::referenceTexts (d);
            const juce::StringArray first { u8 ("출력 기준"), t.outputRef, u8 ("목표 음압"), t.targetSpl };
            const juce::StringArray second { u8 ("입력 목표"), t.inputTarget, u8 ("마이크 보정"), t.micCal };
            const juce::StringArray file { u8 ("보정 파일"), t.micFile, juce::String(), juce::String() };
            ensure (p.pt (headingPt) + rowHeight (first, widths) + rowHeight (second, widths)
                    + (t.micFile.isNotEmpty() ? juce::jmin (rowHeight (file, widths), p.pt (rowPt)) : 0.0f));
            heading (pen(), p, u8 ("측정 기준"));
            row (first, widths, {});
            row (second, widths, {});
            if (t.micFile.isNotEmpty())
                row (file, widths, {});

            const auto spread = Session::referenceSpread (d);
            if (! spread.items.empty())
                channelReferences (spread);
        }

        // A mixed job's channels, each with what it was measured with, for the items in
        // which they differ.
        void channelReferences (const Session::ReferenceSpread& spread)
        {
            std::vector<float> widths { 0.30f };
            juce::StringArray header { u8 ("채널") };
            for (const auto& label : spread.labels)
            {
                widths.push_back (0.70f / (float) spread.labels.size());
                header.add (label);
            }

            ensure (p.pt (headingPt) + rowHeight (header, widths, true) + p.pt (rowPt));
            heading (pen(), p, u8 ("채널별 측정 기준"));
            tableRow (pen(), p, header, widths, true, {});
            for (const auto& cells : spread.rows)
                row (cells, widths, {}, &header, &widths);
        }

        void channels()
        {
            const std::vector<float> widths { 0.30f, 0.18f, 0.20f, 0.16f, 0.16f };
            const juce::StringArray header { u8 ("채널"), u8 ("도달 시간"), u8 ("추가할 지연"), "SNR", u8 ("극성") };
            const float latest = Session::latestArrivalMs (d);

            // The heading stays with the header row and the first line of the first channel.
            ensure (p.pt (headingPt) + rowHeight (header, widths, true) + p.pt (rowPt));
            heading (pen(), p, u8 ("채널별 측정 결과"));
            tableRow (pen(), p, header, widths, true, {});

            for (const auto& c : d.channels)
            {
                // A negative arrival in red, as the time-alignment screen shows it.
                row ({ c.name, Session::fixedText (c.delayMs, 2) + " ms", Session::delayToAddText (latest, c.delayMs),
                       Session::fixedText (c.snrDb, 1) + " dB", Session::polarityText (c) },
                     widths, { Ink::text, Session::negativeArrival (c) ? Ink::inverted : Ink::text, Ink::text,
                               Ink::text, Session::polarityColour (c) },
                     &header, &widths);
            }

            if (const auto warning = Session::negativeArrivalWarning (d); warning.isNotEmpty())
            {
                ensure (paragraphHeight (p, warning, 8.2f));
                paragraph (pen(), p, warning, 8.2f, Ink::inverted);
            }

            const auto footnote = u8 ("\xe2\x80\x98추가할 지연\xe2\x80\x99은 가장 늦게 도착하는 채널에 맞추기 위해 각 채널에 넣어야 할 "
                                      "DSP 지연값입니다. 극성이 \xe2\x80\x98역상\xe2\x80\x99인 채널은 스피커 배선(+/-)을 확인하세요.");
            ensure (paragraphHeight (p, footnote, 8.2f));
            paragraph (pen(), p, footnote, 8.2f);
        }

        void distortion()
        {
            const auto& x = d.distortion;
            const std::vector<float> widths { 0.24f, 0.26f, 0.24f, 0.26f };
            const auto t = Session::distortionTexts (x);
            const juce::StringArray first { u8 ("최대 THD"), t.worstThd, "Rub & Buzz", t.worstRubBuzz };
            const juce::StringArray second { u8 ("측정 한계"), t.limit, u8 ("측정 채널"), x.channelName };
            ensure (p.pt (headingPt) + rowHeight (first, widths) + juce::jmin (rowHeight (second, widths), p.pt (rowPt)));
            heading (pen(), p, u8 ("왜율"));
            row (first, widths, {});
            row (second, widths, {});
        }

        void acoustics()
        {
            const auto& a = d.acoustics;
            const auto t = Session::roomTexts (a);
            const int bands = juce::jmin (8, (int) a.bandCentres.size());
            ensure (p.pt (headingPt + 2.0f * rowPt + (bands > 0 ? headerRowPt + rowPt : 0.0f)));

            heading (pen(), p, u8 ("실내 음향"));
            const std::vector<float> widths { 0.14f, 0.19f, 0.14f, 0.19f, 0.14f, 0.20f };
            row ({ "EDT", t.edt, "T20", t.t20, "T30", t.t30 }, widths, {});
            row ({ "C50", t.c50, "C80", t.c80, "STI", t.sti }, widths, {});
            if (bands == 0)
                return;

            std::vector<float> bandWidths { 0.16f };
            juce::StringArray labels { u8 ("밴드") }, values { "T20 (s)" };
            for (int k = 0; k < bands; ++k)
            {
                bandWidths.push_back (0.84f / (float) bands);
                labels.add (Session::bandLabel (a.bandCentres[(size_t) k]));
                values.add (k < t.bandT20.size() ? t.bandT20[k] : juce::String ("--"));
            }
            ensure (rowHeight (labels, bandWidths, true) + rowHeight (values, bandWidths));
            tableRow (pen(), p, labels, bandWidths, true, {});
            row (values, bandWidths, {});
        }

        // The notes in a frame, line by line: a frame that reaches the bottom closes and
        // the notes go on in a new frame on the next page. Each typed line is laid out on
        // its own (an empty one keeps its height), so a page break falls between wrapped
        // lines and never through one.
        void notes()
        {
            constexpr float sizePt = 8.6f;
            const float spacing = p.pt (lineSpacingPt);
            const float emptyLine = fontOf (p, sizePt, false).getHeight();
            const float pad = p.pt (5.0f), endPad = p.pt (4.0f);

            juce::StringArray typed;
            typed.addLines (d.notes);
            if (typed.isEmpty())
                typed.add ({});

            std::vector<Paragraph> paragraphs;
            std::vector<juce::TextLayout> layouts;
            for (const auto& line : typed)
            {
                paragraphs.push_back (paragraphOf (p, line, sizePt));
                layouts.push_back (paragraphs.back().layout);
            }

            auto lineTop = [&] (size_t i, int j)    { return layouts[i].getNumLines() == 0 ? 0.0f : layouts[i].getLine (j).getLineBoundsY().getStart(); };
            auto lineBottom = [&] (size_t i, int j) { return layouts[i].getNumLines() == 0 ? emptyLine : layouts[i].getLine (j).getLineBoundsY().getEnd(); };

            ensure (p.pt (headingPt) + pad + lineBottom (0, 0) + endPad);
            heading (pen(), p, u8 ("메모"));

            float frameTop = p.y;
            bool frameEmpty = true;
            p.y += pad;

            auto closeFrame = [&]
            {
                p.y += endPad;
                if (auto* pg = pen())
                {
                    pg->setColour (Ink::lines);
                    pg->drawRect (juce::Rectangle<float> (p.content.getX() - p.pt (6.0f), frameTop - p.pt (3.0f),
                                                          p.content.getWidth() + p.pt (12.0f), (p.y - frameTop) + p.pt (4.0f)),
                                  p.pt (0.6f));
                }
            };

            auto breakPage = [&]
            {
                closeFrame();
                newPage();
                frameTop = p.y;
                frameEmpty = true;
                p.y += pad;
            };

            for (size_t i = 0; i < layouts.size(); ++i)
            {
                const int lines = juce::jmax (1, layouts[i].getNumLines());
                if (i > 0)
                    p.y += spacing;

                for (int j = 0; j < lines;)
                {
                    const float top = lineTop (i, j);
                    int end = j;
                    while (end < lines && fits (lineBottom (i, end) - top + endPad))
                        ++end;

                    if (end == j)
                    {
                        if (! frameEmpty)
                        {
                            breakPage();
                            continue;
                        }
                        end = j + 1;   // a line taller than a page: drawn as far as it goes
                    }

                    const float height = lineBottom (i, end - 1) - top;
                    if (auto* pg = pen(); pg != nullptr && layouts[i].getNumLines() > 0)
                    {
                        const juce::Graphics::ScopedSaveState state (*pg);
                        pg->reduceClipRegion (juce::Rectangle<float> (p.content.getX() - 2.0f, p.y - 1.0f,
                                                                      p.content.getWidth() + 4.0f, height + 2.0f).getSmallestIntegerContainer());
                        layouts[i].draw (*pg, { p.content.getX(), p.y - top, p.content.getWidth(), layouts[i].getHeight() });
                        // Each drawn line with the box its glyphs take.
                        for (int k = j; k < end; ++k)
                            note (p, paragraphs[i].lineText (k),
                                  layouts[i].getLine (k).getLineBounds().translated (p.content.getX(), p.y - top), sizePt, false,
                                  Ink::paragraph);
                    }
                    p.y += height;
                    frameEmpty = false;
                    j = end;
                    if (j < lines)
                        breakPage();
                }
            }
            closeFrame();
        }

        const Session::Data& d;
        juce::Graphics* g;
        const int target;
        ReportPage p;
        int current = 0;
    };

    void chartPage (juce::Graphics& g, ReportPage& p, const ChartImages& charts, int firstChart)
    {
        const float slot = (p.content.getHeight() - p.pt (30.0f)) / 2.0f;
        for (int i = 0; i < 2; ++i)
        {
            const auto index = (size_t) (firstChart + i);
            if (index >= charts.size())
                break;

            const auto& [caption, image] = charts[index];
            const float top = p.content.getY() + (float) i * slot;
            // The caption wrapped; the chart below it is made smaller by the lines it adds.
            const auto lines = contentLines (p, caption, 11.0f, true);
            drawLines (&g, p, lines, 0, lines.size(), { p.content.getX(), top, p.content.getWidth(), p.pt (16.0f) }, 11.0f,
                       true, Ink::text, juce::Justification::centredLeft);
            const float extra = linesHeight (p, lines.size(), p.pt (16.0f), 11.0f) - p.pt (16.0f);
            const float room = slot - p.pt (26.0f) - extra;
            if (! image.isValid() || room < p.pt (20.0f))
                continue;

            const float aspect = (float) image.getWidth() / (float) juce::jmax (image.getHeight(), 1);
            float w = p.content.getWidth(), h = w / aspect;
            if (h > room)
            {
                h = room;
                w = h * aspect;
            }
            const juce::Rectangle<float> area (p.content.getX() + (p.content.getWidth() - w) / 2.0f,
                                               top + p.pt (20.0f) + extra, w, h);
            g.drawImage (image, area, juce::RectanglePlacement::stretchToFit);
            g.setColour (Ink::lines);
            g.drawRect (area, p.pt (0.6f));
        }
    }
}

namespace Session
{
    ReportFacesInUse::ReportFacesInUse (const ReportFaces& faces) : before (facesInUse)
    {
        facesInUse = &faces;
    }

    ReportFacesInUse::~ReportFacesInUse()
    {
        facesInUse = before;
    }

    ReportPage::ReportPage()
        : scale (150.0f / 72.0f),
          page (0.0f, 0.0f, 595.0f * scale, 842.0f * scale),
          content (page.reduced (46.0f * scale)),
          y (content.getY())
    {
    }

    int reportJobPageCount (const Data& data)
    {
        return JobFlow (data, nullptr, -1, nullptr).run();
    }

    int reportPageCount (const Data& data, const ChartImages& charts)
    {
        return reportJobPageCount (data) + ((int) charts.size() + 1) / 2;
    }

    juce::Image renderReportPage (const Data& data, const ChartImages& charts, int pageIndex, std::vector<PageText>* texts)
    {
        juce::Image image (juce::Image::RGB, reportPageWidth, reportPageHeight, true);
        juce::Graphics g (image);
        drawReportPage (g, data, charts, pageIndex, texts);
        return image;
    }

    void drawReportPage (juce::Graphics& g, const Data& data, const ChartImages& charts, int pageIndex,
                         std::vector<PageText>* texts)
    {
        const int jobPages = reportJobPageCount (data);
        const int count = jobPages + ((int) charts.size() + 1) / 2;
        const int index = juce::jlimit (0, count - 1, pageIndex);

        g.fillAll (Ink::paper);

        ReportPage p;
        p.index = index;
        p.texts = texts;
        if (index < jobPages)
            JobFlow (data, &g, index, texts).run();
        else
            chartPage (g, p, charts, 2 * (index - jobPages));

        footer (&g, p, index, count);
    }

    std::vector<juce::Image> renderReportPages (const Data& data, const ChartImages& charts, std::vector<PageText>* texts)
    {
        std::vector<juce::Image> pages;
        const int count = reportPageCount (data, charts);
        for (int i = 0; i < count; ++i)
            pages.push_back (renderReportPage (data, charts, i, texts));
        return pages;
    }

    juce::String formatDate (const juce::String& createdAt)
    {
        if (createdAt.isEmpty())
            return juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M");

        const int t = createdAt.indexOfChar ('T');
        const auto date = t < 0 ? createdAt : createdAt.substring (0, t);
        const auto time = t < 0 ? juce::String() : createdAt.substring (t + 1);
        if (date.length() == 10 && time.length() >= 5)
            return date + " " + time.substring (0, 5);
        return createdAt;
    }

    juce::StringArray reportDates (const juce::String& createdAt, juce::Time madeAt)
    {
        juce::StringArray parts;
        if (createdAt.isNotEmpty())
            parts.add (u8 ("측정 ") + formatDate (createdAt));
        parts.add (u8 ("작성 ") + madeAt.formatted ("%Y-%m-%d %H:%M"));
        return parts;
    }

    juce::Colour polarityColour (const Channel& channel)
    {
        if (! channel.polarityCertain)
            return Ink::unjudged;
        return channel.polarityPositive ? Ink::positive : Ink::inverted;
    }

    void drawHeading (juce::Graphics& g, ReportPage& page, const juce::String& text)
    {
        heading (&g, page, text);
    }

    void drawTableRow (juce::Graphics& g, ReportPage& page, const juce::StringArray& cells,
                       const std::vector<float>& widths, bool header, const std::vector<juce::Colour>& colours)
    {
        tableRow (&g, page, cells, widths, header, colours);
    }

    void drawParagraph (juce::Graphics& g, ReportPage& page, const juce::String& text, float sizePt)
    {
        paragraph (&g, page, text, sizePt);
    }

    void drawFooter (juce::Graphics& g, ReportPage& page, int pageIndex, int pageCount)
    {
        footer (&g, page, pageIndex, pageCount);
    }
}
