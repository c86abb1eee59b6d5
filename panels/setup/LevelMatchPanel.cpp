/*
 * Compares the loudness of car speaker channels one by one: a row plays noise, the microphone
 * level is read back, and the level can be saved and set against a reference row. The rows are
 * built from the enabled channel set, and their buttons call back by channel id. The timer copies
 * fresh measurements from the controls into the playing row, and painting derives its numbers,
 * bars and differences from the rows. The playing row and the reference are both held as indexes
 * into the row list, so a rebuild must silence the noise and look the reference up again.
 */
#include "panels/setup/LevelMatchPanel.h"
#include "panels/common/Palette.h"

#include "engine/tuning/DifferenceSeverity.h"
#include "engine/audio/SpeakerChannels.h"
#include "panels/common/ButtonStyling.h"

#include <algorithm>
#include <map>

namespace
{
    // The pitch is 4 px larger than the height, which leaves the gap between two cards. Painting
    // and button placement both use this pair, so a change here moves the cards and their buttons
    // together.
    constexpr int rowPitch = 56;
    constexpr int rowHeight = 52;
}

LevelMatchPanel::LevelMatchPanel (AudioEngine& e) : engine (e)
{
    spectrum = std::make_unique<SpectrumDisplay>();
    spectrum->sampleRate = 48000.0;
    spectrum->setDbRange (-90.0f, 15.0f);
    addAndMakeVisible (*spectrum);

    listContent = std::make_unique<ListContent> (*this);
    // The false keeps ownership with listContent's unique_ptr; the viewport must not delete it.
    viewport.setViewedComponent (listContent.get(), false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    // The panel starts with the whole table enabled, so it is usable before setEnabledChannels is
    // called.
    for (auto& c : levelMatchChannelTable)
        enabledChannels.insert (c.id);
    rebuildChannelList();

    controls.onStopMic = [this] { stopActivity(); };
    controls.clearButton.onClick = [this] { clear(); };
    controls.onOutputChosen = [this]
    {
        if (isPlaying())
            repaintAll();
    };

    refLabel.setColour (juce::Label::textColourId, Palette::dimText);
    addAndMakeVisible (refLabel);
}

LevelMatchPanel::~LevelMatchPanel()
{
    // Stopping comes first because stopActivity may repaint listContent and touch the row buttons,
    // which still exist here.
    stopActivity();
    // listContent is declared after the viewport and so is destroyed before it; detaching it keeps
    // the viewport from holding a component that is gone.
    viewport.setViewedComponent (nullptr, false);
}

int LevelMatchPanel::findRow (const juce::String& id) const
{
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == id)
            return (int) i;
    return -1;
}

std::vector<SavedLevel> LevelMatchPanel::savedLevels() const
{
    std::vector<SavedLevel> list;
    for (const auto& row : rows)
        if (row.hasSaved)
            list.push_back ({ row.id, row.savedDb, row.savedOutput, row.name });
    return list;
}

void LevelMatchPanel::setEnabledChannels (const std::set<juce::String>& ids)
{
    // The caller may pass the panel's own set after editing it in place; then there is nothing to
    // copy, but the rows are still rebuilt.
    if (&ids != &enabledChannels)
        enabledChannels = ids;
    rebuildChannelList();
}

void LevelMatchPanel::rebuildChannelList()
{
    // The levels and the reference of channels that stay active are kept.
    std::map<juce::String, Row> kept;
    // The reference is remembered by id because its index can shift: with rows A, B, C and C as
    // reference (index 2), disabling A puts C at index 1.
    const auto refId = refIndex >= 0 && refIndex < (int) rows.size() ? rows[(size_t) refIndex].id : juce::String();
    // The three button slots are left empty: the old buttons go away with rows.clear() and the new
    // rows get their own.
    for (auto& row : rows)
        kept[row.id] = Row { row.id, row.name, row.colour, row.currentDb, row.savedDb, row.hasSaved, {}, {}, {},
                             row.currentOutput, row.savedOutput };

    rows.clear();
    refIndex = -1;
    // playingRow() is an index into the old list; left standing, it could mark a different channel
    // as playing after the rebuild.
    controls.silence();

    // Walking the table instead of the set gives the rows the table's order, not the sorted order
    // of the ids.
    for (auto& c : levelMatchChannelTable)
    {
        if (enabledChannels.count (c.id) == 0)
            continue;
        Row row;
        row.id = c.id;
        row.name = c.name;
        row.colour = c.colour;
        if (auto k = kept.find (c.id); k != kept.end())
        {
            row.currentDb = k->second.currentDb;
            row.savedDb = k->second.savedDb;
            row.hasSaved = k->second.hasSaved;
            row.currentOutput = k->second.currentOutput;
            row.savedOutput = k->second.savedOutput;
        }
        row.play = std::make_unique<juce::TextButton> ("Play");
        row.save = std::make_unique<juce::TextButton> ("Save");
        row.ref = std::make_unique<juce::TextButton> ("Ref");
        row.ref->setColour (juce::TextButton::buttonOnColourId, Palette::purple);
        // The handlers capture the id by value. A pointer to the row would go stale when the
        // vector grows or is rebuilt, and an index could then mean another channel.
        const auto id = c.id;
        row.play->onClick = [this, id] { playRow (id); };
        row.save->onClick = [this, id] { saveRow (id); };
        row.ref->onClick = [this, id] { refRow (id); };
        listContent->addAndMakeVisible (*row.play);
        listContent->addAndMakeVisible (*row.save);
        listContent->addAndMakeVisible (*row.ref);
        if (c.id == refId)
        {
            // The size is read before the push, so it is the index this row is about to get.
            refIndex = (int) rows.size();
            row.ref->setToggleState (true, juce::dontSendNotification);
        }
        rows.push_back (std::move (row));
    }
    updatePlayButtons();
    // The panel's own size has not changed, so JUCE would not call this by itself; without it the
    // new buttons would have no bounds and the list would keep its old height.
    resized();
    listContent->repaint();
}

void LevelMatchPanel::updatePlayButtons()
{
    for (size_t i = 0; i < rows.size(); ++i)
        showPlayState (*rows[i].play, (int) i == controls.playingRow(), "Play", "Stop");
}

void LevelMatchPanel::playRow (const juce::String& id)
{
    const auto i = findRow (id);
    if (i < 0)
        return;
    controls.playOrStop (i);
    // The buttons are set from playingRow() after the call, so they show what the controls ended
    // up doing, not what the click asked for.
    updatePlayButtons();
    repaintAll();
}

void LevelMatchPanel::saveRow (const juce::String& id)
{
    for (size_t i = 0; i < rows.size(); ++i)
    {
        auto& row = rows[i];
        if (row.id != id)
            continue;
        // Only a full window of this row's own noise may be stored.
        if ((int) i == controls.playingRow())
        {
            // Without a full window the row is left untouched, so an earlier saved level survives
            // a Save pressed too soon.
            if (! controls.takeLevel (row.currentDb))
                continue;
            row.currentOutput = controls.probe.playingOutput();
        }
        // A row that is not playing stores the last level it measured. The output travels with the
        // level, so savedLevels() reports where that level was taken.
        row.savedDb = row.currentDb;
        row.savedOutput = row.currentOutput;
        row.hasSaved = true;
    }
    repaintAll();
}

void LevelMatchPanel::refRow (const juce::String& id)
{
    const auto i = findRow (id);
    if (i < 0)
        return;
    // Pressing Ref on the current reference removes it: with refIndex 2, a press on row 2 gives -1
    // and a press on row 0 gives 0. The loop below then lights at most one button.
    refIndex = i == refIndex ? -1 : i;
    for (size_t k = 0; k < rows.size(); ++k)
        rows[k].ref->setToggleState ((int) k == refIndex, juce::dontSendNotification);
    repaintAll();
}

void LevelMatchPanel::clear()
{
    for (auto& row : rows)
    {
        // The live level is kept, so after a clear a row falls back to showing its last
        // measurement.
        row.hasSaved = false;
        row.savedDb = -120.0f;
        row.ref->setToggleState (false, juce::dontSendNotification);
    }
    refIndex = -1;
    repaintAll();
}

void LevelMatchPanel::stopActivity()
{
    // When the controls report nothing to stop, the rows already show the right state and no
    // repaint is needed.
    if (! controls.stopMic())
        return;
    updatePlayButtons();
    repaintAll();
}

void LevelMatchPanel::repaintAll()
{
    repaint();
    listContent->repaint();
}

void LevelMatchPanel::timerCallback()
{
    if (isPlaying())
    {
        auto& row = rows[(size_t) controls.playingRow()];
        // The output is noted just when a level was taken, so the two describe the same
        // measurement.
        if (controls.takeLevel (row.currentDb))
            row.currentOutput = controls.probe.playingOutput();
    }

    if (refIndex < 0 || refIndex >= (int) rows.size())
        refLabel.setText ({}, juce::dontSendNotification);
    else
    {
        auto& r = rows[(size_t) refIndex];
        // A saved reference shows its frozen level, since that is the value the differences are
        // worked from; an unsaved one shows its live level.
        refLabel.setText ("Ref: " + r.name + "  " + juce::String (r.hasSaved ? r.savedDb : r.currentDb, 1) + " dBFS",
                          juce::dontSendNotification);
    }

    if (controls.readMicSpectrum (micSpectrum))
    {
        spectrum->sampleRate = controls.probe.sampleRate();
        spectrum->setTrace (0, micSpectrum, Palette::cyan, "Mic", true, false);
    }
    repaintAll();
}

float LevelMatchPanel::shownDb (int i) const
{
    if (i < 0 || i >= (int) rows.size())
        return -120.0f;
    auto& row = rows[(size_t) i];
    // A saved level wins even while its row plays again. Without one, a row still filling its
    // window returns -120, which levelText turns into dashes instead of an old number.
    return row.hasSaved ? row.savedDb : (controls.isMeasuring (i) ? -120.0f : row.currentDb);
}

juce::String LevelMatchPanel::levelText (float db)
{
    // The limit sits just above the -120 start value, so no exact float comparison is needed:
    // -119.0 gives dashes, -118.9 gives its number.
    return db <= -119.0f ? juce::String ("--") : juce::String (db, 1);
}

LevelMatchPanel::DifferenceText LevelMatchPanel::differenceText (int i) const
{
    if (i < 0 || i >= (int) rows.size())
        return {};
    auto& row = rows[(size_t) i];
    // Both sides must be saved, because a live level would make the difference drift. A row at
    // -18.5 against a reference at -20.0 gives "+1.5"; at -21.5 it gives "-1.5", the minus coming
    // from the number itself.
    if (refIndex >= 0 && i != refIndex && row.hasSaved && rows[(size_t) refIndex].hasSaved)
    {
        const auto d = row.savedDb - rows[(size_t) refIndex].savedDb;
        juce::Colour colour = Palette::red;
        switch (differenceSeverity (d))
        {
            case DifferenceSeverity::good: colour = Palette::green; break;
            case DifferenceSeverity::warning: colour = Palette::orange; break;
            case DifferenceSeverity::bad: break;
        }
        return { juce::String (d >= 0.0f ? "+" : "") + juce::String (d, 1), colour };
    }
    if (refIndex >= 0 && i != refIndex && ! row.hasSaved)
        return {};
    // Reached by a saved reference, by a saved row when there is no reference, and by a saved row
    // whose reference has not been saved yet.
    if (row.hasSaved)
        return { "saved", Palette::dimText };
    return {};
}

void LevelMatchPanel::paint (juce::Graphics& g)
{
    g.fillAll (Palette::black);
}

void LevelMatchPanel::resized()
{
    auto area = getLocalBounds().reduced (12);
    auto strip = controls.layOut (area.removeFromTop (std::min (area.getHeight(), 46)));
    strip.removeFromLeft (12);
    refLabel.setBounds (strip);

    area.removeFromTop (std::min (12, area.getHeight()));
    const int r = area.getHeight();
    // The chart keeps a plot of at least 100 px (its axes take 48 px): the channel rows
    // above it scroll.
    const int s = std::min (r, juce::jlimit (150, 220, r / 3));
    spectrum->setBounds (area.removeFromBottom (s));
    area.removeFromBottom (std::min (12, area.getHeight()));
    viewport.setBounds (area);

    // The viewport must have its bounds before this is read, as the width depends on them and on
    // the scroll bar.
    const int w = std::max (1, viewport.getMaximumVisibleWidth());
    listContent->setSize (w, std::max (rowPitch * (int) rows.size(), viewport.getHeight()));
    for (size_t i = 0; i < rows.size(); ++i)
    {
        // Painting uses the same layoutRow, so the buttons land in the space left for them. They
        // need 72 + 8 + 66 + 8 + 58 = 212 of the 220 px.
        auto b = layoutRow ({ 0, rowPitch * (int) i, w, rowHeight }).buttons;
        auto& row = rows[i];
        row.play->setBounds (b.removeFromLeft (std::min (72, b.getWidth())));
        b.removeFromLeft (std::min (8, b.getWidth()));
        row.save->setBounds (b.removeFromLeft (std::min (66, b.getWidth())));
        b.removeFromLeft (std::min (8, b.getWidth()));
        row.ref->setBounds (b.removeFromLeft (std::min (58, b.getWidth())));
    }
}

// Cuts the fixed parts from both ends and gives the bar what remains. A 700 px row has 676 inside
// its margins and ends with a 76 px bar. Each cut is limited to the width left, so in a narrow row
// the later parts shrink to nothing instead of overlapping.
LevelMatchPanel::RowLayout LevelMatchPanel::layoutRow (juce::Rectangle<int> r)
{
    RowLayout l;
    auto inner = r.reduced (12, 8);
    l.stripe = { r.getX() + 12, r.getY() + 12, std::min (inner.getWidth(), 6), std::max (0, r.getHeight() - 24) };
    inner.removeFromLeft (std::min (inner.getWidth(), 6 + 12));
    l.name = inner.removeFromLeft (std::min (150, inner.getWidth()));
    auto rest = inner;
    rest.removeFromLeft (std::min (8, rest.getWidth()));
    l.buttons = rest.removeFromRight (std::min (220, rest.getWidth()));
    rest.removeFromRight (std::min (12, rest.getWidth()));
    l.difference = rest.removeFromRight (std::min (88, rest.getWidth()));
    l.level = rest.removeFromRight (std::min (96, rest.getWidth()));
    rest.removeFromRight (std::min (8, rest.getWidth()));
    l.bar = rest;
    return l;
}

void LevelMatchPanel::ListContent::paint (juce::Graphics& g)
{
    const auto mono = juce::Font::getDefaultMonospacedFontName();
    for (size_t i = 0; i < panel.rows.size(); ++i)
    {
        auto& row = panel.rows[i];
        const juce::Colour colour (row.colour);
        const juce::Rectangle<int> rect (0, rowPitch * (int) i, getWidth(), rowHeight);
        const auto l = layoutRow (rect);
        const bool isPlaying = (int) i == panel.controls.playingRow();
        const bool isRef = (int) i == panel.refIndex;

        g.setColour (Palette::surface);
        g.fillRoundedRectangle (rect.toFloat(), 12.0f);
        if (isPlaying)
        {
            g.setColour (colour.withAlpha ((juce::uint8) 0x24));
            g.fillRoundedRectangle (rect.toFloat(), 12.0f);
            g.setColour (colour.withAlpha ((juce::uint8) 0xb2));
            g.drawRoundedRectangle (rect.toFloat().reduced (0.5f), 12.0f, 1.4f);
        }
        g.setColour (colour);
        g.fillRoundedRectangle (l.stripe.toFloat(), 3.0f);

        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (15.0f, isPlaying || isRef ? juce::Font::bold : juce::Font::plain));
        g.drawText (row.name, l.name, juce::Justification::centredLeft, true);
        if (isRef)
        {
            g.setColour (Palette::accentBlue);
            g.setFont (juce::Font (12.0f, juce::Font::bold));
            auto lower = l.name.withTrimmedTop (l.name.getHeight() / 2);
            g.drawText ("REF", lower, juce::Justification::bottomLeft, false);
        }

        const auto v = panel.shownDb ((int) i);
        const auto bar = l.bar.toFloat();
        const auto gh = std::min (bar.getHeight(), 14.0f);
        const juce::Rectangle<float> track (bar.getX(), bar.getCentreY() - gh / 2.0f, bar.getWidth(), gh);
        g.setColour (Palette::trackGrey);
        g.fillRoundedRectangle (track, gh / 2.0f);
        // Maps -60..0 dB to 0..1, so -20 dB fills two thirds and the -120 of an unmeasured row
        // fills nothing.
        const auto f = juce::jlimit (0.0f, 1.0f, (v + 60.0f) / 60.0f);
        if (f > 0.001f)
        {
            g.setColour (colour);
            // The fill is at least as wide as it is high, or its rounded ends would collapse at
            // low levels.
            g.fillRoundedRectangle (track.withWidth (std::max (f * track.getWidth(), gh)), gh / 2.0f);
        }
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
        // Two thirds of the track is -20 dB on the scale above; this mark must move if that scale
        // changes.
        g.fillRect (juce::Rectangle<float> (track.getX() + track.getWidth() * 0.6666667f, track.getY() - 3.0f, 1.0f, gh + 6.0f));

        g.setColour (row.hasSaved ? juce::Colours::white : Palette::bodyText);
        g.setFont (juce::Font (mono, 16.0f, juce::Font::bold));
        g.drawText (levelText (v), l.level, juce::Justification::centredRight, false);

        const auto d = panel.differenceText ((int) i);
        if (d.text.isNotEmpty())
        {
            g.setColour (d.colour);
            // The font is picked by comparing with the exact word differenceText returns, so the
            // two must change together.
            g.setFont (d.text == "saved" ? juce::Font (12.0f) : juce::Font (mono, 15.0f, juce::Font::bold));
            g.drawText (d.text, l.difference, juce::Justification::centredRight, false);
        }
    }
}
