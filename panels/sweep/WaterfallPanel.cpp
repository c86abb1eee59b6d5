/*
 * Shows one stored measurement as a magnitude trace, a phase curve and a decay map. setData copies
 * the measurement into members, and both updatePhaseView and computeWaterfall work from those
 * copies, so a changed choice can be redrawn without new data. The phase box redraws its strip at
 * once, whereas a new step or span waits for the refresh button or the next measurement.
 */
#include "panels/sweep/WaterfallPanel.h"

#include "panels/common/Palette.h"
#include "panels/common/RowLayout.h"
#include "platform/Fonts.h"

WaterfallPanel::WaterfallPanel (AudioEngine& e)
    : engine (e),
      spectrum (std::make_unique<SpectrumDisplay>()),
      phaseStrip (std::make_unique<PhaseCoherenceStrip>()),
      waterfall (std::make_unique<WaterfallDisplay>())
{
    spectrum->sampleRate = 48000.0;
    spectrum->setDbRange (-60.0f, 10.0f);
    addAndMakeVisible (*spectrum);

    phaseStrip->showCoherence = false;
    phaseStrip->resized();
    phaseStrip->repaint();
    addAndMakeVisible (*phaseStrip);
    addAndMakeVisible (*waterfall);

    refreshButton.onClick = [this] { computeWaterfall(); };
    addAndMakeVisible (refreshButton);

    // Ids are the position in the choice array plus one, which selectedStepMs and selectedSpanMs
    // undo. Both boxes start on id 2, the second choice.
    int id = 1;
    for (float step : waterfallStepChoicesMs)
        stepBox.addItem (juce::String ((int) step) + " ms", id++);
    stepBox.setSelectedId (2, juce::dontSendNotification);
    addAndMakeVisible (stepBox);

    id = 1;
    for (float span : waterfallSpanChoicesMs)
        spanBox.addItem (juce::String ((int) span) + " ms", id++);
    spanBox.setSelectedId (2, juce::dontSendNotification);
    addAndMakeVisible (spanBox);

    // Here the item id is the enum value itself, which updatePhaseView casts back after clamping
    // to 1..3. The enum values therefore have to stay within that range and must not be 0, which
    // JUCE reserves for no selection.
    phaseBox.addItem (juce::String::fromUTF8 ("측정 위상"), (int) WaterfallPhaseMode::measured);
    phaseBox.addItem (juce::String::fromUTF8 ("최소위상"), (int) WaterfallPhaseMode::minimum);
    phaseBox.addItem (juce::String::fromUTF8 ("초과위상"), (int) WaterfallPhaseMode::excess);
    phaseBox.setSelectedId (1, juce::dontSendNotification);
    phaseBox.onChange = [this] { updatePhaseView(); };
    addAndMakeVisible (phaseBox);

    delayLabel.setFont (Fonts::sans (13.0f));
    delayLabel.setColour (juce::Label::textColourId, Palette::dimText);
    addAndMakeVisible (delayLabel);

    statusLabel.setText ("Load IR from Time Alignment panel", juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, Palette::dimText);
    addAndMakeVisible (statusLabel);
}

WaterfallPanel::~WaterfallPanel() = default;

// With nothing selected the id is 0 and the index -1; the clamp turns that into the first choice.
// It relies on the choice array not being empty.
float WaterfallPanel::selectedStepMs() const
{
    const int index = juce::jlimit (0, (int) waterfallStepChoicesMs.size() - 1, stepBox.getSelectedId() - 1);
    return waterfallStepChoicesMs[(size_t) index];
}

float WaterfallPanel::selectedSpanMs() const
{
    const int index = juce::jlimit (0, (int) waterfallSpanChoicesMs.size() - 1, spanBox.getSelectedId() - 1);
    return waterfallSpanChoicesMs[(size_t) index];
}

void WaterfallPanel::setData (const std::vector<float>& newIr, double newSampleRate, const std::vector<float>& newMagDb,
                              const std::vector<float>& newPhaseDeg)
{
    // All four members are replaced before anything is redrawn, because the two update calls at
    // the end read them rather than the arguments.
    ir = newIr;
    sampleRate = newSampleRate;
    magDb = newMagDb;
    phaseDeg = newPhaseDeg;

    spectrum->sampleRate = sampleRate;
    if (! magDb.empty())
        spectrum->setTrace (0, magDb, juce::Colour (responseColour), "Freq Response", false, false);

    updatePhaseView();
    computeWaterfall();
}

void WaterfallPanel::clearData()
{
    ir.clear();
    magDb.clear();
    phaseDeg.clear();
    spectrum->clearTrace (0);
    // The map has to be emptied here: with no impulse response computeWaterfall returns early and
    // changes only the status text, so the old picture would otherwise remain.
    waterfall->setData ({}, {}, selectedStepMs());
    updatePhaseView();
    computeWaterfall();
}

void WaterfallPanel::updatePhaseView()
{
    const auto mode = (WaterfallPhaseMode) juce::jlimit (1, 3, phaseBox.getSelectedId());
    const auto view = waterfallPhaseView (magDb, phaseDeg, sampleRate, mode);

    if (view.curve == WaterfallPhaseView::Curve::none)
        phaseStrip->clear();
    else
        phaseStrip->setData (view.phaseDeg, {}, sampleRate);

    // A stale delay of an earlier measurement is never left standing: the label shows the
    // delay of the curve on show or nothing.
    delayLabel.setText (view.showsDelay ? formatExcessDelayLabel (view.medianExcessDelayMs) : juce::String(),
                        juce::dontSendNotification);
}

void WaterfallPanel::computeWaterfall()
{
    if (ir.empty())
    {
        statusLabel.setText ("No IR data. Run Time Alignment first.", juce::dontSendNotification);
        return;
    }

    const float step = selectedStepMs();
    // The leading :: is needed, as the member function of the same name hides the free one. The
    // counter rises even when the map turns out invalid, since the work was done by then.
    const auto map = ::computeWaterfall (ir, sampleRate, step, selectedSpanMs());
    ++mapsComputed;
    if (! map.valid)
    {
        // A silent response has no decay to draw: the map shows its empty state rather
        // than a normalised full-scale picture of nothing.
        waterfall->setData ({}, {}, step);
        // Slicing is checked again only to choose the message: if the rate, step and span can be
        // sliced, the response itself is the reason for the invalid map.
        statusLabel.setText (waterfallSlicing (sampleRate, step, selectedSpanMs()).valid
                                 ? "No data: the impulse response is silent."
                                 : "No data: unusable sample rate.",
                             juce::dontSendNotification);
        return;
    }

    waterfall->setData (map.rows, map.freqs, map.stepMs);
    statusLabel.setText (formatWaterfallSummary (map), juce::dontSendNotification);
}

void WaterfallPanel::paint (juce::Graphics& g)
{
    g.fillAll (Palette::black);
}

void WaterfallPanel::resized()
{
    auto area = getLocalBounds().reduced (6);
    const auto rest = RowLayout::placeInLine (area.removeFromTop (38), { { &refreshButton, 90 }, { &stepBox, 90 }, { &spanBox, 90 },
                                                                        { &phaseBox, 120 }, { &delayLabel, 130 } }, { 2, 2 });
    statusLabel.setBounds (rest.reduced (2));

    area.removeFromTop (4);
    // Each 0.34 applies to the height still left, not to the whole. From 400 pixels the spectrum
    // takes 136; after a gap of 4, the strip takes 88 of the remaining 260, and the map gets 168
    // after another gap.
    spectrum->setBounds (area.removeFromTop ((int) ((float) area.getHeight() * 0.34f)));
    area.removeFromTop (4);
    phaseStrip->setBounds (area.removeFromTop ((int) ((float) area.getHeight() * 0.34f)));
    area.removeFromTop (4);
    waterfall->setBounds (area);
}
