/*
 * Builds the two cards of the start-up choice from constant texts, places them side by side and
 * paints the header and footer around them. A click on a card goes through its onClick to
 * onChoice, which carries the chosen mode as a bool. Presses on the background drag the parent
 * component instead. The positions used by resized and paint are separate fixed numbers that must
 * be kept in step.
 */
#include "app/ModeSelectContent.h"

#include "panels/common/Palette.h"

#include "platform/Fonts.h"

#include <BinaryData.h>

namespace
{
    // The literals hold Korean text in UTF-8; juce::String's plain const char* constructor is
    // meant for ASCII, so every text goes through here.
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    const char* const titleText = "무엇부터 시작할까요?";
    const char* const subtitleText = "측정 순서를 안내받을지, 직접 고를지 정하세요. 나중에 바꿀 수 있습니다.";
    const char* const hintText = "AUTO 모드는 사이드바 맨 아래 'Start AUTO Mode'로 언제든 다시 시작할 수 있습니다.";

    struct CardText
    {
        const char* letter;
        const char* tag;
        const char* title;
        const char* description;
        // makeCard and displayTexts both read indices 0 to 2 by hand, so a change in the number of
        // bullets has to be made in both.
        const char* bullets[3];
        juce::uint32 accent;
        const char* action;
    };

    const CardText autoCardText { "A", "추천", "AUTO 모드",
                                  "카오디오 세팅 순서를 그대로 따라갑니다. 처음이거나, 한 대를 처음부터 끝까지 잡을 때.",
                                  { "19단계를 순서대로 안내", "DSP에 넣을 값을 계산해 알려줌", "필수 단계가 틀리면 고칠 화면부터 안내" },
                                  Palette::emerald.getARGB(), "AUTO 모드로 시작  →" };

    // The empty tag is what leaves this card without a pill.
    const CardText manualCardText { "M", "", "메뉴얼 모드",
                                    "기존 방식 그대로입니다. 왼쪽 메뉴에서 원하는 측정을 직접 골라 진행합니다.",
                                    { "측정 항목을 자유롭게 선택", "특정 항목만 다시 잴 때 편리", "AUTO는 나중에 언제든 시작 가능" },
                                    Palette::accentBlue.getARGB(), "메뉴얼 모드로 시작  →" };

    std::unique_ptr<ModeCard> makeCard (const CardText& t)
    {
        return std::make_unique<ModeCard> (utf8 (t.letter), utf8 (t.tag), utf8 (t.title), utf8 (t.description),
                                           juce::StringArray { utf8 (t.bullets[0]), utf8 (t.bullets[1]), utf8 (t.bullets[2]) },
                                           juce::Colour (t.accent), utf8 (t.action));
    }
}

// Reads the same constants as the cards and paint, so a changed wording shows up here by itself.
// The result has 17 entries, three for the window and seven for each card; the manual card's empty
// tag is among them, the icon letters are not.
juce::StringArray ModeSelectContent::displayTexts()
{
    juce::StringArray texts { utf8 (titleText), utf8 (subtitleText), utf8 (hintText) };
    for (auto* card : { &autoCardText, &manualCardText })
        texts.addArray ({ utf8 (card->tag), utf8 (card->title), utf8 (card->description), utf8 (card->bullets[0]),
                          utf8 (card->bullets[1]), utf8 (card->bullets[2]), utf8 (card->action) });
    return texts;
}

ModeSelectContent::ModeSelectContent()
{
    logoImage = juce::ImageCache::getFromMemory (BinaryData::icon_png, BinaryData::icon_pngSize);

    autoCard = makeCard (autoCardText);
    manualCard = makeCard (manualCardText);

    // onChoice is looked up at the click, not copied here, so it may be set or replaced after
    // construction; while it is empty a click does nothing.
    autoCard->onClick = [this]
    {
        if (onChoice)
            onChoice (true);
    };
    manualCard->onClick = [this]
    {
        if (onChoice)
            onChoice (false);
    };

    addAndMakeVisible (*autoCard);
    addAndMakeVisible (*manualCard);
    // Must come after both cards are made: setting the size calls resized, which dereferences
    // them.
    setSize (900, 620);
}

ModeSelectContent::~ModeSelectContent() = default;

void ModeSelectContent::mouseDown (const juce::MouseEvent& e)
{
    // The whole parent is to move, not this content within it, so the event is converted to the
    // parent's coordinates before the dragger gets it. mouseDrag does the same, and relies on the
    // start recorded here.
    if (auto* parent = getParentComponent())
        dragger.startDraggingComponent (parent, e.getEventRelativeTo (parent));
}

void ModeSelectContent::mouseDrag (const juce::MouseEvent& e)
{
    if (auto* parent = getParentComponent())
        dragger.dragComponent (parent, e.getEventRelativeTo (parent), nullptr);
}

void ModeSelectContent::resized()
{
    const int W = getWidth();
    const int H = getHeight();
    const int A = juce::jmax (0, W - 80);
    // 176 pixels are kept for the header and 52 for the footer, so a height of 620 gives cards 392
    // high.
    const int cardHeight = juce::jmax (0, H - 176 - 52);
    // Two equal columns with a 20-pixel gap: a width of 900 gives A = 820 and c = 400, so the
    // cards span 40 to 440 and 460 to 860. Below A = 20 this goes negative, which is why the
    // widths are clamped to zero further down.
    const int c = (A - 20) / 2;

    const int autoWidth = juce::jmin (c, A);
    autoCard->setBounds (40, 176, juce::jmax (0, autoWidth), cardHeight);
    const int remaining = juce::jmax (0, A - juce::jmax (0, autoWidth) - 20);
    manualCard->setBounds (40 + juce::jmax (0, autoWidth) + 20, 176, juce::jmax (0, juce::jmin (c, remaining)), cardHeight);
}

void ModeSelectContent::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth();
    const auto H = (float) getHeight();

    g.setGradientFill (juce::ColourGradient (Palette::ModeSelect::backdropTop, W / 2.0f, 0.0f,
                                             Palette::ModeSelect::backdropBottom, W / 2.0f, H, false));
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, 22.0f);

    // A radial glow centred on the middle of the top edge. Its radius of 260 equals the height of
    // the strip filled below, so it has faded out completely by the strip's lower edge and leaves
    // no visible line.
    g.setGradientFill (juce::ColourGradient (Palette::accentBlue.withAlpha ((juce::uint8) 0x33), W / 2.0f, 0.0f,
                                             juce::Colours::transparentBlack, W / 2.0f + 260.0f, 0.0f, true));
    g.fillRoundedRectangle (0.0f, 0.0f, W, 260.0f, 22.0f);

    g.setColour (Palette::ModeSelect::divider);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, W - 1.0f), juce::jmax (0.0f, H - 1.0f), 22.0f, 1.0f);

    if (logoImage.isValid())
    {
        // Scales the logo to 44 pixels high and keeps its proportions: an image of 200 by 100
        // would be drawn 88 wide. The validity check above also rules out dividing by a zero
        // height.
        const int logoWidth = juce::roundToInt ((float) logoImage.getWidth() * 44.0f / (float) logoImage.getHeight());
        g.drawImage (logoImage, juce::Rectangle<float> (40.0f, 36.0f, (float) logoWidth, 44.0f),
                     juce::RectanglePlacement::centred);
    }

    const int w = getWidth();
    const int h = getHeight();

    g.setColour (juce::Colours::white);
    g.setFont (Fonts::sans (30.0f, true));
    g.drawText (utf8 (titleText),
                juce::Rectangle<int> (40, 98, juce::jmax (0, w - 80), juce::jmin (40, juce::jmax (0, h - 98))),
                juce::Justification::topLeft, true);

    g.setColour (Palette::ModeSelect::subtitle);
    g.setFont (Fonts::sans (15.0f));
    g.drawText (utf8 (subtitleText),
                juce::Rectangle<int> (40, 146, w - 80, 24), juce::Justification::topLeft, true);

    g.setColour (Palette::ModeSelect::footnote);
    g.setFont (Fonts::sans (12.5f));
    // The hint sits inside the 52 pixels that resized leaves under the cards: at a height of 620
    // they end at 568 and the hint runs from 588 to 608.
    g.drawText (utf8 (hintText),
                juce::Rectangle<int> (40, h - 44 + 12, w - 80, 20), juce::Justification::centredLeft, true);
}
