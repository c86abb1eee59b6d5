/*
 * Builds the manual's chapters once, then shows one at a time by walking its blocks downwards with
 * a running y. The constructor makes one button per chapter, so a button's index is also its
 * chapter's index. Selecting a chapter fetches the pictures it lacks, resets the scroll position
 * and measures the content; the content component's paint then runs the same walk with a Graphics.
 * The two sides share panelShots: requestPanelShots fills it and layoutPanelShot only reads it, so
 * painting never starts a capture.
 */
#include "guide/ManualPanel.h"

#include "guide/ManualContent.h"
#include "guide/ManualFigures.h"
#include "panels/common/Palette.h"
#include "platform/Fonts.h"

namespace
{
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    // alpha runs from 0 to 255; the cast keeps only the low eight bits of anything larger.
    juce::Colour translucent (juce::Colour c, int alpha) { return c.withAlpha ((juce::uint8) alpha); }

    // A kept picture: opaque RGB, the screen drawn over the content card's colour (what
    // the transparent parts of the screen would show anyway).
    juce::Image keptPicture (const juce::Image& image)
    {
        // A null image stays null, which layoutPanelShot takes as the sign to draw the
        // placeholder.
        if (! image.isValid())
            return {};
        // The new image's pixels are not cleared (false), so the fill below has to cover all of it
        // before the screen is drawn on top.
        juce::Image rgb (juce::Image::RGB, image.getWidth(), image.getHeight(), false);
        juce::Graphics g (rgb);
        g.fillAll (Palette::surface);
        g.drawImageAt (image, 0, 0);
        return rgb;
    }

    const juce::String& missingPictureText()
    {
        static const auto text = utf8 ("화면 그림을 준비하지 못했습니다.\n사이드바에서 해당 메뉴를 직접 열어 확인하세요.");
        return text;
    }

    // Draws a laid-out text at (x, y) with the layout's own height.
    void drawLayout (juce::Graphics* g, const juce::TextLayout& layout, float x, float y, int width)
    {
        // A null g is the measuring pass; testing it here lets the callers call this
        // unconditionally.
        if (g != nullptr)
            layout.draw (*g, { x, y, (float) width, layout.getHeight() });
    }
}

//==============================================================================
ManualWidths manualWidthsFor (int contentWidth)
{
    // 44 is a 22 px margin on both sides. List text starts at x = 56 and box text at x = 36, hence
    // 78 (56 + 22) and 72 (36 + 36). A content width of 1000 gives 956, 922 and 928. At 164 both
    // branches give 120, 86 and 92, so the widths do not jump where the minimum takes over.
    const int c = contentWidth - 44;
    return { juce::jmax (c, 120), c > 120 ? contentWidth - 78 : 86, c > 120 ? contentWidth - 72 : 92 };
}

juce::Rectangle<int> manualPictureSize (int textWidth)
{
    const int d = juce::jmin (textWidth, 1040);
    // The cast comes first so that the division is not done in integers. A text width of 1040 or
    // more gives 659.5, so 1040 x 660; 615 gives 615 x 390.
    const double f = d * (double) ManualPanel::shotHeight / ManualPanel::shotWidth;
    return { 0, 0, d, (int) std::round (f) };
}

juce::TextLayout manualTextLayout (const juce::String& text, float fontHeight, juce::Colour colour, int width, bool bold)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::left);
    s.setWordWrap (juce::AttributedString::byWord);
    s.setLineSpacing (5.5f);
    s.append (text, Fonts::sans (fontHeight, bold), colour);
    juce::TextLayout layout;
    // The huge height limit leaves the text unbounded downwards, so getHeight() covers all the
    // wrapped lines and callers can advance by it.
    layout.createLayout (s, (float) juce::jmax (width, 40), 10000000.0f);
    return layout;
}

void drawNumberBadge (juce::Graphics& g, juce::Point<float> centre, int number, juce::Colour colour, float radius)
{
    const juce::Rectangle<float> circle (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
    g.setColour (colour);
    g.fillEllipse (circle);
    g.setColour (translucent (Palette::white, 0xe6));
    g.drawEllipse (circle, 1.4f);
    g.setColour (Palette::white);
    // The font height equals the radius, so the number scales with its circle: radius 11 gives a
    // 22 px circle with 11 px digits.
    g.setFont (Fonts::sans (radius, true));
    g.drawText (juce::String (number), circle.toNearestInt(), juce::Justification::centred, false);
}

//==============================================================================
ManualPanel::ManualPanel (const std::vector<PanelInfo>& panelInfo)
{
    // Has to run before the loop below, which takes its count and button texts from chapters.
    buildChapters (panelInfo);

    for (int i = 0; i < (int) chapters.size(); ++i)
    {
        auto* button = new juce::TextButton (chapters[(size_t) i].title);
        button->setColour (juce::TextButton::buttonColourId, translucent (Palette::black, 0));
        button->setColour (juce::TextButton::buttonOnColourId, translucent (Palette::accentBlue, 0x38));
        button->setColour (juce::TextButton::textColourOffId, Palette::bodyText);
        button->setColour (juce::TextButton::textColourOnId, Palette::white);
        button->setToggleable (true);
        // A click does not flip the button itself; selectChapter sets the states, so clicking the
        // chapter already shown leaves its button on.
        button->setClickingTogglesState (false);
        button->onClick = [this, i] { selectChapter (i); };
        chapterButtons.add (button);
        chapterList.addAndMakeVisible (button);
    }
    // Matches selectedChapter's initial 0. selectChapter is not called here because getPanelShot
    // is not installed yet; the first chapter's pictures are asked for in resized.
    if (! chapterButtons.isEmpty())
        chapterButtons[0]->setToggleState (true, juce::dontSendNotification);

    // false: the viewport does not own the component, which is a member here and must not be
    // deleted by it. The same holds for content below.
    listViewport.setViewedComponent (&chapterList, false);
    listViewport.setScrollBarsShown (true, false);
    listViewport.setScrollBarThickness (10);
    addAndMakeVisible (listViewport);

    contentViewport.setViewedComponent (&content, false);
    contentViewport.setScrollBarsShown (true, false);
    contentViewport.setScrollBarThickness (12);
    addAndMakeVisible (contentViewport);
}

ManualPanel::~ManualPanel()
{
    // Detached before the members go: content is declared after contentViewport and is therefore
    // destroyed before it.
    contentViewport.setViewedComponent (nullptr, false);
    listViewport.setViewedComponent (nullptr, false);
}

const juce::StringArray& ManualPanel::chapterPanels()
{
    // Each id is compared exactly with PanelInfo::id and also passed to buttonHelpFor, exampleFor
    // and getPanelShot, so a renamed id has to change in all of those places.
    static const juce::StringArray ids { "device", "channels", "xover", "reflevel", "soundmeter", "pinknoise",
                                         "levelmatch", "lr_level", "imaging", "dashpos", "channelcenter", "sweep",
                                         "xoveralign", "delay_calc", "scope", "rta", "target", "spl", "eq_recommend",
                                         "liveeq", "waterfall", "spectrogram", "acoustics", "thd", "distortion",
                                         "impedance", "session" };
    return ids;
}

void ManualPanel::buildChapters (const std::vector<PanelInfo>& panelInfo)
{
    chapters = manualGuideChapters();

    // Numbering goes on after the guide chapters and moves only when a chapter is added. With
    // seven guide chapters the first screen found gets 8, and if all 27 are found the
    // troubleshooting chapter gets 35.
    int number = (int) chapters.size() + 1;
    for (auto& id : chapterPanels())
    {
        auto row = std::find_if (panelInfo.begin(), panelInfo.end(), [&] (const PanelInfo& p) { return p.id == id; });
        if (row == panelInfo.end())
            continue;

        Chapter chapter;
        chapter.title = juce::String (number) + ". " + row->title;

        Block title;
        title.kind = heading;
        title.text = row->title;
        chapter.blocks.push_back (title);

        Block picture;
        picture.kind = panelShot;
        picture.panelId = id;
        // The order of the callouts decides their numbers, both on the picture and in the list
        // under it.
        picture.callouts = buttonHelpFor (id);
        chapter.blocks.push_back (picture);

        for (auto& b : panelInfoToBlocks (row->description))
            chapter.blocks.push_back (b);

        // A screen without an example text gets no block, so no empty box is drawn.
        if (auto text = exampleFor (id); text.isNotEmpty())
        {
            Block b;
            b.kind = example;
            b.text = text;
            chapter.blocks.push_back (b);
        }

        chapters.push_back (std::move (chapter));
        ++number;
    }

    // Added whatever panelInfo holds, so chapters has at least this entry once built.
    chapters.push_back ({ juce::String (number) + ". " + manualTroubleshootingTitle(), manualTroubleshootingBlocks() });
}

//==============================================================================
void ManualPanel::selectChapter (int index)
{
    if (index < 0 || index >= (int) chapters.size())
        return;

    selectedChapter = index;
    // dontSendNotification keeps the state change from firing onClick, which would lead back into
    // this method.
    for (int i = 0; i < chapterButtons.size(); ++i)
        chapterButtons[i]->setToggleState (i == index, juce::dontSendNotification);

    // Done before the repaint so that the first paint already finds the pictures.
    requestPanelShots (chapters[(size_t) index]);
    contentViewport.setViewPosition (0, 0);
    updateContentSize();
    // setSize does nothing when the size stays the same, as between two chapters shorter than the
    // viewport, so the repaint has to be asked for explicitly.
    content.repaint();
}

void ManualPanel::requestPanelShots (const Chapter& chapter)
{
    // Nothing is recorded in this case, so the pictures can still be asked for once a provider is
    // installed.
    if (! getPanelShot)
        return;

    for (auto& block : chapter.blocks)
    {
        // The map is keyed by the id alone. If two blocks show the same screen, the second reuses
        // the picture and the button bounds gathered for the first one's callouts.
        if (block.kind != panelShot || block.panelId.isEmpty() || panelShots.count (block.panelId) > 0)
            continue;

        // These texts are the keys under which layoutPanelShot later looks up the button bounds,
        // so both must use callout.first unchanged.
        juce::StringArray texts;
        for (auto& callout : block.callouts)
            texts.add (callout.first);

        auto shot = getPanelShot (block.panelId, shotWidth, shotHeight, texts);
        shot.image = keptPicture (shot.image);
        panelShots[block.panelId] = std::move (shot);   // a null picture too: never asked again
    }
}

size_t ManualPanel::cachedPictureBytes() const
{
    size_t bytes = 0;
    for (auto& [id, shot] : panelShots)
    {
        if (! shot.image.isValid())
            continue;
        // lineStride includes any padding at the end of a row, so this is the real storage.
        // Without padding, a 1230 x 780 picture at three bytes a pixel takes 2,878,200 bytes.
        const juce::Image::BitmapData data (shot.image, juce::Image::BitmapData::readOnly);
        bytes += (size_t) data.lineStride * (size_t) data.height;
    }
    return bytes;
}

//==============================================================================
int ManualPanel::layoutContent (juce::Graphics* g, int width)
{
    if (chapters.empty())
        return 0;

    const auto& chapter = chapters[(size_t) juce::jlimit (0, (int) chapters.size() - 1, selectedChapter)];
    // The same height the walk below would give without blocks: 18 above and 24 below.
    if (chapter.blocks.empty())
        return 42;

    const auto widths = manualWidthsFor (width);
    const int T = widths.text, Lw = widths.list, Bw = widths.box;
    // y is the top of the next block. Each case must advance it outside the g checks and by the
    // same amount in both passes; otherwise the measured height and the painted content drift
    // apart.
    int y = 18;

    for (const auto& block : chapter.blocks)
    {
        switch (block.kind)
        {
            case heading:
            {
                const auto layout = manualTextLayout (block.text, 26.0f, Palette::white, T, true);
                const float h = layout.getHeight();
                drawLayout (g, layout, 22.0f, (float) y, T);
                if (g != nullptr)
                {
                    g->setColour (translucent (Palette::accentBlue, 0x8c));
                    // The rule sits 8 px under the text and is 3 px thick. A text 31.6 px high
                    // counts as 31, so the rule is at y + 39 and the next block at y + 57, 15 px
                    // below the rule.
                    g->fillRect (22, y + (int) h + 8, juce::jmin (T, 120), 3);
                }
                y += (int) h + 26;
                break;
            }
            case subheading:
            {
                const auto layout = manualTextLayout (block.text, 19.0f, Palette::accentBlue, T, true);
                drawLayout (g, layout, 22.0f, (float) (y + 8), T);
                // 8 px above the text, already used in drawing it, and 10 px below.
                y += (int) layout.getHeight() + 18;
                break;
            }
            case paragraph:
            {
                const auto layout = manualTextLayout (block.text, 16.0f, Palette::bodyText, T, false);
                drawLayout (g, layout, 22.0f, (float) y, T);
                y += (int) layout.getHeight() + 14;
                break;
            }
            case steps:
            {
                for (int k = 0; k < block.items.size(); ++k)
                {
                    const auto layout = manualTextLayout (block.items[k], 16.0f, Palette::bodyText, Lw, false);
                    // Numbers restart at 1 in each steps block. The badge spans x = 23 to 45,
                    // clear of the text at 56.
                    if (g != nullptr)
                        drawNumberBadge (*g, { 34.0f, (float) (y + 11) }, k + 1, translucent (Palette::accentBlue, 0xd9), 11.0f);
                    drawLayout (g, layout, 56.0f, (float) y, Lw);
                    y += (int) layout.getHeight() + 8;
                }
                y += 8;
                break;
            }
            case note:
            case example:
            {
                const auto accent = block.kind == note ? Palette::orange : Palette::green;
                const auto label = manualTextLayout (utf8 (block.kind == note ? "알아두기" : "예시"), 15.5f, accent, Bw, true);
                const auto body = manualTextLayout (block.text, 15.5f, Palette::bodyText, Bw, false);
                const float a = label.getHeight(), b = body.getHeight();
                // The box is H + 34 high: 14 px padding above, 6 px between label and body, 14 px
                // below. The advance of H + 50 leaves 16 px after it. A label of 20 and a body of
                // 60 give a box of 114 and an advance of 130.
                const int H = (int) (a + b);
                if (g != nullptr)
                {
                    g->setColour (translucent (accent, 0x1a));
                    g->fillRoundedRectangle (22.0f, (float) y, (float) T, (float) (H + 34), 12.0f);
                    g->setColour (translucent (accent, 0xd9));
                    g->fillRoundedRectangle (22.0f, (float) y, 4.0f, (float) (H + 34), 2.0f);
                }
                drawLayout (g, label, 36.0f, (float) (y + 14), Bw);
                drawLayout (g, body, 36.0f, (float) (y + 14) + a + 6.0f, Bw);
                y += H + 50;
                break;
            }
            case panelShot:
                y = layoutPanelShot (g, block, y, T, Lw);
                break;
            case figure:
            {
                // The height is asked for in both passes; the drawing gets exactly this rectangle,
                // and the caption starts 6 px under it.
                const int fh = manualFigureHeight (block.figure, T);
                if (g != nullptr)
                    drawManualFigure (*g, block.figure, { 22, y, T, fh });
                y += fh;
                const auto caption = manualTextLayout (manualFigureCaption (block.figure), 13.0f, Palette::dimText, T, false);
                drawLayout (g, caption, 22.0f, (float) (y + 6), T);
                y += (int) caption.getHeight() + 26;
                break;
            }
        }
    }

    return y + 24;
}

int ManualPanel::layoutPanelShot (juce::Graphics* g, const Block& block, int y, int T, int Lw)
{
    const auto size = manualPictureSize (T);
    const int D = size.getWidth(), F = size.getHeight();

    const auto found = panelShots.find (block.panelId);
    // A kept null picture counts as missing. The space reserved is the same either way, so the
    // chapter's height does not depend on whether a capture worked.
    const PanelShot* shot = found != panelShots.end() && found->second.image.isValid() ? &found->second : nullptr;

    if (g != nullptr)
    {
        if (shot != nullptr)
        {
            g->drawImage (shot->image, 22, y, D, F, 0, 0, shot->image.getWidth(), shot->image.getHeight());
        }
        else
        {
            g->setColour (Palette::faceGrey);
            g->fillRoundedRectangle (22.0f, (float) y, (float) D, (float) F, 12.0f);
            g->setColour (Palette::dimText);
            g->setFont (Fonts::sans (16.0f));
            g->drawFittedText (missingPictureText(), { 22, y, D, F }, juce::Justification::centred, 2);
        }
        g->setColour (Palette::lineGrey);
        g->drawRoundedRectangle (22.5f, (float) y + 0.5f, (float) (D - 1), (float) (F - 1), 12.0f, 1.0f);

        if (shot != nullptr)
        {
            // Turns picture coordinates into drawn ones for both axes; the button bounds must
            // therefore refer to a picture shotWidth wide. With D = 1040 the factor is about
            // 0.846, so a button at x = 100 is outlined from about 22 + 84.6 - 2 = 104.6.
            const float s = (float) D / (float) shotWidth;
            int k = 0;
            for (auto& [text, description] : block.callouts)
            {
                // Counted before the skip below, so the badges agree with the list under the
                // picture: if the second button was not found, the picture shows 1 and 3.
                ++k;
                const auto button = shot->buttons.find (text);
                if (button == shot->buttons.end() || button->second.getWidth() <= 0 || button->second.getHeight() <= 0)
                    continue;
                const auto& r = button->second;
                // The outline stands 2 px outside the button on each side, hence 4 px more in
                // width and height.
                const float x0 = 22.0f + (float) r.getX() * s - 2.0f;
                const float y0 = (float) y + (float) r.getY() * s - 2.0f;
                g->setColour (Palette::orange);
                g->drawRoundedRectangle (x0, y0, (float) r.getWidth() * s + 4.0f, (float) r.getHeight() * s + 4.0f, 8.0f, 2.0f);
                drawNumberBadge (*g, { x0, y0 }, k, Palette::orange, 13.0f);
            }
        }
    }
    y += F + 12;

    // Lists all the callouts, including those not outlined and those of a missing picture, and
    // advances y in both passes.
    int k = 0;
    for (auto& [text, description] : block.callouts)
    {
        ++k;
        const auto layout = manualTextLayout ("\"" + text + "\"  -  " + description, 15.5f, Palette::bodyText, Lw, false);
        if (g != nullptr)
            drawNumberBadge (*g, { 34.0f, (float) (y + 11) }, k, translucent (Palette::orange, 0xe6), 11.0f);
        drawLayout (g, layout, 56.0f, (float) y, Lw);
        y += (int) layout.getHeight() + 8;
    }
    return y + 12;
}

void ManualPanel::updateContentSize()
{
    // The scroll bar's width is set aside even when the bar is hidden, so its appearing does not
    // rewrap the text and change the height again. A viewport 900 wide gives 900 - 12 - 8 = 880.
    const int w = juce::jmax (contentViewport.getWidth() - contentViewport.getScrollBarThickness() - 8, 200);
    const int h = juce::jmax (contentViewport.getHeight(), layoutContent (nullptr, w));
    // The content's paint passes its own width to layoutContent, so it wraps the text just as it
    // was measured here.
    content.setSize (w, h);
}

//==============================================================================
void ManualPanel::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    // The width of the left column; resized computes it the same way, and the two must stay equal
    // for the viewports to lie on their cards.
    const int L = juce::jmin (W, 258);

    g.fillAll (Palette::black);

    auto card = [&] (float x, float cardWidth)
    {
        const float cardHeight = (float) juce::jmax (H - 8, 0);
        g.setColour (Palette::surface);
        g.fillRoundedRectangle (x, 4.0f, cardWidth, cardHeight, 16.0f);
        g.setColour (translucent (Palette::lineGrey, 0x99));
        // The half pixel inset puts the 1 px outline on pixel centres and inside the filled card.
        g.drawRoundedRectangle (x + 0.5f, 4.5f, juce::jmax (cardWidth - 1.0f, 0.0f), juce::jmax (cardHeight - 1.0f, 0.0f), 16.0f, 1.0f);
    };

    card (4.0f, (float) juce::jmax (L - 8, 0));
    g.setColour (Palette::dimText);
    g.setFont (Fonts::sans (12.0f, true));
    g.drawText (utf8 ("목차"), 18, 12, L - 36, 18, juce::Justification::centredLeft, false);

    card ((float) (L + 4), (float) juce::jmax (W - L - 8, 0));
}

void ManualPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    const int L = juce::jmin (W, 258);
    const int H8 = juce::jmax (H - 8, 0);
    // Strip kept for the list's title. With H = 600 the viewport runs from 40 to 596, where the
    // card ends too; a very low panel shrinks the strip instead of giving a negative height.
    const int t = juce::jmin (H8, 36);

    listViewport.setBounds (12, t + 4, juce::jmax (L - 24, 0), H8 - t);
    const int listWidth = juce::jmax (listViewport.getWidth() - listViewport.getScrollBarThickness(), 50);
    // Rows are 34 px apart and the buttons 32 px high, which leaves a 2 px gap.
    chapterList.setSize (listWidth, 34 * chapterButtons.size() + 8);
    for (int i = 0; i < chapterButtons.size(); ++i)
        chapterButtons[i]->setBounds (0, 34 * i, listWidth, 32);

    contentViewport.setBounds (L + 10, 10, juce::jmax (W - L - 20, 0), juce::jmax (H - 20, 0));

    if (! shotsRequested && W > 0 && ! chapters.empty())
    {
        // Set before the call, so a resized arriving while the provider works does not ask again.
        // It is set without a provider too, so getPanelShot should be installed before the first
        // layout with a width.
        shotsRequested = true;
        requestPanelShots (chapters[(size_t) juce::jlimit (0, (int) chapters.size() - 1, selectedChapter)]);
    }

    // Comes last because it reads the viewport size set above.
    updateContentSize();
}
