/*
 * Measures the microphone's level and response while the engine plays, and scores the response
 * against a target curve. A 200 ms timer drives it: the level comes from the panel's own capture,
 * the curve from the input analyser or, in transfer view, from the shared worker. The curve enters
 * a running dB average that the chart, the score and the automatic target level read. Starting a
 * run switches the engine's EQ and crossover off and stopping restores them, so the two must stay
 * paired.
 */
#include "panels/realtime/SPLPanel.h"

#include "panels/common/Palette.h"

#include "engine/dsp/DspHelpers.h"
#include "engine/tuning/HarmanScore.h"
#include "engine/stores/MicCalibration.h"
#include "engine/analysis/TransferCurves.h"
#include "engine/tuning/LiveEQAnalysis.h"
#include "panels/common/LiveScreenControls.h"

#include <algorithm>
#include <cmath>

namespace
{
    juce::String utf8 (const char* text)
    {
        return juce::String::fromUTF8 (text);
    }

    constexpr float lowestCalibrationDbfs = -80.0f;

}

SPLPanel::SPLPanel (AudioEngine& e)
    : engine (e),
      display (std::make_unique<SpectrumDisplay>()),
      gauge (std::make_unique<HarmanGaugeComponent>())
{
    display->sampleRate = 48000.0;
    display->setMinimumFrameInterval (SpectrumDisplay::liveFrameMs);
    display->setDbRange (-90.0f, 15.0f);
    addAndMakeVisible (*display);

    for (auto* s : { &refSplSlider, &targetLevelSlider })
    {
        s->setSliderStyle (juce::Slider::LinearHorizontal);
        s->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    }

    refSplSlider.setRange (50.0, 110.0, 0.5);
    refSplSlider.setValue (94.0, juce::dontSendNotification);
    refSplSlider.onValueChange = [this]
    {
        refSplLabel.setText ("Ref SPL: " + juce::String (refSplSlider.getValue(), 1) + " dBSPL", juce::dontSendNotification);
    };
    addAndMakeVisible (refSplSlider);

    refSplLabel.setColour (juce::Label::textColourId, Palette::bodyText);
    levelLabel.setColour (juce::Label::textColourId, Palette::accentBlue);
    calibrationLabel.setColour (juce::Label::textColourId, Palette::dimText);
    addAndMakeVisible (refSplLabel);
    addAndMakeVisible (levelLabel);
    addAndMakeVisible (calibrationLabel);

    calibrateButton.onClick = [this] { calibrate(); };
    addAndMakeVisible (calibrateButton);

    const auto tip = utf8 ("그래프에서 목표 커브가 그려지는 높이만 바꾸는 표시용 값입니다.\n"
                           "Harman 점수는 실측과 목표를 각각의 1kHz에 맞춘 뒤 모양만 비교합니다 —\n"
                           "이 값을 올리거나 내려도 점수는 바뀌지 않습니다.\n"
                           "점수가 낮으면 레벨이 아니라 주파수 밸런스가 다른 것입니다.");
    targetLevelSlider.setRange (-60.0, 15.0, 0.5);
    targetLevelSlider.setValue (-10.0, juce::dontSendNotification);
    targetLevelSlider.onValueChange = [this]
    {
        // Runs for a user's drag and for fit(), which notifies, but not for the timer, which sets
        // the slider silently. The flag therefore ends the automatic following once a level has
        // been chosen.
        targetLevelSetByUser = true;
        targetLevelLabel.setText ("Target Lvl: " + juce::String (targetLevelSlider.getValue(), 1) + " dB",
                                  juce::dontSendNotification);
        showTarget();
    };
    targetLevelSlider.setTooltip (tip);
    addAndMakeVisible (targetLevelSlider);
    targetLevelLabel.setColour (juce::Label::textColourId, Palette::orange);
    addAndMakeVisible (targetLevelLabel);
    fitButton.setTooltip (tip);
    fitButton.onClick = [this] { fit(); };
    addAndMakeVisible (fitButton);

    setUpLevelSlider (outputLevelSlider, 5.0, 0.064, juce::dontSendNotification);
    outputLevelSlider.onValueChange = [this] { applyOutputLevel(); };
    addAndMakeVisible (outputLevelSlider);
    outputLevelLabel.setFont (juce::Font (10.5f));
    outputLevelLabel.setColour (juce::Label::textColourId, Palette::bodyText);
    addAndMakeVisible (outputLevelLabel);
    // The slider was set without a notification, so the engine's gain and the label are brought in
    // line with it here.
    applyOutputLevel();

    setUpSmoothingBox (smoothingBox, "Off", [this] (float octaves) { octaveFraction = octaves; });
    addAndMakeVisible (smoothingBox);

    setUpBarsButton (barsButton, display->barMode, *display);
    addAndMakeVisible (barsButton);

    transferButton.setClickingTogglesState (true);
    transferButton.onClick = [this]
    {
        transferView = ! transferView;
        transferButton.setToggleState (transferView, juce::dontSendNotification);
        displaySpectrum.clear();   // the other view's curve is not averaged into this one
        // The worker is held only during a run. An idle panel just records the view, and start()
        // takes the worker if it is needed.
        if (! running)
            return;
        if (transferView)
            transferUse.take();
        else
            transferUse.giveBack();
    };
    addAndMakeVisible (transferButton);

    setUpStartStopButton (startButton, running, [this] { start(); }, [this] { stopActivity(); });
    addAndMakeVisible (startButton);

    statusLabel.setColour (juce::Label::textColourId, Palette::dimText);
    addAndMakeVisible (statusLabel);

    // Added last so that it is drawn in front of the chart, over which resized() places it.
    addAndMakeVisible (*gauge);
}

SPLPanel::~SPLPanel()
{
    // stopActivity() returns early when no run is going, so the removal is repeated: the device
    // manager must not keep a pointer to a member about to be destroyed.
    stopActivity();
    engine.deviceManager.removeAudioCallback (&capture);
}

void SPLPanel::applyOutputLevel()
{
    const double v = outputLevelSlider.getValue();
    engine.outputGain = outputGainForPercent (v);
    outputLevelLabel.setText (formatLevelPercent (v), juce::dontSendNotification);
}

void SPLPanel::setCalibration (float offsetDb, bool calibrated)
{
    this->calibrated = calibrated;
    if (calibrated)
    {
        calOffsetDb = offsetDb;
        calibrationLabel.setText ("Cal offset: " + juce::String (offsetDb, 1) + " dB  (Reference Level)", juce::dontSendNotification);
        calibrationLabel.setColour (juce::Label::textColourId, Palette::green);
    }
    else
    {
        calOffsetDb = 0.0f;
        calibrationLabel.setText ("Not calibrated", juce::dontSendNotification);
        calibrationLabel.setColour (juce::Label::textColourId, Palette::dimText);
    }
    // Shows the last reading in its new units at once, since the timer may not be running.
    showLevel();
}

void SPLPanel::showLevel()
{
    if (! levelRead)
        return;   // nothing measured yet: "Mic: -- dBFS"
    // Without a calibration the level is the microphone's dBFS, not a sound pressure level.
    if (calibrated)
        levelLabel.setText ("SPL: " + juce::String (micLevelDbfs + calOffsetDb, 1) + " dBSPL  (" + juce::String (micLevelDbfs, 1) + " dBFS)",
                            juce::dontSendNotification);
    else
        levelLabel.setText ("Mic: " + juce::String (micLevelDbfs, 1) + " dBFS", juce::dontSendNotification);
}

void SPLPanel::setTargetCurve (const std::vector<float>& frequencies, const std::vector<float>& levelsDb)
{
    // Kept as given, because showTarget() works out the display shift from it each time. Shifting
    // the stored values would add one slider position to the next and alter the scored target.
    targetFreqs = frequencies;
    targetDb = levelsDb;
    showTarget();
}

void SPLPanel::start()
{
    // A second start would save the EQ and crossover states that the first had already switched
    // off, and stopActivity() would then leave both off.
    if (running)
        return;

    engine.addScreenCallback (&capture);
    engine.source = 1;
    // The analysers are reset before the engine is marked as running, so that the first spectra do
    // not mix in audio from before this run.
    engine.outputAnalyser->reset();
    engine.inputAnalyser->reset();
    engine.running = true;
    if (transferView)
        transferUse.take();
    // Left on, the EQ and crossover would become part of the measured response. Their states are
    // read before they are overwritten, for stopActivity() to put back.
    savedEqEnabled = engine.eqEnabled.load();
    savedCrossoverEnabled = engine.crossoverEnabled.load();
    engine.eqEnabled = false;
    engine.crossoverEnabled = false;

    running = true;
    showRunState (startButton, true, "Start");
    micSpectra = engine.inputAnalyser->subscribe();
    startTimer (200);
}

void SPLPanel::stopActivity()
{
    if (! running)
        return;

    running = false;
    showRunState (startButton, false, "Start");
    engine.deviceManager.removeAudioCallback (&capture);
    transferUse.giveBack();
    engine.stop();
    stopTimer();
    micSpectra.release();
    engine.eqEnabled = savedEqEnabled;
    engine.crossoverEnabled = savedCrossoverEnabled;
}

void SPLPanel::calibrate()
{
    // Without a microphone signal the offset would be meaningless (about 214 dB at the
    // starting level of -120 dBFS): refuse it and leave the calibration as it is.
    if (! (micLevelDbfs >= lowestCalibrationDbfs))
    {
        // The negated comparison above also refuses a NaN level, which a plain less-than test
        // would let through.
        calibrationLabel.setText ("Play a reference signal first (no input level)", juce::dontSendNotification);
        calibrationLabel.setColour (juce::Label::textColourId, Palette::orange);
        return;
    }

    // With the slider at 94 and the microphone at -20 dBFS the offset is 114 dB, and showLevel()
    // then prints 94.0 dBSPL.
    calOffsetDb = (float) refSplSlider.getValue() - micLevelDbfs;
    calibrated = true;
    showLevel();
    calibrationLabel.setText ("Cal offset: " + juce::String (calOffsetDb, 1) + " dB", juce::dontSendNotification);
    if (calibrationLabel.findColour (juce::Label::textColourId) == Palette::orange)
        calibrationLabel.setColour (juce::Label::textColourId, Palette::dimText);   // the refusal's warning is over
}

float SPLPanel::fittedTargetLevel() const
{
    // The n bins run from 0 Hz to half the sample rate in n - 1 steps: 8193 bins at 48 kHz are
    // 24000 / 8192, about 2.93 Hz, apart. The guards keep an empty spectrum from wrapping the
    // unsigned subtraction and a single bin from dividing by zero.
    const auto n = displaySpectrum.size();
    const double binHz = capture.sampleRate() * 0.5 / (double) std::max<size_t> (n > 0 ? n - 1 : 0, 1);
    return bandAverage (displaySpectrum, binHz, 1000.0f, 1.0f / 3.0f);
}

void SPLPanel::fit()
{
    if (displaySpectrum.empty())
        return;
    // A changed value notifies the slider's callback, which redraws the target and stops the
    // automatic following.
    setTargetLevel (fittedTargetLevel(), juce::sendNotificationSync);
}

void SPLPanel::setTargetLevel (float level, juce::NotificationType notification)
{
    if (! std::isfinite (level))
        return;
    const double lowest = targetLevelSlider.getMinimum();
    // A level below the range widens it downwards instead of being clamped: -73.2 gives 10 * -8 -
    // 10 = -90 as the new minimum, and the 0.5 step stores -73.0. The top is not widened, so
    // higher levels stop at the maximum.
    if (level < lowest)
        targetLevelSlider.setRange (10.0 * std::floor ((double) level / 10.0) - 10.0, targetLevelSlider.getMaximum(), 0.5);
    targetLevelSlider.setValue (level, notification);
}

std::vector<float> SPLPanel::scoredSpectrum() const
{
    return liveScoredSpectrum (displaySpectrum, ! transferView, octaveFraction);
}

//==============================================================================
bool SPLPanel::readMicLevel (float& levelDbfs)
{
    if (capture.copyNewest (micCopy, capture.keepSamples()) == 0)
        return false;

    float sum = 0.0f;
    for (auto v : micCopy)
        sum += v * v;
    // A full-scale sine has an RMS of 0.7071 and reads about -3 dBFS. The 1e-10 keeps the
    // logarithm finite, so digital silence reads -200 dBFS.
    const float rms = std::sqrt (sum / (float) micCopy.size());
    levelDbfs = 20.0f * std::log10 (rms + 1e-10f);
    return true;
}

void SPLPanel::timerCallback()
{
    const double fs = capture.sampleRate();

    // Handled first and on its own, because the branches below return early when there is no new
    // curve and the level should still move on.
    if (float level = 0.0f; readMicLevel (level))
    {
        micLevelDbfs = level;
        levelRead = true;
        showLevel();
    }

    std::vector<float> s;
    if (transferView)
    {
        // Each reader keeps its own result sequence; nothing is cleared for the others.
        TransferFunctionWorker::Results r;
        if (! transferUse.takeNewResult (r) || ! r.valid)
            return;
        std::vector<float> m;
        const bool haveMic = engine.inputAnalyser->getSpectrum (m);
        s = transferMagnitudeCurve (r, { octaveFraction, true, haveMic ? &m : nullptr, fs });
    }
    else
    {
        if (! engine.inputAnalyser->getSpectrum (s))
            return;
        MicCalibration::getInstance().applyTo (s, fs);
        smoothMagnitudeDb (s, octaveFraction);
    }

    // An exponential average in dB: a step from -40 to -30 reads -38, then -36.4, and so on
    // towards -30. A different bin count, including the empty vector left by a change of view,
    // starts over with the new curve because the bins cannot be paired.
    if (displaySpectrum.size() == s.size())
        for (size_t i = 0; i < s.size(); ++i)
            displaySpectrum[i] = 0.8f * displaySpectrum[i] + 0.2f * s[i];
    else
        displaySpectrum = s;

    display->sampleRate = fs;
    display->setTrace (0, displaySpectrum, Palette::cyan, "SPL", true, false);

    // A quiet microphone withdraws the score, but the curve above is still drawn and the target
    // still follows below.
    if (micLevelDbfs < -50.0f)
    {
        harmanScore = 0.0f;
        gauge->clearScore();
        statusLabel.setColour (juce::Label::textColourId, Palette::orange);
        statusLabel.setText (utf8 ("신호가 너무 작습니다 (") + juce::String (micLevelDbfs, 1)
                                 + utf8 (" dBFS) — 볼륨을 올리세요"),
                             juce::dontSendNotification);
    }
    else
    {
        harmanScore = calcHarmanScore (scoredSpectrum());
        gauge->setScore (harmanScore);
        statusLabel.setColour (juce::Label::textColourId, Palette::dimText);
        statusLabel.setText ("Harman Score: " + juce::String ((int) harmanScore) + " / 100", juce::dontSendNotification);
    }

    // Until the user sets it, the target follows the measured level.
    if (! targetLevelSetByUser)
    {
        // The values compared are already rounded to the slider's 0.5 dB steps, so small drifts do
        // not redraw the target. The hasTarget test covers a first tick on which the slider
        // happens not to move.
        const double before = targetLevelSlider.getValue();
        setTargetLevel (fittedTargetLevel(), juce::dontSendNotification);
        targetLevelLabel.setText ("Target Lvl: " + juce::String (targetLevelSlider.getValue(), 1) + " dB",
                                  juce::dontSendNotification);
        if (targetLevelSlider.getValue() != before || ! display->hasTarget)
            showTarget();
    }
}

void SPLPanel::showTarget()
{
    if (! hasTarget())
        return;

    // Moves the whole curve so that it passes through the slider's level at 1 kHz. If the target
    // is 2 dB there and the slider is at -10, a 5 dB point is drawn at 5 - 2 - 10 = -7 dB.
    const float g = (float) targetLevelSlider.getValue();
    const float h = interpolateCurve (targetFreqs, targetDb, 1000.0f);
    std::vector<float> shifted (targetDb.size());
    for (size_t i = 0; i < targetDb.size(); ++i)
        shifted[i] = targetDb[i] - h + g;
    display->setTargetCurve (targetFreqs, shifted);
}

float SPLPanel::calcHarmanScore (const std::vector<float>& spectrum) const
{
    // Looks up the stored target, not the shifted copy on the chart, so the target slider leaves
    // the score alone.
    return computeHarmanScore (spectrum, capture.sampleRate(),
                               [this] (float f) { return LiveEQAnalysis::targetDbAt (f, targetFreqs, targetDb); });
}

//==============================================================================
void SPLPanel::paint (juce::Graphics& g)
{
    g.fillAll (Palette::black);
}

void SPLPanel::resized()
{
    const int W = std::max (0, getWidth() - 12);
    const int H = std::max (0, getHeight() - 12);
    int y = 6;

    auto fillRow = [&] (int height, std::initializer_list<std::pair<juce::Component*, int>> slots)
    {
        // Cells run left to right and shrink to what is left, down to zero. A width of -1 takes
        // the rest: in a panel 900 pixels wide the second row's fixed cells end at 744, and the
        // status text gets the 150 pixels up to 894.
        int x = 6;
        const int right = 6 + W;
        for (const auto& [comp, nominal] : slots)
        {
            const int w = std::max (0, nominal < 0 ? right - x : std::min (nominal, right - x));
            comp->setBounds (x + 2, y + 2, std::max (w - 4, 0), std::max (height - 4, 0));
            x += w;
        }
        y += height;
    };

    // Each part is capped by the height still left, so a very low panel never gives a negative
    // size. At 600 pixels H is 588, the rows take 68 and the gap 4, and the chart gets 516.
    const int row1 = std::min (H, 38);
    fillRow (row1, { { &startButton, 80 }, { &outputLevelSlider, 90 }, { &outputLevelLabel, 88 }, { &refSplSlider, 110 },
                     { &refSplLabel, 130 }, { &calibrateButton, 90 }, { &calibrationLabel, 120 } });
    const int row2 = std::min (H - row1, 30);
    fillRow (row2, { { &levelLabel, 220 }, { &targetLevelSlider, 110 }, { &targetLevelLabel, 120 }, { &fitButton, 48 },
                     { &smoothingBox, 90 }, { &barsButton, 60 }, { &transferButton, 90 }, { &statusLabel, -1 } });

    const int used = row1 + row2;
    const int gap = std::min (4, H - used);
    const int chartTop = 6 + used + gap;
    const int chartHeight = std::max (0, H - used - gap);
    display->setBounds (6, chartTop, W, chartHeight);

    // A square of two fifths of the chart's shorter side, held between 170 and 260 pixels: 516
    // gives 206. It covers the chart's top right corner, ten pixels in from both edges.
    const int s = juce::jlimit (170, 260, (int) (2 * std::min (chartHeight, W) / 5));
    gauge->setBounds (W - s - 4, chartTop + 10, s, s);
}
