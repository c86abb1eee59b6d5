/*
 * Turns a distance for each channel, a reference channel and the air temperature into a delay for
 * each channel. The sliders, the reference box and the button all lead to calculate(), which hands
 * the inputs to computeDistanceDelays, stores the delays in the rows and refreshes the labels. The
 * CSV export reads those stored delays instead of computing again. Rows, reference choices and CSV
 * input share the order of channelNames(), so an index means the same channel in all of them.
 */
#include "panels/setup/DelayCalcPanel.h"
#include "panels/common/Palette.h"

#include "engine/tuning/DifferenceSeverity.h"
#include "panels/common/NumberText.h"

#include <algorithm>

const char* const DelayCalcPanel::referenceWarning
    = "The Ref is not the furthest channel: pick the furthest one as Ref -- negative delays cannot be dialled in";

namespace
{
    juce::Colour severityColour (double value)
    {
        // A bad value leaves the switch and reaches the red return below, which also covers a
        // value matching none of the cases.
        switch (differenceSeverity (value))
        {
            case DifferenceSeverity::good: return Palette::green;
            case DifferenceSeverity::warning: return Palette::orange;
            case DifferenceSeverity::bad: break;
        }
        return Palette::red;
    }
}

const juce::StringArray& DelayCalcPanel::channelNames()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const juce::StringArray names { "FL Tweeter", "FL Midrange", "FL Midwoofer", "FL Woofer",
                                           "FR Tweeter", "FR Midrange", "FR Midwoofer", "FR Woofer",
                                           "RL Tweeter", "RL Woofer", "RR Tweeter", "RR Woofer",
                                           "Sub L", "Sub R", "Center" };
    return names;
}

DelayCalcPanel::DelayCalcPanel (AudioEngine& e) : engine (e)
{
    calculateButton.onClick = [this] { calculate(); };
    copyButton.onClick = [this] { copyCsv(); };
    addAndMakeVisible (calculateButton);
    addAndMakeVisible (copyButton);

    tempSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    tempSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    tempSlider.setRange (-20.0, 60.0, 0.5);
    tempSlider.setValue (20.0, juce::dontSendNotification);
    tempSlider.onValueChange = [this] { temperatureChanged(); };
    addAndMakeVisible (tempSlider);

    tempLabel.setText ("Temp: 20.0 C", juce::dontSendNotification);
    tempLabel.setColour (juce::Label::textColourId, Palette::bodyText);
    addAndMakeVisible (tempLabel);
    soundLabel.setText ("Sound: 343 m/s", juce::dontSendNotification);
    soundLabel.setColour (juce::Label::textColourId, Palette::accentBlue);
    addAndMakeVisible (soundLabel);
    warningLabel.setColour (juce::Label::textColourId, Palette::orange);
    addAndMakeVisible (warningLabel);

    const auto& names = channelNames();
    // Item ids start at 1 because a ComboBox uses 0 for no selection; calculate() subtracts the 1
    // again to get the row index.
    for (int i = 0; i < names.size(); ++i)
        refBox.addItem (names[i], i + 1);
    refBox.setSelectedId (1, juce::dontSendNotification);
    refBox.onChange = [this] { calculate(); };
    addAndMakeVisible (refBox);

    rows.reserve ((size_t) names.size());
    for (int i = 0; i < names.size(); ++i)
    {
        Row row;
        row.name = names[i];
        // Starting distances rise by 5 cm per row, from 100 for the first to 170 for the
        // fifteenth.
        row.distanceCm = 100.0f + 5.0f * (float) i;
        // A distance is typed in the box (cm) or dragged; the box takes a measured value
        // that the track, a few cm per pixel, cannot be set to exactly.
        row.slider = std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft);
        row.slider->setTextBoxStyle (juce::Slider::TextBoxLeft, false, 44, 20);
        row.slider->setRange (0.0, 500.0, 1.0);
        row.slider->setValue (row.distanceCm, juce::dontSendNotification);
        row.nameLabel = std::make_unique<juce::Label> (juce::String(), row.name);
        row.nameLabel->setColour (juce::Label::textColourId, Palette::bodyText);
        row.resultLabel = std::make_unique<juce::Label>();
        row.resultLabel->setColour (juce::Label::textColourId, Palette::accentBlue);
        row.resultLabel->setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 10.5f, juce::Font::plain));
        addAndMakeVisible (*row.nameLabel);
        addAndMakeVisible (*row.slider);
        addAndMakeVisible (*row.resultLabel);
        rows.push_back (std::move (row));
    }
    // The handlers are attached only once all rows exist, since each one runs calculate() over the
    // whole list. They capture the index rather than a reference to the row, and the slider
    // pointer stays valid because the row owns the slider on the heap.
    for (size_t i = 0; i < rows.size(); ++i)
    {
        auto* slider = rows[i].slider.get();
        slider->onValueChange = [this, i, slider]
        {
            rows[i].distanceCm = (float) slider->getValue();
            calculate();
        };
    }

    // Fills in the result texts and the warning for the starting values, as the values set above
    // sent no notification.
    calculate();
}

DelayCalcPanel::~DelayCalcPanel() = default;

void DelayCalcPanel::temperatureChanged()
{
    const auto t = (float) tempSlider.getValue();
    tempLabel.setText ("Temp: " + juce::String (t, 1) + " C", juce::dontSendNotification);
    // The speed comes in metres per millisecond, so 0.343 is shown as 343 m/s.
    soundLabel.setText ("Sound: " + generalNumberText (speedOfSoundMPerMs (t) * 1000.0f) + " m/s",
                        juce::dontSendNotification);
    calculate();
}

void DelayCalcPanel::calculate()
{
    std::vector<float> distances;
    for (auto& row : rows)
        distances.push_back (row.distanceCm);

    // The distances go in row order, and the first reference item, id 1, becomes index 0.
    const auto result = computeDistanceDelays (distances, refBox.getSelectedId() - 1, (float) tempSlider.getValue());
    // The loop stops at the shorter list, so a row for which no delay came back keeps its previous
    // delay and text.
    for (size_t i = 0; i < rows.size() && i < result.delayMs.size(); ++i)
    {
        auto& row = rows[i];
        row.delayMs = result.delayMs[i];
        // Only zero and positive delays need a sign added, as a negative number brings its own:
        // 1.5 reads "add +1.50 ms" and -0.25 reads "add -0.25 ms".
        row.resultLabel->setText (generalNumberText (row.distanceCm) + " cm  |  add " + (row.delayMs >= 0.0f ? "+" : "")
                                      + juce::String (row.delayMs, 2) + " ms",
                                  juce::dontSendNotification);
        row.resultLabel->setColour (juce::Label::textColourId, severityColour (row.delayMs));
    }

    soundLabel.setText ("Sound: " + generalNumberText (result.speedMPerMs * 1000.0f) + " m/s", juce::dontSendNotification);
    // On a line of its own, where it is read whole.
    warningLabel.setText (result.referenceIsFurthest ? juce::String() : juce::String (referenceWarning), juce::dontSendNotification);
    repaint();
}

juce::String DelayCalcPanel::csvText() const
{
    std::vector<float> distances, delays;
    for (auto& row : rows)
    {
        // The delays passed on are the stored values, not the two-decimal texts of the labels, and
        // they are those of the last calculate().
        distances.push_back (row.distanceCm);
        delays.push_back (row.delayMs);
    }
    return distanceDelayCsv (channelNames(), distances, delays);
}

void DelayCalcPanel::copyCsv()
{
    juce::SystemClipboard::copyTextToClipboard (csvText());
}

void DelayCalcPanel::paint (juce::Graphics& g)
{
    g.fillAll (Palette::black);
    g.setColour (Palette::surface);
    g.fillRoundedRectangle (juce::Rectangle<float> (4.0f, 4.0f, (float) getWidth() - 8.0f, (float) getHeight() - 8.0f), 16.0f);
}

void DelayCalcPanel::resized()
{
    auto area = getLocalBounds().reduced (8);
    auto top = juce::Rectangle<int> (area.getX(), 10, area.getWidth(), 36);
    // Each call cuts its slot off the left of what remains, so the order of the calls is the order
    // on screen. The slots add up to 642; in a narrower strip the last controls shrink, down to
    // zero width. A control is 4 narrower than its slot, which leaves the gap to the next.
    auto place = [&top] (juce::Component& c, int slot)
    {
        auto cell = top.removeFromLeft (std::min (slot, top.getWidth()));
        c.setBounds (cell.getX(), cell.getY() + 2, std::max (0, cell.getWidth() - 4), 32);
    };
    place (calculateButton, 90);
    place (copyButton, 72);
    place (tempSlider, 120);
    place (tempLabel, 100);
    place (soundLabel, 110);
    place (refBox, 150);

    warningLabel.setBounds (area.getX(), 48, area.getWidth(), 18);

    int y = 68;
    const int bottom = getHeight() - 8;
    // The 15 is the number of channel names and must follow that list. At a height of 506 the rows
    // share 498 - 68 = 430 pixels and get 28 each.
    const int rowHeight = std::max (22, (bottom - y) / 15);
    for (auto& row : rows)
    {
        // When the minimum of 22 does not fit fifteen times, the rows at the end are cut: at a
        // height of 300 ten rows fit, the eleventh gets 4 pixels and the others none.
        const int h = std::max (0, std::min (rowHeight, bottom - y));
        const int ch = std::max (0, h - 2);
        row.nameLabel->setBounds (9, y, 128, ch);
        row.slider->setBounds (139, y, 178, ch);
        row.resultLabel->setBounds (319, y, std::max (0, getWidth() - 328), ch);
        y += h;
    }
}
