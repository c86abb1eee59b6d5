#pragma once

#include <optional>

#include "engine/analysis/CrossoverAlignment.h"
#include "engine/analysis/SharedCurve.h"
#include "panels/charts/XoverAlignChart.h"
#include "panels/common/PanelActivity.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// The crossover-alignment screen: two channels measured on the time-alignment screen (A
// and B, typically the two drivers that share a crossover), their responses, their sum as
// measured and with B's extra delay and polarity, and the overlap band where both play.
// "Auto Align" finds the delay and polarity for B that make the sum in the band largest
// (CrossoverAlignment::autoAlign), searching at least +-3 ms and as far as the arrival gap
// and the crossover's group delay reach; a best value at the search's edge is not advised. It measures nothing: it pulls the
// time-alignment results through getMeasured each time it is shown and on "채널 새로고침".
//
// No timer, no audio: stopActivity does nothing. Message thread only.
class XoverAlignPanel : public juce::Component,
                        public PanelActivity
{
public:
    // One time-alignment result as this screen receives it; only name, magDb, phaseDeg and
    // sampleRate are read here. The curves are shared with the time-alignment screen's
    // store, not copied (a large job's are hundreds of megabytes).
    struct Measured
    {
        juce::String id;
        juce::String name;
        juce::uint32 colour = 0;
        SharedCurve magDb;           // bin k of n at k * sampleRate / (2 (n - 1)) Hz
        SharedCurve phaseDeg;
        double sampleRate = 48000.0;
        float delayMs = 0.0f;
        std::optional<float> levelDb; // magDb + levelDb: the level as measured, so that the pair sums at their true levels (empty: not known)
        bool polarityPositive = true;
        bool polarityCertain = false; // the polarity was judged
    };

    using Resampled = CrossoverAlignment::Resampled;

    XoverAlignPanel();
    ~XoverAlignPanel() override;

    // Pulls the measured list again; keeps the chosen A and B by name where they are still there.
    void refreshChannels();

    // The chart and the result text for the current choice, delay and polarity.
    void updateSum();

    // Chooses B's delay and polarity for the largest sum in the overlap band.
    void autoAlign();

    void stopActivity() override {}
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // Installed by the shell: the time-alignment results, in their order.
    std::function<std::vector<Measured>()> getMeasured;

    // Installed by the shell: a channel's crossover as set in the crossover designer
    // (false when it has none). With both drivers' polarity judged the same and a crossover
    // that sums in phase, Auto Align never advises flipping B.
    std::function<bool (const juce::String& id, ChannelTarget::Band&)> getCrossover;

    std::vector<Measured> measured;
    bool bInverted = false;

    juce::ComboBox comboA, comboB;
    juce::TextButton refreshButton { juce::String::fromUTF8 ("채널 새로고침") };
    juce::TextButton autoAlignButton { "Auto Align" };
    juce::TextButton invertButton { juce::String::fromUTF8 ("B 극성 반전") };
    juce::Label delayCaption { {}, juce::String::fromUTF8 ("B 채널 지연") };
    juce::Slider delaySlider;
    juce::Label resultLabel;
    juce::Label helpLabel;
    std::unique_ptr<XoverAlignChart> chart;

private:
    // The two chosen channels resampled, or false (with the result text set as the
    // selection check asks when showMessage) when the choice is not usable.
    bool selectedPair (Resampled& a, Resampled& b, bool showMessage);
    // One channel resampled, kept while its curves (the very same buffers), level and rate
    // stay: a large job's channel takes tens of milliseconds to resample, and every move of
    // a control and every report picture asks again.
    const Resampled& resampled (const Measured& m, int slot);

    struct Kept
    {
        SharedCurve magDb, phaseDeg;
        std::optional<float> levelDb;
        double sampleRate = 0.0;
        Resampled result;
    };
    Kept kept[2];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XoverAlignPanel)
};
