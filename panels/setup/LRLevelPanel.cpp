/*
 * Plays noise for one speaker position at a time, reads its level from the microphone and lets
 * each row keep a saved result. The shared controls own the playback and know which row plays;
 * timerCallback copies fresh levels from them into that row, and saveRow freezes one for
 * savedLevels to hand out. Text and bars both go through shownLevel, where -120 stands for "no
 * value". The layout is worked out from the window's height by a few small functions that resized
 * and paint share.
 */
#include "panels/setup/LRLevelPanel.h"
#include "panels/common/Palette.h"

#include "panels/common/ButtonStyling.h"
#include "engine/audio/SpeakerChannels.h"

#include <algorithm>
#include <iterator>

LRLevelPanel::LRLevelPanel (AudioEngine& e) : engine (e)
{
    spectrum = std::make_unique<SpectrumDisplay>();
    // A starting value; timerCallback replaces it with the probe's rate when a spectrum arrives.
    spectrum->sampleRate = 48000.0;
    spectrum->setDbRange (-90.0f, 15.0f);
    addAndMakeVisible (*spectrum);

    // The positions of the car's channel table, each in this screen's colour.
    const juce::Colour colours[] { Palette::teal, Palette::amber, Palette::violet, Palette::softRed, Palette::emerald, Palette::softBlue };
    // A position added to the table without a colour here stops the build, where the loop would
    // otherwise read past the end of colours.
    static_assert (sizeof (colours) / sizeof (colours[0]) == std::tuple_size_v<std::remove_const_t<decltype (speakerPositionTable)>>);
    for (std::size_t i = 0; i < speakerPositionTable.size(); ++i)
    {
        struct { const char* id; const char* name; juce::Colour colour; } gr { speakerPositionTable[i].id, speakerPositionTable[i].name,
                                                                               colours[i] };
        Row row;
        row.id = gr.id;
        row.name = gr.name;
        row.colour = gr.colour.getARGB();
        row.play = std::make_unique<juce::TextButton> ("Play " + row.name);
        row.save = std::make_unique<juce::TextButton> ("Save");
        row.value = std::make_unique<juce::Label> (juce::String(), "--");
        row.value->setColour (juce::Label::textColourId, juce::Colour (gr.colour));
        row.value->setJustificationType (juce::Justification::centredRight);
        row.value->setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 17.0f, juce::Font::bold));
        // The buttons remember the row's id and not its address, because rows moves its elements
        // when it grows.
        const juce::String id (gr.id);
        row.play->onClick = [this, id] { playRow (id); };
        row.save->onClick = [this, id] { saveRow (id); };
        addAndMakeVisible (*row.play);
        addAndMakeVisible (*row.save);
        addAndMakeVisible (*row.value);
        // Moving the row moves only the pointers; the components themselves stay where
        // addAndMakeVisible found them.
        rows.push_back (std::move (row));
    }
    updatePlayButtons();

    controls.onStopMic = [this] { stopActivity(); };
    controls.clearButton.onClick = [this] { clear(); };
    // A new output while a row plays becomes that row's own.
    controls.onOutputChosen = [this]
    {
        const auto playing = controls.playingRow();
        if (playing < 0 || playing >= (int) rows.size())
            return;
        // A negative value means all outputs; others count from 0.
        rows[(size_t) playing].savedOutput = controls.outputIndex;
        updateValueTexts();
        repaint();
    };
}

LRLevelPanel::~LRLevelPanel()
{
    stopActivity();
}

int LRLevelPanel::findRow (const juce::String& id) const
{
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == id)
            return (int) i;
    return -1;
}

// Rows without a saved level are left out. savedOn is the output the level was measured on, which
// can differ from the row's present choice.
std::vector<SavedLevel> LRLevelPanel::savedLevels() const
{
    std::vector<SavedLevel> list;
    for (const auto& row : rows)
        if (row.hasSaved)
            list.push_back ({ row.id, row.saved, row.savedOn, row.name });
    return list;
}

// A playing row shows its live level even if it has a saved one, and no value while the controls
// still report it as measuring. An idle row prefers its saved level to the last one measured.
float LRLevelPanel::shownLevel (int i) const
{
    if (i < 0 || i >= (int) rows.size())
        return -120.0f;
    auto& row = rows[(size_t) i];
    if (i == controls.playingRow())
        return controls.isMeasuring (i) ? -120.0f : row.level;
    return row.hasSaved ? row.saved : row.level;
}

void LRLevelPanel::updatePlayButtons()
{
    for (size_t i = 0; i < rows.size(); ++i)
        showPlayState (*rows[i].play, (int) i == controls.playingRow(), "Play " + rows[i].name, "Stop " + rows[i].name);
}

// Also reached by a click on the row that plays, whose button then reads "Stop"; its output choice
// is left alone in that case.
void LRLevelPanel::playRow (const juce::String& id)
{
    const auto i = findRow (id);
    if (i < 0)
        return;
    // Each row plays on its own output choice.
    if (i != controls.playingRow())
        controls.showOutput (rows[(size_t) i].savedOutput);
    controls.playOrStop (i);
    updatePlayButtons();
    updateValueTexts();
    repaint();
}

void LRLevelPanel::saveRow (const juce::String& id)
{
    for (size_t i = 0; i < rows.size(); ++i)
    {
        auto& row = rows[i];
        if (row.id != id)
            continue;
        // Only a full window of this row's own noise may be stored.
        if ((int) i == controls.playingRow())
        {
            // If no level is ready, nothing is saved and an earlier saved level stays. An idle row
            // skips this and saves the level last measured, together with the output noted at that
            // time.
            if (! controls.takeLevel (row.level))
                continue;
            row.levelOutput = controls.probe.playingOutput();
        }
        row.saved = row.level;
        row.savedOn = row.levelOutput;
        row.hasSaved = true;
    }
    updateValueTexts();
    repaint();
}

// Forgets levels only: each row keeps its output choice, and a playing row goes on and gets new
// levels from the timer.
void LRLevelPanel::clear()
{
    for (auto& row : rows)
    {
        row.hasSaved = false;
        row.saved = -120.0f;
        row.level = -120.0f;
        row.value->setText ("--", juce::dontSendNotification);
    }
    repaint();
}

void LRLevelPanel::stopActivity()
{
    if (! controls.stopMic())
        return;
    updatePlayButtons();
    repaint();
}

void LRLevelPanel::updateValueTexts()
{
    for (int i = 0; i < (int) rows.size(); ++i)
    {
        const auto v = shownLevel (i);
        // The threshold lies a little above -120, so the "no value" mark is caught without
        // comparing floats for equality. A level of -23.46 reads "-23.5 dB".
        rows[(size_t) i].value->setText (v <= -119.0f ? juce::String ("--") : juce::String (v, 1) + " dB",
                                         juce::dontSendNotification);
    }
}

void LRLevelPanel::timerCallback()
{
    const auto playing = controls.playingRow();
    if (playing >= 0 && playing < (int) rows.size())
    {
        auto& row = rows[(size_t) playing];
        // The level and the output it was heard on are updated together, so that a later save
        // cannot pair them wrongly.
        if (controls.takeLevel (row.level))
            row.levelOutput = controls.probe.playingOutput();
    }
    updateValueTexts();

    if (controls.readMicSpectrum (micSpectrum))
    {
        spectrum->sampleRate = controls.probe.sampleRate();
        spectrum->setTrace (0, micSpectrum, Palette::cyan, "Mic", true, false);
    }
    repaint();
}

// With a height of 700 the chart is 262 px, the first row starts at 70 + 262 + 16 = 348 and the
// sixth at 348 + 5 * 58 = 638; its 50 px card ends at 688, 12 px above the bottom. The 16 px gap
// shrinks if the chart leaves less.
int LRLevelPanel::rowTop (int i) const
{
    const int h = std::max (0, getHeight() - 24);
    const int r = h - 58;
    return 70 + chartHeight() + std::min (r - chartHeight(), 16) + rowPitch() * i;
}

int LRLevelPanel::rowPitch() const
{
    // 58 px from one row to the next, closing up to 46 (the cards then 44 px high and 2 px
    // apart) where the screen is too low for the chart's 148 px (a plot of 100 px) and six
    // rows at full spacing.
    const int n = std::max (1, (int) rows.size() - 1);
    // Takes off the bottom margin, the chart's top, its low-screen height, the gap and the last
    // card. A height of 520 leaves 230 for five steps, exactly 46.
    const int room = getHeight() - 12 - 70 - 148 - 16 - 44;
    return juce::jlimit (46, 58, room / n);
}

int LRLevelPanel::cardHeight() const
{
    return std::min (50, rowPitch() - 2);
}

int LRLevelPanel::chartHeight() const
{
    // The chart gives way to the six rows, so that they stay inside the screen down to
    // the smallest window; it keeps at least 120 px (as far as there is room).
    const int h = std::max (0, getHeight() - 24);
    // The space from the chart's top at 70 down to the 12 px bottom margin.
    const int r = h - 58;
    const int rowsHeight = 16 + rowPitch() * ((int) rows.size() - 1) + cardHeight();
    // The chart wants 46 % of the space, but at least 200 px, and yields to the rows down to 148.
    // At a height of 700: min (618, 284, 262) = 262.
    return std::max (0, std::min ({ r, std::max (200, (int) (0.46 * r)), std::max (148, r - rowsHeight) }));
}

void LRLevelPanel::resized()
{
    const int w = std::max (0, getWidth() - 24);
    const int h = std::max (0, getHeight() - 24);
    controls.layOut ({ 12, 12, w, std::min (h, 46) });

    spectrum->setBounds (12, 70, w, chartHeight());

    const int o = std::max (getWidth() - 48, 0);
    const int inset = (cardHeight() - 34) / 2;   // 8 in a 50 px card
    for (int i = 0; i < (int) rows.size(); ++i)
    {
        auto& row = rows[(size_t) i];
        // The 8 taken off here is added back below, so the 34 px buttons are centred in the card
        // at any card height.
        const int t = rowTop (i) + inset - 8;
        const int playW = std::min (o, 180);
        row.play->setBounds (24, t + 8, playW, 34);
        const int saveW = std::max (0, std::min (o - playW, 84));
        row.save->setBounds (getWidth() - 24 - saveW, t + 8, saveW, 34);
        const int left = std::max (0, o - playW - saveW);
        // The value gets what the two buttons leave over, less a 12 px gap, so it is the first to
        // shrink in a narrow window.
        const int valueW = std::max (0, std::min (left - 12, 150));
        row.value->setBounds (row.save->getX() - 12 - valueW, t + 8, valueW, 20);
    }
}

void LRLevelPanel::paint (juce::Graphics& g)
{
    g.fillAll (Palette::black);
    const int o = std::max (getWidth() - 48, 0);
    for (int i = 0; i < (int) rows.size(); ++i)
    {
        auto& row = rows[(size_t) i];
        const juce::Colour colour (row.colour);
        const auto top = (float) rowTop (i);
        const auto card = (float) cardHeight();
        const auto t = top + card / 2.0f - 25.0f;   // the card's contents, centred as in a 50 px card
        g.setColour (Palette::surface);
        g.fillRoundedRectangle (12.0f, top, (float) getWidth() - 24.0f, card, 12.0f);
        g.setColour (Palette::lineGrey.withAlpha ((juce::uint8) 0x8c));
        g.drawRoundedRectangle (12.5f, top + 0.5f, (float) getWidth() - 25.0f, card - 1.0f, 12.0f, 1.0f);

        // Mirrors the widths in resized, each with a 12 px gap: 180 for play, 84 for save, 150 for
        // the value. At a width of 600 the bar gets 552 - 192 - 96 - 162 = 102 px. Change both
        // places together.
        const int a = std::min (o, 192);
        const int m = o - a - std::min (o - a, 96);
        const auto barW = (float) (m - std::min (m, 162));
        const juce::Rectangle<float> track ((float) (24 + a), t + 16.0f, barW, 18.0f);
        g.setColour (Palette::trackGrey);
        g.fillRoundedRectangle (track, 9.0f);
        const auto f = juce::jlimit (0.0f, 1.0f, (shownLevel (i) + 60.0f) / 60.0f);
        if (f > 0.001f)
        {
            // At least as wide as the track is high, so that the rounded ends keep their shape at
            // low levels.
            const auto fill = track.withWidth (std::max (f * barW, 18.0f));
            g.setGradientFill (juce::ColourGradient (colour.withBrightness (std::min (1.0f, colour.getBrightness() * 0.85f)),
                                                     fill.getX(), 0.0f,
                                                     colour.withBrightness (std::min (1.0f, colour.getBrightness() * 1.15f)),
                                                     fill.getRight(), 0.0f, false));
            g.fillRoundedRectangle (fill, 9.0f);
        }
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x59));
        // Two thirds of the -60..0 dB scale, a mark at -20 dB.
        g.fillRect (juce::Rectangle<float> (track.getX() + barW * 0.6666667f, t + 13.0f, 1.0f, 24.0f));

        if (row.hasSaved)
        {
            g.setColour (Palette::green);
            g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 11.5f, juce::Font::plain));
            const auto vb = row.value->getBounds();
            g.drawText ("saved  Out " + (row.savedOutput < 0 ? juce::String ("All") : juce::String (row.savedOutput + 1)),
                        juce::Rectangle<int> (vb.getX(), vb.getBottom(), vb.getWidth(), 16), juce::Justification::centredRight,
                        false);
        }
    }
}
