/*
 * Shows the finished page images of a report one at a time and saves them as a PDF, or the
 * underlying job as HTML. The constructors fix the data, charts and pages for the preview's
 * lifetime; after that only the current page and the status line change. Buttons and wheel go
 * through showPage(), which clamps the index and repaints, and paint() puts the page where
 * pageArea() says. Each save asks for a file asynchronously, starts the writer and ends in the
 * callback from whenWritten(). The window can be closed in between, so these callbacks hold a
 * SafePointer and check it before touching the preview.
 */
#include "panels/session/ReportPreview.h"

#include "panels/common/ButtonStyling.h"
#include "panels/common/DesktopFiles.h"
#include "panels/common/Palette.h"
#include "platform/Fonts.h"
#include "session/HtmlReport.h"
#include "panels/session/ReportSteps.h"
#include "session/ReportPages.h"

namespace
{
    // The literals here hold Korean as typed, so the source has to be compiled as UTF-8 for this
    // conversion to be right.
    juce::String u8 (const char* text) { return juce::String::fromUTF8 (text); }

    void styleDarkButton (juce::TextButton& button)
    {
        button.setColour (juce::TextButton::buttonColourId, Palette::faceGrey);
        button.setColour (juce::TextButton::textColourOffId, Palette::white);
    }
}

// Data and charts are passed on as copies, not moved: the renderer reads the same two objects in
// the same argument list, and the order in which arguments are evaluated is not fixed.
ReportPreview::ReportPreview (Session::Data d, ChartImages c)
    : ReportPreview (d, c, Session::renderReportPages (d, c))
{
}

ReportPreview::ReportPreview (Session::Data d, ChartImages c, std::vector<juce::Image> drawn)
    : data (std::move (d)), charts (std::move (c)), pages (std::move (drawn))
{
    prevButton.setButtonText (u8 ("◀ 이전"));
    nextButton.setButtonText (u8 ("다음 ▶"));
    pdfButton.setButtonText (u8 ("PDF로 저장..."));
    htmlButton.setButtonText (u8 ("HTML로 저장..."));
    styleDarkButton (prevButton);
    styleDarkButton (nextButton);
    styleDarkButton (htmlButton);
    stylePrimaryButton (pdfButton);

    pageLabel.setColour (juce::Label::textColourId, Palette::bodyText);
    pageLabel.setFont (Fonts::sans (12.5f));
    pageLabel.setJustificationType (juce::Justification::centred);
    statusLabel.setColour (juce::Label::textColourId, Palette::dimText);
    statusLabel.setFont (Fonts::sans (11.5f));
    statusLabel.setText (u8 ("아래 미리보기가 저장될 PDF와 동일한 내용입니다."), juce::dontSendNotification);

    for (auto* c : std::initializer_list<juce::Component*> { &prevButton, &nextButton, &pdfButton, &htmlButton, &pageLabel, &statusLabel })
        addAndMakeVisible (*c);

    prevButton.onClick = [this] { showPage (currentPage - 1); };
    nextButton.onClick = [this] { showPage (currentPage + 1); };
    pdfButton.onClick = [this] { savePdf(); };
    htmlButton.onClick = [this] { saveHtml(); };

    // Sets the page label and the enabled state of the arrow buttons for the first page. With no
    // pages it returns at once and the label stays empty.
    showPage (0);
    // Comes last because it runs resized(), which places the controls set up above. It is also the
    // size the dialog opens with.
    setSize (900, 980);
}

ReportPreview::~ReportPreview() = default;

void ReportPreview::show (Session::Data data, ChartImages charts)
{
    open (std::make_unique<ReportPreview> (std::move (data), std::move (charts)));
}

void ReportPreview::show (Session::Data data, ChartImages charts, std::vector<juce::Image> pages)
{
    open (std::make_unique<ReportPreview> (std::move (data), std::move (charts), std::move (pages)));
}

// Ownership passes from the unique_ptr to the launch options and on to the window, which deletes
// itself and the preview when it is dismissed. The second setContentOwned call hands over the
// component the window already holds, so it only switches off resizing the window to its content.
void ReportPreview::open (std::unique_ptr<ReportPreview> preview)
{
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (preview.release());
    options.dialogTitle = u8 ("리포트 미리보기");
    options.dialogBackgroundColour = Palette::black;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    options.componentToCentreAround = nullptr;   // centred on the screen
    // From here on the pages follow the window, never the other way round: a window whose
    // X window another client destroyed reports no size, which the framework would
    // otherwise hand on to the pages as theirs.
    if (auto* window = options.launchAsync())
        window->setContentOwned (window->getContentComponent(), false);
}

juce::String ReportPreview::defaultFileName (const Session::Data& data)
{
    // The date is read at each call, so a preview left open past midnight offers the new day.
    const auto title = data.title.isNotEmpty() ? data.title : juce::String ("Tolm report");
    return DesktopFiles::legalFileName (title, " " + juce::Time::getCurrentTime().formatted ("%Y%m%d"));
}

void ReportPreview::showPage (int index)
{
    if (pages.empty())
        return;
    // Callers may pass currentPage - 1 or + 1 unchecked: with 5 pages, index 5 becomes 4 and -1
    // becomes 0. The empty case has to return first, since the upper limit would then be -1.
    currentPage = juce::jlimit (0, (int) pages.size() - 1, index);
    pageLabel.setText (juce::String (currentPage + 1) + " / " + juce::String ((int) pages.size()), juce::dontSendNotification);
    prevButton.setEnabled (currentPage > 0);
    nextButton.setEnabled (currentPage < (int) pages.size() - 1);
    repaint();
}

std::function<void (bool, const juce::String&)> ReportPreview::whenWritten (juce::Component::SafePointer<ReportPreview> safe,
                                                                           const juce::File& file, const juce::String& savedText)
{
    return [safe, file, savedText] (bool written, const juce::String& error)
    {
        // The preview was closed before the writer finished: the result is neither shown nor
        // opened.
        if (safe == nullptr)
            return;
        // A failure (also a job that threw) in the failure colour.
        safe->statusLabel.setText (written ? savedText + file.getFullPathName() : error, juce::dontSendNotification);
        safe->statusLabel.setColour (juce::Label::textColourId, written ? Palette::dimText : Palette::red);
        if (written)
            DesktopFiles::openInDefaultApplication (file);
    };
}

void ReportPreview::savePdf()
{
    // The chooser is a member because the dialog outlives this call and its FileChooser has to
    // stay alive until it answers.
    DesktopFiles::choose (chooser, { u8 ("PDF로 저장"), DesktopFiles::proposedFile (defaultFileName (data), "pdf"), "*.pdf", true, "pdf" },
                          [safe = juce::Component::SafePointer<ReportPreview> (this)] (const juce::File& file)
                          {
                              // An empty File means that the dialog was cancelled.
                              if (safe == nullptr || file == juce::File())
                                  return;
                              // The page source captures its own vector of images, so it does not
                              // depend on the preview staying open. juce::Image is reference
                              // counted, so the pixels are shared and not copied.
                              ReportSteps::writePdf ((int) safe->pages.size(), [pages = safe->pages] (int i) { return pages[(size_t) i]; }, file,
                                                  whenWritten (safe, file, u8 ("PDF를 저장했습니다: ")));
                          });
}

void ReportPreview::saveHtml()
{
    DesktopFiles::choose (chooser, { u8 ("HTML로 저장"), DesktopFiles::proposedFile (defaultFileName (data), "html"), "*.html", true, "html" },
                          [safe = juce::Component::SafePointer<ReportPreview> (this)] (const juce::File& file)
                          {
                              if (safe == nullptr || file == juce::File())
                                  return;
                              // Shown before the writer starts; whenWritten() replaces it with the
                              // full path or the error.
                              safe->statusLabel.setText (u8 ("HTML 리포트를 만드는 중... ") + file.getFileName(), juce::dontSendNotification);
                              // The writer gets its own shared copy of the job, which stays valid
                              // if the preview is closed meanwhile.
                              ReportSteps::writeHtml (std::make_shared<const Session::Data> (safe->data), safe->charts, file,
                                                      whenWritten (safe, file, u8 ("HTML을 저장했습니다: ")));
                          });
}

// One event turns at most one page, downwards to the next. Movements up to 0.05 are ignored and
// not added up, so a light touch on a trackpad does not turn pages.
void ReportPreview::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (wheel.deltaY < -0.05f)
        showPage (currentPage + 1);
    else if (wheel.deltaY > 0.05f)
        showPage (currentPage - 1);
}

void ReportPreview::resized()
{
    const int w = getWidth(), h = getHeight();
    // In a very low window the row shrinks with it: a height of 30 leaves 18.
    const int rowHeight = juce::jmax (0, juce::jmin (28, h - 12));
    int left = 10, right = juce::jmax (10, w - 10);

    // From the left, each control gets what is left of the row, in order.
    auto fromLeft = [&] (juce::Component& c, int width, int gapAfter)
    {
        const int room = juce::jmax (0, right - left);
        const int used = juce::jmin (width, room);
        c.setBounds (left, 6, used, rowHeight);
        left = juce::jmin (right, left + used + gapAfter);
    };
    // Mirrors fromLeft from the right edge. Left-hand controls are placed first and so keep their
    // room longest: at a width of 300 the page label ends at 276, the PDF button gets the
    // remaining 14 pixels and the HTML button none.
    auto fromRight = [&] (juce::Component& c, int width, int gapAfter)
    {
        const int room = juce::jmax (0, right - left);
        const int used = juce::jmin (width, room);
        c.setBounds (right - used, 6, used, rowHeight);
        right = juce::jmax (left, right - used - gapAfter);
    };
    fromLeft (prevButton, 80, 6);
    fromLeft (nextButton, 80, 10);
    fromLeft (pageLabel, 90, 0);
    fromRight (pdfButton, 130, 8);
    fromRight (htmlButton, 140, 0);

    statusLabel.setBounds (12, h - 24 + 2, juce::jmax (0, w - 24), 20);
}

juce::Rectangle<float> ReportPreview::pageArea() const
{
    // 92 is the 56 above the page for the button row plus 36 below it for the status line. paint()
    // uses the same margins for its message and has to change with them.
    const int W = juce::jmax (0, getWidth() - 20), H = juce::jmax (0, getHeight() - 92);
    if (pages.empty())
        return {};
    const auto& image = pages[(size_t) currentPage];
    const float aspect = (float) image.getWidth() / (float) juce::jmax (image.getHeight(), 1);
    float pw, ph;
    // Fits the page by whichever side is short. At 900 x 980 the room is 880 x 888, so a page of
    // aspect 0.5 becomes 444 x 888. At a width of 400 the room is only 380 wide and the page
    // becomes 380 x 760. The division by aspect is reached only when it is above 0.
    if ((float) H * aspect > (float) W)
    {
        pw = (float) W;
        ph = (float) W / aspect;
    }
    else
    {
        pw = (float) H * aspect;
        ph = (float) H;
    }
    // Centred across the window but kept at the top, so a page limited by the width leaves its
    // spare room below.
    return { (float) (W / 2 + 10) - pw / 2.0f, 56.0f, pw, ph };
}

void ReportPreview::paint (juce::Graphics& g)
{
    g.fillAll (Palette::black);
    const juce::Rectangle<int> area (10, 56, juce::jmax (0, getWidth() - 20), juce::jmax (0, getHeight() - 92));

    if (pages.empty())
    {
        g.setColour (Palette::dimText);
        g.setFont (Fonts::sans (13.0f));
        g.drawText (u8 ("표시할 페이지가 없습니다."), area, juce::Justification::centred);
        return;
    }

    const auto r = pageArea();
    g.setColour (Palette::black.withAlpha ((juce::uint8) 0x73));
    g.fillRoundedRectangle (r.getX() - 3.0f, r.getY(), r.getWidth() + 6.0f, r.getHeight() + 6.0f, 4.0f);
    // drawImage uses the opacity of the current colour; without this reset the page would be drawn
    // as translucent as the rectangle behind it.
    g.setOpacity (1.0f);
    g.drawImage (pages[(size_t) currentPage], r, juce::RectanglePlacement::stretchToFit);
    // The frame is drawn after the image, which would otherwise cover it.
    g.setColour (Palette::lineGrey);
    g.drawRect (r, 1.0f);
}
