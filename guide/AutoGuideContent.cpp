/*
 * Lays out and paints one guide dialog: a fixed header and footer around a viewport that scrolls
 * the guide text, the figure and the verdict box. show() builds the content, attaches the
 * callbacks and hands it to a JUCE window; a button press later goes through clicked(). Heights
 * come from the same text layouts that are painted, so bodyHeightFor(), verdictBoxFor() and
 * Body::paint() depend on the same paddings and have to change together.
 */
#include "guide/AutoGuideContent.h"

#include "guide/AutoStatusBar.h"
#include "guide/ManualFigures.h"
#include "panels/common/ButtonStyling.h"
#include "panels/common/Palette.h"
#include "platform/Fonts.h"

namespace
{
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    // Word-wrapped text laid out at a width, top-left; the same layout measures and paints.
    juce::TextLayout layoutText (const juce::String& text, const juce::Font& font, juce::Colour colour, int width)
    {
        juce::AttributedString s;
        s.setJustification (juce::Justification::topLeft);
        s.setWordWrap (juce::AttributedString::byWord);
        s.append (text, font, colour);
        juce::TextLayout layout;
        // Callers pass tw - 28 for the headline, which turns negative once the body is narrower
        // than 76 px, hence the clamp.
        layout.createLayout (s, (float) juce::jmax (0, width));
        return layout;
    }

    // Rounds up so that a fractional last line is not cut: a layout 40.2 px high takes 41.
    int heightOf (const juce::TextLayout& layout) { return (int) std::ceil (layout.getHeight()); }

    // Measuring and painting both take their fonts from these two functions; a size changed in one
    // place alone would make the computed heights wrong.
    const juce::Font bodyFont()     { return Fonts::sans (18.0f); }
    const juce::Font headlineFont() { return Fonts::sans (18.0f, true); }
}

// The step is kept by address, so it must outlive the dialog; a row of the static table does. The
// verdict is owned by the content.
AutoGuideContent::AutoGuideContent (const AutoFlow::Step& s, int stepIndex, int stepCount, AutoFlow::Verdict v,
                                    bool confirmMovesOn)
    : step (&s), index (stepIndex), count (stepCount), verdict (std::move (v))
{
    // False leaves ownership with this object: body is a member, and the viewport must not delete
    // it.
    viewport.setViewedComponent (&body, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    // A verdict that lets the installer go on takes precedence; after that the label depends on
    // whether the step has a screen to open.
    confirmButton.setButtonText (utf8 (confirmMovesOn ? "다음 단계로 ▶"
                                                      : juce::String (step->panel).isNotEmpty() ? "이 화면으로 이동" : "확인했습니다"));
    stylePrimaryButton (confirmButton);
    addAndMakeVisible (confirmButton);

    // After a check that lets the installer go on, the second button keeps the step (to
    // improve a warning and check again) instead of postponing a step already judged.
    laterButton.setButtonText (utf8 (confirmMovesOn ? "이 단계에 머물기" : step->required ? "나중에 (필수 단계)" : "건너뛰기"));
    styleSecondaryButton (laterButton);
    addAndMakeVisible (laterButton);

    backButton.setButtonText (utf8 ("크로스오버로 돌아가기"));
    styleSecondaryButton (backButton);
    addChildComponent (backButton);
    // Set before setSize() below, because resized() reserves footer room for this button according
    // to its visibility.
    backButton.setVisible (step->backTarget != nullptr);

    // The callbacks are passed as member pointers and read at the click, so show() can assign them
    // after construction.
    confirmButton.onClick = [this] { clicked (&AutoGuideContent::onConfirm); };
    laterButton.onClick = [this] { clicked (&AutoGuideContent::onLater); };
    backButton.onClick = [this] { clicked (&AutoGuideContent::onBackToTarget); };

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    // Without a primary display the fallback area gives 1020 x 860, the upper limit in both
    // directions.
    const auto userArea = display != nullptr ? display->userArea : juce::Rectangle<int> (0, 0, 1920, 1040);
    const auto size = sizeForUserArea (userArea);
    // Comes last, as it triggers resized(), which measures the text and the verdict and places the
    // buttons set up above.
    setSize (size.getWidth(), size.getHeight());
}

juce::Rectangle<int> AutoGuideContent::sizeForUserArea (juce::Rectangle<int> userArea)
{
    // A user area of 1366 x 728 gives 1020 x 648. The lower limits win on a very small display,
    // where the dialog can be larger than the user area.
    return { juce::jlimit (760, 1020, userArea.getWidth() - 60), juce::jlimit (500, 860, userArea.getHeight() - 80) };
}

void AutoGuideContent::show (const AutoFlow::Step& step, int index, int count, AutoFlow::Verdict verdict,
                             std::function<void()> confirm, std::function<void()> later, std::function<void()> back,
                             bool confirmMovesOn)
{
    auto content = std::make_unique<AutoGuideContent> (step, index, count, std::move (verdict), confirmMovesOn);
    content->onConfirm = std::move (confirm);
    content->onLater = std::move (later);
    content->onBackToTarget = std::move (back);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = utf8 ("AUTO 모드 안내");
    options.dialogBackgroundColour = Palette::black;
    // Ownership passes to the launch options here, so the callbacks have to be in place before
    // this line.
    options.content.setOwned (content.release());
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    options.useBottomRightCornerResizer = false;
    options.componentToCentreAround = nullptr;
    options.launchAsync();
}

void AutoGuideContent::clicked (std::function<void()> AutoGuideContent::* callback)
{
    // The window deletes this content once its modal state ends, so the callback is
    // copied first; it may open the next guide at once.
    auto copy = this->*callback;
    // Content that is not inside a dialog window closes nothing and still runs its callback.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
    if (copy)
        copy();
}

bool AutoGuideContent::showsVerdict() const
{
    // A judged state shows its box even with an empty headline, and notJudged shows one when it
    // has a headline. Details alone do not bring up the box.
    return verdict.state != AutoFlow::Verdict::notJudged || verdict.headline.isNotEmpty();
}

juce::String AutoGuideContent::getCounterText() const
{
    return utf8 ("단계 ") + juce::String (index + 1) + " / " + juce::String (count)
           + (step->required ? utf8 ("   ·   필수") : juce::String());
}

int AutoGuideContent::bodyHeightFor (int contentWidth) const
{
    // Measured at the widths the body paints at (the body is the content less the scroll
    // bar, the text 24 px in from either side), so what is painted always fits.
    const int tw = textWidthFor (contentWidth - 12);
    int h = heightOf (layoutText (utf8 (step->body), bodyFont(), Palette::white, tw));
    // 58 covers the text's 14 px, the caption's 20, the gap of 10 and the 12 above the box, plus 2
    // spare; without a figure 24 is enough.
    h += step->hasFigure ? manualFigureHeight (step->figure, tw) + 58 : 24;
    if (showsVerdict())
        h += heightOf (layoutText (verdict.headline, headlineFont(), Palette::white, tw - 28)) + 27 * verdict.details.size() + 40;
    return h + 20;
}

int AutoGuideContent::textWidthFor (int bodyWidth)
{
    return juce::jmax (bodyWidth - 48, 0);
}

void AutoGuideContent::resized()
{
    // The window is resizable, so sizes are clamped and a tiny window yields empty bounds instead
    // of negative ones.
    const int w = getWidth(), h = getHeight();
    const int header = juce::jmin (h, 73);
    const int footer = juce::jmin (h - header, 66);

    viewport.setBounds (0, 73, w, juce::jmax (0, h - 73 - footer));
    // The viewport is sized first and the body second, since revealVerdict() needs both heights.
    // The 12 px left free at the right match the width bodyHeightFor() assumes.
    body.setBounds (body.getX(), body.getY(), juce::jmax (0, w - 12), bodyHeightFor (w));
    revealVerdict();

    const int y = h - footer + 12, bh = juce::jmax (footer - 24, 0);
    // r is the footer width still free, counted from x = 22. At w = 1020 it starts at 976: confirm
    // sits at 808, back at 598 to 798, and 566 px remain for the later button, which takes 190.
    int r = juce::jmax (w - 44, 0);

    const int confirmWidth = juce::jmin (r, 190);
    confirmButton.setBounds (w - 22 - confirmWidth, y, confirmWidth, bh);
    r -= confirmWidth;
    r -= juce::jmin (r, 10);

    if (backButton.isVisible())
    {
        const int backWidth = juce::jmin (r, 200);
        backButton.setBounds (22 + r - backWidth, y, backWidth, bh);
        r -= backWidth;
        r -= juce::jmin (r, 10);
    }

    laterButton.setBounds (22, y, juce::jmin (r, 190), bh);
}

// Repeats the vertical arithmetic of Body::paint() without drawing. room is the height left inside
// the 12 px margins, and each part takes at most what remains, so a short body squeezes the later
// parts to zero.
juce::Rectangle<int> AutoGuideContent::verdictBoxFor (int W, int H) const
{
    if (! showsVerdict())
        return {};

    const int tw = textWidthFor (W);
    int room = juce::jmax (H - 24, 0);
    const int b = juce::jmin (room, heightOf (layoutText (utf8 (step->body), bodyFont(), Palette::white, tw)) + 14);

    int boxTop = b + 12;
    if (step->hasFigure)
    {
        room -= b;
        const int e = juce::jmin (room, manualFigureHeight (step->figure, tw));
        room -= e;
        const int k = juce::jmin (room, 20);
        room -= k;
        boxTop = b + e + k + juce::jmin (room, 10) + 12;
    }

    const int headlineHeight = heightOf (layoutText (verdict.headline, headlineFont(), Palette::white, tw - 28));
    // With details, 32 is 12 above the headline, 8 below it and 12 at the bottom; without them 24
    // is the two outer paddings. Two details make the box 86 px taller than its headline.
    const int boxHeight = juce::jmax (0, headlineHeight + 27 * verdict.details.size() + (verdict.details.isEmpty() ? 24 : 32));
    return { 24, boxTop, tw, boxHeight };
}

juce::Rectangle<int> AutoGuideContent::getVerdictBoxBounds() const
{
    return verdictBoxFor (body.getWidth(), body.getHeight());
}

// Runs on each resize, so with a verdict shown a position the user scrolled to is replaced;
// without one it stays as it was.
void AutoGuideContent::revealVerdict()
{
    // The verdict is what the installer asked for: when the guide text and the figure
    // push it below the visible part, the body is scrolled so that the whole box shows
    // (or, when it is taller than the view, its top).
    const auto box = getVerdictBoxBounds();
    const int view = viewport.getMaximumVisibleHeight();
    if (box.isEmpty() || view <= 0)
        return;
    const int margin = 12;
    const int lowest = juce::jmax (0, body.getHeight() - view);
    // With a view of 721, a box from 900 to 1010 and a body of 1040, the candidates are 301 and
    // 888; 301 wins and leaves 12 px under the box. A box ending at 500 gives a negative value,
    // clamped to the top.
    const int y = juce::jlimit (0, lowest, juce::jmin (box.getBottom() + margin - view, box.getY() - margin));
    viewport.setViewPosition (0, y);
}

void AutoGuideContent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (Palette::black);

    // Both branches meet at h = 72, where h - 24 is 48. The counter takes 20 px of it and the
    // title the other 28.
    const int c = h < 72 ? juce::jmax (h - 24, 0) : 48;
    const int a = juce::jmin (c, 20);
    g.setColour (Palette::accentBlue);
    g.setFont (Fonts::sans (14.0f, true));
    g.drawText (getCounterText(), 22, 12, juce::jmax (w - 44, 0), a, juce::Justification::centredLeft, true);

    g.setColour (Palette::white);
    g.setFont (Fonts::sans (24.0f, true));
    g.drawText (utf8 (step->title), 22, a + 12, juce::jmax (w - 44, 0), c - a, juce::Justification::centredLeft, true);

    g.setColour (Palette::lineGrey);
    // The separator fills row 72, directly above the viewport, which starts at 73.
    g.fillRect (0, 72, w, 1);
}

void AutoGuideContent::Body::paint (juce::Graphics& g)
{
    if (owner == nullptr)
        return;

    const auto& step = *owner->step;
    const auto& verdict = owner->verdict;
    const int W = getWidth(), H = getHeight();
    const int tw = textWidthFor (W);
    int room = juce::jmax (H - 24, 0);

    const auto text = layoutText (utf8 (step.body), bodyFont(), Palette::white, tw);
    text.draw (g, juce::Rectangle<float> (24.0f, 12.0f, (float) tw, text.getHeight()));
    // b, e and k must follow the same deductions as verdictBoxFor(), or the box would overlap the
    // figure or drift from where the dialog scrolls.
    const int b = juce::jmin (room, heightOf (text) + 14);

    if (step.hasFigure)
    {
        room -= b;
        const int e = juce::jmin (room, manualFigureHeight (step.figure, tw));
        drawManualFigure (g, step.figure, { 24, b + 12, tw, e });
        room -= e;
        const int k = juce::jmin (room, 20);
        g.setColour (Palette::dimText);
        g.setFont (Fonts::sans (12.5f));
        g.drawText (manualFigureCaption (step.figure), 24, b + e + 12, tw, k, juce::Justification::centredLeft, true);
    }

    if (! owner->showsVerdict())
        return;

    const auto box = owner->verdictBoxFor (W, H);
    const int boxTop = box.getY(), boxHeight = box.getHeight();
    const auto colour = AutoFlow::stateColour (verdict.state);
    // Only the colour differs from the white layout used for measuring, so the wrapping and height
    // agree. The text is inset 14 px on either side of the box.
    const auto headline = layoutText (verdict.headline, headlineFont(), colour.withAlpha ((juce::uint8) 0xff), tw - 28);
    const int headlineHeight = heightOf (headline);

    g.setColour (colour.withAlpha ((juce::uint8) 0x1f));
    g.fillRoundedRectangle (juce::Rectangle<float> (24.0f, (float) boxTop, (float) tw, (float) boxHeight), 12.0f);
    g.setColour (colour.withAlpha ((juce::uint8) 0x8c));
    // The half-pixel inset keeps most of the stroke inside the filled area.
    g.drawRoundedRectangle (24.5f, (float) boxTop + 0.5f, (float) juce::jmax (tw - 1, 0), (float) juce::jmax (boxHeight - 1, 0), 12.0f, 1.2f);
    headline.draw (g, juce::Rectangle<float> (38.0f, (float) boxTop + 12.0f, (float) juce::jmax (tw - 28, 0), headline.getHeight()));

    g.setColour (Palette::white);
    g.setFont (Fonts::sans (17.0f));
    // 12 px of padding above the headline and 8 below it; rows then follow every 27 px, 25 of text
    // and 2 of gap. A detail too long for its row ends in an ellipsis, as the height counts one
    // row each.
    int y = boxTop + headlineHeight + 20;
    for (auto& detail : verdict.details)
    {
        g.drawText (utf8 ("· ") + detail, 40, y, W - 80, 25, juce::Justification::centredLeft, true);
        y += 27;
    }
}
