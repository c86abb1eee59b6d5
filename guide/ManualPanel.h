#pragma once

#include "guide/PanelInfo.h"
#include "guide/PanelShot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <utility>
#include <vector>

// The built-in user manual (screen id "manual"): a list of chapters on the left and the
// selected chapter on the right in a scrolling area. A chapter is a list of blocks:
// headings, paragraphs, numbered steps, boxed notes and examples, drawn figures
// (drawManualFigure) and live pictures of the program's own screens with numbered
// callouts on their buttons.
//
// The chapters are seven guide chapters (ManualContent), one chapter for each screen of
// manualChapterPanels that has a row among the panel information given at construction
// (title, picture with callouts, its description turned into blocks, an example line),
// and the troubleshooting chapter. They never change.
//
// Screen pictures come from getPanelShot, which the shell installs after construction:
// each screen's picture is asked for the first time a chapter that shows it is selected
// (or at the first layout, for the chapter selected then) and kept for the life of the
// panel, a failed (null) one too, so it is never asked for again. Kept pictures are
// stored as opaque RGB over the content card's colour (three bytes a pixel instead of
// four).
//
// The same routine measures (no graphics) and paints (layoutContent), so the scrolling
// content is always exactly as high as what is painted.
//
// Threads: message thread only. getPanelShot is called synchronously from selectChapter
// and resized; it lays out and paints another screen before it returns. No timer, no
// audio; leaving the screen stops nothing.
class ManualPanel : public juce::Component
{
public:
    enum BlockKind
    {
        heading = 0,
        subheading = 1,
        paragraph = 2,
        steps = 3,
        note = 4,
        example = 5,
        panelShot = 6,
        figure = 7
    };

    // One content block; fields a kind does not use stay empty (figure 0).
    struct Block
    {
        BlockKind kind = paragraph;
        juce::String text;                                          // heading .. example; "\n" breaks lines
        juce::StringArray items;                                    // steps
        juce::String panelId;                                       // panelShot
        std::vector<std::pair<juce::String, juce::String>> callouts; // panelShot: button text, description
        int figure = 0;                                             // figure: 0..7
    };

    struct Chapter
    {
        juce::String title;   // the chapter button's text
        std::vector<Block> blocks;
    };

    using PanelShot = ::PanelShot;
    using ShotProvider = std::function<PanelShot (const juce::String& panelId, int width, int height,
                                                  const juce::StringArray& buttonTexts)>;

    // Builds the chapters from the guide texts and these screens' information rows (a
    // screen of manualChapterPanels without a row gets no chapter and uses up no number).
    explicit ManualPanel (const std::vector<PanelInfo>& panelInfo);
    ~ManualPanel() override;

    // Asked for a screen's picture at 1230 x 780 with the texts of the buttons its
    // chapter numbers; empty until the shell installs it (then pictures show a
    // placeholder text).
    ShotProvider getPanelShot;

    // Shows chapter `index` (an index out of range is ignored): its button on, pictures
    // asked for, scrolled to the top.
    void selectChapter (int index);

    // Asks for the pictures a chapter shows that are not kept yet.
    void requestPanelShots (const Chapter& chapter);

    // Lays the selected chapter out for a content this wide and returns its height; paints
    // it as well when g is not null. 0 without chapters, 42 for a chapter without blocks.
    int layoutContent (juce::Graphics* g, int width);

    // Sizes the content to the laid-out height (at least the viewport's).
    void updateContentSize();

    void paint (juce::Graphics&) override;
    void resized() override;

    // The kept pictures' pixel storage, in bytes.
    size_t cachedPictureBytes() const;

    // For tests and the shell.
    const std::vector<Chapter>& getChapters() const noexcept          { return chapters; }
    int getSelectedChapter() const noexcept                           { return selectedChapter; }
    const std::map<juce::String, PanelShot>& getPanelShots() const   { return panelShots; }
    juce::TextButton* getChapterButton (int index) const             { return chapterButtons[index]; }
    juce::Viewport& getContentViewport() noexcept                     { return contentViewport; }
    juce::Component& getContent() noexcept                            { return content; }

    // The screen ids that get a chapter, in chapter order (27 ids).
    static const juce::StringArray& chapterPanels();

    // The size of the screens' pictures as they are asked for.
    static constexpr int shotWidth = 1230;
    static constexpr int shotHeight = 780;

private:
    class Content : public juce::Component
    {
    public:
        explicit Content (ManualPanel& o) : owner (&o) {}
        void paint (juce::Graphics& g) override { owner->layoutContent (&g, getWidth()); }

    private:
        ManualPanel* owner;
    };

    void buildChapters (const std::vector<PanelInfo>& panelInfo);
    int layoutPanelShot (juce::Graphics* g, const Block& block, int y, int textWidth, int listWidth);

    std::vector<Chapter> chapters;
    int selectedChapter = 0;
    bool shotsRequested = false;
    std::map<juce::String, PanelShot> panelShots;
    juce::OwnedArray<juce::TextButton> chapterButtons;
    juce::Component chapterList;
    juce::Viewport listViewport;
    juce::Viewport contentViewport;
    Content content { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ManualPanel)
};

// The widths a chapter is laid out with for a content width W: text T = max(W - 44, 120);
// list entries Lw and box text Bw (W - 78 and W - 72 when W - 44 > 120, else 86 and 92).
struct ManualWidths
{
    int text = 0, list = 0, box = 0;
};
ManualWidths manualWidthsFor (int contentWidth);

// The size a screen's picture is drawn at for a text width: at most 1040 wide, with the
// 1230 x 780 proportions (height rounded half away from zero).
juce::Rectangle<int> manualPictureSize (int textWidth);

// The one text layout of every block: the whole text in one run of the default face,
// word-wrapped, left-justified, 5.5 px between lines, at most max(width, 40) wide.
juce::TextLayout manualTextLayout (const juce::String& text, float fontHeight, juce::Colour colour, int width, bool bold);

// The numbered circle of lists, callouts and legends.
void drawNumberBadge (juce::Graphics& g, juce::Point<float> centre, int number, juce::Colour colour, float radius);
