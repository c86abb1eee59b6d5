#pragma once

#include "session/SessionData.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

// The printed form of a job: A4 pages drawn into images at 150 dpi (1240 x 1755 pixels,
// RGB, white). The job pages come first: the title and header line, the reference levels,
// the per-channel time-alignment table with its footnote, the distortion and
// room-acoustics summaries and the notes; whatever does not fit on a page continues on the
// next (a channel table repeats its header row, notes continue in a new frame), so nothing
// is cut. Two charts per page follow. Every page has a footer "Tolm - Pelvano" and
// "page / pages".
//
// Lengths are laid out in points and drawn at 150/72 pixels per point. Text uses the
// framework's default typeface (the program maps it to its Korean face).
//
// Message thread, or another thread with typefaces of its own (ReportFacesInUse: JUCE's
// typefaces are not thread-safe). Stateless: every call builds its images from the data
// it is given. Each drawn text can also be
// reported to a PageText list, so that tests read what a page shows: one entry per line
// as drawn.
//
// The user's own words (title, vehicle, engineer, channel and file names, captions) are
// never cut: a text too wide for its box wraps, at white space where it has some and
// between characters where it has none, and its row grows by a line for each line it
// adds (a row taller than a page is split between its lines).
namespace Session
{
    constexpr int reportPageWidth = 1240;
    constexpr int reportPageHeight = 1755;

    // One text as drawn: the page, the text, its box in pixels, its height in points,
    // weight and colour.
    struct PageText
    {
        int page = 0;
        juce::String text;
        juce::Rectangle<float> area;
        float heightPt = 0;
        bool bold = false;
        juce::Colour colour;
    };

    // The layout of one page, in pixels.
    struct ReportPage
    {
        ReportPage();

        float scale;                      // pixels per point, 150 / 72
        juce::Rectangle<float> page;      // A4, 595 x 842 pt
        juce::Rectangle<float> content;   // the page less 46 pt on every side
        float y;                          // drawing cursor; starts at the top of content
        int index = 0;                    // the page drawn (for the text list)
        std::vector<PageText>* texts = nullptr;

        float pt (float points) const     { return points * scale; }
        float pageBottom() const          { return page.getBottom(); }
    };

    // Typefaces of the report's text for a thread other than the message thread (JUCE's
    // typefaces are not thread-safe, so that thread needs faces of its own, used by no
    // other thread; see Fonts::unsharedSansTypeface).
    struct ReportFaces
    {
        juce::Typeface::Ptr regular, bold;
    };

    // While an object of this lives, the pages drawn or measured on the thread that made it
    // use these faces (with the same metrics, so the layout is the same); without one they
    // use the framework's default sans-serif typeface.
    class ReportFacesInUse
    {
    public:
        explicit ReportFacesInUse (const ReportFaces& faces);
        ~ReportFacesInUse();

        ReportFacesInUse (const ReportFacesInUse&) = delete;
        ReportFacesInUse& operator= (const ReportFacesInUse&) = delete;

    private:
        const ReportFaces* before;
    };

    // Every page, in order.
    std::vector<juce::Image> renderReportPages (const Data& data, const ChartImages& charts,
                                                std::vector<PageText>* texts = nullptr);

    // One page; the index is clamped to the pages there are.
    juce::Image renderReportPage (const Data& data, const ChartImages& charts, int pageIndex,
                                  std::vector<PageText>* texts = nullptr);

    // One page drawn into a graphics context whose area is the page's pixels
    // (reportPageWidth x reportPageHeight), as renderReportPage draws it.
    void drawReportPage (juce::Graphics& g, const Data& data, const ChartImages& charts, int pageIndex,
                         std::vector<PageText>* texts = nullptr);

    // The job pages plus one page per two charts.
    int reportPageCount (const Data& data, const ChartImages& charts);

    // The pages the job's texts and tables take (at least 1).
    int reportJobPageCount (const Data& data);

    // The header line's date: "YYYY-MM-DD HH:MM" from an ISO text such as
    // 2025-03-14T09:05:33.120+09:00; other texts unchanged; the current local time when
    // empty.
    juce::String formatDate (const juce::String& createdAt);

    // The report's dates, labelled: "측정 " and the job's measurement time (formatDate of
    // createdAt; only when the record has one, as a loaded job does), then "작성 " and the
    // time the report is made ("YYYY-MM-DD HH:MM").
    juce::StringArray reportDates (const juce::String& createdAt, juce::Time madeAt);

    // The colour of polarityText: green, red, or amber when not judged.
    juce::Colour polarityColour (const Channel& channel);

    // Drawing steps; each moves page.y past what it drew.
    void drawHeading (juce::Graphics& g, ReportPage& page, const juce::String& text);
    void drawTableRow (juce::Graphics& g, ReportPage& page, const juce::StringArray& cells,
                       const std::vector<float>& widths, bool header, const std::vector<juce::Colour>& colours = {});
    void drawParagraph (juce::Graphics& g, ReportPage& page, const juce::String& text, float sizePt);
    void drawFooter (juce::Graphics& g, ReportPage& page, int pageIndex, int pageCount);
}
