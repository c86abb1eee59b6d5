/*
 * Edits a crossover and a list of peaking bands for each speaker channel, draws the resulting
 * response and, while the preview is on, runs the same filters in the engine. A control's callback
 * writes into the current channel's setting; updateResponse then works from that setting alone,
 * pushes it to the engine and reports the new curve. Selecting a channel goes the other way and
 * loads the controls silently. The band rows are rebuilt when the channel or the number of bands
 * changes, and a generation count silences callbacks of outdated rows. The preview remembers
 * whether it started the generator, so that it stops only its own sound.
 */
#include "panels/tuning/XoverPanel.h"

#include "engine/audio/SpeakerChannels.h"
#include "panels/common/Palette.h"
#include "platform/Fonts.h"

#include <algorithm>
#include <iterator>

namespace
{
    // The rate the engine runs at; 48 kHz before any device has started.
    double runningRate (const AudioEngine& engine)
    {
        const double rate = engine.sampleRate.load();
        return rate > 0.0 ? rate : 48000.0;
    }

    // Needed for the Korean texts: a juce::String built straight from a char pointer expects plain
    // ASCII.
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    constexpr int numSlopes = 8; // 6 ... 48 dB/oct, combo id k = 6k dB/oct
    struct FamilyChoice { CrossoverDesign::Family family; const char* name; };
    // The order fixes the combo ids: entry k is item k + 1, so Linkwitz-Riley is 1, Butterworth 2
    // and Bessel 3. The resets to id 1 and the fallback id 3 in typeBoxId depend on it.
    constexpr FamilyChoice familyChoices[] { { CrossoverDesign::linkwitzRiley, "Linkwitz-Riley" },
                                             { CrossoverDesign::butterworth, "Butterworth" },
                                             { CrossoverDesign::bessel, "Bessel" } };

    // A corner of 0 stands for a filter that is off: 80 gives "HPF: 80 Hz", 0 gives "HPF: OFF".
    // The cast drops nothing from slider values, which move in whole hertz.
    juce::String cornerText (const char* prefix, float hz)
    {
        return juce::String (prefix) + (hz > 0.0f ? juce::String ((int) hz) + " Hz" : juce::String ("OFF"));
    }

    // Installers type the values they will dial into the car's processor: every control
    // takes a typed value in its box, steps by its interval with the arrow keys (once it
    // has the keyboard focus, which a click gives it), and drags finely while Shift is
    // held (a fifth of the usual speed).
    void makePrecise (juce::Slider& s, int boxWidth)
    {
        s.setTextBoxStyle (juce::Slider::TextBoxRight, false, boxWidth, 24);
        s.setTextBoxIsEditable (true);
        s.setWantsKeyboardFocus (true);
        // These are only the parameters of velocity mode. Plain dragging stays absolute, and
        // holding Shift switches to the slower mode.
        s.setVelocityModeParameters (0.2, 1, 0.0, true, juce::ModifierKeys::shiftModifier);
    }

    // The skew is worked out from the range, so it must follow setRange; it puts 1 kHz at the
    // middle of the track. The value also comes after the range, since the slider limits it to the
    // range in force. With lo = 0 the slider can reach the "off" position; the peaking bands use
    // 20 and have none.
    void setUpFrequencySlider (PreciseSlider& s, double lo, double value)
    {
        s.acceptsKilo = true;
        s.setSliderStyle (juce::Slider::LinearHorizontal);
        s.setRange (lo, 20000.0, 1.0);
        s.setSkewFactorFromMidPoint (1000.0);
        s.setValue (value, juce::dontSendNotification);
        makePrecise (s, 56);
    }

    void setUpSlopeBox (juce::ComboBox& box)
    {
        for (int k = 1; k <= numSlopes; ++k)
            box.addItem (juce::String (6 * k) + " dB/oct", k);
        // Id 4 is 4 x 6 = 24 dB/oct.
        box.setSelectedId (4, juce::dontSendNotification);
    }

    void setUpTypeBox (juce::ComboBox& box)
    {
        for (int k = 0; k < (int) std::size (familyChoices); ++k)
            box.addItem (familyChoices[k].name, k + 1);
        box.setSelectedId (1, juce::dontSendNotification);
    }

    // The type box's item of a family; any other value designs as Bessel and shows so.
    int typeBoxId (CrossoverDesign::Family family)
    {
        for (int k = 0; k < (int) std::size (familyChoices); ++k)
            if (familyChoices[k].family == family)
                return k + 1;
        return 3;
    }

    // The inverse of typeBoxId: id 2 reads entry 1, Butterworth. With nothing selected the id is
    // 0, which falls back to Linkwitz-Riley instead of indexing before the table.
    CrossoverDesign::Family chosenFamily (const juce::ComboBox& box)
    {
        const int id = box.getSelectedId();
        return id >= 1 && id <= (int) std::size (familyChoices) ? familyChoices[id - 1].family : CrossoverDesign::linkwitzRiley;
    }

    // Only multiples of 6 from 6 to 48 have an item: 18 selects id 3, while 20 or 54 leaves the
    // box as it is.
    void showSlope (juce::ComboBox& box, int slope)
    {
        if (slope >= 6 && slope <= 6 * numSlopes && slope % 6 == 0)
            box.setSelectedId (slope / 6, juce::dontSendNotification);
    }
}

//==============================================================================
XoverPanel::PeqRow::PeqRow (int bandIndex, const PeakingBand& band)
    : index (bandIndex)
{
    // Bands count from 0 in the list and from 1 on screen. The sliders below are filled before
    // rebuildPEQRows attaches their callbacks, so building a row never writes to the setting.
    label.setText ("PEQ" + juce::String (bandIndex + 1), juce::dontSendNotification);
    label.setFont (Fonts::sans (9.5f));
    label.setColour (juce::Label::textColourId, Palette::bodyText);
    addAndMakeVisible (label);

    setUpFrequencySlider (freqSlider, 20.0, band.freqHz);

    gainSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    gainSlider.setRange (-12.0, 12.0, 0.1);
    gainSlider.setValue (band.gainDb, juce::dontSendNotification);
    makePrecise (gainSlider, 48);

    qSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    qSlider.setRange (0.3, 10.0, 0.1);
    qSlider.setValue (band.q, juce::dontSendNotification);
    makePrecise (qSlider, 40);

    for (auto* s : { &freqSlider, &gainSlider, &qSlider })
        addAndMakeVisible (*s);
    addAndMakeVisible (removeButton);
}

void XoverPanel::PeqRow::resized()
{
    label.setBounds (0, 0, 42, 24);
    freqSlider.setBounds (44, 0, 190, 24);
    gainSlider.setBounds (238, 0, 150, 24);
    qSlider.setBounds (392, 0, 120, 24);
    removeButton.setBounds (516, 0, 24, 24);
}

//==============================================================================
XoverPanel::XoverPanel (AudioEngine& e)
    : engine (e),
      display (std::make_unique<SpectrumDisplay>())
{
    display->sampleRate = 48000.0;
    display->setDbRange (-60.0f, 10.0f);
    addAndMakeVisible (*display);
    // The device manager reports device changes, which may bring a new sample rate and with it a
    // different response. The destructor must remove this listener again.
    engine.deviceManager.addChangeListener (this);

    for (const auto& channel : shortNameChannelTable)
    {
        auto button = std::make_unique<juce::TextButton> (channel.name);
        // A click does not flip the button itself; selectChannel sets all toggle states, so the
        // highlight always follows currentChannel.
        button->setClickingTogglesState (false);
        button->setColour (juce::TextButton::buttonOnColourId, Palette::accentBlue);
        const juce::String id = channel.id;
        button->onClick = [this, id] { selectChannel (id); };
        addAndMakeVisible (*button);
        // channelButtons and channelIds are filled in step: index i means the same channel in
        // both, which selectChannel and setEnabledChannels depend on.
        channelButtons.push_back (std::move (button));
        channelIds.push_back (id);
        settings[id] = ChannelSetting();
    }

    // Both corners range from 0, so that each filter can be switched off from its slider.
    setUpFrequencySlider (hpFreqSlider, 0.0, 0.0);
    setUpFrequencySlider (lpFreqSlider, 0.0, 0.0);
    for (auto* s : { &hpFreqSlider, &lpFreqSlider })
    {
        addAndMakeVisible (*s);
        s->reportRefusalsTo (statusLabel);
    }
    hpFreqSlider.onValueChange = [this]
    {
        if (currentChannel.isEmpty())
            return;
        const float v = (float) hpFreqSlider.getValue();
        hpLabel.setText (cornerText ("HPF: ", v), juce::dontSendNotification);
        // The setting must be written before updateResponse, which reads the setting and not the
        // slider.
        current().hpHz = v;
        updateResponse();
    };
    lpFreqSlider.onValueChange = [this]
    {
        if (currentChannel.isEmpty())
            return;
        const float v = (float) lpFreqSlider.getValue();
        lpLabel.setText (cornerText ("LPF: ", v), juce::dontSendNotification);
        current().lpHz = v;
        updateResponse();
    };

    hpLabel.setColour (juce::Label::textColourId, Palette::softBlue);
    lpLabel.setColour (juce::Label::textColourId, Palette::softRed);
    addAndMakeVisible (hpLabel);
    addAndMakeVisible (lpLabel);

    setUpSlopeBox (hpSlopeBox);
    setUpSlopeBox (lpSlopeBox);
    setUpTypeBox (hpTypeBox);
    setUpTypeBox (lpTypeBox);
    hpSlopeBox.onChange = [this]
    {
        if (currentChannel.isEmpty())
            return;
        // Turns the item id back into a slope: id 4 stores 24 dB/oct.
        current().hpSlope = 6 * hpSlopeBox.getSelectedId();
        updateResponse();
    };
    lpSlopeBox.onChange = [this]
    {
        if (currentChannel.isEmpty())
            return;
        current().lpSlope = 6 * lpSlopeBox.getSelectedId();
        updateResponse();
    };
    hpTypeBox.onChange = [this]
    {
        if (currentChannel.isEmpty())
            return;
        current().hpType = chosenFamily (hpTypeBox);
        updateResponse();
    };
    lpTypeBox.onChange = [this]
    {
        if (currentChannel.isEmpty())
            return;
        current().lpType = chosenFamily (lpTypeBox);
        updateResponse();
    };
    for (auto* box : { &hpSlopeBox, &hpTypeBox, &lpSlopeBox, &lpTypeBox })
        addAndMakeVisible (*box);

    resetButton.onClick = [this] { resetChannel(); };
    addBandButton.onClick = [this] { addBand(); };
    // The state shown is set from togglePreview and stopActivity, so the button is also right when
    // the preview ends by something other than a click on it.
    previewButton.setClickingTogglesState (false);
    previewButton.setColour (juce::TextButton::buttonOnColourId, Palette::green);
    previewButton.onClick = [this] { togglePreview(); };
    addAndMakeVisible (resetButton);
    addAndMakeVisible (addBandButton);
    addAndMakeVisible (previewButton);

    statusLabel.setColour (juce::Label::textColourId, Palette::orange);
    addAndMakeVisible (statusLabel);

    // The false leaves ownership of the container with this panel; the viewport must not delete a
    // member.
    peqViewport.setViewedComponent (&peqContainer, false);
    peqViewport.setScrollBarsShown (true, false);
    addAndMakeVisible (peqViewport);

    // Comes last because it loads the controls, builds the band rows and draws the response, all
    // of which have to be set up by then.
    selectChannel ("fl_tw");
}

XoverPanel::~XoverPanel()
{
    // Listening ends first, so that no device change reaches a panel that is being taken down.
    // stopActivity then switches off the engine's crossover stage if the preview is still on.
    engine.deviceManager.removeChangeListener (this);
    stopActivity();
    peqViewport.setViewedComponent (nullptr, false);
    peqRows.clear();
}

//==============================================================================
void XoverPanel::selectChannel (const juce::String& id)
{
    // Has to be set before the calls below, which all work on the current channel's setting.
    currentChannel = id;
    for (size_t i = 0; i < channelButtons.size(); ++i)
        channelButtons[i]->setToggleState (channelIds[i] == id, juce::dontSendNotification);

    // Loads without notifications; otherwise each control would write back into the setting and
    // recompute the response while the others still show the previous channel.
    loadControls (current());
    statusLabel.setText ({}, juce::dontSendNotification);
    rebuildPEQRows();
    updateResponse();
}

void XoverPanel::loadControls (const ChannelSetting& s)
{
    hpFreqSlider.setValue (s.hpHz, juce::dontSendNotification);
    lpFreqSlider.setValue (s.lpHz, juce::dontSendNotification);
    hpLabel.setText (cornerText ("HPF: ", s.hpHz), juce::dontSendNotification);
    lpLabel.setText (cornerText ("LPF: ", s.lpHz), juce::dontSendNotification);
    showSlope (hpSlopeBox, s.hpSlope);
    showSlope (lpSlopeBox, s.lpSlope);
    hpTypeBox.setSelectedId (typeBoxId (s.hpType), juce::dontSendNotification);
    lpTypeBox.setSelectedId (typeBoxId (s.lpType), juce::dontSendNotification);
}

void XoverPanel::rebuildPEQRows()
{
    // Outdates every callback of the existing rows before they are destroyed; the new rows capture
    // the new number.
    ++rowGeneration;
    for (auto& row : peqRows)
        peqContainer.removeChildComponent (row.get());
    peqRows.clear();

    if (currentChannel.isNotEmpty())
    {
        const auto& peq = current().peq;
        for (int i = 0; i < (int) peq.size(); ++i)
        {
            auto row = std::make_unique<PeqRow> (i, peq[(size_t) i]);
            // The pointer stays valid when the unique_ptr moves into peqRows, because the row
            // itself does not move. The callbacks that hold it belong to the row's own sliders.
            auto* r = row.get();
            const int generation = rowGeneration;
            for (auto* s : { &r->freqSlider, &r->gainSlider, &r->qSlider })
            {
                s->onValueChange = [this, r, generation] { onPeqRowChanged (*r, generation); };
                s->reportRefusalsTo (statusLabel);
            }
            // The captured index is right only for the list the row was built from. After band 0
            // of three is removed, the old third row still says 2 while its band has moved to 1;
            // the generation check stops such a click.
            r->removeButton.onClick = [this, i, generation]
            {
                if (generation == rowGeneration)
                    removeBand (i);
            };
            peqContainer.addAndMakeVisible (*r);
            peqRows.push_back (std::move (row));
        }
    }
    layoutPEQRows();
}

void XoverPanel::layoutPEQRows()
{
    // The rows need 540 pixels, where the remove button ends (516 + 24). The minimum of 544, less
    // the 4 taken off below, gives just that; in a narrower viewport the content is wider than the
    // view.
    const int width = std::max (peqViewport.getMaximumVisibleWidth(), 544);
    // Each row takes 26 pixels, 24 for the controls and 2 for the gap: three bands give 2 + 78 =
    // 80, and an empty list keeps a height of 4.
    peqContainer.setSize (width, std::max (4, 2 + 26 * (int) peqRows.size()));
    const int rowWidth = std::max (400, peqContainer.getWidth() - 4);
    for (size_t i = 0; i < peqRows.size(); ++i)
        peqRows[i]->setBounds (0, 2 + 26 * (int) i, rowWidth, 24);
}

// Takes over all three values of the row whichever slider moved, so one handler serves them all.
// Calls from rows of an older generation, or with an index outside the list, change nothing.
void XoverPanel::onPeqRowChanged (PeqRow& row, int generation)
{
    if (generation != rowGeneration || currentChannel.isEmpty())
        return;
    auto& peq = current().peq;
    if (row.index < 0 || row.index >= (int) peq.size())
        return;
    auto& band = peq[(size_t) row.index];
    band.freqHz = (float) row.freqSlider.getValue();
    band.gainDb = (float) row.gainSlider.getValue();
    band.q = (float) row.qSlider.getValue();
    updateResponse();
}

// Appends a band and returns true, or returns false and leaves the list alone when no channel is
// chosen or the limit is reached.
bool XoverPanel::addBand()
{
    if (currentChannel.isEmpty())
        return false;
    auto& s = current();
    if (! canAddPeakingBand (s))
    {
        statusLabel.setText ("Band limit: at most " + juce::String (ChannelSetting::maxPeakingBands)
                                 + " EQ bands per channel",
                             juce::dontSendNotification);
        return false;
    }
    // A peak of 0 dB leaves the response unchanged until its gain is moved.
    s.peq.push_back (PeakingBand { 1000.0f, 0.0f, 1.0f });
    rebuildPEQRows();
    updateResponse();
    return true;
}

void XoverPanel::removeBand (int index)
{
    if (currentChannel.isEmpty())
        return;
    auto& peq = current().peq;
    if (index < 0 || index >= (int) peq.size())
        return;

    peq.erase (peq.begin() + index);
    // A message about the band limit no longer holds once a band is gone.
    statusLabel.setText ({}, juce::dontSendNotification);
    // The rows on screen now stand for the old list: they stop acting until the rebuild,
    // which must not run inside the click handler of a button it destroys.
    ++rowGeneration;
    // The response and the engine follow at once from the shortened list; only the rows on screen
    // wait for the message below.
    updateResponse();

    // The panel may be deleted before the message arrives, in which case the pointer reads null
    // and nothing runs. If the channel has changed meanwhile, the rebuild simply shows the channel
    // then current.
    juce::Component::SafePointer<XoverPanel> safeThis (this);
    juce::MessageManager::callAsync ([safeThis]
    {
        if (safeThis != nullptr)
            safeThis->rebuildPEQRows();
    });
}

void XoverPanel::resetChannel()
{
    if (currentChannel.isEmpty())
        return;
    // Replaced before the sliders move, because their callbacks call updateResponse: the curve
    // they compute then already has the default slopes, types and an empty band list.
    current() = ChannelSetting();
    hpFreqSlider.setValue (0.0, juce::sendNotificationSync);
    lpFreqSlider.setValue (0.0, juce::sendNotificationSync);
    // A slider already at 0 sends nothing: the labels are set here as well.
    hpLabel.setText (cornerText ("HPF: ", 0.0f), juce::dontSendNotification);
    lpLabel.setText (cornerText ("LPF: ", 0.0f), juce::dontSendNotification);
    // Set silently, since the setting has already been replaced: 24 dB/oct and Linkwitz-Riley.
    hpSlopeBox.setSelectedId (4, juce::dontSendNotification);
    lpSlopeBox.setSelectedId (4, juce::dontSendNotification);
    hpTypeBox.setSelectedId (1, juce::dontSendNotification);
    lpTypeBox.setSelectedId (1, juce::dontSendNotification);
    statusLabel.setText ({}, juce::dontSendNotification);
    rebuildPEQRows();
    // Needed even after the slider callbacks: if both corners were already 0 and only bands or
    // slopes had been set, nothing has recomputed the response yet.
    updateResponse();
}

//==============================================================================
void XoverPanel::updateResponse()
{
    if (currentChannel.isEmpty())
        return;

    // Digital filters respond differently at another rate, so the curve is computed for the rate
    // the engine runs at.
    const double fs = runningRate (engine);
    channelResponseCurve (current(), fs, responseFreqs, responseDb);

    // Also serves as the record of the rate the curve was computed for; followRunningRate compares
    // against it.
    display->sampleRate = fs;
    display->setTrace (0, responseDb, juce::Colour (responseColour), "Filter Response", false, false);

    // Does nothing while the preview is off, so an edit then changes only the setting, the chart
    // and whoever listens to onResponseChanged.
    applyToEngine();

    if (onResponseChanged)
        onResponseChanged (responseFreqs, responseDb);
}

// Recomputes only when the rate differs from that of the curve shown: a curve drawn at 48000 is
// redone when the device runs at 44100, while a device change that keeps the rate costs nothing.
// The exact comparison works because both values come from runningRate.
void XoverPanel::followRunningRate()
{
    if (! currentChannel.isEmpty() && display->sampleRate != runningRate (engine))
        updateResponse();
}

void XoverPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    followRunningRate();
}

// Checks the rate again each time the screen is shown, so that the curve does not depend on change
// messages alone.
void XoverPanel::visibilityChanged()
{
    if (isVisible())
        followRunningRate();
}

// The engine gets one set of filters, that of the selected channel. Choosing another channel
// during the preview passes through updateResponse and so switches what is heard.
void XoverPanel::applyToEngine()
{
    if (! previewOn || currentChannel.isEmpty())
        return;
    const auto& s = current();
    engine.setChannelFilters (s.hpHz, s.hpSlope, s.hpType, s.lpHz, s.lpSlope, s.lpType, s.peq);
}

void XoverPanel::togglePreview()
{
    if (previewOn)
    {
        stopActivity();
        return;
    }

    // Must be true before applyToEngine, which otherwise returns without setting the filters.
    previewOn = true;
    previewButton.setToggleState (true, juce::dontSendNotification);
    previewButton.setButtonText ("Preview: ON");

    // The filters first, so that the stage never runs an older design.
    applyToEngine();
    engine.crossoverEnabled = true;

    // Noise is started only when nothing is playing; a signal that is already running is kept and
    // heard through the filters. The flag tells stopActivity which case it was.
    startedGenerator = ! engine.running.load();
    if (startedGenerator)
        engine.setSource (1); // pink noise; resets both analysers
}

void XoverPanel::stopActivity()
{
    // Makes repeated calls harmless: the button, the destructor or any other caller may end the
    // preview, and only the first call touches the engine.
    if (! previewOn)
        return;

    previewOn = false;
    previewButton.setToggleState (false, juce::dontSendNotification);
    previewButton.setButtonText ("Preview");
    engine.crossoverEnabled = false;
    // A signal that was playing before the preview goes on, now without the crossover stage.
    if (startedGenerator)
        engine.stop();
    startedGenerator = false;
}

//==============================================================================
bool XoverPanel::getChannelXover (const juce::String& channelId, ChannelTarget::Band& out) const
{
    const auto it = settings.find (channelId);
    return it != settings.end() && toChannelTargetBand (it->second, out);
}

int XoverPanel::countConfigured() const
{
    // The leading :: reaches the free function; without it the member of the same name would hide
    // it and the call would not compile.
    return ::countConfigured (settings);
}

void XoverPanel::setEnabledChannels (const std::set<juce::String>& ids)
{
    enabledChannels = ids;
    // An empty set shows every button, although refuseToOpen treats it as no channel chosen.
    for (size_t i = 0; i < channelButtons.size(); ++i)
        channelButtons[i]->setVisible (ids.empty() || ids.count (channelIds[i]) > 0);

    // When the selected channel is no longer among the enabled ones, the first enabled one in
    // button order takes over. If no button matches any of the ids, the selection stays.
    if (! ids.empty() && ids.count (currentChannel) == 0)
    {
        for (size_t i = 0; i < channelButtons.size(); ++i)
        {
            if (ids.count (channelIds[i]) > 0)
            {
                selectChannel (channelIds[i]);
                break;
            }
        }
    }
    // Laid out again because the height of the channel buttons depends on how many are visible.
    resized();
}

// nullopt lets the screen open. Otherwise the refusal carries a title, a question offering to go
// to the Channels screen, and that screen's id.
std::optional<ScreenHooks::Refusal> XoverPanel::refuseToOpen() const
{
    if (! enabledChannels.empty())
        return std::nullopt;
    return Refusal { utf8 ("채널 선택 필요"),
                     utf8 ("선택된 채널이 없습니다.\nChannels 화면으로 이동하시겠습니까?"),
                     "channels" };
}

//==============================================================================
void XoverPanel::paint (juce::Graphics& g)
{
    g.fillAll (Palette::black);
}

void XoverPanel::layoutChannelButtons (juce::Rectangle<int> column)
{
    int visible = 0;
    for (auto& b : channelButtons)
        visible += b->isVisible() ? 1 : 0;
    // Also keeps the division below from dividing by zero.
    if (visible == 0)
        return;

    // Shared out over the column, but no taller than a button is drawn well: with one or
    // two channels the rounded buttons would otherwise grow into tall ovals.
    const int h = juce::jlimit (24, maxChannelButtonPitch, (getHeight() - 12) / visible);
    int y = column.getY();
    for (auto& b : channelButtons)
    {
        if (! b->isVisible())
            continue;
        b->setBounds (column.getX(), y, column.getWidth(), h - 2);
        y += h;
    }
}

void XoverPanel::resized()
{
    auto area = getLocalBounds().reduced (6);
    // The max with 0 on the next line covers a panel that has no size yet, where the width less 12
    // is negative.
    const int columnWidth = std::min (getWidth() - 12, 140);
    layoutChannelButtons (area.removeFromLeft (std::max (0, columnWidth)));
    area.removeFromLeft (8);

    // The lower 220 pixels hold three control rows of 34, which leaves 118 for the band list,
    // enough for four full rows. If less height is available, the chart shrinks to nothing first.
    display->setBounds (area.removeFromTop (std::max (0, area.getHeight() - 220)));

    // Captures area by reference, so each call takes the next 34 pixels from the top; the order of
    // the calls is the order on screen.
    auto rowOf = [&area] { auto r = area.removeFromTop (34); return r.reduced (0, 3); };

    auto hp = rowOf();
    hpLabel.setBounds (hp.removeFromLeft (86));
    hpFreqSlider.setBounds (hp.removeFromLeft (156));
    hpSlopeBox.setBounds (hp.removeFromLeft (106).reduced (2, 0));
    hpTypeBox.setBounds (hp.removeFromLeft (126).reduced (2, 0));

    auto lp = rowOf();
    lpLabel.setBounds (lp.removeFromLeft (86));
    lpFreqSlider.setBounds (lp.removeFromLeft (156));
    lpSlopeBox.setBounds (lp.removeFromLeft (106).reduced (2, 0));
    lpTypeBox.setBounds (lp.removeFromLeft (126).reduced (2, 0));

    auto buttons = rowOf();
    resetButton.setBounds (buttons.removeFromLeft (76).reduced (2, 0));
    addBandButton.setBounds (buttons.removeFromLeft (96).reduced (2, 0));
    previewButton.setBounds (buttons.removeFromLeft (96).reduced (2, 0));
    buttons.removeFromLeft (6);
    statusLabel.setBounds (buttons);

    // The viewport needs its bounds first, since layoutPEQRows reads its visible width.
    peqViewport.setBounds (area);
    layoutPEQRows();
}
