/*
 * Draws one of eight explanatory figures, chosen by index, into a rectangle, and supplies its
 * caption and height. drawManualFigure checks the index, saves the graphics state, paints the
 * frame and hands the same area to one figure function. That function subtracts its margins and
 * works out its coordinates from what is left, so a figure scales with the area, while font sizes
 * and many gaps stay fixed in pixels. FigurePlot turns hertz and decibels into pixels for the two
 * charts. Later shapes paint over earlier ones, so the order of calls is part of each drawing.
 * Index, caption and height share one numbering.
 */
#include "guide/ManualFigures.h"

#include "panels/common/Palette.h"
#include "platform/Fonts.h"

#include <cmath>

namespace
{
    // The labels hold Korean text as UTF-8 bytes. They must be decoded explicitly, because
    // juce::String built straight from a char pointer expects plain ASCII.
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    using juce::Justification;
    using juce::Rectangle;

    const juce::Colour& blue()      { return Palette::accentBlue; }
    const juce::Colour& green()     { return Palette::green; }
    const juce::Colour& orange()    { return Palette::orange; }
    const juce::Colour& red()       { return Palette::red; }
    const juce::Colour& greyText()  { return Palette::bodyText; }
    const juce::Colour& dimText()   { return Palette::dimText; }
    const juce::Colour& lineGrey()  { return Palette::lineGrey; }

    // Replaces the colour's own alpha instead of multiplying it. The value is a byte from 0 to
    // 255, so 0x40 gives about a quarter opacity; the cast would wrap anything larger.
    juce::Colour alpha (const juce::Colour& c, int a) { return c.withAlpha ((juce::uint8) a); }

    // The small charts' background, 0d0d0f: halfway between the figure's background
    // (121214) and the darkest background of the palette (08080a).
    juce::Colour chartBackground() { return Palette::plotBackground.interpolatedWith (Palette::spectrogramBackground, 0.5f); }

    int rnd (float v)       { return juce::roundToInt (v); }
    // Cuts towards zero, unlike rnd, which goes to the nearest integer: 10.7 becomes 10 here and
    // 11 there. Text boxes and grid lines that must line up should use the same one of the two.
    int trunc (float v)     { return (int) v; }

    // One line of text with an ellipsis.
    void text (juce::Graphics& g, const juce::String& s, juce::Rectangle<int> r, juce::Colour colour,
               float height, bool bold, Justification just)
    {
        g.setColour (colour);
        g.setFont (Fonts::sans (height, bold));
        g.drawText (s, r, just, true);
    }

    // Text fitted into the rectangle on at most `lines` lines.
    void fitted (juce::Graphics& g, const juce::String& s, juce::Rectangle<int> r, juce::Colour colour,
                 float height, bool bold, Justification just, int lines)
    {
        g.setColour (colour);
        g.setFont (Fonts::sans (height, bold));
        // JUCE may squeeze the glyphs horizontally to make the text fit before it shortens it, so
        // a narrow box gives condensed text first.
        g.drawFittedText (s, r, just, lines);
    }

    void disc (juce::Graphics& g, juce::Point<float> centre, float diameter, juce::Colour colour)
    {
        g.setColour (colour);
        // fillEllipse takes the top left corner, so half the diameter is subtracted to keep the
        // disc centred on the given point.
        g.fillEllipse (centre.x - diameter * 0.5f, centre.y - diameter * 0.5f, diameter, diameter);
    }

    void strokePath (juce::Graphics& g, const juce::Path& p, juce::Colour colour, float thickness)
    {
        g.setColour (colour);
        g.strokePath (p, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // A rounded panel: filled, with a 1 px-inset outline.
    void roundedPanel (juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour fill,
                       juce::Colour outline, float outlineThickness)
    {
        g.setColour (fill);
        g.fillRoundedRectangle (r, corner);
        g.setColour (outline);
        // The stroke is centred on its path, so the half-pixel offset puts a 1 px outline on whole
        // pixels and inside the fill. jmax keeps the size from going negative when the rectangle
        // is less than 1 px wide or high.
        g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (0.0f, r.getWidth() - 1.0f),
                                juce::jmax (0.0f, r.getHeight() - 1.0f), corner, outlineThickness);
    }

    //==========================================================================
    void signalPath (juce::Graphics& g, Rectangle<int> a)
    {
        const float X = (float) a.getX(), W = (float) a.getWidth();
        // A margin of 16 px on both sides, clamped so that a tiny area gives zero and not a
        // negative size.
        const float iw = juce::jmax (0.0f, W - 32.0f), ih = (float) juce::jmax (0, a.getHeight() - 32);
        const float x0 = X + 16.0f, y0 = (float) a.getY() + 16.0f;

        struct Texts { const char* title; const char* subtitle; };
        const Texts top[] = { { "PC (Tolm)", "테스트 신호 생성" }, { "오디오 인터페이스", "출력 (RCA/AUX)" },
                              { "헤드유닛 / DSP", "볼륨 · 크로스오버" }, { "앰프 → 스피커", "차량 실내로 재생" } };
        // Four boxes share the width left by three gaps of 22 px (66 in all). For an area 800 px
        // wide, iw is 768 and a box is (768 - 66) / 4 = 175.5 px.
        const float bw = (iw - 66.0f) / 4.0f;
        Rectangle<float> topBoxes[4];
        for (int i = 0; i < 4; ++i)
        {
            topBoxes[i] = { x0 + (float) i * (bw + 22.0f), y0, bw, 46.0f };
            // The first two boxes are blue and the last two orange, which separates the PC side
            // from the car's own equipment.
            drawFigureBox (g, topBoxes[i], utf8 (top[i].title), i < 2 ? blue() : orange(), utf8 (top[i].subtitle), 13.0f);
        }
        for (int i = 0; i < 3; ++i)
            drawFigureArrow (g, { topBoxes[i].getRight() + 3.0f, y0 + 23.0f }, { topBoxes[i + 1].getX() - 3.0f, y0 + 23.0f }, greyText(), 2.0f);

        const Texts bottom[] = { { "PC (Tolm)", "분석 · 그래프 표시" }, { "인터페이스 입력", "게인 트림 · 팬텀" },
                                 { "측정 마이크", "청취 위치에 설치" } };
        const float qw = (iw - 44.0f) / 3.0f;
        // Shares out the height: up to 64 px for the top row first, then up to 68 px of the
        // remainder for the bottom row. The bottom row's 68 px are 22 px of space plus the 46 px
        // box, so the box ends exactly on the lower margin. With a height of 230, ih is 198 and y1
        // is y0 + 198 - 68 + 22 = y0 + 152.
        const float A = juce::jmin (ih, 64.0f), R = juce::jmin (ih - A, 68.0f);
        const float y1 = y0 + ih - R + juce::jmin (R, 22.0f);
        Rectangle<float> bottomBoxes[3];
        for (int j = 0; j < 3; ++j)
        {
            bottomBoxes[j] = { x0 + (float) j * (qw + 22.0f), y1, qw, 46.0f };
            drawFigureBox (g, bottomBoxes[j], utf8 (bottom[j].title), green(), utf8 (bottom[j].subtitle), 13.0f);
        }
        // The lower row is read from right to left: the signal returns from the microphone through
        // the interface to the PC, so the arrows start at the box with the higher index.
        drawFigureArrow (g, { bottomBoxes[2].getX() - 3.0f, y1 + 23.0f }, { bottomBoxes[1].getRight() + 3.0f, y1 + 23.0f }, green(), 2.0f);
        drawFigureArrow (g, { bottomBoxes[1].getX() - 3.0f, y1 + 23.0f }, { bottomBoxes[0].getRight() + 3.0f, y1 + 23.0f }, green(), 2.0f);

        // Through the air, from the loudspeakers to the microphone.
        drawFigureArrow (g, { topBoxes[3].getCentreX(), y0 + 48.0f }, { bottomBoxes[2].getCentreX(), y1 - 2.0f }, orange(), 2.0f);
        const float mx = bottomBoxes[2].getX();
        // The label starts at the microphone box's left edge and its width reaches the right
        // margin, so it spans that box's width and sits just under the top row.
        drawFigureText (g, { trunc (mx), trunc (y0 + 52.0f), trunc (X + W - mx - 16.0f), 18 }, utf8 ("실제 소리 (공기 전달)"),
                        orange(), Justification::centredRight, 12.0f);
    }

    void workOrder (juce::Graphics& g, Rectangle<int> a)
    {
        const int X = a.getX(), Y = a.getY(), W = a.getWidth();
        // Four columns with three gaps of 18 px (54). The integer division drops leftover pixels,
        // which stay at the right: with W = 800, (768 - 54) / 4 gives 178 and 2 px remain unused.
        const int cw = (juce::jmax (0, W - 32) - 54) / 4;
        const int ch = (juce::jmax (0, a.getHeight() - 32) - 18) / 2;

        const auto& boxes = manualWorkOrder();
        // The grid has room for 4 x 2 boxes, so a longer list is cut at eight here, and a shorter
        // one is never read past its end.
        for (int k = 0; k < juce::jmin (8, (int) boxes.size()); ++k)
        {
            // Boxes fill row by row: k = 5 gives row 1, column 1, the second box of the second
            // row, which carries the number 6.
            const int row = k / 4, column = k % 4;
            const Rectangle<float> box ((float) (X + 16 + column * (cw + 18)), (float) (Y + 16 + row * (ch + 18)), (float) cw, (float) ch);
            const auto colour = row == 0 ? blue() : green();
            drawFigureBox (g, box, utf8 (boxes[(size_t) k].title), colour, utf8 (boxes[(size_t) k].subtitle), 13.5f);

            // The number's disc is drawn after the box so that it lies on top, and the digit uses
            // the same 20 px square so that it stays centred in the disc.
            g.setColour (colour);
            g.fillEllipse (box.getX() + 6.0f, box.getY() + 6.0f, 20.0f, 20.0f);
            text (g, juce::String (k + 1), { rnd (box.getX() + 6.0f), rnd (box.getY() + 6.0f), 20, 20 }, Palette::black, 11.5f, true,
                  Justification::centred);

            // The last column has no neighbour to its right; the long arrow after the loop makes
            // that link. The short arrows run from 2 px after one box to 2 px before the next,
            // across the 18 px gap.
            if (column < 3)
                drawFigureArrow (g, { box.getRight() + 2.0f, box.getY() + (float) ch / 2.0f },
                                 { box.getRight() + 16.0f, box.getY() + (float) ch / 2.0f }, dimText(), 1.6f);
        }
        // From the end of the first row back to the start of the second.
        drawFigureArrow (g, { (float) (X + (W > 32 ? W - 16 : 16) - 6), (float) (Y + ch + 20) },
                         { (float) (X + 22), (float) (Y + ch + 30) }, dimText(), 1.6f);
    }

    void micPlacement (juce::Graphics& g, Rectangle<int> a)
    {
        const float iw = (float) juce::jmax (0, a.getWidth() - 40), ih = (float) juce::jmax (0, a.getHeight() - 40);
        const float x0 = (float) a.getX() + 20.0f, y0 = (float) a.getY() + 20.0f;

        // The car takes 70 % of the inner width and the rules the remainder. The 28 px kept below
        // it hold the side label, which starts 14 px under the car and is 14 px high.
        const float cw = 0.7f * iw, chh = juce::jmax (0.0f, ih - 28.0f);
        roundedPanel (g, { x0, y0, cw, chh }, 26.0f, Palette::faceGrey, lineGrey(), 1.4f);

        g.setColour (alpha (lineGrey(), 0xcc));
        g.drawLine (x0 + 0.3f * cw, y0 + 8.0f, x0 + 0.3f * cw, y0 + chh - 8.0f, 1.2f);

        text (g, utf8 ("← 차량 앞"), { trunc (x0) + 8, trunc (y0 + chh / 2.0f) - 8, 80, 16 }, dimText(), 11.0f, true, Justification::centredLeft);
        text (g, utf8 ("차량 좌측 (운전석 쪽)"), { trunc (x0), trunc (y0 + chh) + 14, trunc (cw), 14 }, dimText(), 11.0f, true, Justification::centred);

        // Seat sizes are fractions of the car body, so seats and car scale together. Down the car
        // the rows start at 0.16 and 0.54 and are 0.3 high, which leaves 0.16 free at both edges
        // and 0.08 between them.
        const float sw = 0.16f * cw, sh = 0.3f * chh;
        auto seat = [&] (float sx, float sy, const char* label)
        {
            const Rectangle<float> r (sx, sy, sw, sh);
            roundedPanel (g, r, 8.0f, Palette::surface, lineGrey(), 1.0f);
            fitted (g, utf8 (label), r.reduced (4.0f).toNearestInt(), greyText(), 12.0f, false, Justification::centredBottom, 1);
        };
        // The car faces left, so its left side is the lower edge of the drawing and the driver's
        // seat is in the lower row. The position is kept in variables because the microphone is
        // placed from it.
        const float driverX = x0 + 0.4f * cw, driverY = y0 + 0.54f * chh;
        seat (driverX, driverY, "운전석");
        seat (x0 + 0.4f * cw, y0 + 0.16f * chh, "조수석");
        seat (x0 + 0.66f * cw, y0 + 0.54f * chh, "뒷좌석 L");
        seat (x0 + 0.66f * cw, y0 + 0.16f * chh, "뒷좌석 R");

        auto speaker = [&] (float px, float py, const char* label)
        {
            disc (g, { px, py }, 12.0f, orange());
            // A null label means a disc without text, as for the two speakers further back.
            if (label != nullptr)
                text (g, utf8 (label), { trunc (px) - 40, trunc (py) + 8, 80, 14 }, greyText(), 10.0f, false, Justification::centred);
        };
        speaker (x0 + 0.34f * cw, y0 + chh - 6.0f, "트위터 L");
        speaker (x0 + 0.34f * cw, y0 + 6.0f, "트위터 R");
        speaker (x0 + 0.46f * cw, y0 + 2.0f, nullptr);
        speaker (x0 + 0.46f * cw, y0 + chh - 2.0f, nullptr);

        // Centred across the driver's seat but only 35 % down it, which keeps the marker away from
        // the seat's label at the bottom. Drawn after the seats so that the halo and dot lie on
        // top.
        const float mx = driverX + sw / 2.0f, my = driverY + 0.35f * sh;
        g.setColour (alpha (blue(), 0x40));
        g.fillEllipse (mx - 20.0f, my - 20.0f, 40.0f, 40.0f);
        g.setColour (blue());
        g.fillEllipse (mx - 7.0f, my - 7.0f, 14.0f, 14.0f);
        text (g, utf8 ("측정 마이크"), { trunc (mx) - 60, trunc (my) - 40, 120, 16 }, blue(), 12.0f, true, Justification::centred);

        // The placement rules beside the car. The microphone points up, as the guided
        // step asks (the standard for a measurement microphone with a 90-degree file).
        const char* notes[] = {
            "· 마이크는 운전자 귀 높이, 머리가 있던 자리에 둡니다.",
            "· 마이크 끝은 정면이 아니라 천장을 향하게 세웁니다.",
            "· 삼각대나 헤드레스트 고정을 쓰고, 손으로 들지 않습니다.",
            "· 측정 중에는 사람이 차 안에 없어야 반사가 일정합니다.",
            "· 좌/중앙/우로 조금씩 옮겨 3회 측정하면 평균이 안정됩니다.",
            "· 창문·에어컨·시동은 모두 끄고 측정합니다.",
            "※ 국내 차량(좌핸들) 기준 그림입니다 -- 운전석이 차량 왼쪽.",
        };
        const int nx = rnd (x0 + cw + 20.0f), nw = rnd (juce::jmax (0.0f, iw - cw - 20.0f));
        float y = y0 + 4.0f;
        for (auto* note : notes)
        {
            // Each note has 34 px for two lines. Seven notes take 238 px and end 262 px below the
            // top of the area, which still fits the smallest height that manualFigureHeight gives
            // this figure, 265.
            fitted (g, utf8 (note), { nx, trunc (y), nw, 34 }, greyText(), 12.0f, false, Justification::topLeft, 2);
            y += 34.0f;
        }
    }

    void inputLevel (juce::Graphics& g, Rectangle<int> a)
    {
        const float iw = (float) juce::jmax (0, a.getWidth() - 40), ih = (float) juce::jmax (0, a.getHeight() - 40);
        const float x0 = (float) a.getX() + 20.0f;
        // A row of labels above the bar (the target's, and a zone's that its segment
        // cannot hold), then the bar, its scale and the explanation, all inside the frame.
        const float labelTop = (float) a.getY() + 10.0f, labelHeight = juce::jmin (ih, 16.0f);
        // At full size the label row takes Y + 10 to Y + 26 and the bar starts 6 px lower, at Y +
        // 32. The jmin calls let the row and the gap shrink to nothing when the area is very low.
        const float y0 = labelTop + labelHeight + juce::jmin (ih - labelHeight, 6.0f);
        const float bh = juce::jmin (juce::jmax (0.0f, ih - 12.0f), 38.0f);
        // The height left between the bar and a 16 px bottom margin. For a height of 210 the bar
        // ends at Y + 70, which leaves 210 - 16 - 70 = 124 px for the scale and the explanation.
        const float rest = juce::jmax (0.0f, (float) a.getBottom() - 16.0f - (y0 + bh));
        // Linear from -60 dBFS at the left end to 0 at the right, clamped to the bar: -18 dBFS
        // lands at 42 / 60 = 70 % of the width.
        auto xOf = [&] (float v) { return x0 + iw * juce::jlimit (0.0f, 1.0f, (v + 60.0f) / 60.0f); };
        const float xt = xOf (-18.0f);   // the target, -18 dBFS

        // A label box of the text's width centred on x, kept within the bar's ends.
        auto labelBox = [&] (const juce::String& s, const juce::Font& font, float x)
        {
            // The width is capped at iw before the clamp below, because jlimit needs its lower
            // bound to be no greater than its upper one. The extra 4 px keep rounding from cutting
            // the text.
            const float w = juce::jmin (iw, font.getStringWidthFloat (s) + 4.0f);
            const float left = juce::jlimit (x0, x0 + iw - w, x - w * 0.5f);
            return Rectangle<float> (left, labelTop, w, labelHeight).toNearestInt();
        };

        struct Zone { float from, to; juce::Colour colour; const char* label; };
        // The zones must stay in order and touch, each starting where the last one ended, so that
        // together they cover the bar from -60 to 0 without a gap.
        const Zone zones[] = { { -60.0f, -30.0f, red(), "너무 낮음" }, { -30.0f, -10.0f, green(), "권장 범위" },
                               { -10.0f, -3.0f, orange(), "높음" }, { -3.0f, 0.0f, red(), "클리핑" } };
        const auto zoneFont = Fonts::sans (11.5f, true);
        for (auto& z : zones)
        {
            const Rectangle<float> r (xOf (z.from), y0, xOf (z.to) - xOf (z.from), bh);
            g.setColour (alpha (z.colour, 0x4c));
            g.fillRect (r);

            // The label sits in its segment, clear of the target's line, with room on
            // both sides; a segment too narrow for it has it above the bar.
            auto room = r;
            // Only the zone from -30 to -10 contains the target. With a bar 760 px wide it runs
            // from 380 to 633 and the line is at 532: the left part has 149 px and the right 98,
            // so the label goes left.
            if (xt > r.getX() && xt < r.getRight())
            {
                const auto left = r.withRight (xt - 3.0f), right = r.withLeft (xt + 3.0f);
                room = left.getWidth() >= right.getWidth() ? left : right;
            }
            const auto label = utf8 (z.label);
            // The text needs 4 px of air on both sides to stay in the bar. The last zone covers
            // just 3 of 60 dB, 38 px of a 760 px bar, so it is the first to move its label up.
            const auto box = zoneFont.getStringWidthFloat (label) + 8.0f <= room.getWidth()
                                 ? room.toNearestInt()
                                 : labelBox (label, zoneFont, r.getCentreX());
            text (g, label, box, z.colour, 11.5f, true, Justification::centred);
        }
        g.setColour (lineGrey());
        // The outline comes after the zone fills, which would otherwise cover it.
        g.drawRoundedRectangle (x0 + 0.5f, y0 + 0.5f, juce::jmax (0.0f, iw - 1.0f), juce::jmax (0.0f, bh - 1.0f), 8.0f, 1.0f);

        for (int v = -60; v <= 0; v += 10)
            text (g, juce::String (v), { trunc (xOf ((float) v)) - 20, trunc (y0 + bh) + 2, 40, 16 }, dimText(), 11.0f, false, Justification::centred);

        const auto targetFont = Fonts::sans (12.0f, true);
        const auto targetText = utf8 ("목표 -18 dBFS");
        g.setColour (orange());
        // Starts 1 px under the label row, so it does not run through its own label, and ends 2 px
        // below the bar, just above the scale numbers.
        g.drawLine (xt, labelTop + labelHeight + 1.0f, xt, y0 + bh + 2.0f, 2.0f);
        text (g, targetText, labelBox (targetText, targetFont, xt), orange(), 12.0f, true, Justification::centred);

        // 20 px below the bar are kept for the scale numbers, which end at 18 px. The text takes
        // the remainder, and both shrink to zero with a low area.
        const float gap = juce::jmin (rest, 20.0f);
        drawFigureText (g, { trunc (x0), trunc (y0 + bh + gap), trunc (iw), trunc (rest - gap) },
                        utf8 ("핑크노이즈를 재생한 상태에서 인터페이스의 입력 게인 노브를 돌려 -18 dBFS 근처에 맞춥니다.\n"
                              "예시) 현재 -27.4 dBFS로 표시되면 게인을 약 9 dB 올립니다. 반대로 -6 dBFS면 12 dB 내립니다.\n"
                              "너무 낮으면 잔향·저음이 노이즈에 묻히고, 너무 높으면 피크에서 잘려 THD·위상 측정이 모두 틀어집니다."),
                        greyText(), Justification::topLeft, 12.5f);
    }

    // The target of the before/after figure: +4 dB below 100 Hz, -4 dB above 10 kHz.
    float beforeAfterTarget (float f)
    {
        if (f < 100.0f)
            return 4.0f;
        if (f > 10000.0f)
            return -4.0f;
        // Falls 4 dB per decade and meets both flat parts without a step: 4 dB at 100 Hz, 0 dB at
        // 1 kHz and -4 dB at 10 kHz.
        return 4.0f - 4.0f * std::log10 (f / 100.0f);
    }

    void beforeAfterPanel (juce::Graphics& g, float x, float y, float w, float h, bool after)
    {
        // The height is taken off step by step: up to 20 px for the title, then up to 18 px below
        // the chart for the frequency labels that drawFrequencyGrid writes outside the plot. The
        // remainder is the chart.
        const float th = juce::jmin (h, 20.0f);
        text (g, utf8 (after ? "보정 후 (좋은 예)" : "보정 전 (나쁜 예)"), Rectangle<float> (x, y, w, th).toNearestInt(),
              after ? green() : red(), 13.0f, true, Justification::centredLeft);
        y += th;
        h -= th;
        const float ah = juce::jmin (h, 18.0f);
        h -= ah;

        // A range of 30 dB, so 0 dB lies at 12 / 30 = 40 % of the height from the top.
        const FigurePlot plot { x, y, w, h, 12.0f, -18.0f };
        g.setColour (chartBackground());
        g.fillRect (Rectangle<int> (trunc (x), trunc (y), trunc (w), trunc (h)));
        drawFrequencyGrid (g, plot);

        juce::Path target;
        for (int i = 0; i <= 60; ++i)
        {
            // Equal ratios between the points give equal steps on the log axis: i = 0, 20, 40 and
            // 60 are 20 Hz, 200 Hz, 2 kHz and 20 kHz.
            const float f = 20.0f * std::pow (1000.0f, (float) i / 60.0f);
            const juce::Point<float> p (plot.xOf (f), plot.yOf (beforeAfterTarget (f)));
            if (i == 0)
                target.startNewSubPath (p);
            else
                target.lineTo (p);
        }
        juce::Path dotted;
        const float dashes[] = { 2.0f, 3.0f };
        // createDashedStroke returns the outline of the finished dashes, 2 px on and 3 px off, so
        // the result has to be filled and not stroked again.
        juce::PathStrokeType (1.6f, juce::PathStrokeType::curved).createDashedStroke (dotted, target, dashes, 2);
        g.setColour (alpha (orange(), 0xe6));
        g.fillPath (dotted);

        juce::Path measured;
        for (int i = 0; i <= 120; ++i)
        {
            const float f = 20.0f * std::pow (1000.0f, (float) i / 120.0f);
            const float L = std::log10 (f);
            float m = beforeAfterTarget (f);
            if (after)
            {
                // A ripple of up to 1.2 dB around the target. It depends on the point index and
                // not on the frequency, so another number of points would change its look.
                m += 1.2f * std::sin (0.7f * (float) i);
            }
            else
            {
                // A bell over log frequency: 1 at the centre and about 0.37 at `width` decades
                // from it. For 60 Hz and 0.22 that is reached near 100 Hz.
                auto bell = [L] (float centreHz, float width)
                {
                    const float d = (L - std::log10 (centreHz)) / width;
                    return std::exp (-d * d);
                };
                // Squared in the exponent below, this makes another bell, 0.25 decades wide. The
                // dip is 5 dB deep at 14 kHz and has eased to about 3.4 dB at 20 kHz.
                const float rollOff = 4.0f * (L - std::log10 (14000.0f));
                // Adds a boost near 60 Hz, a hole near 220 Hz, a peak near 3.2 kHz, the treble dip
                // and a fast ripple. At 60 Hz the target's 4 dB plus 7 dB give 11, so the ripple
                // of up to 1.8 dB could pass the chart's top of 12; yOf then holds the curve at
                // the edge.
                m += 7.0f * bell (60.0f, 0.22f) - 9.0f * bell (220.0f, 0.16f) + 6.5f * bell (3200.0f, 0.14f)
                     - 5.0f * std::exp (-rollOff * rollOff) + 1.8f * std::sin (1.9f * (float) i);
            }
            const juce::Point<float> p (plot.xOf (f), plot.yOf (m));
            if (i == 0)
                measured.startNewSubPath (p);
            else
                measured.lineTo (p);
        }
        strokePath (g, measured, after ? green() : red(), 2.0f);

        // The border is drawn last so that curves held at the chart's edge do not cover it.
        g.setColour (alpha (lineGrey(), 0xcc));
        g.drawRect (Rectangle<float> (x, y, w, h), 1.0f);
    }

    void beforeAfter (juce::Graphics& g, Rectangle<int> a)
    {
        const int iw = juce::jmax (0, a.getWidth() - 36), ih = juce::jmax (0, a.getHeight() - 36);
        // Both panels give up 12 px of their half, which becomes the gap between them. With a
        // width of 800, iw is 764 and half is 382: the panels are 370 px wide, at 24 to 394 and
        // 406 to 776. An odd pixel goes to the right panel.
        const int half = iw / 2;
        const float X = (float) a.getX(), Y = (float) a.getY();
        beforeAfterPanel (g, X + 24.0f, Y + 18.0f, (float) juce::jmax (half - 12, 0), (float) ih, false);
        beforeAfterPanel (g, X + 24.0f + (float) half, Y + 18.0f, (float) juce::jmax (iw - half - 12, 0), (float) ih, true);
    }

    void crossover (juce::Graphics& g, Rectangle<int> a)
    {
        const float iw = (float) juce::jmax (0, a.getWidth() - 40), ih = (float) juce::jmax (0, a.getHeight() - 40);
        const float x0 = (float) a.getX() + 20.0f, y0 = (float) a.getY() + 20.0f;
        // From the bottom up: 52 px for the explanation, then 18 px for the frequency labels; the
        // chart gets the remainder. With a height of 290, ih is 250 and the chart is 180 px high.
        const float tb = juce::jmin (ih, 52.0f), r = ih - tb, ah = juce::jmin (r, 18.0f);

        const FigurePlot plot { x0, y0, iw, r - ah, 6.0f, -30.0f };
        drawFrequencyGrid (g, plot);

        // Linkwitz-Riley 24 dB/oct magnitudes meeting at 2.5 kHz, -6.02 dB each.
        const float fc = 2500.0f;
        for (const bool highPass : { false, true })
        {
            juce::Path slope;
            for (int i = 0; i <= 160; ++i)
            {
                const float f = 20.0f * std::pow (1000.0f, (float) i / 160.0f);
                // q is the distance from the crossover as a ratio, inverted for the high-pass, so
                // one formula, 1 / (1 + q^4), serves both slopes. One octave beyond the crossover
                // q is 2 and the level is -20 log10(17), about -24.6 dB. Past a ratio of about
                // 2.35 the level drops below -30 dB and the curve follows the chart's lower edge.
                const float q = highPass ? fc / f : f / fc;
                const juce::Point<float> p (plot.xOf (f), plot.yOf (-20.0f * std::log10 (1.0f + q * q * q * q)));
                if (i == 0)
                    slope.startNewSubPath (p);
                else
                    slope.lineTo (p);
            }
            strokePath (g, slope, highPass ? Palette::purple : Palette::cyan, 2.2f);
        }

        const float xc = plot.xOf (fc);
        g.setColour (orange());
        g.drawLine (xc, plot.y, xc, plot.y + plot.height, 1.4f);
        // The dot's 8 px square is centred on the crossing. Using -6 for the exact -6.02 dB moves
        // it by a small fraction of a pixel.
        g.fillEllipse (xc - 4.0f, plot.yOf (-6.0f) - 4.0f, 8.0f, 8.0f);
        text (g, "2.5 kHz / -6 dB", { trunc (xc) - 80, trunc (plot.y) + 4, 160, 16 }, orange(), 12.0f, true, Justification::centred);

        g.setColour (alpha (lineGrey(), 0xcc));
        g.drawRect (Rectangle<float> (plot.x, plot.y, plot.width, plot.height), 1.0f);

        drawFigureText (g, { trunc (x0), trunc (y0 + ih - tb), trunc (iw), trunc (tb) },
                        utf8 ("파란 곡선 = 미드에 걸린 LPF, 보라 곡선 = 트위터에 걸린 HPF (예: LR 24 dB/oct).\n"
                              "두 곡선이 만나는 지점이 크로스오버 주파수이고, LR 필터는 이 지점이 각각 -6 dB입니다 --\n"
                              "두 유닛이 합쳐졌을 때 정확히 원래 크기로 복원되는 조합입니다."),
                        greyText(), Justification::topLeft, 12.5f);
    }

    void delayFromDistance (juce::Graphics& g, Rectangle<int> a)
    {
        const float iw = (float) juce::jmax (0, a.getWidth() - 40), ih = (float) juce::jmax (0, a.getHeight() - 40);
        const float x0 = (float) a.getX() + 20.0f, y0 = (float) a.getY() + 20.0f;
        const float tb = juce::jmin (ih, 74.0f);
        // The car gets what the 74 px of explanation leave, less a gap of up to 10 px.
        const float chh = (ih - tb) - juce::jmin (ih - tb, 10.0f);
        const float cw = 0.94f * iw;

        roundedPanel (g, { x0, y0, cw, chh }, 22.0f, Palette::faceGrey, lineGrey(), 1.2f);

        // Both speakers have the same x, at the upper and lower edges of the car. The ear is 66 %
        // of the way down, so its line to the lower, left speaker is the shorter one. The drawing
        // is not to scale: the lengths on the labels are fixed text.
        const juce::Point<float> SL (x0 + 0.3f * cw, y0 + chh - 10.0f), SR (x0 + 0.3f * cw, y0 + 10.0f),
                                 E (x0 + 0.58f * cw, y0 + 0.66f * chh);

        // The lines come before the discs so that the discs cover their ends.
        g.setColour (green());
        g.drawLine ({ SL, E }, 1.8f);
        g.setColour (red());
        g.drawLine ({ SR, E }, 1.8f);

        // The lines run from the speakers to the right, towards the ear: the speakers'
        // labels end 12 px left of their discs, so that no line crosses them.
        auto speaker = [&] (juce::Point<float> p, const char* label, int dy)
        {
            disc (g, p, 14.0f, orange());
            text (g, utf8 (label), { trunc (p.x) - 12 - 180, trunc (p.y) + dy, 180, 16 }, orange(), 11.5f, true,
                  Justification::centredRight);
        };
        // The offsets keep both labels inside the car: the lower speaker has its label above the
        // disc and the upper one below.
        speaker (SL, "좌측 도어 스피커 (가까움)", -22);
        speaker (SR, "우측 도어 스피커 (멀다)", 6);
        disc (g, E, 14.0f, blue());
        text (g, utf8 ("운전자 귀 위치"), { trunc (E.x) - 90, trunc (E.y) - 30, 180, 16 }, blue(), 11.5f, true, Justification::centred);

        text (g, utf8 ("← 차량 앞"), { trunc (x0) + 8, trunc (y0 + chh / 2.0f) - 8, 80, 16 }, dimText(), 11.0f, true, Justification::centredLeft);

        // The lengths are written at the middle of the lines, above the lower line and below the
        // upper one, so both stand in the wedge between them.
        const auto nearMid = (SL + E) * 0.5f, farMid = (SR + E) * 0.5f;
        text (g, "0.65 m", { trunc (nearMid.x) - 40, trunc (nearMid.y) - 20, 80, 16 }, green(), 12.0f, true, Justification::centred);
        text (g, "1.35 m", { trunc (farMid.x) - 40, trunc (farMid.y) + 4, 80, 16 }, red(), 12.0f, true, Justification::centred);

        // The sum repeats the two distances written on the lines: 1.35 - 0.65 = 0.70 m, and 0.70 /
        // 343 s is about 2.04 ms. A change to one distance has to be made in both places.
        drawFigureText (g, { trunc (x0), trunc (y0 + ih - tb), trunc (iw), trunc (tb) },
                        utf8 ("거리 차 = 1.35 m - 0.65 m = 0.70 m.  소리는 상온에서 약 343 m/s로 이동하므로,\n"
                              "지연 = 0.70 / 343 = 0.00204 초 = 약 2.04 ms.  가까운 쪽(좌측)에 이 지연을 걸어\n"
                              "두 스피커의 소리가 귀에 동시에 도착하게 만드는 것이 타임 얼라인먼트입니다."),
                        greyText(), Justification::topLeft, 12.5f);
    }

    void closeMic (juce::Graphics& g, Rectangle<int> a)
    {
        const float iw = (float) juce::jmax (0, a.getWidth() - 40), ih = (float) juce::jmax (0, a.getHeight() - 40);
        const float x0 = (float) a.getX() + 20.0f, y0 = (float) a.getY() + 20.0f;
        // The axis shared by the loudspeaker, the dashed line and the microphone; moving it moves
        // all three together.
        const float cy = y0 + 0.45f * ih;

        const float pw = 0.16f * iw;
        roundedPanel (g, { x0, y0 + 10.0f, pw, ih - 50.0f }, 6.0f, Palette::faceGrey, lineGrey(), 1.2f);
        text (g, utf8 ("도어 / 유닛"), { trunc (x0), trunc (y0 + 10.0f + ih - 50.0f) + 8, trunc (pw) + 40, 14 }, dimText(), 11.0f, true,
              Justification::centredLeft);

        const float R = juce::jmin (0.72f * pw, 34.0f);
        // The centre sits 0.35 R inside the door's right edge, so the circle stands out of the
        // door by 0.65 R. At the largest R of 34 that is about 22 px.
        const float sx = x0 + pw - 0.35f * R;
        g.setColour (alpha (Palette::cyan, 0x33));
        g.fillEllipse (sx - R, cy - R, 2.0f * R, 2.0f * R);
        g.setColour (Palette::cyan);
        g.drawEllipse (sx - R, cy - R, 2.0f * R, 2.0f * R, 1.6f);
        g.drawEllipse (sx - 0.32f * R, cy - 0.32f * R, 0.64f * R, 0.64f * R, 1.2f);

        const float mx = x0 + 0.62f * iw;
        g.setColour (greyText());
        g.fillRoundedRectangle (mx - 5.0f, cy - 26.0f, 10.0f, 52.0f, 5.0f);
        g.setColour (blue());
        // The capsule overlaps the top of the body, which starts at cy - 26, so it has to be drawn
        // after it.
        g.fillEllipse (mx - 7.0f, cy - 34.0f, 14.0f, 14.0f);
        g.setColour (lineGrey());
        g.drawLine (mx, cy + 26.0f, mx, y0 + ih - 26.0f, 1.6f);
        g.drawLine (mx - 22.0f, y0 + ih - 26.0f, mx + 22.0f, y0 + ih - 26.0f, 2.0f);

        const float dashes[] = { 5.0f, 4.0f };
        g.setColour (alpha (blue(), 0xd9));
        // Runs from the loudspeaker's rim to 8 px left of the microphone's centre. The body is 10
        // px wide, so a gap of 3 px remains.
        g.drawDashedLine ({ sx + R, cy, mx - 8.0f, cy }, dashes, 2, 1.6f);

        // The length of the free space between the rim and the microphone's centre; both labels
        // use it to centre themselves over the dashed line.
        const int span = trunc (mx - sx - R);
        text (g, "30 cm", { trunc (sx + R), trunc (cy - 26.0f), span, 16 }, Palette::white, 13.0f, true, Justification::centred);
        text (g, utf8 ("유닛 정면(on-axis)"), { trunc (sx + R), trunc (cy + 8.0f), span, 14 }, dimText(), 11.0f, false, Justification::centred);

        fitted (g, utf8 ("· 트위터는 돔 정중앙을 겨냥\n· 스탠드 사용, 손으로 들지 않기\n· 대시보드·시트·노트북에 닿지 않게\n"
                         "  (닿으면 진동이 그대로 실립니다)\n· 이 위치는 유닛 확인 전용입니다.\n  레벨·타임·EQ는 청취 위치에서."),
                { trunc (mx + 30.0f), trunc (y0), trunc (x0 + iw - mx - 30.0f), trunc (ih) }, greyText(), 11.5f, false,
                Justification::centredLeft, 8);
    }
} // namespace

//==============================================================================
float FigurePlot::xOf (float hz) const
{
    const float lo = std::log10 (20.0f), hi = std::log10 (20000.0f);
    // The clamp also keeps zero and negative frequencies away from log10. The axis covers three
    // decades, so 200 Hz lies at one third of the width.
    return x + width * (std::log10 (juce::jlimit (20.0f, 20000.0f, hz)) - lo) / (hi - lo);
}

float FigurePlot::yOf (float db) const
{
    // Screen y grows downwards, so topDb maps to y and lower levels to larger values. The range
    // must not be empty: topDb and bottomDb both start at 0 and have to be set apart before a
    // call, since their difference is the divisor.
    return y + height * juce::jlimit (0.0f, 1.0f, (topDb - db) / (topDb - bottomDb));
}

void drawFigureFrame (juce::Graphics& g, juce::Rectangle<int> area)
{
    g.setColour (Palette::plotBackground);
    g.fillRoundedRectangle (area.toFloat(), 12.0f);
    g.setColour (alpha (Palette::lineGrey, 0xb2));
    // Inset by half a pixel, as in roundedPanel, so that the border stays inside the area.
    g.drawRoundedRectangle ((float) area.getX() + 0.5f, (float) area.getY() + 0.5f, (float) juce::jmax (area.getWidth() - 1, 0),
                            (float) juce::jmax (area.getHeight() - 1, 0), 12.0f, 1.0f);
}

void drawFigureBox (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& title, juce::Colour colour,
                    const juce::String& subtitle, float fontHeight)
{
    roundedPanel (g, r, 8.0f, alpha (colour, 0x29), colour, 1.4f);

    // The text keeps 6 px from the sides and 4 px from the top and bottom. A box 46 px high leaves
    // 38 px, 19 for each of the two lines.
    const juce::Rectangle<int> t (rnd (r.getX() + 6.0f), rnd (r.getY() + 4.0f), rnd (juce::jmax (r.getWidth() - 12.0f, 0.0f)),
                                  rnd (juce::jmax (r.getHeight() - 8.0f, 0.0f)));
    if (subtitle.isNotEmpty())
    {
        // The title sits at the bottom of the upper half and the subtitle at the top of the lower
        // one, so they meet in the middle at any box height. The subtitle's half takes the odd
        // pixel.
        const int half = t.getHeight() / 2;
        fitted (g, title, t.withHeight (half), Palette::white, fontHeight, true, Justification::centredBottom, 1);
        fitted (g, subtitle, { t.getX(), t.getY() + half, t.getWidth(), t.getHeight() - half }, Palette::bodyText, fontHeight - 2.0f,
                false, Justification::centredTop, 1);
    }
    else
    {
        // Without a subtitle the title has the whole height and may wrap onto a second line.
        fitted (g, title, t, Palette::white, fontHeight, true, Justification::centred, 2);
    }
}

void drawFigureArrow (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, juce::Colour colour, float thickness)
{
    g.setColour (colour);
    g.drawLine ({ from, to }, thickness);

    // An arrowhead 8 px long with a half-angle of 32.4 degrees.
    const float a = std::atan2 (to.x - from.x, from.y - to.y);
    // 2.576106 radians are 147.6 degrees, that is 180 - 32.4, so the two rear corners lie behind
    // the tip. For an arrow to the right they are about 6.7 px back and 4.3 px above and below the
    // shaft.
    const float spread = 2.576106f;
    juce::Path head;
    head.addTriangle (to, { to.x + 8.0f * std::sin (a - spread), to.y - 8.0f * std::cos (a - spread) },
                      { to.x + 8.0f * std::sin (a + spread), to.y - 8.0f * std::cos (a + spread) });
    g.fillPath (head);
}

void drawFigureText (juce::Graphics& g, juce::Rectangle<int> r, const juce::String& s, juce::Colour colour,
                     juce::Justification justification, float fontHeight)
{
    fitted (g, s, r, colour, fontHeight, false, justification, 2);
}

void drawFrequencyGrid (juce::Graphics& g, const FigurePlot& p)
{
    // The two arrays are read in parallel and the loop counts to 10, so a frequency added or
    // removed here needs its label and the count changed too.
    const float freqs[] = { 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 };
    const char* labels[] = { "20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k" };
    for (int i = 0; i < 10; ++i)
    {
        const float x = p.xOf (freqs[i]);
        if (p.height > 0.0f)
        {
            g.setColour (alpha (Palette::lineGrey, 0x66));
            // The position is cut to a whole pixel so that the 1 px line stays sharp. An empty
            // chart skips the line but still gets its labels.
            g.fillRect (juce::Rectangle<float> ((float) trunc (x), p.y, 1.0f, p.height));
        }
        // Centred under its line, but never past the chart's ends: the end labels ("20",
        // "20k") keep inside, so that two charts side by side do not run theirs together.
        const int left = trunc (p.x), right = trunc (p.x + p.width);
        // 36 px wide with the line in the middle, and 2 px below the chart. It lies outside the
        // plot, so the caller has to leave 16 px free there.
        juce::Rectangle<int> box (trunc (x) - 18, trunc (p.y + p.height) + 2, 36, 14);
        auto just = Justification (Justification::centred);
        if (box.getX() < left)
        {
            box.setX (left);
            just = Justification::centredLeft;
        }
        else if (box.getRight() > right)
        {
            box.setX (right - 36);
            just = Justification::centredRight;
        }
        text (g, labels[i], box, Palette::dimText, 10.5f, false, just);
    }
    if (p.width > 0.0f)
    {
        g.setColour (alpha (Palette::lineGrey, 0x66));
        // The 0 dB line. yOf clamps, so with a range that does not include 0 it would lie on the
        // chart's edge.
        g.fillRect (juce::Rectangle<float> (p.x, (float) trunc (p.yOf (0.0f)), p.width, 1.0f));
    }
}

const std::vector<WorkOrderBox>& manualWorkOrder()
{
    // Built on the first call and then kept, so the returned reference stays valid. The order
    // decides the number and place in figure 2: the first four entries form the blue row and the
    // others the green one. The subtitles are raw UTF-8 and must be decoded before they are drawn.
    static const std::vector<WorkOrderBox> boxes {
        { "Device", "장치 · 샘플레이트", "device" },
        { "Reference Level", "출력 / 입력 기준", "reflevel" },
        { "Channels", "장착 스피커 선택", "channels" },
        { "Crossover / EQ", "HPF · LPF 설계", "xover" },
        { "Level Match", "채널 레벨 정렬", "levelmatch" },
        { "Time Alignment", "거리 · 지연 보정", "timealign" },
        { "RTA / SPL", "현재 응답 확인", "leftright" },
        { "Live EQ", "최종 EQ 보정", "listen" },
    };
    return boxes;
}

void drawManualFigure (juce::Graphics& g, int index, juce::Rectangle<int> area)
{
    // Checked before the frame is painted, so that a wrong index leaves the area untouched.
    if (index < 0 || index > 7)
        return;

    // The figures change the colour and font many times; this gives the caller its graphics state
    // back on leaving the function.
    juce::Graphics::ScopedSaveState state (g);
    drawFigureFrame (g, area);
    switch (index)
    {
        case 0: signalPath (g, area); break;
        case 1: workOrder (g, area); break;
        case 2: micPlacement (g, area); break;
        case 3: inputLevel (g, area); break;
        case 4: beforeAfter (g, area); break;
        case 5: crossover (g, area); break;
        case 6: delayFromDistance (g, area); break;
        case 7: closeMic (g, area); break;
        default: break;
    }
}

juce::String manualFigureCaption (int index)
{
    // In index order, while the printed numbers count from 1: index 2 reads as figure 3. The last
    // caption has no number.
    static const char* const captions[] = {
        "그림 1. 측정 신호가 지나가는 경로 -- 이 고리 중 한 곳이라도 끊기면 측정이 되지 않습니다.",
        "그림 2. 권장 작업 순서 -- 앞 단계를 건너뛰면 뒤 단계의 값이 전부 다시 틀어집니다.",
        "그림 3. 측정 마이크 설치 위치와 지켜야 할 조건.",
        "그림 4. 마이크 입력 레벨 구간과 권장 목표값.",
        "그림 5. 같은 차량의 보정 전/후 주파수 응답 예시 (주황 점선 = 목표 곡선).",
        "그림 6. 크로스오버가 겹치는 방식 (예: 2.5 kHz, Linkwitz-Riley 24 dB/oct).",
        "그림 7. 좌우 거리 차이로 지연값을 계산하는 방법.",
        "유닛별 확인용 근접 측정: 유닛 정면 30 cm, 축 위.",
    };
    return index >= 0 && index < 8 ? utf8 (captions[index]) : juce::String();
}

int manualFigureHeight (int index, int width)
{
    // Limits the width used for the calculation: 400 counts as 520. The branches that grow with
    // the width reach their largest value by 900, so a wider area gets no taller figure.
    const int b = juce::jlimit (520, 1100, width);
    const int c = b / 10;
    switch (index)
    {
        // Grows by 1 px for every 10 px of width and meets its limit without a jump: a width of
        // 790 gives 79 + 150 = 229, and 800 gives 230.
        case 0: return c < 80 ? c + 150 : 230;
        case 1: return c < 90 ? c + 160 : 250;
        // Grows faster than the others, with an eighth of the width: 65 + 200 = 265 at 520, and
        // 300 from 800 upwards.
        case 2: return b / 8 < 100 ? b / 8 + 200 : 300;
        // Fixed, because the rows of the level figure have pixel heights that do not depend on the
        // width.
        case 3: return 210;
        case 4:
        case 7: return c < 90 ? c + 190 : 280;
        case 5:
        case 6: return c < 90 ? c + 210 : 300;
        default: return 200;
    }
}
