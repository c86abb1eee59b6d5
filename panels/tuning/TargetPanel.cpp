/*
 * Turns the chosen target curve, the tilt and the custom editor's gains into one dB curve over a
 * fixed frequency grid and draws it. The curve box, the tilt slider, the editor and the reset
 * button all lead to computeCurve, which replaces curveDb and redraws. Only applyCurve hands
 * curveDb out, and it keeps a copy in appliedDb so that a later change can clear the status text.
 * The constructor sets the controls silently and computes once at its end, when they all hold
 * their starting values.
 */
#include "panels/tuning/TargetPanel.h"

#include "engine/tuning/TargetCurve.h"
#include "panels/common/Palette.h"

// curveDb takes its size from curveFreqs, which works because the class declares curveFreqs first.
TargetPanel::TargetPanel (AudioEngine& e)
    : engine (e),
      display (std::make_unique<SpectrumDisplay>()),
      customEditor (std::make_unique<EQ31Display> (31, 15.0f)),
      curveFreqs (TargetCurve::grid()),
      curveDb (curveFreqs.size(), 0.0f)
{
    display->sampleRate = 48000.0;
    display->setDbRange (-20.0f, 20.0f);
    addAndMakeVisible (*display);

    for (auto& entry : TargetCurve::entries())
        curveBox.addItem (entry.name, entry.id);
    curveBox.setSelectedId (TargetCurve::harmanInCar, juce::dontSendNotification);
    curveBox.onChange = [this]
    {
        computeCurve();
        resized(); // shows or hides the custom editor
    };
    addAndMakeVisible (curveBox);

    tiltSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    tiltSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    tiltSlider.setRange (-3.0, 3.0, 0.1);
    tiltSlider.setValue (0.0, juce::dontSendNotification);
    tiltSlider.onValueChange = [this]
    {
        tiltLabel.setText ("Tilt: " + juce::String (tiltSlider.getValue(), 1) + " dB/oct", juce::dontSendNotification);
        computeCurve();
    };
    addAndMakeVisible (tiltSlider);

    tiltLabel.setColour (juce::Label::textColourId, Palette::bodyText);
    addAndMakeVisible (tiltLabel);

    applyButton.onClick = [this] { applyCurve(); };
    addAndMakeVisible (applyButton);

    statusLabel.setColour (juce::Label::textColourId, Palette::accentBlue);
    addAndMakeVisible (statusLabel);

    customEditor->onChange = [this] (int, float) { computeCurve(); };
    // Added hidden, like the reset button: resized shows both only while the custom curve is
    // chosen.
    addChildComponent (*customEditor);

    resetButton.onClick = [this] { resetCustom(); };
    addChildComponent (resetButton);

    computeCurve();
}

TargetPanel::~TargetPanel() = default;

bool TargetPanel::customChosen() const
{
    return curveBox.getSelectedId() == TargetCurve::custom;
}

void TargetPanel::computeCurve()
{
    // Works on a copy, so that when compute returns false the curve, the chart and the status text
    // stay as they were.
    std::vector<float> db = curveDb;
    if (! TargetCurve::compute (curveBox.getSelectedId(), (float) tiltSlider.getValue(), curveFreqs,
                                customEditor->getCentres(), customEditor->getGains(), db))
        return;

    curveDb = std::move (db);
    display->setTargetCurve (curveFreqs, curveDb);

    // "Curve applied" speaks of the curve shown: a changed curve has not been applied.
    if (curveDb != appliedDb)
        statusLabel.setText ({}, juce::dontSendNotification);
}

void TargetPanel::applyCurve()
{
    if (onCurveApplied)
        onCurveApplied (curveFreqs, curveDb);
    // Remembered for the exact comparison in computeCurve. Changing the curve and then changing it
    // back leaves the status empty until the next apply.
    appliedDb = curveDb;
    statusLabel.setText ("Curve applied to RTA and Live EQ", juce::dontSendNotification);
}

void TargetPanel::resetCustom()
{
    customEditor->resetGains();
    customEditor->repaint();
    computeCurve();
}

void TargetPanel::paint (juce::Graphics& g)
{
    g.fillAll (Palette::black);
}

void TargetPanel::resized()
{
    auto area = getLocalBounds().reduced (8, 0);
    area.removeFromTop (8);

    auto row = area.removeFromTop (34);
    curveBox.setBounds (row.removeFromLeft (196).reduced (2, 2));
    tiltSlider.setBounds (row.removeFromLeft (136).reduced (2, 2));
    tiltLabel.setBounds (row.removeFromLeft (116));
    applyButton.setBounds (row.removeFromLeft (106).reduced (2, 2));
    statusLabel.setBounds (row);

    // Visibility is decided here, so a new choice in the curve box must call resized. The custom
    // controls take 4 + 18 + 2 + 166 = 190 pixels, and the chart gets what is left.
    const bool custom = customChosen();
    resetButton.setVisible (custom);
    customEditor->setVisible (custom);
    if (custom)
    {
        area.removeFromTop (4);
        resetButton.setBounds (area.removeFromTop (18).removeFromLeft (76));
        area.removeFromTop (2);
        customEditor->setBounds (area.removeFromTop (166));
    }

    area.removeFromTop (4);
    area.removeFromBottom (8);
    display->setBounds (area);
}
