/*
 * Measures a speaker's impedance by playing a logarithmic sweep while recording two voltages, the
 * speaker's and the one across a reference resistor. startMeasurement checks the device and starts
 * the run, whose end arrives in finishRun; that has curveOf work on the analysis thread, and
 * showCurve brings the outcome to the chart and labels. analyse goes through curveOf and showCurve
 * directly with recordings it is given. A measurement that fails leaves the last curve and its
 * chart in place.
 */
#include "panels/sweep/ImpedancePanel.h"
#include "panels/common/Palette.h"

#include "engine/signals/LogSweep.h"
#include "panels/common/ButtonStyling.h"
#include "platform/Fonts.h"

#include <algorithm>
#include <cmath>

ImpedancePanel::ImpedancePanel (AudioEngine& e) : engine (e)
{
    display = std::make_unique<ImpedanceDisplay>();
    addAndMakeVisible (*display);

    refSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    refSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The lower end of 1 Ohm keeps the reference resistance from becoming zero.
    refSlider.setRange (1.0, 100.0, 0.1);
    refSlider.setValue (10.0, juce::dontSendNotification);
    refSlider.onValueChange = [this]
    {
        // The curve on show is not recomputed. finishRun reads refOhms when the recording has
        // ended, so a change during playback still counts for that run.
        refOhms = (float) refSlider.getValue();
        refLabel.setText ("R_ref: " + juce::String (refSlider.getValue(), 1) + " Ohm", juce::dontSendNotification);
    };
    addAndMakeVisible (refSlider);

    refLabel.setColour (juce::Label::textColourId, Palette::bodyText);
    addAndMakeVisible (refLabel);
    statusLabel.setColour (juce::Label::textColourId, Palette::dimText);
    addAndMakeVisible (statusLabel);
    resultLabel.setColour (juce::Label::textColourId, Palette::accentBlue);
    resultLabel.setFont (Fonts::sans (12.0f, true));
    addAndMakeVisible (resultLabel);

    stylePrimaryButton (measureButton);
    measureButton.onClick = [this] { startMeasurement(); };
    addAndMakeVisible (measureButton);

    styleStopButton (stopButton);
    stopButton.setEnabled (false);
    stopButton.onClick = [this]
    {
        // Without this, a click with nothing under way would overwrite the message of the last
        // measurement.
        if (! isMeasuring())
            return;
        stopActivity();
        statusLabel.setText ("Stopped", juce::dontSendNotification);
    };
    addAndMakeVisible (stopButton);

    run.onFinished = [this] (MeasurementRun::Result& r) { finishRun (r); };
}

ImpedancePanel::~ImpedancePanel()
{
    // Ends a run still playing before the members its onFinished callback uses are destroyed.
    run.cancel();
}

// Shared by the check before a run and the check on the recorded samples, so both cases read
// alike.
void ImpedancePanel::showNoReference()
{
    statusLabel.setText ("Needs 2 input channels: CH1 = speaker, CH2 = across R_ref", juce::dontSendNotification);
    resultLabel.setText ("No reference channel -- cannot compute impedance", juce::dontSendNotification);
}

void ImpedancePanel::startMeasurement()
{
    if (isMeasuring())
        return;

    const auto device = MeasurementRun::currentDevice (engine);
    // With no device rate this check is passed over, and the decision is left to run.start, which
    // supplies its own reason.
    if (device.sampleRate > 0.0 && device.numInputs < 2)
    {
        // Refused before anything plays: the ratio needs both voltages.
        showNoReference();
        return;
    }

    const double rate = device.sampleRate > 0.0 ? device.sampleRate : 48000.0;
    MeasurementRun::Request request;
    request.signal = makeLogSweep (rate, sweepMs, 20.0, 20000.0).sweep;
    request.gain = sweepLevel;
    // The order matters: finishRun takes recording 0 as the speaker's voltage and recording 1 as
    // the reference. Swapped, the ratio would be turned upside down.
    request.inputChannels = { 0, 1 };
    // The extra 0.3 s, 14400 samples at 48000 Hz, catches what arrives after the sweep's last
    // sample.
    request.recordSamples = (int) request.signal.size() + (int) (0.3 * rate);

    juce::String refusal;
    // A refusal returns before the buttons change, so the panel stays ready for another try.
    if (! run.start (request, refusal))
    {
        statusLabel.setText (refusal, juce::dontSendNotification);
        return;
    }

    measureButton.setEnabled (false);
    stopButton.setEnabled (true);
    statusLabel.setText ("Measuring impedance...", juce::dontSendNotification);
}

// Resets the buttons only; each way of ending writes its own status text.
void ImpedancePanel::showIdle()
{
    measureButton.setEnabled (true);
    stopButton.setEnabled (false);
}

void ImpedancePanel::stopActivity()
{
    if (! isMeasuring())
        return;
    run.cancel();
    analysis.cancel();
    showIdle();
    statusLabel.setText ("Stopped", juce::dontSendNotification);
}

void ImpedancePanel::finishRun (MeasurementRun::Result& r)
{
    // The analysis below indexes both recordings, so fewer than two must not get past this point.
    if (r.outcome != MeasurementRun::Outcome::completed || r.recordings.size() < 2)
    {
        showIdle();
        statusLabel.setText (r.outcome == MeasurementRun::Outcome::noInput
                                 ? juce::String ("No input signal recorded -- check the input device and channels")
                                 : r.status,
                             juce::dontSendNotification);
        return;
    }

    struct Analysed
    {
        ImpedanceCurve curve;
        // Kept beside the curve so that showCurve can tell a silent reference from an otherwise
        // unusable signal.
        bool noReference = false;
    };
    auto recordings = std::make_shared<const std::vector<std::vector<float>>> (std::move (r.recordings));
    // The job takes copies of the run's rate and of refOhms here on the message thread, so moving
    // the slider during the analysis cannot affect it. The recordings are shared, not copied.
    analysis.start<Analysed> ([recordings, rate = r.device.sampleRate, ohms = (double) refOhms]
                              {
                                  Analysed a;
                                  a.curve = curveOf ((*recordings)[0], (*recordings)[1], rate, ohms, a.noReference);
                                  return a;
                              },
                              [this] (Analysed& a)
                              {
                                  showIdle();
                                  showCurve (std::move (a.curve), a.noReference);
                              },
                              [this] (const juce::String& reason)
                              {
                                  showIdle();
                                  statusLabel.setText ("Analysis failed: " + reason, juce::dontSendNotification);
                              });
}

// Runs at once on the caller's thread, with the slider's present resistance, and leaves the
// buttons as they are.
void ImpedancePanel::analyse (const std::vector<float>& speakerVolts, const std::vector<float>& referenceVolts, double rate)
{
    bool noReference = false;
    auto newCurve = curveOf (speakerVolts, referenceVolts, rate, refOhms, noReference);
    showCurve (std::move (newCurve), noReference);
}

// Uses nothing of the panel, which lets the analysis job call it without capturing this.
ImpedanceCurve ImpedancePanel::curveOf (const std::vector<float>& speakerVolts, const std::vector<float>& referenceVolts,
                                        double rate, double ohms, bool& noReference)
{
    // A silent reference (input 2 not connected) would divide by nothing.
    float referencePeak = 0.0f;
    for (float v : referenceVolts)
        referencePeak = std::max (referencePeak, std::abs (v));
    // An empty recording leaves the peak at 0 and so counts as no reference, as does any peak up
    // to 0.000001; a peak of 0.001 goes on to the analysis.
    noReference = ! (referencePeak > 1.0e-6f);
    if (noReference)
        return {};

    return analyseImpedance (speakerVolts, referenceVolts, rate, ohms);
}

void ImpedancePanel::showCurve (ImpedanceCurve newCurve, bool noReference)
{
    // Comes first because it names the more exact cause; curveOf returns an empty curve with it.
    if (noReference)
    {
        showNoReference();
        return;
    }

    if (! newCurve.valid)
    {
        statusLabel.setText ("No usable signal recorded -- check the input device and channels", juce::dontSendNotification);
        resultLabel.setText ({}, juce::dontSendNotification);
        return;
    }

    // Reached only after both checks, so curve holds the last usable measurement.
    curve = std::move (newCurve);
    display->setCurve (curve.freqs, curve.ohms, curve.phaseDeg);

    juce::String text;
    // A negative index means no resonance was found; the upper check keeps the access inside
    // freqs.
    if (curve.resonanceIndex >= 0 && curve.resonanceIndex < (int) curve.freqs.size())
        text = "Fs = " + juce::String (curve.freqs[(std::size_t) curve.resonanceIndex], 1) + " Hz";
    else
        text = "Fs: no resonance in the swept range";
    text += "  |  Z_min = " + juce::String (curve.zMinOhms, 1) + " Ohm";
    resultLabel.setText (text, juce::dontSendNotification);
    statusLabel.setText ("Done", juce::dontSendNotification);
}

void ImpedancePanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void ImpedancePanel::resized()
{
    auto area = getLocalBounds().reduced (6);
    const int W = area.getWidth(), H = area.getHeight();
    // The lowest 76 pixels belong to the controls: a height of 300 leaves 224 for the chart, and
    // one of 50 leaves 0, never a negative height.
    display->setBounds (area.getX(), area.getY(), W, H - std::min (H, 76));

    int y = area.getY() + H - std::min (H, 76) + 2;
    auto row = juce::Rectangle<int> (area.getX() + 8, y, std::max (0, W - 8), 30);
    // Cuts the next control from the left and then a gap of 4 pixels. Both cuts are limited to
    // what is left, so in a narrow panel the later controls shrink to zero width.
    auto take = [&row] (int width)
    {
        auto cell = row.removeFromLeft (std::min (width, row.getWidth()));
        row.removeFromLeft (std::min (4, row.getWidth()));
        return cell;
    };
    measureButton.setBounds (take (86));
    stopButton.setBounds (take (68));
    refSlider.setBounds (take (126));
    refLabel.setBounds (take (136));
    // Gets what remains after the four controls and their gaps, 432 pixels in all.
    statusLabel.setBounds (row);

    // Starts 36 pixels into the strip of 76, below the 30-pixel row, and ends 2 pixels above its
    // bottom.
    resultLabel.setBounds (area.getX() + 8, y + 34, std::max (0, W - 12), 38);
}
