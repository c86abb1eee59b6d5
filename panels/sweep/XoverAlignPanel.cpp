/*
 * Predicts how two measured channels add up around their crossover and searches for the delay and
 * polarity of B that suit them best. Changes to a channel box, the slider or the polarity lead to
 * updateSum, which fetches both responses through selectedPair and redraws the curves, the band
 * and the result line. autoAlign writes its finding into the same slider and polarity state and
 * then uses updateSum as well, so manual and automatic settings share one drawing path. A
 * channel's box id is its index in the measured list plus one.
 */
#include "panels/sweep/XoverAlignPanel.h"

#include "panels/common/ButtonStyling.h"
#include "panels/common/Palette.h"
#include "panels/common/RowLayout.h"
#include "platform/Fonts.h"

#include <cmath>

namespace
{
    void styleGreyButton (juce::TextButton& button)
    {
        button.setColour (juce::TextButton::buttonColourId, Palette::faceGrey);
        button.setColour (juce::TextButton::textColourOffId, Palette::bodyText);
    }
}

XoverAlignPanel::XoverAlignPanel()
    : chart (std::make_unique<XoverAlignChart>())
{
    comboA.onChange = [this] { updateSum(); };
    comboB.onChange = [this] { updateSum(); };
    addAndMakeVisible (comboA);
    addAndMakeVisible (comboB);

    styleGreyButton (refreshButton);
    refreshButton.onClick = [this] { refreshChannels(); };
    addAndMakeVisible (refreshButton);

    stylePrimaryButton (autoAlignButton);
    autoAlignButton.onClick = [this] { autoAlign(); };
    addAndMakeVisible (autoAlignButton);

    styleGreyButton (invertButton);
    // bInverted is the state that counts and the button only mirrors it. With JUCE's own toggling
    // left on, a click would flip the button a second time, and autoAlign also has to set both
    // together.
    invertButton.setClickingTogglesState (false);
    invertButton.setColour (juce::TextButton::buttonOnColourId, Palette::red);
    invertButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    invertButton.onClick = [this]
    {
        bInverted = ! bInverted;
        invertButton.setToggleState (bInverted, juce::dontSendNotification);
        updateSum();
    };
    addAndMakeVisible (invertButton);

    delayCaption.setFont (Fonts::sans (11.5f, true));
    delayCaption.setColour (juce::Label::textColourId, Palette::bodyText);
    addAndMakeVisible (delayCaption);

    delaySlider.setSliderStyle (juce::Slider::LinearHorizontal);
    delaySlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 80, 22);
    delaySlider.setRange (-5.0, 5.0, 0.01);
    delaySlider.setValue (0.0, juce::dontSendNotification);
    delaySlider.setTextValueSuffix (" ms");
    delaySlider.setColour (juce::Slider::textBoxTextColourId, juce::Colours::white);
    delaySlider.setColour (juce::Slider::textBoxBackgroundColourId, Palette::faceGrey);
    delaySlider.setColour (juce::Slider::textBoxOutlineColourId, Palette::lineGrey);
    delaySlider.onValueChange = [this] { updateSum(); };
    addAndMakeVisible (delaySlider);

    resultLabel.setFont (Fonts::sans (13.0f, true));
    resultLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    resultLabel.setMinimumHorizontalScale (0.8f);
    addAndMakeVisible (resultLabel);

    helpLabel.setText (juce::String::fromUTF8 ("두 유닛의 응답이 겹치는 대역(파란 띠)에서 합이 최대가 되는 지연·극성을 찾습니다. "
                                               "결과 값을 차량 DSP의 해당 채널에 그대로 입력하세요."),
                       juce::dontSendNotification);
    helpLabel.setFont (Fonts::sans (11.5f));
    helpLabel.setColour (juce::Label::textColourId, Palette::dimText);
    helpLabel.setJustificationType (juce::Justification::topLeft);
    addAndMakeVisible (helpLabel);

    addAndMakeVisible (*chart);
}

XoverAlignPanel::~XoverAlignPanel() = default;

void XoverAlignPanel::visibilityChanged()
{
    if (isVisible())
        refreshChannels();
}

void XoverAlignPanel::refreshChannels()
{
    // The names on show are read before the boxes are cleared, since clearing also removes the
    // selection that is to be restored below.
    const auto oldA = comboA.getText(), oldB = comboB.getText();
    measured = getMeasured ? getMeasured() : std::vector<Measured>();

    comboA.clear (juce::dontSendNotification);
    comboB.clear (juce::dontSendNotification);
    for (int i = 1; i <= (int) measured.size(); ++i)
    {
        // Unnamed channels are left out, but the ids are not closed up: if the second of three has
        // no name, the boxes hold ids 1 and 3, and id - 1 still indexes the list.
        const auto& name = measured[(size_t) i - 1].name;
        if (name.isNotEmpty())
        {
            comboA.addItem (name, i);
            comboB.addItem (name, i);
        }
    }

    if (measured.size() >= 2)
    {
        // Selections are restored by name because positions may have changed: a channel that moved
        // from second to third place gets id 3. A name no longer found falls back to id 1 for A
        // and 2 for B, and among equal names the last one wins.
        int idA = 1, idB = 2;
        for (int i = 1; i <= (int) measured.size(); ++i)
        {
            const auto& name = measured[(size_t) i - 1].name;
            if (name.isNotEmpty() && name == oldA)
                idA = i;
            if (name.isNotEmpty() && name == oldB)
                idB = i;
        }
        comboA.setSelectedId (idA, juce::dontSendNotification);
        comboB.setSelectedId (idB, juce::dontSendNotification);
    }

    // The boxes were filled and selected without notifications, so the sum is brought up to date
    // once, after both selections are in place.
    updateSum();
}

// Fills a and b only if both selections can be summed; on false the caller must not use them.
// showMessage decides whether a refusal clears the chart and explains itself: updateSum asks for
// that, while autoAlign leaves the screen as it is. The indexing below relies on an empty
// selection message meaning that both ids lie in 1..measured.size().
bool XoverAlignPanel::selectedPair (Resampled& a, Resampled& b, bool showMessage)
{
    const int idA = comboA.getSelectedId(), idB = comboB.getSelectedId();
    const auto message = CrossoverAlignment::selectionMessage (idA, idB, (int) measured.size());
    if (message.isNotEmpty())
    {
        if (showMessage)
        {
            chart->setTraces ({});
            resultLabel.setText (message, juce::dontSendNotification);
        }
        return false;
    }

    // The sum depends on how loud each one is: a channel whose level the job does not know
    // (a job saved before levels were kept) is not summed at a level it may not have.
    for (const int id : { idA, idB })
    {
        const auto& m = measured[(size_t) id - 1];
        if (! m.levelDb.has_value())
        {
            if (showMessage)
            {
                chart->setTraces ({});
                resultLabel.setText (m.name + juce::String::fromUTF8 (": 측정 레벨을 모릅니다 (이 작업에 저장되지 않았습니다) — "
                                                                      "두 채널의 합을 낼 수 없습니다. 이 채널을 다시 측정하세요."),
                                     juce::dontSendNotification);
            }
            return false;
        }
    }

    // A and B use separate cache slots, so fetching one does not evict the other. The results are
    // copied out, which keeps them independent of a later refill.
    a = resampled (measured[(size_t) idA - 1], 0);
    b = resampled (measured[(size_t) idB - 1], 1);
    return ! a.empty() && ! b.empty();
}

// Returns the channel's resampled response, computing it only when its curves, level or sample
// rate differ from those kept in the slot. updateSum runs on every slider change, and while the
// delay is dragged these inputs stay the same. The level must be present, which selectedPair
// checks first, and the returned reference holds only until the slot is filled again.
const XoverAlignPanel::Resampled& XoverAlignPanel::resampled (const Measured& m, int slot)
{
    auto& k = kept[slot];
    if (k.magDb.sharesWith (m.magDb) && k.phaseDeg.sharesWith (m.phaseDeg) && k.levelDb == m.levelDb
        && k.sampleRate == m.sampleRate)
        return k.result;

    // At its level as measured (same gain and calibration), not referenced to its own pass
    // band: the sum and the advice depend on how loud each one is.
    std::vector<float> mag = m.magDb;
    // The level is an offset in dB: a bin at -3 dB in a channel measured at 80 dB becomes 77 dB.
    // It is added to a copy, so the slot keeps the unshifted curves for the next comparison.
    for (auto& v : mag)
        v += *m.levelDb;
    k = { m.magDb, m.phaseDeg, m.levelDb, m.sampleRate, CrossoverAlignment::resampleResponse (mag, m.phaseDeg, m.sampleRate) };
    return k.result;
}

// Redraws everything for the current pair, delay and polarity, and overwrites the result line each
// time. A caller with its own text for that line has to set it afterwards.
void XoverAlignPanel::updateSum()
{
    Resampled a, b;
    if (! selectedPair (a, b, true))
        return;

    const float tau = (float) delaySlider.getValue();
    const auto curves = CrossoverAlignment::sumCurves (a, b, tau, bInverted);
    const auto& ma = measured[(size_t) comboA.getSelectedId() - 1];
    const auto& mb = measured[(size_t) comboB.getSelectedId() - 1];

    std::vector<XoverAlignChart::Trace> traces;
    traces.push_back ({ curves.freqHz, curves.uncorrectedDb, Palette::dimText.withAlpha ((juce::uint8) 0x8c).getARGB(), juce::String::fromUTF8 ("보정 전 합"), 1.2f });
    traces.push_back ({ curves.freqHz, curves.aDb, Palette::cyan.getARGB(), ma.name, 1.5f });
    traces.push_back ({ curves.freqHz, curves.bDb, Palette::orange.getARGB(), mb.name, 1.5f });
    traces.push_back ({ curves.freqHz, curves.correctedDb, Palette::green.getARGB(), juce::String::fromUTF8 ("합산"), 2.6f });
    chart->setTraces (std::move (traces));

    const auto band = CrossoverAlignment::findOverlapBand (a, b);
    chart->setBand (band.lowHz, band.highHz);

    // The gain is worked out only when an overlap band exists, because it is taken over that band.
    if (band.exists())
        resultLabel.setText (CrossoverAlignment::formatCurrentSetting (
                                 band, CrossoverAlignment::sumGainDb (a, b, tau, bInverted, band), bInverted),
                             juce::dontSendNotification);
    else
        resultLabel.setText (juce::String::fromUTF8 ("두 채널이 겹치는 대역이 없습니다 — 크로스오버가 서로 떨어져 있으면 정합할 것이 없습니다."),
                             juce::dontSendNotification);
}

void XoverAlignPanel::autoAlign()
{
    Resampled a, b;
    if (! selectedPair (a, b, false))
        return;

    // The search reaches as far as the two arrivals lie apart plus the crossover's group
    // delay; B keeps its polarity where both drivers' polarity and the crossover say they
    // sum in phase.
    const auto& ma = measured[(size_t) comboA.getSelectedId() - 1];
    const auto& mb = measured[(size_t) comboB.getSelectedId() - 1];
    // The difference is B's arrival minus A's: with A at 2.0 ms and B at 5.5 ms the search is
    // given 3.5 ms.
    const auto limit = CrossoverAlignment::searchLimitFor (a, b, mb.delayMs - ma.delayMs);
    ChannelTarget::Band bandA, bandB;
    // The bands are used only if both lookups succeed. Without a crossover source, or with one
    // band unknown, inPhase stays false and is passed on as such to the polarity decision.
    const bool inPhase = getCrossover != nullptr && getCrossover (ma.id, bandA) && getCrossover (mb.id, bandB)
                         && CrossoverAlignment::crossoverSumsInPhase (bandA, bandB);
    const bool settled = CrossoverAlignment::polaritySettled (ma.polarityCertain, ma.polarityPositive,
                                                              mb.polarityCertain, mb.polarityPositive, inPhase);
    const auto rec = CrossoverAlignment::autoAlign (a, b, limit, settled);
    if (! rec.valid)
    {
        resultLabel.setText (juce::String::fromUTF8 ("겹치는 대역이 없어 자동 정합을 할 수 없습니다."), juce::dontSendNotification);
        return;
    }

    const auto& nameB = mb.name;
    // A result at the edge of the search is reported but not applied: slider and polarity keep
    // their values, and the chart is redrawn for those.
    if (rec.atSearchLimit)
    {
        updateSum();
        resultLabel.setText (CrossoverAlignment::formatRecommendation (nameB, rec), juce::dontSendNotification);
        return;
    }

    bInverted = rec.inverted;
    invertButton.setToggleState (bInverted, juce::dontSendNotification);
    // The slider would clip a delay outside its range, so the range is widened first, to whole
    // milliseconds on both sides: 6.3 ms turns -5..5 into -7..7. It is not narrowed again for a
    // later, smaller result.
    if (std::abs (rec.delayMs) > delaySlider.getMaximum())
        delaySlider.setRange (-std::ceil (std::abs (rec.delayMs)), std::ceil (std::abs (rec.delayMs)), 0.01);
    // Polarity and delay are both set silently, so the sum is drawn once with the complete setting
    // instead of in between with only one of them changed.
    delaySlider.setValue (rec.delayMs, juce::dontSendNotification);
    updateSum();

    resultLabel.setText (CrossoverAlignment::formatRecommendation (nameB, rec) + "\n"
                             + CrossoverAlignment::addsToTimeAlignmentNote(),
                         juce::dontSendNotification);
}

void XoverAlignPanel::paint (juce::Graphics& g)
{
    g.fillAll (Palette::black);
}

void XoverAlignPanel::resized()
{
    auto area = getLocalBounds().reduced (6);
    RowLayout::placeInLine (area.removeFromTop (38), { { &comboA, 150 }, { &comboB, 150 }, { &refreshButton, 120 },
                                                      { &autoAlignButton, 110 }, { &invertButton, 110 } }, { 2, 2 });
    const auto rest = RowLayout::placeInLine (area.removeFromTop (30), { { &delayCaption, 90 }, { &delaySlider, 320 } }, { 2, 0 });
    resultLabel.setBounds (rest.reduced (8, 0));

    area.removeFromTop (4);
    helpLabel.setBounds (area.removeFromBottom (34).reduced (4, 0));
    chart->setBounds (area);
}
