/*
 * Turns a stored measurement and target curve into recommended equaliser bands and shows them as a
 * table beside a chart. setMeasured() and setTargetCurve() store copies and update the chart;
 * calculate() passes those copies and the controls' values to calcThread, and the outcome comes
 * back through showResult() or showFailure(). A serial number raised by calculate() ties both ends
 * together, so a superseded outcome is dropped. The bands kept by showResult() are what paint(),
 * copyToClipboard() and apply() read, and they stay in place until a newer result arrives.
 */
#include "panels/tuning/EQRecommendPanel.h"

#include "panels/common/Palette.h"
#include "platform/Fonts.h"

EQRecommendPanel::EQRecommendPanel (AudioEngine& e)
    : engine (e),
      display (std::make_unique<SpectrumDisplay>())
{
    display->sampleRate = 48000.0;
    display->setDbRange (-30.0f, 15.0f);
    addAndMakeVisible (*display);

    calcButton.onClick = [this] { calculate(); };
    addAndMakeVisible (calcButton);

    int id = 1;
    for (int count : EQRecommendation::bandCountChoices)
        bandCountBox.addItem (juce::String (count) + " bands", id++);
    // Ids start at 1 because JUCE keeps 0 for "nothing selected", so id 2 is the second entry of
    // bandCountChoices. currentSettings() subtracts the 1 again.
    bandCountBox.setSelectedId (2, juce::dontSendNotification);
    addAndMakeVisible (bandCountBox);

    targetBox.addItem ("Harman In-Car", EQRecommendation::harmanInCar);
    targetBox.addItem ("Flat", EQRecommendation::flat);
    targetBox.addItem ("Current Target", EQRecommendation::currentTarget);
    addAndMakeVisible (targetBox); // nothing chosen: the in-car target

    // The installed callback outlives this local lambda. It refers to the slider and label passed
    // in, which are members, and to a prefix that is a string literal; a temporary or local buffer
    // passed here would leave it dangling.
    auto setUpGainSlider = [this] (juce::Slider& slider, juce::Label& label, const char* prefix,
                                   double lo, double hi, double value)
    {
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setRange (lo, hi, 0.5);
        // Set before onValueChange is installed, so the label is not written here. Its first text
        // comes from the header and has to match this starting value.
        slider.setValue (value, juce::dontSendNotification);
        slider.onValueChange = [&slider, &label, prefix]
        {
            label.setText (prefix + juce::String (slider.getValue(), 1) + " dB", juce::dontSendNotification);
        };
        label.setColour (juce::Label::textColourId, Palette::bodyText);
        addAndMakeVisible (slider);
        addAndMakeVisible (label);
    };
    setUpGainSlider (minGainSlider, minGainLabel, "Min: ", 0.5, 3.0, 1.0);
    setUpGainSlider (maxGainSlider, maxGainLabel, "Max: ", 3.0, 12.0, 6.0);

    copyButton.onClick = [this] { copyToClipboard(); };
    addAndMakeVisible (copyButton);
    applyButton.onClick = [this] { apply(); };
    addAndMakeVisible (applyButton);

    statusLabel.setColour (juce::Label::textColourId, Palette::dimText);
    addAndMakeVisible (statusLabel);
}

EQRecommendPanel::~EQRecommendPanel()
{
    // A result already queued for the message thread finds its SafePointer null once the panel is
    // gone.
    calcThread.stop();
}

void EQRecommendPanel::setMeasured (const std::vector<float>& freqs, const std::vector<float>& magDb,
                                    const PassBand::Range& range)
{
    measuredRange = range;
    measuredFreqs = freqs;
    measuredDb = magDb;
    if (measuredDb.empty())
        return;

    // The chart's bins then lie on the measured points.
    if (freqs.size() >= 2 && freqs[1] > freqs[0])
        display->sampleRate = ((double) freqs[1] - (double) freqs[0]) * 2.0 * (double) measuredDb.size();
    // For 1025 points up to 24000 Hz the spacing is 23.4375 Hz, so the rate set above is 23.4375 *
    // 2 * 1025 = 48046.875 rather than 48000.
    display->setTrace (0, measuredDb, juce::Colour (measuredColour), "Measured", false, false);
}

void EQRecommendPanel::setTargetCurve (const std::vector<float>& freqs, const std::vector<float>& db)
{
    targetFreqs = freqs;
    targetDb = db;
    if (! db.empty())
        display->setTargetCurve (freqs, db);
}

EQRecommendation::Settings EQRecommendPanel::currentSettings() const
{
    EQRecommendation::Settings s;
    // With nothing selected the id is 0 and the index -1, which the clamp below turns into the
    // first choice. The upper limit 4 relies on bandCountChoices having at least five entries.
    const int countIndex = bandCountBox.getSelectedId() - 1;
    s.maxBands = EQRecommendation::bandCountChoices[juce::jlimit (0, 4, countIndex)];
    s.minDeviationDb = (float) minGainSlider.getValue();
    s.maxGainDb = (float) maxGainSlider.getValue();
    s.target = targetBox.getSelectedId();
    s.range = measuredRange;
    return s;
}

void EQRecommendPanel::calculate()
{
    // Raised before the empty check, so that even a refused request makes an earlier running one
    // fail the serial test in showResult().
    const auto serial = ++calcSerial;
    if (measuredDb.empty())
    {
        shownSerial = serial; // a recommendation still running is no longer wanted
        statusLabel.setText ("No measurement data. Run RTA or Time Alignment first.", juce::dontSendNotification);
        return;
    }

    // Controls and vectors are read here on the message thread and captured by value, so the
    // calculation itself does not touch the panel's members. The job hands the SafePointer on
    // untested; the callAsync callback tests it on the message thread.
    juce::Component::SafePointer<EQRecommendPanel> safe (this);
    calcThread.post ([safe, serial, freqs = measuredFreqs, db = measuredDb, tFreqs = targetFreqs, tDb = targetDb,
                      settings = currentSettings()]
                     {
                         auto result = EQRecommendation::recommend (freqs, db, tFreqs, tDb, settings);
                         juce::MessageManager::callAsync ([safe, serial, result = std::move (result)]() mutable
                         {
                             if (safe != nullptr)
                                 safe->showResult (std::move (result), serial);
                         });
                     },
                     [safe, serial] (const juce::String& reason)
                     {
                         if (safe != nullptr)
                             safe->showFailure (reason, serial);
                     });
}

void EQRecommendPanel::showResult (EQRecommendation::Result result, std::uint64_t serial)
{
    if (serial != calcSerial)
        return; // a later calculation was asked for
    shownSerial = serial;
    // Moved out of the result, so the count in the status text has to come from the member.
    bands = std::move (result.bands);
    display->setTrace (1, result.predictedDb, juce::Colour (predictedColour), "Predicted", false, false);

    juce::String status = juce::String ((int) bands.size()) + " bands calculated";
    if (result.nullsLeft > 0)
        status << "; " << result.nullsLeft << (result.nullsLeft == 1 ? " null" : " nulls") << " left unboosted";
    statusLabel.setText (status, juce::dontSendNotification);
    repaint();
}

void EQRecommendPanel::showFailure (const juce::String& reason, std::uint64_t serial)
{
    if (serial != calcSerial)
        return;
    // A failure ends the pending state but leaves the earlier bands and predicted trace in place.
    shownSerial = serial;
    statusLabel.setText (reason, juce::dontSendNotification);
}

juce::String EQRecommendPanel::copyToClipboard()
{
    const auto text = EQRecommendation::toCsv (bands);
    juce::SystemClipboard::copyTextToClipboard (text);
    return text;
}

void EQRecommendPanel::apply()
{
    if (onApply)
        onApply (bands);
    statusLabel.setText ("Applied " + juce::String ((int) bands.size()) + " bands", juce::dontSendNotification);
}

juce::String EQRecommendPanel::bandRowText (const EQBand& band)
{
    // Below 1 kHz the fraction is cut off, not rounded: 250.9 gives "250". From 1 kHz on, 1500
    // gives "1.5k".
    const juce::String freq = band.freq < 1000.0f ? juce::String ((int) band.freq) + "  "
                                                  : juce::String (band.freq / 1000.0f, 1) + "k ";
    return freq + juce::String (band.gainDb, 1) + "dB  Q" + juce::String (band.q, 1);
}

juce::Rectangle<int> EQRecommendPanel::tableArea() const
{
    // In a 900 x 400 panel the box starts at x 604, is 288 wide and 344 high, and ends 6 px above
    // the bottom edge. jmax keeps the sizes from going negative in a small panel.
    const int left = getWidth() * 2 / 3 + 4;
    return { left, 50, juce::jmax (0, getWidth() - left - 8), juce::jmax (0, getHeight() - 6 - 50) };
}

void EQRecommendPanel::paint (juce::Graphics& g)
{
    g.fillAll (Palette::black);
    if (bands.empty())
        return;

    const auto box = tableArea();
    g.setColour (Palette::surface);
    g.fillRoundedRectangle (box.toFloat(), 16.0f);

    const int x = box.getX() + 12;
    const int w = juce::jmax (0, box.getWidth() - 24);
    g.setFont (Fonts::mono (9.5f));
    g.setColour (Palette::dimText);
    g.drawText ("Freq      Gain    Q", x, 58, w, 14, juce::Justification::centredLeft, false);
    g.setColour (Palette::lineGrey.withAlpha ((juce::uint8) 0x99));
    g.fillRect (x, 76, w, 1);

    int y = 80;
    for (const auto& band : bands)
    {
        // A row needs 14 px and advances by 16, so a box ending at y 394 shows 19 bands. Later
        // ones are missing from the table but are still copied and applied.
        if (y + 14 > box.getBottom())
            break;
        g.setColour (band.gainDb > 0.0f ? Palette::green : Palette::red);
        g.drawText (bandRowText (band), x, y, w, 14, juce::Justification::centredLeft, false);
        y += 16;
    }
}

void EQRecommendPanel::resized()
{
    auto area = getLocalBounds().reduced (8, 0);
    area.removeFromTop (8);

    auto row = area.removeFromTop (34);
    calcButton.setBounds (row.removeFromLeft (106).reduced (2, 2));
    bandCountBox.setBounds (row.removeFromLeft (86).reduced (2, 2));
    targetBox.setBounds (row.removeFromLeft (116).reduced (2, 2));
    minGainSlider.setBounds (row.removeFromLeft (86).reduced (2, 2));
    minGainLabel.setBounds (row.removeFromLeft (68));
    maxGainSlider.setBounds (row.removeFromLeft (86).reduced (2, 2));
    maxGainLabel.setBounds (row.removeFromLeft (80));

    auto second = area.removeFromTop (26);
    copyButton.setBounds (second.removeFromLeft (68).reduced (2, 1));
    applyButton.setBounds (second.removeFromLeft (76).reduced (2, 1));
    // The band table takes the right third from y 50 on.
    statusLabel.setBounds (second.withRight (juce::jmax (second.getX(), getWidth() * 2 / 3)));

    area.removeFromTop (4);
    area.removeFromBottom (8);
    // In a 900 px wide panel the chart spans x 8 to 600, 4 px short of the table. This and
    // tableArea() use the same two-thirds split and have to change together.
    display->setBounds (area.withWidth (getWidth() * 2 / 3 - 8));
}
